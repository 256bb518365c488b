#include "validation/schema_validator.hpp"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "util/error.hpp"
#include "util/sha256.hpp"
#include "util/xml_policy.hpp"

namespace quittel::validation {

namespace {

// Schema files are given this base so that relative include and import references resolve
// among them; the loader below serves exactly these names and nothing else.
constexpr std::string_view kBase = "/quittel-rulepack-schemas/";

// Lets the shared_ptr release the schema through libxml2. The cache in compile holds one reference
// of its own, so a caller dropping its handle does not free the schema.
struct SchemaDeleter {
  void operator()(xmlSchemaPtr s) const { xmlSchemaFree(s); }
};
using SchemaHandle = std::shared_ptr<xmlSchema>;

// The external entity loader of libxml2 is process-wide; it is swapped in only while a schema
// set is compiled, under this lock.
std::mutex gCompileMutex;
// Points at a map local to compile and is set only while that call holds gCompileMutex. Null means
// no compilation is running, and servedLoader then refuses every request.
const std::map<std::string, const SchemaFile*>* gServed = nullptr;

// Answers libxml2's request for an included or imported schema from gServed. A null return makes
// that load fail, which is how references outside the set are kept out.
xmlParserInputPtr servedLoader(const char* url, const char*, xmlParserCtxtPtr ctxt) {
  if (gServed == nullptr || url == nullptr) return nullptr;
  std::string_view u(url);
  if (u.substr(0, 7) == "file://") u.remove_prefix(7);
  if (u.substr(0, kBase.size()) != kBase) return nullptr;
  const auto it = gServed->find(std::string(u.substr(kBase.size())));
  if (it == gServed->end()) return nullptr;
  const std::string& text = it->second->contents;
  xmlParserInputBufferPtr buffer =
      xmlParserInputBufferCreateMem(text.data(), static_cast<int>(text.size()), XML_CHAR_ENCODING_NONE);
  if (buffer == nullptr) return nullptr;
  xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
  if (input == nullptr) {
    xmlFreeParserInputBuffer(buffer);
    return nullptr;
  }
  // The name becomes the base for relative references inside this schema, so nested includes would
  // not resolve without it. It is duplicated because libxml2 frees it together with the input.
  input->filename = reinterpret_cast<const char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(url)));
  return input;
}

// Formats an error the way the libxml2 command-line validator prints it after "file:line: ".
std::string formatError(const xmlError* e) {
  std::string out;
  // The node member is an untyped pointer, so it is read as an xmlNode only for the two validity
  // domains.
  if (e->domain == XML_FROM_SCHEMASV || e->domain == XML_FROM_VALID) {
    const auto* node = static_cast<const xmlNode*>(e->node);
    if (node != nullptr && node->type == XML_ELEMENT_NODE && node->name != nullptr) {
      out += "element ";
      out += reinterpret_cast<const char*>(node->name);
      out += ": ";
    }
  }
  switch (e->domain) {
    case XML_FROM_PARSER: out += "parser "; break;
    case XML_FROM_NAMESPACE: out += "namespace "; break;
    case XML_FROM_SCHEMASV: out += "Schemas validity "; break;
    case XML_FROM_SCHEMASP: out += "Schemas parser "; break;
    case XML_FROM_IO: out += "I/O "; break;
    default: break;
  }
  out += e->level == XML_ERR_WARNING ? "warning : " : "error : ";
  std::string message = e->message != nullptr ? e->message : "";
  // libxml2 ends its messages with a newline, which would otherwise end up in the text shown to
  // the user.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  out += message;
  return out;
}

struct Collector {
  std::vector<SchemaError> errors;
  std::size_t limit = 200;  // a broken document can raise thousands; the first ones suffice
};

// Warnings are never stored, so a non-empty list means at least one real error, and
// validateAgainstSchema relies on that. Once the limit is reached, further errors are dropped
// without a trace. A line of 0 or less counts as unknown and leaves err.line unset.
void collect(void* data, xmlErrorPtr e) {
  auto* c = static_cast<Collector*>(data);
  if (e == nullptr || e->level == XML_ERR_WARNING || c->errors.size() >= c->limit) return;
  SchemaError err;
  if (e->line > 0) err.line = e->line;
  err.text = formatError(e);
  c->errors.push_back(std::move(err));
}

// Routes libxml2's errors of this thread to a collector while it lives.
class ErrorScope {
 public:
  // libxml2 keeps the address of the collector, so the collector must be declared before the scope
  // and outlive it.
  explicit ErrorScope(Collector& c) { xmlSetStructuredErrorFunc(&c, collect); }
  // Clears the handler instead of restoring an earlier one, so scopes must not be nested: the end
  // of an inner scope would leave the outer one deaf.
  ~ErrorScope() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;
};

