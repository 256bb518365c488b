#pragma once
// The document totals a received e-invoice states, beside the totals the program computes from
// its lines: where they differ, the sender's arithmetic is wrong (or rounds differently).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "invoice/totals.hpp"
#include "util/json.hpp"

namespace quittel::validation {

// The totals group of a CII or UBL text (BT-106 … BT-115; BT-110 in the invoice currency).
// Absent members stay nullopt; an unreadable text gives all nullopt.
struct StatedTotals {
  std::optional<std::string> lineNetTotal, allowanceTotal, chargeTotal, taxExclusive, taxTotal, taxInclusive, prepaid,
      rounding, payable;
};
StatedTotals readStatedTotals(std::string_view xml);

struct TotalComparison {
  std::string term;   // "BT-115"
  std::string label;  // German name of the term
  std::optional<std::string> stated;
  std::string computed;
  bool differs = false;  // stated and computed are different amounts (an absent statement differs not)
};

// One row per total, in the order of the totals block; rows for allowances, charges, prepaid
// and rounding only when stated or computed non-zero.
std::vector<TotalComparison> compareTotals(const StatedTotals& stated, const invoice::Totals& computed);
Json toJson(const TotalComparison& row);

}  // namespace quittel::validation
