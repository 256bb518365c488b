#pragma once
// The reading copy of a received e-invoice: the read invoice drawn with the program's own
// invoice layout, every page marked as a rendering of the XML, and everything the layout has no
// place for listed in a closing section "Weitere Angaben". A plain PDF (no PDF/A, no
// attachment): it is for reading, the XML stays the invoice.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "invoice/model.hpp"
#include "pdf/assets.hpp"
#include "pdf/layout.hpp"

namespace quittel::pdf {

struct InvoiceViewOptions {
  std::string fileName;  // the received file's name, shown in the page mark
  PdfAssets assets;      // fonts, normally pdfAssets()
  // The creation time; the current time when absent.
  std::optional<std::int64_t> timestamp;
};

// "Darstellung der E-Rechnung „<file>“ – maßgeblich sind die XML-Daten".
std::string viewPageMark(std::string_view fileName);

// The rows of "Weitere Angaben": every value of the invoice that the invoice layout does not
// draw, with a German label (line values prefixed "Position n – ").
LayoutSection furtherDetails(const invoice::Invoice& invoice);

// Builds the PDF. A failure of the totals computation is returned as its findings; any other
// failure as the one fatal finding "PDF-CREATE".
invoice::Result<std::string> createInvoiceView(const invoice::Invoice& invoice, const InvoiceViewOptions& options);

}  // namespace quittel::pdf
