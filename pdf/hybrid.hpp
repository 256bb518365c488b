#pragma once
// The ZUGFeRD / Factur-X hybrid invoice: a PDF/A-3B document whose pages show the invoice and
// which carries its CII XML as the associated file "factur-x.xml".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "invoice/model.hpp"
#include "pdf/assets.hpp"
#include "pdf/document.hpp"

namespace quittel::pdf {

struct InvoicePdfOptions {
  std::string format;  // "zugferd-en16931" or "zugferd-extended"
  std::string xml;     // the CII XML text (UTF-8) written from the same invoice
  PdfAssets assets;    // fonts and output-intent profile, normally pdfAssets()
  // The creation time; the current time when absent.
  std::optional<std::int64_t> timestamp;
};

struct InvoicePdf {
  std::string pdf;  // the bytes of the finished file
};

// The fx:ConformanceLevel of a hybrid format ("EN 16931", "EXTENDED"); empty for any other.
std::string conformanceLevelOf(std::string_view format);

// Builds the hybrid PDF. A failure of the totals computation is returned as its findings; any
// other failure as the one fatal finding "PDF-CREATE".
invoice::Result<InvoicePdf> createInvoicePdf(const invoice::Invoice& invoice, const InvoicePdfOptions& options);

// Adds the Factur-X metadata (keeping PDF/A-3B) and embeds the XML as "factur-x.xml" (text/xml,
// AFRelationship Alternative) into the document's embedded files and associated files.
void attachFacturXml(PdfDocument& document, std::string_view xml, std::string_view conformanceLevel,
                     std::string_view description, std::int64_t timestamp);

}  // namespace quittel::pdf
