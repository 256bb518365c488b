#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "invoice/totals.hpp"
#include "recognition/fields.hpp"
#include "recognition/line_parts.hpp"
#include "tests/recognition/pdf_lines.hpp"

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

// A PDF page: the rows as lines of positioned pieces, one piece per word; texts start at their
// column's left edge, numbers end at its right edge (columns of the five-column header below, or
// of six with a narrow one before the last).
SourceDocument pdfTable(const Rows& table, const Rows& below) {
  static const std::pair<double, double> five[] = {{50, 70}, {100, 160}, {330, 360}, {400, 450}, {490, 530}};
  static const std::pair<double, double> six[] = {{50, 70}, {100, 160}, {330, 360}, {400, 450}, {465, 477}, {490, 530}};
  const bool sixColumns = !table.empty() && table.front().size() == 6;
  const auto* columns = sixColumns ? six : five;
  const std::size_t count = sixColumns ? 6 : 5;
  std::vector<std::vector<Piece>> lines;
  Rows all = table;
  all.insert(all.end(), below.begin(), below.end());
  for (const auto& row : all) {
    std::vector<Piece> pieces;
    for (std::size_t c = 0; c < row.size() && c < count; ++c) {
      std::vector<std::string> words;
      for (std::size_t pos = 0; pos < row[c].size();) {
        std::size_t space = row[c].find(' ', pos);
        if (space == std::string::npos) space = row[c].size();
        if (space > pos) words.push_back(row[c].substr(pos, space - pos));
        pos = space + 1;
      }
      double width = 0;
      for (const auto& w : words) width += 5.0 * static_cast<double>(w.size()) + 3;
      const bool number = !words.empty() && words.back().find_first_not_of("-0123456789.,") == std::string::npos;
      double x = number ? columns[c].second - width + 3 : columns[c].first;
      for (const auto& w : words) {
        pieces.push_back(Piece{w, x, x + 5.0 * static_cast<double>(w.size())});
        x += 5.0 * static_cast<double>(w.size()) + 3;
      }
    }
    lines.push_back(std::move(pieces));
  }
  return pdfLines(lines);
}

// A Word document of several tables: before each the paragraphs `before[t]` (a heading, a page
// break's empty paragraph), each table a table of its own, then the rows below as paragraphs.
SourceDocument wordTables(const std::vector<Rows>& tables, const std::vector<Rows>& before, const Rows& below) {
  SourceDocument word;
  word.source = "word";
  int order = 0;
  auto paragraph = [&](const std::vector<std::string>& cells) {
    TextBlock b;
    b.order = order++;
    b.id = "p" + std::to_string(b.order);
    for (const auto& cell : cells) {
      if (!cell.empty()) b.text += (b.text.empty() ? "" : " ") + cell;
    }
    word.blocks.push_back(b);
  };
  for (std::size_t t = 0; t < tables.size(); ++t) {
    if (t < before.size()) {
      for (const auto& row : before[t]) paragraph(row);
    }
    for (std::size_t r = 0; r < tables[t].size(); ++r) {
      for (std::size_t c = 0; c < tables[t][r].size(); ++c) {
        TextBlock b;
        b.order = order++;
        b.id = "t" + std::to_string(b.order);
        b.text = tables[t][r][c];
        b.table = static_cast<double>(t + 1);
        b.row = static_cast<double>(r + 1);
        b.col = static_cast<double>(c + 1);
        b.paraInCell = 0;
        word.blocks.push_back(b);
      }
    }
  }
  for (const auto& row : below) paragraph(row);
  return word;
}

struct Format {
  const char* name;
  SourceDocument (*build)(const Rows&, const Rows&);
};
const Format formats[] = {{"Word", wordTable}, {"sheet", sheetTable}};
const Format everyFormat[] = {{"Word", wordTable}, {"sheet", sheetTable}, {"PDF", pdfTable}};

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
      {"sum row with unknown words in another column than the items' text",
       {header,
        {"1", "Tasse", "2", "30,00", "60,00"},
        {"2", "Teller", "4", "10,00", "40,00"},
        {"", "", "Warenkorb", "", "100,00"}},
       {{"", "zzgl. 19 % MwSt.", "", "", "19,00"}, {"", "Gesamtbetrag", "", "", "119,00"}},
       {"Tasse", "Teller"},
       "100",
       "100"},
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

