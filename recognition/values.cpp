#include "recognition/values.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <map>
#include <set>

#include "invoice/decimal.hpp"
#include "invoice/value_parsers.hpp"
#include "recognition/vocabulary.hpp"
#include "util/utf8.hpp"

namespace quittel::recognition {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// No-break, narrow no-break and figure spaces (thousands in French or Swiss notation) as plain ones.
std::string plainSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "\xC2\xA0") == 0) {
      out += ' ';
      i += 2;
    } else if (text.compare(i, 3, "\xE2\x80\xAF") == 0 || text.compare(i, 3, "\xE2\x80\x87") == 0) {
      out += ' ';
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

std::string trimText(std::string_view text) { return utf8::trimJs(text); }

std::string lowerCase(std::string_view text) { return invoice::toLowerText(text); }

// Reduces a label to lower-case a-z, digits, ä, ö, ü and ß, so that spelling details do not hinder
// a comparison: "Rechnungs-Nr. 12" becomes "rechnungsnr12". Text without such characters gives an
// empty string.
std::string normalizeLabel(std::string_view text) {
  std::string lower = lowerCase(text);
  std::string out;
  std::size_t pos = 0;
  while (pos < lower.size()) {
    std::size_t start = pos;
    auto c = utf8::next(lower, pos);
    if (!c) {
      // Steps over one byte of invalid UTF-8, so the loop always moves on.
      pos = start + 1;
      continue;
    }
    char32_t ch = *c;
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == U'ä' || ch == U'ö' || ch == U'ü' ||
        ch == U'ß') {
      utf8::append(out, ch);
    }
  }
  return out;
}

std::optional<std::string> parseGermanDecimal(std::string_view text) { return invoice::parseGermanDecimal(text); }

std::optional<std::string> normalizeUnit(std::string_view text) { return invoice::normalizeUnit(text); }

std::optional<std::string> amountOfText(std::string_view text) {
  std::string t = trimText(plainSpaces(text));
  static const Regex shape(
      R"(^[-−–(]?\s*(?:EUR|€|CHF|S?Fr\.|USD|\$|GBP|£)?\s*[-−–]?\s*\d[\d.,'’ ]*(?:[.,][-–]{1,2})?\s*(?:EUR|€|CHF|S?Fr\.|USD|\$|GBP|£)?\s*[-−–)]?$)",
      true);
  if (!shape.test(t)) return std::nullopt;
  return parseGermanDecimal(t);
}

std::optional<std::string> lastNumberOf(std::string_view input) {
  const std::string plain = plainSpaces(input);
  const std::string_view text = plain;
  static const Regex token(R"([-−–]?\d(?:[\d.,'’ ]*\d)?)");
  static const Regex percentAfter(R"(^\s*%)");
  // Digits after a space belong to the number before only as its thousands ("1 250,00"); else
  // the space parts two numbers ("auf 20,00 3,80") and the last is the one.
  static const Regex spaceGrouped(R"(^[-−–]?\d{1,3}( \d{3})+([.,]\d+)?$)");
  auto matches = token.searchAll(text);
  for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
    if (percentAfter.test(text.substr(it->end))) continue;
    std::string t = it->str();
    if (t.find(' ') != std::string::npos && !spaceGrouped.test(t)) t = t.substr(t.rfind(' ') + 1);
    if (auto v = parseGermanDecimal(t)) return v;
  }
  return std::nullopt;
}

std::optional<std::string> percentageIn(std::string_view text) {
  static const Regex pattern(R"((\d{1,2}(?:[.,]\d{1,2})?)\s*%)");
  auto m = pattern.search(text);
  if (!m) return std::nullopt;
  return parseGermanDecimal(m->str(1));
}

namespace {

std::optional<invoice::Decimal> decimalOf(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return invoice::parseDecimal(*s);
}

}  // namespace

