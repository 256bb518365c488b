#pragma once
// The grid that recognition and templates work on: every text of a document as an item with
// a grid column and row, whether it came from a sheet cell, a table cell or a paragraph.
#include <optional>
#include <string>
#include <vector>

#include "recognition/document.hpp"

namespace quittel::recognition {

struct GridItem {
  std::string id;
  std::string text;  // normalised
  std::string area;
  double gx = 0;
  double gy = 0;
  std::string group;  // "s:<sheet>", "<area>:t<table>" or "<area>:p"
  CellValue value;
  std::optional<std::string> date;
  std::optional<bool> bold;
  bool percent = false;  // a sheet cell whose number format shows a percentage
  std::optional<double> size, x, y;
  std::optional<double> page;  // PDF lines: the page they stand on
  // PDF lines: the positioned pieces of this item's text (see TextSpan), in reading order.
  std::vector<TextSpan> spans;

  std::optional<double> number() const {
    if (std::holds_alternative<double>(value)) return std::get<double>(value);
    return std::nullopt;
  }
};

// No-break and figure spaces and control characters become spaces, runs of white space one
// space, and the result is trimmed.
std::string normalizeText(std::string_view text);

std::vector<GridItem> toGrid(const SourceDocument& doc);

// Rows and neighbour lookups over the grid items.
class GridIndex {
 public:
  explicit GridIndex(std::vector<GridItem> items);

  const std::vector<GridItem>& items() const { return items_; }
  // Rows: items of the same area and grid row, sorted by gx; rows sorted by gy.
  const std::vector<std::vector<std::size_t>>& rows() const { return rows_; }
  const GridItem& at(std::size_t i) const { return items_[i]; }
  // The row list position of the item's row.
  std::size_t rowOf(std::size_t item) const { return rowOf_[item]; }
  // First item of the item's row with gx greater than the item's gx + 0.01.
  std::optional<std::size_t> rightOf(std::size_t item) const;
  // Nearest item of the same area with gx within 0.01 and gy above the item's and at most two
  // rows further down.
  std::optional<std::size_t> below(std::size_t item) const;

 private:
  std::vector<GridItem> items_;
  std::vector<std::vector<std::size_t>> rows_;
  std::vector<std::size_t> rowOf_;
};

}  // namespace quittel::recognition
