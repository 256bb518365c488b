#pragma once
// Value formatting shared by the CII and UBL writers (internal to this module).
#include <optional>
#include <string>
#include <string_view>

#include "invoice/decimal.hpp"
#include "invoice/model.hpp"
#include "invoice/totals.hpp"
#include "util/utf8.hpp"

namespace quittel::xml::support {

using invoice::OptString;

// parseDecimal then toPlain; nullopt when the value is absent or does not parse.
inline OptString plain(const OptString& value) {
  auto d = invoice::parseDecimal(value);
  if (!d) return std::nullopt;
  return invoice::toPlain(*d);
}
inline OptString plain(const std::string& value) { return plain(OptString(value)); }

// parseDecimal then two decimals; nullopt when the value is absent or does not parse.
inline OptString twoDecimals(const OptString& value) {
  auto d = invoice::parseDecimal(value);
  if (!d) return std::nullopt;
  return invoice::toAmount(*d);
}

// The date without its hyphens (CII format 102).
inline OptString compactDate(const OptString& date) {
  if (!date) return std::nullopt;
  std::string out;
  for (char c : *date) {
    if (c != '-') out += c;
  }
  return out;
}

// IBAN, BIC and VAT identifiers without any (ECMAScript) white space.
inline OptString withoutSpace(const OptString& value) {
  if (!value) return std::nullopt;
  std::string out;
  std::size_t pos = 0;
  while (pos < value->size()) {
    std::size_t start = pos;
    auto c = utf8::next(*value, pos);
    if (!c) {
      out += (*value)[start];
      pos = start + 1;
      continue;
    }
    if (!utf8::isJsWhiteSpace(*c)) out.append(*value, start, pos - start);
  }
  return out;
}

// True when the price base quantity is present, parses, and is not 1.
inline bool hasBaseQuantity(const OptString& baseQuantity) {
  auto d = invoice::parseDecimal(baseQuantity);
  return d && *d != invoice::Decimal(1);
}

inline bool anyCategoryO(const invoice::Calculation& calc) {
  for (const auto& entry : calc.vatBreakdown) {
    if (entry.category == "O") return true;
  }
  return false;
}

inline OptString nonEmpty(const std::string& value) {
  if (value.empty()) return std::nullopt;
  return value;
}

}  // namespace quittel::xml::support
