/*
 * Decides whether identifier texts are well formed, using only the text and built-in tables. The
 * IBAN, BIC, VAT and Leitweg tests first run normalizeId, so spaces and lower case do not matter;
 * the e-mail and tax number tests only trim, and the date test takes the text as it stands. Shape
 * is checked before anything is computed, because the indexing and check digit arithmetic rely on
 * lengths and character classes already proven. IBAN and Leitweg-ID share mod97. The only state
 * kept between calls is a table of compiled VAT patterns, built once and then only read.
 */
#include "invoice/identifiers.hpp"

#include <algorithm>
#include <array>
#include <regex>
#include <string>
#include <utility>

#include "invoice/model.hpp"
#include "util/utf8.hpp"

namespace quittel::invoice {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

// True for an empty text, so callers must check the length themselves.
bool allOf(std::string_view s, bool (*pred)(char)) { return std::all_of(s.begin(), s.end(), pred); }

// ISO 7064 MOD 97-10 remainder of a text of digits and capital letters (A = 10 ... Z = 35),
// digit by digit. Any other character gives -1.
int mod97(std::string_view text) {
  // The remainder stays below 97, so the next step is at most 969 and texts of any length cannot
  // overflow. A letter counts as two digits: "A1" is read as 101, going 1, 10, then 101 % 97 = 4.
  int rest = 0;
  for (char c : text) {
    if (isDigit(c)) {
      rest = (rest * 10 + (c - '0')) % 97;
    } else if (isUpper(c)) {
      int value = c - 'A' + 10;
      rest = (rest * 10 + value / 10) % 97;
      rest = (rest * 10 + value % 10) % 97;
    } else {
      return -1;
    }
  }
  return rest;
}

// Total IBAN length for a country code, or 0 when the code is not listed. Slots of the array
// beyond the listed rows hold an empty code and length 0, which a two-letter code never matches.
int ibanLength(std::string_view country) {
  static constexpr std::array<std::pair<std::string_view, int>, 79> kLengths{{
      {"AD", 24}, {"AE", 23}, {"AL", 28}, {"AT", 20}, {"AZ", 28}, {"BA", 20}, {"BE", 16}, {"BG", 22}, {"BH", 22},
      {"BR", 29}, {"BY", 28}, {"CH", 21}, {"CR", 22}, {"CY", 28}, {"CZ", 24}, {"DE", 22}, {"DK", 18}, {"DO", 28},
      {"EE", 20}, {"EG", 29}, {"ES", 24}, {"FI", 18}, {"FO", 18}, {"FR", 27}, {"GB", 22}, {"GE", 22}, {"GI", 23},
      {"GL", 18}, {"GR", 27}, {"GT", 28}, {"HR", 21}, {"HU", 28}, {"IE", 22}, {"IL", 23}, {"IQ", 23}, {"IS", 26},
      {"IT", 27}, {"JO", 30}, {"KW", 30}, {"KZ", 20}, {"LB", 28}, {"LC", 32}, {"LI", 21}, {"LT", 20}, {"LU", 20},
      {"LV", 21}, {"MC", 27}, {"MD", 24}, {"ME", 22}, {"MK", 19}, {"MR", 27}, {"MT", 31}, {"MU", 30}, {"NL", 18},
      {"NO", 15}, {"PK", 24}, {"PL", 28}, {"PS", 29}, {"PT", 25}, {"QA", 29}, {"RO", 24}, {"RS", 22}, {"SA", 24},
      {"SC", 31}, {"SE", 24}, {"SI", 19}, {"SK", 24}, {"SM", 27}, {"ST", 25}, {"SV", 28}, {"TL", 23}, {"TN", 24},
      {"TR", 26}, {"UA", 29}, {"VA", 22}, {"VG", 24}, {"XK", 20},
  }};
  for (const auto& [code, length] : kLengths) {
    if (code == country) return length;
  }
  return 0;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

bool isValidDate(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!isDigit(t[i])) return false;
  }
  // The digits were checked above, so each subtraction gives 0 to 9. There is no lower limit on
  // the year: 0000 passes and counts as a leap year.
  int year = (t[0] - '0') * 1000 + (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
  int month = (t[5] - '0') * 10 + (t[6] - '0');
  int day = (t[8] - '0') * 10 + (t[9] - '0');
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int limit = kDays[month - 1] + (month == 2 && leapYear(year) ? 1 : 0);
  return day <= limit;
}

bool isValidEmail(std::string_view text) {
  std::string trimmed = utf8::trimJs(text);
  // Checked before decoding, so that the loop below sees whole code points and also finds white
  // space that takes several bytes in UTF-8.
  if (!utf8::isValid(trimmed)) return false;
  std::u32string s = utf8::decode(trimmed);
  std::size_t at = std::u32string::npos;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (utf8::isJsWhiteSpace(s[i])) return false;
    if (s[i] == '@') {
      if (at != std::u32string::npos) return false;
      at = i;
    }
  }
  if (at == std::u32string::npos || at == 0) return false;
  // The domain needs a point with at least one character on each side.
  for (std::size_t i = at + 2; i + 1 < s.size(); ++i) {
    if (s[i] == '.') return true;
  }
  return false;
}

