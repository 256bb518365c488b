/*
 * Turns XML text into a compact element tree and answers lookups on it. parseXmlSafely screens the
 * text and feeds it in chunks to libxml2's push parser, whose SAX callbacks fill the flat arrays
 * of an XmlStorage; a Builder, handed to each callback as its context, holds the open path and the
 * first failure. An XmlElement is only a storage pointer and a node index, so it must not outlive
 * the storage it points into. Lookups that find nothing return an empty element, on which further
 * lookups are allowed.
 */
#include "xml/dom.hpp"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "util/utf8.hpp"
#include "util/xml_policy.hpp"

namespace quittel::xml {

namespace {
// Marks a missing link between nodes. It can't collide with a real index, because the element
// budget keeps indexes far below it.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
}

// Holds one document in flat arrays that refer to each other by index or offset. The arrays grow
// and reallocate during the parse, which would break pointers but leaves indexes valid.
struct XmlStorage {
  // Children form a chain from firstChild through nextSibling in document order. lastChild lets
  // the parser append a child without walking that chain.
  struct Node {
    std::uint32_t parent = kNone;
    std::uint32_t firstChild = kNone;
    std::uint32_t lastChild = kNone;
    std::uint32_t nextSibling = kNone;
    std::uint32_t name = 0;       // index into names
    std::uint32_t ns = 0;         // index into names ("" for no namespace)
    std::uint32_t attrBegin = 0;  // index into attributes
    std::uint32_t attrCount = 0;
    std::size_t textBegin = 0;  // the subtree's text is text[textBegin, textEnd)
    std::size_t textEnd = 0;
  };
  // Keeps only the local name; prefix and namespace are dropped, so a lookup can't tell apart two
  // attributes that differ in those alone.
  struct Attr {
    std::uint32_t name = 0;
    std::size_t valueBegin = 0;
    std::size_t valueLength = 0;
  };

  std::vector<Node> nodes;
  std::vector<Attr> attributes;
  std::string text;
  std::string attributeValues;
  std::vector<std::string> names;
  std::unordered_map<std::string, std::uint32_t> nameIndex;
  // The parser hands names over as pointers into its dictionary, stable for one parse; looking
  // them up by address avoids building a string per element.
  std::unordered_map<const void*, std::uint32_t> pointerIndex;

  // Tries the address first and falls back to the content, so equal names at different addresses
  // still share one id. A null pointer, passed for an element without a namespace, gets the id of
  // "".
  std::uint32_t internPointer(const unsigned char* s) {
    auto it = pointerIndex.find(s);
    if (it != pointerIndex.end()) return it->second;
    auto id = intern(reinterpret_cast<const char*>(s));
    pointerIndex.emplace(s, id);
    return id;
  }

