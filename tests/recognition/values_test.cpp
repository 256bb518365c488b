#include <gtest/gtest.h>

#include "recognition/values.hpp"
#include "recognition/vocabulary.hpp"

namespace quittel::recognition {
namespace {

using Opt = std::optional<std::string>;

// German, international and odd notations of numbers.
TEST(Values, ParsesGermanDecimals) {
  const std::pair<const char*, Opt> cases[] = {
      {"1.234,50", "1234.5"},   {"(12,00 €)", "-12"},  {"1.234", "1234"},       {"1.5", "1.5"},
      {"1.234.567", "1234567"}, {"1.2.3", std::nullopt}, {"12,5 %", "12.5"},   {"-", std::nullopt},
      {"–3,10", "-3.1"},        {"1'234.50", "1234.5"}, {"EUR 1,234.50", "1234.5"}, {"1,000,000", "1000000"},
      {"abc", std::nullopt},    {"  ", std::nullopt},   {"-0", "0"},           {"0,50-", "-0.5"},
      {"1\xC2\xA0" "234,00", "1234"}, {"007", "7"},
      // A dash for the cents is no minus sign; Swiss francs as "Fr." or "SFr.".
      {"150,-", "150"},         {"€ 2.450,-", "2450"},  {"1.234,--", "1234"},   {"95.–", "95"},
      {"-150,-", "-150"},       {",-", std::nullopt},   {"Fr. 64.90", "64.9"},  {"SFr. 1'234.50", "1234.5"},
      // Pounds and dollars: a comma before three digits sets the thousands apart.
      {"£4,250", "4250"},       {"$1,250", "1250"},     {"4,250", "4.25"},      {"£4,25", "4.25"},
      {"1,250 €", "1.25"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parseGermanDecimal(text), expected) << text;
}

// Amount, last number and percentage readers.
TEST(Values, ReadsAmountsNumbersAndPercentages) {
  EXPECT_EQ(amountOfText("1.190,00 €"), "1190");
  EXPECT_EQ(amountOfText("EUR -5,00"), "-5");
  EXPECT_EQ(amountOfText("(12,00)"), "-12");
  EXPECT_EQ(amountOfText("ca. 5 Stück"), std::nullopt);
  EXPECT_EQ(amountOfText("€ 2.450,-"), "2450");
  EXPECT_EQ(amountOfText("Fr. 397.00"), "397");
  EXPECT_EQ(amountOfText("Frais 3"), std::nullopt);
  EXPECT_EQ(lastNumberOf("zzgl. 19 % MwSt. 19,00"), "19");
  EXPECT_EQ(lastNumberOf("Summe netto 100,00 €"), "100");
  EXPECT_EQ(lastNumberOf("19 %"), std::nullopt);
  // A space groups thousands, else it parts two numbers.
  EXPECT_EQ(lastNumberOf("Gesamtbetrag 1 250,00 €"), "1250");
  EXPECT_EQ(lastNumberOf("B = 19 % USt. auf 20,00 3,80"), "3.8");
  EXPECT_EQ(lastNumberOf("Basis 250 12,50"), "12.5");
  // Thousands apart by a no-break or narrow no-break space, as French and Swiss notation sets them.
  for (const char* space : {"\xC2\xA0", "\xE2\x80\xAF"}) {
    const std::string amount = std::string("4") + space + "860,00" + space + "€";
    EXPECT_EQ(amountOfText(amount), "4860") << amount;
    EXPECT_EQ(lastNumberOf("Total HT " + amount), "4860") << amount;
    EXPECT_EQ(lastNumberOf(std::string("auf 20,00") + space + "3,80"), "3.8") << amount;
  }
  EXPECT_EQ(percentageIn("zzgl. 7,5 % USt"), "7.5");
  EXPECT_EQ(percentageIn("keine"), std::nullopt);
}

// Rates from cells and texts; a spreadsheet percentage is scaled exactly.
TEST(Values, ReadsRates) {
  EXPECT_EQ(readRate("", 0.19), "19");
  EXPECT_EQ(readRate("", 0.07), "7");
  EXPECT_EQ(readRate("7%"), "7");
  EXPECT_EQ(readRate("19,00 %"), "19");
  EXPECT_EQ(readRate("0,19"), "19");
  // Amounts of money are no rates; a rate with its tax beside it stays one.
  EXPECT_EQ(readRate("31,90 €"), std::nullopt);
  EXPECT_EQ(readRate("EUR 7,00"), std::nullopt);
  EXPECT_EQ(readRate("19 % (3,80 €)"), "19");
  EXPECT_EQ(readRate("150"), std::nullopt);
  EXPECT_EQ(readRate("MwSt"), std::nullopt);
}

// Quantities with unit words.
TEST(Values, ReadsQuantitiesAndUnits) {
  auto q = readQuantity("2,5 Std.");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->quantity, "2.5");
  EXPECT_EQ(q->unitCode, "HUR");
  EXPECT_EQ(readQuantity("", 3.0)->quantity, "3");
  EXPECT_EQ(readQuantity("10 Karton")->unitCode, std::nullopt);
  EXPECT_EQ(readQuantity("viele"), std::nullopt);
  const std::pair<const char*, Opt> units[] = {{"Stk.", "C62"}, {"Std", "HUR"}, {"qm", "MTK"}, {"H87", "H87"},
                                               {"Karton", std::nullopt}, {"m²", "MTK"}, {"PAUSCHAL", "LS"},
                                               {" Tage ", "DAY"},
                                               // English, French and Dutch unit words
                                               {"each", "C62"}, {"Unité", "C62"}, {"pièces", "C62"},
                                               {"jours", "DAY"}, {"heures", "HUR"}, {"hr", "HUR"},
                                               {"mois", "MON"}, {"litres", "LTR"}, {"stuks", "C62"}};
  for (const auto& [text, code] : units) EXPECT_EQ(normalizeUnit(text), code) << text;
  // A quantity glued to a unit word gives both; a bare number or an unknown word gives nothing.
  const std::tuple<const char*, Opt, Opt> glued[] = {
      {"4m", "4", "MTR"},    {"2Std", "2", "HUR"},    {"3Stk", "3", "C62"},    {"10kg", "10", "KGM"},
      {"2,5 Std.", "2.5", "HUR"}, {"3 Monat(e)", "3", "MON"}, {"1 Tag(e)", "1", "DAY"}, {"4", std::nullopt, std::nullopt}, {"10Karton", std::nullopt, std::nullopt},
      {"m", std::nullopt, std::nullopt}};
  for (const auto& [text, quantity, code] : glued) {
    auto q = quantityWithUnit(text);
    EXPECT_EQ(q ? std::optional(q->quantity) : std::nullopt, quantity) << text;
    EXPECT_EQ(q ? q->unitCode : std::nullopt, code) << text;
  }
  // Thousands of a quantity set apart by an apostrophe (Swiss) or a space, with or without unit;
  // hours and minutes.
  const std::tuple<const char*, Opt, Opt> grouped[] = {
      {"2’500", "2500", std::nullopt},     {"2'500 Stk.", "2500", "C62"}, {"1 200", "1200", std::nullopt},
      {"1\u202f200 pcs", "1200", "C62"},  {"12’000,5 kg", "12000.5", "KGM"}, {"2 Std", "2", "HUR"},
      // Hours and minutes are hours, where the minutes give them exactly to four places; a time
      // of another unit or a minute that does not is no quantity.
      {"2:30 Std.", "2.5", "HUR"}, {"0:45 h", "0.75", "HUR"}, {"1:15", "1.25", "HUR"}, {"10:06", "10.1", "HUR"},
      {"2:20 Std.", std::nullopt, std::nullopt}, {"2:30 kg", std::nullopt, std::nullopt},
      {"2:75", std::nullopt, std::nullopt},
      // A negative quantity with a typographic minus or the minus after it.
      {"−3", "-3", std::nullopt}, {"−6,5 m²", "-6.5", "MTK"}, {"3- Stk", "-3", "C62"}, {"-2", "-2", std::nullopt}};
  for (const auto& [text, quantity, code] : grouped) {
    auto q = readQuantity(text);
    EXPECT_EQ(q ? std::optional(q->quantity) : std::nullopt, quantity) << text;
    EXPECT_EQ(q ? q->unitCode : std::nullopt, code) << text;
  }
}

// Dates in their written forms, kept only when real and in range.
TEST(Values, FindsDates) {
  EXPECT_EQ(firstDateOf("1.2.25"), "2025-02-01");
  EXPECT_EQ(firstDateOf("31.02.2025"), std::nullopt);
  EXPECT_EQ(firstDateOf("3. März 2025"), "2025-03-03");
  EXPECT_EQ(firstDateOf("12.5.1985"), std::nullopt);
  EXPECT_EQ(firstDateOf("am 2025-01-31"), "2025-01-31");
  EXPECT_EQ(firstDateOf("5/11/2024"), "2024-11-05");
  EXPECT_EQ(firstDateOf("Nr. 123.12.2024"), std::nullopt);
  // Ordinal days before the month, the year first with slashes, the day first with hyphens.
  EXPECT_EQ(firstDateOf("15th March 2025"), "2025-03-15");
  EXPECT_EQ(firstDateOf("2025/03/15"), "2025-03-15");
  EXPECT_EQ(firstDateOf("15-03-2025"), "2025-03-15");
  EXPECT_EQ(firstDateOf("Art.-Nr. 12-34-2025"), std::nullopt);
  EXPECT_EQ(firstDateOf("2025/03/15/7"), std::nullopt);
  // Month-first English dates; German dates beside them are read as before.
  struct Case {
    const char* text;
    std::optional<std::string> first;
  } cases[] = {{"Invoice date: February 17, 2026", "2026-02-17"},
               {"Date Feb 17, 2026", "2026-02-17"},
               {"Due: Sept. 3rd 2026", "2026-09-03"},
               {"February 30, 2026", std::nullopt},
               {"Rechnung vom 17. Februar 2026", "2026-02-17"},
               {"Leistung im Mai 2025", std::nullopt},
               {"Mai 2025, Nr. 17", std::nullopt},
               {"Stand 17.02.2026", "2026-02-17"},
               // Dutch month names.
               {"Factuurdatum: 4 januari 2027", "2027-01-04"},
               {"18 mei 2026", "2026-05-18"},
               {"3 maart 2026", "2026-03-03"}};
  for (const auto& c : cases) EXPECT_EQ(firstDateOf(c.text), c.first) << c.text;
  auto english = datesOf("Jan 1, 2026 - Jan 31, 2026");
  ASSERT_EQ(english.size(), 2u);
  EXPECT_EQ(english[1], "2026-01-31");
  auto all = datesOf("bis 3. MAI 2025, Rechnung vom 01.04.2025");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], "2025-05-03");
  EXPECT_EQ(all[1], "2025-04-01");
}

