#pragma once
// The neutral form of a document read for recognition ("quittel-document/1"): positioned text
// blocks of word-processing and PDF sources, or the cells of one sheet of a spreadsheet or CSV
// file. Every reader below produces it; documents handed over as JSON are accepted only after
// parseSourceDocument.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/json.hpp"

namespace quittel::recognition {

inline constexpr std::string_view kDocumentSchema = "quittel-document/1";
inline constexpr std::size_t kMaxItems = 20000;             // blocks plus cells per document
inline constexpr std::size_t kMaxTextLength = 5000;         // UTF-16 units per block or cell text
inline constexpr std::size_t kMaxFileBytes = 20971520;      // 20 MiB
inline constexpr std::size_t kZipMaxEntries = 5000;
inline constexpr std::size_t kZipMaxPartBytes = 33554432;   // 32 MiB per part
inline constexpr std::size_t kZipMaxTotalBytes = 67108864;  // 64 MiB over all parts read
inline constexpr std::size_t kMaxDocumentTextBytes = 8388608;  // 8 MiB of kept text per document

// One positioned piece of a PDF line (a text item of the page): its text, left edge and width
// in points. Column reading uses them; a block's text stays the authoritative content.
struct TextSpan {
  std::string text;
  double x = 0;
  double width = 0;
};

struct TextBlock {
  std::string id;
  std::string text;
  std::string area = "body";  // body, header, footer, textbox
  double order = 0;
  std::optional<double> table, row, col, paraInCell, size, page, x, y;
  std::optional<bool> bold;
  std::vector<TextSpan> spans;  // PDF lines only, in reading order ("spans": [{text, x, w}])
};

// A cell value: absent, a number, a text or a boolean.
using CellValue = std::variant<std::monostate, double, std::string, bool>;

struct SheetCell {
  std::string id;
  std::string sheet;
  double row = 0;
  double col = 0;
  CellValue value;
  std::string text;
  std::optional<std::string> date;    // YYYY-MM-DD
  std::optional<std::string> merged;  // A1:C1 on the top-left cell of a merged area
  std::optional<bool> bold;
  // The cell's number format shows a percentage: "5 %" of 0.05, or "19 %" of 19 where the sign
  // is part of the format's text.
  std::optional<bool> percent;
};

struct SourceDocument {
  std::string source;  // word, excel, docx, xlsx, csv, pdf
  std::optional<std::string> fileName;
  std::vector<TextBlock> blocks;
  std::vector<SheetCell> cells;
};

// The one fatal finding a reader gives when it refuses a document.
struct DocumentError {
  std::string ruleId;
  std::string message;
};

// Either a document or the finding that refused it.
struct DocumentResult {
  std::optional<SourceDocument> document;
  std::optional<DocumentError> error;

  bool ok() const { return document.has_value(); }
  static DocumentResult success(SourceDocument doc) { return {std::move(doc), std::nullopt}; }
  static DocumentResult failure(std::string ruleId, std::string message) {
    return {std::nullopt, DocumentError{std::move(ruleId), std::move(message)}};
  }
};

// The text a reader keeps for one document, counted as it grows: a few kilobytes of a packed
// file can stand for gigabytes of text (one shared string used by every cell), so readers stop
// as soon as the document holds more than kMaxDocumentTextBytes.
class TextBudget {
 public:
  // Counts the text; false once the document's total is over the limit.
  bool take(std::string_view text) {
    used_ += text.size();
    return used_ <= kMaxDocumentTextBytes;
  }

 private:
  std::size_t used_ = 0;
};

// The FILE-SIZE finding of a document whose text is over kMaxDocumentTextBytes.
DocumentResult tooMuchText();

Json toJson(const SourceDocument& doc);
Json toJson(const CellValue& value);
// The finding record of a refused document: fatal severity, no fields.
Json toJson(const DocumentError& error);

// Checks a parsed JSON value against the document record; never throws.
DocumentResult parseSourceDocument(const Json& value);

// Length in UTF-16 code units (the text length the limits count).
std::size_t textLength(std::string_view text);
// Cuts a text to at most n UTF-16 code units without splitting a character.
std::string cutText(std::string_view text, std::size_t n = kMaxTextLength);

}  // namespace quittel::recognition
