/*
 * Tests a text for letters, digits and separators and cuts it into parts; the separator test and
 * the split share one pattern, so they agree.
 */
#include "recognition/text_tools.hpp"

#include <algorithm>

#include "recognition/regex.hpp"
#include "recognition/values.hpp"

namespace quittel::recognition {

bool hasLetters(std::string_view text, std::size_t n) {
  static const Regex letter(R"(\p{L})");
  std::size_t count = 0;
  std::size_t pos = 0;
  // Stops at the nth letter; with n = 0 even an empty text passes.
  while (count < n) {
    auto m = letter.search(text, pos);
    if (!m) return false;
    ++count;
    pos = m->end;
  }
  return true;
}

namespace {
const Regex& separator() {
  // Bars and dashes need whitespace on both sides, so "10–12" stays whole; a dot or bullet splits
  // even "A·B".
  static const Regex r(R"(\s+[·•|–—]\s+|\s*[·•]\s*)");
  return r;
}
}  // namespace

bool hasSeparator(std::string_view text) { return separator().test(text); }

std::vector<std::string> splitSeparators(std::string_view text) {
  std::vector<std::string> out;
  std::size_t last = 0;
  for (const auto& m : separator().searchAll(text)) {
    std::string part = trimText(text.substr(last, m.start - last));
    // Blank parts are dropped, so "· A" has a separator but gives one part.
    if (!part.empty()) out.push_back(part);
    last = m.end;
  }
  std::string part = trimText(text.substr(last));
  if (!part.empty()) out.push_back(part);
  return out;
}

bool hasDigit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace quittel::recognition
