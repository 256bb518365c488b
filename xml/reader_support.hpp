#pragma once
// Element access shared by the CII and UBL readers (internal to this module).
//
// Texts are trimmed (ECMAScript white space) and an empty text counts as absent; attributes
// likewise count as absent when empty.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "invoice/model.hpp"
#include "xml/dom.hpp"

namespace quittel::xml::support {

using invoice::OptString;

OptString textOf(const XmlElement& element);
inline OptString textAt(const XmlElement& element, std::initializer_list<std::string_view> path) {
  return textOf(element.path(path));
}
inline std::string textOr(const OptString& value, std::string fallback) { return value ? *value : std::move(fallback); }
OptString attributeOf(const XmlElement& element, std::string_view localName);

// "YYYYMMDD" → "YYYY-MM-DD"; any other text is kept as it is.
OptString expandDate(const OptString& text);

// A period, absent when neither start nor end was found.
std::optional<invoice::Period> periodFrom(const OptString& start, const OptString& end);

// The longest number an amount, quantity, percentage or factor may be written with, in digits.
// The syntaxes allow 19 digits before the decimal point and a few after it; beyond this bound a
// text is refused by the readers rather than handed to exact decimal arithmetic, whose cost
// grows with the digits.
inline constexpr std::size_t kMaxNumberDigits = 32;

// The fatal XML-NUMBER finding for the first element below root (root included) whose local
// name ends in "Amount", "Quantity", "Percent" or "Numeric" and whose text has more than
// kMaxNumberDigits digits; nullopt when there is none.
std::optional<invoice::Finding> oversizedNumber(const XmlElement& root);

// Non-negative whole number of a text; nullopt for anything else (or a value beyond int64).
std::optional<std::int64_t> wholeNumber(std::string_view text);

}  // namespace quittel::xml::support