bool isValidIban(std::string_view text) {
  std::string iban = normalizeId(text);
  // The size test comes first because it protects the four index accesses after it.
  if (iban.size() < 5 || !isUpper(iban[0]) || !isUpper(iban[1]) || !isDigit(iban[2]) || !isDigit(iban[3])) {
    return false;
  }
  for (std::size_t i = 4; i < iban.size(); ++i) {
    if (!isDigit(iban[i]) && !isUpper(iban[i])) return false;
  }
  int length = ibanLength(std::string_view(iban).substr(0, 2));
  if (length == 0 || static_cast<int>(iban.size()) != length) return false;
  // The checksum is defined with the country code and check digits at the end, so the first four
  // characters move behind the account part. A correct IBAN then leaves remainder 1.
  std::string rearranged = iban.substr(4) + iban.substr(0, 4);
  return mod97(rearranged) == 1;
}

// Tests the shape only; a BIC has no check digit, and the country letters are not compared with a
// list.
bool isValidBic(std::string_view text) {
  std::string bic = normalizeId(text);
  if (bic.size() != 8 && bic.size() != 11) return false;
  for (std::size_t i = 0; i < 6; ++i) {
    if (!isUpper(bic[i])) return false;
  }
  for (std::size_t i = 6; i < bic.size(); ++i) {
    if (!isUpper(bic[i]) && !isDigit(bic[i])) return false;
  }
  return true;
}

