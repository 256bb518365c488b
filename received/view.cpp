/*
 * Turns the bytes of a received XML or PDF file into a drawn PDF with a comparison of totals. The
 * XML text is obtained first, then screened, its format detected, read into an invoice, calculated
 * and drawn, each step working on what the earlier ones produced. A step that fails throws a
 * CommandError with its own code, so a view that is returned is complete. The JSON form is made
 * from that view alone.
 */
#include "received/view.hpp"

#include <string_view>

#include "invoice/totals.hpp"
#include "pdf/view_layout.hpp"
#include "util/base64.hpp"
#include "util/error.hpp"
#include "util/xml_policy.hpp"
#include "validation/pipeline_check.hpp"
#include "xml/readers.hpp"

namespace quittel::received {

namespace {

// What no reader may read (another encoding, a document type, a markup flood) and what the
// readers' bounds refuse (a number of absurd length, too many elements): the file is refused as
// such, not as unreadable, and the check says the same in the same words.
bool isRefusal(std::string_view ruleId) {
  return ruleId == xmlpolicy::kEncodingId || ruleId == xmlpolicy::kDoctypeId || ruleId == xmlpolicy::kMarkupId ||
         ruleId == "XML-NUMBER" || ruleId == "XML-SIZE";
}

// Fills the caller's reason before throwing, because the exception itself carries only the code.
[[noreturn]] void refuse(std::string message, std::string* reason) {
  if (reason != nullptr) *reason = std::move(message);
  throw CommandError("einvoice-refused");
}

}  // namespace

EInvoiceView viewReceivedFile(const std::string& fileName, const std::string& bytes, std::string* reason) {
  EInvoiceView view;
  std::string xmlText;
  if (validation::endsWithIgnoringCase(fileName, ".pdf")) {
    auto extracted = xml::extractPdfInvoiceXml(bytes);
    if (!extracted.ok) throw CommandError("einvoice-pdf");
    xmlText = std::move(extracted.value.xml);
    view.xmlName = extracted.value.fileName;
    view.fromPdf = true;
  } else if (validation::endsWithIgnoringCase(fileName, ".xml")) {
    xmlText = validation::decodeFileText(bytes);
    view.xmlName = fileName;
  } else {
    throw CommandError("einvoice-type");
  }
  // Screening comes before format detection and the readers, so that neither is given a text the
  // policy refuses.
  if (auto screened = xmlpolicy::screenXml(xmlText)) refuse(std::move(screened->message), reason);
  const xml::DetectionResult detected = xml::detectEInvoiceFormat(xmlText, view.fromPdf);
  if (!detected.ok) throw CommandError("einvoice-format");
  const auto read = detected.syntax == "ubl" ? xml::readUbl(xmlText) : xml::readCii(xmlText);
  // Only the first reader error decides between refused and unreadable; the empty test guards
  // front().
  if (!read.ok && !read.error.empty() && isRefusal(read.error.front().ruleId)) {
    refuse(read.error.front().message, reason);
  }
  if (!read.ok) throw CommandError("einvoice-unreadable");
  const auto calculation = invoice::calculate(read.value);
  if (!calculation.ok) throw CommandError("einvoice-unreadable");

  pdf::InvoiceViewOptions options;
  options.fileName = fileName;
  options.assets = pdf::pdfAssets();
  auto drawn = pdf::createInvoiceView(read.value, options);
  if (!drawn.ok) throw CommandError("einvoice-view");
  view.pdf = std::move(drawn.value);
  const std::size_t dot = fileName.rfind('.');
  // Only the last extension is cut: "a.b.xml" becomes "a.b-Darstellung.pdf".
  view.pdfName = (dot == std::string::npos ? fileName : fileName.substr(0, dot)) + "-Darstellung.pdf";
  // The stated totals are read from the XML text again, independently of the computed ones they
  // are compared with.
  view.totals = validation::compareTotals(validation::readStatedTotals(xmlText), calculation.value.totals);
  return view;
}

Json toJson(const EInvoiceView& view) {
  Json totals = Json::array();
  for (const auto& row : view.totals) totals.push_back(validation::toJson(row));
  // The PDF is binary and a JSON string must be valid text, hence Base64.
  return Json{{"pdf", base64Encode(view.pdf)},
              {"pdfName", view.pdfName},
              {"xmlName", view.xmlName},
              {"fromPdf", view.fromPdf},
              {"totals", std::move(totals)}};
}

}  // namespace quittel::received