// Periods: day ranges, month-spanning ranges, two dates, a month name.
TEST(Values, FindsPeriods) {
  struct Case {
    const char* text;
    const char* start;
    const char* end;
  } cases[] = {{"1.-15.3.2025", "2025-03-01", "2025-03-15"},
               {"15.12.-15.1.2025", "2024-12-15", "2025-01-15"},
               {"Januar 2025", "2025-01-01", "2025-01-31"},
               {"Februar 2024", "2024-02-01", "2024-02-29"},
               {"01.03.2025 - 31.03.2025", "2025-03-01", "2025-03-31"},
               {"1. bis 10.6.25", "2025-06-01", "2025-06-10"},
               {"2. bis 5. Januar 2027", "2027-01-02", "2027-01-05"},
               {"vom 28. Dezember – 3. Januar 2027", "2026-12-28", "2027-01-03"},
               {"4. Januar 2027 – 8. Januar 2027", "2027-01-04", "2027-01-08"}};
  for (const auto& c : cases) {
    auto p = periodOf(c.text);
    ASSERT_TRUE(p) << c.text;
    EXPECT_EQ(p->start, c.start) << c.text;
    EXPECT_EQ(p->end, c.end) << c.text;
  }
  EXPECT_FALSE(periodOf("Rechnung"));
}

