#include "invoice/decimal.hpp"

#include <gmp.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <stdexcept>
#include <vector>

namespace quittel::invoice {

struct Decimal::Raw : __mpz_struct {};
static_assert(sizeof(__mpz_struct) <= 16 && alignof(__mpz_struct) <= 8,
              "the coefficient storage of Decimal must hold an mpz_t");

Decimal::Raw& Decimal::raw() { return *reinterpret_cast<Raw*>(coefficient_); }
const Decimal::Raw& Decimal::raw() const { return *reinterpret_cast<const Raw*>(coefficient_); }

namespace {

mpz_ptr z(Decimal::Raw& r) { return &r; }
mpz_srcptr z(const Decimal::Raw& r) { return &r; }

// Powers of ten, shared read-only after first use.
class PowersOfTen {
 public:
  static constexpr std::size_t kCached = 256;
  PowersOfTen() : table_(kCached) {
    for (std::size_t i = 0; i < kCached; ++i) {
      mpz_init(table_[i].value);
      mpz_ui_pow_ui(table_[i].value, 10, i);
    }
  }
  ~PowersOfTen() {
    for (auto& e : table_) mpz_clear(e.value);
  }
  PowersOfTen(const PowersOfTen&) = delete;
  PowersOfTen& operator=(const PowersOfTen&) = delete;
  // 10^n; for n beyond the cache it is computed into scratch.
  mpz_srcptr get(std::uint64_t n, mpz_ptr scratch) const {
    if (n < kCached) return table_[n].value;
    mpz_ui_pow_ui(scratch, 10, n);
    return scratch;
  }

 private:
  struct Entry {
    mpz_t value;
  };
  std::vector<Entry> table_;
};

const PowersOfTen& powers() {
  static const PowersOfTen instance;
  return instance;
}

// An mpz_t with scope-bound lifetime.
struct Temp {
  mpz_t v;
  Temp() { mpz_init(v); }
  ~Temp() { mpz_clear(v); }
  Temp(const Temp&) = delete;
  Temp& operator=(const Temp&) = delete;
};

// Number of decimal digits of |x| (0 for zero).
std::int64_t digitCount(mpz_srcptr x) {
  if (mpz_sgn(x) == 0) return 0;
  std::size_t n = mpz_sizeinbase(x, 10);  // exact or one too many
  if (n > 1) {
    Temp scratch;
    if (mpz_cmpabs(x, powers().get(n - 1, scratch.v)) < 0) --n;
  }
  return static_cast<std::int64_t>(n);
}

// coef := coef * 10^n
void shiftLeft(mpz_ptr coef, std::uint64_t n) {
  if (n == 0) return;
  Temp scratch;
  mpz_mul(coef, coef, powers().get(n, scratch.v));
}

// Drops `drop` low digits of coef, rounding half away from zero. drop > 0.
void dropDigitsHalfUp(mpz_ptr coef, std::uint64_t drop) {
  Temp scratch, rem;
  mpz_srcptr divisor = powers().get(drop, scratch.v);
  mpz_tdiv_qr(coef, rem.v, coef, divisor);
  if (mpz_sgn(rem.v) == 0) return;
  mpz_mul_2exp(rem.v, rem.v, 1);
  if (mpz_cmpabs(rem.v, divisor) >= 0) {
    if (mpz_sgn(rem.v) > 0) {
      mpz_add_ui(coef, coef, 1);
    } else {
      mpz_sub_ui(coef, coef, 1);
    }
  }
}

}  // namespace

struct DecimalOps {
  static mpz_ptr coef(Decimal& d) { return z(d.raw()); }
  static mpz_srcptr coef(const Decimal& d) { return z(d.raw()); }
  static std::int64_t& exp(Decimal& d) { return d.exponent_; }
  static std::int64_t exp(const Decimal& d) { return d.exponent_; }

