#pragma once
// "Sichtprüfung" of a received hybrid PDF: the pages a person reads are recognised and compared
// with the embedded e-invoice (invoice number, issue date, amount payable, net and tax totals,
// seller name and IBAN), and the embedded file's declared relationship is checked. Differences
// are warnings; what the page recognition could not find is listed as not checked, never as a
// difference.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "invoice/model.hpp"
#include "util/json.hpp"
#include "validation/pipeline_check.hpp"

namespace quittel::received {

inline constexpr std::string_view kVisibleStepId = "visible";
inline constexpr std::string_view kVisibleStepName = "Sichtprüfung";

struct VisibleCheck {
  validation::ValidationStep step;      // findings PDF-VISIBLE-DIFF and PDF-AF-RELATIONSHIP
  std::vector<std::string> notChecked;  // German names of the fields not found on the pages
};

// The check of the pages of `pdfBytes` against `invoice`, read from its embedded file `xmlName`
// with the text `xmlText` (whose stated totals are compared, when given).
VisibleCheck checkVisibleContent(std::string_view pdfBytes, const invoice::Invoice& invoice,
                                 const std::string& xmlName, std::string_view xmlText = {});

// For a check result of a hybrid PDF with a report: reads the embedded invoice again, runs the
// visible check and appends its step and findings to the report (the verdict stays: every
// finding is a warning). Nothing for XML files, refusals or an embedded file the reader cannot
// read.
std::optional<VisibleCheck> addVisibleCheck(validation::CheckResult& result, std::string_view pdfBytes);
// The same with the embedded invoice the check took out of `pdfBytes` already.
std::optional<VisibleCheck> addVisibleCheck(validation::CheckResult& result, std::string_view pdfBytes,
                                            const xml::PdfInvoiceXml& embedded);

// Adds `notChecked` to the step's record in the JSON of a check result.
void annotateVisibleCheck(Json& resultJson, const VisibleCheck& check);

}  // namespace quittel::received
