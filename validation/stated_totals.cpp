/*
 * Reads the totals an e-invoice states and sets them beside the computed ones. readStatedTotals
 * recognises the syntax by the root element's local name and maps CII and UBL elements onto the
 * same StatedTotals, keeping the amounts as trimmed text. compareTotals parses them as decimals
 * only when it builds its rows, so an unreadable amount still reaches the user as written. toJson
 * turns one row into its JSON form.
 */
#include "validation/stated_totals.hpp"

#include "invoice/decimal.hpp"
#include "validation/business_terms.hpp"
#include "xml/dom.hpp"

namespace quittel::validation {

namespace {

// An element that is missing, empty or all white space gives nullopt, so later code has one case
// for "not stated". For " 119.00\n" first is 1 and the last kept index is 6, so 6 characters are
// taken: "119.00".
std::optional<std::string> trimmedText(const xml::XmlElement& e) {
  if (!e) return std::nullopt;
  std::string t = e.text();
  const auto first = t.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  return t.substr(first, t.find_last_not_of(" \t\r\n") - first + 1);
}

// The first of the elements whose currency is the invoice's, else the first.
std::optional<std::string> inCurrency(const std::vector<xml::XmlElement>& amounts, const std::optional<std::string>& currency) {
  // An invoice may state its tax total a second time in the accounting currency. With currency
  // "EUR" and the amounts 430.00 PLN and 100.00 EUR, the second is taken. Without a currency code
  // or a match, the first amount stands in.
  for (const auto& a : amounts) {
    if (currency && a.attribute("currencyID") == std::optional<std::string_view>(*currency)) return trimmedText(a);
  }
  return amounts.empty() ? std::nullopt : trimmedText(amounts.front());
}

// Absent values and text that does not parse count as zero as well. compareTotals uses this only
// to decide whether an optional row is worth showing.
bool isZero(const std::optional<std::string>& v) {
  if (!v) return true;
  const auto d = invoice::parseDecimal(*v);
  return !d || d->isZero();
}

}  // namespace

StatedTotals readStatedTotals(std::string_view text) {
  StatedTotals t;
  auto parsed = xml::parseXmlSafely(text);
  // An unparsable text gives the empty result instead of an error, the same answer as for an
  // unknown root element.
  if (!parsed.ok) return t;
  const xml::XmlElement root = parsed.value.root();
  if (root.localName() == "CrossIndustryInvoice") {
    const xml::XmlElement settlement = root.path({"SupplyChainTradeTransaction", "ApplicableHeaderTradeSettlement"});
    const xml::XmlElement sum = settlement.child("SpecifiedTradeSettlementHeaderMonetarySummation");
    const auto currency = trimmedText(settlement.child("InvoiceCurrencyCode"));
    t.lineNetTotal = trimmedText(sum.child("LineTotalAmount"));
    t.allowanceTotal = trimmedText(sum.child("AllowanceTotalAmount"));
    t.chargeTotal = trimmedText(sum.child("ChargeTotalAmount"));
    t.taxExclusive = trimmedText(sum.child("TaxBasisTotalAmount"));
    t.taxTotal = inCurrency(sum.children("TaxTotalAmount"), currency);
    t.taxInclusive = trimmedText(sum.child("GrandTotalAmount"));
    t.prepaid = trimmedText(sum.child("TotalPrepaidAmount"));
    t.rounding = trimmedText(sum.child("RoundingAmount"));
    t.payable = trimmedText(sum.child("DuePayableAmount"));
    return t;
  }
  if (root.localName() == "Invoice" || root.localName() == "CreditNote") {
    const xml::XmlElement sum = root.child("LegalMonetaryTotal");
    const auto currency = trimmedText(root.child("DocumentCurrencyCode"));
    t.lineNetTotal = trimmedText(sum.child("LineExtensionAmount"));
    t.allowanceTotal = trimmedText(sum.child("AllowanceTotalAmount"));
    t.chargeTotal = trimmedText(sum.child("ChargeTotalAmount"));
    t.taxExclusive = trimmedText(sum.child("TaxExclusiveAmount"));
    // UBL repeats the whole TaxTotal group per currency, so the amounts are gathered across the
    // groups before inCurrency chooses. A group without a TaxAmount is passed over.
    std::vector<xml::XmlElement> taxAmounts;
    for (const auto& total : root.children("TaxTotal")) {
      if (const auto amount = total.child("TaxAmount")) taxAmounts.push_back(amount);
    }
    t.taxTotal = inCurrency(taxAmounts, currency);
    t.taxInclusive = trimmedText(sum.child("TaxInclusiveAmount"));
    t.prepaid = trimmedText(sum.child("PrepaidAmount"));
    t.rounding = trimmedText(sum.child("PayableRoundingAmount"));
    t.payable = trimmedText(sum.child("PayableAmount"));
  }
  return t;
}

// Builds the rows from a fixed table whose order is the order of the output. The table holds
// references into both arguments, so it must not outlive the call.
std::vector<TotalComparison> compareTotals(const StatedTotals& s, const invoice::Totals& c) {
  struct Row {
    const char* term;
    const std::optional<std::string>& stated;
    const std::string& computed;
    bool optional;
  };
  const Row rows[] = {
      {"BT-106", s.lineNetTotal, c.lineNetTotal, false}, {"BT-107", s.allowanceTotal, c.allowanceTotal, true},
      {"BT-108", s.chargeTotal, c.chargeTotal, true},    {"BT-109", s.taxExclusive, c.taxExclusive, false},
      {"BT-110", s.taxTotal, c.taxTotal, false},         {"BT-112", s.taxInclusive, c.taxInclusive, false},
      {"BT-113", s.prepaid, c.prepaid, true},            {"BT-114", s.rounding, c.rounding, true},
      {"BT-115", s.payable, c.payable, false},
  };
  std::vector<TotalComparison> out;
  for (const Row& r : rows) {
    // An optional total is left out only when both sides are zero. With no prepaid amount stated
    // and 0.00 computed there is no row; with 50.00 computed the row appears, without a stated
    // value.
    if (r.optional && isZero(r.stated) && isZero(r.computed)) continue;
    TotalComparison cmp;
    cmp.term = r.term;
    // Falls back to the code itself, such as "BT-106", when the term has no name.
    cmp.label = std::string(businessTermName(r.term).value_or(r.term));
    cmp.stated = r.stated;
    cmp.computed = r.computed;
    if (r.stated) {
      const auto a = invoice::parseDecimal(*r.stated);
      const auto b = invoice::parseDecimal(r.computed);
      // Compares the parsed amounts, not their spelling. If either side cannot be parsed, the row
      // counts as differing. An absent statement never gets here and keeps the default false.
      cmp.differs = !a || !b || *a != *b;
    }
    out.push_back(std::move(cmp));
  }
  return out;
}

Json toJson(const TotalComparison& row) {
  Json j{{"term", row.term}, {"label", row.label}, {"computed", row.computed}, {"differs", row.differs}};
  // The key is left out when nothing was stated, so a reader can tell that from a stated zero.
  if (row.stated) j["stated"] = *row.stated;
  return j;
}

}  // namespace quittel::validation
