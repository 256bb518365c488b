/*
 * Wraps a HarfBuzz face and font to measure text, hand out character codes and cut the font down
 * to what was drawn. The constructor checks the bytes, picks the fallback glyphs and reads the
 * metrics, and it throws PdfError if any of that fails. Measuring and encoding both go through
 * glyphFor, so a width always matches the glyphs that get drawn. Encoding adds each new pair of
 * glyph and text to a table in Impl that only grows, and subset reads that table, so it must run
 * after the last text is encoded.
 */
#include "pdf/font.hpp"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <cmath>
#include <map>

#include "pdf/syntax.hpp"
#include "util/utf8.hpp"

namespace quittel::pdf {
namespace {

// These deleters drop one HarfBuzz reference when the owning pointer goes away, so early exits by
// exception release everything as well.
struct BlobDeleter {
  void operator()(hb_blob_t* b) const { hb_blob_destroy(b); }
};
struct FaceDeleter {
  void operator()(hb_face_t* f) const { hb_face_destroy(f); }
};
struct FontDeleter {
  void operator()(hb_font_t* f) const { hb_font_destroy(f); }
};
struct InputDeleter {
  void operator()(hb_subset_input_t* i) const { hb_subset_input_destroy(i); }
};
struct PlanDeleter {
  void operator()(hb_subset_plan_t* p) const { hb_subset_plan_destroy(p); }
};
using BlobPtr = std::unique_ptr<hb_blob_t, BlobDeleter>;
using FacePtr = std::unique_ptr<hb_face_t, FaceDeleter>;
using HbFontPtr = std::unique_ptr<hb_font_t, FontDeleter>;

// Reads a big-endian signed value without checking bounds, so the caller must test the table
// length first. The casts to unsigned char stop a high byte from being sign-extended where char is
// signed: FF 38 gives 0xFF38, which is -200.
std::int16_t readInt16(const char* p) {
  return static_cast<std::int16_t>((static_cast<unsigned char>(p[0]) << 8) | static_cast<unsigned char>(p[1]));
}
// Widens each byte to 32 unsigned bits before shifting, because shifting a promoted int by 24
// could overflow into its sign bit.
std::int32_t readInt32(const char* p) {
  return static_cast<std::int32_t>((std::uint32_t(static_cast<unsigned char>(p[0])) << 24) |
                                   (std::uint32_t(static_cast<unsigned char>(p[1])) << 16) |
                                   (std::uint32_t(static_cast<unsigned char>(p[2])) << 8) |
                                   std::uint32_t(static_cast<unsigned char>(p[3])));
}

}  // namespace

struct Font::Impl {
  // The blob refers to these bytes without copying them, so they must not change or move while the
  // face and font are in use. Declared first, they are destroyed last.
  std::vector<std::uint8_t> bytes;
  BlobPtr blob;
  FacePtr face;
  HbFontPtr font;
  unsigned unitsPerEm = 1000;
  unsigned glyphCount = 0;
  std::string postScriptName;
  FontMetrics metrics;
  hb_codepoint_t spaceGlyph = 0;
  hb_codepoint_t replacementGlyph = 0;
  char32_t replacementChar = 0;
  // Code → (glyph, extracted text); code 0 is .notdef and never drawn.
  std::vector<std::pair<std::uint16_t, char32_t>> codes{{0, 0}};
  // Reverse of codes: for each entry here, codes[value] equals the key. Code 0 has no entry, so
  // encode cannot return it.
  std::map<std::pair<std::uint16_t, char32_t>, std::uint16_t> codeOf;

  // Glyph 0 is .notdef and counts as not found. The upper bound makes the later casts to 16 bits
  // lossless. On false, the value left in glyph means nothing.
  bool glyphOf(char32_t c, hb_codepoint_t& glyph) const {
    return hb_font_get_nominal_glyph(font.get(), c, &glyph) && glyph != 0 && glyph < 0x10000;
  }

