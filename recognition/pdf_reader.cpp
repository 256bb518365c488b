#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pdfread/object_numbers.hpp"
#include "pdfread/text_pieces.hpp"
#include "recognition/readers.hpp"
#include "recognition/values.hpp"

namespace quittel::recognition {

namespace {

struct Item {
  std::string text;
  double x, y, width, height;  // y of the baseline, measured from the bottom of the page
};

struct Line {
  std::vector<Item> items;
  double y = 0;  // y of its first item
  double height = 0;
};

void silence(const std::string&, void*) {}

DocumentResult unreadable() {
  return DocumentResult::failure("FILE-PDF",
                                 "Die PDF-Datei konnte nicht gelesen werden (beschädigt oder mit Kennwort geschützt).");
}

// Text items read over all pages: far more than any invoice has, few enough to stay fast.
constexpr std::size_t kMaxPdfTextItems = 100000;
// Text pieces a single content stream (a page, mostly) may draw before the library lays the
// page out: a dense page of small print has about 3,000; the layout's time grows with the
// square of this number (8,000 pieces: about 3 s).
constexpr std::size_t kMaxPiecesInOneStream = 8000;

DocumentResult tooManyItems() {
  return DocumentResult::failure("FILE-SIZE", "Die PDF-Datei enthält zu viele Textstücke für eine Rechnung.");
}

// The library sets up colour management for every page of a document with an output intent
// (every PDF/A file has one): four colour transforms from the embedded ICC profile, some 20 ms
// per page, for text extraction that never looks at a colour. The catalog's key is renamed
// (same length, so every offset stays) wherever it stands as a plain name; the document then
// reads as one without output intent. A key inside a compressed object stream is not seen and
// simply keeps the slower path.
constexpr std::string_view kOutputIntentsKey = "/OutputIntents";

bool endsName(char c) {
  return std::string_view(" \t\r\n\f/<>[]()%{}", 15).find(c) != std::string_view::npos || c == '\0';
}

std::optional<std::string> withoutOutputIntents(std::string_view bytes) {
  std::optional<std::string> copy;
  for (std::size_t at = bytes.find(kOutputIntentsKey); at != std::string_view::npos;
       at = bytes.find(kOutputIntentsKey, at + kOutputIntentsKey.size())) {
    const std::size_t end = at + kOutputIntentsKey.size();
    if (end < bytes.size() && !endsName(bytes[end])) continue;
    if (!copy) copy.emplace(bytes);
    (*copy)[end - 1] = 'z';  // "/OutputIntentz": a key nobody reads
  }
  return copy;
}

// Whether the lines at `i - 1` and `i` have an empty line between them. A step past 1.9 line
// heights is one. Writers whose glyph boxes are taller than their line spacing leave an empty line
// less far apart than that: a step past 1.75 times the smaller step of the neighbouring lines is
// one as well, where those steps are whole line steps (0.8 to 1.9 heights; lines of two columns
// side by side lie closer).
bool emptyLineBefore(const std::vector<Line>& lines, std::size_t i) {
  const double step = lines[i - 1].y - lines[i].y;
  const double height = lines[i - 1].height;
  if (!(height > 0)) return step > 12;
  if (step > 1.9 * height) return true;
  std::optional<double> local;
  auto neighbour = [&](std::size_t upper) {
    if (upper + 1 >= lines.size()) return;
    const double s = lines[upper].y - lines[upper + 1].y;
    const double h = lines[upper].height;
    if (s >= 0.8 * h && s < 1.9 * h) local = local ? std::min(*local, s) : s;
  };
  if (i >= 2) neighbour(i - 2);
  neighbour(i);
  return local && step > 1.75 * *local;
}

double jsRound(double v) { return std::floor(v + 0.5); }
double tenth(double v) { return std::floor(v * 10 + 0.5) / 10; }

}  // namespace

DocumentResult readPdfText(std::string_view fileName, std::string_view bytes) {
  if (bytes.size() > kMaxFileBytes) {
    return DocumentResult::failure("FILE-SIZE", "Die Datei ist zu groß für eine Rechnung.");
  }
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return unreadable();
  // The PDF library sizes its object table by the numbers the file names, before reading it.
  if (!pdfread::objectNumbersPlausible(bytes)) return unreadable();
  pdfread::TextPieces pieces = pdfread::estimateTextPieces(bytes, kMaxPdfTextItems);
  if (pieces.total > kMaxPdfTextItems || pieces.mostInOne > kMaxPiecesInOneStream) return tooManyItems();
  poppler::set_debug_error_function(silence, nullptr);
  const std::optional<std::string> plain = withoutOutputIntents(bytes);
  if (plain) bytes = *plain;
  std::unique_ptr<poppler::document> pdf(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!pdf || pdf->is_locked()) return unreadable();

  SourceDocument doc;
  doc.source = "pdf";
  doc.fileName = std::string(fileName);
  int n = 0;
  std::size_t itemsRead = 0;
  TextBudget budget;
  int pages = std::min(pdf->pages(), 10);
  for (int p = 0; p < pages && doc.blocks.size() < kMaxItems; ++p) {
    std::unique_ptr<poppler::page> page(pdf->create_page(p));
    if (!page) continue;
    poppler::rectf box = page->page_rect(poppler::crop_box);
    double pageHeight = box.height() > 0 ? box.height() : 842;
    std::vector<Item> items;
    for (const auto& t : page->text_list()) {
      poppler::byte_array utf8 = t.text().to_utf8();
      std::string text(utf8.begin(), utf8.end());
      // Some writers draw control characters as invisible glyphs between the words ("Acme",
      // tab, carriage return, "GmbH"): they are spaces. Tabs in a line's text stand only for
      // the gaps between pieces, which decide the columns.
      for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
      }
      text = trimText(text);
      if (text.empty()) continue;
      poppler::rectf b = t.bbox();
      double height = b.height() > 0 ? b.height() : 10;
      Item item{std::move(text), b.x(), pageHeight - b.bottom(), b.width(), height};
      if (!std::isfinite(item.x) || !std::isfinite(item.y) || !std::isfinite(item.width) || !std::isfinite(item.height)) {
        continue;
      }
      if (++itemsRead > kMaxPdfTextItems) return tooManyItems();
      items.push_back(std::move(item));
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      if (a.y != b.y) return a.y > b.y;
      return a.x < b.x;
    });
    // An item joins the first line (from the top) whose baseline lies less than its tolerance
    // above its own. Items come from the top, so every line so far lies at or above the item
    // and the lines' baselines strictly descend: that line is found by binary search.
    std::vector<Line> lines;
    for (auto& item : items) {
      const double tolerance = std::max(2.0, item.height / 2);
      auto at = std::partition_point(lines.begin(), lines.end(),
                                     [&](const Line& line) { return !(line.y - item.y < tolerance); });
      Line* target = nullptr;
      if (at != lines.end() && std::fabs(at->y - item.y) < tolerance) target = &*at;
      if (!target) {
        lines.push_back(Line{{}, item.y, 0});
        target = &lines.back();
      }
      target->height = std::max(target->height, item.height);
      target->items.push_back(std::move(item));
    }
    const Line* previous = nullptr;
    for (auto& line : lines) {
      if (doc.blocks.size() >= kMaxItems) break;
      std::stable_sort(line.items.begin(), line.items.end(), [](const Item& a, const Item& b) { return a.x < b.x; });
      double pageNo = p + 1;
      if (previous) {
        if (emptyLineBefore(lines, static_cast<std::size_t>(&line - lines.data()))) {
          TextBlock gap;
          gap.id = "pdf" + std::to_string(p + 1) + "g" + std::to_string(n);
          gap.area = "body";
          gap.order = n;
          gap.page = pageNo;
          doc.blocks.push_back(std::move(gap));
          ++n;
          if (doc.blocks.size() >= kMaxItems) break;
        }
      }
      std::string text;
      std::vector<TextSpan> spans;
      std::size_t units = 0, start = 0;  // UTF-16 length of text[0, start)
      const Item* prev = nullptr;
      for (const auto& item : line.items) {
        if (prev) {
          // Pieces the PDF sets apart are words of their own even by a narrow gap (a label clipped
          // at its cell's edge right before the next cell's value); pieces that touch are parts of
          // one word.
          double gap = item.x - (prev->x + prev->width);
          if (gap > 1.5 * item.height) {
            text += '\t';
          } else if (gap > 0.05 * item.height && !text.empty() && text.back() != ' ' && item.text.front() != ' ') {
            text += ' ';
          }
        }
        text += item.text;
        units += textLength(std::string_view(text).substr(start));
        start = text.size();
        if (units <= kMaxTextLength) spans.push_back(TextSpan{item.text, tenth(item.x), tenth(item.width)});
        prev = &item;
      }
      double relative = line.y / pageHeight;
      TextBlock block;
      block.id = "pdf" + std::to_string(p + 1) + "l" + std::to_string(n);
      block.text = cutText(text);
      block.area = relative > 0.9 ? "header" : relative < 0.1 ? "footer" : "body";
      block.order = n;
      block.page = pageNo;
      block.x = jsRound(line.items.front().x);
      block.y = jsRound(pageHeight - line.y);
      block.size = jsRound(line.height);
      block.spans = std::move(spans);
      bool kept = budget.take(block.text);
      for (const auto& span : block.spans) kept = budget.take(span.text) && kept;
      if (!kept) return tooMuchText();
      doc.blocks.push_back(std::move(block));
      ++n;
      previous = &line;
    }
  }
  std::size_t withText = 0;
  for (const auto& b : doc.blocks) {
    if (!trimText(b.text).empty()) ++withText;
  }
  if (withText == 0) {
    return DocumentResult::failure("FILE-PDF",
                                   "Diese PDF-Datei enthält keinen lesbaren Text (vermutlich eingescannt). Bitte die "
                                   "Rechnung als Word- oder Excel-Datei verwenden.");
  }
  // A page of one or two readable lines is no scan, but too little for an invoice.
  if (withText < 3) {
    return DocumentResult::failure("FILE-PDF", std::string("Diese PDF-Datei enthält nur ") +
                                                   (withText == 1 ? "eine Textzeile" : "zwei Textzeilen") +
                                                   ", zu wenig für eine Rechnung. Bitte die Rechnung als Word- "
                                                   "oder Excel-Datei verwenden.");
  }
  return DocumentResult::success(std::move(doc));
}

}  // namespace quittel::recognition
