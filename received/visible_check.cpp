/*
 * Recognises the text of a PDF's pages, sets the values found there against those of the embedded
 * e-invoice and turns each contradiction into a warning. The overload of addVisibleCheck without
 * an embedded invoice extracts it and hands over to the other, which parses the XML, runs
 * checkVisibleContent and appends the outcome to the report. annotateVisibleCheck works on the
 * JSON of that report, so it has an effect only once the step has been added and serialised.
 */
#include "received/visible_check.hpp"

#include <cctype>

#include "pdfread/filespec.hpp"
#include "received/visible.hpp"
#include "recognition/fields.hpp"
#include "recognition/readers.hpp"
#include "xml/readers.hpp"

namespace quittel::received {

namespace {

// The fields compared, with the business terms a finding names.
struct CheckedField {
  const char* key;
  const char* term;
};
// The order matters: checkVisibleContent builds its keys from this table and takes the term for
// result k from entry k. Each key must also be known to visibleFieldSpec, whose result is
// dereferenced unchecked.
constexpr CheckedField kChecked[] = {{"number", "BT-1"},     {"issueDate", "BT-2"}, {"gross", "BT-115"},
                                     {"net", "BT-109"},      {"tax", "BT-110"},     {"seller.name", "BT-27"},
                                     {"iban", "BT-84"}};

// Values recognised with less confidence than this are not compared: a guess on the page must
// not accuse the sender of a difference.
constexpr double kMinConfidence = 0.7;

invoice::Finding warning(std::string ruleId, std::vector<std::string> fields, std::string message) {
  return invoice::Finding{std::move(ruleId), invoice::Severity::Warning, std::move(fields), std::move(message),
                          std::nullopt, std::nullopt};
}

// Letters and digits of a text, lower-cased (ASCII) with every other run of characters made one
// space, for finding a name on the page whatever its line breaks and punctuation.
std::string looseText(std::string_view text) {
  std::string out;
  bool gap = false;
  // Unsigned, because std::isalnum and std::tolower are undefined for negative values, which UTF-8
  // bytes may be as plain char.
  for (unsigned char c : text) {
    // Bytes from 0x80 up count as word characters, so a UTF-8 letter such as "ü" is not split.
    const bool word = std::isalnum(c) != 0 || c >= 0x80;
    if (!word) {
      // Stays false while nothing is written, so no space leads; a gap at the end is never written
      // either. "Muster-Druck, GmbH." becomes "muster druck gmbh".
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += static_cast<char>(std::tolower(c));
  }
  return out;
}

}  // namespace

VisibleCheck checkVisibleContent(std::string_view pdfBytes, const invoice::Invoice& invoice,
                                 const std::string& xmlName, std::string_view xmlText) {
  VisibleCheck out;
  out.step.id = std::string(kVisibleStepId);
  out.step.name = std::string(kVisibleStepName);

  std::map<std::string, std::string> page;
  std::string pageText;
  auto read = recognition::readPdfText("rechnung.pdf", pdfBytes);
  // If the text cannot be read, the page map stays empty: fields the XML states end up in
  // notChecked, and the relationship is still checked below.
  if (read.ok()) {
    page = visibleValues(recognition::recognizeInvoice(*read.document), kMinConfidence);
    for (const auto& block : read.document->blocks) pageText += block.text + '\n';
    pageText = looseText(pageText);
  }
  std::vector<std::string> keys;
  for (const auto& c : kChecked) keys.push_back(c.key);
  auto compared = compareVisible(page, invoiceValues(invoice, xmlText), keys);
  // Same and NotInXml fall through without a finding; only the two other statuses leave a trace.
  for (std::size_t k = 0; k < compared.size(); ++k) {
    const auto& c = compared[k];
    const VisibleFieldSpec* spec = visibleFieldSpec(c.key);
    if (c.status == VisibleStatus::NotOnPage) {
      out.notChecked.push_back(spec->label);
    } else if (c.status == VisibleStatus::Differs) {
      // A name the page shows elsewhere is no contradiction: recognition only took another
      // block for it.
      if (c.key == "seller.name" && !looseText(c.xml).empty() &&
          pageText.find(looseText(c.xml)) != std::string::npos) {
        // The emptiness test above is needed because find succeeds at 0 for an empty string, so a
        // name of punctuation alone would hide its difference.
        continue;
      }
      out.step.findings.push_back(warning(
          "PDF-VISIBLE-DIFF", {kChecked[k].term},
          "Sichtprüfung: " + spec->label + " lautet auf der Seite „" + displayVisibleValue(spec->kind, c.page) +
              "“, in der eingebetteten E-Rechnung „" + displayVisibleValue(spec->kind, c.xml) +
              "“. Bitte klären Sie mit dem Absender, welche Angabe gilt."));
    }
  }

  // Runs whatever the page comparison gave, as it needs only the PDF bytes and the attachment's
  // name.
  pdfread::FileRelationship rel = pdfread::embeddedFileRelationship(pdfBytes, xmlName);
  if (rel.relationship.empty()) {
    out.step.findings.push_back(warning("PDF-AF-RELATIONSHIP", {},
                                        "Die eingebettete Datei „" + xmlName +
                                            "“ gibt keine Beziehung zum PDF an (AFRelationship Alternative, Data "
                                            "oder Source fehlt)."));
  } else if (rel.relationship != "Alternative" && rel.relationship != "Data" && rel.relationship != "Source") {
    out.step.findings.push_back(warning("PDF-AF-RELATIONSHIP", {},
                                        "Die eingebettete Datei „" + xmlName + "“ gibt die Beziehung „" +
                                            rel.relationship +
                                            "“ zum PDF an; erwartet wird Alternative, Data oder Source."));
  }
  // One warning is enough for the step not to pass; fields in notChecked do not count against it.
  out.step.passed = out.step.findings.empty();
  return out;
}

std::optional<VisibleCheck> addVisibleCheck(validation::CheckResult& result, std::string_view pdfBytes) {
  if (!result.fromPdf || !result.report) return std::nullopt;
  const auto extracted = xml::extractPdfInvoiceXml(pdfBytes);
  if (!extracted.ok) return std::nullopt;
  return addVisibleCheck(result, pdfBytes, extracted.value);
}

std::optional<VisibleCheck> addVisibleCheck(validation::CheckResult& result, std::string_view pdfBytes,
                                            const xml::PdfInvoiceXml& embedded) {
  if (!result.fromPdf || !result.report) return std::nullopt;
  auto detected = xml::detectEInvoiceFormat(embedded.xml, true);
  if (!detected.ok) return std::nullopt;
  // Any detected syntax other than "ubl" goes to the CII reader.
  auto read = detected.syntax == "ubl" ? xml::readUbl(embedded.xml) : xml::readCii(embedded.xml);
  if (!read.ok) return std::nullopt;
  VisibleCheck check = checkVisibleContent(pdfBytes, read.value, embedded.fileName, embedded.xml);
  // Each early return lies before this point, so a nullopt result means the report was left
  // unchanged.
  result.report->steps.push_back(check.step);
  // Findings are kept twice, in the step and in the report's overall list, and copied because the
  // check is still returned.
  result.report->findings.insert(result.report->findings.end(), check.step.findings.begin(),
                                 check.step.findings.end());
  return check;
}

void annotateVisibleCheck(Json& resultJson, const VisibleCheck& check) {
  // Tested first because operator[] on a mutable JSON object would insert the missing key.
  if (!resultJson.contains("report") || !resultJson["report"].contains("steps")) return;
  for (auto& step : resultJson["report"]["steps"]) {
    if (step.value("id", "") == kVisibleStepId) step["notChecked"] = check.notChecked;
  }
}

}  // namespace quittel::received
