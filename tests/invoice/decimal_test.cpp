/*
 * Checks the decimal type behind invoice amounts: strict parsing, exact plain output, rounding to
 * cents and arithmetic limited to 40 significant digits. Tables with fixed expectations cover the
 * edge cases. A last test then streams random operations from a Python script and compares
 * results, using decodeScientific and encodeScientific to translate between the script's notation
 * and Decimal. That test is skipped when the script yields no output.
 */
#include "invoice/decimal.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

using quittel::invoice::Decimal;
using quittel::invoice::parseDecimal;
using quittel::invoice::round2;
using quittel::invoice::toAmount;
using quittel::invoice::toPlain;

namespace {

// For texts that are expected to parse. A failure is recorded with the text, and zero is returned
// so that the calling test can go on.
Decimal dec(const char* text) {
  auto d = parseDecimal(text);
  EXPECT_TRUE(d.has_value()) << text;
  return d.value_or(Decimal());
}

// [-]DIGITSeEXP or "0", as the reference script writes numbers.
Decimal decodeScientific(const std::string& text) {
  // A bare zero has no "e" to split at, so it is handled before the search for one.
  if (text == "0") return Decimal();
  bool negative = text[0] == '-';
  std::size_t start = negative ? 1 : 0;
  std::size_t e = text.find('e');
  // For "-15e-12" this passes the sign, the digits "15" and the exponent -12.
  auto d = Decimal::fromParts(negative, std::string_view(text).substr(start, e - start), std::stoll(text.substr(e + 1)));
  return d.value_or(Decimal());
}

// Zero is written without sign or exponent, the same special form that decodeScientific accepts.
std::string encodeScientific(const Decimal& d) {
  if (d.isZero()) return "0";
  return (d.isNegative() ? "-" : "") + d.coefficientDigits() + "e" + std::to_string(d.normalizedExponent());
}

}  // namespace

// Only the canonical notation ^-?\d+(\.\d+)?$ is a number.
TEST(ParseDecimal, AcceptsOnlyPlainPointNotation) {
  struct Case {
    const char* text;
    const char* plain;  // nullptr: rejected
  };
  // Leading zeros and minus zero are accepted but not written back. The 46-digit value comes back
  // whole, so parsing does not round to 40 digits. Arabic-Indic digits are refused: only ASCII
  // digits count.
  const Case cases[] = {
      {"0", "0"},          {"-0", "0"},         {"19.00", "19"},     {"1.50", "1.5"},   {"007.10", "7.1"},
      {"-12.345", "-12.345"}, {"123456789012345678901234567890123456789012345.5", "123456789012345678901234567890123456789012345.5"},
      {"10,50", nullptr},  {"", nullptr},       {"-", nullptr},      {"1.", nullptr},   {".5", nullptr},
      {"1e3", nullptr},    {"+1", nullptr},     {" 1", nullptr},     {"1 ", nullptr},   {"1.2.3", nullptr},
      {"--1", nullptr},    {"١٢", nullptr},     {"0x10", nullptr},   {"1_000", nullptr},
  };
  for (const auto& c : cases) {
    auto d = parseDecimal(c.text);
    if (c.plain == nullptr) {
      EXPECT_FALSE(d.has_value()) << c.text;
    } else {
      // Ends the test on a rejected value, because the next line dereferences it.
      ASSERT_TRUE(d.has_value()) << c.text;
      EXPECT_EQ(toPlain(*d), c.plain) << c.text;
    }
  }
  EXPECT_FALSE(parseDecimal(std::optional<std::string>()).has_value());
}

