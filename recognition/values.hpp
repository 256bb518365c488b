#pragma once
// Parsers that turn the ways people write numbers, dates, units and addresses into the
// canonical values of the invoice document. All are pure and answer nothing (rather than
// failing) for text they do not understand.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recognition/regex.hpp"

namespace quittel::recognition {

// German or international number notation to a plain decimal string ("1.234,50" -> "1234.5").
std::optional<std::string> parseGermanDecimal(std::string_view text);
// A unit word to its UN/ECE code ("Stk." -> "C62"); codes pass unchanged.
std::optional<std::string> normalizeUnit(std::string_view text);

// The whole text is one amount (with optional sign, parentheses and currency).
std::optional<std::string> amountOfText(std::string_view text);
// The last number of a text that is not a percentage.
std::optional<std::string> lastNumberOf(std::string_view text);
// The number before the first "%" (one or two digits, up to two decimals).
std::optional<std::string> percentageIn(std::string_view text);
// A VAT rate in percent from a text or a spreadsheet number.
std::optional<std::string> readRate(std::string_view text, std::optional<double> cellNumber = std::nullopt);

struct QuantityValue {
  std::string quantity;
  std::optional<std::string> unitCode;
};
std::optional<QuantityValue> readQuantity(std::string_view text, std::optional<double> cellNumber = std::nullopt);
// A quantity with a unit word of the vocabulary, glued or apart ("4m", "2Std", "3 Stk."); nothing
// for a bare number or a word the vocabulary does not know.
std::optional<QuantityValue> quantityWithUnit(std::string_view text);

// ISO dates found in a text, in order of position.
std::vector<std::string> datesOf(std::string_view text);
std::optional<std::string> firstDateOf(std::string_view text);
// The text with its dates and day ranges ("01.12.–31.12.2026") blanked out, so that the
// numbers left are no part of a date.
std::string withoutDates(std::string_view text);

struct DatePeriod {
  std::string start;
  std::string end;
};
std::optional<DatePeriod> periodOf(std::string_view text);

// A spreadsheet serial day number (20000 to 80000) to an ISO date in 1990..2100.
std::optional<std::string> serialDate(double serial);

struct PostCodeLine {
  std::string postCode;
  std::string city;
  std::optional<std::string> country;
  bool countryGuessed = false;  // "DE" only because the post code has five digits
};
std::optional<PostCodeLine> parsePostCodeLine(std::string_view text);
std::optional<std::string> countryWord(std::string_view text);
bool isStreetLine(std::string_view text);

// Lower case with only a-z, 0-9, ä, ö, ü and ß kept ("Rechnungs-Nr.:" -> "rechnungsnr").
std::string normalizeLabel(std::string_view text);
// Lower case as the interface's toLowerCase does for the letters the recognition compares.
std::string lowerCase(std::string_view text);
// Trims ECMAScript white space.
std::string trimText(std::string_view text);

// A number written as the interface writes a Number in plain notation (shortest round trip,
// no exponent): 1234.5 -> "1234.5", 1e21 -> "1000000000000000000000".
std::string plainNumber(double value);
// A number in German notation with exactly `places` decimals ("1.234,50"); a tie rounds away
// from zero.
std::string formatGerman(double value, int places);
// German notation with up to `maxPlaces` decimals, trailing zeros removed.
std::string formatGermanUpTo(double value, int maxPlaces);
// Whether an ISO date text is a real calendar date.
bool isCalendarDate(int year, int month, int day);
std::string isoDate(int year, int month, int day);
// DD.MM.YYYY of an ISO date.
std::string germanDate(std::string_view iso);

// Text patterns of the recognition.
const Regex& emailPattern();
const Regex& phonePattern();
const Regex& ibanPattern();
const Regex& vatIdPattern();
const Regex& bicPattern();

}  // namespace quittel::recognition
