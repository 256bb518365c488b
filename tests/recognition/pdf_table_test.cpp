#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "invoice/totals.hpp"
#include "recognition/fields.hpp"
#include "recognition/grid.hpp"
#include "recognition/readers.hpp"
#include "tests/recognition/pdf_lines.hpp"

namespace quittel::recognition {
namespace {


// Header cells that share one text item ("Pos. Artikelbeschreibung") are told apart by their
// positions; an empty quantity cell, amounts reaching left of their header, a line of text and a
// price note under an item and a flat fee with its amount alone are read right.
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
      {{"Bruttopreis:", 124, 180}, {"1.404,20", 410, 450}},
      {{"4", 114, 120}, {"Versandpauschale", 124, 210}, {"20,00", 503, 530}},
      {{"Rechnungssumme", 330, 420}, {"netto", 423, 450}, {"1.280,00", 488, 530}},
      {{"zzgl.", 330, 355}, {"19", 358, 370}, {"%", 371, 378}, {"MwSt.", 381, 410}, {"243,20", 497, 530}},
      {{"Rechnungssumme", 330, 420}, {"brutto", 423, 455}, {"1.523,20", 488, 530}},
  });
  Recognition r = recognizeInvoice(doc);
  ASSERT_EQ(r.lines.size(), 4u);
  struct Expect {
    const char* name;
    const char* qty;
    const char* price;
    const char* total;
  };
  const Expect expected[] = {{"Superdrachen", "2", "20", "40"},
                             {"Turbo Flyer", "1", "40", "40"},
                             {"Sturzflug-Geier", "1", "1180", "1180"},
                             {"Versandpauschale", "1", "20", "20"}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.lines[i].line.name, expected[i].name);
    EXPECT_EQ(r.lines[i].line.quantity, expected[i].qty);
    EXPECT_EQ(r.lines[i].line.netPrice, expected[i].price);
    EXPECT_EQ(r.lines[i].statedTotal.value_or(""), expected[i].total);
  }
  EXPECT_EQ(r.lines[1].line.description.value_or(""), "in Blau");
  EXPECT_EQ(r.lines[2].line.description.value_or(""), "Bruttopreis:");
  ASSERT_TRUE(r.stated.net.has_value());
  EXPECT_EQ(r.stated.net->amount, "1280");
  ASSERT_TRUE(r.stated.gross.has_value());
  EXPECT_EQ(r.stated.gross->amount, "1523.2");
  for (const auto& f : checkStatedTotals(r.invoice, r.stated)) ADD_FAILURE() << f.ruleId << ": " << f.message;
}

// Layouts that print the line amount a line below the item's numbers: the amount belongs to
// the item above, its words describe it; an amount that quantity × price does not give is the
// document's word when the amounts add up to the stated net, and the price is worked back.
TEST(PdfTable, AmountOnTheLineBelowItsItem) {
  auto doc = pdfLines({
      {{"Pos", 100, 115}, {"Beschreibung", 200, 260}, {"Nettopreis", 330, 380}, {"Menge", 400, 430},
       {"Nettobetrag", 480, 530}},
      {{"1", 100, 105}, {"Anfahrt", 200, 240}, {"3,90", 360, 380}, {"1", 420, 425}},
      {{"3,90", 510, 530}},
      {{"2", 100, 105}, {"Transport", 200, 245}, {"2,00", 360, 380}, {"6", 415, 420}, {"km", 422, 430}},
      {{"Lager", 200, 230}, {"13,00", 505, 530}},
      {{"Rechnungssumme", 300, 380}, {"ohne", 383, 400}, {"USt.", 403, 420}, {"16,90", 505, 530}},
      {{"Steuerbetrag", 300, 360}, {"1,18", 510, 530}},
      {{"Bruttosumme", 300, 360}, {"18,08", 505, 530}},
  });
  Recognition r = recognizeInvoice(doc);
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].statedTotal.value_or(""), "3.9");
  EXPECT_EQ(r.lines[1].line.name, "Transport");
  EXPECT_EQ(r.lines[1].line.description.value_or(""), "Lager");
  EXPECT_EQ(r.lines[1].line.unitCode, "KMT");
  EXPECT_EQ(r.lines[1].line.netPrice, "2.1667");
  auto calc = invoice::calculate(r.invoice);
  ASSERT_TRUE(calc.ok);
  EXPECT_EQ(calc.value.totals.taxExclusive, "16.90");
  for (const auto& f : r.findings) EXPECT_NE(f.ruleId, "RECOG-SUM-MISMATCH") << f.message;
}

