/*
 * Produces an invoice PDF that carries the same invoice as embedded XML. The totals are calculated
 * first, then the pages are laid out, the PDF/A data and the XML are added, and the document is
 * saved last, since saving writes out what has been set so far. Helpers report problems by
 * throwing, and createInvoicePdf turns those into a failed result.
 */
#include "pdf/hybrid.hpp"

#include "invoice/totals.hpp"
#include "pdf/layout.hpp"
#include "pdf/xmp.hpp"
#include "util/time.hpp"

namespace quittel::pdf {
namespace {

// Factur-X prescribes this attachment name, and reading software looks the invoice data up by it.
constexpr std::string_view kFileName = "factur-x.xml";
constexpr std::string_view kDescription = "Rechnungsdaten im Format ZUGFeRD/Factur-X";
constexpr std::string_view kOutputCondition = "sRGB IEC61966-2.1";

invoice::Finding createFinding(const std::string& detail) {
  invoice::Finding f;
  f.ruleId = "PDF-CREATE";
  f.severity = invoice::Severity::Fatal;
  f.message = "Die PDF-Datei konnte nicht erzeugt werden: " + detail;
  return f;
}

// Throws on any problem and leaves reporting to createInvoicePdf. The format and XML are checked
// before any font is parsed, so an unusable request fails early.
std::string build(const invoice::Invoice& invoice, const invoice::Calculation& calculation,
                  const InvoicePdfOptions& options, std::int64_t now) {
  const std::string level = conformanceLevelOf(options.format);
  if (level.empty()) throw PdfError("Das Format „" + options.format + "“ hat keine PDF-Datei.");
  if (options.xml.empty()) throw PdfError("Die Rechnungsdaten (XML) fehlen.");

  PdfDocument document;
  // The document owns both fonts and holds them by pointer, so this reference stays valid when the
  // second font is added. Neither may be used once the document is gone.
  Font& regular = document.embedFont(options.assets.regularFont);
  Font& bold = document.embedFont(options.assets.boldFont);

  const std::string title = documentTitle(invoice.typeCode) + " " + invoice.number;
  DocumentInfo& info = document.info();
  info.title = title;
  info.author = invoice.seller.name;
  info.subject = title + " an " + invoice.buyer.name;
  info.creator = "Quittel";
  info.producer = "Quittel";
  info.creationDate = now;
  info.modificationDate = now;
  document.setDisplayDocTitle(true);
  document.setLanguage("de-DE");

  layoutInvoice(document, invoice, calculation, {regular, bold});

  // PDF/A-3B: output intent with the sRGB profile, identification in the XMP packet; the
  // trailer ID comes from the random source when the document is saved.
  document.setOutputIntent({"GTS_PDFA1", std::string(kOutputCondition),
                            std::string(reinterpret_cast<const char*>(options.assets.iccProfile.data()),
                                        options.assets.iccProfile.size()),
                            3});
  document.setPdfAIdentification(3, "B");

  attachFacturXml(document, options.xml, level, kDescription, now);
  return document.save();
}

}  // namespace

// An empty result means the format has no PDF form, which build reports as an error. A new hybrid
// format needs an entry here.
std::string conformanceLevelOf(std::string_view format) {
  if (format == invoice::kFormatZugferdEn16931) return "EN 16931";
  if (format == invoice::kFormatZugferdExtended) return "EXTENDED";
  return {};
}

// Ties the XML to the document in two places: as an associated file and through the XMP
// descriptions that state its conformance level. It writes nothing itself, so the caller must save
// afterwards.
void attachFacturXml(PdfDocument& document, std::string_view xml, std::string_view conformanceLevel,
                     std::string_view description, std::int64_t timestamp) {
  EmbeddedFile file;
  file.name = std::string(kFileName);
  file.data = std::string(xml);
  file.mimeType = "text/xml";
  file.description = std::string(description);
  // Marks the XML as another representation of the content shown on the pages, not as a supplement
  // or source.
  file.relationship = "Alternative";
  file.creationDate = timestamp;
  file.modificationDate = timestamp;
  document.attachFile(std::move(file));
  // Part 3 is the PDF/A part that allows attachments of any file type. Setting it here means
  // callers need not have done so.
  document.setPdfAIdentification(3, "B");
  document.addXmpDescriptions(facturXDescriptions(conformanceLevel));
}

invoice::Result<InvoicePdf> createInvoicePdf(const invoice::Invoice& invoice, const InvoicePdfOptions& options) {
  invoice::Result<invoice::Calculation> calculation = invoice::calculate(invoice);
  // A failed calculation returns its own findings unchanged, before any PDF work starts.
  if (!calculation.ok) return invoice::Result<InvoicePdf>::failure(std::move(calculation.error));
  // The time is taken once, so the document dates and the attachment dates agree. A supplied
  // timestamp keeps these dates the same from run to run.
  const std::int64_t now = options.timestamp ? *options.timestamp : unixSeconds();
  try {
    return invoice::Result<InvoicePdf>::success({build(invoice, calculation.value, options, now)});
  } catch (const std::exception& e) {
    return invoice::Result<InvoicePdf>::failure({createFinding(e.what())});
  } catch (...) {
    return invoice::Result<InvoicePdf>::failure({createFinding("unbekannter Fehler")});
  }
}

}  // namespace quittel::pdf
