/*
 * Converts between sequence values and invoice number text without touching stored counters.
 * proposeInvoiceNumber steps past the last value and formats the result; parseOwnNumber splits a
 * number back into year and sequence.
 */
#include "store/numbering.hpp"

#include <algorithm>

namespace quittel::store {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool allDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), isDigit); }
}  // namespace

bool isYearText(std::string_view year) { return year.size() == 4 && allDigits(year); }

std::string formatInvoiceNumber(std::string_view year, std::uint64_t sequence) {
  std::string digits = std::to_string(sequence);
  // 42 becomes "00042". The guard also keeps the unsigned subtraction from wrapping on longer
  // sequences.
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  std::string out = "RE-";
  out += year;
  out += '-';
  out += digits;
  return out;
}

std::string proposeInvoiceNumber(std::string_view year, std::int64_t last) {
  // Computed unsigned: a stored last of INT64_MAX still has a successor.
  const std::uint64_t next = last < 1 ? 1 : static_cast<std::uint64_t>(last) + 1;
  return formatInvoiceNumber(year, next);
}

std::optional<OwnNumber> parseOwnNumber(std::string_view number) {
  // Allows 13 to 17 bytes, which also keeps number[7] and both substr calls below in range.
  if (number.size() < 3 + 4 + 1 + 5 || number.size() > 3 + 4 + 1 + 9) return std::nullopt;
  if (!number.starts_with("RE-") || number[7] != '-') return std::nullopt;
  const std::string_view year = number.substr(3, 4);
  const std::string_view sequence = number.substr(8);
  if (!allDigits(year) || !allDigits(sequence)) return std::nullopt;
  OwnNumber out{std::string(year), 0};
  // Leading zeros add nothing, so "00042" and "000042" both give 42.
  for (const char c : sequence) out.sequence = out.sequence * 10 + (c - '0');  // at most nine digits
  return out;
}

}  // namespace quittel::store
