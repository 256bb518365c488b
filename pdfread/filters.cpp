/*
 * Dispatches on a filter's name to one of three decoders that append to `out`. A decoder returns
 * false only when the limit stops it, so damaged input still counts as Decoded with whatever came
 * out. The limit is compared with the whole size of `out`, so bytes already in it use up part of
 * the allowance.
 */
#include "pdfread/filters.hpp"

#include <cstdint>

#include "pdfread/inflate.hpp"
#include "pdfread/syntax.hpp"

namespace quittel::pdfread {

namespace {

bool asciiHex(std::string_view input, std::size_t limit, std::string& out) {
  int high = -1;
  for (char c : input) {
    if (c == '>') break;
    const int v = hexValue(c);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
      continue;
    }
    if (out.size() >= limit) return false;
    out += static_cast<char>(high * 16 + v);
    high = -1;
  }
  // An odd last digit is the high half of a byte whose low half is 0: "7" gives 0x70.
  if (high >= 0) {
    if (out.size() >= limit) return false;
    out += static_cast<char>(high * 16);
  }
  return true;
}

bool ascii85(std::string_view input, std::size_t limit, std::string& out) {
  std::uint32_t group[5] = {};
  int n = 0;
  auto flush = [&](int count) {
    std::uint64_t value = 0;
    // Missing digits count as 84, the highest, because the cut-off low part must not pull the kept
    // bytes down: "5l" (20, 75) gives 65 in the top byte, where zeros would give 64.
    for (int i = 0; i < 5; ++i) value = value * 85 + (i < count ? group[i] : 84);
    for (int i = 0; i < count - 1; ++i) {
      if (out.size() >= limit) return false;
      out += static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    }
    return true;
  };
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    if (c == '~') break;
    if (isWhite(c)) continue;
    if (c == 'z' && n == 0) {
      if (out.size() + 4 > limit) return false;
      out.append(4, '\0');
      continue;
    }
    if (c < '!' || c > 'u') continue;
    group[n++] = static_cast<std::uint32_t>(c - '!');
    if (n == 5) {
      if (!flush(5)) return false;
      n = 0;
    }
  }
  // A single leftover digit cannot make up a byte and is dropped.
  if (n > 1 && !flush(n)) return false;
  return true;
}

}  // namespace

FilterResult applyFilter(std::string_view name, std::string_view input, std::size_t limit, std::string& out) {
  bool within = false;
  if (name == "FlateDecode" || name == "Fl") {
    within = inflateBounded(input, limit, out);
  } else if (name == "ASCIIHexDecode" || name == "AHx") {
    within = asciiHex(input, limit, out);
  } else if (name == "ASCII85Decode" || name == "A85") {
    within = ascii85(input, limit, out);
  } else {
    return FilterResult::Unsupported;
  }
  return within ? FilterResult::Decoded : FilterResult::TooLarge;
}

}  // namespace quittel::pdfread
