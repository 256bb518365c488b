#pragma once
// The visual invoice: A4 pages with sender, address, invoice data, line table, totals, payment
// and note texts, and a footer with page numbers on every page.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "invoice/model.hpp"
#include "invoice/totals.hpp"
#include "pdf/document.hpp"

namespace quittel::pdf {

inline constexpr double kMillimetre = 72.0 / 25.4;
inline constexpr double mm(double v) { return v * kMillimetre; }

inline constexpr double kPageWidth = mm(210);
inline constexpr double kPageHeight = mm(297);
inline constexpr double kTopCursor = mm(277);   // cursor after a page break
inline constexpr double kLowestCursor = mm(32);  // a block that would go below starts a new page

inline constexpr Rgb kTextColor{0.1, 0.1, 0.1};
inline constexpr Rgb kGreyColor{0.35, 0.35, 0.35};
inline constexpr Rgb kAccentColor{0.06, 0.42, 0.74};
inline constexpr Rgb kBandColor{0.93, 0.93, 0.93};

struct InvoiceFonts {
  Font& regular;
  Font& bold;
};

// The document title of an invoice type code ("Rechnung", "Gutschrift", ...); "Rechnung" for a
// code without a title of its own.
std::string documentTitle(std::string_view typeCode);

// Drawing state of one layout run: the current page and the cursor.
class PdfPageWriter {
 public:
  struct TextOptions {
    double size = 9;
    bool bold = false;
    Rgb color = kTextColor;
    bool alignRight = false;  // the text ends at x
  };

  PdfPageWriter(PdfDocument& document, InvoiceFonts fonts) : document_(document), fonts_(fonts) {}

  // Appends an A4 page, makes it current and puts the cursor at its top.
  void newPage();
  void text(std::string_view text, double x, double y, const TextOptions& options);
  void text(std::string_view s, double x, double y) { text(s, x, y, TextOptions{}); }
  // Draws on the given page of this run instead of the current one (the footer pass).
  void textOn(Page& page, std::string_view text, double x, double y, const TextOptions& options);
  double measure(std::string_view text, double size, bool bold) const;

  // Splits at line breaks into paragraphs and fills each greedily with its words; a word wider
  // than the width stands alone on its line; an empty paragraph gives one empty line.
  std::vector<std::string> wrap(std::string_view text, double width, double size = 9, bool bold = false) const;

  // Starts a new page when a block of this height would end below the lowest cursor position,
  // and then runs onNewPage.
  void ensure(double height, const std::function<void()>& onNewPage = {});

  Page& page() { return *pages_.back(); }
  const std::vector<Page*>& pages() const { return pages_; }
  PdfDocument& document() { return document_; }

  double y = 0;

 private:
  PdfDocument& document_;
  InvoiceFonts fonts_;
  std::vector<Page*> pages_;
};

// What a reading copy adds to the invoice layout: a mark at the top of every page and closing
// sections of label/value rows after the texts.
struct LayoutSection {
  std::string title;
  std::vector<std::pair<std::string, std::string>> rows;
};
struct LayoutAdditions {
  std::string pageMark;
  std::vector<LayoutSection> closing;
};

// Draws all pages of the invoice into the document. Throws on any drawing or number error.
void layoutInvoice(PdfDocument& document, const invoice::Invoice& invoice, const invoice::Calculation& calculation,
                   InvoiceFonts fonts, const LayoutAdditions& additions = {});

}  // namespace quittel::pdf
