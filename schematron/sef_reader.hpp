#pragma once
// Reading the stylesheet export (SEF JSON) into the compact form the loader compiles.
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quittel::schematron::detail {

// The stylesheet export as the loader reads it: every object with its string members and its
// "C" children. The export is read with a streaming parser into this compact form (strings are
// interned, since names, namespaces and types repeat thousands of times); members that are not
// strings and values nested outside "C" are never used and are not kept. The whole form lives
// only while the stylesheet is compiled, and each component's part is released once compiled.
struct SefNode {
  std::vector<std::pair<std::string_view, std::string_view>> attrs;
  std::vector<SefNode> kids;
  SefNode() = default;
  SefNode(SefNode&&) noexcept = default;
  SefNode& operator=(SefNode&&) noexcept = default;
  ~SefNode() = default;
};

// The export as read: its tree and the strings the tree's views point into.
struct SefForm {
  SefNode root;
  std::unordered_set<std::string> strings;
};

// Reads the export. Throws LoadError for text that is not JSON or not of the export's shape.
SefForm readSef(std::string_view json);

std::string attr(const SefNode& j, const char* name);
// The same as a view into the form's strings (valid while they are kept).
std::string_view attrView(const SefNode& j, const char* name);
long attrLong(const SefNode& j, const char* name, long dflt = -1);
std::string role(const SefNode& j);
const std::vector<SefNode>& children(const SefNode& j);
std::string_view diagCode(const SefNode& j);  // the error code of the "diag" member (a view as attrView)

}  // namespace quittel::schematron::detail
