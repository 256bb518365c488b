/*
 * Rewrites decimal text in German notation: Decimal rounds it and writes it with a point, then the
 * characters are regrouped. formatGermanNumber only picks the number of places and leaves the rest
 * to formatGermanAmount.
 */
#include "invoice/german_number.hpp"

#include <algorithm>
#include <cstdint>

#include "invoice/decimal.hpp"

namespace quittel::invoice {

namespace {

Decimal valueOf(std::string_view text) {
  if (auto d = parseDecimal(text)) return *d;
  return Decimal(0L);
}

}  // namespace

std::string formatGermanAmount(std::string_view value, int decimals) {
  decimals = std::clamp(decimals, 0, 20);
  const std::string fixed = valueOf(value).toFixed(decimals);  // "-1234.50", no "-0.00"
  const bool negative = !fixed.empty() && fixed[0] == '-';
  const std::string_view body = std::string_view(fixed).substr(negative ? 1 : 0);
  const std::size_t point = body.find('.');
  const std::string_view whole = body.substr(0, point);
  std::string out = negative ? "-" : "";
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A point goes in where a multiple of three digits remains: "1234" gets it at i = 1, while i >
    // 0 keeps "123" from becoming ".123".
    if (i > 0 && (whole.size() - i) % 3 == 0) out += '.';
    out += whole[i];
  }
  if (point != std::string_view::npos) {
    out += ',';
    out += body.substr(point + 1);
  }
  return out;
}

std::string formatGermanNumber(std::string_view value, int minDecimals, int maxDecimals) {
  const Decimal d = valueOf(value);
  const std::int64_t exponent = d.isZero() ? 0 : d.normalizedExponent();
  const std::int64_t own = exponent < 0 ? -exponent : 0;
  // std::clamp is undefined when its bounds cross, so the upper one is raised to at least
  // minDecimals.
  const int decimals = static_cast<int>(std::clamp<std::int64_t>(own, minDecimals, std::max(minDecimals, maxDecimals)));
  return formatGermanAmount(value, decimals);
}

}  // namespace quittel::invoice