// round2 and toAmount round half away from zero and never write minus zero.
TEST(Round2, HalfAwayFromZeroAndNoMinusZero) {
  struct Case {
    const char* in;
    const char* amount;
  };
  // 2.675 gives 2.68 because the value is held in decimal; a binary double lies just below the
  // tie. 9.995 carries into a new digit. The 43-digit integer part keeps its cents, so this
  // rounding is not cut to 40 digits.
  const Case cases[] = {
      {"0.125", "0.13"},   {"-0.125", "-0.13"},  {"100.005", "100.01"}, {"0.005", "0.01"},     {"-0.005", "-0.01"},
      {"0.0049999", "0.00"}, {"-0.004", "0.00"}, {"-0.0000001", "0.00"}, {"2.675", "2.68"},   {"1", "1.00"},
      {"-7", "-7.00"},     {"9.995", "10.00"},   {"-9.995", "-10.00"}, {"0", "0.00"},        {"1234567890123456789012345678901234567890123.994", "1234567890123456789012345678901234567890123.99"},
      {"0.00000000000000000000000000000000000000000000000000000000000000000000000000000006", "0.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(toAmount(dec(c.in)), c.amount) << c.in;
  EXPECT_EQ(round2(dec("0.125")), dec("0.13"));
}

// toPlain writes no exponent and no trailing zeros, whatever the magnitude.
TEST(ToPlain, PlainNotation) {
  EXPECT_EQ(toPlain(dec("19.00")), "19");
  EXPECT_EQ(toPlain(dec("-0.000")), "0");
  EXPECT_EQ(toPlain(dec("1000")), "1000");
  EXPECT_EQ(toPlain(dec("0.0001")), "0.0001");
  EXPECT_EQ(toPlain(Decimal(1) / Decimal(3)), "0.3333333333333333333333333333333333333333");
  EXPECT_EQ(toPlain(Decimal(2) / Decimal(3)), "0.6666666666666666666666666666666666666667");
  // The arguments are sign, digits and power of ten: 15 followed by 30 zeros.
  EXPECT_EQ(toPlain(*Decimal::fromParts(false, "15", 30)), "15000000000000000000000000000000");
  EXPECT_EQ(toPlain(*Decimal::fromParts(true, "15", -12)), "-0.000000000015");
}

// Every result is rounded to 40 significant digits before it is used again.
TEST(DecimalArithmetic, FortyDigitContext) {
  Decimal third = Decimal(10) / Decimal(3);
  EXPECT_EQ(toPlain(third), "3.333333333333333333333333333333333333333");
  // The lost digits of 10/3 stay lost: three times the rounded third is forty nines, not 10.
  // Rounding to cents hides the difference again.
  EXPECT_EQ(toPlain(Decimal(3) * third), "9.999999999999999999999999999999999999999");
  EXPECT_EQ(toAmount(Decimal(3) * third), "10.00");
  // 1e39 + 0.5 needs 41 digits: the tie rounds away from zero.
  Decimal big = *Decimal::fromParts(false, "1", 39);
  EXPECT_EQ(toPlain(big + dec("0.5")), "1000000000000000000000000000000000000001");
  EXPECT_EQ(toPlain(-big - dec("0.5")), "-1000000000000000000000000000000000000001");
  // 1e39 - 0.05 = 999…999.95 carries back up to 1e39.
  EXPECT_EQ(toPlain(big - dec("0.05")), "1000000000000000000000000000000000000000");
  // 39 nines plus one decimal are exactly 40 digits, so nothing is rounded here.
  EXPECT_EQ(toPlain(big - dec("0.5")), "999999999999999999999999999999999999999.5");
  EXPECT_EQ(toPlain(dec("0.1") + dec("0.2")), "0.3");
  EXPECT_THROW(Decimal(1) / Decimal(0), std::domain_error);
  EXPECT_TRUE(dec("1.50") == dec("1.5"));
  EXPECT_TRUE(dec("-2") < dec("1"));
  EXPECT_TRUE(dec("-2") < dec("-1.999"));
  EXPECT_TRUE(dec("0.001") > Decimal());
}

// The arithmetic agrees with Python's decimal module (precision 40, ROUND_HALF_UP) on random
// operations over huge and tiny magnitudes, ties and carries.
TEST(DecimalArithmetic, MatchesPythonDecimalReference) {
  const std::string script = std::string(QUITTEL_SOURCE_DIR) + "/tests/invoice/decimal_reference.py";
  // The script's error output is discarded, so a missing interpreter shows up only as empty
  // output.
  const std::string command = "python3 '" + script + "' 20261214 120000 2>/dev/null";
  // The deleter closes the pipe on each way out, including the early returns made by GTEST_SKIP.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) GTEST_SKIP() << "python3 is not available";
  std::string line;
  std::size_t cases = 0, mismatches = 0;
  char buffer[8192];
  // A line has to fit into the buffer; a longer one would be split and read as two cases.
  while (fgets(buffer, sizeof buffer, pipe.get())) {
    line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::istringstream in(line);
    std::string op, a, b, expected;
    in >> op >> a >> b >> expected;
    std::string actual;
    // "r2" and "plain" use only the first operand, but the line still needs a second token, or the
    // expected value would be read into b.
    if (op == "r2") {
      actual = encodeScientific(round2(decodeScientific(a)));
    } else if (op == "plain") {
      actual = toPlain(decodeScientific(a));
    } else {
      Decimal x = decodeScientific(a), y = decodeScientific(b);
      // Anything other than "add", "sub" and "mul" is taken as a division.
      Decimal r = op == "add" ? x + y : op == "sub" ? x - y : op == "mul" ? x * y : x / y;
      actual = encodeScientific(r);
    }
    // Python keeps the sign of a zero result, while encodeScientific writes zero without one.
    if (expected == "-0") expected = "0";
    ++cases;
    if (actual != expected) {
      // Only the first ten mismatches are printed; the rest are just counted and fail the final
      // check.
      if (++mismatches <= 10) ADD_FAILURE() << line << " -> " << actual;
    }
  }
  // popen starts a shell and so succeeds even without python3; no cases at all is the sign that it
  // is missing.
  if (cases == 0) GTEST_SKIP() << "python3 is not available";
  // A smaller count means that the script stopped early, which must not pass as agreement.
  EXPECT_EQ(cases, 120000u);
  EXPECT_EQ(mismatches, 0u);
}
