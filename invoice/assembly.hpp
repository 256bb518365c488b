#pragma once
// Assembly of an Invoice from the flat values of the review editor (and of the recognition,
// which fills the same fields) and its simple lines.
//
// This is where the one tax case of the editor becomes per-line VAT categories and exemption
// entries, where the stored seller is merged with what the user typed, and where the kind of
// buyer is inferred. `buildInvoice` never fails: values it cannot use are left out, and the
// pre-checks report what is then missing.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "invoice/model.hpp"

namespace quittel::invoice {

// Tax case ids in the editor's order.
struct TaxCase {
  std::string_view id;
  std::string_view optionText;
  std::string_view category;  // category of every line; for "standard" S (E where the rate is 0)
};
const std::vector<TaxCase>& taxCases();
const TaxCase* findTaxCase(std::string_view id);

// One line as the editor shows it: all text, German notation allowed.
struct EditorLine {
  std::string name;
  std::string description;
  std::string qty;
  std::string unit;
  std::string price;
  std::string rate;
  bool operator==(const EditorLine&) const = default;
};

// The editor line at position `index` (from 0) as an invoice line: id index+1, decimals
// through parseGermanDecimal ("" when that gives nothing), unit through normalizeUnit (else as
// typed, C62 when empty), category S.
InvoiceLine toInvoiceLine(const EditorLine& line, std::size_t index);
// The reverse direction: decimals shown with a comma.
EditorLine toEditorLine(const InvoiceLine& line);

// One allowance or charge on the whole invoice as the editor shows it: all text, German
// notation allowed. `kind` is "allowance" or "charge"; the amount is written without a sign.
struct EditorAdjustment {
  std::string kind;
  std::string reason;
  std::string amount;
  std::string rate;
  std::string percent;  // may be empty
  std::string base;     // may be empty
  bool operator==(const EditorAdjustment&) const = default;
};

// The editor adjustment as a document allowance or charge: decimals through
// parseGermanDecimal (a negative amount counted as its value without sign), the reason trimmed
// (absent when empty), the VAT rate absent when empty; percentage and base only where base ×
// percentage ÷ 100 gives the amount to the cent (a changed amount drops them, else they would
// contradict it). The category follows in buildInvoice.
AllowanceCharge toAllowanceCharge(const EditorAdjustment& adjustment);
// The reverse direction: decimals shown with a comma.
EditorAdjustment toEditorAdjustment(const AllowanceCharge& ac, bool charge);

struct KnownSeller {
  Party party;  // built from the stored seller master data
};

struct BuildInput {
  std::map<std::string, std::string> values;  // flat field key -> text
  std::vector<InvoiceLine> lines;
  // Allowances (BG-20) and charges (BG-21) on the whole invoice; their categories follow the
  // tax case as the lines' do.
  std::vector<AllowanceCharge> allowances;
  std::vector<AllowanceCharge> charges;
  std::optional<KnownSeller> knownSeller;
  OptString exemptionText;
};

struct BuildResult {
  Invoice invoice;
  std::string buyerType;  // "company", "authority" or "consumer"
  bool sellerIsSmallBusiness = false;
  std::string taxCase;
  OptString customerNumber;
};

BuildResult buildInvoice(const BuildInput& input);

Json toJson(const BuildResult& v);
Json toJson(const EditorLine& v);
EditorLine editorLineFromJson(const Json& j);
Json toJson(const EditorAdjustment& v);
// kind must be "allowance" or "charge"; other members strings or absent.
EditorAdjustment editorAdjustmentFromJson(const Json& j);
// {"values": {...}, "lines": [...], "allowances": [...], "charges": [...],
//  "knownSeller": {"party": {...}}, "exemptionText": "..."};
// values must be strings. Wrong types fail with CommandError("schema").
BuildInput buildInputFromJson(const Json& j);

}  // namespace quittel::invoice
