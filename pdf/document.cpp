/*
 * Builds a PDF in memory and returns it as one string. Pages gather drawing operators as text,
 * while drawText encodes strings through fonts owned by the document and notes which fonts the
 * page uses; save then numbers, links and writes the objects through ObjectWriter. Fonts must be
 * embedded before text is drawn with them, and drawing must be finished before save, which takes
 * the font subsets and page contents as they stand at that moment. Metadata, output intent and
 * attached files are stored until then. Misuse is reported by throwing PdfError.
 */
#include "pdf/document.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

#include "pdf/xmp.hpp"
#include "util/sha256.hpp"
#include "util/utf8.hpp"

namespace quittel::pdf {
namespace {

constexpr std::string_view kCorrupt = "PDF-Struktur fehlerhaft";

// Writes numbered objects and the classic cross-reference table behind them.
class ObjectWriter {
 public:
  ObjectWriter() {
    // Version 1.7, then a comment of four bytes above 127 that marks the file as binary.
    out_ = "%PDF-1.7\n%\x81\x81\x81\x81\n";
  }

  // Reserves a number, counted from 1, before the object is written, so that objects can refer to
  // each other in either direction. Offset 0 marks a number not yet written; no object can start
  // there because the header comes first.
  int allocate() {
    offsets_.push_back(0);
    return static_cast<int>(offsets_.size());
  }

  void object(int id, std::string_view body) {
    begin(id);
    out_ += body;
    out_ += "\nendobj\n";
  }

  // dict holds the dictionary entries without Length and Filter.
  void stream(int id, std::string_view dict, std::string_view data, bool compress) {
    std::string encoded;
    if (compress) encoded = deflate(data);
    const std::string_view body = compress ? std::string_view(encoded) : data;
    begin(id);
    out_ += "<<";
    out_ += dict;
    if (compress) out_ += " /Filter /FlateDecode";
    // Length counts the stored bytes, after any compression, and leaves out the line break before
    // endstream.
    out_ += " /Length " + std::to_string(body.size()) + " >>\nstream\n";
    out_ += body;
    out_ += "\nendstream\nendobj\n";
  }

  std::string finish(int root, int info, const std::array<std::uint8_t, 16>& fileId) {
    // An allocated number that was never written would have no valid table entry, so finishing
    // refuses it.
    for (const std::size_t offset : offsets_) {
      if (offset == 0) throw PdfError(std::string(kCorrupt));
    }
    const std::size_t xref = out_.size();
    out_ += "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n";
    // Table entries must take exactly 20 bytes, since readers find them by multiplication: 10
    // digits, a blank, 5 digits, a blank, a letter and a two-byte line end. Entry 0 heads the list
    // of free objects and is why Size is one more than the number of objects.
    out_ += "0000000000 65535 f\r\n";
    char entry[24];
    for (const std::size_t offset : offsets_) {
      std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", offset);
      out_ += entry;
    }
    const std::string id =
        hexString(std::string_view(reinterpret_cast<const char*>(fileId.data()), fileId.size()));
    out_ += "trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " + ref(root) + " /Info " +
            ref(info) + " /ID [" + id + " " + id + "] >>\n";
    out_ += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    // The buffer is moved out, so the writer cannot be used again.
    return std::move(out_);
  }

  static std::string ref(int id) { return std::to_string(id) + " 0 R"; }

 private:
  void begin(int id) {
    // Refuses a number that was never allocated and one that has already been written, which would
    // overwrite the first offset.
    if (id < 1 || static_cast<std::size_t>(id) > offsets_.size() || offsets_[id - 1] != 0) {
      throw PdfError(std::string(kCorrupt));
    }
    offsets_[id - 1] = out_.size();
    out_ += std::to_string(id) + " 0 obj\n";
  }

  std::string out_;
  std::vector<std::size_t> offsets_;
};

// Info and XMP texts are the same strings; control characters, which XML cannot carry, become
// spaces in both, and malformed UTF-8 becomes U+FFFD.
std::string cleanText(std::string_view text) {
  std::u32string scalars = utf8::decode(text);
  for (char32_t& c : scalars) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xFFFE || c == 0xFFFF) c = U' ';
  }
  return utf8::encode(scalars);
}