std::optional<std::string> readRate(std::string_view text, std::optional<double> cellNumber) {
  using invoice::Decimal;
  if (cellNumber && std::isfinite(*cellNumber) && *cellNumber > 0 && *cellNumber < 1) {
    // A spreadsheet percentage; multiplied exactly so that 0.07 gives 7, not 7.000000000000001.
    auto d = invoice::parseDecimal(plainNumber(*cellNumber));
    if (d) return invoice::toPlain(*d * Decimal(100));
  }
  static const Regex beforePercent(R"((\d+(?:[.,]\d+)?)\s*%)");
  auto m = beforePercent.search(text);
  // An amount of money is no rate, even under a head that could name one ("MwSt." over each
  // line's tax: "31,90 €").
  static const Regex currency(R"(€|\$|£|\b(?:EUR|CHF|USD|GBP)\b)", true);
  if (!m && currency.test(text)) return std::nullopt;
  std::optional<std::string> parsed =
      m ? parseGermanDecimal(m->str(1)) : parseGermanDecimal(text);
  auto d = decimalOf(parsed);
  if (!d) return std::nullopt;
  if (!m && *d > Decimal(0) && *d < Decimal(1)) return invoice::toPlain(*d * Decimal(100));
  if (*d >= Decimal(0) && *d <= Decimal(100)) return invoice::toPlain(*d);
  return std::nullopt;
}

std::optional<QuantityValue> readQuantity(std::string_view text, std::optional<double> cellNumber) {
  // Thousands may stand apart by an apostrophe ("2'500", "2’500") or a space ("1 200 Stk"); a
  // negative one has its minus before it, also a typographic one ("−3"), or after it ("3-").
  static const Regex shape(R"(^([-–−]?\d[\d.,'’]*(?: \d{3})*-?)\s*([\p{L}²³.]+(?:\(\p{L}{1,2}\))?)?$)");
  auto m = shape.search(trimText(plainSpaces(text)));
  // A number stored in a cell is the quantity; a unit its format shows after it ("7,5 Std.") is
  // the unit.
  if (cellNumber && std::isfinite(*cellNumber)) {
    QuantityValue v{plainNumber(*cellNumber), std::nullopt};
    if (m && m->has(2)) v.unitCode = normalizeUnit(m->str(2));
    return v;
  }
  if (!m) {
    // Hours and minutes ("2:30 Std.", "0:45 h", "1:15"): hours, where the minutes give the
    // quantity exactly to four places (every third minute, so every quarter of an hour).
    static const Regex clock(R"(^(\d{1,3}):([0-5]\d)\s*([\p{L}.]+)?$)");
    auto c = clock.search(trimText(plainSpaces(text)));
    if (!c) return std::nullopt;
    const std::optional<std::string> unit = c->has(3) ? normalizeUnit(c->str(3)) : std::string("HUR");
    const int minutes = std::stoi(c->str(2));
    if (unit != std::optional<std::string>("HUR") || minutes % 3 != 0) return std::nullopt;
    auto hours = invoice::parseDecimal(c->str(1));
    if (!hours) return std::nullopt;
    const invoice::Decimal value = *hours + invoice::Decimal(minutes) / invoice::Decimal(60);
    return QuantityValue{invoice::toPlain(value.roundPlaces(4)), unit};
  }
  auto q = parseGermanDecimal(m->str(1));
  if (!q) return std::nullopt;
  QuantityValue v{*q, std::nullopt};
  if (m->has(2)) v.unitCode = normalizeUnit(m->str(2));
  return v;
}

std::optional<QuantityValue> quantityWithUnit(std::string_view text) {
  auto q = readQuantity(text);
  if (!q || !q->unitCode) return std::nullopt;
  return q;
}

bool isCalendarDate(int year, int month, int day) {
  // Checked before the table is used, because the month serves as its index.
  if (month < 1 || month > 12 || day < 1) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int max = days[month - 1];
  // Full centuries are leap years only when divisible by 400: 2000 has a 29 February, 2100 has
  // none.
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) max = 29;
  return day <= max;
}

// Formats without checking; callers make sure the date exists. The zero padding makes the strings
// sort in date order.
std::string isoDate(int year, int month, int day) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

std::string germanDate(std::string_view iso) {
  // Anything not ten characters long comes back unchanged. Ten characters are cut by position
  // without a look at their content, so the argument has to be an ISO date.
  if (iso.size() != 10) return std::string(iso);
  return std::string(iso.substr(8, 2)) + "." + std::string(iso.substr(5, 2)) + "." + std::string(iso.substr(0, 4));
}

