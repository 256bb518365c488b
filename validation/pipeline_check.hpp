#pragma once
// Checking a received e-invoice (XML, or a hybrid PDF carrying one) with the rule pack.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "validation/pipeline.hpp"
#include "xml/readers.hpp"

namespace quittel::validation {

// Where the rule pack comes from: its manifest text and its files by path. `loaded`, when set,
// is used instead of loading the pack anew for each check (a batch of files loads it once).
struct RulepackAccess {
  std::function<std::string()> manifest;
  FileReader read;
  std::shared_ptr<const LoadedRulepack> loaded;
  // The reader's checks without the text, when the source offers them (a stylesheet whose
  // compiled image is used needs its file intact, not its text).
  FileVerifier verify;
  StylesheetKeeping keeping = StylesheetKeeping::ForProcess;
};

struct CheckResult {
  bool ok = false;
  std::string xmlName;  // the file's name, or the attachment's when it came out of a PDF
  bool fromPdf = false;
  std::optional<std::string> message;  // refusal or failure text
  std::optional<ValidationReport> report;
  std::optional<std::string> format;
  std::optional<xml::InvoiceSummary> summary;
};

Json toJson(const CheckResult& result);

// Detects the format, reads a summary, picks the format version the guideline id (BT-24) names,
// else the one valid on the invoice's issue date (else `today`), applies the levels of the
// scenario matching the guideline id and document element, and validates the unchanged text.
CheckResult checkReceivedInvoice(const RulepackAccess& rulepack, const std::string& xml, const std::string& xmlName,
                                  bool fromPdf, SchematronSource& schematron, const std::string& today);

// The file entry: ".pdf" (any case) gets its embedded invoice XML extracted, ".xml" is decoded
// as UTF-8, anything else is refused.
CheckResult checkReceivedFile(const RulepackAccess& rulepack, const std::string& fileName, const std::string& bytes,
                               SchematronSource& schematron, const std::string& today);

// The ".pdf" case of checkReceivedFile for a PDF whose embedded invoice was taken out already
// (`extracted`, xml::extractPdfInvoiceXml of its bytes): the refusals of a PDF without one, with
// one beyond the limit or that cannot be read, else the check of the embedded invoice.
CheckResult checkReceivedPdf(const RulepackAccess& rulepack, const std::string& fileName,
                             const invoice::Result<xml::PdfInvoiceXml>& extracted, SchematronSource& schematron,
                             const std::string& today);

// Whether the file name ends with the (lower-case) suffix, ignoring ASCII case.
bool endsWithIgnoringCase(const std::string& text, std::string_view suffix);
// The text of a received XML file, UTF-8 (xmlpolicy::decodeXmlBytes): a leading byte order mark
// is dropped, malformed sequences become U+FFFD, a UTF-16 file is decoded.
std::string decodeFileText(const std::string& bytes);

// Today's date in UTC as YYYY-MM-DD.
std::string todayUtc();

}  // namespace quittel::validation
