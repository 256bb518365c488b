#pragma once
// Invoice lines and the sums a document states: the line table under a header row (or
// free-form lines of the kind "2 Std x 80,00 € = 160,00 €"), the net, VAT and gross amounts
// printed below it, and the comparison of those with the program's own calculation.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "invoice/decimal.hpp"
#include "invoice/model.hpp"
#include "recognition/grid.hpp"

namespace quittel::recognition {

struct RecognizedLine {
  invoice::InvoiceLine line;  // vatRate may be empty until completed
  std::vector<std::string> sources;
  bool rateFound = false;
  bool unitFound = false;
  std::optional<std::string> statedTotal;
  // What the rate column holds where it is no rate: a code such as "A" or "2" that the totals
  // block explains.
  std::optional<std::string> rateCode;
  // A line of gross prices turned into net prices: its amount as printed, with VAT.
  std::optional<std::string> grossAmount;
};

struct LineTable {
  std::vector<std::size_t> header;        // item indices; empty for free-form lines
  std::map<std::string, double> columns;  // column kind -> gx of its header item
  double headerGy = 0;
  double endGy = 0;
  std::string group;
  std::string area;
  std::optional<std::string> qtyUnit;
  bool loose = false;
};

struct StatedAmount {
  std::string amount;
  std::vector<std::string> sources;
  std::optional<std::string> rate;
  // Document allowances and charges: the row's words before the amount ("Rabatt 5 %").
  std::optional<std::string> label;
  // A tax row of a breakdown (base, rate, tax): the base whose tax at the rate is the amount.
  std::optional<std::string> base;
};

struct StatedSums {
  // The sum of the line amounts where the document prints one apart from the net (a line
  // total before document allowances and charges).
  std::optional<StatedAmount> lineTotal;
  std::optional<StatedAmount> net;
  std::optional<StatedAmount> gross;
  std::vector<StatedAmount> taxes;
  // Document allowances (negative) and charges printed among the sums, one by one and as totals
  // ("Gesamtbetrag der Zuschläge"); the lines and these give the net.
  std::vector<StatedAmount> adjustments;
  std::vector<StatedAmount> adjustmentTotals;
  // After the gross: what was paid already (positive) and what remains to be paid.
  std::optional<StatedAmount> prepaid;
  std::optional<StatedAmount> payable;
  std::vector<std::optional<std::string>> lines;
};

struct LineReading {
  std::optional<LineTable> table;
  std::vector<RecognizedLine> lines;
  std::vector<invoice::Finding> findings;
  // A row under the items that sums them (it ends the table).
  std::optional<StatedAmount> lineTotal;
  // Allowance and charge rows the table ended on (after its last item), as the table's columns
  // give them: the amount (an allowance negative), the VAT rate or percentage, the row's words.
  std::vector<StatedAmount> adjustments;
};

// The table (header detection and reading), else free-form lines.
LineReading readLines(const GridIndex& grid);
// Without a line table: the rows right above the printed net, each a text and an amount at its
// end, whose amounts come to the net to the cent (an invoice of one or a few lines without a
// table head). Nothing where they do not.
std::vector<RecognizedLine> linesRightAboveTheNet(const GridIndex& grid, const StatedAmount& net);
// Whether an item lies inside the table (same group, from the header row to the row before
// its end).
bool insideTable(const GridItem& item, const LineTable& table);
// The sums printed below the table, or from the top without a table.
StatedSums readStatedSums(const GridIndex& grid, const std::optional<LineTable>& table);
// Takes the table's own sum row as the line total where the rows below name none, and the line
// total as the net where no net is printed and the gross less the tax gives it.
void completeStatedSums(StatedSums& sums, const std::optional<StatedAmount>& tableSum);
// The VAT the stated taxes come to: amounts printed twice count once, and one that is the sum
// of the others is the total.
std::optional<invoice::Decimal> statedTaxTotal(const std::vector<StatedAmount>& taxes);

// A page that states its tax but prints no rate: the rate for which the tax of the net (the
// tax row's base, else the stated net, else the gross less the tax) is the stated tax to the
// cent, of the seller's country's rates first, then a whole percent, is set on the tax rows, so
// that the lines without a printed rate take it. Nothing where a line's printed rate is another
// or no rate fits. A rate that is none of the country's comes with a warning to check it.
std::optional<invoice::Finding> rateFromNetAndTax(StatedSums& stated, const std::vector<RecognizedLine>& lines,
                                                  const std::string& sellerCountry);

// Completes rates and categories for the tax case and returns the line confidence; adds the
// findings RECOG-RATE, RECOG-TAX-CONFLICT and RECOG-GROSS-PRICES.
double completeLines(std::vector<RecognizedLine>& lines, const std::string& taxCase, const StatedSums& stated,
                     bool tableFound, std::vector<invoice::Finding>& findings);

// Holds the lines against the stated net (else the stated gross less the stated VAT): the
// lines' amounts (quantity × price, to the cent) must add up to it, or to the gross where the
// lines carry gross prices. Rows that restate others (a subtotal or carry-over read as an item,
// an item read twice) are removed when that makes the sum agree. When no reading agrees, the
// lines stay as read and the finding RECOG-SUM-MISMATCH names both amounts.
std::optional<invoice::Finding> reconcileLines(std::vector<RecognizedLine>& lines, const StatedSums& stated,
                                               const std::string& currency);

// The document allowances and charges printed among the sums as the invoice carries them
// (BG-20, BG-21): the ones printed one by one, else their totals; amounts as positive values,
// the reason from the row's words, the VAT rate the one the lines and stated taxes give (or
// one entry per rate where the taxes say so: shared in proportion to the groups' nets, moved by
// the fewest cents that make each group's stated tax come out to the cent), and a percentage with
// its base where the row names one that gives the amount. `taken` is false (and the lists empty)
// where the lines alone already give the stated net, so that the allowances and charges would
// count twice. Where no sharing gives the stated taxes, the proportional one is taken and
// `split` (RECOG-ADJUSTMENT-SPLIT) names each rate's tax as stated and as it comes out.
struct DocumentAdjustments {
  std::vector<invoice::AllowanceCharge> allowances;
  std::vector<invoice::AllowanceCharge> charges;
  bool taken = false;
  std::optional<invoice::Finding> split;
  // Worked out from the bases of the tax breakdown alone, none printed on its own.
  bool fromBreakdown = false;
};
DocumentAdjustments documentAdjustments(const std::vector<RecognizedLine>& lines, const StatedSums& stated,
                                        const std::string& currency = "EUR");

// RECOG-SUM-MISMATCH for an invoice of which only the document allowances and charges were
// taken, no lines: the invoice's totals are only theirs until the lines are entered, and the
// finding says what the lines must come to by the stated sums. Nothing where there are lines.
std::optional<invoice::Finding> missingLinesFinding(const std::vector<RecognizedLine>& lines, const StatedSums& stated,
                                                    const std::string& currency, const DocumentAdjustments& made);

// RECOG-ADJUSTMENTS: the document allowances and charges printed among the sums, and whether
// the invoice took them over; nothing when there are none.
std::optional<invoice::Finding> adjustmentsFinding(const StatedSums& stated, const std::string& currency,
                                                   const DocumentAdjustments& made);

// Compares the stated sums with the calculation of the invoice; empty when it cannot be
// calculated.
std::vector<invoice::Finding> checkStatedTotals(const invoice::Invoice& invoice, const StatedSums& stated);

Json toJson(const StatedSums& sums);
// The record `toJson` writes (also as the interface hands it back); members of the wrong type
// count as absent.
StatedSums statedSumsFromJson(const Json& j);

}  // namespace quittel::recognition