  std::uint32_t intern(const char* s) {
    std::string key = s ? s : "";
    auto it = nameIndex.find(key);
    if (it != nameIndex.end()) return it->second;
    // Taken before the push, so the id equals the position the name gets in `names`.
    auto id = static_cast<std::uint32_t>(names.size());
    names.push_back(key);
    nameIndex.emplace(std::move(key), id);
    return id;
  }
};

// ---- XmlElement ----

std::string_view XmlElement::localName() const {
  if (!doc_) return {};
  const auto& s = *doc_;
  return s.names[s.nodes[index_].name];
}

std::string_view XmlElement::namespaceUri() const {
  if (!doc_) return {};
  const auto& s = *doc_;
  return s.names[s.nodes[index_].ns];
}

// The returned view points into the document's storage and ends with it. nullopt means the
// attribute is absent; an attribute written with an empty value gives an empty view instead.
std::optional<std::string_view> XmlElement::attribute(std::string_view localName) const {
  if (!doc_) return std::nullopt;
  const auto& s = *doc_;
  const auto& n = s.nodes[index_];
  for (std::uint32_t i = 0; i < n.attrCount; ++i) {
    const auto& a = s.attributes[n.attrBegin + i];
    if (s.names[a.name] == localName) return std::string_view(s.attributeValues).substr(a.valueBegin, a.valueLength);
  }
  return std::nullopt;
}

// Needs no walk through the children, since text is stored in document order and a descendant's
// range lies inside its ancestor's. For <a>x<b>y</b>z</a> the stored text is "xyz": a covers [0,
// 3) and b covers [1, 2), so a's text includes b's.
std::string XmlElement::text() const {
  if (!doc_) return {};
  const auto& s = *doc_;
  const auto& n = s.nodes[index_];
  return s.text.substr(n.textBegin, n.textEnd - n.textBegin);
}

// Looks at direct children only and returns the first match in document order, whatever its
// namespace.
XmlElement XmlElement::child(std::string_view localName) const {
  if (!doc_) return {};
  const auto& s = *doc_;
  for (auto c = s.nodes[index_].firstChild; c != kNone; c = s.nodes[c].nextSibling) {
    if (s.names[s.nodes[c].name] == localName) return XmlElement(doc_, c);
  }
  return {};
}

std::vector<XmlElement> XmlElement::children(std::string_view localName) const {
  std::vector<XmlElement> out;
  if (!doc_) return out;
  const auto& s = *doc_;
  for (auto c = s.nodes[index_].firstChild; c != kNone; c = s.nodes[c].nextSibling) {
    if (s.names[s.nodes[c].name] == localName) out.push_back(XmlElement(doc_, c));
  }
  return out;
}

std::vector<XmlElement> XmlElement::elementChildren() const {
  std::vector<XmlElement> out;
  if (!doc_) return out;
  const auto& s = *doc_;
  for (auto c = s.nodes[index_].firstChild; c != kNone; c = s.nodes[c].nextSibling) out.push_back(XmlElement(doc_, c));
  return out;
}

// Follows the first match at each level and doesn't go back. For {"A", "B"}, when the first A has
// no B, the result is empty even if a second A has one. An empty list returns the element itself.
XmlElement XmlElement::path(std::initializer_list<std::string_view> localNames) const {
  XmlElement current = *this;
  for (auto name : localNames) {
    if (!current) return {};
    current = current.child(name);
  }
  return current;
}

// ---- XmlDocument ----

XmlDocument::XmlDocument() : storage_(std::make_unique<XmlStorage>()) {}
// Defaulted here because unique_ptr needs the complete XmlStorage to delete it, and that type is
// defined in this file.
XmlDocument::~XmlDocument() = default;
// Moving hands over the pointer and leaves the storage at its address, so elements obtained
// earlier stay valid as long as the new owner lives. The moved-from document has no storage, which
// root() and elementCount() allow for.
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;

XmlElement XmlDocument::root() const {
  if (!storage_ || storage_->nodes.empty()) return {};
  // The root is node 0, because its start event is the first to add a node.
  return XmlElement(storage_.get(), 0);
}

std::size_t XmlDocument::elementCount() const { return storage_ ? storage_->nodes.size() : 0; }

// ---- parsing ----

invoice::Finding importFinding(std::string ruleId, std::string message) {
  invoice::Finding f;
  f.ruleId = std::move(ruleId);
  // Findings made here are fatal without exception; parseXmlSafely uses them for each way it can
  // refuse a document.
  f.severity = invoice::Severity::Fatal;
  f.message = std::move(message);
  return f;
}

namespace {

// Builds the tree from SAX2 events.
struct Builder {
  XmlStorage* storage = nullptr;
  xmlParserCtxtPtr ctxt = nullptr;
  std::vector<std::uint32_t> open;  // the path of open elements
  bool rootClosed = false;
  std::optional<std::string> firstError;
  bool stopped = false;
  bool tooLarge = false;  // stopped at the element budget, not at a syntax error
  bool doctype = false;   // stopped at a document type declaration

