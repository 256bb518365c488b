#pragma once
// Exact decimal numbers for money, quantities and rates.
//
// A Decimal is an arbitrary-precision integer coefficient times a power of ten. Every
// arithmetic result is rounded to 40 significant digits, a tie rounding away from zero; that
// is the one context of the program, applied to every intermediate value, so that results are
// the same wherever they are computed. Values taken from text (`parseDecimal`) keep all their
// digits until they are computed with. Division by zero throws std::domain_error; callers
// check divisors first. Minus zero does not exist: a zero result is simply zero.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quittel::invoice {

class Decimal {
 public:
  // Significant digits of every arithmetic result.
  static constexpr int kPrecision = 40;

  Decimal();
  Decimal(long value);  // NOLINT(google-explicit-constructor): small integer constants
  Decimal(const Decimal& other);
  Decimal(Decimal&& other) noexcept;
  Decimal& operator=(const Decimal& other);
  Decimal& operator=(Decimal&& other) noexcept;
  ~Decimal();

  // sign * digits * 10^exponent, from a digit string ("" or leading zeros allowed). Exact.
  // Returns nullopt when digits holds anything but ASCII digits.
  static std::optional<Decimal> fromParts(bool negative, std::string_view digits, std::int64_t exponent);

  friend Decimal operator+(const Decimal& a, const Decimal& b);
  friend Decimal operator-(const Decimal& a, const Decimal& b);
  friend Decimal operator*(const Decimal& a, const Decimal& b);
  friend Decimal operator/(const Decimal& a, const Decimal& b);
  Decimal operator-() const;
  Decimal& operator+=(const Decimal& b) { return *this = *this + b; }
  Decimal& operator-=(const Decimal& b) { return *this = *this - b; }

  // Numeric comparison (1.50 == 1.5).
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);
  friend bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }

  bool isZero() const;
  bool isNegative() const;
  int sign() const;  // -1, 0 or 1

  // Rounded to `places` digits after the point, a tie away from zero. Exact: not limited to
  // 40 significant digits.
  Decimal roundPlaces(int places) const;
  // Written with exactly `places` digits after the point after rounding as roundPlaces does;
  // a result that rounds to zero carries no minus sign.
  std::string toFixed(int places) const;
  // Plain notation: no exponent, no trailing zeros after the point, zero as "0".
  std::string toPlain() const;
  // Coefficient without trailing zeros and its exponent ("" and 0 for zero).
  std::string coefficientDigits() const;
  std::int64_t normalizedExponent() const;

 struct Raw;  // the coefficient's storage type; defined by the implementation only

 private:
  alignas(8) unsigned char coefficient_[16];
  std::int64_t exponent_ = 0;

  Raw& raw();
  const Raw& raw() const;
  friend struct DecimalOps;
};

// Text to a decimal exactly when it matches ^-?\d+(\.\d+)?$ (ASCII digits only); anything else
// (empty, comma, exponent, plus sign, spaces) gives nothing.
std::optional<Decimal> parseDecimal(std::string_view text);
inline std::optional<Decimal> parseDecimal(const char* text) { return parseDecimal(std::string_view(text)); }
inline std::optional<Decimal> parseDecimal(const std::string& text) { return parseDecimal(std::string_view(text)); }
inline std::optional<Decimal> parseDecimal(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return parseDecimal(std::string_view(*text));
}

// Rounds to 2 places after the point, a tie away from zero.
Decimal round2(const Decimal& value);
// round2, written with exactly two decimals; "-0.00" never occurs.
std::string toAmount(const Decimal& value);
// Plain notation without trailing zeros ("19.00" -> "19", "1.50" -> "1.5"); zero is "0".
std::string toPlain(const Decimal& value);

}  // namespace quittel::invoice