// Each code takes four digits, the two bytes per character that Identity-H expects: code 26 is
// written as 001A.
std::string codeHex(const std::vector<std::uint16_t>& codes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "<";
  for (const std::uint16_t c : codes) {
    out += kHex[(c >> 12) & 0xF];
    out += kHex[(c >> 8) & 0xF];
    out += kHex[(c >> 4) & 0xF];
    out += kHex[c & 0xF];
  }
  out += '>';
  return out;
}

std::string colorOperands(Rgb c) { return number(c.r) + " " + number(c.g) + " " + number(c.b); }

// Six upper-case letters that mark a font subset, derived from the subset itself.
std::string subsetTag(const std::string& program) {
  const std::string digest = sha256Hex(program);
  std::string tag;
  // Each letter comes from two hex digits of the digest: "1b" is 27, and 27 modulo 26 is 1, giving
  // B. Equal subsets therefore get equal tags.
  for (std::size_t i = 0; i < 6; ++i) tag += static_cast<char>('A' + std::stoi(digest.substr(i * 2, 2), nullptr, 16) % 26);
  return tag;
}

std::string utf16Hex(char32_t c) {
  char buf[16];
  // Scalars from U+10000 up need a surrogate pair: for U+1F600, v is F600, its upper bits give
  // D83D and its lower ten bits DE00.
  if (c >= 0x10000) {
    const char32_t v = c - 0x10000;
    std::snprintf(buf, sizeof buf, "%04X%04X", unsigned(0xD800 + (v >> 10)), unsigned(0xDC00 + (v & 0x3FF)));
  } else {
    std::snprintf(buf, sizeof buf, "%04X", unsigned(c));
  }
  return buf;
}