// Tables one under the other with the same header, each under a heading of its own and with its
// subtotal (hours, then material), the invoice's sums under the last: the items of all tables
// are the lines, and neither subtotal is taken for the total of the lines. In Word each is a
// table of its own; the sheet and the PDF have them in one run of rows.
TEST(CellTableArithmetic, ItemsInTablesOfTheSameHeader) {
  const std::vector<Rows> tables = {
      {header, {"1", "Monteur", "5,5", "64,00", "352,00"}, {"2", "Helfer", "3", "46,00", "138,00"},
       {"", "Summe Arbeitsleistung", "", "", "490,00"}},
      {header, {"3", "Pumpe", "1", "289,00", "289,00"}, {"4", "Kupferrohr", "4", "11,80", "47,20"},
       {"", "Summe Material", "", "", "336,20"}}};
  const std::vector<std::string> headings = {"Arbeitsleistung", "Material"};
  const Rows sums = {{"", "Nettobetrag", "", "", "826,20"},
                     {"", "MwSt. 19 %", "", "", "156,98"},
                     {"", "Bruttobetrag", "", "", "983,18"}};
  Rows rows;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    rows.push_back({headings[t]});
    rows.insert(rows.end(), tables[t].begin(), tables[t].end());
  }
  const SourceDocument word = wordTables(tables, {{{headings[0]}}, {{headings[1]}}}, sums);
  const std::pair<const char*, SourceDocument> docs[] = {
      {"Word", word}, {"sheet", sheetTable(rows, sums)}, {"PDF", pdfTable(rows, sums)}};
  for (const auto& [what, doc] : docs) {
    SCOPED_TRACE(what);
    Recognition r = recognizeInvoice(doc);
    EXPECT_EQ(namesOf(r), (std::vector<std::string>{"Monteur", "Helfer", "Pumpe", "Kupferrohr"}));
    ASSERT_TRUE(r.stated.net.has_value());
    EXPECT_EQ(r.stated.net->amount, "826.2");
    if (r.stated.lineTotal) {
      EXPECT_EQ(r.stated.lineTotal->amount, "826.2");
    }
    EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
  }
}

// A table over two pages: in Word a table on each page, the header repeated, the first part
// ending in a subtotal and the second starting with the amount carried over; the sheet and the
// PDF have the parts in one run of rows. The items of both parts are the lines, whether the
// amount column's head is a known word or one only the rows' arithmetic shows ("Wert").
TEST(CellTableArithmetic, TableOverTwoPagesWithTheAmountCarriedOver) {
  struct Case {
    const char* amountHead;
    const char* subtotal;
    const char* carried;
  };
  const Case cases[] = {{"Gesamt", "Zwischensumme", "Übertrag"},
                        {"Wert", "Übertrag", "Übertrag von Seite 1"},
                        {"Wert", "Summe Seite 1", "Vortrag"}};
  for (const auto& c : cases) {
    const std::vector<std::string> head = {"Pos.", "Bezeichnung", "Menge", "Preis", c.amountHead};
    const std::vector<Rows> parts = {
        {head, {"1", "Abzweigdose", "12", "2,45", "29,40"}, {"2", "Wago-Klemme", "50", "0,38", "19,00"},
         {"", c.subtotal, "", "", "48,40"}},
        {head, {"", c.carried, "", "", "48,40"}, {"3", "Steckdose", "8", "3,90", "31,20"},
         {"4", "Dübel", "4", "3,10", "12,40"}}};
    const Rows sums = {{"", "Warenwert", "", "", "92,00"}, {"", "MwSt. 19 %", "", "", "17,48"},
                       {"", "Rechnungsbetrag", "", "", "109,48"}};
    Rows rows = parts[0];
    rows.insert(rows.end(), parts[1].begin(), parts[1].end());
    const std::pair<const char*, SourceDocument> docs[] = {{"Word", wordTables(parts, {{}, {{""}}}, sums)},
                                                           {"sheet", sheetTable(rows, sums)},
                                                           {"PDF", pdfTable(rows, sums)}};
    for (const auto& [what, doc] : docs) {
      SCOPED_TRACE(std::string(what) + ": " + c.amountHead + ", " + c.subtotal + ", " + c.carried);
      Recognition r = recognizeInvoice(doc);
      EXPECT_EQ(namesOf(r), (std::vector<std::string>{"Abzweigdose", "Wago-Klemme", "Steckdose", "Dübel"}));
      ASSERT_TRUE(r.stated.net.has_value());
      EXPECT_EQ(r.stated.net->amount, "92");
      EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
    }
  }
}

