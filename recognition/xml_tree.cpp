/*
 * Turns XML text into a tree that owns its strings and offers lookups by local name. The text is
 * first screened by policy, then read by libxml2 with a handler that stops at a document type
 * declaration, and finally copied node by node, so nothing of the libxml2 document outlives the
 * parse. A result carries either a root or an error. The lookups return plain pointers into the
 * tree, valid only while it lives.
 */
#include "recognition/xml_tree.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <climits>

#include "util/xml_policy.hpp"

namespace quittel::recognition::xml {

std::optional<std::string> Element::attr(std::string_view local) const {
  for (const auto& [k, v] : attributes) {
    // The first entry of that local name decides: if it is empty, a later one from another
    // namespace is not tried.
    if (k == local) {
      if (v.empty()) return std::nullopt;
      return v;
    }
  }
  return std::nullopt;
}

const Element* Element::child(std::string_view local) const {
  for (const auto& c : children) {
    if (c->name == local) return c.get();
  }
  return nullptr;
}

const Element* Element::path(std::initializer_list<std::string_view> steps) const {
  // No backtracking: if the first match of a step lacks the next one, the result is null even when
  // a sibling of the same name has it. An empty path yields this element.
  const Element* at = this;
  for (auto step : steps) {
    at = at->child(step);
    if (!at) return nullptr;
  }
  return at;
}

void Element::collect(std::string_view local, std::vector<const Element*>& out) const {
  for (const auto& c : children) {
    // Adding the match before descending gives document order. Matches nested in matches are added
    // too, and `out` is appended to, not cleared.
    if (c->name == local) out.push_back(c.get());
    c->collect(local, out);
  }
}

namespace {

std::string str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

std::unique_ptr<Element> convert(xmlNode* node) {
  auto e = std::make_unique<Element>();
  e->name = str(node->name);
  if (node->ns) e->ns = str(node->ns->href);
  for (xmlAttr* a = node->properties; a; a = a->next) {
    // The returned string is a separate allocation that must be released with xmlFree; a null one
    // is stored as an empty value.
    xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
    e->attributes.emplace_back(str(a->name), str(value));
    if (value) xmlFree(value);
  }
  for (xmlNode* c = node->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      e->children.push_back(convert(c));
    } else if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      // Text around child elements is joined without a mark: `a<b/>c` gives "ac".
      e->text += str(c->content);
    }
  }
  return e;
}

// The tree builder's user data is its parser context: a document type declaration ends the
// parse before its internal subset is read, however the text spells it.
void stopAtDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  *static_cast<bool*>(ctxt->_private) = true;
  xmlStopParser(ctxt);
}

DocumentError parseError(const std::string& detail) {
  return DocumentError{"XML-PARSE", "Die Datei ist kein wohlgeformtes XML: " + detail};
}

}  // namespace

ParseResult parseXmlSafely(std::string_view text) {
  ParseResult result;
  if (auto refused = xmlpolicy::screenXml(text)) {
    result.error = DocumentError{refused->id, refused->message};
    return result;
  }
  // The parser takes the length as an int, so a larger size would not survive the cast below.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    result.error = parseError("Datei zu groß");
    return result;
  }
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) throw std::bad_alloc();
  bool doctype = false;
  ctxt->_private = &doctype;
  ctxt->sax->internalSubset = stopAtDoctype;
  // No entity substitution, no DTD loading or validation, no network, the text read as UTF-8
  // whatever its declaration says; errors stay silent and are read from the context instead of
  // being printed.
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | XML_PARSE_IGNORE_ENC;
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", options);
  // Tested before well-formedness, because the stopped parse would otherwise be reported as an
  // ordinary syntax error.
  if (doctype) {
    if (doc) xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    result.error = DocumentError{std::string(xmlpolicy::kDoctypeId), std::string(xmlpolicy::kDoctypeMessage)};
    return result;
  }
  // An undeclared namespace prefix clears only nsWellFormed, so both flags are needed.
  bool wellFormed = ctxt->wellFormed && ctxt->nsWellFormed;
  std::string detail;
  if (!wellFormed || !doc) {
    const xmlError* err = xmlCtxtGetLastError(ctxt);
    if (err && err->message) {
      // Copied because the message belongs to the context, which is freed below.
      detail = err->message;
      while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
    }
  }
  xmlNode* rootNode = doc ? xmlDocGetRootElement(doc) : nullptr;
  if (doc && wellFormed && rootNode) result.root = convert(rootNode);
  if (doc) xmlFreeDoc(doc);
  xmlFreeParserCtxt(ctxt);
  if (!result.root) result.error = parseError(detail.empty() ? "kein Wurzelelement" : detail);
  return result;
}

}  // namespace quittel::recognition::xml
