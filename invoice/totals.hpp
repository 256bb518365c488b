#pragma once
// The totals of an invoice: line net amounts, allowances and charges, VAT breakdown and the
// document totals, computed from the decimal strings of an Invoice.
//
// `calculate` is the single source of these numbers for the XML writers, the PDF, the
// pre-checks and the editor. It is a pure function: it either succeeds with a complete
// Calculation or fails with every finding about a number that cannot be used (rule ids
// CALC-NUMBER, CALC-BASEQTY, CALC-ALLOWANCE, CALC-DOC-AC-VAT, all severity error); there is no
// partial result. All amounts in the result are strings with exactly two decimals, rates are
// plain decimal strings; VAT is rounded once per VAT group, never per line.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "invoice/decimal.hpp"
#include "invoice/model.hpp"

namespace quittel::invoice {

struct AllowanceChargeResult {
  std::string amount;      // two decimals
  OptString baseAmount;    // two decimals; only when a percentage was used with a base
  OptString percent;       // plain; when a percentage was supplied
  OptString reason;
  OptString reasonCode;
  OptString vatCategory;   // document level: the category used
  OptString vatRate;       // document level: the effective rate; line level: the given rate
  bool operator==(const AllowanceChargeResult&) const = default;
};

struct LineResult {
  std::string id;
  std::string netAmount;  // BT-131
  std::vector<AllowanceChargeResult> allowances;
  std::vector<AllowanceChargeResult> charges;
  bool operator==(const LineResult&) const = default;
};

struct VatBreakdownEntry {
  std::string category;
  std::string rate;           // plain
  std::string taxableAmount;  // BT-116
  std::string taxAmount;      // BT-117
  OptString exemptionReasonText;
  OptString exemptionReasonCode;
  bool operator==(const VatBreakdownEntry&) const = default;
};

struct Totals {
  std::string lineNetTotal = "0.00";    // BT-106
  std::string allowanceTotal = "0.00";  // BT-107
  std::string chargeTotal = "0.00";     // BT-108
  std::string taxExclusive = "0.00";    // BT-109
  std::string taxTotal = "0.00";        // BT-110
  std::string taxInclusive = "0.00";    // BT-112
  std::string prepaid = "0.00";         // BT-113
  std::string rounding = "0.00";        // BT-114
  std::string payable = "0.00";         // BT-115
  bool operator==(const Totals&) const = default;
};

struct Calculation {
  std::vector<LineResult> lines;
  std::vector<AllowanceChargeResult> allowances;
  std::vector<AllowanceChargeResult> charges;
  std::vector<VatBreakdownEntry> vatBreakdown;
  Totals totals;
  bool operator==(const Calculation&) const = default;
};

Json toJson(const AllowanceChargeResult& v);
Json toJson(const LineResult& v);
Json toJson(const VatBreakdownEntry& v);
Json toJson(const Totals& v);
Json toJson(const Calculation& v);

// The field reference of term `term` on line `index` (from 0): "BG-25[i]/term".
std::string linePath(std::size_t index, std::string_view term);

// True when any finding has a severity other than warning.
bool hasBlocking(const std::vector<Finding>& findings);

template <typename T>
Result<T> success(T value) {
  return Result<T>::success(std::move(value));
}
template <typename T>
Result<T> failure(std::vector<Finding> findings) {
  return Result<T>::failure(std::move(findings));
}

// Collects findings while numbers are read, so that one run reports every unusable number.
class FindingCollector {
 public:
  // Parses value with parseDecimal; when that gives nothing, adds CALC-NUMBER on `field` and
  // returns 0 so the computation can go on.
  Decimal required(std::string_view value, const std::string& field, std::string_view label);
  Decimal required(const std::string& value, const std::string& field, std::string_view label) {
    return required(std::string_view(value), field, label);
  }
  Decimal required(const OptString& value, const std::string& field, std::string_view label);
  // Absent or empty: nothing, no finding. Otherwise as `required`.
  std::optional<Decimal> optional(const OptString& value, const std::string& field, std::string_view label);

  void add(Finding finding) { findings_.push_back(std::move(finding)); }
  // Adds a finding of severity error without legal reference.
  void addError(std::string ruleId, std::vector<std::string> fields, std::string message);

  bool empty() const { return findings_.empty(); }
  const std::vector<Finding>& findings() const { return findings_; }
  std::vector<Finding> take() { return std::move(findings_); }

 private:
  std::vector<Finding> findings_;
};

// The CALC-NUMBER message: label, ": „", the value as supplied, "“ ist keine gültige Zahl."
std::string numberMessage(std::string_view label, std::string_view value);

// The effective VAT rate: the stated rate for category S, 0 for every other category.
Decimal effectiveRate(std::string_view category, const Decimal& rate);

// Computes the totals of an invoice.
Result<Calculation> calculate(const Invoice& invoice);

}  // namespace quittel::invoice
