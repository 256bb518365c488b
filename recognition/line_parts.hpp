#pragma once
// Pieces shared by the line readers of recognition/: the column words of a table header, the
// sum patterns that end a table and label the stated sums, and the line built from one row.
// Private to the recognition library.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "invoice/decimal.hpp"
#include "invoice/model.hpp"
#include "recognition/grid.hpp"
#include "recognition/lines.hpp"
#include "recognition/regex.hpp"
#include "recognition/values.hpp"

namespace quittel::recognition::lineparts {

// The column a normalised header word names ("menge" -> "qty"), or nothing.
std::optional<std::string> columnOf(const std::string& normalized);
// The column of a head cut short at its cell's edge ("Einhei" of "Einheit", "Stüc" of "Stück"):
// of the column words a few letters longer that start with it, the shortest, or nothing.
std::optional<std::string> clippedColumnWord(const std::string& normalized);
// The column a header text names: the whole text, else its first word.
std::optional<std::string> classifyHeader(const std::string& text);
// The column a compound header word ends in ("zeilenbetrag" -> "total"), normalised, or nothing.
std::optional<std::string> compoundKind(const std::string& normalized);
// "Item" names the text column when there is no other, else the number column.
std::string itemKind(bool nameColumn);

// Patterns over normalised labels: the start of a sum row (which ends a table), and the labels
// of the stated net, VAT and gross.
const Regex& tableEnd();
const Regex& totalNet();
// The sum of the line amounts before document allowances and charges ("Positionssumme").
const Regex& totalLines();
const Regex& totalTax();
const Regex& totalGross();

// A currency code or sign standing alone ("EUR", "€").
const Regex& currencyCode();
// An amount printed before its label ("805,75 € Rechnungsbetrag", "1.234,00 EUR Gesamtbetrag"):
// the amount and the words after it, which start with a letter.
std::optional<std::pair<std::string, std::string>> leadingAmount(const std::string& text);
// A label as the vocabulary compares it (normalised), without an amount printed before it.
std::string labelKey(const std::string& text);
bool startsWithDigit(const std::string& t);
// The amount of an item: its cell number, else its whole text as an amount; nothing for a
// percentage.
std::optional<std::string> amountOfItem(const GridItem& item);
std::string round4(const invoice::Decimal& d);

// An item line from what was read in its row: a missing price comes from the amount and the
// quantity; without either there is no line. The unit falls back to the one the quantity column
// names, then to pieces; the category is taken only when it is a known code.
std::optional<RecognizedLine> itemLine(std::size_t count, const std::string& name,
                                       const std::optional<QuantityValue>& qty, std::optional<std::string> price,
                                       const std::optional<std::string>& total, std::optional<std::string> unit,
                                       const std::optional<std::string>& tableUnit,
                                       const std::optional<std::string>& rate, const std::string& category);

// A line's amount: the one printed, else quantity × price to the cent.
std::optional<invoice::Decimal> lineAmountOf(const RecognizedLine& l);
// The sum of the stated amounts (allowances as negative, charges as positive numbers), or
// nothing when one of them is no number.
inline std::optional<invoice::Decimal> sumOfAmounts(const std::vector<StatedAmount>& list) {
  invoice::Decimal sum;
  for (const auto& a : list) {
    auto d = invoice::parseDecimal(a.amount);
    if (!d) return std::nullopt;
    sum += *d;
  }
  return sum;
}

// Whether an amount printed under items sums them: the lines since the last sum row (a
// subtotal), or with `orAll` all lines so far (a carry-over restated). Every line counted must
// have a known amount.
bool sumsLinesAbove(const std::vector<RecognizedLine>& lines, std::size_t from, const std::string& amount,
                    bool orAll);

// A tax row that does not start with a sum word ("enthaltene MwSt. 19 %", "incl. 20 % VAT"): a tax
// word and a percentage in its text.
bool taxRowText(const std::string& text);

// What a row under the items is that states an amount but neither quantity nor price, and sums
// nothing: an allowance or a charge by its words (see adjustmentKindOf; an allowance's amount
// negative or given with its percentage), else an allowance where its amount is negative and the
// percentage it names of the item above; otherwise nothing (a flat fee, a note).
std::optional<std::string> amountRowKind(const std::string& text, const std::string& amount,
                                         const std::vector<RecognizedLine>& lines);

// A discount printed under its item ("Rabatt 10 %  -16,00"): the line it belongs to, and that
// line's price and amount net of it. Where the item's printed amount already is net of it (2 ×
// 80,00 = 144,00 over "Rabatt 10 % -16,00") only its reason is added.
struct LineDiscount {
  std::size_t line = 0;
  std::string text;  // the row as printed, the discount's reason
  std::vector<std::string> sources;
  std::string netPrice, netAmount;
  bool alreadyNet = false;
};
// An allowance or charge row as the sums state one: the amount signed by its kind ("allowance"
// negative), the percentage its words name, else the rate of its rate column, and its words.
StatedAmount adjustmentOfRow(const std::string& kind, const std::string& amount, const std::string& words,
                             const std::string& rateText, std::vector<std::string> sources);

// The discount a row of `text` and `amount` gives the last line: an amount below the line's
// (the percentage the row names of it, where it names one), whose net amount a price to four
// places gives to the cent. Nothing otherwise.
std::optional<LineDiscount> lineDiscountOf(const std::vector<RecognizedLine>& lines, const std::string& text,
                                           const std::string& amount, std::vector<std::string> sources);
// The line's price and amount net of the discount; its text added to the line's description.
void applyLineDiscount(RecognizedLine& line, const LineDiscount& d);

// The rows under items that sum them or are no items, as a table is read. The first such row
// after the last item is where the table ends (and the amount of a sum row there is the line
// total); an item after it shows it to be a subtotal, a carry-over ("Übertrag") or a note under
// its item, and the table goes on. Table readers of cells and of positioned pieces decide by it
// alike.
class SumRows {
 public:
  using Places = std::vector<std::pair<double, double>>;
  // The line total a row states when `amount` sums the lines above it (see sumsLinesAbove);
  // `orAll` takes a carry-over restating all lines too.
  bool sums(const std::vector<RecognizedLine>& lines, const std::string& amount, bool orAll) const {
    return sumsLinesAbove(lines, from_, amount, orAll);
  }
  std::size_t linesSince(const std::vector<RecognizedLine>& lines) const { return lines.size() - from_; }
  // A row (at `at`) that sums the lines read so far; `lastRead` is where the table ends if it is
  // the end. Of several sum rows in a row the first is where the table ends, and its amount is
  // the line total; unless it summed only the last section and a later one sums all lines
  // ("Zwischensumme" of the last section, then "Summe netto"): then the subtotal is part of the
  // table and the later row its sum.
  void sumRow(const std::vector<RecognizedLine>& lines, const Places& places, double lastRead, StatedAmount amount,
              double at) {
    from_ = lines.size();
    const double previousAt = lastAt_;
    lastAt_ = at;
    if (!row_) {
      row_ = Row{lines, places, lastRead, std::move(amount)};
      return;
    }
    if (row_->amount && !sumsLinesAbove(row_->lines, row_->lines.size(), row_->amount->amount, true) &&
        sumsLinesAbove(row_->lines, row_->lines.size(), amount.amount, true)) {
      row_->amount = std::move(amount);
      row_->lastRead = std::max(row_->lastRead, previousAt);
    }
  }
  // A row with an amount that is no item (a discount, a charge with its percentage).
  void noItemRow(const std::vector<RecognizedLine>& lines, const Places& places, double lastRead) {
    if (!row_) row_ = Row{lines, places, lastRead, std::nullopt};
  }
  // A discount under the last line: that line's own where items follow, else (after the last
  // item) the first of the sums, an allowance on the whole invoice.
  void discountRow(const std::vector<RecognizedLine>& lines, const Places& places, double lastRead, LineDiscount d) {
    noItemRow(lines, places, lastRead);
    discounts_.push_back(std::move(d));
  }
  // An allowance or charge row: one on the whole invoice if the table ends before the next item.
  void adjustmentRow(StatedAmount a) {
    if (row_) adjustments_.push_back(std::move(a));
  }
  bool pending() const { return row_.has_value(); }
  // An item follows: the rows before it were inside the table, and the discounts among them
  // belong to the lines they stand under.
  void item(std::vector<RecognizedLine>& lines) {
    for (const auto& d : discounts_) {
      if (d.line < lines.size()) applyLineDiscount(lines[d.line], d);
    }
    discounts_.clear();
    adjustments_.clear();
    row_.reset();
  }
  // At the end of the table: the lines, places and end as they were at the first sum row after
  // the last item, and its amount as the line total.
  void finish(LineReading& out, Places& places, double& lastRead) {
    if (!row_) return;
    out.lines = std::move(row_->lines);
    places = std::move(row_->places);
    lastRead = row_->lastRead;
    out.lineTotal = std::move(row_->amount);
    // The subtotal of the last section only (earlier sections had theirs) is no total of the lines.
    if (out.lineTotal && !sumsLinesAbove(out.lines, out.lines.size(), out.lineTotal->amount, true)) {
      out.lineTotal.reset();
    }
    out.adjustments = std::move(adjustments_);
    adjustments_.clear();
    row_.reset();
    discounts_.clear();
  }

