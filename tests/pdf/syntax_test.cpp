#include "pdf/syntax.hpp"

#include <gtest/gtest.h>

#include "pdf_test_support.hpp"

using namespace quittel::pdf;

// Names escape delimiters, white space and non-ASCII bytes as #xx; MIME types become names.
TEST(PdfSyntax, NamesEscapeDelimitersAndBytes) {
  EXPECT_EQ(nameToken("Alternative"), "/Alternative");
  EXPECT_EQ(nameToken("text/xml"), "/text#2Fxml");
  EXPECT_EQ(nameToken("a b#(c)"), "/a#20b#23#28c#29");
  EXPECT_EQ(nameToken("\xC3\xA4"), "/#C3#A4");
}

// Literal strings escape parentheses, backslashes and control bytes, so no text can end the
// string early or inject operators.
TEST(PdfSyntax, LiteralStringsAreEscaped) {
  EXPECT_EQ(literalString("a(b)c\\d"), "(a\\(b\\)c\\\\d)");
  EXPECT_EQ(literalString(std::string("x\n\r\t\x01", 5)), "(x\\n\\r\\t\\001)");
  EXPECT_EQ(literalString(") /Evil true ("), "(\\) /Evil true \\()");
}

// Text strings: printable ASCII stays literal; anything else becomes UTF-16BE with BOM,
// including characters outside the Basic Multilingual Plane as surrogate pairs.
TEST(PdfSyntax, TextStringsUseUtf16ForNonAscii) {
  EXPECT_EQ(textString("Rechnung 42"), "(Rechnung 42)");
  EXPECT_EQ(textString("M\xC3\xBCller \xE2\x82\xAC"), "<FEFF004D00FC006C006C00650072002020AC>");
  EXPECT_EQ(textString("\xF0\x9F\x98\x80"), "<FEFFD83DDE00>");
  EXPECT_EQ(textString("a\nb"), "<FEFF0061000A0062>");
}

// Numbers never use exponents, keep at most three decimals and never print "-0".
TEST(PdfSyntax, NumbersArePlain) {
  EXPECT_EQ(number(70.86614173), "70.866");
  EXPECT_EQ(number(595.2755905), "595.276");
  EXPECT_EQ(number(9), "9");
  EXPECT_EQ(number(0.5), "0.5");
  EXPECT_EQ(number(-0.0001), "0");
  EXPECT_EQ(number(1e-7), "0");
  EXPECT_EQ(number(123456789.0), "123456789");
  EXPECT_THROW(number(std::numeric_limits<double>::infinity()), PdfError);
  EXPECT_THROW(number(std::numeric_limits<double>::quiet_NaN()), PdfError);
}

// Dates are UTC with the Z suffix.
TEST(PdfSyntax, DatesAreUtc) {
  EXPECT_EQ(dateString(0), "D:19700101000000Z");
  EXPECT_EQ(dateString(1740787199), "D:20250228235959Z");
}

// Deflate output is a zlib stream that inflates to the input.
TEST(PdfSyntax, DeflateRoundTrips) {
  std::string data;
  for (int i = 0; i < 1000; ++i) data += "BT /F1 9 Tf " + std::to_string(i) + " Td ET\n";
  const std::string packed = deflate(data);
  EXPECT_LT(packed.size(), data.size() / 4);
  EXPECT_EQ(test::inflate(packed), data);
  EXPECT_EQ(test::inflate(deflate("")), "");
}