  // Keeps the first message, since later ones tend to be consequences of it, and stops the parser
  // once. The callbacks test `stopped` themselves so that an event still delivered afterwards adds
  // nothing.
  void fail(std::string message) {
    if (!firstError) firstError = std::move(message);
    if (ctxt && !stopped) {
      stopped = true;
      xmlStopParser(ctxt);
    }
  }
};

// Without entity substitution the parser hands a "&" that came from "&amp;" or "&#38;" over as
// the text "&#38;" (every other reference is already resolved, and a literal "&" cannot occur
// in an attribute value), so turning that text back into "&" restores the value exactly.
void appendAttributeValue(std::string& out, std::string_view value) {
  constexpr std::string_view kEscapedAmpersand = "&#38;";
  std::size_t pos = 0;
  while (true) {
    auto hit = value.find(kEscapedAmpersand, pos);
    if (hit == std::string_view::npos) break;
    out.append(value.substr(pos, hit - pos));
    out += '&';
    // Continues behind the match, so the "&" just written is not examined again. A source value
    // "&amp;#38;" arrives as "&#38;#38;" and correctly becomes the text "&#38;", not "&".
    pos = hit + kEscapedAmpersand.size();
  }
  out.append(value.substr(pos));
}

void onStartElement(void* ctx, const xmlChar* localname, const xmlChar* /*prefix*/, const xmlChar* uri,
                    int /*nbNamespaces*/, const xmlChar** /*namespaces*/, int nbAttributes, int /*nbDefaulted*/,
                    const xmlChar** attributes) {
  auto* b = static_cast<Builder*>(ctx);
  if (b->stopped) return;
  auto& s = *b->storage;
  // Tested before anything is stored: element 2,000,000 is still accepted and the next one ends
  // the parse.
  if (s.nodes.size() >= XmlDocument::kMaxElements) {
    // Set only if no error came before, because the size message is built from firstError and
    // would otherwise quote an unrelated one.
    if (!b->firstError) b->tooLarge = true;
    b->fail("zu viele Elemente (mehr als 2.000.000)");
    static_assert(XmlDocument::kMaxElements == 2'000'000, "the message names the limit");
    return;
  }
  XmlStorage::Node node;
  node.name = s.internPointer(localname);
  node.ns = s.internPointer(uri);
  node.attrBegin = static_cast<std::uint32_t>(s.attributes.size());
  node.attrCount = static_cast<std::uint32_t>(nbAttributes > 0 ? nbAttributes : 0);
  for (int i = 0; i < nbAttributes; ++i) {
    // SAX2 passes five pointers per attribute: local name, prefix, namespace, start of value and
    // end of value. The value has no terminating zero, so its length is the distance between the
    // last two.
    const xmlChar* const* a = attributes + 5 * i;
    XmlStorage::Attr attr;
    attr.name = s.internPointer(a[0]);
    attr.valueBegin = s.attributeValues.size();
    appendAttributeValue(s.attributeValues, std::string_view(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3])));
    // Measured after the append, since restoring "&" can make the stored value shorter than the
    // one the parser passed.
    attr.valueLength = s.attributeValues.size() - attr.valueBegin;
    s.attributes.push_back(attr);
  }
  node.textBegin = s.text.size();
  auto index = static_cast<std::uint32_t>(s.nodes.size());
  if (!b->open.empty()) {
    auto parent = b->open.back();
    node.parent = parent;
    // This reference into `nodes` is valid only until the vector grows, so the linking has to be
    // finished before the new node is pushed below.
    auto& p = s.nodes[parent];
    if (p.lastChild == kNone) {
      p.firstChild = index;
    } else {
      s.nodes[p.lastChild].nextSibling = index;
    }
    p.lastChild = index;
  } else if (!s.nodes.empty()) {
    b->fail("mehr als ein Wurzelelement");
    return;
  }
  s.nodes.push_back(node);
  b->open.push_back(index);
}

void onEndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* b = static_cast<Builder*>(ctx);
  if (b->stopped || b->open.empty()) return;
  auto& s = *b->storage;
  // Everything appended since the start event, including the text of nested elements, now belongs
  // to this element's range.
  s.nodes[b->open.back()].textEnd = s.text.size();
  b->open.pop_back();
}

// May be called several times for one run of text, so it appends. It also serves CDATA sections,
// whose content is thereby indistinguishable from ordinary text.
void onCharacters(void* ctx, const xmlChar* ch, int len) {
  auto* b = static_cast<Builder*>(ctx);
  if (b->stopped || b->open.empty() || len <= 0) return;  // text outside the root is no content
  b->storage->text.append(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len));
}

void onStructuredError(void* ctx, xmlErrorPtr error) {
  auto* b = static_cast<Builder*>(ctx);
  if (!error || error->level < XML_ERR_ERROR) return;  // warnings are not problems
  std::string message = error->message ? utf8::trimJs(error->message) : std::string("unbekannter Fehler");
  if (error->line > 0) message += " (Zeile " + std::to_string(error->line) + ")";
  // Only records the error; the chunk loop sees it after the current xmlParseChunk call and ends
  // there. Recoverable errors count as well, so a document libxml2 still calls well-formed can be
  // refused.
  if (!b->firstError) b->firstError = std::move(message);
}

