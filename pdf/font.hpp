#pragma once
// A TrueType font embedded into a PDF document: measures and encodes text with the font's own
// data and remembers the glyphs used, so that the document can embed just that subset.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quittel::pdf {

// Font-wide values for the font descriptor, in glyph space units of 1/1000 em.
struct FontMetrics {
  int ascent = 0;
  int descent = 0;
  int capHeight = 0;
  int bboxMinX = 0, bboxMinY = 0, bboxMaxX = 0, bboxMaxY = 0;
  double italicAngle = 0;
  int stemV = 0;
  int weight = 400;
};

// The subset of a font as it goes into a file: the font program holding only the used glyphs
// (plus .notdef and the components of composite glyphs, renumbered), and per character code
// (CID) its glyph in that program, its advance and its text.
struct FontSubset {
  std::string program;
  std::vector<std::uint16_t> glyphOfCode;  // index: code; the CIDToGIDMap
  std::vector<int> widths;                 // index: code; 1/1000 em
  std::vector<char32_t> textOfCode;        // index: code; 0 for code 0 (.notdef)
};

class Font {
 public:
  // Reads a TrueType font from the bytes (copied). Throws PdfError when they hold no usable
  // TrueType outline font.
  explicit Font(std::span<const std::uint8_t> trueType);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // The font's PostScript name ("NotoSans-Bold").
  const std::string& postScriptName() const;
  const FontMetrics& metrics() const;

  // Width of the text in points at the given size, exactly as drawText places its glyphs:
  // the sum of the glyph advances, one glyph per character, no kerning.
  double widthOf(std::string_view utf8, double size) const;

  // The character codes (CIDs) that draw the text, one per character; each code is one pair
  // of glyph and extracted text, numbered from 1 in the order of first use. A character the
  // font has no glyph for is drawn with a look-alike (U+2212 minus as figure dash or en dash),
  // as a space when it is white space or a control character, else as U+FFFD (or "?"); it
  // still extracts as itself (control characters as a space). U+FEFF and U+FFFE, which PDF/A
  // forbids in the extracted text, draw and extract as a space.
  std::vector<std::uint16_t> encode(std::string_view utf8);

  // The character a code stands for in extracted text (0 for an unused code).
  char32_t characterOf(std::uint16_t code) const;

  // Advance of the glyph of a code in 1/1000 em.
  int advanceOf(std::uint16_t code) const;

  bool hasUsedGlyphs() const;

  // Subsets the font to the glyphs used so far. Throws PdfError when the subsetter fails.
  FontSubset subset() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quittel::pdf
