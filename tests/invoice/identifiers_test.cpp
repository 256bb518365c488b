/*
 * Runs the identifier checks of invoices over tables of accepted and refused texts: IBAN, BIC, VAT
 * id, German tax number, Leitweg-ID, e-mail address and date. Each check takes the text as typed,
 * and the tables also pin down how much stray formatting it tolerates, which differs from one
 * check to the next. Failing entries are printed, since many rows share one assertion.
 */
#include "invoice/identifiers.hpp"

#include <gtest/gtest.h>

using namespace quittel::invoice;

// IBANs of several countries, typed with spaces and lower case; wrong check digits, lengths,
// countries and characters are refused.
TEST(Identifiers, Iban) {
  // The length depends on the country: the Norwegian number has 15 characters, the French one 27
  // and a letter inside. The last entry shows that no-break spaces, tabs and line ends are ignored
  // as well.
  for (const char* valid : {"DE89 3704 0044 0532 0130 00", "de89370400440532013000", "GB82 WEST 1234 5698 7654 32",
                            "AT61 1904 3002 3457 3201", "CH93 0076 2011 6238 5295 7", "NL91ABNA0417164300",
                            "FR14 2004 1010 0505 0001 3M02 606", "BE68 5390 0754 7034", "NO93 8601 1117 947",
                            "\u00a0DE89\t3704 0044 0532 0130 00\n"}) {
    EXPECT_TRUE(isValidIban(valid)) << valid;
  }
  // One digit too few or too many is refused even where only the length is wrong. One entry has
  // the letter O in place of a final zero. Hyphens, unlike spaces, are not removed.
  for (const char* invalid : {"DE89 3704 0044 0532 0130 01", "DE89 3704 0044 0532 0130 0", "DE89 3704 0044 0532 0130 000",
                              "US12 3456 7890 1234 5678 90", "XX89370400440532013000", "DE8937040044053201300O", "",
                              "DE", "89DE370400440532013000", "DE89-3704-0044-0532-0130-00", "NO93 8601 1117 948"}) {
    EXPECT_FALSE(isValidIban(invalid)) << invalid;
  }
}

// BIC: 8 or 11 characters, bank and country letters.
TEST(Identifiers, Bic) {
  for (const char* valid : {"DEUTDEFF", "DEUTDEFF500", "COBADEFFXXX", "genodef1s04", " MARK DEF1 100 "}) {
    EXPECT_TRUE(isValidBic(valid)) << valid;
  }
  // Lengths 7, 9, 10 and 12 lie around the two permitted ones. "DEUT1EFF" has a digit in the
  // country part, and "Ü" is not accepted as a letter.
  for (const char* invalid : {"DEUT1EFF", "DEUTDEF", "DEUTDEFF5", "DEUTDEFF50", "DEUTDEFF5000", "", "DEÜTDEFF"}) {
    EXPECT_FALSE(isValidBic(invalid)) << invalid;
  }
}

// VAT identifiers: country patterns, the German check digit, and unknown countries.
TEST(Identifiers, VatId) {
  struct Case {
    const char* id;
    VatIdCheck expected;
  };
  // DE123456788 and DE123456789 differ only in the check digit. Points and hyphens are ignored. A
  // prefix without a known pattern, such as GB, gives UnknownCountry, so callers can tell "cannot
  // be checked" from "wrong"; a text without country letters is Invalid.
  const Case cases[] = {
      {"DE136695976", VatIdCheck::Valid},       {"de 136 695 976", VatIdCheck::Valid},
      {"DE811910025", VatIdCheck::Valid},       {"DE123456788", VatIdCheck::Valid},
      {"DE123456789", VatIdCheck::Invalid},     {"DE13669597", VatIdCheck::Invalid},
      {"DE-136.695.976", VatIdCheck::Valid},    {"ATU13585627", VatIdCheck::Valid},
      {"AT13585627", VatIdCheck::Invalid},      {"NL123456789B01", VatIdCheck::Valid},
      {"NL123456789A01", VatIdCheck::Invalid},  {"FR40303265045", VatIdCheck::Valid},
      {"FRI0303265045", VatIdCheck::Invalid},   {"IE6388047V", VatIdCheck::Valid},
      {"IE1234567WA", VatIdCheck::Valid},       {"IE1A23456W", VatIdCheck::Valid},
      {"ESX1234567L", VatIdCheck::Valid},       {"EL094014201", VatIdCheck::Valid},
      {"XIGD123", VatIdCheck::Valid},           {"BE2123456789", VatIdCheck::Invalid},
      {"CHE-123.456.789 MWST", VatIdCheck::UnknownCountry}, {"GB123456789", VatIdCheck::UnknownCountry},
      {"123456789", VatIdCheck::Invalid},       {"", VatIdCheck::Invalid},
      {"D", VatIdCheck::Invalid},               {"DE", VatIdCheck::Invalid},
  };
  for (const auto& c : cases) EXPECT_EQ(checkVatId(c.id), c.expected) << c.id;
}

