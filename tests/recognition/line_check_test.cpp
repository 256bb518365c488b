#include <gtest/gtest.h>

#include "recognition/fields.hpp"
#include "recognition/lines.hpp"

namespace quittel::recognition {
namespace {

RecognizedLine item(const std::string& name, const std::string& qty, const std::string& price,
                    std::optional<std::string> total = std::nullopt) {
  RecognizedLine l;
  l.line.name = name;
  l.line.quantity = qty;
  l.line.netPrice = price;
  l.statedTotal = std::move(total);
  l.sources = {name};
  return l;
}

StatedSums sums(std::optional<std::string> net, std::optional<std::string> gross = std::nullopt,
                std::vector<std::string> taxes = {}) {
  StatedSums s;
  if (net) s.net = StatedAmount{*net, {}, std::nullopt};
  if (gross) s.gross = StatedAmount{*gross, {}, std::nullopt};
  for (const auto& t : taxes) s.taxes.push_back(StatedAmount{t, {}, std::nullopt});
  return s;
}

std::vector<std::string> names(const std::vector<RecognizedLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.line.name);
  return out;
}

// Lines that add up to the stated net, or to the stated gross (gross prices), need no word.
TEST(ReconcileLines, AgreeingSumsGiveNoFinding) {
  std::vector<RecognizedLine> lines = {item("A", "2", "80", "160"), item("B", "3", "33.3333", "100")};
  EXPECT_FALSE(reconcileLines(lines, sums("260"), "EUR"));
  EXPECT_FALSE(reconcileLines(lines, sums("218.49", "260", {"41.51"}), "EUR"));
  // No net stated: the gross less the stated VAT is the net.
  EXPECT_FALSE(reconcileLines(lines, sums(std::nullopt, "309.40", {"49.40"}), "EUR"));
  // Nothing stated: nothing to hold the lines against.
  EXPECT_FALSE(reconcileLines(lines, sums(std::nullopt), "EUR"));
  EXPECT_EQ(lines.size(), 2u);
}

// Printed line amounts that add up to the net decide over quantity × price: the price is worked
// back from the amount to four places.
TEST(ReconcileLines, StatedAmountsDecideOverPrices) {
  std::vector<RecognizedLine> lines = {item("A", "1", "3.9", "3.9"), item("B", "6", "2", "13")};
  EXPECT_FALSE(reconcileLines(lines, sums("16.90"), "EUR"));
  EXPECT_EQ(lines[1].line.netPrice, "2.1667");
  EXPECT_EQ(lines[0].line.netPrice, "3.9");
  // Amounts that do not add up to the net leave the prices alone.
  std::vector<RecognizedLine> other = {item("A", "1", "3.9", "3.9"), item("B", "6", "2", "13")};
  EXPECT_TRUE(reconcileLines(other, sums("20"), "EUR"));
  EXPECT_EQ(other[1].line.netPrice, "2");
}

// A line left out (or misread) is named with both amounts in German notation.
TEST(ReconcileLines, MissingLineNamesBothAmounts) {
  std::vector<RecognizedLine> lines = {item("A", "1", "500", "500"), item("B", "2", "121.50", "243")};
  auto f = reconcileLines(lines, sums("892.40", "1061.96", {"169.56"}), "EUR");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->ruleId, "RECOG-SUM-MISMATCH");
  EXPECT_EQ(f->severity, invoice::Severity::Error);
  EXPECT_EQ(f->message, "Die erkannten Positionen ergeben 743,00 €, die Rechnung nennt netto 892,40 €. Bitte "
                        "Positionen prüfen.");
  EXPECT_EQ(lines.size(), 2u);
  auto chf = reconcileLines(lines, sums("1892.40"), "CHF");
  ASSERT_TRUE(chf);
  EXPECT_NE(chf->message.find("1.892,40 CHF"), std::string::npos);
}

// Subtotal and carry-over rows (an amount alone equal to the items above) are no items; they are
// dropped when that makes the lines agree, and the lines are numbered again.
TEST(ReconcileLines, RestatedRowsAreDropped) {
  struct Case {
    std::vector<RecognizedLine> lines;
    std::string net;
    std::vector<std::string> kept;
  };
  std::vector<Case> cases = {
      {{item("A", "1", "100", "100"), item("B", "2", "25", "50"), item("Zwischensumme", "1", "150", "150"),
        item("C", "1", "50", "50")},
       "200",
       {"A", "B", "C"}},
      // A table over three pages: the carry-over at the end of one page and the top of the next.
      {{item("A", "1", "10", "10"), item("B", "1", "20", "20"), item("Übertrag", "1", "30", "30"),
        item("Übertrag", "1", "30", "30"), item("C", "1", "5", "5"), item("Übertrag", "1", "35", "35"),
        item("D", "1", "1", "1")},
       "36",
       {"A", "B", "C", "D"}},
  };
  for (auto& c : cases) {
    EXPECT_FALSE(reconcileLines(c.lines, sums(c.net), "EUR")) << c.net;
    EXPECT_EQ(names(c.lines), c.kept);
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(c.lines[i].line.id, std::to_string(i + 1));
  }
  // An item that happens to equal the lines above stays when the stated net counts it.
  std::vector<RecognizedLine> real = {item("A", "1", "10", "10"), item("B", "1", "20", "20"), item("C", "1", "30", "30")};
  EXPECT_FALSE(reconcileLines(real, sums("60"), "EUR"));
  EXPECT_EQ(real.size(), 3u);
}

// Through the whole recognition: a table row whose amounts cannot be read leaves the lines short
// of the stated net, and the recognition says so instead of passing the short invoice on.
TEST(ReconcileLines, RecognitionReportsUnreadableRow) {
  SourceDocument doc;
  doc.source = "excel";
  auto cell = [&](int row, int col, const std::string& text) {
    SheetCell c;
    c.id = "S!" + std::to_string(row) + "_" + std::to_string(col);
    c.sheet = "S";
    c.row = row;
    c.col = col;
    c.text = text;
    doc.cells.push_back(c);
  };
  cell(1, 1, "Rechnung Nr. 2025-7");
  cell(3, 1, "Bezeichnung");
  cell(3, 2, "Menge");
  cell(3, 3, "Einzelpreis");
  cell(3, 4, "Gesamt");
  cell(4, 1, "Beratung");
  cell(4, 2, "2");
  cell(4, 3, "80,00");
  cell(4, 4, "160,00");
  cell(5, 1, "Montage");
  cell(5, 2, "zwei");
  cell(5, 3, "siehe Anlage");
  cell(6, 1, "Material");
  cell(6, 2, "1");
  cell(6, 3, "40,00");
  cell(6, 4, "40,00");
  cell(8, 1, "Summe netto");
  cell(8, 4, "300,00");
  cell(9, 1, "zzgl. 19 % USt.");
  cell(9, 4, "57,00");
  cell(10, 1, "Gesamtbetrag");
  cell(10, 4, "357,00");
  Recognition r = recognizeInvoice(doc);
  EXPECT_EQ(r.invoice.lines.size(), 2u);
  auto it = std::find_if(r.findings.begin(), r.findings.end(),
                         [](const invoice::Finding& f) { return f.ruleId == "RECOG-SUM-MISMATCH"; });
  ASSERT_NE(it, r.findings.end());
  EXPECT_EQ(it->message,
            "Die erkannten Positionen ergeben 200,00 €, die Rechnung nennt netto 300,00 €. Bitte Positionen prüfen.");
  EXPECT_EQ(fieldStatus(r.fields.at("lines")), "check");
}

}  // namespace
}  // namespace quittel::recognition
