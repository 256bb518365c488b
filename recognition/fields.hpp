#pragma once
// Field recognition: proposes the invoice fields of an ordinary invoice document from its
// layout and words, each with a confidence and the items it came from, and assembles the
// invoice with the lines and the tax case.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "invoice/assembly.hpp"
#include "invoice/model.hpp"
#include "recognition/document.hpp"
#include "recognition/field.hpp"
#include "recognition/lines.hpp"

namespace quittel::recognition {

struct Template;

struct KnownSellerData {
  invoice::Party party;
  std::optional<invoice::Payment> payment;
};

struct RecognizeOptions {
  const Template* tpl = nullptr;
  std::optional<KnownSellerData> knownSeller;
};

struct Recognition {
  invoice::Invoice invoice;
  std::string buyerType;
  bool sellerIsSmallBusiness = false;
  std::string taxCase;
  std::map<std::string, RecognizedField> fields;
  std::vector<std::vector<std::string>> lineSources;
  std::vector<RecognizedLine> lines;
  StatedSums stated;
  std::vector<invoice::Finding> findings;
  std::optional<std::string> exemptionText;
  std::optional<std::string> customerNumber;
};

// Never fails; problems are findings.
Recognition recognizeInvoice(const SourceDocument& doc, const RecognizeOptions& options = {});

Json toJson(const Recognition& r);

}  // namespace quittel::recognition