// Spreadsheet serial dates.
TEST(Values, ConvertsSerialDates) {
  EXPECT_EQ(serialDate(45000), "2023-03-15");
  // The fraction is the time of day and is dropped, not rounded up to the next day.
  EXPECT_EQ(serialDate(45000.75), "2023-03-15");
  EXPECT_EQ(serialDate(19999), std::nullopt);
  EXPECT_EQ(serialDate(80001), std::nullopt);
}

// Post code lines, countries and streets.
TEST(Values, ReadsAddressLines) {
  auto de = parsePostCodeLine("D-12345 Berlin");
  ASSERT_TRUE(de);
  EXPECT_EQ(de->country, "DE");
  EXPECT_EQ(de->city, "Berlin");
  EXPECT_EQ(parsePostCodeLine("1010 Wien")->country, std::nullopt);
  EXPECT_EQ(parsePostCodeLine("A-1010 Wien")->country, "AT");
  EXPECT_EQ(parsePostCodeLine("60311 Frankfurt am Main")->country, "DE");
  EXPECT_EQ(parsePostCodeLine("XY-12345 Ort")->country, std::nullopt);
  EXPECT_FALSE(parsePostCodeLine("Tel. 030 12345"));
  EXPECT_EQ(parsePostCodeLine("04109 Leipzig,")->city, "Leipzig");  // a sender line running on
  auto us = parsePostCodeLine("Springfield, IL 62704");
  ASSERT_TRUE(us);
  EXPECT_EQ(us->postCode, "62704");
  EXPECT_EQ(us->city, "Springfield");
  EXPECT_EQ(us->country, "US");
  // A country code apart from the post code counts only when it is a known one.
  auto spaced = parsePostCodeLine("DE 55232 Alzey");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->postCode, "55232");
  EXPECT_EQ(spaced->city, "Alzey");
  EXPECT_EQ(spaced->country, "DE");
  EXPECT_EQ(parsePostCodeLine("AT 1010 Wien")->country, "AT");
  EXPECT_FALSE(parsePostCodeLine("XY 12345 Ort"));
  EXPECT_EQ(countryWord("Österreich"), "AT");
  EXPECT_EQ(countryWord("Vereinigtes Königreich"), "GB");
  EXPECT_EQ(countryWord("Mars"), std::nullopt);
  EXPECT_TRUE(isStreetLine("Hauptstraße 5a"));
  EXPECT_TRUE(isStreetLine("Am Markt 12-14"));
  EXPECT_TRUE(isStreetLine("Rabattstr. 25"));
  EXPECT_TRUE(isStreetLine("Postfach 1234"));
  EXPECT_TRUE(isStreetLine("Lieferanten-Str.12-17"));
  EXPECT_TRUE(isStreetLine("Station Road, 21"));
  EXPECT_TRUE(isStreetLine("21 Station Road"));
  EXPECT_TRUE(isStreetLine("12 rue de la Paix"));
  EXPECT_FALSE(isStreetLine("12345 Berlin"));
  EXPECT_FALSE(isStreetLine("1010 Wien"));
  EXPECT_FALSE(isStreetLine("Muster GmbH"));
  // Where inside a building, not a street.
  EXPECT_FALSE(isStreetLine("Suite 12"));
  EXPECT_FALSE(isStreetLine("Bâtiment 4"));
  EXPECT_FALSE(isStreetLine("Suite 4, Floor 2"));
  // ... unless the street follows after a comma.
  EXPECT_TRUE(isStreetLine("Unit 7, Canal Street"));
  EXPECT_TRUE(isStreetLine("Suite 4, 12 High Street"));
  // An American street number of four or five digits before a street word; no post code line.
  EXPECT_TRUE(isStreetLine("1600 Harbor Boulevard"));
  EXPECT_FALSE(parsePostCodeLine("1600 Harbor Boulevard"));
  auto irish = parsePostCodeLine("Dublin D02 X285");
  ASSERT_TRUE(irish);
  EXPECT_EQ(irish->postCode, "D02 X285");
  EXPECT_EQ(irish->city, "Dublin");
  EXPECT_EQ(irish->country, "IE");
  // British post codes after the town and, as German letters write them, before it.
  struct British {
    const char* line;
    const char* postCode;
    const char* city;
  };
  for (const British& b : {British{"London EC1A 1BB", "EC1A 1BB", "London"}, British{"M2 5BQ Manchester", "M2 5BQ", "Manchester"},
                           British{"EH1 2NG Edinburgh", "EH1 2NG", "Edinburgh"}}) {
    SCOPED_TRACE(b.line);
    auto line = parsePostCodeLine(b.line);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->postCode, b.postCode);
    EXPECT_EQ(line->city, b.city);
    EXPECT_EQ(line->country, "GB");
  }
  EXPECT_FALSE(parsePostCodeLine("A4 80g Papier"));
  EXPECT_FALSE(isStreetLine("8001 Zürich"));
  EXPECT_EQ(parsePostCodeLine("8001 Zürich")->city, "Zürich");
  EXPECT_TRUE(namesStreet("Lindenallee 9"));
  EXPECT_TRUE(namesStreet("456 Main St"));
  EXPECT_TRUE(namesStreet("4 quai du Port"));
  EXPECT_FALSE(namesStreet("Tor 2"));
}

// Labels keep only letters, digits and umlauts; JavaScript white space is honoured.
TEST(Values, NormalisesLabels) {
  EXPECT_EQ(normalizeLabel("Rechnungs-Nr.:"), "rechnungsnr");
  EXPECT_EQ(normalizeLabel("ÄNDERUNG Straße"), "änderungstraße");
  EXPECT_EQ(trimText("\xC2\xA0 x \xEF\xBB\xBF"), "x");
  EXPECT_TRUE(vatIdPattern().test("USt-IdNr. DE 123 456 789"));
  // A Swiss UID in its points and hyphen, without the VAT suffix after it.
  EXPECT_EQ(vatIdPattern().search("MWST-Nr. CHE-109.523.167 MWST")->str(), "CHE-109.523.167");
  EXPECT_TRUE(ibanPattern().test("DE02 1203 0000 0000 2020 51"));
  EXPECT_EQ(formatGerman(1234.5, 2), "1.234,50");
  EXPECT_EQ(formatGerman(0.125, 2), "0,13");
  EXPECT_EQ(formatGerman(-0.001, 2), "0,00");
  EXPECT_EQ(plainNumber(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(plainNumber(1e21), "1000000000000000000000");
}

}  // namespace
}  // namespace quittel::recognition