// Over three pages the amount carried from the second page to the third is the sum of all lines
// so far, not of the second part's, whether named a carry-over or a subtotal: the third part's
// items are lines too.
TEST(CellTableArithmetic, TableOverThreePagesCarriesAllLinesOver) {
  for (const char* carried : {"Übertrag", "Zwischensumme", "Summe Seite 2"}) {
    const std::vector<Rows> parts = {
        {header, {"1", "Abzweigdose", "12", "2,45", "29,40"}, {"2", "Wago-Klemme", "50", "0,38", "19,00"},
         {"", "Übertrag", "", "", "48,40"}},
        {header, {"", "Übertrag", "", "", "48,40"}, {"3", "Steckdose", "8", "3,90", "31,20"},
         {"", carried, "", "", "79,60"}},
        {header, {"", "Übertrag", "", "", "79,60"}, {"4", "Dübel", "4", "3,10", "12,40"}}};
    const Rows sums = {{"", "Summe netto", "", "", "92,00"}, {"", "MwSt. 19 %", "", "", "17,48"},
                       {"", "Rechnungsbetrag", "", "", "109,48"}};
    Rows rows;
    for (const auto& part : parts) rows.insert(rows.end(), part.begin(), part.end());
    const std::pair<const char*, SourceDocument> docs[] = {{"Word", wordTables(parts, {{}, {{""}}, {{""}}}, sums)},
                                                           {"sheet", sheetTable(rows, sums)},
                                                           {"PDF", pdfTable(rows, sums)}};
    for (const auto& [what, doc] : docs) {
      SCOPED_TRACE(std::string(what) + ", " + carried);
      Recognition r = recognizeInvoice(doc);
      EXPECT_EQ(namesOf(r), (std::vector<std::string>{"Abzweigdose", "Wago-Klemme", "Steckdose", "Dübel"}));
      EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
    }
  }
}

// A credit note of returns at prices including VAT: negative quantities and amounts at two rates,
// the sums headed by the amount credited ("Gutschriftsbetrag inkl. USt.") with the tax in it per
// rate. The prices become net prices per rate that give the net, each tax and the gross.
TEST(CellTableArithmetic, CreditNoteAtGrossPrices) {
  const Rows table = {{"Artikel", "Menge", "Preis inkl. USt", "USt", "Betrag inkl. USt"},
                      {"Wanderschuh", "-1", "119,00", "19 %", "-119,00"},
                      {"Trinkflasche", "-2", "14,28", "19 %", "-28,56"},
                      {"Wanderkarte", "-1", "9,63", "7 %", "-9,63"}};
  const Rows below = {{"", "Gutschriftsbetrag inkl. USt.", "", "", "-157,19"},
                      {"", "darin USt. 7 %", "", "", "-0,63"},
                      {"", "darin USt. 19 %", "", "", "-23,56"},
                      {"", "Nettobetrag", "", "", "-133,00"}};
  for (const auto& f : everyFormat) {
    SCOPED_TRACE(f.name);
    Recognition r = recognizeInvoice(f.build(table, below));
    ASSERT_EQ(namesOf(r), (std::vector<std::string>{"Wanderschuh", "Trinkflasche", "Wanderkarte"}));
    EXPECT_TRUE(hasFinding(r, "RECOG-GROSS-CONVERTED"));
    EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
    auto calc = invoice::calculate(r.invoice);
    ASSERT_TRUE(calc.ok);
    EXPECT_EQ(calc.value.totals.taxExclusive, "-133.00");
    EXPECT_EQ(calc.value.totals.taxInclusive, "-157.19");
  }
}

