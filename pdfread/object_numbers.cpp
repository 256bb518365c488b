#include "pdfread/object_numbers.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "pdfread/limits.hpp"
#include "pdfread/syntax.hpp"

namespace quittel::pdfread {

namespace {

bool isRegular(char c) { return !isWhite(c) && !isDelimiter(c); }

// The unsigned decimal at `pos` (leading white space skipped); numbers of more than 18 digits
// read as the largest value, so they never pass a bound. Moves `pos` past it.
std::optional<std::uint64_t> readNumber(std::string_view s, std::size_t& pos) {
  while (pos < s.size() && isWhite(s[pos])) ++pos;
  if (pos >= s.size() || !isDigit(s[pos])) return std::nullopt;
  std::uint64_t value = 0;
  int digits = 0;
  for (; pos < s.size() && isDigit(s[pos]); ++pos) {
    if (++digits <= 18) value = value * 10 + static_cast<std::uint64_t>(s[pos] - '0');
  }
  if (digits > 18) value = UINT64_MAX;
  return value;
}

// Whether the keyword at `pos` (of length `n`) stands as a token of its own.
bool standsAlone(std::string_view s, std::size_t pos, std::size_t n) {
  const bool before = pos == 0 || !isRegular(s[pos - 1]);
  const bool after = pos + n >= s.size() || !isRegular(s[pos + n]);
  return before && after;
}

// The start of the dictionary "<< … >>" that holds `pos`, looking back at most kMaxDictionary
// bytes; each byte looked at is taken from `budget`.
std::optional<std::size_t> enclosingDictionary(std::string_view s, std::size_t pos, std::size_t& budget) {
  int depth = 0;
  const std::size_t stop = pos > kMaxDictionary ? pos - kMaxDictionary : 0;
  for (std::size_t i = pos; i > stop + 1; --i) {
    if (budget == 0) return std::nullopt;
    --budget;
    if (s[i - 1] == '>' && s[i - 2] == '>') {
      ++depth;
      --i;
    } else if (s[i - 1] == '<' && s[i - 2] == '<') {
      if (depth == 0) return i - 2;
      --depth;
      --i;
    }
  }
  return std::nullopt;
}

class Screen {
 public:
  // Dictionaries are looked at for at most a few times the file's size in all, so that no
  // number of keywords inside one long dictionary makes the pass quadratic; a file that needs
  // more is refused.
  explicit Screen(std::string_view pdf)
      : s_(pdf), limit_(maxObjectNumber(pdf.size())), budget_(4 * pdf.size() + kMaxDictionary) {}

  bool run() {
    for (std::size_t pos = 0; pos < s_.size() && ok_; ++pos) {
      const char c = s_[pos];
      if (c == 'o' && s_.compare(pos, 3, "obj") == 0 && standsAlone(s_, pos, 3)) {
        header(pos);
      } else if (c == 'x' && s_.compare(pos, 4, "xref") == 0 && standsAlone(s_, pos, 4)) {
        pos = subsections(pos + 4);
      } else if (c == 't' && s_.compare(pos, 7, "trailer") == 0 && standsAlone(s_, pos, 7)) {
        std::size_t open = pos + 7;
        while (open < s_.size() && isWhite(s_[open])) ++open;
        if (s_.compare(open, 2, "<<") == 0) dictionary(open);
      } else if (c == '/' && (s_.compare(pos, 5, "/XRef") == 0 && standsAlone(s_, pos + 1, 4))) {
        if (const auto open = enclosingDictionary(s_, pos, budget_)) dictionary(*open);
      } else if (c == '/' && (s_.compare(pos, 7, "/ObjStm") == 0 && standsAlone(s_, pos + 1, 6))) {
        if (const auto open = enclosingDictionary(s_, pos, budget_)) dictionary(*open);
      }
      if (budget_ == 0) ok_ = false;
    }
    return ok_;
  }

 private:
  void check(std::uint64_t value) {
    if (value > limit_) ok_ = false;
  }

  // "N G obj": the number before the generation.
  void header(std::size_t obj) {
    std::size_t i = obj;
    while (i > 0 && isWhite(s_[i - 1])) --i;
    const std::size_t genEnd = i;
    while (i > 0 && isDigit(s_[i - 1]) && genEnd - i < 20) --i;
    if (i == genEnd || i == 0 || !isWhite(s_[i - 1])) return;
    while (i > 0 && isWhite(s_[i - 1])) --i;
    const std::size_t numEnd = i;
    while (i > 0 && isDigit(s_[i - 1]) && numEnd - i < 20) --i;
    if (i == numEnd) return;
    std::size_t at = i;
    if (const auto number = readNumber(s_, at)) check(*number);
  }

  // "first count" lines after "xref", each followed by `count` entries "offset generation n|f".
  std::size_t subsections(std::size_t pos) {
    for (;;) {
      std::size_t at = pos;
      const auto first = readNumber(s_, at);
      if (!first) return pos;
      const auto count = readNumber(s_, at);
      if (!count) return pos;
      check(*first > UINT64_MAX - *count ? UINT64_MAX : *first + *count);
      if (!ok_) return at;
      for (std::uint64_t k = 0; k < *count; ++k) {
        std::size_t entry = at;
        if (!readNumber(s_, entry) || !readNumber(s_, entry)) break;
        while (entry < s_.size() && isWhite(s_[entry])) ++entry;
        if (entry >= s_.size() || (s_[entry] != 'n' && s_[entry] != 'f')) break;
        at = entry + 1;
      }
      pos = at;
    }
  }

  // /Size, /N and the numbers of /Index [first count …] at the top level of the dictionary.
  void dictionary(std::size_t open) {
    int depth = 0;
    const std::size_t end = std::min(s_.size(), open + kMaxDictionary);
    for (std::size_t i = open; i < end && ok_; ++i) {
      if (budget_ == 0) return;
      --budget_;
      if (s_.compare(i, 2, "<<") == 0) {
        ++depth;
        ++i;
      } else if (s_.compare(i, 2, ">>") == 0) {
        if (--depth == 0) return;
        ++i;
      } else if (depth == 1 && s_[i] == '/') {
        std::size_t at = i + 1;
        while (at < s_.size() && isRegular(s_[at])) ++at;
        const std::string_view key = s_.substr(i + 1, at - i - 1);
        if (key == "Size" || key == "N") {
          if (const auto value = readNumber(s_, at)) check(*value);
        } else if (key == "Index") {
          while (at < s_.size() && isWhite(s_[at])) ++at;
          if (at < s_.size() && s_[at] == '[') {
            ++at;
            while (ok_) {
              const auto first = readNumber(s_, at);
              if (!first) break;
              const auto count = readNumber(s_, at);
              if (!count) break;
              check(*first > UINT64_MAX - *count ? UINT64_MAX : *first + *count);
            }
          }
        }
        i = at - 1;
      }
    }
  }

  std::string_view s_;
  std::uint64_t limit_;
  std::size_t budget_;
  bool ok_ = true;
};

}  // namespace

std::size_t maxObjectNumber(std::size_t size) { return kMaxObjectNumberBase + size / kBytesPerObjectNumber; }

bool objectNumbersPlausible(std::string_view pdf) { return Screen(pdf).run(); }

}  // namespace quittel::pdfread