// Steuernummer: digits, spaces and slashes; 10, 11 or 13 digits.
TEST(Identifiers, GermanTaxNumber) {
  for (const char* valid : {"123/456/78901", "21/815/08150", "2181508150", "9181081508155", " 143 / 123 / 45678 "}) {
    EXPECT_TRUE(isValidGermanTaxNumber(valid)) << valid;
  }
  // Twelve digits are refused although 11 and 13 are fine, so the length is a set of values and
  // not a range. Hyphens do not count as separators here.
  for (const char* invalid : {"12/345/6789", "123-456-78901", "DE123456789", "", "123456789012", "12345678901234"}) {
    EXPECT_FALSE(isValidGermanTaxNumber(invalid)) << invalid;
  }
}

// Leitweg-ID: structure and MOD 97-10 check pair.
TEST(Identifiers, LeitwegId) {
  // The middle part may be missing, as in "0204-68", and its letters may be lower case.
  for (const char* valid : {"04011000-1234512345-06", "991-33333TEST-33", "991-33333test-33", "0204-68", "05315-IT5-83",
                            " 04011000-1234512345-06 "}) {
    EXPECT_TRUE(isValidLeitwegId(valid)) << valid;
  }
  // Refused are a wrong or shortened check pair, a first part of one or of 13 digits, an empty
  // middle part, a fourth part and an underscore.
  for (const char* invalid : {"04011000-1234512345-07", "991-33333TEST-3", "1-33333TEST-33", "0204", "0204-",
                              "04011000--06", "04011000-12345-12345-06", "0401100012345123456", "",
                              "1234567890123-X-00", "991-33333TEST_-33"}) {
    EXPECT_FALSE(isValidLeitwegId(invalid)) << invalid;
  }
}

// E-mail and date formats.
TEST(Identifiers, EmailAndDate) {
  // Outer spaces are ignored and umlauts are accepted on both sides of the @ sign.
  for (const char* valid : {"info@beispiel.de", " a.b@c.d ", "müller@straße.de", "x@y.z.w"}) {
    EXPECT_TRUE(isValidEmail(valid)) << valid;
  }
  // The domain needs a dot with text on both sides of it, and the address exactly one @ sign.
  for (const char* invalid : {"info@beispiel", "@beispiel.de", "info@.de", "info@beispiel.", "a b@c.de", "a@b@c.de",
                              "", "info(at)beispiel.de"}) {
    EXPECT_FALSE(isValidEmail(invalid)) << invalid;
  }
  // 2000 is a leap year because it is divisible by 400; 1900, in the list below, is not.
  for (const char* valid : {"2024-02-29", "2000-02-29", "2025-12-31", "2025-01-01"}) EXPECT_TRUE(isValidDate(valid)) << valid;
  // Month and day need two digits, and a trailing space is refused, so dates are not trimmed as
  // e-mail addresses are.
  for (const char* invalid : {"2025-02-29", "1900-02-29", "2025-13-01", "2025-00-10", "2025-04-31", "2025-1-01",
                              "25-01-01", "2025-01-01 ", "", "2025/01/01", "2025-01-00"}) {
    EXPECT_FALSE(isValidDate(invalid)) << invalid;
  }
}
