#include "pdf/font.hpp"

#include <gtest/gtest.h>

#include "pdf/assets.hpp"
#include "pdf/syntax.hpp"

using namespace quittel::pdf;

// Widths are the plain sum of the glyph advances at the size: no kerning between "A" and "V",
// so that what wrap measures is what drawText places.
TEST(Font, WidthIsTheSumOfAdvances) {
  Font font(pdfAssets().regularFont);
  EXPECT_DOUBLE_EQ(font.widthOf("", 9), 0);
  EXPECT_NEAR(font.widthOf("AV", 10), font.widthOf("A", 10) + font.widthOf("V", 10), 1e-9);
  EXPECT_NEAR(font.widthOf("Rechnung", 18), 2 * font.widthOf("Rechnung", 9), 1e-9);
  // Noto Sans: the space advances 260/1000 em.
  EXPECT_NEAR(font.widthOf(" ", 10), 2.6, 1e-9);
  Font bold(pdfAssets().boldFont);
  EXPECT_GT(bold.widthOf("Gesamtbetrag", 9), font.widthOf("Gesamtbetrag", 9));
}

// Every character gets one glyph; the characters of German invoices all have their own glyph and
// read back as themselves.
TEST(Font, EncodesGermanTextOneGlyphPerCharacter) {
  Font font(pdfAssets().regularFont);
  const std::string text = "Größe € – − · ÄÖÜäöüß";
  const std::vector<std::uint16_t> glyphs = font.encode(text);
  const std::u32string expected = U"Größe € – − · ÄÖÜäöüß";
  ASSERT_EQ(glyphs.size(), expected.size());
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    EXPECT_NE(glyphs[i], 0) << i;
    EXPECT_EQ(font.characterOf(glyphs[i]), expected[i]) << i;
  }
  EXPECT_NE(glyphs[6], glyphs[10]);  // the euro sign and the hyphen-like signs differ
  EXPECT_NE(glyphs[8], font.encode("-")[0]);  // en dash is not the hyphen-minus
}

// A character without a glyph never draws .notdef: white space and control characters become
// a space, anything else the replacement character (width included), while the text still
// extracts as the original character.
TEST(Font, MissingGlyphsAreReplacedVisibly) {
  Font font(pdfAssets().regularFont);
  const auto glyphs = font.encode("a\tb\x01" "c\xE4\xB8\x80");  // tab, U+0001, U+4E00
  ASSERT_EQ(glyphs.size(), 6u);
  EXPECT_EQ(glyphs[1], font.encode(" ")[0]);
  EXPECT_EQ(glyphs[3], font.encode(" ")[0]);
  EXPECT_NE(glyphs[5], 0);
  EXPECT_EQ(font.characterOf(glyphs[5]), U'\u4E00');
  EXPECT_EQ(font.characterOf(glyphs[3]), U' ');
  EXPECT_DOUBLE_EQ(font.widthOf("\xE4\xB8\x80", 9), font.widthOf("\xEF\xBF\xBD", 9));
  // Malformed UTF-8 is drawn as replacement characters too.
  const auto broken = font.encode("x\xFFy");
  ASSERT_EQ(broken.size(), 3u);
  EXPECT_EQ(font.characterOf(broken[1]), U'\uFFFD');
}

// A byte order mark inside a text (pasted or recognised) is drawn as a space and extracts as
// U+0020: PDF/A forbids U+FEFF and U+FFFE in the ToUnicode map, so no code may stand for them.
TEST(Font, ByteOrderMarksBecomeSpaces) {
  Font font(pdfAssets().regularFont);
  const auto codes = font.encode("\xEF\xBB\xBF" "A\xEF\xBB\xBF" "B\xEF\xBF\xBE");  // U+FEFF A U+FEFF B U+FFFE
  ASSERT_EQ(codes.size(), 5u);
  const auto space = font.encode(" ")[0];
  for (std::size_t i : {0u, 2u, 4u}) {
    EXPECT_EQ(codes[i], space) << i;
    EXPECT_EQ(font.characterOf(codes[i]), U' ') << i;
  }
  EXPECT_DOUBLE_EQ(font.widthOf("\xEF\xBB\xBF", 10), font.widthOf(" ", 10));
  const FontSubset subset = font.subset();
  for (char32_t text : subset.textOfCode) {
    EXPECT_NE(text, U'\uFEFF');
    EXPECT_NE(text, U'\uFFFE');
  }
}

// The subset keeps .notdef and the used glyphs; each code maps to its glyph in the subset with
// the original width and text, and the program is a small fraction of the full font.
TEST(Font, SubsetKeepsUsedGlyphsWithTheirWidths) {
  Font font(pdfAssets().regularFont);
  const auto codes = font.encode("Summe 1.234,50 € −");
  const FontSubset subset = font.subset();
  EXPECT_LT(subset.program.size(), 30000u);
  EXPECT_EQ(subset.program.substr(0, 4), std::string("\0\1\0\0", 4));
  ASSERT_EQ(subset.glyphOfCode.size(), 16u);  // .notdef and 15 distinct characters
  EXPECT_EQ(subset.glyphOfCode[0], 0);
  for (const std::uint16_t c : codes) {
    ASSERT_LT(c, subset.glyphOfCode.size());
    EXPECT_NE(subset.glyphOfCode[c], 0);
    EXPECT_EQ(subset.widths[c], font.advanceOf(c));
    EXPECT_EQ(subset.textOfCode[c], font.characterOf(c));
  }
  EXPECT_EQ(subset.textOfCode[codes.back()], U'\u2212');
}

// A minus sign the font lacks is drawn with a dash glyph under its own code, so that it still
// extracts as U+2212 while the en dash keeps extracting as U+2013.
TEST(Font, MinusSignKeepsItsOwnCode) {
  Font font(pdfAssets().regularFont);
  const auto codes = font.encode("\u2212\u2013\u2012-");
  ASSERT_EQ(codes.size(), 4u);
  EXPECT_EQ(font.characterOf(codes[0]), U'\u2212');
  EXPECT_EQ(font.characterOf(codes[1]), U'\u2013');
  EXPECT_NE(codes[0], codes[1]);
  EXPECT_NE(codes[0], codes[3]);
  EXPECT_GT(font.advanceOf(codes[0]), 0);
}

// Bytes that are no TrueType font are refused with a German message.
TEST(Font, RejectsBytesThatAreNoFont) {
  const std::string junk = "this is not a font at all, just text";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size());
  EXPECT_THROW(Font{bytes}, PdfError);
  EXPECT_THROW(Font{std::span<const std::uint8_t>{}}, PdfError);
  const std::span<const std::uint8_t> truncated = pdfAssets().regularFont.subspan(0, 4096);
  EXPECT_THROW(Font{truncated}, PdfError);
}

// The descriptor values come from the font: Noto Sans has no slant and a cap height below the ascent.
TEST(Font, MetricsComeFromTheFont) {
  const Font font(pdfAssets().regularFont);
  const FontMetrics& m = font.metrics();
  EXPECT_EQ(font.postScriptName(), "NotoSans-Regular");
  EXPECT_EQ(m.italicAngle, 0);
  EXPECT_GT(m.ascent, m.capHeight);
  EXPECT_LT(m.descent, 0);
  EXPECT_LT(m.bboxMinX, m.bboxMaxX);
  const Font bold(pdfAssets().boldFont);
  EXPECT_EQ(bold.postScriptName(), "NotoSans-Bold");
  EXPECT_GT(bold.metrics().stemV, m.stemV);
}
