/*
 * Reads numbers and unit names as people type them, and changes the case of Latin letters.
 * parseGermanDecimal works in passes: it drops currency marks, replaces a dash written for the
 * cents, notes the sign, keeps digits and separators, and then decides which separator is the
 * decimal one before parseDecimal and toPlain give the final form. normalizeUnit tries the known
 * codes first, then lowers the text with toLowerText and looks it up in a word table. Nothing is
 * kept between calls, and both parsers return nullopt for text they do not understand.
 */
#include "invoice/value_parsers.hpp"

#include <array>
#include <utility>

#include "invoice/decimal.hpp"
#include "util/utf8.hpp"

namespace quittel::invoice {

namespace {

char32_t lowerScalar(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  // U+00D7 is the multiplication sign in the middle of the capital letters and has no lower case.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x17F) {
    // Latin Extended-A pairs upper/lower as even/odd, except in two shifted runs.
    bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // In the shifted runs the capital is odd: U+0139 becomes U+013A, while outside them U+0100
    // becomes U+0101.
    if (shifted) return (c % 2 == 1) ? c + 1 : c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c == 0x178) return 0xFF;
  if (c == 0x212A) return 'k';    // KELVIN SIGN
  if (c == 0x212B) return 0xE5;   // ANGSTROM SIGN
  return c;
}

}  // namespace

std::string toLowerText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    auto c = utf8::next(text, pos);
    if (!c) {
      // A byte that does not decode is copied as it is, and pos is set from start so that exactly
      // one byte is passed over.
      out.push_back(text[start]);
      pos = start + 1;
      continue;
    }
    // Handled here and not in lowerScalar, because the result is two characters and lowerScalar
    // can return just one.
    if (*c == 0x130) {  // İ lower-cases to i and a combining dot above
      out += "i\xCC\x87";
      continue;
    }
    utf8::append(out, lowerScalar(*c));
  }
  return out;
}

std::string toUpperText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    auto c = utf8::next(text, pos);
    if (!c) {
      out.push_back(text[start]);
      pos = start + 1;
      continue;
    }
    char32_t u = *c;
    if (u >= 'a' && u <= 'z') {
      u -= 32;
    } else if (u == 0xDF) {
      // One letter becomes two, so the text is appended directly and the single-character append
      // below is skipped.
      out += "SS";
      continue;
    } else if (u >= 0xE0 && u <= 0xFE && u != 0xF7) {
      u -= 32;
    } else if (u == 0xFF) {
      u = 0x178;
    } else if (u == 0xB5) {
      // The micro sign's capital is the Greek letter Mu, outside Latin-1, so the offset of 32 does
      // not apply.
      u = 0x39C;
    } else if (u >= 0x100 && u <= 0x17F && u != 0x131 && u != 0x138 && u != 0x149) {
      bool shifted = (u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E);
      if (u == 0x17F) {
        u = 'S';
      } else if (shifted) {
        // Here the lower-case letter is the even one: U+013A becomes U+0139.
        if (u % 2 == 0) u -= 1;
      } else if (u % 2 == 1) {
        u -= 1;
      }
    } else if (u == 0x131) {
      u = 'I';
    }
    utf8::append(out, u);
  }
  return out;
}