// A correction invoice whose quantities and amounts carry a typographic minus ("−6,5", "−278,20"):
// the lines are negative, and so are the sums.
TEST(CellTableArithmetic, NegativeLinesWithATypographicMinus) {
  const Rows table = {header, {"1", "Fliesen", "−6,5", "42,80", "−278,20"}, {"2", "Kleber", "−3", "18,90", "−56,70"}};
  const Rows below = {{"", "Summe netto", "", "", "−334,90"},
                      {"", "zzgl. 19 % USt.", "", "", "−63,63"},
                      {"", "Gesamtbetrag", "", "", "−398,53"}};
  for (const auto& f : everyFormat) {
    SCOPED_TRACE(f.name);
    Recognition r = recognizeInvoice(f.build(table, below));
    ASSERT_EQ(namesOf(r), (std::vector<std::string>{"Fliesen", "Kleber"}));
    EXPECT_EQ(r.lines[0].line.quantity, "-6.5");
    EXPECT_EQ(r.lines[0].line.netPrice, "42.8");
    EXPECT_EQ(r.lines[1].line.quantity, "-3");
    EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
    auto calc = invoice::calculate(r.invoice);
    ASSERT_TRUE(calc.ok);
    EXPECT_EQ(calc.value.totals.taxInclusive, "-398.53");
  }
}

// Heads in a trade's own words (a print shop's run, a price per piece, a caterer's dishes) make a
// line table like the usual ones, whatever heads the amount; a description head the vocabulary
// does not know is the item text's when it is the row's only unknown head.
TEST(CellTableArithmetic, HeadsInTradeWords) {
  const std::vector<std::string> heads[] = {{"Nr.", "Produkt", "Auflage", "je Stück", "€"},
                                             {"Nr.", "Artikel", "Stückzahl", "pro Einheit", "Summe"},
                                             {"Nr.", "Speisen und Getränke", "Anzahl", "Preis", "Gesamt"},
                                             // Swiss: the rate as "Ansatz", work and material as the text
                                             {"Nr.", "Arbeit / Material", "Menge", "Ansatz", "Total"}};
  for (const auto& f : everyFormat) {
    for (const auto& head : heads) {
      SCOPED_TRACE(std::string(f.name) + ": " + head[2] + " / " + head[3]);
      Recognition r = recognizeInvoice(f.build({head, {"1", "Flyer A5", "500", "0,12", "60,00"},
                                                {"2", "Plakat A2", "40", "2,50", "100,00"}},
                                               {{"", "Summe netto", "", "", "160,00"},
                                                {"", "zzgl. 19 % USt.", "", "", "30,40"},
                                                {"", "Gesamtbetrag", "", "", "190,40"}}));
      ASSERT_EQ(r.lines.size(), 2u);
      EXPECT_EQ(r.lines[0].line.quantity, "500");
      EXPECT_EQ(r.lines[0].line.netPrice, "0.12");
      EXPECT_EQ(r.lines[1].line.quantity, "40");
      EXPECT_EQ(r.lines[1].line.netPrice, "2.5");
      EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
    }
  }
}

// Two heads that both could name the item's text ("Artikel", "Bezeichnung"): the one over words
// names the item, the one over codes holds the seller's article numbers, whichever comes first.
TEST(CellTableArithmetic, ArticleNumbersBesideTheItemText) {
  for (const auto& f : everyFormat) {
    SCOPED_TRACE(f.name);
    Recognition r = recognizeInvoice(f.build({{"Artikel", "Bezeichnung", "Menge", "Preis", "Betrag"},
                                              {"10400", "Kaffee Crema 1 kg", "3", "1,35", "4,05"},
                                              {"BR-4471", "Bremsscheiben vorn", "1", "189,00", "189,00"}},
                                             {{"", "Summe netto", "", "", "193,05"}}));
    std::vector<std::string> lines;
    for (const auto& l : r.lines) lines.push_back(l.line.name + "#" + l.line.sellerItemId.value_or(""));
    EXPECT_EQ(lines, (std::vector<std::string>{"Kaffee Crema 1 kg#10400", "Bremsscheiben vorn#BR-4471"}));
  }
}