// Builds the cache key from the main name and each file's name and content digest. The zero bytes
// keep neighbouring parts apart, so "ab" followed by "c" differs from "a" followed by "bc". The
// order of the files counts: the same set in another order is compiled again.
std::string setKey(const std::string& mainName, const std::vector<SchemaFile>& files) {
  Sha256 h;
  h.update(mainName);
  for (const auto& f : files) {
    h.update(std::string_view("\0", 1));
    h.update(f.fileName);
    h.update(std::string_view("\0", 1));
    h.update(sha256Hex(f.contents));
  }
  return h.finishHex();
}

SchemaHandle compile(const std::string& mainName, const std::vector<SchemaFile>& files, std::string_view givenKey) {
  static std::map<std::string, SchemaHandle, std::less<>> cache;
  const std::string key = givenKey.empty() ? setKey(mainName, files) : "given\n" + std::string(givenKey);
  std::lock_guard lock(gCompileMutex);
  if (auto it = cache.find(key); it != cache.end()) return it->second;

  std::map<std::string, const SchemaFile*> served;
  for (const auto& f : files) served[f.fileName] = &f;
  const SchemaFile* main = served.at(mainName);

  Collector errors;
  ErrorScope scope(errors);
  const xmlExternalEntityLoader previous = xmlGetExternalEntityLoader();
  gServed = &served;
  xmlSetExternalEntityLoader(servedLoader);
  const std::string url = std::string(kBase) + mainName;
  xmlDocPtr doc = xmlReadMemory(main->contents.data(), static_cast<int>(main->contents.size()), url.c_str(), nullptr,
                                XML_PARSE_NONET);
  xmlSchemaPtr schema = nullptr;
  if (doc != nullptr) {
    xmlSchemaParserCtxtPtr pctxt = xmlSchemaNewDocParserCtxt(doc);
    if (pctxt != nullptr) {
      schema = xmlSchemaParse(pctxt);
      xmlSchemaFreeParserCtxt(pctxt);
    }
    xmlFreeDoc(doc);
  }
  xmlSetExternalEntityLoader(previous);
  gServed = nullptr;
  if (schema == nullptr) throw CommandError("validation-schema");
  SchemaHandle handle(schema, SchemaDeleter());
  cache.emplace(key, handle);
  return handle;
}

// The tree builder's user data is its parser context; a document type declaration ends the parse
// before its internal subset is read, so no entity is ever declared, however the text spells it.
void stopAtDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  *static_cast<bool*>(ctxt->_private) = true;
  xmlStopParser(ctxt);
}

}  // namespace

void initSchemaValidation() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

std::vector<SchemaError> validateAgainstSchema(const std::string& xml, const std::string& mainName,
                                               const std::vector<SchemaFile>& files, std::string_view setKey) {
  bool haveMain = false;
  for (const auto& f : files) haveMain = haveMain || f.fileName == mainName;
  if (!haveMain) return {SchemaError{std::nullopt, "Schema " + mainName + " fehlt im Regelpaket."}};
  if (auto refused = xmlpolicy::screenXml(xml)) return {SchemaError{std::nullopt, refused->message}};
  if (xml.size() > static_cast<std::size_t>(INT32_MAX)) {
    return {SchemaError{std::nullopt, "Die Datei ist zu groß."}};
  }
  const SchemaHandle schema = compile(mainName, files, setKey);
  if (xml.empty()) return {SchemaError{std::nullopt, "parser error : kein Wurzelelement"}};

  Collector errors;
  ErrorScope scope(errors);
  std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(xmlNewParserCtxt(), xmlFreeParserCtxt);
  if (!ctxt) throw std::bad_alloc();
  bool doctype = false;
  ctxt->_private = &doctype;
  ctxt->sax->internalSubset = stopAtDoctype;
  // No network, no external subset, no entity substitution, the text read as UTF-8 whatever its
  // declaration says; line numbers beyond 65535 kept.
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt.get(), xml.data(), static_cast<int>(xml.size()), "rechnung.xml", "UTF-8",
                                    XML_PARSE_NONET | XML_PARSE_BIG_LINES | XML_PARSE_IGNORE_ENC);
  if (doctype) {
    if (doc != nullptr) xmlFreeDoc(doc);
    return {SchemaError{std::nullopt, std::string(xmlpolicy::kDoctypeMessage)}};
  }
  if (doc == nullptr) {
    if (errors.errors.empty()) errors.errors.push_back({std::nullopt, "parser error : kein Wurzelelement"});
    return std::move(errors.errors);
  }
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> docGuard(doc, xmlFreeDoc);
  // Well-formedness problems that the parser recovered from still make the document unusable.
  if (!errors.errors.empty()) return std::move(errors.errors);

  xmlSchemaValidCtxtPtr vctxt = xmlSchemaNewValidCtxt(schema.get());
  if (vctxt == nullptr) throw CommandError("validation-schema");
  const int rc = xmlSchemaValidateDoc(vctxt, doc);
  xmlSchemaFreeValidCtxt(vctxt);
  if (rc == 0) return {};
  if (errors.errors.empty()) errors.errors.push_back({std::nullopt, "Schemas validity error : " + std::to_string(rc)});
  return std::move(errors.errors);
}

}  // namespace quittel::validation