namespace {

// ^\d{1,3}(\.\d{3})+$ over a text of digits and points.
bool isThousandsGrouped(const std::string& s) {
  // The caller passes digits and points, so what precedes the first point is known to be digits
  // and only its length needs a check.
  std::size_t first = s.find('.');
  if (first == std::string::npos || first < 1 || first > 3) return false;
  // Steps from point to point: "1.234.567" is checked at positions 1 and 5 and ends exactly at its
  // length 9, while "1.5" fails because three digits do not fit.
  for (std::size_t pos = first; pos < s.size(); pos += 4) {
    if (s[pos] != '.' || pos + 4 > s.size()) return false;
    for (std::size_t k = 1; k <= 3; ++k) {
      if (s[pos + k] < '0' || s[pos + k] > '9') return false;
    }
  }
  return true;
}

bool isMinusLike(char32_t c) { return c == '-' || c == 0x2212 || c == 0x2013; }

// word has to be given in capitals, since only a to z of the text are raised before comparing;
// signs such as "€" must match exactly.
bool startsWithIgnoreCase(const std::u32string& s, std::size_t at, std::u32string_view word) {
  if (at + word.size() > s.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    char32_t a = s[at + k];
    if (a >= 'a' && a <= 'z') a -= 32;
    if (a != word[k]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> parseGermanDecimal(std::string_view input) {
  if (!utf8::isValid(input)) return std::nullopt;
  std::u32string s = utf8::decode(input);
  // 1. Spaces of other kinds become spaces; currency marks and "%" go; trim.
  // Swiss francs also as "Fr." and "SFr." (the longer mark first).
  static constexpr std::array<std::u32string_view, 10> kRemoved{U"EUR", U"€", U"CHF", U"SFR.", U"FR.", U"USD",
                                                                 U"$",   U"GBP", U"£",  U"%"};
  std::u32string cleaned;
  cleaned.reserve(s.size());
  // Pounds and dollars are written with a decimal point: a comma before three digits sets the
  // thousands apart ("£4,250").
  bool pointCurrency = false;
  for (std::size_t i = 0; i < s.size();) {
    bool removed = false;
    for (auto word : kRemoved) {
      if (startsWithIgnoreCase(s, i, word)) {
        // Remembered because the mark itself is dropped, while step 4 still needs it to read a
        // lone comma.
        pointCurrency = pointCurrency || word == U"$" || word == U"£" || word == U"USD" || word == U"GBP";
        i += word.size();
        removed = true;
        break;
      }
    }
    if (removed) continue;
    char32_t c = s[i++];
    if (c == 0x00A0 || c == 0x202F || c == 0x2007) c = ' ';
    cleaned.push_back(c);
  }
  std::size_t b = 0, e = cleaned.size();
  while (b < e && utf8::isJsWhiteSpace(cleaned[b])) ++b;
  while (e > b && utf8::isJsWhiteSpace(cleaned[e - 1])) --e;
  if (b == e) return std::nullopt;
  // Whole amounts with a dash for the cents ("150,-", "1.234,--", "95.–"): no minus sign.
  {
    std::size_t dashes = 0;
    while (dashes < 2 && e - dashes > b && isMinusLike(cleaned[e - 1 - dashes])) ++dashes;
    // At least a digit and a separator must precede the dashes. "150-" has no separator there, so
    // its dash stays and makes the number negative.
    if (dashes > 0 && e - dashes >= b + 2) {
      const char32_t sep = cleaned[e - 1 - dashes];
      const char32_t digit = cleaned[e - 2 - dashes];
      if ((sep == ',' || sep == '.') && digit >= '0' && digit <= '9') {
        // "150,-" becomes "150,00". One dash turns into two characters, so e has to be moved along
        // with the text.
        cleaned.replace(e - dashes, dashes, U"00");
        e = e - dashes + 2;
      }
    }
  }
  // Taken after the replacement above, which may move the buffer the view points into. It is not
  // empty, so front and back can be read below.
  std::u32string_view t(cleaned.data() + b, e - b);

  // 2. Sign.
  bool negative = isMinusLike(t.front()) || isMinusLike(t.back()) || (t.front() == '(' && t.back() == ')');

  // 3. Only digits and separators stay.
  std::string digits;
  bool hasDigit = false;
  for (char32_t c : t) {
    // Spaces and apostrophes are dropped as thousands marks, so "1'234.50" leaves "1234.50". Signs
    // can go because negative already holds their meaning.
    if (isMinusLike(c) || c == 0x2014 || c == '(' || c == ')' || c == '+' || c == '\'' || c == 0x2019 ||
        c == 0x2018 || utf8::isJsWhiteSpace(c)) {
      continue;
    }
    if (c >= '0' && c <= '9') {
      hasDigit = true;
    } else if (c != '.' && c != ',') {
      return std::nullopt;
    }
    digits.push_back(static_cast<char>(c));
  }
  if (!hasDigit) return std::nullopt;

  // 4. Which separator is the decimal one.
  std::size_t lastComma = digits.rfind(',');
  std::size_t lastPoint = digits.rfind('.');
  auto removeAll = [](std::string& text, char c) { std::erase(text, c); };
  // With both separators present the later one is the decimal: "1.234,50" and "1,234.50" both
  // become "1234.50".
  if (lastComma != std::string::npos && lastPoint != std::string::npos) {
    if (lastComma > lastPoint) {
      removeAll(digits, '.');
      for (char& c : digits) {
        if (c == ',') c = '.';
      }
    } else {
      removeAll(digits, ',');
    }
  } else if (lastComma != std::string::npos) {
    // Several commas can only group thousands: "1,234,567" is 1234567. A single comma is the
    // decimal mark, so "4,250" is 4.25, but with a pound or dollar mark and three digits after it,
    // it is 4250.
    if (digits.find(',') != lastComma || (pointCurrency && digits.size() - lastComma == 4 && lastComma > 0)) {
      removeAll(digits, ',');
    } else {
      digits[lastComma] = '.';
    }
  } else if (lastPoint != std::string::npos) {
    // Points in proper groups of three are thousands, so "1.234" is 1234; a single point otherwise
    // stays the decimal, as in "1.5", and several ungrouped ones, as in "1.2.3", are refused.
    bool thousands = isThousandsGrouped(digits);
    if (thousands) {
      removeAll(digits, '.');
    } else if (digits.find('.') != lastPoint) {
      return std::nullopt;
    }
  }

  // 5. Canonical form.
  auto value = parseDecimal(digits);
  if (!value) return std::nullopt;
  if (negative) *value = -*value;
  return toPlain(*value);
}

std::optional<std::string> normalizeUnit(std::string_view input) {
  std::string t = utf8::trimJs(input);
  static constexpr std::array<std::string_view, 22> kCodes{"C62", "HUR", "DAY", "MON", "LS",  "KGM", "MTR", "LTR",
                                                           "MTK", "KMT", "WEE", "ANN", "MIN", "GRM", "TNE", "MTQ",
                                                           "PK",  "SET", "KWH", "H87", "XPP", "RO"};
  for (auto code : kCodes) {
    // Codes are compared before lowering and must match in exact case.
    if (t == code) return t;
  }
  std::string word = toLowerText(t);
  // Removed before the brackets are looked at, so "Monat(e)." is also reduced to "monat".
  if (!word.empty() && word.back() == '.') word.pop_back();
  // A plural ending in brackets, as templates print one word for one and many ("Monat(e)",
  // "Stunde(n)", "Stück(e)"): the word without it.
  for (std::string_view ending : {"(e)", "(n)", "(en)", "(s)", "(er)"}) {
    // Leaves at least two bytes of the word, and also keeps the subtraction of the sizes from
    // going below zero.
    if (word.size() > ending.size() + 1 && word.compare(word.size() - ending.size(), ending.size(), ending) == 0) {
      word.resize(word.size() - ending.size());
      break;
    }
  }
  struct Entry {
    std::array<std::string_view, 22> words;
    std::string_view code;
  };
  // Words must be in lower case, as the input has been lowered by then. The first entry with a
  // match wins, so a word belongs in one entry only.
  static const Entry kWords[] = {
      // German, English, French, Dutch
      {{"stk", "stck", "st", "stück", "stueck", "pcs", "piece", "pieces", "x", "stuk", "stuks", "each", "ea",
        "unit", "units", "pce", "pièce", "pièces", "unité", "unités"}, "C62"},
      {{"std", "stunde", "stunden", "h", "hrs", "hour", "hours", "hr", "uur", "uren", "heure", "heures"}, "HUR"},
      {{"min", "minute", "minuten", "minutes", "mins"}, "MIN"},
      {{"tag", "tage", "tg", "day", "days", "pt", "personentag", "personentage", "mt", "manntag", "manntage", "dag",
        "dagen", "jour", "jours", "j"}, "DAY"},
      {{"woche", "wochen", "wo", "week", "weeks", "weken", "semaine", "semaines"}, "WEE"},
      {{"monat", "monate", "mon", "mo", "month", "months", "maand", "maanden", "mois"}, "MON"},
      {{"jahr", "jahre", "year", "years", "jaar", "jaren", "année", "années"}, "ANN"},
      {{"pauschal", "pauschale", "psch", "pausch", "pa", "lump", "ls", "lump sum", "forfait"}, "LS"},
      {{"kg", "kilogramm"}, "KGM"},
      {{"g", "gramm"}, "GRM"},
      {{"t", "tonne", "tonnen"}, "TNE"},
      {{"m", "meter", "lfm", "lfdm", "mètre", "mètres", "metre", "metres", "meters"}, "MTR"},
      {{"km", "kilometer"}, "KMT"},
      {{"m2", "m²", "qm", "quadratmeter"}, "MTK"},
      {{"m3", "m³", "cbm", "kubikmeter"}, "MTQ"},
      {{"l", "ltr", "liter", "litre", "litres", "liters"}, "LTR"},
      {{"paket", "pakete", "pak", "pkt"}, "PK"},
      {{"rolle", "rollen"}, "RO"},
      {{"set", "sets", "satz"}, "SET"},
      {{"kwh"}, "KWH"},
  };
  // Reached for blank input and for a lone ".".
  if (word.empty()) return std::nullopt;
  for (const auto& entry : kWords) {
    for (auto w : entry.words) {
      // Entries with fewer than 22 words leave empty slots at the end, which are passed over.
      if (!w.empty() && w == word) return std::string(entry.code);
    }
  }
  return std::nullopt;
}

}  // namespace quittel::invoice
