/*
 * Decodes, encodes, checks, measures, cuts and trims UTF-8 text. Validation, decoding and trimming
 * share one strict decoder, next(), which moves the position only on success, so each caller
 * chooses how to go on after a malformed sequence. Decoding and trimming then step one byte and
 * take U+FFFD in its place. The counting and cutting functions only tell continuation bytes from
 * others, so their results are exact for valid input only.
 */
#include "util/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace quittel::utf8 {

std::optional<char32_t> next(std::string_view s, std::size_t& pos) {
  if (pos >= s.size()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len;
  char32_t cp;
  char32_t min;
  // Bytes 0xC0 and 0xC1 could only start overlong forms, and 0xF5 upward would pass U+10FFFF, so
  // none is accepted as a lead byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (pos + len > s.size()) return std::nullopt;
  for (int i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The lead byte alone does not rule out every bad form: E0 80 80 decodes to 0, below min 0x800,
  // and ED A0 80 to the surrogate 0xD800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  pos += len;
  return cp;
}

bool isValid(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    // Fast paths for ASCII runs: eight bytes at a time (rule files are megabytes of ASCII), then one.
    if (s.size() - pos >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + pos, sizeof word);
      // A set top bit in any of the eight bytes means non-ASCII; the test does not depend on byte
      // order.
      if ((word & 0x8080808080808080ull) == 0) {
        pos += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (!next(s, pos)) return false;
  }
  return true;
}

std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (auto c = next(s, pos)) {
      out += *c;
    } else {
      out += U'\uFFFD';
      ++pos;
    }
  }
  return out;
}

// The result can be longer than the input, since each rejected byte becomes the three bytes of
// U+FFFD.
std::string repaired(std::string_view bytes) {
  if (isValid(bytes)) return std::string(bytes);
  return encode(decode(bytes));
}

// For example, U+00E4 gives 0xC0 | 3 and 0x80 | 0x24, the bytes C3 A4.
void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string encode(std::u32string_view scalars) {
  std::string out;
  out.reserve(scalars.size());
  for (char32_t c : scalars) append(out, c);
  return out;
}

std::size_t countScalars(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char b : s) n += (b & 0xC0) != 0x80;
  return n;
}

std::size_t utf16Length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char b : s) {
    // Four-byte sequences lie above U+FFFF and need a surrogate pair in UTF-16.
    if ((b & 0xC0) != 0x80) n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}

std::string truncateScalars(std::string_view s, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Cutting waits for the start of scalar n + 1, so the last kept scalar retains its
      // continuation bytes.
      if (count == n) return std::string(s.substr(0, i));
      ++count;
    }
  }
  return std::string(s);
}

bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isJsWhiteSpace(char32_t c) { return (isWhiteSpace(c) && c != 0x85) || c == 0xFEFF; }

namespace {
template <class Pred>
std::string trimWith(std::string_view s, Pred isSpace) {
  std::size_t pos = 0;
  // The size serves as "no non-space found yet", as a real start is always smaller.
  std::size_t start = s.size();
  std::size_t end = 0;
  while (pos < s.size()) {
    const std::size_t at = pos;
    auto c = next(s, pos);
    if (!c) {
      pos = at + 1;
      c = U'\uFFFD';
    }
    if (!isSpace(*c)) {
      if (start == s.size()) start = at;
      end = pos;
    }
  }
  if (start == s.size()) return {};
  return std::string(s.substr(start, end - start));
}
}  // namespace

std::string trim(std::string_view s) { return trimWith(s, isWhiteSpace); }
std::string trimJs(std::string_view s) { return trimWith(s, isJsWhiteSpace); }

}  // namespace quittel::utf8