// An item text that ends in a number just before the quantity ("…, 40–50" before "6 Stk.")
// makes the columns read wrong; the row's arithmetic (6 × 24,90 = 149,40) still finds the item.
// A text glued to the quantity ("40–506 Stk.") gives the quantity as amount ÷ price and keeps
// the rest of the text.
TEST(PdfTable, ArithmeticFindsItemsColumnsMisread) {
  auto doc = pdfLines({
      {{"Pos.", 100, 118}, {"Leistung", 124, 160}, {"Menge", 330, 360}, {"Einzelpreis", 400, 450},
       {"Gesamt", 500, 530}},
      {{"1", 100, 105}, {"Rhododendron", 124, 190}, {"White,", 193, 225}, {"40–50", 290, 322}, {"6", 330, 335},
       {"Stk.", 338, 355}, {"24,90 €", 420, 450}, {"149,40 €", 495, 530}},
      {{"cm,", 124, 140}, {"im", 143, 152}, {"Topf", 155, 175}},
      {{"2", 100, 105}, {"Rhododendron", 124, 190}, {"Red,", 193, 215}, {"40–506", 290, 335}, {"Stk.", 338, 355},
       {"24,90 €", 420, 450}, {"149,40 €", 495, 530}},
      {{"Summe", 330, 360}, {"netto", 363, 390}, {"298,80 €", 495, 530}},
  });
  Recognition r = recognizeInvoice(doc);
  ASSERT_EQ(r.lines.size(), 2u);
  for (const auto& l : r.lines) {
    EXPECT_EQ(l.line.quantity, "6");
    EXPECT_EQ(l.line.unitCode, "C62");
    EXPECT_EQ(l.line.netPrice, "24.9");
  }
  EXPECT_EQ(r.lines[0].line.name, "Rhododendron White, 40–50");
  EXPECT_EQ(r.lines[0].line.description.value_or(""), "cm, im Topf");
  EXPECT_EQ(r.lines[1].line.name, "Rhododendron Red, 40–50");
  for (const auto& f : r.findings) EXPECT_NE(f.ruleId, "RECOG-SUM-MISMATCH") << f.message;
}

// Items in the bottom tenth of a page (which the reader gives to the footer) still belong to a
// table that goes on on the next page; the page footer beside them does not.
TEST(PdfTable, ItemsInThePageMarginOfATableOverTwoPages) {
  auto doc = pdfLines({
      {{"Pos", 100, 115}, {"Bezeichnung", 124, 190}, {"Menge", 330, 360}, {"Einzelpreis", 400, 450},
       {"Betrag", 500, 530}},
      {{"1", 100, 105}, {"Apfel", 124, 150}, {"2", 345, 350}, {"Stk.", 352, 360}, {"1,50 €", 425, 450},
       {"3,00 €", 505, 530}},
      {{"2", 100, 105}, {"Birne", 124, 150}, {"4", 345, 350}, {"Stk.", 352, 360}, {"0,50 €", 425, 450},
       {"2,00 €", 505, 530}},
      {{"3", 100, 105}, {"Kirsche", 124, 160}, {"3", 345, 350}, {"Stk.", 352, 360}, {"1,00 €", 425, 450},
       {"3,00 €", 505, 530}},
      {{"Seite", 250, 275}, {"1", 278, 282}, {"von", 285, 300}, {"2", 303, 307}},
      {{"4", 100, 105}, {"Pflaume", 124, 160}, {"1", 345, 350}, {"Stk.", 352, 360}, {"2,00 €", 425, 450},
       {"2,00 €", 505, 530}},
      {{"Summe", 330, 360}, {"netto", 363, 390}, {"10,00 €", 500, 530}},
  });
  doc.blocks[3].area = "footer";
  doc.blocks[4].area = "footer";
  for (std::size_t i = 5; i < doc.blocks.size(); ++i) {
    doc.blocks[i].page = 2;
    doc.blocks[i].y = 100 + 14 * static_cast<double>(i);
  }
  Recognition r = recognizeInvoice(doc);
  std::vector<std::string> names;
  for (const auto& l : r.lines) names.push_back(l.line.name + "/" + l.line.id);
  EXPECT_EQ(names, (std::vector<std::string>{"Apfel/1", "Birne/2", "Kirsche/3", "Pflaume/4"}));
  for (const auto& f : r.findings) EXPECT_NE(f.ruleId, "RECOG-SUM-MISMATCH") << f.message;
}