// Invalid also covers a text that does not start with two letters. UnknownCountry means the prefix
// is well formed but absent from the table, as with "GR", since Greece is listed under "EL".
VatIdCheck checkVatId(std::string_view text) {
  std::string id = normalizeId(text);
  std::erase_if(id, [](char c) { return c == '.' || c == '-'; });
  if (id.size() < 2 || !isUpper(id[0]) || !isUpper(id[1])) return VatIdCheck::Invalid;
  std::string prefix = id.substr(0, 2);
  std::string rest = id.substr(2);
  struct Pattern {
    const char* prefix;
    const char* pattern;
  };
  static constexpr Pattern kPatterns[] = {
      {"AT", "U\\d{8}"},
      {"BE", "[01]\\d{9}"},
      {"BG", "\\d{9,10}"},
      {"CY", "\\d{8}[A-Z]"},
      {"CZ", "\\d{8,10}"},
      {"DE", "\\d{9}"},
      {"DK", "\\d{8}"},
      {"EE", "\\d{9}"},
      {"EL", "\\d{9}"},
      {"ES", "[A-Z0-9]\\d{7}[A-Z0-9]"},
      {"FI", "\\d{8}"},
      {"FR", "[A-HJ-NP-Z0-9]{2}\\d{9}"},
      {"HR", "\\d{11}"},
      {"HU", "\\d{8}"},
      {"IE", "(\\d{7}[A-W][A-I]?|\\d[A-Z+*]\\d{5}[A-W])"},
      {"IT", "\\d{11}"},
      {"LT", "(\\d{9}|\\d{12})"},
      {"LU", "\\d{8}"},
      {"LV", "\\d{11}"},
      {"MT", "\\d{8}"},
      {"NL", "\\d{9}B\\d{2}"},
      {"PL", "\\d{10}"},
      {"PT", "\\d{9}"},
      {"RO", "\\d{2,10}"},
      {"SE", "\\d{12}"},
      {"SI", "\\d{8}"},
      {"SK", "\\d{10}"},
      {"XI", "(\\d{9}|\\d{12}|GD\\d{3}|HA\\d{3})"},
  };
  // Compiling a regex is costly, so it happens on the first call only; the language makes this
  // initialization happen once even when threads race for it.
  static const std::vector<std::pair<std::string, std::regex>> kCompiled = [] {
    std::vector<std::pair<std::string, std::regex>> out;
    for (const auto& p : kPatterns) out.emplace_back(p.prefix, std::regex(p.pattern, std::regex::ECMAScript));
    return out;
  }();
  for (const auto& [p, re] : kCompiled) {
    if (p != prefix) continue;
    // Only ASCII can match; the patterns match whole texts.
    if (!std::regex_match(rest, re)) return VatIdCheck::Invalid;
    if (prefix == "DE") {
      // The pattern has already guaranteed nine digits, so rest[0] to rest[8] exist. For 10000000
      // the product runs 2, 4, 8, 5, 10, 9, 7, 3; the sixth digit gives sum 0, which is replaced
      // by 10. The check digit is 11 - 3 = 8, so 100000008 passes.
      int product = 10;
      for (std::size_t i = 0; i < 8; ++i) {
        int sum = (rest[i] - '0' + product) % 10;
        if (sum == 0) sum = 10;
        product = (2 * sum) % 11;
      }
      int check = 11 - product;
      if (check == 10) check = 0;
      if (rest[8] - '0' != check) return VatIdCheck::Invalid;
    }
    return VatIdCheck::Valid;
  }
  return VatIdCheck::UnknownCountry;
}

// Counts digits and ignores where the separators stand. No check digit is computed, and other
// white space inside the text, such as a tab, is rejected.
bool isValidGermanTaxNumber(std::string_view text) {
  std::string trimmed = utf8::trimJs(text);
  std::size_t digits = 0;
  for (char c : trimmed) {
    if (isDigit(c)) {
      ++digits;
    } else if (c != ' ' && c != '/') {
      return false;
    }
  }
  return digits == 10 || digits == 11 || digits == 13;
}

bool isValidLeitwegId(std::string_view text) {
  std::string id = normalizeId(text);
  // ^(\d{2,12})(?:-([A-Z0-9]{1,30}))?-(\d{2})$
  std::size_t first = id.find('-');
  std::size_t last = id.rfind('-');
  if (first == std::string::npos) return false;
  std::string_view coarse = std::string_view(id).substr(0, first);
  std::string_view check = std::string_view(id).substr(last + 1);
  if (coarse.size() < 2 || coarse.size() > 12 || !allOf(coarse, isDigit)) return false;
  if (check.size() != 2 || !allOf(check, isDigit)) return false;
  // Different positions mean there is a middle part: in "991-ABC-07" they are 3 and 7, so three
  // characters are taken from position 4. A further hyphen inside that part fails the character
  // test.
  if (first != last) {
    std::string_view fine = std::string_view(id).substr(first + 1, last - first - 1);
    if (fine.empty() || fine.size() > 30) return false;
    if (!allOf(fine, [](char c) { return isDigit(c) || isUpper(c); })) return false;
  }
  std::string compact = id;
  std::erase(compact, '-');
  return mod97(compact) == 1;
}

}  // namespace quittel::invoice
