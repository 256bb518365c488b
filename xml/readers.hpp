#pragma once
// Reading received e-invoices: format detection on the raw text, the CII and UBL readers that
// turn a document back into an Invoice, the payment terms text parser, the extraction of the
// invoice XML from a hybrid PDF, and the short summary the check screen shows.
//
// Everything here reads untrusted input: XML goes through parseXmlSafely (no DOCTYPE, no
// entities, no network, bounded tree), PDFs through poppler with only the embedded files read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "invoice/model.hpp"
#include "util/json.hpp"

namespace quittel::xml {

// Either a refusal (ok false, `message` in German) or the recognised format.
struct DetectionResult {
  bool ok = false;
  std::string message;
  std::string format;     // one of the five format ids
  std::string syntax;     // "cii" or "ubl"
  bool creditNote = false;
  std::string guideline;  // the CII guideline or UBL customization identifier found
};

// Looks at the raw text only (no parsing): the first start tag decides the syntax, the
// guideline (CII) or customization (UBL) identifier the format. `fromPdf` turns an XRechnung
// CII into "zugferd-xrechnung".
DetectionResult detectEInvoiceFormat(std::string_view text, bool fromPdf);
Json toJson(const DetectionResult& result);

// CII (root CrossIndustryInvoice) → Invoice; fatal XML-ROOT for another root, and the
// findings of parseXmlSafely.
invoice::Result<invoice::Invoice> readCii(std::string_view text);
// UBL (root Invoice or CreditNote) → Invoice; the same failures.
invoice::Result<invoice::Invoice> readUbl(std::string_view text);

// Splits a payment terms description into its text lines and "#SKONTO#" cash discount lines.
struct ParsedPaymentTerms {
  std::optional<std::string> text;  // the other non-blank lines joined by line feeds
  std::vector<invoice::CashDiscount> cashDiscounts;
};
ParsedPaymentTerms parsePaymentTermsText(std::string_view description);

// The embedded invoice XML of a hybrid PDF.
struct PdfInvoiceXml {
  std::string fileName;
  std::string xml;
};
// The first embedded file named exactly "factur-x.xml", "zugferd-invoice.xml", "xrechnung.xml"
// or "ZUGFeRD-invoice.xml", as UTF-8 text (xmlpolicy::decodeXmlBytes). Fatal PDF-NO-XML when
// there is none, PDF-READ with the reason when the PDF cannot be loaded or the file cannot be
// read.
invoice::Result<PdfInvoiceXml> extractPdfInvoiceXml(std::string_view pdfBytes);

// What the check screen shows of a read invoice.
struct InvoiceSummary {
  std::string number;
  std::string issueDate;
  std::string seller;
  std::string buyer;
  std::optional<std::string> payable;  // only when calculate succeeds on the read invoice
  std::string currency;
  std::size_t lines = 0;
};
InvoiceSummary summarizeInvoice(const invoice::Invoice& invoice);
Json toJson(const InvoiceSummary& summary);

}  // namespace quittel::xml
