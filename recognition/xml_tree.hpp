#pragma once
// A minimal element tree for the XML parts of Office documents, built by a safe parse: no DTD
// is loaded, no entity is expanded, nothing is fetched from the network, and a text that
// contains a document type declaration is refused before parsing. Names are local names;
// namespaces are kept only for the few places where a reader must tell them apart.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recognition/document.hpp"

namespace quittel::recognition::xml {

inline constexpr std::string_view kWordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

struct Element {
  std::string name;       // local name
  std::string ns;         // namespace URI, empty when none
  std::string text;       // the element's own text and CDATA children, joined
  std::vector<std::pair<std::string, std::string>> attributes;  // local name -> value
  std::vector<std::unique_ptr<Element>> children;

  // The attribute of that local name; nullopt when absent or empty.
  std::optional<std::string> attr(std::string_view local) const;
  // The first element child of that local name.
  const Element* child(std::string_view local) const;
  // The first match at each step of a path of local names.
  const Element* path(std::initializer_list<std::string_view> steps) const;
  // Every descendant (not this element) of that local name, in document order.
  void collect(std::string_view local, std::vector<const Element*>& out) const;
};

struct ParseResult {
  std::unique_ptr<Element> root;
  std::optional<DocumentError> error;  // XML-ENCODING, XML-DOCTYPE, XML-MARKUP (util/xml_policy.hpp) or XML-PARSE
};

ParseResult parseXmlSafely(std::string_view text);

}  // namespace quittel::recognition::xml