  // The glyph that draws c and the text it extracts as.
  std::pair<std::uint16_t, char32_t> glyphFor(char32_t c) const {
    // The tests below run from specific to general, and each of them ends in a glyph other than 0,
    // because the constructor rejects fonts that lack a space or a replacement glyph.
    hb_codepoint_t g = 0;
    // PDF/A forbids U+FEFF and U+FFFE as the text of a glyph. A byte order mark pasted or
    // recognised inside a text is drawn and extracted as a plain space instead.
    if (c == 0xFEFF || c == 0xFFFE) return {static_cast<std::uint16_t>(spaceGlyph), U' '};
    // The font's own glyph wins over the fallbacks below, even for control characters and white
    // space.
    if (glyphOf(c, g)) return {static_cast<std::uint16_t>(g), c};
    // Must come before the white space test: a tab without a glyph of its own has to extract as
    // U+0020, whereas the next line would keep the original character.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return {static_cast<std::uint16_t>(spaceGlyph), U' '};
    if (utf8::isJsWhiteSpace(c)) return {static_cast<std::uint16_t>(spaceGlyph), c};
    if (c == 0x2212) {
      // Minus sign: figure dash (digit width, made for numbers), else en dash, else hyphen.
      for (const char32_t lookAlike : {U'\u2012', U'\u2013', U'-'}) {
        if (glyphOf(lookAlike, g)) return {static_cast<std::uint16_t>(g), c};
      }
    }
    // Only the drawing is replaced; the text keeps c, so copying from the PDF still yields the
    // original character.
    return {static_cast<std::uint16_t>(replacementGlyph), c};
  }

  // Converts font units to 1/1000 em. The HarfBuzz font keeps its default scale, the units per em,
  // so with 2048 units an advance of 1229 becomes 600.09 and rounds to 600.
  int scaled(hb_position_t v) const {
    return static_cast<int>(std::lround(static_cast<double>(v) * 1000.0 / unitsPerEm));
  }

  int advance(hb_codepoint_t g) const { return scaled(hb_font_get_glyph_h_advance(font.get(), g)); }

