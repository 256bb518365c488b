#include <gtest/gtest.h>

#include <cstdlib>

#include "invoice/totals.hpp"
#include "recognition/fields.hpp"

// Line tables of cells (a Word table, a spreadsheet) whose rows under the items are told apart by
// their arithmetic: a row that sums the items above ends the table, the same row between items
// is a subtotal or carry-over, and the header of another table, a tax row or an amount row that
// is no item end it. Every case is read as a Word table and as a sheet.
namespace quittel::recognition {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A Word document: the table rows as cells of table 1, the rows below as paragraphs of their
// non-empty cells.
SourceDocument wordTable(const Rows& table, const Rows& below) {
  SourceDocument doc;
  doc.source = "word";
  int order = 0;
  for (std::size_t r = 0; r < table.size(); ++r) {
    for (std::size_t c = 0; c < table[r].size(); ++c) {
      TextBlock b;
      b.order = order++;
      b.id = "t" + std::to_string(b.order);
      b.text = table[r][c];
      b.table = 1;
      b.row = static_cast<double>(r + 1);
      b.col = static_cast<double>(c + 1);
      b.paraInCell = 0;
      doc.blocks.push_back(b);
    }
  }
  for (const auto& row : below) {
    TextBlock b;
    b.order = order++;
    b.id = "p" + std::to_string(b.order);
    for (const auto& cell : row) {
      if (!cell.empty()) b.text += (b.text.empty() ? "" : " ") + cell;
    }
    doc.blocks.push_back(b);
  }
  return doc;
}

// A sheet: the table from row 3 on, the rows below in the same columns; cells that hold only a
// number in German notation carry it as a number.
SourceDocument sheetTable(const Rows& table, const Rows& below) {
  SourceDocument doc;
  doc.source = "xlsx";
  Rows all = table;
  all.insert(all.end(), below.begin(), below.end());
  for (std::size_t r = 0; r < all.size(); ++r) {
    for (std::size_t c = 0; c < all[r].size(); ++c) {
      const std::string& text = all[r][c];
      if (text.empty()) continue;
      SheetCell cell;
      cell.sheet = "R";
      cell.row = static_cast<double>(r + 3);
      cell.col = static_cast<double>(c + 1);
      cell.id = "R!" + std::string(1, static_cast<char>('A' + c)) + std::to_string(r + 3);
      cell.text = text;
      cell.value = text;
      if (text.find_first_not_of("-0123456789.,") == std::string::npos) {
        std::string plain;
        for (char ch : text) {
          if (ch == ',') plain += '.';
          else if (ch != '.') plain += ch;
        }
        cell.value = std::strtod(plain.c_str(), nullptr);
      }
      doc.cells.push_back(cell);
    }
  }
  return doc;
}

struct Format {
  const char* name;
  SourceDocument (*build)(const Rows&, const Rows&);
};
const Format formats[] = {{"Word", wordTable}, {"sheet", sheetTable}};

const std::vector<std::string> header = {"Pos.", "Bezeichnung", "Menge", "Einzelpreis", "Gesamt"};

std::vector<std::string> namesOf(const Recognition& r) {
  std::vector<std::string> names;
  for (const auto& l : r.lines) names.push_back(l.line.name);
  return names;
}

bool hasFinding(const Recognition& r, const std::string& rule) {
  for (const auto& f : r.findings) {
    if (f.ruleId == rule) return true;
  }
  return false;
}

// A row whose amount sums the items above it ends the table whatever its words, and is the line
// total; the same row between items (a carry-over, a subtotal) is no item and the table goes on
// to its own sum. The subtotal of the last section right before the sum of all is no line total.
TEST(CellTableArithmetic, SumRowsEndTheTableOrArePassedOver) {
  struct Case {
    const char* what;
    Rows table;
    Rows below;
    std::vector<std::string> names;
    const char* lineTotal;
    const char* net;
  };
  const Case cases[] = {
      {"sum row with words the vocabulary does not know",
       {header,
        {"1", "Suite monatlich", "1", "84,95", "84,95"},
        {"2", "Suite jährlich", "1", "719,40", "719,40"},
        {"", "Leistungen gesamt", "", "", "804,35"}},
       {{"", "zzgl. 19 % MwSt.", "", "", "152,83"}, {"", "Gesamtbetrag", "", "", "957,18"}},
       {"Suite monatlich", "Suite jährlich"},
       "804.35",
       "804.35"},
      {"carry-over between items",
       {header,
        {"1", "Apfel", "2", "1,50", "3,00"},
        {"2", "Birne", "4", "0,50", "2,00"},
        {"", "Übertrag", "", "", "5,00"},
        {"3", "Kirsche", "3", "1,00", "3,00"},
        {"", "Summe netto", "", "", "8,00"}},
       {{"", "Gesamtbetrag", "", "", "9,52"}},
       {"Apfel", "Birne", "Kirsche"},
       "8",
       "8"},
      {"subtotals of two sections",
       {header,
        {"1", "Fliesen", "10", "20,00", "200,00"},
        {"", "Zwischensumme Material", "", "", "200,00"},
        {"2", "Verlegen", "4", "45,00", "180,00"},
        {"3", "Fugen", "2", "30,00", "60,00"},
        {"", "Zwischensumme Arbeit", "", "", "240,00"},
        {"", "Summe netto", "", "", "440,00"}},
       {{"", "zzgl. 19 % MwSt.", "", "", "83,60"}, {"", "Gesamtbetrag", "", "", "523,60"}},
       {"Fliesen", "Verlegen", "Fugen"},
       "440",
       "440"},
  };
  for (const auto& f : formats) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(f.name) + ": " + c.what);
      Recognition r = recognizeInvoice(f.build(c.table, c.below));
      EXPECT_EQ(namesOf(r), c.names);
      ASSERT_TRUE(r.stated.lineTotal.has_value());
      EXPECT_EQ(r.stated.lineTotal->amount, c.lineTotal);
      ASSERT_TRUE(r.stated.net.has_value());
      EXPECT_EQ(r.stated.net->amount, c.net);
      EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
    }
  }
}