namespace {

int toInt(const std::string& s) {
  int v = 0;
  for (char c : s) {
    // Stopping before v grows past a few digits keeps the multiplication from overflowing. The -1
    // needs no check of its own in the callers, since makeDate rejects it as year, month or day.
    if (!isDigit(c) || v > 100000) return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The gate for the dates found in text: the day must exist and the year lie between 1990 and 2100,
// which turns away number groups that merely look like a date.
std::optional<std::string> makeDate(int year, int month, int day) {
  if (year < 1990 || year > 2100) return std::nullopt;
  if (!isCalendarDate(year, month, day)) return std::nullopt;
  return isoDate(year, month, day);
}

int yearOf(const std::string& digits) {
  int y = toInt(digits);
  // Two digits mean this century: "25" is 2025.
  if (digits.size() == 2) y += 2000;
  return y;
}

int monthOfName(std::string_view name) {
  static const std::map<std::string, int> months = {
      {"januar", 1},    {"jan", 1},      {"jänner", 1},    {"january", 1},  {"februar", 2},  {"feb", 2},
      {"february", 2},  {"märz", 3},     {"maerz", 3},     {"mär", 3},      {"mrz", 3},      {"march", 3},
      {"mar", 3},       {"april", 4},    {"apr", 4},       {"mai", 5},      {"may", 5},      {"juni", 6},
      {"jun", 6},       {"june", 6},     {"juli", 7},      {"jul", 7},      {"july", 7},     {"august", 8},
      {"aug", 8},       {"september", 9}, {"sep", 9},      {"sept", 9},     {"oktober", 10}, {"okt", 10},
      {"october", 10},  {"oct", 10},     {"november", 11}, {"nov", 11},     {"dezember", 12}, {"dez", 12},
      {"december", 12}, {"dec", 12},
      // French
      {"janvier", 1},   {"janv", 1},     {"février", 2},   {"fevrier", 2},  {"févr", 2},     {"fév", 2},
      {"mars", 3},      {"avril", 4},    {"avr", 4},       {"juin", 6},     {"juillet", 7},  {"juil", 7},
      {"août", 8},      {"aout", 8},     {"septembre", 9}, {"octobre", 10}, {"novembre", 11}, {"décembre", 12},
      {"decembre", 12}, {"déc", 12},
      // Dutch
      {"januari", 1},   {"februari", 2},  {"maart", 3},     {"mrt", 3},      {"mei", 5},      {"augustus", 8}};
  auto it = months.find(lowerCase(name));
  return it == months.end() ? 0 : it->second;
}

struct DateAt {
  std::size_t pos;
  std::string iso;
  std::size_t end = 0;
};

std::vector<DateAt> datesWithPositions(std::string_view text) {
  std::vector<DateAt> out;
  static const Regex dotted(R"((?<!\d)(\d{1,2})\.\s?(\d{1,2})\.\s?(\d{4}|\d{2})(?!\d))");
  static const Regex isoForm(R"((?<!\d)(\d{4})-(\d{2})-(\d{2})(?!\d))");
  static const Regex slashed(R"((?<!\d)(\d{1,2})/(\d{1,2})/(\d{4})(?!\d))");
  static const Regex named(R"((?<!\d)(\d{1,2})(?:\.|er|st|nd|rd|th)?\s+(\p{L}{3,9})\.?\s+(\d{4})(?!\d))");
  // The year first with slashes or points ("2025/03/15"), the day first with hyphens
  // ("15-03-2025").
  static const Regex yearFirst(R"((?<![\d/.])(\d{4})([/.])(\d{1,2})\2(\d{1,2})(?![\d/.]))");
  static const Regex hyphened(R"((?<![\d-])(\d{1,2})-(\d{1,2})-(\d{4})(?![\d-]))");
  for (const auto& m : yearFirst.searchAll(text)) {
    if (auto d = makeDate(toInt(m.str(1)), toInt(m.str(3)), toInt(m.str(4)))) out.push_back({m.start, *d, m.end});
  }
  for (const auto& m : hyphened.searchAll(text)) {
    if (auto d = makeDate(toInt(m.str(3)), toInt(m.str(2)), toInt(m.str(1)))) out.push_back({m.start, *d, m.end});
  }
  for (const auto& m : dotted.searchAll(text)) {
    if (auto d = makeDate(yearOf(m.str(3)), toInt(m.str(2)), toInt(m.str(1)))) out.push_back({m.start, *d, m.end});
  }
  for (const auto& m : isoForm.searchAll(text)) {
    if (auto d = makeDate(toInt(m.str(1)), toInt(m.str(2)), toInt(m.str(3)))) out.push_back({m.start, *d, m.end});
  }
  for (const auto& m : slashed.searchAll(text)) {
    // Day first; a date that cannot be read so ("03/25/2025") is written month first.
    auto d = makeDate(toInt(m.str(3)), toInt(m.str(2)), toInt(m.str(1)));
    if (!d) d = makeDate(toInt(m.str(3)), toInt(m.str(1)), toInt(m.str(2)));
    if (d) out.push_back({m.start, *d, m.end});
  }
  for (const auto& m : named.searchAll(text)) {
    int month = monthOfName(m.str(2));
    if (month == 0) continue;
    if (auto d = makeDate(toInt(m.str(3)), month, toInt(m.str(1)))) out.push_back({m.start, *d, m.end});
  }
  // English invoices put the month first ("February 17, 2026", "Feb. 17th 2026"); the day must
  // stand alone, so "Mai 2025" or a day-first date is never read this way.
  static const Regex monthFirst(R"((?<![\p{L}\d])(\p{L}{3,9})\.?\s+(\d{1,2})(?:st|nd|rd|th)?,?\s+(\d{4})(?!\d))");
  for (const auto& m : monthFirst.searchAll(text)) {
    int month = monthOfName(m.str(1));
    if (month == 0) continue;
    if (auto d = makeDate(toInt(m.str(3)), month, toInt(m.str(2)))) out.push_back({m.start, *d, m.end});
  }
  std::stable_sort(out.begin(), out.end(), [](const DateAt& a, const DateAt& b) { return a.pos < b.pos; });
  return out;
}

}  // namespace

std::vector<std::string> datesOf(std::string_view text) {
  std::vector<std::string> out;
  for (auto& d : datesWithPositions(text)) out.push_back(std::move(d.iso));
  return out;
}

std::optional<std::string> firstDateOf(std::string_view text) {
  auto all = datesWithPositions(text);
  if (all.empty()) return std::nullopt;
  return all.front().iso;
}

namespace {

const Regex& dayRange() {
  static const Regex range(
      R"((?<!\d)(\d{1,2})\.(?:(\d{1,2})\.)?\s*(?:-|–|—|bis)\s*(\d{1,2})\.(\d{1,2})\.(\d{4}|\d{2})(?!\d))", true);
  return range;
}

}  // namespace

std::string withoutDates(std::string_view text) {
  std::string out(text);
  for (const auto& m : dayRange().searchAll(text)) {
    for (std::size_t k = m.start; k < m.end && k < out.size(); ++k) out[k] = ' ';
  }
  for (const auto& d : datesWithPositions(text)) {
    for (std::size_t k = d.pos; k < d.end && k < out.size(); ++k) out[k] = ' ';
  }
  return out;
}

std::optional<DatePeriod> periodOf(std::string_view text) {
  const Regex& range = dayRange();
  if (auto m = range.search(text)) {
    int endYear = yearOf(m->str(5));
    int endMonth = toInt(m->str(4));
    int endDay = toInt(m->str(3));
    int startMonth = m->has(2) ? toInt(m->str(2)) : endMonth;
    int startYear = startMonth > endMonth ? endYear - 1 : endYear;
    auto start = makeDate(startYear, startMonth, toInt(m->str(1)));
    auto end = makeDate(endYear, endMonth, endDay);
    if (start && end) return DatePeriod{*start, *end};
  }
  auto dates = datesOf(text);
  if (dates.size() >= 2) return DatePeriod{dates[0], dates[1]};
  // Days of a month named by its word ("2. bis 5. Januar 2027", "28. Dezember – 3. Januar 2027"):
  // the start takes the end's month and year where it names none.
  static const Regex wordRange(
      R"((?<!\d)(\d{1,2})\.\s*(?:(\p{L}{3,9})\.?\s+)?(?:-|–|—|bis)\s*(\d{1,2})\.\s*(\p{L}{3,9})\.?\s+(\d{4})(?!\d))", true);
  if (auto m = wordRange.search(text)) {
    const int endMonth = monthOfName(m->str(4));
    const int startMonth = m->has(2) ? monthOfName(m->str(2)) : endMonth;
    const int endYear = toInt(m->str(5));
    if (endMonth > 0 && startMonth > 0 && endYear >= 1990 && endYear <= 2100) {
      const int startYear = startMonth > endMonth ? endYear - 1 : endYear;
      auto start = makeDate(startYear, startMonth, toInt(m->str(1)));
      auto end = makeDate(endYear, endMonth, toInt(m->str(3)));
      if (start && end) return DatePeriod{*start, *end};
    }
  }
  static const Regex monthYear(R"((\p{L}{3,9})\.?\s+(\d{4})(?!\d))");
  for (const auto& m : monthYear.searchAll(text)) {
    int month = monthOfName(m.str(1));
    if (month == 0) continue;
    int year = toInt(m.str(2));
    if (year < 1990 || year > 2100) continue;
    int last = 31;
    while (!isCalendarDate(year, month, last)) --last;
    return DatePeriod{isoDate(year, month, 1), isoDate(year, month, last)};
  }
  return std::nullopt;
}

// Converts a spreadsheet date number, where 25569 stands for 1970-01-01, and drops the time of
// day. The bounds turn away ordinary numbers early; the year check at the end is narrower still.
// Example: 45658 is day 20089 after 1970-01-01 and gives 2025-01-01.
std::optional<std::string> serialDate(double serial) {
  if (!std::isfinite(serial) || serial < 20000 || serial > 80000) return std::nullopt;
  // Rounding to whole milliseconds first keeps a tiny floating-point error just below midnight
  // from moving the date back by a day.
  double ms = std::floor((serial - 25569) * 86400000.0 + 0.5);
  auto days = static_cast<long long>(std::floor(ms / 86400000.0));
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  long long z = days + 719468;
  // An era is 400 years or 146097 days, after which the calendar repeats. Years are counted from 1
  // March here, which puts the leap day at the end of the year. Day 20089 gives z = 739557, era 5,
  // doe 9072, yoe 24 and so y = 2024.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1;
  long long m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the year that began in March, so they belong to the next calendar
  // year. In the example doy is 306 and mp is 10, which makes m = 1 and turns 2024 into 2025.
  if (m <= 2) ++y;
  if (y < 1990 || y > 2100) return std::nullopt;
  return isoDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
}

std::optional<std::string> countryWord(std::string_view text) {
  static const std::map<std::string, std::string> words = {
      {"deutschland", "DE"}, {"germany", "DE"},     {"österreich", "AT"},   {"oesterreich", "AT"},
      {"austria", "AT"},     {"schweiz", "CH"},     {"switzerland", "CH"},  {"niederlande", "NL"},
      {"netherlands", "NL"}, {"belgien", "BE"},     {"frankreich", "FR"},   {"italien", "IT"},
      {"luxemburg", "LU"},   {"dänemark", "DK"},    {"polen", "PL"},        {"tschechien", "CZ"},
      {"spanien", "ES"},     {"schweden", "SE"},    {"vereinigteskönigreich", "GB"},
      {"großbritannien", "GB"}, {"usa", "US"},      {"vereinigtestaaten", "US"}, {"liechtenstein", "LI"},
      // English and French names
      {"france", "FR"},      {"allemagne", "DE"},   {"autriche", "AT"},     {"suisse", "CH"},
      {"belgium", "BE"},     {"belgique", "BE"},    {"paysbas", "NL"},      {"italy", "IT"},
      {"italie", "IT"},      {"luxembourg", "LU"},  {"denmark", "DK"},      {"danemark", "DK"},
      {"poland", "PL"},      {"pologne", "PL"},     {"czechrepublic", "CZ"}, {"czechia", "CZ"},
      {"spain", "ES"},       {"espagne", "ES"},     {"sweden", "SE"},       {"unitedkingdom", "GB"},
      {"uk", "GB"},          {"greatbritain", "GB"}, {"royaumeuni", "GB"},  {"unitedstates", "US"},
      {"étatsunis", "US"},   {"ireland", "IE"},     {"irland", "IE"},       {"irlande", "IE"},
      {"nederland", "NL"},   {"belgië", "BE"},      {"belgie", "BE"},       {"duitsland", "DE"},
      {"portugal", "PT"},    {"norway", "NO"},      {"norwegen", "NO"},     {"norvège", "NO"}};
  auto it = words.find(normalizeLabel(text));
  if (it == words.end()) return std::nullopt;
  return it->second;
}

namespace {

// An American street with a number of four or five digits first ("1600 Harbor Boulevard"), which
// has the shape of a post code line but ends in a street word no town ends in.
bool isLongNumberStreet(std::string_view text) {
  static const Regex r(
      R"(^\d{4,5}\s+\p{L}[\p{L}\d .'’-]*\s(?:street|st|road|rd|avenue|ave|boulevard|blvd|lane|ln|drive|dr|way|parkway|pkwy|highway|hwy|court|ct|place|pl|circle|cir|terrace)\.?$)",
      true);
  return r.test(text);
}

}  // namespace

std::optional<PostCodeLine> parsePostCodeLine(std::string_view text) {
  // The country may also stand apart from the post code ("DE 55232 Mainz"), as address
  // blocks printed from e-invoice data write it; then only the known country letters count.
  static const Regex shape(
      R"(^(?:([A-Z]{1,2})\s*-\s*|(DE|AT|CH|LU|NL|BE|FR|IT|DK|PL|CZ)\s+)?(\d{4,5})\s+(\p{L}[\p{L}\d .()/-]*)$)");
  // Dutch ("1012 AB Amsterdam") and British ("London EC1A 1BB") post codes.
  static const Regex dutch(R"(^(\d{4}\s?[A-Z]{2})\s+(\p{L}[\p{L} .'-]*)$)");
  static const Regex british(R"(^(\p{L}[\p{L} .'-]*?)\s*,?\s+([A-Z]{1,2}\d[A-Z\d]?\s?\d[A-Z]{2})$)");
  std::string t = trimText(text);
  // A sender line may run on with a comma after the city ("04109 Leipzig,").
  while (!t.empty() && (t.back() == ',' || t.back() == ';')) t = trimText(std::string_view(t).substr(0, t.size() - 1));
  if (auto d = dutch.search(t)) return PostCodeLine{d->str(1), trimText(d->str(2)), std::string("NL")};
  auto m = shape.search(t);
  if (m && !m->has(1) && !m->has(2) && isLongNumberStreet(t)) return std::nullopt;
  if (!m) {
    if (auto b = british.search(t)) return PostCodeLine{b->str(2), trimText(b->str(1)), std::string("GB")};
    // A British post code set before the town, as German letters write every address ("S1 4FS
    // Sheffield"): outward and inward code with the space between them.
    static const Regex britishFirst(R"(^([A-Z]{1,2}\d[A-Z\d]?\s\d[A-Z]{2})\s+(\p{L}[\p{L} .'-]*)$)");
    if (auto b = britishFirst.search(t)) return PostCodeLine{b->str(1), trimText(b->str(2)), std::string("GB")};
    // Irish Eircode after the town ("Dublin D02 X285"): a routing key and four letters or digits.
    static const Regex irish(R"(^(\p{L}[\p{L} .'-]*?)\s*,?\s+((?:[AC-FHKNPRTV-Y]\d{2}|D6W)\s?[0-9AC-FHKNPRTV-Y]{4})$)");
    if (auto e = irish.search(t)) return PostCodeLine{e->str(2), trimText(e->str(1)), std::string("IE")};
    // American: city, state and ZIP code ("Springfield, IL 62704").
    static const Regex american(R"(^(\p{L}[\p{L} .'-]*?),\s*([A-Z]{2})\s+(\d{5}(?:-\d{4})?)$)");
    if (auto a = american.search(t)) return PostCodeLine{a->str(3), trimText(a->str(1)), std::string("US")};
    return std::nullopt;
  }
  PostCodeLine line{m->str(3), trimText(m->str(4)), std::nullopt};
  if (m->has(2)) {
    line.country = m->str(2);
  } else if (m->has(1)) {
    static const std::map<std::string, std::string> prefixes = {
        {"D", "DE"}, {"DE", "DE"}, {"A", "AT"},  {"AT", "AT"}, {"CH", "CH"}, {"L", "LU"},
        {"LU", "LU"}, {"NL", "NL"}, {"B", "BE"}, {"F", "FR"},  {"I", "IT"},  {"DK", "DK"},
        {"PL", "PL"}, {"CZ", "CZ"}};
    auto it = prefixes.find(m->str(1));
    if (it != prefixes.end()) line.country = it->second;
  } else if (line.postCode.size() == 5) {
    line.country = "DE";
    line.countryGuessed = true;
  }
  return line;
}

bool isStreetLine(std::string_view text) {
  // The number may follow an abbreviation's dot without a space ("Hauptstr.12").
  // English writing may set a comma before it ("Station Road, 21"); English and French put it
  // first ("21 Station Road", "12 rue de la Paix"), with at most three digits so that no post
  // code line passes for a street.
  static const Regex street(
      R"(^\p{L}[\p{L}\d .'’-]*(?:\s|\.|,\s?)\d+\s?[a-zA-Z]?(?:\s?[-–/]\s?\d+\s?[a-zA-Z]?)?$)");
  static const Regex numberFirst(R"(^\d{1,3}[a-zA-Z]?,?\s+\p{L}[\p{L} .'’-]*\p{L}\.?$)");
  static const Regex postbox(R"(^postfach\s+\d)", true);
  std::string t = trimText(text);
  // "Suite 12" and "Floor 3" have a street's shape, but they only say where inside one; with the
  // street after a comma ("Unit 7, Canal Street", "Suite 4, 12 High Street") the line is the
  // street.
  if (namesAddressUnit(t)) {
    std::size_t comma = t.find(',');
    if (comma == std::string::npos) return false;
    std::string rest = trimText(std::string_view(t).substr(comma + 1));
    return !rest.empty() && !namesAddressUnit(rest) && (namesStreet(rest) || isStreetLine(rest));
  }
  return street.test(t) || numberFirst.test(t) || postbox.test(t) || isLongNumberStreet(t);
}

// Writes the shortest digits that read back as the same double, without exponent and with a dot
// whatever the locale: 0.07 stays "0.07". Infinity and NaN become "0".
std::string plainNumber(double value) {
  if (!std::isfinite(value)) return "0";
  // Also catches negative zero, which would otherwise be written as "-0".
  if (value == 0) return "0";
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

std::string formatGerman(double value, int places) {
  if (!std::isfinite(value)) return "";
  bool negative = value < 0;
  double a = std::fabs(value);
  // Exact digits, rounded half away from zero at the requested place.
  char buf[512];
  // Prints 30 places more than asked for, so that the rounding is left to toFixed and happens
  // once. 1.005, which a double holds slightly below that value, therefore gives "1,00" at two
  // places.
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, places + 30);
  std::string exact(buf, res.ptr);
  auto d = invoice::parseDecimal(exact);
  std::string fixed = d ? d->toFixed(places) : exact;
  std::string intPart = fixed;
  std::string frac;
  if (auto dot = fixed.find('.'); dot != std::string::npos) {
    intPart = fixed.substr(0, dot);
    frac = fixed.substr(dot + 1);
  }
  std::string grouped;
  for (std::size_t i = 0; i < intPart.size(); ++i) {
    // Sets a dot where the digits still to come are a multiple of three: 1234567 gets one before
    // the 2 and one before the 5, giving 1.234.567.
    if (i > 0 && (intPart.size() - i) % 3 == 0) grouped += '.';
    grouped += intPart[i];
  }
  // A value that rounds to zero loses its sign, so -0.001 at two places is "0,00" and not "-0,00".
  bool zero = fixed.find_first_not_of("0.") == std::string::npos;
  std::string out = (negative && !zero ? "-" : "") + grouped;
  if (!frac.empty()) out += "," + frac;
  return out;
}

std::string formatGermanUpTo(double value, int maxPlaces) {
  std::string s = formatGerman(value, maxPlaces);
  // Zeros are removed only behind a comma: "2,50" becomes "2,5" and "3,00" becomes "3", while
  // "1.000" keeps its zeros.
  if (auto comma = s.find(','); comma != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == ',') s.pop_back();
  }
  return s;
}

const Regex& emailPattern() {
  static const Regex r(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})");
  return r;
}
const Regex& phonePattern() {
  static const Regex r(R"((?:\+|00)?\(?\d[\d /()-]{6,}\d)");
  return r;
}
const Regex& ibanPattern() {
  static const Regex r(R"(\b[A-Z]{2}\d{2}(?:\s?[A-Z0-9]{4}){2,7}(?:\s?[A-Z0-9]{1,3})?\b)");
  return r;
}
const Regex& vatIdPattern() {
  static const Regex r(
      R"(\b(?:CHE[-\s]?\d{3}[.\s]?\d{3}[.\s]?\d{3}|ATU\s?\d{8}|DE\s?\d{3}\s?\d{3}\s?\d{3}|[A-Z]{2}[A-Z0-9]{8,12})\b)");
  return r;
}
const Regex& bicPattern() {
  static const Regex r(R"(\b[A-Z]{4}[A-Z]{2}[A-Z0-9]{2}(?:[A-Z0-9]{3})?\b)");
  return r;
}

}  // namespace quittel::recognition