  // Fills metrics from the font's tables. Optional values keep their defaults when a table is
  // missing or too short; only a short head table is an error. Needs unitsPerEm and font to be
  // set.
  void readMetrics() {
    hb_position_t v = 0;
    if (hb_ot_metrics_get_position(font.get(), HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &v)) metrics.ascent = scaled(v);
    if (hb_ot_metrics_get_position(font.get(), HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &v)) metrics.descent = scaled(v);
    if (hb_ot_metrics_get_position(font.get(), HB_OT_METRICS_TAG_CAP_HEIGHT, &v)) metrics.capHeight = scaled(v);
    // A font that states no cap height, or one that scales to 0, gets its ascent instead.
    if (metrics.capHeight == 0) metrics.capHeight = metrics.ascent;

    BlobPtr head{hb_face_reference_table(face.get(), HB_TAG('h', 'e', 'a', 'd'))};
    unsigned length = 0;
    const char* data = hb_blob_get_data(head.get(), &length);
    if (length < 54) throw PdfError("Schriftart ohne gültige Kopftabelle");
    const double k = 1000.0 / unitsPerEm;
    // Minimums round down and maximums round up, so the scaled box never cuts into the real one:
    // with 2048 units per em, -100 is -48.8 and becomes -49.
    metrics.bboxMinX = static_cast<int>(std::floor(readInt16(data + 36) * k));
    metrics.bboxMinY = static_cast<int>(std::floor(readInt16(data + 38) * k));
    metrics.bboxMaxX = static_cast<int>(std::ceil(readInt16(data + 40) * k));
    metrics.bboxMaxY = static_cast<int>(std::ceil(readInt16(data + 42) * k));

    BlobPtr post{hb_face_reference_table(face.get(), HB_TAG('p', 'o', 's', 't'))};
    data = hb_blob_get_data(post.get(), &length);
    // The angle is a signed 16.16 fixed-point number: 0xFFF40000 is -786432, and divided by 65536
    // that gives -12 degrees.
    if (length >= 8) metrics.italicAngle = readInt32(data + 4) / 65536.0;

    BlobPtr os2{hb_face_reference_table(face.get(), HB_TAG('O', 'S', '/', '2'))};
    data = hb_blob_get_data(os2.get(), &length);
    if (length >= 6) metrics.weight = readInt16(data + 4);
    // The usual estimate of the dominant vertical stem width from the weight class.
    metrics.stemV = static_cast<int>(std::lround(10 + 220 * (metrics.weight - 50) / 900.0));
    // Weight 400 gives 96 and 700 gives 169; weights below 50 would fall under 10 and are raised
    // to it.
    if (metrics.stemV < 10) metrics.stemV = 10;
  }
};

Font::Font(std::span<const std::uint8_t> trueType) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.bytes.assign(trueType.begin(), trueType.end());
  // The upper limit also keeps the cast of the size to unsigned exact.
  if (m.bytes.size() < 12 || m.bytes.size() > 64u * 1024 * 1024) throw PdfError("Schriftart kann nicht gelesen werden");
  m.blob.reset(hb_blob_create(reinterpret_cast<const char*>(m.bytes.data()), static_cast<unsigned>(m.bytes.size()),
                              HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  // HarfBuzz answers unreadable data with an empty face instead of null, so the check of the glyph
  // count below is what catches it. Index 0 takes the first face of a collection.
  m.face.reset(hb_face_create(m.blob.get(), 0));
  m.glyphCount = hb_face_get_glyph_count(m.face.get());
  m.unitsPerEm = hb_face_get_upem(m.face.get());
  // Only TrueType outlines (glyf) can be embedded as CIDFontType2.
  const BlobPtr glyf{hb_face_reference_table(m.face.get(), HB_TAG('g', 'l', 'y', 'f'))};
  const bool hasGlyf = hb_blob_get_length(glyf.get()) > 0;
  // Glyph numbers must fit the 16-bit codes table, and unitsPerEm is a divisor in every scaling
  // step.
  if (m.glyphCount == 0 || m.glyphCount > 0xFFFF || m.unitsPerEm < 16 || m.unitsPerEm > 16384 || !hasGlyf) {
    throw PdfError("Schriftart kann nicht gelesen werden");
  }
  m.font.reset(hb_font_create(m.face.get()));
  hb_ot_font_set_funcs(m.font.get());

  char name[128];
  unsigned size = sizeof name;
  if (hb_ot_name_get_utf8(m.face.get(), HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, name) > 0) {
    m.postScriptName.assign(name, size);
  }
  // A PostScript name is printable ASCII without delimiters; anything else is dropped.
  std::string clean;
  // Drops single characters, not the whole name: "My Font(1)" becomes "MyFont1".
  for (const char c : m.postScriptName) {
    if (c > 0x20 && c < 0x7F && std::string_view("()<>[]{}/%#").find(c) == std::string_view::npos) clean += c;
  }
  m.postScriptName = clean.empty() ? "Font" : clean;

  hb_codepoint_t g = 0;
  if (hb_font_get_nominal_glyph(m.font.get(), U' ', &g)) m.spaceGlyph = g;
  if (hb_font_get_nominal_glyph(m.font.get(), 0xFFFD, &g) && g != 0) {
    m.replacementGlyph = g;
    m.replacementChar = 0xFFFD;
  } else if (hb_font_get_nominal_glyph(m.font.get(), U'?', &g) && g != 0) {
    m.replacementGlyph = g;
    m.replacementChar = U'?';
  }
  // glyphFor relies on both glyphs, so a font without them is refused here rather than drawing
  // .notdef later.
  if (m.spaceGlyph == 0 || m.replacementGlyph == 0) throw PdfError("Schriftart ohne Grundzeichen");
  m.readMetrics();
}

// Defined here because Impl must be a complete type where the unique_ptr destroys it.
Font::~Font() = default;

const std::string& Font::postScriptName() const { return impl_->postScriptName; }
const FontMetrics& Font::metrics() const { return impl_->metrics; }

// Adds up the advances after rounding to 1/1000 em, the same integers advanceOf and subset report,
// so measured and written widths do not drift apart. 2500 units at size 10 give 25 points.
// Measuring registers no codes and so adds nothing to the subset.
double Font::widthOf(std::string_view text, double size) const {
  long units = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto c = utf8::next(text, pos);
    const char32_t scalar = c ? *c : 0xFFFD;
    // A failed decode counts as one U+FFFD and moves on by a byte. encode does the same, and the
    // two loops must stay alike.
    if (!c) ++pos;
    units += impl_->advance(impl_->glyphFor(scalar).first);
  }
  return static_cast<double>(units) * size / 1000.0;
}

std::vector<std::uint16_t> Font::encode(std::string_view text) {
  Impl& m = *impl_;
  std::vector<std::uint16_t> codes;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto c = utf8::next(text, pos);
    const char32_t scalar = c ? *c : 0xFFFD;
    if (!c) ++pos;
    // The key includes the text, so a minus sign drawn with the hyphen glyph gets a different code
    // from a real hyphen. On a new font "ABA" encodes as 1, 2, 1.
    const auto key = m.glyphFor(scalar);
    auto it = m.codeOf.find(key);
    if (it == m.codeOf.end()) {
      // Codes are 16 bits wide, so the table may hold 65536 entries including code 0.
      if (m.codes.size() > 0xFFFF) throw PdfError("zu viele verschiedene Zeichen");
      it = m.codeOf.emplace(key, static_cast<std::uint16_t>(m.codes.size())).first;
      m.codes.push_back(key);
    }
    codes.push_back(it->second);
  }
  return codes;
}

