#pragma once
// Invoice numbers of the program's own form: "RE-<year>-<sequence>", the sequence padded with
// zeros to at least five digits, numbered per calendar year.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quittel::store {

// Exactly four characters, each an ASCII digit.
bool isYearText(std::string_view year);

// "RE-" + year + "-" + sequence, zero-padded to five digits; longer sequences in full.
std::string formatInvoiceNumber(std::string_view year, std::uint64_t sequence);

// The number that follows a year's stored `last` value (values below 1 count as 0).
std::string proposeInvoiceNumber(std::string_view year, std::int64_t last);

// A number of the own form: "RE-", four ASCII digits, "-", five to nine ASCII digits and
// nothing else. Other numbers are the user's own numbering and take no part in the sequence.
struct OwnNumber {
  std::string year;
  std::int64_t sequence = 0;
};
std::optional<OwnNumber> parseOwnNumber(std::string_view number);

}  // namespace quittel::store