// Rows under the items that are no items end the table: the header of another table (its rows
// are no items either), a tax row that starts with no sum word, and an amount row whose quantity
// cell holds a percentage once no item follows it. Such a row between items (a line discount
// under its item) stays with the lines.
TEST(CellTableArithmetic, RowsThatAreNoItemsEndTheTable) {
  struct Case {
    const char* what;
    Rows table;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"header of an allowances table",
       {header,
        {"1", "Zitronensäure", "100", "1,00", "100,00"},
        {"2", "Mischpalette", "2", "29,10", "58,20"},
        {"Art", "Grund", "Basisbetrag", "Steuer", "Betrag"},
        {"Abschlag", "Rechnungsrabatt", "100,00", "19 %", "-2,00"}},
       {"Zitronensäure", "Mischpalette"}},
      {"tax row without a sum word",
       {header,
        {"1", "Kaffee", "2", "2,50", "5,00"},
        {"", "enthaltene MwSt. 19 %", "", "", "0,95"}},
       {"Kaffee"}},
      {"discount between items and after the last",
       {header,
        {"1", "Beratung", "2", "80,00", "160,00"},
        {"", "Rabatt", "10 %", "", "-16,00"},
        {"2", "Anfahrt", "1", "25,00", "25,00"},
        {"", "Rabatt", "5 %", "", "-8,45"}},
       {"Beratung", "Rabatt", "Anfahrt"}},
  };
  for (const auto& f : formats) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(f.name) + ": " + c.what);
      Recognition r = recognizeInvoice(f.build(c.table, {}));
      EXPECT_EQ(namesOf(r), c.names);
      for (const auto& l : r.lines) EXPECT_FALSE(l.line.description.has_value()) << l.line.name;
    }
  }
}

// The tax row and the discount after the last item, left out of the table, are read as sums:
// the tax the gross-price total contains, the discount on the whole invoice before the net.
TEST(CellTableArithmetic, RowsEndingTheTableAreReadAsSums) {
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    Recognition r = recognizeInvoice(f.build({header,
                                              {"1", "Beratung", "2", "80,00", "160,00"},
                                              {"2", "Anfahrt", "1", "25,00", "25,00"},
                                              {"", "Rabatt", "5 %", "", "-9,25"}},
                                             {{"", "Summe netto", "", "", "175,75"},
                                              {"", "zzgl. 19 % MwSt.", "", "", "33,39"},
                                              {"", "Gesamtbetrag", "", "", "209,14"}}));
    EXPECT_EQ(namesOf(r), (std::vector<std::string>{"Beratung", "Anfahrt"}));
    ASSERT_EQ(r.stated.adjustments.size(), 1u);
    EXPECT_EQ(r.stated.adjustments[0].amount, "-9.25");
    EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
  }
}

}  // namespace
}  // namespace quittel::recognition