// Tells readers which text each code stands for, so that copying and searching work although the
// page contents hold font-specific codes. Code 0 gets no entry.
std::string toUnicodeCMap(const FontSubset& subset) {
  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  std::vector<std::pair<std::uint16_t, char32_t>> entries;
  for (std::size_t code = 1; code < subset.textOfCode.size(); ++code) {
    entries.emplace_back(static_cast<std::uint16_t>(code), subset.textOfCode[code]);
  }
  // A bfchar block may hold at most 100 entries, so 250 entries become blocks of 100, 100 and 50.
  for (std::size_t start = 0; start < entries.size(); start += 100) {
    const std::size_t count = std::min<std::size_t>(100, entries.size() - start);
    cmap += std::to_string(count) + " beginbfchar\n";
    for (std::size_t i = start; i < start + count; ++i) {
      char cid[8];
      std::snprintf(cid, sizeof cid, "%04X", unsigned(entries[i].first));
      cmap += "<" + std::string(cid) + "> <" + utf16Hex(entries[i].second) + ">\n";
    }
    cmap += "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return cmap;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Page

void Page::drawText(Font& font, std::string_view text, double x, double y, double size, Rgb color) {
  if (text.empty()) return;
  // Fonts are recognised by address, so a font embedded in another document is refused.
  const int index = document_->fontIndex(font);
  if (index < 0) throw PdfError("Schriftart gehört nicht zum Dokument");
  // BT resets the text position, so Td places the text at x and y from the page origin. The colour
  // is set with each call because it would otherwise carry over from earlier drawing. The /F names
  // count from 1 and must match those that save puts into the page's resources.
  content_ += "BT /F" + std::to_string(index + 1) + " " + number(size) + " Tf " + colorOperands(color) + " rg " +
              number(x) + " " + number(y) + " Td " + codeHex(font.encode(text)) + " Tj ET\n";
  // Grows only up to the highest font index used, so it can be shorter than the document's font
  // list.
  if (fontsUsed_.size() <= static_cast<std::size_t>(index)) fontsUsed_.resize(index + 1, false);
  fontsUsed_[index] = true;
}

// x and y are measured from the lower left of the page, and positive sizes extend up and to the
// right.
void Page::fillRectangle(double x, double y, double width, double height, Rgb color) {
  content_ += colorOperands(color) + " rg " + number(x) + " " + number(y) + " " + number(width) + " " + number(height) +
              " re f\n";
}

void Page::strokeLine(double x1, double y1, double x2, double y2, double lineWidth, Rgb color) {
  content_ += colorOperands(color) + " RG " + number(lineWidth) + " w " + number(x1) + " " + number(y1) + " m " +
              number(x2) + " " + number(y2) + " l S\n";
}

std::string Page::content() const { return content_; }

// ---------------------------------------------------------------------------------------------
// Document

PdfDocument::PdfDocument() = default;
PdfDocument::~PdfDocument() = default;

Font& PdfDocument::embedFont(std::span<const std::uint8_t> trueType) {
  // Held through a pointer so that the returned reference stays valid when the vector grows.
  // Embedding the same bytes twice gives two separate fonts.
  fonts_.push_back(std::make_unique<Font>(trueType));
  return *fonts_.back();
}

// Returns the font's position, or -1 if this document does not own it. Pages store that position,
// so fonts_ must not be reordered once text has been drawn.
int PdfDocument::fontIndex(const Font& font) const {
  for (std::size_t i = 0; i < fonts_.size(); ++i) {
    if (fonts_[i].get() == &font) return static_cast<int>(i);
  }
  return -1;
}

Page& PdfDocument::addPage(double width, double height) {
  // The test is negated so that NaN, which fails these comparisons, is rejected along with zero,
  // negative and oversized values.
  if (!(width > 0 && height > 0 && width <= 14400 && height <= 14400)) throw PdfError("ungültiges Seitenformat");
  pages_.push_back(std::unique_ptr<Page>(new Page(*this, width, height)));
  return *pages_.back();
}

// These values go into the XMP packet; save neither checks the document against them nor adds an
// output intent because of them.
void PdfDocument::setPdfAIdentification(int part, std::string conformance) {
  pdfaPart_ = part;
  pdfaConformance_ = std::move(conformance);
}

void PdfDocument::addXmpDescriptions(const std::vector<std::string>& descriptions) {
  xmpDescriptions_.insert(xmpDescriptions_.end(), descriptions.begin(), descriptions.end());
}

void PdfDocument::attachFile(EmbeddedFile file) {
  for (const EmbeddedFile& existing : files_) {
    // Names become keys of the name tree, where each may occur once. The comparison is exact, so
    // names that differ only in case are both accepted; a refused file leaves the list unchanged.
    if (existing.name == file.name) throw PdfError("Anhang doppelt: " + file.name);
  }
  files_.push_back(std::move(file));
}

std::string PdfDocument::xmpMetadata() const {
  // The five texts pass through cleanText here just as in save's Info dictionary. Changing the
  // treatment in one place needs the same change in the other, or the two would disagree.
  XmpProperties p;
  p.title = cleanText(info_.title);
  p.author = cleanText(info_.author);
  p.subject = cleanText(info_.subject);
  p.creatorTool = cleanText(info_.creator);
  p.producer = cleanText(info_.producer);
  p.createDate = info_.creationDate;
  p.modifyDate = info_.modificationDate;
  p.pdfaPart = pdfaPart_;
  p.pdfaConformance = pdfaConformance_;
  p.descriptions = xmpDescriptions_;
  return xmpPacket(p);
}

std::string PdfDocument::save() {
  if (pages_.empty()) throw PdfError("Dokument ohne Seiten");
  // The identifier is kept after it is drawn, so saving again writes the same ID.
  if (!fileId_) {
    std::array<std::uint8_t, 16> id{};
    randomBytes(id.data(), id.size());
    fileId_ = id;
  }
  ObjectWriter w;
  // Numbered ahead because pages name pagesId as their parent before the page tree is written. The
  // order of objects in the file is free, as the table records where each one starts.
  const int catalogId = w.allocate();
  const int pagesId = w.allocate();
  const int infoId = w.allocate();
  const int metadataId = w.allocate();

  // Info dictionary.
  std::string info = "<<";
  // Empty values are left out instead of being written as empty strings.
  auto infoText = [&](const char* key, const std::string& value) {
    if (!value.empty()) info += std::string(" /") + key + " " + textString(cleanText(value));
  };
  infoText("Title", info_.title);
  infoText("Author", info_.author);
  infoText("Subject", info_.subject);
  infoText("Creator", info_.creator);
  infoText("Producer", info_.producer);
  if (info_.creationDate) info += " /CreationDate " + literalString(dateString(*info_.creationDate));
  if (info_.modificationDate) info += " /ModDate " + literalString(dateString(*info_.modificationDate));
  info += " >>";
  w.object(infoId, info);

  // XMP metadata, uncompressed so that it stays readable for any tool.
  w.stream(metadataId, " /Type /Metadata /Subtype /XML", xmpMetadata(), false);

  // Fonts: the subset of each used font.
  std::vector<int> fontIds(fonts_.size(), 0);
  for (std::size_t i = 0; i < fonts_.size(); ++i) {
    const Font& font = *fonts_[i];
    // A skipped font keeps 0 in fontIds, which is not a usable object number.
    if (!font.hasUsedGlyphs()) continue;
    const FontSubset subset = font.subset();
    const FontMetrics& m = font.metrics();
    // The tagged name must be the same in the Type0 font, the CID font and the descriptor.
    const std::string baseFont = nameToken(subsetTag(subset.program) + "+" + font.postScriptName());
    const int type0Id = w.allocate();
    const int cidFontId = w.allocate();
    const int descriptorId = w.allocate();
    const int fileId = w.allocate();
    const int toUnicodeId = w.allocate();
    const int cidToGidId = w.allocate();
    fontIds[i] = type0Id;
    w.object(type0Id, "<< /Type /Font /Subtype /Type0 /BaseFont " + baseFont +
                          " /Encoding /Identity-H /DescendantFonts [" + ObjectWriter::ref(cidFontId) +
                          "] /ToUnicode " + ObjectWriter::ref(toUnicodeId) + " >>");
    // Lists one width per code, starting at code 0, so the order must follow the codes. DW applies
    // to codes beyond the list; the line break before every sixteenth number only keeps lines
    // short.
    std::string widths = "[0 [";
    for (std::size_t g = 0; g < subset.widths.size(); ++g) {
      if (g > 0) widths += g % 16 == 0 ? "\n" : " ";
      widths += std::to_string(subset.widths[g]);
    }
    widths += "]]";
    w.object(cidFontId, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + baseFont +
                            " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                            " /FontDescriptor " +
                            ObjectWriter::ref(descriptorId) + " /CIDToGIDMap " + ObjectWriter::ref(cidToGidId) +
                            " /DW 1000 /W " + widths + " >>");
    w.object(descriptorId, "<< /Type /FontDescriptor /FontName " + baseFont + " /Flags 4 /FontBBox [" +
                               std::to_string(m.bboxMinX) + " " + std::to_string(m.bboxMinY) + " " +
                               std::to_string(m.bboxMaxX) + " " + std::to_string(m.bboxMaxY) + "] /ItalicAngle " +
                               number(m.italicAngle) + " /Ascent " + std::to_string(m.ascent) + " /Descent " +
                               std::to_string(m.descent) + " /CapHeight " + std::to_string(m.capHeight) +
                               " /StemV " + std::to_string(m.stemV) + " /FontWeight " + std::to_string(m.weight) +
                               " /FontFile2 " + ObjectWriter::ref(fileId) + " >>");
    // Length1 is the size of the font program before compression, unlike the Length that the
    // writer adds.
    w.stream(fileId, " /Length1 " + std::to_string(subset.program.size()), subset.program, true);
    w.stream(toUnicodeId, "", toUnicodeCMap(subset), true);
    std::string cidToGid;
    // Codes in the page contents are not glyph numbers, so this map leads from one to the other:
    // two bytes per code, high byte first, with glyph 291 stored as 01 23.
    for (const std::uint16_t g : subset.glyphOfCode) {
      cidToGid += static_cast<char>(g >> 8);
      cidToGid += static_cast<char>(g & 0xFF);
    }
    w.stream(cidToGidId, "", cidToGid, true);
  }

  // Pages.
  std::string kids;
  // Runs after the fonts because the page resources need their object numbers.
  for (const auto& page : pages_) {
    const int pageId = w.allocate();
    const int contentId = w.allocate();
    if (!kids.empty()) kids += ' ';
    kids += ObjectWriter::ref(pageId);
    std::string fonts;
    for (std::size_t i = 0; i < page->fontsUsed_.size(); ++i) {
      if (page->fontsUsed_[i]) fonts += " /F" + std::to_string(i + 1) + " " + ObjectWriter::ref(fontIds[i]);
    }
    std::string resources = fonts.empty() ? "<< >>" : "<< /Font <<" + fonts + " >> >>";
    w.object(pageId, "<< /Type /Page /Parent " + ObjectWriter::ref(pagesId) + " /MediaBox [0 0 " +
                         number(page->width()) + " " + number(page->height()) + "] /Resources " + resources +
                         " /Contents " + ObjectWriter::ref(contentId) + " >>");
    w.stream(contentId, "", page->content_, true);
  }
  // Written once the list of kids is complete; the page tree has a single flat level.
  w.object(pagesId, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages_.size()) + " >>");

  // Catalog with output intent, embedded files and associated files.
  std::string catalog = "<< /Type /Catalog /Pages " + ObjectWriter::ref(pagesId) + " /Metadata " +
                        ObjectWriter::ref(metadataId);
  if (outputIntent_) {
    const int intentId = w.allocate();
    const int profileId = w.allocate();
    // N must equal the number of colour channels in the profile; it is used here as supplied,
    // without a check.
    w.stream(profileId, " /N " + std::to_string(outputIntent_->components), outputIntent_->iccProfile, true);
    w.object(intentId, "<< /Type /OutputIntent /S " + nameToken(outputIntent_->subtype) +
                           " /OutputConditionIdentifier " + textString(outputIntent_->outputConditionIdentifier) +
                           " /Info " + textString(outputIntent_->outputConditionIdentifier) +
                           " /DestOutputProfile " + ObjectWriter::ref(profileId) + " >>");
    catalog += " /OutputIntents [" + ObjectWriter::ref(intentId) + "]";
  }
  if (!files_.empty()) {
    std::vector<std::pair<std::string, int>> specs;
    std::string associated;
    for (const EmbeddedFile& file : files_) {
      const int specId = w.allocate();
      const int streamId = w.allocate();
      const std::string created = literalString(dateString(file.creationDate));
      const std::string modified = literalString(dateString(file.modificationDate));
      // Size is the length of the plain data, not of the compressed stream.
      w.stream(streamId,
               " /Type /EmbeddedFile /Subtype " + nameToken(file.mimeType) + " /Params << /Size " +
                   std::to_string(file.data.size()) + " /CreationDate " + created + " /ModDate " + modified + " >>",
               file.data, true);
      std::string spec = "<< /Type /Filespec /F " + textString(file.name) + " /UF " + textString(file.name) +
                         " /EF << /F " + ObjectWriter::ref(streamId) + " >>";
      if (!file.description.empty()) spec += " /Desc " + textString(file.description);
      if (!file.relationship.empty()) spec += " /AFRelationship " + nameToken(file.relationship);
      spec += " >>";
      w.object(specId, spec);
      specs.emplace_back(file.name, specId);
      // AF keeps the order of attachment, while the name tree is sorted: "b.pdf" attached before
      // "a.xml" stays first in AF but comes second in Names.
      if (!associated.empty()) associated += ' ';
      associated += ObjectWriter::ref(specId);
    }
    // Name tree keys are sorted by their bytes.
    std::sort(specs.begin(), specs.end());
    std::string names;
    for (const auto& [name, id] : specs) names += (names.empty() ? "" : " ") + textString(name) + " " + ObjectWriter::ref(id);
    // Files are reachable in two ways: the name tree lets viewers list them, and AF associates
    // them with the document as a whole.
    catalog += " /Names << /EmbeddedFiles << /Names [" + names + "] >> >> /AF [" + associated + "]";
  }
  if (!language_.empty()) catalog += " /Lang " + textString(language_);
  // Asks viewers to show the document title in the window instead of the file name.
  if (displayDocTitle_) catalog += " /ViewerPreferences << /DisplayDocTitle true >>";
  catalog += " >>";
  // Written last because its text is built from the object numbers handed out above.
  w.object(catalogId, catalog);
  return w.finish(catalogId, infoId, *fileId_);
}

}  // namespace quittel::pdf