// Any document type declaration ends the parse before its internal subset is read, so no
// entity is ever declared (the screen has refused the ones it sees; this holds for any spelling).
void onInternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* b = static_cast<Builder*>(ctx);
  b->doctype = true;
  b->fail(std::string(xmlpolicy::kDoctypeMessage));
}

void initLibxml() {
  // Parses may start on several threads, and call_once makes the others wait until the library is
  // initialised.
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace

invoice::Result<XmlDocument> parseXmlSafely(std::string_view text) {
  using R = invoice::Result<XmlDocument>;
  if (auto refused = xmlpolicy::screenXml(text)) return R::failure({importFinding(refused->id, refused->message)});
  initLibxml();

  XmlDocument doc;
  Builder builder;
  builder.storage = doc.storage_.get();

  xmlSAXHandler sax;
  // Events without a handler, such as comments and processing instructions, stay null and are
  // ignored. The SAX2 mark set next is what makes libxml2 use the namespace-aware element
  // callbacks and the structured error handler.
  std::memset(&sax, 0, sizeof(sax));
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = onStartElement;
  sax.endElementNs = onEndElement;
  sax.characters = onCharacters;
  sax.cdataBlock = onCharacters;
  sax.serror = onStructuredError;
  sax.internalSubset = onInternalSubset;

  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, &builder, nullptr, 0, nullptr);
  if (!ctxt) return R::failure({importFinding("XML-PARSE", "Die Datei ist kein wohlgeformtes XML: kein Parser verfügbar")});
  builder.ctxt = ctxt;
  // No network, no DTD loading, no entity substitution; default (non-huge) limits. The text is
  // UTF-8 whatever its declaration says (the screen allowed only UTF-8 and UTF-16 there).
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_IGNORE_ENC);
  xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
  // appendAttributeValue depends on this. With substitution on, a value that really reads "&#38;"
  // would reach it already resolved and be shortened to "&".
  ctxt->replaceEntities = 0;
  ctxt->loadsubset = 0;
  ctxt->validate = 0;

  constexpr std::size_t kChunk = std::size_t{1} << 20;
  std::size_t pos = 0;
  // Runs at least once, so even empty text gets the final call that tells the parser the input has
  // ended. Text of 2.5 MiB goes in as 1, 1 and 0.5 MiB, with the end flag on the third call only.
  do {
    std::size_t n = std::min(kChunk, text.size() - pos);
    bool last = pos + n >= text.size();
    int rc = xmlParseChunk(ctxt, text.data() + pos, static_cast<int>(n), last ? 1 : 0);
    pos += n;
    if (rc != 0 || builder.stopped || builder.firstError) break;
  } while (pos < text.size());
  // Must be read before the context is freed on the next line.
  const bool wellFormed = ctxt->wellFormed != 0;
  xmlFreeParserCtxt(ctxt);
  doc.storage_->pointerIndex = {};  // the parser's dictionary is gone

  // The specific causes are tested first. Both also set firstError through fail(), so testing that
  // earlier would report them as XML-PARSE.
  if (builder.doctype) {
    return R::failure({importFinding(std::string(xmlpolicy::kDoctypeId), std::string(xmlpolicy::kDoctypeMessage))});
  }
  if (builder.tooLarge) {
    return R::failure({importFinding("XML-SIZE", "Die Datei ist zu groß für eine E-Rechnung: " + *builder.firstError)});
  }
  // Either sign is enough: a recorded error without loss of well-formedness, or a parser that gave
  // up without a message, for which the fallback text is used.
  if (builder.firstError || !wellFormed) {
    return R::failure({importFinding(
        "XML-PARSE", "Die Datei ist kein wohlgeformtes XML: " + builder.firstError.value_or("unbekannter Fehler"))});
  }
  // Guards the tree's own invariants: a root exists and each opened element was closed, so each
  // node has its textEnd set.
  if (doc.storage_->nodes.empty() || !builder.open.empty()) {
    return R::failure({importFinding("XML-PARSE", "Die Datei ist kein wohlgeformtes XML: kein Wurzelelement")});
  }
  return R::success(std::move(doc));
}

}  // namespace quittel::xml