char32_t Font::characterOf(std::uint16_t code) const {
  return code < impl_->codes.size() ? impl_->codes[code].second : 0;
}

int Font::advanceOf(std::uint16_t code) const {
  return code < impl_->codes.size() ? impl_->advance(impl_->codes[code].first) : 0;
}

// The table starts with the .notdef entry, so a size of 1 means nothing has been encoded.
bool Font::hasUsedGlyphs() const { return impl_->codes.size() > 1; }

FontSubset Font::subset() const {
  const Impl& m = *impl_;
  std::unique_ptr<hb_subset_input_t, InputDeleter> input{hb_subset_input_create_or_fail()};
  if (!input) throw PdfError("Schriftart konnte nicht reduziert werden");
  // The input owns this set and the one for dropped tables. Both must be filled before the plan is
  // created from the input.
  hb_set_t* glyphs = hb_subset_input_glyph_set(input.get());
  hb_set_add(glyphs, 0);
  for (const auto& [glyph, character] : m.codes) hb_set_add(glyphs, glyph);
  // Text is drawn glyph by glyph without shaping: layout tables would only add unused glyphs.
  hb_set_t* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (const hb_tag_t tag : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
                             HB_TAG('k', 'e', 'r', 'n'), HB_TAG('D', 'S', 'I', 'G')}) {
    hb_set_add(dropped, tag);
  }
  std::unique_ptr<hb_subset_plan_t, PlanDeleter> plan{hb_subset_plan_create_or_fail(m.face.get(), input.get())};
  if (!plan) throw PdfError("Schriftart konnte nicht reduziert werden");
  FacePtr subsetFace{hb_subset_plan_execute_or_fail(plan.get())};
  if (!subsetFace) throw PdfError("Schriftart konnte nicht reduziert werden");
  BlobPtr blob{hb_face_reference_blob(subsetFace.get())};
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob.get(), &length);
  if (length == 0) throw PdfError("Schriftart konnte nicht reduziert werden");

  FontSubset out;
  out.program.assign(data, length);
  // The map belongs to the plan, which therefore has to outlive the loop below.
  const hb_map_t* oldToNew = hb_subset_plan_old_to_new_glyph_mapping(plan.get());
  // Walks the codes in order, so all three output vectors are indexed by code. Codes that share a
  // glyph get the same new number but keep their own text. Advances come from the full font, under
  // the old glyph number.
  for (const auto& [glyph, character] : m.codes) {
    const hb_codepoint_t newGlyph = hb_map_get(oldToNew, glyph);
    if (newGlyph == HB_MAP_VALUE_INVALID || newGlyph > 0xFFFF) throw PdfError("Schriftart konnte nicht reduziert werden");
    out.glyphOfCode.push_back(static_cast<std::uint16_t>(newGlyph));
    out.widths.push_back(m.advance(glyph));
    out.textOfCode.push_back(character);
  }
  return out;
}

}  // namespace quittel::pdf
