/*
 * Turns element content into optional values, and holds the payment terms grammar and the summary
 * of a finished invoice. A reader runs oversizedNumber over the whole tree before it converts
 * anything, then fetches fields through textOf and attributeOf, so that blank content arrives as
 * nullopt and the reader picks the fallback. parsePaymentTermsText tries each non-blank line as a
 * cash discount and keeps what does not match as free text, so a malformed discount line is still
 * shown to the user. The functions share no state.
 */
#include "xml/reader_support.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "invoice/totals.hpp"
#include "util/utf8.hpp"
#include "xml/readers.hpp"

namespace quittel::xml {

namespace support {

OptString textOf(const XmlElement& element) {
  if (!element) return std::nullopt;
  std::string text = utf8::trimJs(element.text());
  if (text.empty()) return std::nullopt;
  return text;
}

OptString attributeOf(const XmlElement& element, std::string_view localName) {
  // Nothing is trimmed here, unlike in textOf: a value of one space counts as present. The result
  // is a copy, so it does not depend on the life of the viewed characters.
  auto value = element.attribute(localName);
  if (!value || value->empty()) return std::nullopt;
  return std::string(*value);
}

std::optional<invoice::Finding> oversizedNumber(const XmlElement& root) {
  // An explicit stack instead of recursion, so deep nesting costs heap memory and not call stack.
  std::vector<XmlElement> pending{root};
  while (!pending.empty()) {
    const XmlElement e = pending.back();
    pending.pop_back();
    const std::string_view name = e.localName();
    if (name.ends_with("Amount") || name.ends_with("Quantity") || name.ends_with("Percent") ||
        name.ends_with("Numeric")) {
      // Only the digits count, not sign, point or spaces: "-1234.50" has 6. The text includes that
      // of descendants, so their digits add up.
      const std::string text = e.text();
      const auto digits = static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return c >= '0' && c <= '9';
      }));
      if (digits > kMaxNumberDigits) {
        return importFinding("XML-NUMBER", "Die Zahl in „" + std::string(name) + "“ hat " + std::to_string(digits) +
                                               " Ziffern; eine E-Rechnung erlaubt höchstens 19 Stellen vor und wenige nach "
                                               "dem Komma. Die Datei wird nicht verarbeitet.");
      }
    }
    for (const XmlElement& c : e.elementChildren()) pending.push_back(c);
  }
  return std::nullopt;
}

OptString expandDate(const OptString& text) {
  if (!text) return std::nullopt;
  const auto& t = *text;
  // Tests the shape only: "20240131" becomes "2024-01-31", while "2024-01-31" has ten characters
  // and passes through unchanged.
  if (t.size() == 8 && t.find_first_not_of("0123456789") == std::string::npos) {
    return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2);
  }
  return t;
}

std::optional<invoice::Period> periodFrom(const OptString& start, const OptString& end) {
  if (!start && !end) return std::nullopt;
  return invoice::Period{start, end};
}

std::optional<std::int64_t> wholeNumber(std::string_view text) {
  // The digit test comes first because from_chars would accept a leading minus and would stop
  // quietly at trailing characters.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Catches overflow: 9223372036854775808 is all digits but one beyond int64.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace support

namespace {

// Splits at "\r\n", "\n" and "\r".
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      // Skips the line feed of a "\r\n" pair, which would otherwise yield an extra empty line.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  // The rest after the last break is always added, so an empty text gives one empty line.
  lines.push_back(text.substr(start));
  return lines;
}

bool isDigits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

// \d+(\.\d+)? with an optional leading minus when allowed.
bool isDecimalText(std::string_view s, bool allowMinus) {
  if (allowMinus && !s.empty() && s[0] == '-') s.remove_prefix(1);
  auto dot = s.find('.');
  if (dot == std::string_view::npos) return isDigits(s);
  // Both sides need digits, so "5." and ".5" fail, and so does "1.2.3", whose right side is "2.3".
  return isDigits(s.substr(0, dot)) && isDigits(s.substr(dot + 1));
}

// ^#SKONTO#TAGE=(\d+)#PROZENT=(\d+(?:\.\d+)?)#(?:BASISBETRAG=(-?\d+(?:\.\d+)?)#)?$
std::optional<invoice::CashDiscount> parseDiscountLine(std::string_view line) {
  constexpr std::string_view kHead = "#SKONTO#TAGE=";
  if (line.substr(0, kHead.size()) != kHead) return std::nullopt;
  line.remove_prefix(kHead.size());
  auto hash = line.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  auto days = line.substr(0, hash);
  if (!isDigits(days)) return std::nullopt;
  line.remove_prefix(hash + 1);
  constexpr std::string_view kPercent = "PROZENT=";
  if (line.substr(0, kPercent.size()) != kPercent) return std::nullopt;
  line.remove_prefix(kPercent.size());
  hash = line.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  auto percent = line.substr(0, hash);
  if (!isDecimalText(percent, false)) return std::nullopt;
  line.remove_prefix(hash + 1);
  invoice::CashDiscount discount;
  // "#SKONTO#TAGE=14#PROZENT=2.00#" leaves nothing here and is complete without a base amount.
  if (!line.empty()) {
    constexpr std::string_view kBase = "BASISBETRAG=";
    if (line.substr(0, kBase.size()) != kBase || line.back() != '#') return std::nullopt;
    // Drops the head and the closing '#': "BASISBETRAG=100.00#" has 19 characters, 19 - 12 - 1 =
    // 6, hence "100.00". The length cannot wrap, since the head ends in '=' and the '#' found
    // above must follow it.
    auto base = line.substr(kBase.size(), line.size() - kBase.size() - 1);
    if (!isDecimalText(base, true)) return std::nullopt;
    discount.baseAmount = std::string(base);
  }
  auto dayCount = support::wholeNumber(days);
  if (!dayCount) return std::nullopt;  // more days than a number can hold: plain text
  discount.days = *dayCount;
  discount.percent = std::string(percent);
  return discount;
}

}  // namespace

ParsedPaymentTerms parsePaymentTermsText(std::string_view description) {
  ParsedPaymentTerms out;
  std::string text;
  bool haveText = false;
  for (auto line : splitLines(description)) {
    std::string trimmed = utf8::trimJs(line);
    if (trimmed.empty()) continue;
    if (auto discount = parseDiscountLine(trimmed)) {
      out.cashDiscounts.push_back(std::move(*discount));
      continue;
    }
    if (haveText) text += '\n';
    // Appends the untrimmed line, so indentation survives; the trimmed copy serves only the blank
    // test and the discount match.
    text.append(line);
    haveText = true;
  }
  if (haveText) out.text = std::move(text);
  return out;
}

InvoiceSummary summarizeInvoice(const invoice::Invoice& inv) {
  InvoiceSummary s;
  s.number = inv.number;
  s.issueDate = inv.issueDate;
  s.seller = inv.seller.name;
  s.buyer = inv.buyer.name;
  s.currency = inv.currency;
  s.lines = inv.lines.size();
  auto calc = invoice::calculate(inv);
  if (calc.ok) s.payable = calc.value.totals.payable;
  return s;
}

Json toJson(const InvoiceSummary& summary) {
  Json out = Json::object();
  out["number"] = summary.number;
  out["issueDate"] = summary.issueDate;
  out["seller"] = summary.seller;
  out["buyer"] = summary.buyer;
  // The key is left out, not set to null, when the totals could not be calculated.
  if (summary.payable) out["payable"] = *summary.payable;
  out["currency"] = summary.currency;
  out["lines"] = summary.lines;
  return out;
}

}  // namespace quittel::xml
