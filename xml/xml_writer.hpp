#pragma once
// Building and serialising the XML of the e-invoice writers.
//
// Writers describe a document as a tree of `Element`s built with `optionalElement` and
// `structuralElement`. The builders drop what carries no information, so that an invoice
// without, say, a delivery address simply has no address element:
// - children that are absent (empty std::optional), false, or strings that are empty after
//   trimming (ECMAScript white space) are dropped; lists are flattened; numbers become text;
// - attributes whose value is absent or empty are dropped;
// - an optional element left without any child is itself absent (even when it still has
//   attributes), so empty branches disappear bottom-up;
// - a structural element is always written.
// Text is written as supplied, never trimmed.
//
// `serializeXml` writes the tree byte for byte the same way every time: the XML declaration,
// two spaces of indentation per level, text-only elements on one line, characters that XML
// 1.0 cannot carry removed, and "&", "<", ">" (and '"' in attributes) escaped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quittel::xml {

struct Attribute {
  std::string name;
  std::string value;
};

struct Element;
using Node = std::variant<Element, std::string>;

struct Element {
  std::string name;
  std::vector<Attribute> attributes;
  std::vector<Node> children;
};

// An attribute request: dropped when the value is absent or empty.
struct AttributePart {
  std::string name;
  std::optional<std::string> value;
};

inline AttributePart attr(std::string name, std::optional<std::string> value) {
  return AttributePart{std::move(name), std::move(value)};
}

struct Namespace {
  std::string prefix;  // empty for the default namespace
  std::string uri;
};

namespace detail {

bool isBlank(std::string_view text);

inline void addPart(Element& e, AttributePart part) {
  if (part.value && !part.value->empty()) e.attributes.push_back(Attribute{std::move(part.name), std::move(*part.value)});
}
inline void addPart(Element& e, Element child) { e.children.emplace_back(std::move(child)); }
inline void addPart(Element& e, std::optional<Element> child) {
  if (child) e.children.emplace_back(std::move(*child));
}
inline void addPart(Element& e, std::string text) {
  if (!isBlank(text)) e.children.emplace_back(std::move(text));
}
inline void addPart(Element& e, std::string_view text) { addPart(e, std::string(text)); }
inline void addPart(Element& e, const char* text) { addPart(e, std::string(text)); }
inline void addPart(Element& e, std::optional<std::string> text) {
  if (text) addPart(e, std::move(*text));
}
inline void addPart(Element& e, std::int64_t number) { e.children.emplace_back(std::to_string(number)); }
inline void addPart(Element& e, int number) { e.children.emplace_back(std::to_string(number)); }
// `true` has no meaning as content in these documents; `false` is dropped like an absent child.
void addPart(Element& e, bool) = delete;
template <typename T>
void addPart(Element& e, std::vector<T> list) {
  for (auto& item : list) addPart(e, std::move(item));
}

}  // namespace detail

// An element that is always written.
template <typename... Parts>
Element structuralElement(std::string name, Parts&&... parts) {
  Element e{std::move(name), {}, {}};
  (detail::addPart(e, std::forward<Parts>(parts)), ...);
  return e;
}

// An element that is absent when no child remains.
template <typename... Parts>
std::optional<Element> optionalElement(std::string name, Parts&&... parts) {
  Element e = structuralElement(std::move(name), std::forward<Parts>(parts)...);
  if (e.children.empty()) return std::nullopt;
  return e;
}

// Removes the characters XML 1.0 cannot carry (U+0000..U+0008, U+000B, U+000C,
// U+000E..U+001F, U+FFFE, U+FFFF). Bytes that are no valid UTF-8 become U+FFFD, so the output
// is always well-formed.
std::string removeInvalidXmlCharacters(std::string_view text);
// "&", "<", ">" escaped; with `attribute` also '"'. Expects cleaned text.
std::string escapeXml(std::string_view text, bool attribute);

// The document text: declaration and line feed, then the root element with the namespace
// declarations first (in the given order), every line ending with a line feed.
std::string serializeXml(const Element& root, const std::vector<Namespace>& namespaces);

}  // namespace quittel::xml