// A list price and a net price column with the discount between them: the item's price is the
// column for which quantity × price = amount holds, also on a flat item without a quantity where
// the row alone shows no such product (and no stated net sum lets the amounts correct the prices).
TEST(CellTableArithmetic, NetPriceBesideListPrice) {
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    Recognition r = recognizeInvoice(
        f.build({{"Nr", "Artikel", "Menge", "Listenpreis", "Rabatt", "Nettopreis", "Betrag"},
                 {"1", "Schreibtisch", "4", "500,00", "10 %", "450,00", "1.800,00"},
                 {"2", "Aufbau", "", "100,00", "10 %", "90,00", "90,00"},
                 {"3", "Lieferung", "1", "80,00", "", "80,00", "80,00"}},
                {}));
    std::vector<std::string> lines;
    for (const auto& l : r.lines) lines.push_back(l.line.name + "#" + l.line.quantity + "#" + l.line.netPrice);
    EXPECT_EQ(lines, (std::vector<std::string>{"Schreibtisch#4#450", "Aufbau#1#90", "Lieferung#1#80"}));
  }
}

// A price per period headed by the period ("je Monat") over a quantity column headed by a word
// the vocabulary does not know ("Zeitraum"): the quantity column is the one whose cells hold a
// number of periods ("3 Monate", "2 Wochen") with which quantity × price = amount, not one of
// each item at the amount.
TEST(CellTableArithmetic, PricePerPeriodAndAQuantityOfPeriods) {
  const Rows withPositions = {{"Pos.", "Leistung", "Zeitraum", "je Monat", "Betrag"},
                              {"1", "Wartungsvertrag", "3 Monate", "240,00", "720,00"},
                              {"2", "Hosting", "2 Wochen", "35,00", "70,00"}};
  const Rows sums = {{"", "Summe netto", "", "", "790,00"},
                     {"", "zzgl. 19 % USt.", "", "", "150,10"},
                     {"", "Gesamtbetrag", "", "", "940,10"}};
  // Without the position column the price head is what makes the row a table header.
  Rows withoutPositions, sumsWithout;
  for (const auto& row : withPositions) withoutPositions.push_back({row.begin() + 1, row.end()});
  for (const auto& row : sums) sumsWithout.push_back({row.begin() + 1, row.end()});
  struct Case {
    const char* what;
    const Format& format;
    const Rows& table;
    const Rows& below;
  };
  const Case cases[] = {{"Word", everyFormat[0], withPositions, sums},
                        {"sheet", everyFormat[1], withPositions, sums},
                        {"PDF", everyFormat[2], withPositions, sums},
                        {"Word without positions", everyFormat[0], withoutPositions, sumsWithout},
                        {"sheet without positions", everyFormat[1], withoutPositions, sumsWithout}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recognition r = recognizeInvoice(c.format.build(c.table, c.below));
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0].line.quantity, "3");
    EXPECT_EQ(r.lines[0].line.netPrice, "240");
    EXPECT_EQ(r.lines[0].line.unitCode, "MON");
    EXPECT_EQ(r.lines[1].line.quantity, "2");
    EXPECT_EQ(r.lines[1].line.netPrice, "35");
    EXPECT_EQ(r.lines[1].line.unitCode, "WEE");
    EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
  }
}

// Rows under the items that are no items end the table: the header of another table (its rows
// are no items either) and a tax row that starts with no sum word.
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

