#pragma once
// The translation of an XML Schema regular expression (as XPath's matches, replace and tokenize
// read it) into an equivalent PCRE2 pattern; xsd_regex.cpp compiles and runs the result.
#include <string>
#include <string_view>

namespace quittel::schematron::regex_detail {

// Nesting of groups and subtracted classes in a pattern.
inline constexpr int kMaxNesting = 200;

struct Flags {
  bool s = false, m = false, i = false, x = false, q = false;
};

struct Translation {
  std::string pattern;
  int groups = 0;
  Flags flags;
};

[[noreturn]] void invalid(const std::string& message);  // throws RegexError("FORX0002")
Flags parseFlags(std::string_view flags);                // throws RegexError("FORX0001")
Translation translate(std::string_view pattern, std::string_view flags);

}  // namespace quittel::schematron::regex_detail
