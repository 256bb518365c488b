#pragma once
// Pieces shared by the line readers of recognition/: the column words of a table header, the
// sum patterns that end a table and label the stated sums, and the line built from one row.
// Private to the recognition library.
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

bool startsWithDigit(const std::string& t);
// The amount of an item: its cell number, else its whole text as an amount.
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

invoice::Finding noLinesFinding();
// A rate column's text that is no rate but a short code ("A", "2", "B*"), else nothing.
std::optional<std::string> rateCodeOf(const std::string& text);

// A table of positioned pieces (PDF) whose header starts at row r (one or two rows), or
// nothing when the row heads no table.
bool positionedRow(const GridIndex& grid, const std::vector<std::size_t>& row);
std::optional<LineReading> readPositionedTableAt(const GridIndex& grid, std::size_t r);
// Item rows of positioned pieces found without a header: consecutive rows whose numbers fit
// quantity × price = amount, with the text rows right under them as descriptions. A single such
// row counts only when a later row restates its amount.
LineReading readAnchoredRows(const GridIndex& grid);

}  // namespace quittel::recognition::lineparts