// Rows under the items with an amount but no quantity × price, by their place and words: a
// discount under an item that items follow is that item's own (its amount net of it, its words
// in the description; an amount already net of it stays), after the last item it is an allowance
// on the whole invoice; an allowance or charge word (in any of the languages) after the last item
// makes an allowance or charge on the whole invoice, between items or with quantity × price or a
// position number of its own an item. Every case gives the stated net without a mismatch, and is
// decided alike in a Word table, a sheet and a PDF table.
TEST(CellTableArithmetic, AllowanceAndChargeRowsByPlaceAndArithmetic) {
  struct Case {
    const char* what;
    Rows rows;  // under the header
    const char* net;
    std::vector<std::string> lines;  // name quantity × price = amount | description
    std::vector<std::string> allowances, charges;  // amount (percent)
  };
  const Case cases[] = {
      {"discount under an item that items follow, and one after the last",
       {{"1", "Beratung", "2", "80,00", "160,00"},
        {"", "Rabatt", "10 %", "", "-16,00"},
        {"2", "Anfahrt", "1", "25,00", "25,00"},
        {"", "Rabatt", "5 %", "", "-8,45"}},
       "160,55",
       {"Beratung 2 × 72 = 144 | Rabatt 10 % -16,00", "Anfahrt 1 × 25 = 25 |"},
       {"8.45 (5)"},
       {}},
      {"an item's amount printed net of its discount",
       {{"1", "Beratung", "2", "80,00", "144,00"},
        {"", "Rabatt 10 %", "", "", "-16,00"},
        {"2", "Anfahrt", "1", "25,00", "25,00"}},
       "169,00",
       {"Beratung 2 × 72 = 144 | Rabatt 10 % -16,00", "Anfahrt 1 × 25 = 25 |"},
       {},
       {}},
      {"discount with its percentage in the text cell after the last item",
       {{"1", "Wartung", "2", "125,00", "250,00"}, {"", "Rabatt 10 %", "", "", "-25,00"}},
       "225,00",
       {"Wartung 2 × 125 = 250 |"},
       {"25.00 (10)"},
       {}},
      {"shipping after the last item",
       {{"1", "Wartung", "2", "125,00", "250,00"}, {"", "Versand", "", "", "4,90"}},
       "254,90",
       {"Wartung 2 × 125 = 250 |"},
       {},
       {"4.90 ()"}},
      {"shipping and a discount in English",
       {{"1", "Wartung", "2", "125,00", "250,00"}, {"", "Discount", "", "", "-20,00"}, {"", "Shipping", "", "", "9,50"}},
       "239,50",
       {"Wartung 2 × 125 = 250 |"},
       {"20.00 ()"},
       {"9.50 ()"}},
      {"French and Dutch",
       {{"1", "Wartung", "2", "125,00", "250,00"}, {"", "Remise", "", "", "-5,00"}, {"", "Frais de port", "", "", "7,00"},
        {"", "Verzendkosten", "", "", "3,00"}},
       "255,00",
       {"Wartung 2 × 125 = 250 |"},
       {"5.00 ()"},
       {"7.00 ()", "3.00 ()"}},
      {"shipping between items stays an item",
       {{"1", "Wartung", "2", "125,00", "250,00"}, {"", "Versand", "", "", "4,90"}, {"2", "Filter", "1", "10,00", "10,00"}},
       "264,90",
       {"Wartung 2 × 125 = 250 |", "Versand 1 × 4.9 = 4.9 |", "Filter 1 × 10 = 10 |"},
       {},
       {}},
      {"shipping with quantity × price, and with a position number, is an item",
       {{"1", "Wartung", "2", "125,00", "250,00"}, {"2", "Versandkosten", "1", "4,90", "4,90"}, {"3", "Porto", "", "", "1,00"}},
       "255,90",
       {"Wartung 2 × 125 = 250 |", "Versandkosten 1 × 4.9 = 4.9 |", "Porto 1 × 1 = 1 |"},
       {},
       {}},
      {"a positive amount named like a discount, without a percentage, is an item",
       {{"1", "Wartung", "2", "125,00", "250,00"}, {"", "Rabattmarken-Heft", "", "", "4,90"}},
       "254,90",
       {"Wartung 2 × 125 = 250 |", "Rabattmarken-Heft 1 × 4.9 = 4.9 |"},
       {},
       {}},
  };
  for (const auto& f : everyFormat) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(f.name) + ": " + c.what);
      Rows table = {header};
      table.insert(table.end(), c.rows.begin(), c.rows.end());
      Recognition r = recognizeInvoice(f.build(table, {{"", "Summe netto", "", "", c.net}}));
      std::vector<std::string> lines;
      for (const auto& l : r.lines) {
        auto amount = lineparts::lineAmountOf(l);
        lines.push_back(l.line.name + " " + l.line.quantity + " × " + l.line.netPrice + " = " +
                        (amount ? invoice::toPlain(*amount) : "?") + " |" +
                        (l.line.description ? " " + *l.line.description : ""));
      }
      EXPECT_EQ(lines, c.lines);
      auto listed = [](const std::vector<invoice::AllowanceCharge>& list) {
        std::vector<std::string> out;
        for (const auto& a : list) out.push_back(a.amount.value_or("") + " (" + a.percent.value_or("") + ")");
        return out;
      };
      EXPECT_EQ(listed(r.invoice.allowances), c.allowances);
      EXPECT_EQ(listed(r.invoice.charges), c.charges);
      EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
      auto calc = invoice::calculate(r.invoice);
      ASSERT_TRUE(calc.ok);
      std::string net = c.net;
      std::replace(net.begin(), net.end(), ',', '.');
      EXPECT_EQ(calc.value.totals.taxExclusive, net);
    }
  }
}

