// Operators on atomic values: arithmetic and comparison after the promotions XPath defines.
#include "schematron/values.hpp"
#include "util/utf8.hpp"
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <limits>
#include <locale>

namespace quittel::schematron::detail {

// Computes arithmetic and comparison on pairs of atomic items. For arithmetic, each operand first
// becomes numeric: untyped text is parsed as a double, and other non-numeric values are refused.
// One double then makes the whole calculation double; otherwise it runs on exact GMP rationals.
// Comparison takes two steps: compareAtomic yields a sign, or nothing when a NaN is involved, and
// compareOp turns that into the operator's truth value. Failures are thrown as DynamicError with
// an XPath error code.
static Item numericOperand(const Item& v) {
  if (v.t == Type::Untyped) {
    auto d = parseDouble(v.s);
    if (!d) throw DynamicError("FORG0001", "cannot convert '" + v.s + "' to xs:double");
    return makeDouble(*d);
  }
  if (!v.isNumeric()) throw DynamicError("XPTY0004", "arithmetic operand is not numeric");
  return v;
}

// Decimal division rounds to 20 fractional digits, half up, as the reference processor does.
static mpq_class divideDecimal(const mpq_class& a, const mpq_class& b) {
  // The divisor must not be zero here; arithmetic tests for that before calling.
  mpq_class r = a / b;
  mpz_class scale;
  mpz_ui_pow_ui(scale.get_mpz_t(), 10, 20);
  // Works on the magnitude, since the integer division below truncates: for 2/3 it cuts
  // 66666666666666666667.17 down to 66666666666666666667, and -2/3 gets the same digits with the
  // sign put back at the end.
  mpq_class scaled = abs(r) * scale + mpq_class(1, 2);
  mpz_class t = scaled.get_num() / scaled.get_den();
  mpq_class out(t, scale);
  // The constructor does not reduce the fraction, so 1/2 arrives as 5*10^19 over 10^20, and GMP
  // needs lowest terms for later arithmetic and comparison.
  out.canonicalize();
  return r < 0 ? mpq_class(-out) : out;
}

std::optional<ArithOp> arithOpNamed(std::string_view op) {
  if (op == "+") return ArithOp::Add;
  if (op == "-") return ArithOp::Subtract;
  if (op == "*") return ArithOp::Multiply;
  if (op == "div") return ArithOp::Divide;
  if (op == "idiv") return ArithOp::IntegerDivide;
  if (op == "mod") return ArithOp::Modulo;
  return std::nullopt;
}

// Both spellings give the same operator, so whether a comparison is general must reach
// compareAtomic separately, through its `general` argument.
std::optional<CompOp> compOpNamed(std::string_view op) {
  if (op == "=" || op == "eq") return CompOp::Eq;
  if (op == "!=" || op == "ne") return CompOp::Ne;
  if (op == "<" || op == "lt") return CompOp::Lt;
  if (op == "<=" || op == "le") return CompOp::Le;
  if (op == ">" || op == "gt") return CompOp::Gt;
  if (op == ">=" || op == "ge") return CompOp::Ge;
  return std::nullopt;
}

Item arithmetic(const Item& ain, const Item& bin, ArithOp op) {
  Item a = numericOperand(ain), b = numericOperand(bin);
  if (a.t == Type::Double || b.t == Type::Double) {
    double x = toDouble(a), y = toDouble(b);
    switch (op) {
      case ArithOp::Add: return makeDouble(x + y);
      case ArithOp::Subtract: return makeDouble(x - y);
      case ArithOp::Multiply: return makeDouble(x * y);
      // Unlike the exact branch below, dividing by zero raises no error here: IEEE rules give an
      // infinity or NaN.
      case ArithOp::Divide: return makeDouble(x / y);
      case ArithOp::Modulo: return makeDouble(std::fmod(x, y));
      case ArithOp::IntegerDivide:
        // Tested before the zero divisor, so NaN idiv 0 reports FOAR0002. An infinite divisor is
        // allowed: 5 idiv infinity gives 0.
        if (std::isnan(x) || std::isnan(y) || std::isinf(x)) throw DynamicError("FOAR0002", "idiv overflow");
        if (y == 0) throw DynamicError("FOAR0001", "division by zero");
        return makeInteger(mpq_class(std::trunc(x / y)));
    }
  }
  const mpq_class& x = *a.q;
  const mpq_class& y = *b.q;
  bool ints = a.t == Type::Integer && b.t == Type::Integer;
  // Two integers stay an integer, while one decimal operand makes the result decimal: 2 + 3 is an
  // integer, 2 + 0.5 a decimal.
  auto wrap = [&](const mpq_class& r) { return ints ? makeInteger(r) : makeDecimal(r); };
  switch (op) {
    case ArithOp::Add: return wrap(x + y);
    case ArithOp::Subtract: return wrap(x - y);
    case ArithOp::Multiply: return wrap(x * y);
    default: break;
  }
  if (y == 0) throw DynamicError("FOAR0001", "division by zero");
  // Division gives a decimal even for two integers, so 6 div 2 is the decimal 3.
  if (op == ArithOp::Divide) return makeDecimal(divideDecimal(x, y));
  mpq_class quot = x / y;
  // Truncates toward zero, so -7 idiv 2 is -3, and the remainder below takes the dividend's sign:
  // -7 - 2 * -3 = -1.
  mpz_class t = quot.get_num() / quot.get_den();
  if (op == ArithOp::IntegerDivide) return makeInteger(mpq_class(t));
  return wrap(x - y * mpq_class(t));  // Modulo
}

// A NaN would come out as 0, meaning equal, so doubles must be checked for NaN before they get
// here.
static int cmp3(double x, double y) { return x < y ? -1 : (x > y ? 1 : 0); }

// Two atomic values after any untyped promotion.
static std::optional<int> compareTyped(const Item& a, const Item& b) {
  if (a.isStringLike() && b.isStringLike()) {
    int c = a.s.compare(b.s);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (a.isNumeric() && b.isNumeric()) {
    if (a.t == Type::Double || b.t == Type::Double) {
      double x = toDouble(a), y = toDouble(b);
      if (std::isnan(x) || std::isnan(y)) return std::nullopt;
      return cmp3(x, y);
    }
    int c = cmp(*a.q, *b.q);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (a.t == Type::Boolean && b.t == Type::Boolean) return static_cast<int>(a.b) - static_cast<int>(b.b);
  if (a.t == Type::Date && b.t == Type::Date) return cmp3(a.d, b.d);
  if (a.t == Type::DateTime && b.t == Type::DateTime) return a.s.compare(b.s) < 0 ? -1 : (a.s == b.s ? 0 : 1);
  throw DynamicError("XPTY0004", "values of these types cannot be compared");
}

std::optional<int> compareAtomic(const Item& ain, const Item& bin, bool general) {
  if (ain.t != Type::Untyped && bin.t != Type::Untyped) return compareTyped(ain, bin);
  const Item& other = ain.t == Type::Untyped ? bin : ain;
  if (other.t == Type::Untyped || other.t == Type::String || other.t == Type::AnyUri || !general) {
    // The untyped value compares as a string: no copy needed.
    if (!other.isStringLike()) throw DynamicError("XPTY0004", "values of these types cannot be compared");
    // Two untyped values land here even when both look like numbers, so "10" sorts before "9".
    int c = ain.s.compare(bin.s);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // The operands are copied because one is replaced by its converted value; a and b keep their
  // order, so the sign needs no flipping.
  Item a = ain, b = bin;
  Item& u = a.t == Type::Untyped ? a : b;
  const Item& o = a.t == Type::Untyped ? b : a;
  if (o.isNumeric()) {
    auto d = parseDouble(u.s);
    if (!d) throw DynamicError("FORG0001", "cannot convert '" + u.s + "' to xs:double");
    // Converts to double even against an integer or decimal: untyped "10" against the integer 9
    // compares 10.0 with 9 and gives 1.
    u = makeDouble(*d);
  } else {
    auto c = castTo(u, o.t);
    if (!c) throw DynamicError("FORG0001", "cannot convert '" + u.s + "' for comparison");
    u = *c;
  }
  return compareTyped(a, b);
}

bool compareOp(std::optional<int> c, CompOp op) {
  if (!c) return op == CompOp::Ne;  // NaN: unequal to everything
  int v = *c;
  switch (op) {
    case CompOp::Eq: return v == 0;
    case CompOp::Ne: return v != 0;
    case CompOp::Lt: return v < 0;
    case CompOp::Le: return v <= 0;
    case CompOp::Gt: return v > 0;
    case CompOp::Ge: return v >= 0;
  }
  return false;
}

}  // namespace quittel::schematron::detail
