#include "pdf/format.hpp"

#include <gtest/gtest.h>

using namespace quittel::pdf;

// Amounts: German separators, exact decimal rounding (a tie away from zero), minus in front.
TEST(GermanFormat, Amounts) {
  struct Case {
    const char* value;
    int decimals;
    const char* expected;
  };
  const Case cases[] = {
      {"1234.5", 2, "1.234,50"},   {"0", 2, "0,00"},           {"-1234.5", 2, "-1.234,50"},
      {"1234567.891", 2, "1.234.567,89"}, {"999.995", 2, "1.000,00"}, {"-0.005", 2, "-0,01"},
      {"-0.004", 2, "0,00"},       {"100", 0, "100"},          {"1000", 0, "1.000"},
      {"0.125", 2, "0,13"},        {"12", 4, "12,0000"},      {"abc", 2, "0,00"},
      {"10,50", 2, "0,00"},        {"", 2, "0,00"},            {"123456789012345678901234567890.1", 2,
                                                                 "123.456.789.012.345.678.901.234.567.890,10"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatAmount(c.value, c.decimals), c.expected) << c.value;
}

// Numbers keep their own significant decimals within the bounds.
TEST(GermanFormat, NumbersUseTheirOwnDecimals) {
  EXPECT_EQ(formatNumber("1.5000"), "1,5");
  EXPECT_EQ(formatNumber("2"), "2");
  EXPECT_EQ(formatNumber("2.500"), "2,5");
  EXPECT_EQ(formatNumber("7", 2, 4), "7,00");
  EXPECT_EQ(formatNumber("0.125", 2, 4), "0,125");
  EXPECT_EQ(formatNumber("0.123456", 2, 4), "0,1235");
  EXPECT_EQ(formatNumber("1200"), "1.200");
  EXPECT_EQ(formatNumber("3", 2, 2), "3,00");
  EXPECT_EQ(formatNumber("2.555", 2, 2), "2,56");
  EXPECT_EQ(formatNumber("0.000"), "0");
}

// Money: EUR as the euro sign, every other currency by its code.
TEST(GermanFormat, MoneyAndPercent) {
  EXPECT_EQ(formatMoney("19", "EUR"), "19,00 €");
  EXPECT_EQ(formatMoney("12", "CHF"), "12,00 CHF");
  EXPECT_EQ(formatMoney("-1234.5", "EUR"), "-1.234,50 €");
  EXPECT_EQ(formatPercent("19"), "19 %");
  EXPECT_EQ(formatPercent("5.5"), "5,5 %");
  EXPECT_EQ(formatPercent("19.00"), "19 %");
  EXPECT_EQ(formatPercent("7.125"), "7,13 %");
}

// Dates: only YYYY-MM-DD is rearranged; other text passes unchanged, absent gives "".
TEST(GermanFormat, Dates) {
  EXPECT_EQ(formatDate("2025-03-01"), "01.03.2025");
  EXPECT_EQ(formatDate("01.03.2025"), "01.03.2025");
  EXPECT_EQ(formatDate("2025-3-1"), "2025-3-1");
  EXPECT_EQ(formatDate("2025-03-01T10:00"), "2025-03-01T10:00");
  EXPECT_EQ(formatDate(""), "");
  EXPECT_EQ(formatDate(std::optional<std::string>{}), "");
  EXPECT_EQ(formatDate(std::optional<std::string>{"2024-12-31"}), "31.12.2024");
}
