#pragma once
// Safe parsing of received XML into a compact, read-only element tree.
//
// `parseXmlSafely` applies the received-XML policy (util/xml_policy.hpp): a text whose declaration
// names an encoding other than UTF-8/UTF-16, that declares a document type, or that has elements
// with too many attributes or namespaces is refused before parsing; the parser itself reads the
// text as UTF-8, stops at any document type declaration before its internal subset, and runs
// with network access, DTD loading and entity substitution switched off and with its default
// limits on nesting depth and name length. The tree keeps only elements, their
// attributes and their text; it is built while parsing (no intermediate library DOM), and holds
// at most kMaxElements elements, so a 20 MiB document costs a bounded, small multiple of its size.
//
// Access ignores namespaces: elements are found by local name among the element children,
// which is how the e-invoice readers address them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "invoice/model.hpp"

namespace quittel::xml {

class XmlDocument;
struct XmlStorage;

// A handle to one element of an XmlDocument; valid while the document lives (moving the
// document keeps handles valid).
class XmlElement {
 public:
  XmlElement() = default;

  bool valid() const { return doc_ != nullptr; }
  explicit operator bool() const { return valid(); }

  std::string_view localName() const;
  std::string_view namespaceUri() const;
  // The attribute with this local name (the first one; namespace ignored), nullopt when missing.
  std::optional<std::string_view> attribute(std::string_view localName) const;
  // The text of all descendant text and CDATA nodes in document order (DOM textContent).
  std::string text() const;

  // The first element child with this local name; an invalid handle when there is none.
  XmlElement child(std::string_view localName) const;
  // All element children with this local name, in document order.
  std::vector<XmlElement> children(std::string_view localName) const;
  // All element children.
  std::vector<XmlElement> elementChildren() const;
  // Follows the first match at each step; an invalid handle when a step finds nothing.
  XmlElement path(std::initializer_list<std::string_view> localNames) const;

 private:
  friend class XmlDocument;
  XmlElement(const XmlStorage* doc, std::uint32_t index) : doc_(doc), index_(index) {}
  const XmlStorage* doc_ = nullptr;
  std::uint32_t index_ = 0;
};

class XmlDocument {
 public:
  static constexpr std::size_t kMaxElements = 2'000'000;

  XmlDocument();
  ~XmlDocument();
  XmlDocument(XmlDocument&&) noexcept;
  XmlDocument& operator=(XmlDocument&&) noexcept;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // The document element (invalid for an empty document).
  XmlElement root() const;
  std::size_t elementCount() const;

 private:
  friend invoice::Result<XmlDocument> parseXmlSafely(std::string_view text);
  std::unique_ptr<XmlStorage> storage_;
};

// Text → the parsed document, or a fatal finding: XML-ENCODING, XML-DOCTYPE or XML-MARKUP when
// the policy refuses the text (a document type declaration is refused however it is spelled),
// XML-PARSE with the first parser
// error (or "kein Wurzelelement") otherwise, XML-SIZE when the document has more than
// kMaxElements elements (parsing stops there).
invoice::Result<XmlDocument> parseXmlSafely(std::string_view text);

// The fatal finding of the import (no fields).
invoice::Finding importFinding(std::string ruleId, std::string message);

}  // namespace quittel::xml
