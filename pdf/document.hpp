#pragma once
// A PDF document built in memory and written in one go: pages with text, rules and filled
// rectangles, embedded subset fonts, document information with matching XMP metadata, an
// output intent and associated embedded files. The file is PDF 1.7 with a classic
// cross-reference table, no object streams and no encryption.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/font.hpp"
#include "pdf/syntax.hpp"

namespace quittel::pdf {

struct Rgb {
  double r = 0, g = 0, b = 0;
};

class PdfDocument;

class Page {
 public:
  double width() const { return width_; }
  double height() const { return height_; }

  // Draws the text with its baseline starting at (x, y). The font must belong to the same
  // document. An empty text draws nothing.
  void drawText(Font& font, std::string_view text, double x, double y, double size, Rgb color);
  void fillRectangle(double x, double y, double width, double height, Rgb color);
  void strokeLine(double x1, double y1, double x2, double y2, double lineWidth, Rgb color);

  // The page's content stream (uncompressed); texts are shown as 2-byte character codes of
  // their fonts.
  std::string content() const;

 private:
  friend class PdfDocument;
  Page(PdfDocument& document, double width, double height) : document_(&document), width_(width), height_(height) {}

  PdfDocument* document_;
  double width_, height_;
  std::string content_;
  std::vector<bool> fontsUsed_;
};

struct DocumentInfo {
  std::string title;
  std::string author;
  std::string subject;
  std::string creator;
  std::string producer;
  std::optional<std::int64_t> creationDate;
  std::optional<std::int64_t> modificationDate;
};

struct OutputIntent {
  std::string subtype;                    // "GTS_PDFA1"
  std::string outputConditionIdentifier;  // "sRGB IEC61966-2.1"
  std::string iccProfile;                 // profile bytes
  int components = 3;
};

struct EmbeddedFile {
  std::string name;
  std::string data;
  std::string mimeType;
  std::string description;
  std::string relationship;  // AFRelationship, e.g. "Alternative"
  std::int64_t creationDate = 0;
  std::int64_t modificationDate = 0;
};

class PdfDocument {
 public:
  PdfDocument();
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // Adds a TrueType font; only the glyphs drawn with it are embedded. Throws PdfError.
  Font& embedFont(std::span<const std::uint8_t> trueType);
  int fontIndex(const Font& font) const;  // -1 when the font is not this document's

  Page& addPage(double width, double height);
  std::size_t pageCount() const { return pages_.size(); }
  Page& page(std::size_t index) { return *pages_.at(index); }
  const Page& page(std::size_t index) const { return *pages_.at(index); }

  // Document information; the XMP packet repeats it on every save.
  DocumentInfo& info() { return info_; }
  void setLanguage(std::string language) { language_ = std::move(language); }
  void setDisplayDocTitle(bool on) { displayDocTitle_ = on; }
  void setOutputIntent(OutputIntent intent) { outputIntent_ = std::move(intent); }
  void setPdfAIdentification(int part, std::string conformance);
  // Extra rdf:Description elements of the XMP packet, kept across saves.
  void addXmpDescriptions(const std::vector<std::string>& descriptions);
  // Adds an embedded file that is also an associated file of the document (catalog AF).
  void attachFile(EmbeddedFile file);

  bool hasFileId() const { return fileId_.has_value(); }
  void setFileId(const std::array<std::uint8_t, 16>& id) { fileId_ = id; }

  // The XMP packet as the next save writes it.
  std::string xmpMetadata() const;

  // Writes the file. Gives the trailer a random ID first when it has none. Throws PdfError.
  std::string save();

 private:
  std::vector<std::unique_ptr<Font>> fonts_;
  std::vector<std::unique_ptr<Page>> pages_;
  DocumentInfo info_;
  std::string language_;
  bool displayDocTitle_ = false;
  std::optional<OutputIntent> outputIntent_;
  int pdfaPart_ = 0;
  std::string pdfaConformance_;
  std::vector<std::string> xmpDescriptions_;
  std::vector<EmbeddedFile> files_;
  std::optional<std::array<std::uint8_t, 16>> fileId_;
};

}  // namespace quittel::pdf
