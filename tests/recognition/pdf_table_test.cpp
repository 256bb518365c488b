#include <gtest/gtest.h>

#include "recognition/fields.hpp"
#include "recognition/grid.hpp"

namespace quittel::recognition {
namespace {

struct Piece {
  std::string text;
  double x0, x1;
};

// A PDF source from lines of positioned pieces, joined into block texts as the PDF reader joins
// them (a tab for a wide gap, a space for a narrow one); font size 10, 14 points per line.
SourceDocument pdfLines(const std::vector<std::vector<Piece>>& lines) {
  SourceDocument doc;
  doc.source = "pdf";
  double y = 200;
  int n = 0;
  for (const auto& pieces : lines) {
    TextBlock b;
    b.id = "pdf1l" + std::to_string(n);
    b.order = n++;
    b.page = 1;
    b.size = 10;
    b.y = y;
    y += 14;
    const Piece* prev = nullptr;
    for (const auto& p : pieces) {
      if (prev) b.text += p.x0 - prev->x1 > 15 ? "\t" : " ";
      b.text += p.text;
      b.spans.push_back(TextSpan{p.text, p.x0, p.x1 - p.x0});
      prev = &p;
    }
    if (!pieces.empty()) b.x = pieces.front().x0;
    doc.blocks.push_back(std::move(b));
  }
  return doc;
}

// Header cells that share one text item ("Pos. Artikelbeschreibung") are told apart by their
// positions; an empty quantity cell, amounts reaching left of their header and a line of text
// under an item are read right.
TEST(PdfTable, ReadsColumnsFromPositions) {
  auto doc = pdfLines({
      {{"Rechnung", 50, 120}},
      {{"Pos.", 100, 120}, {"Artikelbeschreibung", 124, 230}, {"Menge", 340, 370}, {"Einzelpreis", 400, 450},
       {"Betrag", 500, 530}},
      {{"1", 114, 120}, {"Superdrachen", 124, 190}, {"2", 364, 370}, {"20,00", 424, 450}, {"40,00", 503, 530}},
      {{"2", 114, 120}, {"Turbo", 124, 150}, {"Flyer", 153, 180}, {"40,00", 424, 450}, {"40,00", 503, 530}},
      {{"in", 124, 132}, {"Blau", 135, 160}},
      {{"3", 114, 120}, {"Sturzflug-Geier", 124, 200}, {"1", 364, 370}, {"1.180,00", 410, 450},
       {"1.180,00", 488, 530}},
      {{"Rechnungssumme", 330, 420}, {"netto", 423, 450}, {"1.300,00", 488, 530}},
      {{"zzgl.", 330, 355}, {"19", 358, 370}, {"%", 371, 378}, {"MwSt.", 381, 410}, {"247,00", 497, 530}},
      {{"Rechnungssumme", 330, 420}, {"brutto", 423, 455}, {"1.547,00", 488, 530}},
  });
  Recognition r = recognizeInvoice(doc);
  ASSERT_EQ(r.lines.size(), 3u);
  struct Expect {
    const char* name;
    const char* qty;
    const char* price;
    const char* total;
  };
  const Expect expected[] = {{"Superdrachen", "2", "20", "40"}, {"Turbo Flyer", "1", "40", "40"},
                             {"Sturzflug-Geier", "1", "1180", "1180"}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.lines[i].line.name, expected[i].name);
    EXPECT_EQ(r.lines[i].line.quantity, expected[i].qty);
    EXPECT_EQ(r.lines[i].line.netPrice, expected[i].price);
    EXPECT_EQ(r.lines[i].statedTotal.value_or(""), expected[i].total);
  }
  EXPECT_EQ(r.lines[1].line.description.value_or(""), "in Blau");
  ASSERT_TRUE(r.stated.net.has_value());
  EXPECT_EQ(r.stated.net->amount, "1300");
  ASSERT_TRUE(r.stated.gross.has_value());
  EXPECT_EQ(r.stated.gross->amount, "1547");
}

// An item whose text stands on the line above its numbers takes that text as its name; a note
// under an item with words in the quantity column is no item; a header over two lines is read
// as one ("Unit price" / "excl. VAT").
TEST(PdfTable, ReadsItemTextAboveNumbersAndTwoLineHeaders) {
  auto doc = pdfLines({
      {{"Description", 50, 110}, {"Quantity", 290, 330}, {"Unit", 380, 400}, {"price", 403, 430},
       {"Amount", 480, 520}},
      {{"excl.", 380, 400}, {"VAT", 403, 425}},
      {{"Schraube", 50, 95}, {"M10", 98, 115}},
      {{"25", 318, 330}, {"2,06", 410, 430}, {"51,50", 495, 520}},
      {{"Rabatt:", 290, 330}, {"-0,03", 410, 430}},
      {{"Mutter", 50, 85}, {"M10", 88, 105}, {"10", 318, 330}, {"0,50", 410, 430}, {"5,00", 500, 520}},
      {{"Total", 300, 330}, {"56,50", 495, 520}},
  });
  Recognition r = recognizeInvoice(doc);
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].line.name, "Schraube M10");
  EXPECT_EQ(r.lines[0].line.quantity, "25");
  EXPECT_EQ(r.lines[0].line.netPrice, "2.06");
  EXPECT_EQ(r.lines[1].line.name, "Mutter M10");
  EXPECT_EQ(r.lines[1].line.quantity, "10");
  EXPECT_EQ(r.lines[1].line.netPrice, "0.5");
}

// Spans travel with the document record and come back from it; broken spans are refused.
TEST(PdfTable, SpansRoundTripThroughTheDocumentRecord) {
  auto doc = pdfLines({{{"Pos.", 100, 120}, {"Artikel", 124, 160}}, {{"a", 1, 2}}, {{"b", 1, 2}}});
  Json j = toJson(doc);
  ASSERT_EQ(j["blocks"][0]["spans"].size(), 2u);
  auto back = parseSourceDocument(j);
  ASSERT_TRUE(back.ok());
  ASSERT_EQ(back.document->blocks[0].spans.size(), 2u);
  EXPECT_EQ(back.document->blocks[0].spans[1].text, "Artikel");
  EXPECT_DOUBLE_EQ(back.document->blocks[0].spans[1].x, 124);
  EXPECT_DOUBLE_EQ(back.document->blocks[0].spans[1].width, 36);
  auto grid = toGrid(*back.document);
  ASSERT_FALSE(grid.empty());
  EXPECT_EQ(grid[0].spans.size(), 2u);
  for (Json bad : {Json("x"), Json::array({Json{{"text", "a"}, {"x", "1"}, {"w", 2}}}),
                   Json::array({Json{{"text", "a"}, {"x", 1}, {"w", -2}}}), Json::array({Json{{"x", 1}, {"w", 2}}})}) {
    Json broken = j;
    broken["blocks"][0]["spans"] = bad;
    auto result = parseSourceDocument(broken);
    ASSERT_FALSE(result.ok()) << bad.dump();
    EXPECT_EQ(result.error->message, "Ein Absatz des Dokuments ist beschädigt.");
  }
}

}  // namespace
}  // namespace quittel::recognition