 private:
  struct Row {
    std::vector<RecognizedLine> lines;
    Places places;
    double lastRead = 0;
    std::optional<StatedAmount> amount;  // nothing for a row that is no sum
  };
  std::optional<Row> row_;
  std::vector<LineDiscount> discounts_;  // under lines, until an item follows
  std::vector<StatedAmount> adjustments_;  // allowance and charge rows since the first row that is no item
  std::size_t from_ = 0;  // the first line after the last sum row
  double lastAt_ = 0;     // where the last sum row stands
};

invoice::Finding noLinesFinding();
// An article number as tables print it: one word with a digit ("10400", "BR-4471", "ZS997").
bool articleCode(const std::string& text);
// A rate column's text that is no rate but a short code ("A", "2", "B*"), else nothing.
std::optional<std::string> rateCodeOf(const std::string& text);
// Whether a column the header does not name is the rate column, by what the item rows hold in
// it (`texts`, one per item row that has one, of `itemRows` rows): every item row a rate code or
// a percentage, at most three different codes, at least two rows.
bool rateCodeColumn(const std::vector<std::string>& texts, std::size_t itemRows);

// A table of positioned pieces (PDF) whose header starts at row r (one or two rows), or
// nothing when the row heads no table.
bool positionedRow(const GridIndex& grid, const std::vector<std::size_t>& row);
std::optional<LineReading> readPositionedTableAt(const GridIndex& grid, std::size_t r);
// Item rows of positioned pieces found without a header: consecutive rows whose numbers fit
// quantity × price = amount, with the text rows right under them as descriptions. A single such
// row counts only when a later row restates its amount.
LineReading readAnchoredRows(const GridIndex& grid);

}  // namespace quittel::recognition::lineparts