// A column whose header no column word names ("St") and whose item rows hold rate codes that the
// totals block explains ("B = 19 % USt.") is the rate column: each code gets the rate whose tax
// its lines give, in every format, also where the lines' amounts alone could not tell which line
// has which rate.
TEST(CellTableArithmetic, UnnamedColumnOfRateCodes) {
  for (const auto& f : everyFormat) {
    SCOPED_TRACE(f.name);
    Recognition r = recognizeInvoice(f.build({{"Pos.", "Bezeichnung", "Menge", "Einzelpreis", "St", "Gesamt"},
                                              {"1", "Tee", "2", "5,00", "A", "10,00"},
                                              {"2", "Teekanne", "1", "10,00", "B", "10,00"},
                                              {"3", "Kaffee", "4", "2,50", "A", "10,00"}},
                                             {{"", "Summe netto", "", "", "", "30,00"},
                                              {"", "A = 7 % USt.", "", "", "", "1,40"},
                                              {"", "B = 19 % USt.", "", "", "", "1,90"},
                                              {"", "Gesamtbetrag", "", "", "", "33,30"}}));
    std::vector<std::string> rates;
    for (const auto& l : r.lines) rates.push_back(l.line.name + "@" + l.line.vatRate);
    EXPECT_EQ(rates, (std::vector<std::string>{"Tee@7", "Teekanne@19", "Kaffee@7"}));
    EXPECT_FALSE(hasFinding(r, "RECOG-RATE"));
    auto calc = invoice::calculate(r.invoice);
    ASSERT_TRUE(calc.ok);
    EXPECT_EQ(calc.value.totals.taxInclusive, "33.30");
  }
}

// A column of a discount per line in percent, headed "Rabatt", is no rate column: the lines take
// the rate of the tax row, and the totals are the invoice's.
TEST(CellTableArithmetic, DiscountColumnIsNoRateColumn) {
  for (const auto& f : everyFormat) {
    SCOPED_TRACE(f.name);
    Recognition r = recognizeInvoice(f.build({{"Pos.", "Bezeichnung", "Menge", "Einzelpreis", "Rabatt", "Gesamt"},
                                              {"1", "Stuhl", "4", "342,00", "10 %", "1.368,00"},
                                              {"2", "Container", "2", "159,30", "25 %", "318,60"},
                                              {"3", "Montage", "1", "180,00", "0 %", "180,00"}},
                                             {{"", "Summe netto", "", "", "", "1.866,60"},
                                              {"", "zzgl. 19 % USt.", "", "", "", "354,65"},
                                              {"", "Gesamtbetrag", "", "", "", "2.221,25"}}));
    std::vector<std::string> rates;
    for (const auto& l : r.lines) rates.push_back(l.line.name + "@" + l.line.vatRate);
    EXPECT_EQ(rates, (std::vector<std::string>{"Stuhl@19", "Container@19", "Montage@19"}));
    auto calc = invoice::calculate(r.invoice);
    ASSERT_TRUE(calc.ok);
    EXPECT_EQ(calc.value.totals.taxInclusive, "2221.25");
  }
}

