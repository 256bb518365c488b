/*
 * Runs tables of written amounts and unit names through the parsers and compares each result with
 * canonical text or with no result at all. A null expected pointer stands for no result, so both
 * loops branch on it before comparing. Case mapping is checked directly on a few strings.
 */
#include "invoice/value_parsers.hpp"

#include <gtest/gtest.h>

using namespace quittel::invoice;

// Numbers as people write them, with the separators, signs and currency marks they use.
TEST(ParseGermanDecimal, Notations) {
  struct Case {
    const char* text;
    const char* expected;  // nullptr: nothing
  };
  // A single dot before exactly three digits separates thousands, so "1.234" is 1234, while "1.23"
  // and "1.2345" stay decimals. If both marks occur, the last one is the decimal mark: "1,234.56"
  // gives 1234.56. Brackets or a trailing minus negate, and zero never keeps a sign.
  const Case cases[] = {
      {"1.234,50", "1234.5"},    {"(12,00 €)", "-12"},    {"1.234", "1234"},       {"1.5", "1.5"},
      {"1.234.567", "1234567"},  {"1.2.3", nullptr},      {"12,5 %", "12.5"},      {"-", nullptr},
      {"–3,10", "-3.1"},         {"1'234.50", "1234.5"},  {"1’234,50", "1234.5"},  {"EUR 1.000,00", "1000"},
      {"1,000,000", "1000000"},  {"10,50", "10.5"},       {"0,00", "0"},           {"-0,00", "0"},
      {"12 -", "-12"},           {"−5", "-5"},            {"+5", "5"},             {"1\u00a0234,5", "1234.5"},
      {"1.234,5.6", nullptr},    {"12a", nullptr},        {"", nullptr},           {"   ", nullptr},
      {"€", nullptr},            {"1,234.56", "1234.56"}, {"usd 3", "3"},          {"12.", nullptr},
      {",5", nullptr},           {"1.23", "1.23"},        {"1.2345", "1.2345"},    {"12.345.67", nullptr},
      {"007", "7"},              {"(3)", "-3"},           {"1 234,00 CHF", "1234"}, {"£ 7,5", "7.5"},
  };
  for (const auto& c : cases) {
    auto r = parseGermanDecimal(c.text);
    if (c.expected == nullptr) {
      EXPECT_FALSE(r.has_value()) << c.text << " -> " << r.value_or("");
    } else {
      // The placeholder makes a missing result fail with a readable message instead of reading an
      // empty optional.
      EXPECT_EQ(r.value_or("<nothing>"), c.expected) << c.text;
    }
  }
}

// Unit words to UN/ECE codes; known codes stay; unknown words give nothing.
TEST(NormalizeUnit, WordsAndCodes) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Words match in any case, but codes must be upper case: "C62" would stay, "c62" gives nothing.
  // One trailing dot is tolerated, two are not.
  const Case cases[] = {
      {"Stk.", "C62"}, {"Std", "HUR"}, {"qm", "MTK"},  {"H87", "H87"},      {"Karton", nullptr}, {"STÜCK", "C62"},
      {"m²", "MTK"},   {"m³", "MTQ"},  {"Tage", "DAY"}, {" kg ", "KGM"},     {"Pauschal", "LS"},  {"LS", "LS"},
      {"mt", "DAY"},   {"mo", "MON"},  {"h.", "HUR"},   {"", nullptr},       {"c62", nullptr},      {"XYZ", nullptr},
      {"Std..", nullptr}, {"kWh", "KWH"}, {"Satz", "SET"}, {"lfm", "MTR"}, {"Rolle", "RO"}, {"Rollen", "RO"},
      {"RO", "RO"},
      // English and Dutch words.
      {"uur", "HUR"}, {"dagen", "DAY"}, {"stuks", "C62"}, {"Forfait", "LS"}, {"lump sum", "LS"}, {"maanden", "MON"},
      {"weeks", "WEE"},
      // A plural ending in brackets.
      {"Monat(e)", "MON"}, {"Stunde(n)", "HUR"}, {"Tag(e)", "DAY"}, {"Stück(e)", "C62"}, {"(e)", nullptr},
      {"Karton(s)", nullptr},
  };
  for (const auto& c : cases) {
    auto r = normalizeUnit(c.text);
    if (c.expected == nullptr) {
      EXPECT_FALSE(r.has_value()) << c.text;
    } else {
      EXPECT_EQ(r.value_or("<nothing>"), c.expected) << c.text;
    }
  }
}

// Case mapping of the letters that matter in German texts.
TEST(TextCase, GermanLetters) {
  EXPECT_EQ(toLowerText("STÜCK Äpfel ÖL"), "stück äpfel öl");
  // The sharp s has to become two letters, so the result can have more characters than the input.
  EXPECT_EQ(toUpperText("straße eur"), "STRASSE EUR");
  EXPECT_EQ(toUpperText("de"), "DE");
}
