/*
 * Turns an issue request into e-invoice XML and, for two ZUGFeRD formats, into a hybrid PDF.
 * generateInvoice loads the rule pack and calls runPipeline, which settles the buyer reference,
 * runs the pre-checks, chooses the format version, writes the XML and validates it. The pipeline
 * returns early when a stage fails, with the fields filled so far and the reasons in precheck.
 * generateInvoice then merges the findings, adds the totals and builds the PDF only from a result
 * that passed.
 */
#include "validation/pipeline_generate.hpp"

#include "pdf/assets.hpp"
#include "pdf/hybrid.hpp"
#include "util/base64.hpp"
#include "util/utf8.hpp"
#include "validation/prechecks.hpp"
#include "xml/writers.hpp"

namespace quittel::validation {

namespace {

bool isBlank(const std::optional<std::string>& text) { return !text || utf8::trimJs(*text).empty(); }

}  // namespace

invoice::Invoice withBuyerReference(const invoice::Invoice& inv, const PipelineOptions& options) {
  // An authority's blank reference is left blank on purpose: runPrechecks can then report the
  // absent Leitweg-ID, which a "-" would hide.
  if (!invoice::isXrechnungFormat(options.format) || options.buyerType == "authority" ||
      !isBlank(inv.buyerReference)) {
    return inv;
  }
  invoice::Invoice copy = inv;
  // A customer number of " K-17 " gives "K-17", while a number of spaces alone gives "-".
  copy.buyerReference = isBlank(options.customerNumber) ? std::string("-") : utf8::trimJs(*options.customerNumber);
  return copy;
}

PipelineResult runPipeline(const invoice::Invoice& input, const LoadedRulepack& pack, SchematronSource& schematron,
                           const PipelineOptions& options) {
  PipelineResult r;
  // Later steps read r.invoice and not input, so the checks, the XML and the returned invoice
  // agree on the buyer reference.
  r.invoice = withBuyerReference(input, options);

  PrecheckOptions pre;
  pre.codelists = CodeLists::fromJson(pack.codelists());
  pre.buyerType = options.buyerType;
  pre.sellerIsSmallBusiness = options.sellerIsSmallBusiness;
  pre.requireNumber = options.requireNumber;
  pre.messages = pack.messages();
  r.precheck = runPrechecks(r.invoice, pre);
  const auto german = checkGermanXrechnungRules(r.invoice, options.format);
  r.precheck.insert(r.precheck.end(), german.begin(), german.end());

  const auto version = pack.versionFor(options.format, r.invoice.issueDate);
  if (!version.ok) r.precheck.insert(r.precheck.end(), version.error.begin(), version.error.end());
  // The version is tested separately, so the run ends here without one even if its findings do not
  // count as blocking.
  if (anyBlocks(r.precheck) || !version.ok) return r;
  r.version = version.value;

  r.spec = pack.formatSpec(options.format, version.value);
  const xml::FormatSpec writerSpec{r.spec->format, r.spec->guidelineId, r.spec->businessProcessId};
  const auto written = options.format == "xrechnung-ubl" ? xml::writeUbl(r.invoice, writerSpec)
                                                         : xml::writeCii(r.invoice, writerSpec);
  if (!written.ok) {
    r.precheck.insert(r.precheck.end(), written.error.begin(), written.error.end());
    return r;
  }
  // From here on the result holds XML even when the artifacts or the validation fail, so callers
  // must look at ok and not at the presence of xml.
  r.xml = written.value;

  // The levels of the scenario that the written guideline id and document element select (the
  // version's standard one), so that issuing judges the XML as a later check of it does.
  const bool creditNote = r.invoice.typeCode == "381";
  const std::string syntax = options.format == "xrechnung-ubl" ? "ubl" : "cii";
  const auto scenario = pack.scenarioFor(version.value, r.spec->guidelineId, scenarioRoot(syntax, creditNote));
  const auto artifacts = pack.artifacts(options.format, version.value, creditNote, scenario);
  if (!artifacts.ok) {
    r.precheck.insert(r.precheck.end(), artifacts.error.begin(), artifacts.error.end());
    return r;
  }
  r.report = validateXml(*r.xml, artifacts.value, schematron);
  r.ok = r.report->valid;
  return r;
}

Json toJson(const GenerateResult& r) {
  Json j = Json::object();
  j["ok"] = r.ok;
  j["findings"] = invoice::toJson(r.findings);
  j["invoice"] = invoice::toJson(r.invoice);
  if (r.calculation) j["calculation"] = invoice::toJson(*r.calculation);
  if (r.xml) j["xml"] = *r.xml;
  if (r.report) j["report"] = toJson(*r.report);
  // The PDF is raw bytes, which a JSON string cannot carry unencoded.
  if (r.pdf) j["pdf"] = base64Encode(*r.pdf);
  return j;
}

GenerateResult generateInvoice(const RulepackAccess& rulepack, const invoice::IssueRequest& request,
                               SchematronSource& schematron, std::optional<std::int64_t> pdfTimestamp) {
  GenerateResult g;
  const auto loaded = loadRulepack(rulepack.manifest(), rulepack.read);
  if (!loaded.ok) {
    g.findings = loaded.error;
    g.invoice = request.invoice;
    return g;
  }

  PipelineOptions options;
  options.format = request.format;
  options.buyerType = request.buyerType;
  options.sellerIsSmallBusiness = request.sellerIsSmallBusiness;
  options.requireNumber = true;
  if (request.customerNumber && !request.customerNumber->empty()) options.customerNumber = request.customerNumber;
  PipelineResult p = runPipeline(request.invoice, *loaded.value, schematron, options);

  std::vector<Finding> merged = p.precheck;
  if (p.report) merged.insert(merged.end(), p.report->findings.begin(), p.report->findings.end());
  g.findings = dedupeByMessage(merged);
  g.invoice = p.invoice;
  // Totals are computed even for a failed run. A failure needs no finding here, because
  // runPrechecks has already added the errors of the same calculation.
  const auto calculation = invoice::calculate(g.invoice);
  if (calculation.ok) g.calculation = calculation.value;
  g.xml = p.xml;
  g.report = p.report;
  // A blocking finding overrules a report that is valid.
  g.ok = p.ok && !anyBlocks(g.findings);
  if (!g.ok || !g.xml) {
    g.ok = false;
    return g;
  }

  if (request.format == "zugferd-en16931" || request.format == "zugferd-extended") {
    pdf::InvoicePdfOptions pdfOptions;
    pdfOptions.format = request.format;
    pdfOptions.xml = *g.xml;
    pdfOptions.assets = pdf::pdfAssets();
    pdfOptions.timestamp = pdfTimestamp;
    const auto built = pdf::createInvoicePdf(g.invoice, pdfOptions);
    if (built.ok) {
      g.pdf = built.value.pdf;
    } else {
      // A failed PDF turns the whole result to not ok, though the XML and its report stay in it.
      g.ok = false;
      g.findings.insert(g.findings.end(), built.error.begin(), built.error.end());
    }
  }
  return g;
}

}  // namespace quittel::validation