  // Rounds to the context precision in place.
  static void roundToPrecision(Decimal& d) {
    mpz_ptr c = coef(d);
    if (mpz_sgn(c) == 0) {
      d.exponent_ = 0;
      return;
    }
    std::int64_t digits = digitCount(c);
    if (digits <= Decimal::kPrecision) return;
    std::uint64_t drop = static_cast<std::uint64_t>(digits - Decimal::kPrecision);
    dropDigitsHalfUp(c, drop);
    d.exponent_ += static_cast<std::int64_t>(drop);
    if (mpz_sgn(c) == 0) d.exponent_ = 0;
  }

  // Position of the most significant digit: value < 10^(msd+1). x must be non-zero.
  static std::int64_t msd(const Decimal& d) { return d.exponent_ + digitCount(coef(d)) - 1; }

  // Exact sum (no rounding) of a and b where b's magnitude may be reduced to a sticky unit when
  // it lies entirely below the digits that can reach the rounded result.
  static Decimal add(const Decimal& a, const Decimal& b) {
    if (mpz_sgn(coef(a)) == 0) {
      Decimal r = b;
      roundToPrecision(r);
      return r;
    }
    if (mpz_sgn(coef(b)) == 0) {
      Decimal r = a;
      roundToPrecision(r);
      return r;
    }
    const Decimal* big = &a;
    const Decimal* small = &b;
    std::int64_t pBig = msd(a), pSmall = msd(b);
    if (pSmall > pBig) {
      std::swap(big, small);
      std::swap(pBig, pSmall);
    }
    // When the small operand lies wholly below both the big operand's last digit and the
    // digits the rounded result can keep, only its sign matters for rounding: it is replaced by
    // one unit just below that boundary, which keeps alignment shifts small.
    std::int64_t boundary = std::min(exp(*big), pBig - (Decimal::kPrecision + 1));
    Decimal reduced;
    if (pSmall < boundary) {
      mpz_set_si(coef(reduced), mpz_sgn(coef(*small)));
      reduced.exponent_ = boundary - 1;
      small = &reduced;
    }
    Decimal r;
    std::int64_t e = std::min(exp(*big), exp(*small));
    // Scale whichever operand has the larger exponent into the result, then add the other.
    const Decimal* scaled = exp(*big) > e ? big : small;
    const Decimal* plain = scaled == big ? small : big;
    if (exp(*scaled) > e) {
      Temp scratch;
      mpz_mul(coef(r), coef(*scaled), powers().get(static_cast<std::uint64_t>(exp(*scaled) - e), scratch.v));
      mpz_add(coef(r), coef(r), coef(*plain));
    } else {
      mpz_add(coef(r), coef(*big), coef(*small));
    }
    r.exponent_ = e;
    roundToPrecision(r);
    return r;
  }
};

Decimal::Decimal() { mpz_init(z(raw())); }

Decimal::Decimal(long value) { mpz_init_set_si(z(raw()), value); }

Decimal::Decimal(const Decimal& other) : exponent_(other.exponent_) { mpz_init_set(z(raw()), z(other.raw())); }

Decimal::Decimal(Decimal&& other) noexcept : exponent_(other.exponent_) {
  mpz_init(z(raw()));
  mpz_swap(z(raw()), z(other.raw()));
}

Decimal& Decimal::operator=(const Decimal& other) {
  if (this != &other) {
    mpz_set(z(raw()), z(other.raw()));
    exponent_ = other.exponent_;
  }
  return *this;
}

Decimal& Decimal::operator=(Decimal&& other) noexcept {
  mpz_swap(z(raw()), z(other.raw()));
  std::swap(exponent_, other.exponent_);
  return *this;
}

Decimal::~Decimal() { mpz_clear(z(raw())); }

std::optional<Decimal> Decimal::fromParts(bool negative, std::string_view digits, std::int64_t exponent) {
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  Decimal d;
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return d;
  std::string text(digits.substr(first));
  mpz_set_str(z(d.raw()), text.c_str(), 10);
  if (negative) mpz_neg(z(d.raw()), z(d.raw()));
  d.exponent_ = exponent;
  return d;
}

Decimal operator+(const Decimal& a, const Decimal& b) { return DecimalOps::add(a, b); }

Decimal operator-(const Decimal& a, const Decimal& b) { return DecimalOps::add(a, -b); }

Decimal operator*(const Decimal& a, const Decimal& b) {
  Decimal r;
  mpz_mul(DecimalOps::coef(r), DecimalOps::coef(a), DecimalOps::coef(b));
  DecimalOps::exp(r) = DecimalOps::exp(a) + DecimalOps::exp(b);
  DecimalOps::roundToPrecision(r);
  return r;
}

Decimal operator/(const Decimal& a, const Decimal& b) {
  mpz_srcptr ca = DecimalOps::coef(a);
  mpz_srcptr cb = DecimalOps::coef(b);
  if (mpz_sgn(cb) == 0) throw std::domain_error("decimal division by zero");
  Decimal r;
  if (mpz_sgn(ca) == 0) return r;
  if (DecimalOps::exp(b) == 0 && mpz_cmp_ui(cb, 1) == 0) {  // x / 1: only the rounding remains
    r = a;
    DecimalOps::roundToPrecision(r);
    return r;
  }
  // Scale the dividend so that the integer quotient has at least one digit more than the
  // precision: the first dropped digit then decides half-away-from-zero rounding, and an exact
  // quotient stays exact.
  std::int64_t shift = std::max<std::int64_t>(0, digitCount(cb) - digitCount(ca) + Decimal::kPrecision + 1);
  Temp num;
  mpz_set(num.v, ca);
  shiftLeft(num.v, static_cast<std::uint64_t>(shift));
  mpz_tdiv_q(DecimalOps::coef(r), num.v, cb);
  DecimalOps::exp(r) = DecimalOps::exp(a) - DecimalOps::exp(b) - shift;
  DecimalOps::roundToPrecision(r);
  return r;
}

Decimal Decimal::operator-() const {
  Decimal r(*this);
  mpz_neg(z(r.raw()), z(r.raw()));
  return r;
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  int sa = a.sign(), sb = b.sign();
  if (sa != sb) return sa <=> sb;
  if (sa == 0) return std::strong_ordering::equal;
  // Same sign, both non-zero: compare magnitudes, then flip for negatives.
  std::int64_t pa = DecimalOps::msd(a), pb = DecimalOps::msd(b);
  int magnitude;
  if (pa != pb) {
    magnitude = pa < pb ? -1 : 1;
  } else {
    std::int64_t e = std::min(DecimalOps::exp(a), DecimalOps::exp(b));
    Temp x, y;
    mpz_set(x.v, DecimalOps::coef(a));
    shiftLeft(x.v, static_cast<std::uint64_t>(DecimalOps::exp(a) - e));
    mpz_set(y.v, DecimalOps::coef(b));
    shiftLeft(y.v, static_cast<std::uint64_t>(DecimalOps::exp(b) - e));
    magnitude = mpz_cmpabs(x.v, y.v);
  }
  if (sa < 0) magnitude = -magnitude;
  return magnitude <=> 0;
}

bool Decimal::isZero() const { return mpz_sgn(z(raw())) == 0; }
bool Decimal::isNegative() const { return mpz_sgn(z(raw())) < 0; }
int Decimal::sign() const { return mpz_sgn(z(raw())); }

Decimal Decimal::roundPlaces(int places) const {
  Decimal r(*this);
  if (r.isZero() || r.exponent_ >= -places) return r;
  std::uint64_t drop = static_cast<std::uint64_t>(-static_cast<std::int64_t>(places) - r.exponent_);
  if (static_cast<std::uint64_t>(digitCount(z(r.raw()))) < drop) {
    // |value| < 10^(-places-1): far below half a unit of the last kept place.
    return Decimal();
  }
  dropDigitsHalfUp(z(r.raw()), drop);
  r.exponent_ = -places;
  if (r.isZero()) r.exponent_ = 0;
  return r;
}

namespace {

// |coefficient| as digits without trailing zeros, and the number of zeros removed.
std::pair<std::string, std::int64_t> strippedDigits(mpz_srcptr coef) {
  if (mpz_sgn(coef) == 0) return {std::string(), 0};
  std::string digits(mpz_sizeinbase(coef, 10) + 2, '\0');
  mpz_get_str(digits.data(), 10, coef);
  digits.resize(std::char_traits<char>::length(digits.c_str()));
  if (digits[0] == '-') digits.erase(0, 1);
  std::size_t end = digits.find_last_not_of('0');
  std::int64_t zeros = static_cast<std::int64_t>(digits.size() - 1 - end);
  digits.resize(end + 1);
  return {std::move(digits), zeros};
}

}  // namespace

std::string Decimal::coefficientDigits() const { return strippedDigits(z(raw())).first; }

std::int64_t Decimal::normalizedExponent() const {
  if (isZero()) return 0;
  return exponent_ + strippedDigits(z(raw())).second;
}

namespace {

// Plain notation of sign * digits * 10^exponent with `minFraction` digits after the point at
// least (padding with zeros) and no trailing zeros beyond that.
std::string writePlain(bool negative, std::string digits, std::int64_t exponent, std::int64_t minFraction) {
  if (digits.empty()) {
    digits = "0";
    exponent = 0;
    negative = false;
  }
  std::string intPart, fracPart;
  if (exponent >= 0) {
    intPart = digits + std::string(static_cast<std::size_t>(exponent), '0');
  } else {
    std::size_t fracLen = static_cast<std::size_t>(-exponent);
    if (digits.size() <= fracLen) {
      intPart = "0";
      fracPart = std::string(fracLen - digits.size(), '0') + digits;
    } else {
      intPart = digits.substr(0, digits.size() - fracLen);
      fracPart = digits.substr(digits.size() - fracLen);
    }
  }
  if (static_cast<std::int64_t>(fracPart.size()) < minFraction) {
    fracPart.append(static_cast<std::size_t>(minFraction) - fracPart.size(), '0');
  }
  std::string out;
  if (negative) out.push_back('-');
  out += intPart;
  if (!fracPart.empty()) {
    out.push_back('.');
    out += fracPart;
  }
  return out;
}

}  // namespace

std::string Decimal::toFixed(int places) const {
  Decimal r = roundPlaces(places);
  auto [digits, zeros] = strippedDigits(z(r.raw()));
  return writePlain(r.isNegative(), std::move(digits), r.exponent_ + zeros, places);
}

std::string Decimal::toPlain() const {
  auto [digits, zeros] = strippedDigits(z(raw()));
  return writePlain(isNegative(), std::move(digits), exponent_ + zeros, 0);
}

std::optional<Decimal> parseDecimal(std::string_view text) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && text[pos] == '-') {
    negative = true;
    ++pos;
  }
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t intStart = pos;
  while (pos < text.size() && isDigit(text[pos])) ++pos;
  if (pos == intStart) return std::nullopt;
  std::string digits(text.substr(intStart, pos - intStart));
  std::int64_t exponent = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t fracStart = pos;
    while (pos < text.size() && isDigit(text[pos])) ++pos;
    if (pos == fracStart) return std::nullopt;
    digits.append(text.substr(fracStart, pos - fracStart));
    exponent = -static_cast<std::int64_t>(pos - fracStart);
  }
  if (pos != text.size()) return std::nullopt;
  return Decimal::fromParts(negative, digits, exponent);
}

Decimal round2(const Decimal& value) { return value.roundPlaces(2); }

std::string toAmount(const Decimal& value) { return value.toFixed(2); }

std::string toPlain(const Decimal& value) { return value.toPlain(); }

}  // namespace quittel::invoice
