#include "validation/pipeline_check.hpp"

#include <ctime>

#include "util/xml_policy.hpp"

namespace quittel::validation {

namespace {

// ok keeps its default of false, and report, format and summary stay unset. That separates a
// refusal from an invoice that failed validation, which has a report and no message.
CheckResult refused(std::string xmlName, bool fromPdf, std::string message) {
  CheckResult r;
  r.xmlName = std::move(xmlName);
  r.fromPdf = fromPdf;
  r.message = std::move(message);
  return r;
}

std::string joinMessages(const std::vector<Finding>& findings) {
  std::string out;
  for (const auto& f : findings) {
    if (!out.empty()) out += ' ';
    out += f.message;
  }
  return out;
}

}  // namespace

// Upper-case letters are folded in the text but not in the suffix, so a suffix of ".PDF" would not
// match. For "Rechnung.PDF" and ".pdf" the comparison starts at index 12 - 4 = 8.
bool endsWithIgnoringCase(const std::string& text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = text[text.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

std::string decodeFileText(const std::string& bytes) { return xmlpolicy::decodeXmlBytes(bytes); }

std::string todayUtc() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  // The date takes ten characters and a terminating null, which fits in 16 bytes.
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

Json toJson(const CheckResult& r) {
  Json j = Json::object();
  j["ok"] = r.ok;
  j["xmlName"] = r.xmlName;
  j["fromPdf"] = r.fromPdf;
  if (r.message) j["message"] = *r.message;
  if (r.report) j["report"] = toJson(*r.report);
  if (r.format) j["format"] = *r.format;
  if (r.summary) j["summary"] = xml::toJson(*r.summary);
  return j;
}

CheckResult checkReceivedInvoice(const RulepackAccess& rulepack, const std::string& xmlText, const std::string& xmlName,
                                  bool fromPdf, SchematronSource& schematron, const std::string& today) {
  // What no parser may read (another encoding, a document type, an attribute flood) is refused
  // before the first parse, with the policy's own words.
  if (auto screened = xmlpolicy::screenXml(xmlText)) return refused(xmlName, fromPdf, std::move(screened->message));
  const xml::DetectionResult detected = xml::detectEInvoiceFormat(xmlText, fromPdf);
  if (!detected.ok) return refused(xmlName, fromPdf, detected.message);

  // A reader that fails does not stop the check; only the summary is then missing. A document
  // over the reader's element budget, one whose parse met a document type declaration, or one
  // with a number of absurd length is refused here: the schema and rule steps would load it
  // whole and compute with it.
  // Only the summary and the issue date are kept from the invoice model: it is freed before the
  // schema and rule steps load the document again.
  std::optional<xml::InvoiceSummary> summary;
  std::string date = today;
  {
    const auto read = detected.syntax == "ubl" ? xml::readUbl(xmlText) : xml::readCii(xmlText);
    const std::string_view readError =
        read.ok || read.error.empty() ? std::string_view() : std::string_view(read.error.front().ruleId);
    if (readError == "XML-SIZE" || readError == xmlpolicy::kDoctypeId || readError == "XML-NUMBER") {
      return refused(xmlName, fromPdf, read.error.front().message);
    }
    if (read.ok) {
      summary = xml::summarizeInvoice(read.value);
      if (!read.value.issueDate.empty()) date = read.value.issueDate;
    }
  }

  std::shared_ptr<const LoadedRulepack> pack = rulepack.loaded;
  if (!pack) {
    auto loaded = loadRulepack(rulepack.manifest(), rulepack.read);
    if (!loaded.ok) return refused(xmlName, fromPdf, joinMessages(loaded.error));
    pack = std::move(loaded.value);
  }
  const auto version = pack->versionForDocument(detected.format, detected.guideline, date);
  if (!version.ok) return refused(xmlName, fromPdf, joinMessages(version.error));
  const auto scenario =
      pack->scenarioFor(version.value, detected.guideline, scenarioRoot(detected.syntax, detected.creditNote));
  const auto artifacts = pack->artifacts(detected.format, version.value, detected.creditNote, scenario);
  if (!artifacts.ok) return refused(xmlName, fromPdf, joinMessages(artifacts.error));

  CheckResult r;
  r.report = validateXml(xmlText, artifacts.value, schematron);
  r.ok = r.report->valid;
  r.xmlName = xmlName;
  r.fromPdf = fromPdf;
  r.format = detected.format;
  r.summary = std::move(summary);
  return r;
}

CheckResult checkReceivedPdf(const RulepackAccess& rulepack, const std::string& fileName,
                             const invoice::Result<xml::PdfInvoiceXml>& extracted, SchematronSource& schematron,
                             const std::string& today) {
  if (!extracted.ok) {
    const bool noXml = !extracted.error.empty() && extracted.error.front().ruleId == "PDF-NO-XML";
    if (noXml) {
      return refused(fileName, true,
                     "In dieser PDF-Datei steckt keine E-Rechnung (keine eingebettete XML-Datei). Es handelt sich "
                     "um eine normale PDF-Rechnung, die seit 2025 nicht mehr als E-Rechnung gilt. Mit „Neue "
                     "Rechnung“ können Sie daraus eine E-Rechnung erzeugen.");
    }
    // An embedded invoice beyond the limit is named as such, not as a damaged file.
    if (!extracted.error.empty() && extracted.error.front().ruleId == "PDF-XML-SIZE") {
      return refused(fileName, true, extracted.error.front().message);
    }
    return refused(fileName, false,
                   "Die PDF-Datei konnte nicht gelesen werden (beschädigt oder mit Kennwort geschützt).");
  }
  return checkReceivedInvoice(rulepack, extracted.value.xml, extracted.value.fileName, true, schematron, today);
}

CheckResult checkReceivedFile(const RulepackAccess& rulepack, const std::string& fileName, const std::string& bytes,
                               SchematronSource& schematron, const std::string& today) {
  if (endsWithIgnoringCase(fileName, ".pdf")) {
    return checkReceivedPdf(rulepack, fileName, xml::extractPdfInvoiceXml(bytes), schematron, today);
  }
  if (endsWithIgnoringCase(fileName, ".xml")) {
    // A file that is UTF-8 already is checked as it is: a large invoice is not held twice.
    if (xmlpolicy::isDecodedXml(bytes)) return checkReceivedInvoice(rulepack, bytes, fileName, false, schematron, today);
    return checkReceivedInvoice(rulepack, decodeFileText(bytes), fileName, false, schematron, today);
  }
  return refused(fileName, false, "Bitte eine XML-Datei (XRechnung, ZUGFeRD) oder eine ZUGFeRD-PDF wählen.");
}

}  // namespace quittel::validation
