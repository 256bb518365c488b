#pragma once
// Generation of an e-invoice: pre-checks, format version, XML writer, validation with the rule
// pack and, for the hybrid formats, the PDF.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "invoice/model.hpp"
#include "invoice/totals.hpp"
#include "util/json.hpp"
#include "validation/pipeline.hpp"
#include "validation/pipeline_check.hpp"

namespace quittel::validation {

struct PipelineOptions {
  std::string format;
  std::string buyerType = "company";
  bool sellerIsSmallBusiness = false;
  bool requireNumber = false;
  std::optional<std::string> customerNumber;
};

struct PipelineResult {
  bool ok = false;
  std::vector<Finding> precheck;  // pre-check findings plus writer or artifact failures
  invoice::Invoice invoice;       // as written (after the buyer reference substitution)
  std::optional<Json> version;    // the chosen format version entry
  std::optional<FormatSpec> spec;
  std::optional<std::string> xml;
  std::optional<ValidationReport> report;
};

// For the XRechnung formats and a buyer that is no authority, an empty buyer reference becomes
// the trimmed customer number, or "-" without one. Other invoices are returned unchanged.
invoice::Invoice withBuyerReference(const invoice::Invoice& invoice, const PipelineOptions& options);

PipelineResult runPipeline(const invoice::Invoice& invoice, const LoadedRulepack& pack, SchematronSource& schematron,
                            const PipelineOptions& options);

struct GenerateResult {
  bool ok = false;
  std::vector<Finding> findings;  // merged and de-duplicated
  invoice::Invoice invoice;
  std::optional<invoice::Calculation> calculation;
  std::optional<std::string> xml;
  std::optional<ValidationReport> report;
  std::optional<std::string> pdf;  // bytes of the hybrid PDF (zugferd-en16931, zugferd-extended)
};

// `pdf` travels as Base64.
Json toJson(const GenerateResult& result);

// The whole generation for the issuing flow. `pdfTimestamp` fixes the PDF's creation time (the
// current time when absent).
GenerateResult generateInvoice(const RulepackAccess& rulepack, const invoice::IssueRequest& request,
                                SchematronSource& schematron, std::optional<std::int64_t> pdfTimestamp = std::nullopt);

}  // namespace quittel::validation
