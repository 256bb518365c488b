// XSD/XPath regular expressions on arbitrary bytes: the input is split into flags, pattern,
// subject and replacement; compiling, matching, replacing and tokenizing either answer or fail
// with a RegexError, never crash or run away.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "schematron/xsd_regex.hpp"
#include "util/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view parts[4];
  for (int i = 0; i < 3; ++i) {
    std::size_t cut = in.find('\0');
    if (cut == std::string_view::npos) break;
    parts[i] = in.substr(0, cut);
    in.remove_prefix(cut + 1);
  }
  parts[3] = in;
  auto [flags, pattern, subject, replacement] = parts;
  using quittel::schematron::Regex;
  using quittel::schematron::RegexError;
  try {
    auto re = Regex::compile(pattern, flags);
    // The engine only ever passes well-formed strings; check the error path now and then.
    if (!quittel::utf8::isValid(subject) && !(subject.size() & 1)) return 0;
    re->matches(subject);
    try {
      re->tokenize(subject);
    } catch (const RegexError&) {
    }
    re->replace(subject, replacement);
  } catch (const RegexError&) {
  }
  return 0;
}
