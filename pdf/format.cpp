/*
 * Turns decimal strings and ISO dates into German display text. The number functions end in
 * formatAmount, which rounds and groups; the others choose the number of decimals or add a unit.
 * The functions share no state, and malformed input gets a fallback instead of an error.
 */
#include "pdf/format.hpp"

#include <algorithm>

#include "invoice/decimal.hpp"

namespace quittel::pdf {
namespace {

invoice::Decimal valueOf(std::string_view text) {
  if (auto d = invoice::parseDecimal(text)) return *d;
  return invoice::Decimal(0L);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string formatAmount(std::string_view value, int decimals) {
  decimals = std::clamp(decimals, 0, 20);
  const std::string fixed = valueOf(value).toFixed(decimals);  // "-1234.50", no "-0.00"
  const bool negative = !fixed.empty() && fixed[0] == '-';
  const std::string_view body = std::string_view(fixed).substr(negative ? 1 : 0);
  const std::size_t point = body.find('.');
  const std::string_view whole = body.substr(0, point);
  std::string out = negative ? "-" : "";
  // A dot goes before a digit when the digits left, itself included, are a multiple of three:
  // 1234567 gets one at 6 and at 3 left, giving 1.234.567. The test for i > 0 keeps 123 from
  // starting with a dot.
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) out += '.';
    out += whole[i];
  }
  // With 0 decimals there is no point, and whole already spans all of body.
  if (point != std::string_view::npos) {
    out += ',';
    out += body.substr(point + 1);
  }
  return out;
}

std::string formatNumber(std::string_view value, int minDecimals, int maxDecimals) {
  const invoice::Decimal d = valueOf(value);
  // Trailing zeros do not count: 2.500 has exponent -1 and so one decimal, while 300 has a
  // positive exponent and none.
  const std::int64_t exponent = d.isZero() ? 0 : d.normalizedExponent();
  const std::int64_t own = exponent < 0 ? -exponent : 0;
  // std::clamp needs its bounds in order, so a minimum above the maximum wins. With bounds 0 and
  // 4, 0.123456 has six decimals, is cut to four and prints as 0,1235.
  const int decimals = static_cast<int>(std::clamp<std::int64_t>(own, minDecimals, std::max(minDecimals, maxDecimals)));
  return formatAmount(value, decimals);
}

std::string formatMoney(std::string_view value, std::string_view currency) {
  return formatAmount(value, 2) + " " + (currency == "EUR" ? std::string("€") : std::string(currency));
}

std::string formatDate(std::string_view iso) {
  bool isoForm = iso.size() == 10;
  // Tests the shape only: hyphens at positions 4 and 7, digits elsewhere. The loop stops at the
  // first mismatch.
  for (std::size_t i = 0; isoForm && i < iso.size(); ++i) isoForm = (i == 4 || i == 7) ? iso[i] == '-' : isDigit(iso[i]);
  if (isoForm) {
    return std::string(iso.substr(8, 2)) + "." + std::string(iso.substr(5, 2)) + "." + std::string(iso.substr(0, 4));
  }
  return std::string(iso);
}

std::string formatDate(const std::optional<std::string>& iso) { return iso ? formatDate(std::string_view(*iso)) : ""; }

std::string formatPercent(std::string_view rate) { return formatNumber(rate, 0, 2) + " %"; }

}  // namespace quittel::pdf