// A table over two pages repeats its header at the top of the second page, where it lies in
// that page's header area and so comes first in the grid: the header with lines under it counts.
TEST(PdfTable, SkipsARepeatedHeaderWithoutLines) {
  const std::vector<Piece> header = {{"Bezeichnung", 124, 190}, {"Menge", 340, 370}, {"Einzelpreis", 400, 450},
                                     {"Betrag", 500, 530}};
  auto doc = pdfLines({
      header,
      {{"Rechnung", 50, 120}},
      header,
      {{"Beratung", 124, 170}, {"2", 364, 370}, {"50,00", 424, 450}, {"100,00", 497, 530}},
      {{"Reisekosten", 124, 180}, {"1", 364, 370}, {"20,00", 424, 450}, {"20,00", 503, 530}},
  });
  doc.blocks[0].area = "header";
  doc.blocks[0].page = 2;
  Recognition r = recognizeInvoice(doc);
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[1].line.name, "Reisekosten");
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

namespace quittel::recognition {
namespace {

std::string fieldValue(const Recognition& r, const std::string& key) {
  auto it = r.fields.find(key);
  return it == r.fields.end() ? std::string() : it->second.value;
}

// Field recognition on PDF lines: two address columns side by side, a sender address reaching
// from the page's top tenth into the body, joined date labels, a colon set apart from its label,
// an id under its label in a footer of columns and a number line led by another kind of invoice.
TEST(PdfFields, ReadsAddressesLabelsAndIdsByPosition) {
  std::vector<std::vector<Piece>> lines = {
      {{"Holzwurm", 55, 110}, {"GmbH", 113, 140}},
      {{"Am", 55, 68}, {"Sägewerk", 71, 115}, {"7", 118, 124}},
      {{"34117", 55, 84}, {"Kassel", 87, 117}, {"Tel.", 455, 475}, {"0561", 478, 500}, {"998877", 503, 536}},
      {{"Kanzlei", 55, 90}, {"Recht", 93, 118}, {"www.holzwurm.de", 455, 530}},
      {{"Schillerstraße", 55, 117}, {"40", 120, 131}},
      {{"60313", 55, 84}, {"Frankfurt", 87, 127}},
      {{"Handelsrechnung", 55, 130}, {"(380)", 133, 155}, {"Nr.", 158, 170}, {"2025-17", 173, 210}, {"vom", 213, 230},
       {"03.03.2025", 233, 280}},
      {{"Liefer-", 55, 85}, {"und", 88, 103}, {"Leistungsdatum:", 106, 170}, {"27.02.2025", 305, 350}},
      {{"Kunden-Nr", 55, 100}, {":", 130, 133}, {"K-4711", 136, 170}},
      {{"Sitz", 55, 75}, {"USt-IdNr", 255, 295}, {"Bank", 455, 478}},
      {{"Kassel", 55, 85}, {"DE811569869", 255, 310}, {"Postbank", 455, 500}},
  };
  SourceDocument doc = pdfLines(lines);
  // The first two lines lie in the page's top tenth.
  doc.blocks[0].area = "header";
  doc.blocks[1].area = "header";
  // The last two lines form the footer.
  doc.blocks[9].area = "footer";
  doc.blocks[10].area = "footer";
  Recognition r = recognizeInvoice(doc);
  EXPECT_EQ(fieldValue(r, "seller.name"), "Holzwurm GmbH");
  EXPECT_EQ(fieldValue(r, "seller.street"), "Am Sägewerk 7");
  EXPECT_EQ(fieldValue(r, "seller.city"), "Kassel");
  EXPECT_EQ(fieldValue(r, "buyer.name"), "Kanzlei Recht");
  EXPECT_EQ(fieldValue(r, "buyer.street"), "Schillerstraße 40");
  EXPECT_EQ(fieldValue(r, "buyer.postCode"), "60313");
  EXPECT_EQ(fieldValue(r, "number"), "2025-17");
  EXPECT_EQ(fieldValue(r, "issueDate"), "2025-03-03");
  EXPECT_EQ(fieldValue(r, "deliveryDate"), "2025-02-27");
  EXPECT_EQ(fieldValue(r, "customerNumber"), "K-4711");
  EXPECT_EQ(fieldValue(r, "seller.vatId"), "DE811569869");
}

// An address whose street, post code and city share one line, separated by commas.
TEST(PdfFields, ReadsStreetPostCodeAndCityFromOneLine) {
  auto doc = pdfLines({{{"Lieferant", 40, 87}, {"GmbH", 90, 124}},
                       {{"Tim", 40, 54}, {"Fuchs", 56, 77}},
                       {{"Teststraße", 40, 79}, {"12-17,", 81, 103}, {"98765", 105, 127}, {"Weitstadt,", 129, 165},
                        {"AT", 167, 177}},
                       {{"Rechnung", 40, 90}}});
  doc.blocks[0].area = "header";
  Recognition r = recognizeInvoice(doc);
  EXPECT_EQ(fieldValue(r, "seller.name"), "Lieferant GmbH");
  EXPECT_EQ(fieldValue(r, "seller.street"), "Teststraße 12-17");
  EXPECT_EQ(fieldValue(r, "seller.postCode"), "98765");
  EXPECT_EQ(fieldValue(r, "seller.city"), "Weitstadt");
  EXPECT_EQ(fieldValue(r, "seller.country"), "AT");
}

// Two address columns under role headings, with a third column of references whose lines fall
// between theirs.
TEST(PdfFields, ReadsAddressColumnsBetweenOtherLines) {
  auto doc = pdfLines({
      {{"Lieferant", 40, 83}, {"Käufer", 210, 239}},
      {{"MUSTERLIEFERANT", 40, 112}, {"GMBH", 117, 136}, {"MUSTER-KUNDE", 210, 268}, {"GMBH", 273, 292}},
      {{"Beleg-Datum", 366, 419}, {"06.08.2013", 467, 515}},
      {{"BAHNHOFSTRASSE", 40, 107}, {"99", 112, 122}, {"KUNDENWEG", 210, 253}, {"88", 258, 268}},
      {{"99199", 40, 64}, {"MUSTERHAUSEN", 69, 127}, {"40235", 210, 234}, {"DUESSELDORF", 239, 292}},
      {{"USt-IdNr:", 40, 80}, {"Tel.", 210, 230}, {"0211", 233, 250}, {"4711", 253, 270}},
  });
  doc.blocks[0].area = "header";
  Recognition r = recognizeInvoice(doc);
  EXPECT_EQ(fieldValue(r, "seller.name"), "MUSTERLIEFERANT GMBH");
  EXPECT_EQ(fieldValue(r, "seller.street"), "BAHNHOFSTRASSE 99");
  EXPECT_EQ(fieldValue(r, "buyer.name"), "MUSTER-KUNDE GMBH");
  EXPECT_EQ(fieldValue(r, "buyer.street"), "KUNDENWEG 88");
  EXPECT_EQ(fieldValue(r, "buyer.city"), "DUESSELDORF");
}

// "Liefer- und Rechnungsdatum" names both dates; a VAT id label whose neighbour holds no digits
// gives no id.
TEST(PdfFields, ReadsJoinedDateLabels) {
  auto doc = pdfLines({{{"Rechnungsnummer:", 55, 130}, {"2019-03", 133, 170}},
                       {{"Liefer-", 55, 85}, {"und", 88, 103}, {"Rechnungsdatum:", 106, 180}, {"6.", 183, 190},
                        {"September", 193, 240}, {"2019", 243, 265}},
                       {{"USt-Id:", 55, 90}, {"N/A", 93, 110}}});
  Recognition r = recognizeInvoice(doc);
  EXPECT_EQ(fieldValue(r, "issueDate"), "2019-09-06");
  EXPECT_EQ(fieldValue(r, "deliveryDate"), "2019-09-06");
  EXPECT_EQ(fieldValue(r, "seller.vatId"), "");
  EXPECT_EQ(fieldValue(r, "buyer.vatId"), "");
}

// English labels with month-first dates fill the date fields.
TEST(PdfFields, ReadsMonthFirstEnglishDates) {
  auto doc = pdfLines({{{"Invoice", 55, 90}, {"no.:", 93, 110}, {"A-17", 113, 140}},
                       {{"Invoice", 55, 90}, {"date:", 93, 115}, {"February", 200, 240}, {"17,", 243, 255},
                        {"2026", 258, 280}},
                       {{"Delivery", 55, 95}, {"date:", 98, 120}, {"Feb", 200, 215}, {"12,", 218, 230},
                        {"2026", 233, 255}}});
  Recognition r = recognizeInvoice(doc);
  EXPECT_EQ(fieldValue(r, "issueDate"), "2026-02-17");
  EXPECT_EQ(fieldValue(r, "deliveryDate"), "2026-02-12");
}

// A tax breakdown row (basis, rate, tax) of a small business states the zero tax in its last
// column, not the basis, so no tax conflict is reported; a row of two amounts still passes a
// trailing zero over.
TEST(PdfSums, TakesTheTaxOfABreakdownRowEvenWhenZero) {
  auto small = pdfLines({{{"Rechnung", 55, 110}, {"Nr.", 113, 125}, {"123", 128, 145}},
                         {{"Kleinunternehmer", 55, 140}, {"gemäß", 143, 170}, {"§", 173, 178}, {"19", 181, 190},
                          {"UStG", 193, 215}},
                         {{"Umsatzsteuer,", 55, 120}, {"da", 123, 133}, {"1,00", 300, 320}, {"0", 400, 405},
                          {"0,00", 480, 500}},
                         {{"Gesamtbetrag", 55, 120}, {"1,00", 480, 500}}});
  Recognition r = recognizeInvoice(small);
  ASSERT_EQ(r.stated.taxes.size(), 1u);
  EXPECT_EQ(r.stated.taxes[0].amount, "0");
  for (const auto& f : r.findings) EXPECT_NE(f.ruleId, "RECOG-TAX-CONFLICT") << f.message;

  auto twoAmounts = pdfLines({{{"Rechnung", 55, 110}, {"Nr.", 113, 125}, {"124", 128, 145}},
                              {{"Umsatzsteuer", 55, 120}, {"19,00", 400, 430}, {"0,00", 480, 500}}});
  Recognition t = recognizeInvoice(twoAmounts);
  ASSERT_EQ(t.stated.taxes.size(), 1u);
  EXPECT_EQ(t.stated.taxes[0].amount, "19");
}

// Every small-business invoice of the shared corpus (by its truth record) states no tax and
// shows no tax conflict.
TEST(PdfSums, SmallBusinessCorpusInvoicesStateNoTax) {
  const std::filesystem::path corpus = std::filesystem::path(QUITTEL_SHARED_DIR) / "corpus/recognition";
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "shared corpus not present";
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (entry.path().extension() != ".pdf") continue;
    std::filesystem::path truthPath = entry.path();
    truthPath.replace_extension(".truth.json");
    std::ifstream truthFile(truthPath);
    if (!truthFile) continue;
    const Json truth = Json::parse(truthFile, nullptr, false);
    if (!truth.is_object() || !truth.value("tax_case", std::string()).starts_with("small_business")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto read = readAnyDocument(entry.path().filename().string(), bytes.str());
    ASSERT_TRUE(read.ok()) << entry.path().filename();
    Recognition r = recognizeInvoice(*read.document);
    ++checked;
    ASSERT_FALSE(r.stated.taxes.empty()) << entry.path().filename();
    for (const auto& t : r.stated.taxes) EXPECT_EQ(t.amount, "0") << entry.path().filename();
    for (const auto& f : r.findings) EXPECT_NE(f.ruleId, "RECOG-TAX-CONFLICT") << f.message;
  }
  if (checked == 0) GTEST_SKIP() << "no small-business invoice in the corpus";
}

// An IBAN under its label that wraps onto a second line is joined when the whole passes the
// check digits; a piece that breaks the check digits is left alone.
TEST(PdfFields, JoinsAnIbanWrappedOntoTheNextLine) {
  auto wrapped = [](const std::string& second) {
    return pdfLines({{{"Rechnung", 55, 110}, {"Nr.", 113, 125}, {"77", 128, 140}},
                     {{"Bank", 55, 80}, {"IBAN", 200, 225}, {"SWIFT", 350, 380}, {"Code", 383, 405}},
                     {{"Weltbank", 55, 100}, {"DE67 1004 8392 7221", 200, 290}},
                     {{second, 200, 235}}});
  };
  Recognition good = recognizeInvoice(wrapped("8882 72"));
  EXPECT_EQ(fieldValue(good, "iban"), "DE67100483927221888272");
  Recognition bad = recognizeInvoice(wrapped("8882 73"));
  EXPECT_NE(fieldValue(bad, "iban"), "DE67100483927221888273");
  EXPECT_NE(fieldValue(bad, "iban"), "DE67100483927221888272");
}

}  // namespace
}  // namespace quittel::recognition