// An invoice of one or two lines without a table head: the rows right above the net, each a text
// and an amount, are the lines when their amounts come to the net; rows that do not are none.
TEST(CellTableArithmetic, LinesWithoutHeadRightAboveTheNet) {
  struct Case {
    const char* what;
    Rows rows;
    std::vector<std::string> names;
  };
  const Rows sums = {{"", "Netto", "", "", "185,00"}, {"", "19 % MwSt.", "", "", "35,15"}, {"", "Gesamt", "", "", "220,15"}};
  const Case cases[] = {
      {"one line", {{"", "Klavier stimmen", "", "", "185,00"}}, {"Klavier stimmen"}},
      {"two lines", {{"", "Anfahrt", "", "", "40,00"}, {"", "Reparatur Tür", "", "", "145,00"}}, {"Anfahrt", "Reparatur Tür"}},
      {"amounts short of the net", {{"", "Anfahrt", "", "", "40,00"}}, {}},
  };
  for (const auto& f : everyFormat) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(f.name) + ": " + c.what);
      Recognition r = recognizeInvoice(f.build(c.rows, sums));
      EXPECT_EQ(namesOf(r), c.names);
      EXPECT_EQ(hasFinding(r, "RECOG-NO-TABLE"), c.names.empty());
      if (c.names.empty()) continue;
      auto calc = invoice::calculate(r.invoice);
      ASSERT_TRUE(calc.ok);
      EXPECT_EQ(calc.value.totals.taxInclusive, "220.15");
      EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
    }
  }
}

// A sheet with the totals beside the items (labels and amounts two columns right of the table):
// the cells right of the header with an empty column between are no part of the items' rows, and
// the table ends at the sentence under the items, so that the bank account below is read again.
TEST(CellTableArithmetic, TotalsBesideTheItemsOnASheet) {
  const Rows table = {
      {"Pos.", "Bezeichnung", "Menge", "Einzelpreis", "Gesamt"},
      {"1", "Beratung", "2", "80,00", "160,00", "", "Summe netto", "310,00"},
      {"2", "Schulung", "3", "50,00", "150,00", "", "USt. 19 %", "58,90"},
      {"", "", "", "", "", "", "Rechnungsbetrag", "368,90"}};
  const Rows below = {{}, {"Zahlbar innerhalb von 14 Tagen."}, {}, {"IBAN: DE02 1203 0000 0000 2020 51"}};
  Recognition r = recognizeInvoice(sheetTable(table, below));
  EXPECT_EQ(namesOf(r), (std::vector<std::string>{"Beratung", "Schulung"}));
  ASSERT_TRUE(r.fields.count("iban"));
  EXPECT_EQ(r.fields.at("iban").value, "DE02120300000000202051");
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
}

// The quantity's head over two columns (a merged cell "Menge" over the number and its unit): the
// unit word in the cell right of the quantity is the item's unit, in a Word table and a sheet.
TEST(CellTableArithmetic, UnitBesideTheQuantityUnderOneHead) {
  const Rows table = {{"Pos.", "Bezeichnung", "Menge", "", "Einzelpreis", "Gesamt"},
                      {"1", "Beratung", "2", "Std.", "80,00", "160,00"},
                      {"2", "Fliesen", "12,5", "m²", "40,00", "500,00"},
                      {"3", "Anfahrt", "1", "", "30,00", "30,00"}};
  const Rows below = {{"", "", "", "", "Summe netto", "690,00"}};
  for (const auto& f : formats) {
    Recognition r = recognizeInvoice(f.build(table, below));
    ASSERT_EQ(r.lines.size(), 3u) << f.name;
    EXPECT_EQ(r.lines[0].line.unitCode, "HUR") << f.name;
    EXPECT_EQ(r.lines[1].line.unitCode, "MTK") << f.name;
    EXPECT_EQ(r.lines[1].line.quantity, "12.5") << f.name;
    EXPECT_EQ(r.lines[2].line.unitCode, "C62") << f.name;
  }
}

}  // namespace
}  // namespace quittel::recognition
