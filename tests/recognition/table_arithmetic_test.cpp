#include <gtest/gtest.h>

#include <algorithm>

#include "invoice/totals.hpp"
#include "recognition/fields.hpp"
#include "tests/recognition/pdf_lines.hpp"

// Line tables of PDF sources read by their arithmetic where the header's words say little, and
// the sums below them.
namespace quittel::recognition {
namespace {

struct Expect {
  const char* name;
  const char* qty;
  const char* price;
  const char* rate;
};

void expectLines(const Recognition& r, const std::vector<Expect>& expected) {
  ASSERT_EQ(r.lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.lines[i].line.name, expected[i].name);
    EXPECT_EQ(r.lines[i].line.quantity, expected[i].qty);
    EXPECT_EQ(r.lines[i].line.netPrice, expected[i].price);
    if (expected[i].rate) {
      EXPECT_EQ(r.lines[i].line.vatRate, expected[i].rate);
    }
  }
}

bool hasFinding(const Recognition& r, const std::string& rule) {
  for (const auto& f : r.findings) {
    if (f.ruleId == rule) return true;
  }
  return false;
}

// The amount column is headed by a word the vocabulary does not know ("Entgelt"); quantity ×
// price = amount on the rows shows which column it is. A rate written with words after it
// ("7 % VAT (S)") that starts left of its header stays in the rate column, and an item given
// free of charge (price and amount 0) is an item all the same. The header of the allowances
// table under the items ends the item table, and its rows are neither items nor taxes.
TEST(TableArithmetic, UnknownAmountHeaderAndAnotherTableBelow) {
  auto doc = pdfLines({
      {{"Pos", 50, 65}, {"Beschreibung", 150, 210}, {"Nettopreis", 250, 292}, {"Menge", 355, 383},
       {"Steuer", 440, 466}, {"Entgelt", 520, 550}},
      {{"1", 53, 58}, {"Zitronensäure", 152, 206}, {"1,00", 274, 291}, {"100", 352, 367}, {"Stk", 369, 382},
       {"19", 411, 421}, {"%", 424, 432}, {"VAT", 434, 452}, {"(S)", 454, 466}, {"100,00", 523, 550}},
      {{"ZS997", 68, 94}, {"100ml", 152, 177}},
      {{"2", 53, 58}, {"Gelierzucker", 152, 206}, {"0,00", 274, 291}, {"10", 356, 367}, {"Stk", 369, 382},
       {"7", 416, 421}, {"%", 424, 432}, {"VAT", 434, 452}, {"(S)", 454, 466}, {"0,00", 530, 550}},
      {{"Artikel", 152, 180}, {"wie", 183, 195}, {"vereinbart", 198, 240}},
      {{"3", 53, 58}, {"Mischpalette", 152, 206}, {"29,10", 270, 291}, {"2", 362, 367}, {"Stk", 369, 382},
       {"7", 416, 421}, {"%", 424, 432}, {"VAT", 434, 452}, {"(S)", 454, 466}, {"58,20", 525, 550}},
      {{"Zu-", 50, 62}, {"und", 65, 80}, {"Abschläge:", 83, 125}},
      {{"Art", 50, 65}, {"%", 150, 158}, {"Basisbetrag", 200, 250}, {"Basismenge", 300, 350}, {"Steuer", 440, 466},
       {"Betrag", 520, 550}},
      {{"Abschlag", 50, 90}, {"Rechnungsrabatt", 93, 160}, {"2", 200, 205}, {"100,00", 223, 250},
       {"19", 411, 421}, {"%", 424, 432}, {"USt", 434, 452}, {"-2,00", 528, 550}},
      {{"Rechnungssumme", 300, 370}, {"ohne", 373, 392}, {"USt.", 395, 412}, {"156,20", 525, 550}},
      {{"Steuerbetrag", 300, 360}, {"22,87", 528, 550}},
      {{"Bruttosumme", 300, 360}, {"179,07", 525, 550}},
  });
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"Zitronensäure", "100", "1", "19"}, {"Gelierzucker", "10", "0", "7"}, {"Mischpalette", "2", "29.1", "7"}});
  EXPECT_EQ(r.lines[0].statedTotal.value_or(""), "100");
  EXPECT_EQ(r.lines[1].line.description.value_or(""), "Artikel wie vereinbart");
  ASSERT_TRUE(r.stated.net.has_value());
  EXPECT_EQ(r.stated.net->amount, "156.2");
  ASSERT_EQ(r.stated.taxes.size(), 1u);
  EXPECT_EQ(r.stated.taxes[0].amount, "22.87");
  ASSERT_TRUE(r.stated.gross.has_value());
  EXPECT_EQ(r.stated.gross->amount, "179.07");
}

// A row under the items whose amount is the sum of the lines above it ends the table, whatever
// its words ("Positionen netto", "Line Total Amount"): it is the line total, and the lines are
// held against it rather than against a net that document allowances or charges make
// different. The line total, with the charges printed after it, is the net where the gross less
// the tax gives it (the tax on a charge stays a tax). The same row
// between items (a subtotal, a carry-over) is passed over.
TEST(TableArithmetic, SumRowEndsTheTableAsLineTotal) {
  struct Case {
    const char* sumLabel;
    std::vector<std::vector<Piece>> below;
    const char* net;
  };
  const Case cases[] = {
      {"Positionen netto",
       {{{"Versandkosten", 300, 360}, {"netto", 363, 390}, {"4,99 €", 505, 530}},
        {{"USt.", 300, 320}, {"19,00%", 323, 355}, {"152,83 €", 490, 530}},
        {{"Versandkosten", 300, 360}, {"USt.", 363, 383}, {"19,00%", 386, 418}, {"0,95 €", 505, 530}},
        {{"Endsumme", 300, 350}, {"963,12 €", 490, 530}}},
       "809.34"},
      {"Line Total Amount",
       {{{"Allowance", 300, 345}, {"(Tax:", 348, 370}, {"19.00%):", 373, 405}, {"Discount", 408, 450},
         {"- €13.50", 490, 530}},
        {{"Net", 300, 315}, {"Total", 318, 340}, {"Amount", 343, 375}, {"€790.85", 490, 530}},
        {{"Value", 300, 325}, {"Added", 328, 355}, {"Tax", 358, 375}, {"€150.26", 490, 530}},
        {{"Gross", 300, 325}, {"Total", 328, 350}, {"Amount", 353, 385}, {"€941.11", 490, 530}}},
       "790.85"},
      {"Leistungen gesamt",
       {{{"zzgl.", 300, 325}, {"19", 328, 338}, {"%", 340, 348}, {"MwSt.", 351, 380}, {"152,83", 495, 530}},
        {{"Gesamtbetrag", 300, 360}, {"957,18", 495, 530}}},
       "804.35"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sumLabel);
    std::vector<std::vector<Piece>> lines = {
        {{"Pos.", 50, 70}, {"Bezeichnung", 100, 160}, {"Menge", 330, 360}, {"Preis", 420, 450}, {"Gesamt", 500, 530}},
        {{"1", 50, 55}, {"Suite", 100, 125}, {"monatlich", 128, 170}, {"1,00", 340, 360}, {"84,95", 425, 450},
         {"84,95", 505, 530}},
        {{"2", 50, 55}, {"Suite", 100, 125}, {"jährlich", 128, 165}, {"1,00", 340, 360}, {"719,40", 420, 450},
         {"719,40", 500, 530}},
    };
    std::vector<Piece> sum;
    double x = 300;
    std::string label = c.sumLabel;
    for (std::size_t pos = 0; pos <= label.size();) {
      std::size_t space = label.find(' ', pos);
      std::string word = label.substr(pos, space == std::string::npos ? std::string::npos : space - pos);
      sum.push_back(Piece{word, x, x + 6.0 * static_cast<double>(word.size())});
      x += 6.0 * static_cast<double>(word.size()) + 3;
      if (space == std::string::npos) break;
      pos = space + 1;
    }
    sum.push_back(Piece{"804,35", 500, 530});
    lines.push_back(sum);
    lines.insert(lines.end(), c.below.begin(), c.below.end());
    Recognition r = recognizeInvoice(pdfLines(lines));
    expectLines(r, {{"Suite monatlich", "1", "84.95", nullptr}, {"Suite jährlich", "1", "719.4", nullptr}});
    ASSERT_TRUE(r.stated.lineTotal.has_value());
    EXPECT_EQ(r.stated.lineTotal->amount, "804.35");
    EXPECT_EQ(r.stated.net ? r.stated.net->amount : "", c.net);
    EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
  }

  // Between items the sum row is a carry-over: no item, and the table goes on.
  auto doc = pdfLines({
      {{"Pos.", 50, 70}, {"Bezeichnung", 100, 160}, {"Menge", 330, 360}, {"Preis", 420, 450}, {"Gesamt", 500, 530}},
      {{"1", 50, 55}, {"Apfel", 100, 125}, {"2", 355, 360}, {"1,50", 430, 450}, {"3,00", 510, 530}},
      {{"2", 50, 55}, {"Birne", 100, 125}, {"4", 355, 360}, {"0,50", 430, 450}, {"2,00", 510, 530}},
      {{"Vortrag", 100, 135}, {"5,00", 510, 530}},
      {{"3", 50, 55}, {"Kirsche", 100, 135}, {"3", 355, 360}, {"1,00", 430, 450}, {"3,00", 510, 530}},
      {{"Summe", 300, 330}, {"netto", 333, 360}, {"8,00", 510, 530}},
  });
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"Apfel", "2", "1.5", nullptr}, {"Birne", "4", "0.5", nullptr}, {"Kirsche", "3", "1", nullptr}});
  // The table's own sum row, not the carry-over, is its line total.
  ASSERT_TRUE(r.stated.lineTotal.has_value());
  EXPECT_EQ(r.stated.lineTotal->amount, "8");
  ASSERT_TRUE(r.stated.net.has_value());
  EXPECT_EQ(r.stated.net->amount, "8");
}

// The sums in a narrower block than the items, their amounts under the price column and a label
// the vocabulary does not know: the row that sums the lines ends the table all the same, and the
// tax, gross and the seller's data under it are read, not taken for notes under the last item.
TEST(TableArithmetic, SumRowUnderThePriceColumn) {
  auto doc = pdfLines({
      {{"Code", 50, 75}, {"Description", 110, 170}, {"Qty", 330, 350}, {"Price", 400, 425}, {"Net", 500, 520}},
      {{"A-1", 50, 65}, {"Art paper, ream", 110, 190}, {"40", 335, 345}, {"18.75", 400, 425}, {"750.00", 495, 530}},
      {{"B-2", 50, 65}, {"Board, pack", 110, 170}, {"25", 335, 345}, {"32.40", 400, 425}, {"810.00", 495, 530}},
      {{"Goods", 50, 80}, {"Total", 83, 108}, {"1,560.00", 390, 430}},
      {{"VAT", 50, 70}, {"at", 73, 83}, {"20%", 86, 105}, {"312.00", 395, 430}},
      {{"Invoice", 50, 85}, {"Total", 88, 113}, {"1,872.00", 390, 430}},
      {{"VAT", 50, 70}, {"No:", 73, 90}, {"GB", 93, 105}, {"294", 108, 125}, {"7316", 128, 150}, {"29", 153, 163}},
  });
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"Art paper, ream", "40", "18.75", nullptr}, {"Board, pack", "25", "32.4", nullptr}});
  ASSERT_TRUE(r.stated.gross.has_value());
  EXPECT_EQ(r.stated.gross->amount, "1872");
  EXPECT_EQ(r.fields.count("seller.vatId") ? r.fields.at("seller.vatId").value : "", "GB294731629");
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
}

// A tax word alone with its amount under the text column ("Tax  $0.00") after the sum row is a
// sums row, not an item that makes the sum row a subtotal.
TEST(TableArithmetic, TaxWordAloneInTheTextColumn) {
  // Every column set flush left, as a sheet exports it.
  auto doc = pdfLines({
      {{"Item", 55, 75}, {"#", 77, 83}, {"Description", 105, 155}, {"Qty", 316, 336}, {"Unit", 349, 367},
       {"Price", 369, 392}, {"Amount", 421, 456}},
      {{"PT-220", 55, 92}, {"End mill 12 mm", 105, 180}, {"20", 316, 327}, {"$48.50", 349, 380},
       {"$970.00", 421, 457}},
      {{"PT-415", 55, 92}, {"Collet chuck", 105, 165}, {"4", 316, 321}, {"$212.00", 349, 385}, {"$848.00", 421, 457}},
      {{"SVC", 55, 75}, {"Setup consultation (remote)", 105, 228}, {"2", 316, 322}, {"$150.00", 349, 385},
       {"$300.00", 421, 457}},
      {},
      {{"Subtotal", 105, 142}, {"$2,118.00", 421, 466}},
      {{"Tax", 105, 121}, {"$0.00", 421, 446}},
      {{"Balance", 105, 141}, {"Due", 144, 162}, {"$2,118.00", 421, 466}},
  });
  Recognition r = recognizeInvoice(doc);
  ASSERT_EQ(r.lines.size(), 3u);
  ASSERT_TRUE(r.stated.gross.has_value());
  EXPECT_EQ(r.stated.gross->amount, "2118");
}

// The head of a VAT breakdown under the items (base, rate, tax) ends the item table, whatever the
// column its words fall under; its rows are no items.
TEST(TableArithmetic, VatBreakdownHeadEndsTheItems) {
  // Under the price, rate and amount columns, as a sheet puts the breakdown beside the totals.
  const std::vector<Piece> heads[] = {
      {{"Base", 380, 400}, {"HT", 403, 415}, {"Taux", 440, 460}, {"Montant", 490, 527}, {"TVA", 530, 547}},
      {{"Grondslag", 380, 425}, {"Btw", 440, 458}, {"%", 461, 468}, {"Btw-bedrag", 490, 540}},
      {{"Net", 380, 398}, {"VAT", 440, 458}, {"Rate", 461, 482}, {"VAT", 490, 508}}};
  for (const auto& head : heads) {
    SCOPED_TRACE(head.front().text);
    std::vector<std::vector<Piece>> lines = {
        {{"Désignation", 50, 110}, {"Qté", 300, 318}, {"PU HT", 380, 410}, {"TVA", 440, 458}, {"Total HT", 490, 530}},
        {{"Huile d’olive", 50, 115}, {"48", 300, 311}, {"14,20 €", 380, 412}, {"5,5 %", 440, 462}, {"681,60 €", 490, 530}},
        {{"Coffret bois", 50, 110}, {"20", 300, 311}, {"12,50 €", 380, 412}, {"20 %", 440, 458}, {"250,00 €", 490, 530}},
        {}};
    lines.push_back(head);
    lines.push_back({{"681,60 €", 380, 412}, {"5,5 %", 440, 462}, {"37,49 €", 490, 525}});
    lines.push_back({{"250,00 €", 380, 412}, {"20 %", 440, 458}, {"50,00 €", 490, 525}});
    lines.push_back({});
    lines.push_back({{"Total", 300, 325}, {"HT", 328, 340}, {"931,60 €", 490, 530}});
    lines.push_back({{"Total", 300, 325}, {"TVA", 328, 345}, {"87,49 €", 490, 530}});
    lines.push_back({{"Total", 300, 325}, {"TTC", 328, 345}, {"1 019,09 €", 485, 530}});
    Recognition r = recognizeInvoice(pdfLines(lines));
    expectLines(r, {{"Huile d’olive", "48", "14.2", "5.5"}, {"Coffret bois", "20", "12.5", "20"}});
    EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
  }
}

// Fees without a table head, each a text and an amount in whole pounds with the currency before
// it, right above the net they come to: the lines of the invoice.
TEST(TableArithmetic, WholePoundsRightAboveTheNet) {
  auto doc = pdfLines({
      {{"Stage 3 design, December", 50, 170}, {"£4,250", 480, 515}},
      {{"Site visits", 50, 105}, {"£1,850", 480, 515}},
      {{"Fees", 50, 72}, {"£6,100", 480, 515}},
      {{"VAT at 20%", 50, 105}, {"£1,220", 480, 515}},
      {{"Total payable", 50, 115}, {"£7,320", 480, 515}},
  });
  Recognition r = recognizeInvoice(doc);
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].line.name, "Stage 3 design, December");
  EXPECT_EQ(r.lines[0].statedTotal.value_or(""), "4250");
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
}

// A table whose header stands at the very top of a page (in the margin the reader gives to the
// page header) goes on in the body below it, and its sums with it. When that header only repeats
// the one of a table begun on an earlier page, the earlier table is read, over both pages.
TEST(TableArithmetic, HeaderInTheTopMarginOfAPage) {
  const std::vector<Piece> header = {{"Pos", 50, 65}, {"Beschreibung", 124, 190}, {"Menge", 340, 370},
                                     {"Einzelpreis", 400, 450}, {"Betrag", 500, 530}};
  auto item = [](const char* pos, const char* name, const char* qty, const char* price, const char* total) {
    return std::vector<Piece>{{pos, 50, 55}, {name, 124, 190}, {qty, 364, 370}, {price, 424, 450}, {total, 500, 530}};
  };
  {
    auto doc = pdfLines({
        header,
        {{"Rechnung", 50, 120}, {"Nr.", 123, 140}, {"4711", 143, 170}},
        {{"Bemerkungen", 50, 120}},
        item("1", "Kunstrasen", "3", "3,00", "9,00"),
        item("2", "Mineralwasser", "2", "5,00", "10,00"),
        {{"Rechnungssumme", 300, 370}, {"netto", 373, 400}, {"19,00", 505, 530}},
        {{"Steuerbetrag", 300, 360}, {"3,61", 510, 530}},
        {{"Bruttosumme", 300, 360}, {"22,61", 505, 530}},
    });
    doc.blocks[0].area = "header";
    for (std::size_t i = 0; i < doc.blocks.size(); ++i) doc.blocks[i].page = i < 3 ? 1 : 2;
    doc.blocks[0].page = 2;
    Recognition r = recognizeInvoice(doc);
    expectLines(r, {{"Kunstrasen", "3", "3", nullptr}, {"Mineralwasser", "2", "5", nullptr}});
    ASSERT_TRUE(r.stated.net && r.stated.gross);
    EXPECT_EQ(r.stated.net->amount, "19");
    EXPECT_EQ(r.stated.gross->amount, "22.61");
  }
  {
    auto doc = pdfLines({
        header,
        header,
        item("1", "Kunstrasen", "3", "3,00", "9,00"),
        item("2", "Mineralwasser", "2", "5,00", "10,00"),
        item("3", "Pfand", "1", "2,00", "2,00"),
        {{"Summe", 300, 330}, {"netto", 333, 360}, {"21,00", 505, 530}},
    });
    doc.blocks[0].area = "header";
    for (std::size_t i = 0; i < doc.blocks.size(); ++i) doc.blocks[i].page = i < 4 ? 1 : 2;
    doc.blocks[0].page = 2;
    Recognition r = recognizeInvoice(doc);
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_EQ(r.lines[0].line.name, "Kunstrasen");
    EXPECT_EQ(r.lines[2].line.name, "Pfand");
  }
}

// The totals block is read by what adds up. Sums printed as a little table (labels in one row,
// the amounts a few rows lower under them) pair by position; a tax printed again in another
// currency is left out because net + tax = gross holds without it; a net equal to the gross with
// no tax row states a tax of nothing; ids and numbers in labels ("Customer Number: BUYER-1",
// "N° TVA : FR 32 123456789") are no taxes.
TEST(TableArithmetic, TotalsBlockByWhatAddsUp) {
  const std::vector<Piece> header = {{"Désignation", 100, 160}, {"Qté", 330, 350}, {"Prix", 420, 450},
                                     {"Montant", 490, 530}};
  const std::vector<Piece> item = {{"Prestation", 100, 150}, {"2", 345, 350}, {"50,00", 425, 450},
                                   {"100,00", 500, 530}};
  struct Case {
    const char* what;
    std::vector<std::vector<Piece>> sums;
    const char* net;
    const char* gross;
    std::vector<const char*> taxes;
  };
  const Case cases[] = {
      {"column block",
       {{{"TOTAL", 300, 330}, {"HT", 333, 345}, {"TOTAL", 380, 410}, {"TVA", 413, 430}, {"TOTAL", 480, 510},
         {"TTC", 513, 530}},
        {{"Les", 50, 65}, {"réglements", 68, 110}, {"reçus", 113, 135}},
        {{"100,00", 315, 345}, {"20,00", 405, 430}, {"120,00", 500, 530}}},
       "100",
       "120",
       {"20"}},
      {"tax in another currency",
       {{{"Rechnungssumme", 300, 370}, {"ohne", 373, 392}, {"USt.", 395, 412}, {"100,00", 500, 530}},
        {{"Steuerbetrag", 300, 360}, {"in", 363, 370}, {"GBP", 373, 390}, {"19,00", 505, 530}},
        {{"Steuerbetrag", 300, 360}, {"in", 363, 370}, {"EUR", 373, 390}, {"21,33", 505, 530}},
        {{"Bruttosumme", 300, 360}, {"119,00", 500, 530}}},
       "100",
       "119",
       {"19"}},
      {"no tax row",
       {{{"Net", 300, 315}, {"Total", 318, 340}, {"Amount", 343, 375}, {"€100.00", 490, 530}},
        {{"Customer", 300, 340}, {"Number:", 343, 380}, {"BUYER-1", 383, 420}},
        {{"N°", 300, 310}, {"TVA", 313, 330}, {":", 332, 335}, {"FR", 338, 348}, {"32123456789", 351, 420}},
        {{"Gross", 300, 325}, {"Total", 328, 350}, {"Amount", 353, 385}, {"€100.00", 490, 530}}},
       "100",
       "100",
       {"0"}},
      {"a subtotal before a discount",
       {{{"Zwischensumme", 300, 370}, {"100,00", 500, 530}},
        {{"abzüglich", 300, 345}, {"Rabatt", 348, 378}, {"10,00", 505, 530}},
        {{"Nettobetrag", 300, 360}, {"90,00", 505, 530}},
        {{"zzgl.", 300, 325}, {"19", 328, 338}, {"%", 340, 348}, {"MwSt.", 351, 380}, {"17,10", 505, 530}},
        {{"Gesamtbetrag", 300, 360}, {"107,10", 500, 530}}},
       "90",
       "107.1",
       {"17.1"}},
      {"amounts inside their labels",
       {{{"Summe netto 100", 300, 380}}, {{"MwSt. 19 % 19", 300, 370}}, {{"Gesamtbetrag 119", 300, 385}}},
       "100",
       "119",
       {"19"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<Piece>> lines = {header, item};
    lines.insert(lines.end(), c.sums.begin(), c.sums.end());
    Recognition r = recognizeInvoice(pdfLines(lines));
    ASSERT_EQ(r.lines.size(), 1u);
    ASSERT_TRUE(r.stated.net && r.stated.gross);
    EXPECT_EQ(r.stated.net->amount, c.net);
    EXPECT_EQ(r.stated.gross->amount, c.gross);
    std::vector<std::string> taxes;
    for (const auto& t : r.stated.taxes) taxes.push_back(t.amount);
    EXPECT_EQ(taxes, std::vector<std::string>(c.taxes.begin(), c.taxes.end()));
  }
}

// Document allowances and charges printed among the sums (as totals or one by one) stand
// between the lines and the net: the lines are held against the net less them, so that a price
// printed rounded (28 Std at 10,50 for 288,75) is worked back from its printed amount, and no
// mismatch is reported. An early-payment discount is no such allowance. The invoice carries
// them as allowances and charges of its own, so that its net is the one printed.
TEST(TableArithmetic, AllowancesAndChargesBetweenLinesAndNet) {
  const std::vector<std::vector<Piece>> table = {
      {{"Pos", 50, 65}, {"Beschreibung", 100, 160}, {"Menge", 330, 360}, {"Preis", 420, 450}, {"Betrag", 500, 530}},
      {{"1", 50, 55}, {"Kommissionierer", 100, 170}, {"28", 340, 350}, {"Std", 352, 365}, {"10,50", 425, 450},
       {"288,75", 500, 530}},
      {{"2", 50, 55}, {"Faltenbeutel", 100, 160}, {"100", 340, 355}, {"0,50", 430, 450}, {"50,00", 505, 530}},
  };
  struct Case {
    const char* what;
    std::vector<std::vector<Piece>> sums;
    std::vector<std::string> adjustments, totals;
    // reason:amount of the invoice's allowances and charges
    std::vector<std::string> allowances, charges;
  };
  const Case cases[] = {
      {"as totals",
       {{{"Gesamtbetrag", 300, 360}, {"der", 363, 378}, {"Zuschläge", 381, 425}, {"15,00", 505, 530}},
        {{"Gesamtbetrag", 300, 360}, {"der", 363, 378}, {"Abschläge", 381, 425}, {"-21,55", 500, 530}},
        {{"Rechnungssumme", 300, 370}, {"ohne", 373, 392}, {"USt.", 395, 412}, {"332,20", 500, 530}}},
       {},
       {"15", "-21.55"},
       {"Gesamtbetrag der Abschläge:21.55"},
       {"Gesamtbetrag der Zuschläge:15.00"}},
      {"one by one",
       {{{"Rabatt", 300, 330}, {"5", 333, 340}, {"%", 342, 348}, {"6,55", 505, 530}},
        {{"Versandkosten", 300, 360}, {"netto", 363, 390}, {"7,50", 505, 530}},
        {{"Skonto", 300, 330}, {"2", 333, 340}, {"%", 342, 348}, {"6,64", 505, 530}},
        {{"Summe", 300, 330}, {"netto", 333, 360}, {"339,70", 500, 530}}},
       {"-6.55", "7.5"},
       {},
       {"Rabatt 5 %:6.55"},
       {"Versandkosten netto:7.50"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto lines = table;
    lines.insert(lines.end(), c.sums.begin(), c.sums.end());
    Recognition r = recognizeInvoice(pdfLines(lines));
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0].line.quantity, "28");
    EXPECT_EQ(r.lines[0].line.netPrice, "10.3125");
    std::vector<std::string> adjustments, totals;
    for (const auto& a : r.stated.adjustments) adjustments.push_back(a.amount);
    for (const auto& a : r.stated.adjustmentTotals) totals.push_back(a.amount);
    EXPECT_EQ(adjustments, c.adjustments);
    EXPECT_EQ(totals, c.totals);
    EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
    auto listed = [](const std::vector<invoice::AllowanceCharge>& list) {
      std::vector<std::string> out;
      for (const auto& a : list) out.push_back(a.reason.value_or("") + ":" + a.amount.value_or(""));
      return out;
    };
    EXPECT_EQ(listed(r.invoice.allowances), c.allowances);
    EXPECT_EQ(listed(r.invoice.charges), c.charges);
    for (const auto* list : {&r.invoice.allowances, &r.invoice.charges}) {
      for (const auto& a : *list) {
        EXPECT_EQ(a.vatCategory, "S");
        EXPECT_EQ(a.vatRate, "19");
        EXPECT_FALSE(a.percent);  // 5 % of the lines is not the amount printed
      }
    }
    auto calc = invoice::calculate(r.invoice);
    ASSERT_TRUE(calc.ok);
    EXPECT_EQ(calc.value.totals.taxExclusive, c.allowances.size() == 1 && c.totals.empty() ? "339.70" : "332.20");
    for (const auto& f : checkStatedTotals(r.invoice, r.stated)) ADD_FAILURE() << f.ruleId << ": " << f.message;
    // The user is told that they were taken over.
    ASSERT_TRUE(hasFinding(r, "RECOG-ADJUSTMENTS"));
    for (const auto& f : r.findings) {
      if (f.ruleId == "RECOG-ADJUSTMENTS") {
        EXPECT_NE(f.message.find("übernommen –"), std::string::npos) << f.message;
      }
    }
    StatedSums back = statedSumsFromJson(toJson(r.stated));
    EXPECT_EQ(back.adjustments.size(), r.stated.adjustments.size());
    EXPECT_EQ(back.adjustmentTotals.size(), r.stated.adjustmentTotals.size());
  }
}

// Totals side by side, each amount under its head: a discount among them and a tax head that
// names its base ("19 % USt. auf 95,00").
TEST(TableArithmetic, SumsSideBySideWithADiscount) {
  Recognition r = recognizeInvoice(pdfLines({
      {{"Artikel", 50, 90}, {"Menge", 250, 280}, {"Preis", 330, 360}, {"Betrag", 500, 530}},
      {{"Stuhl", 50, 75}, {"4", 275, 280}, {"25,00", 335, 360}, {"100,00", 500, 530}},
      {},
      {{"Zwischensumme", 100, 170}, {"Rabatt 5 %", 190, 240}, {"Summe netto", 260, 315},
       {"19 % USt. auf 95,00", 335, 425}, {"Gesamt", 480, 520}},
      {{"100,00", 135, 170}, {"-5,00", 215, 240}, {"95,00", 285, 315}, {"18,05", 395, 425}, {"113,05", 485, 520}},
  }));
  ASSERT_EQ(r.lines.size(), 1u);
  ASSERT_EQ(r.stated.adjustments.size(), 1u);
  EXPECT_EQ(r.stated.adjustments[0].amount, "-5");
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
  auto calc = invoice::calculate(r.invoice);
  ASSERT_TRUE(calc.ok);
  EXPECT_EQ(calc.value.totals.taxExclusive, "95.00");
  EXPECT_EQ(calc.value.totals.taxInclusive, "113.05");
}

// A shop's voucher among the sums, its amount also in its label: an allowance on the whole
// invoice. A voucher sold as an item (a positive amount) stays an item.
TEST(TableArithmetic, VoucherAmongTheSums) {
  const std::vector<std::vector<Piece>> table = {
      {{"Artikel", 100, 140}, {"Menge", 330, 360}, {"Preis", 420, 450}, {"Betrag", 500, 530}},
      {{"Faltenbeutel", 100, 160}, {"100", 340, 355}, {"0,50", 430, 450}, {"50,00", 505, 530}},
  };
  auto lines = table;
  lines.push_back({{"Geschenkgutschein", 100, 190}, {"1", 350, 355}, {"25,00", 425, 450}, {"25,00", 505, 530}});
  lines.push_back({{"Warenwert", 300, 350}, {"75,00", 505, 530}});
  lines.push_back({{"Gutschein NEUKUNDE (−10,00 €)", 300, 440}, {"-10,00", 500, 530}});
  lines.push_back({{"Summe netto", 300, 360}, {"65,00", 505, 530}});
  lines.push_back({{"MwSt. 19 %", 300, 350}, {"12,35", 505, 530}});
  lines.push_back({{"Gesamtsumme", 300, 360}, {"77,35", 505, 530}});
  Recognition r = recognizeInvoice(pdfLines(lines));
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[1].line.name, "Geschenkgutschein");
  ASSERT_EQ(r.invoice.allowances.size(), 1u);
  EXPECT_EQ(r.invoice.allowances[0].amount.value_or(""), "10.00");
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
  auto calc = invoice::calculate(r.invoice);
  ASSERT_TRUE(calc.ok);
  EXPECT_EQ(calc.value.totals.taxExclusive, "65.00");
  EXPECT_EQ(calc.value.totals.taxInclusive, "77.35");
}

// A discount on the whole invoice over lines of two VAT rates: where the stated taxes are those
// of the groups each reduced by its share, the discount is taken over as one allowance per rate,
// each its percentage of that group's net; where they are those of one group reduced by all of
// it, it is one allowance at that rate (its percentage of all lines, as printed).
TEST(TableArithmetic, DocumentDiscountOverTwoRates) {
  const std::vector<std::vector<Piece>> table = {
      {{"Pos", 50, 65}, {"Beschreibung", 100, 160}, {"Menge", 300, 330}, {"Preis", 360, 390}, {"USt", 420, 440},
       {"Betrag", 500, 530}},
      {{"1", 50, 55}, {"Werkzeugkoffer", 100, 170}, {"1", 320, 325}, {"200,00", 360, 390}, {"19", 420, 430},
       {"%", 432, 438}, {"200,00", 500, 530}},
      {{"2", 50, 55}, {"Fachbuch", 100, 140}, {"1", 320, 325}, {"100,00", 360, 390}, {"7", 425, 430},
       {"%", 432, 438}, {"100,00", 500, 530}},
      {{"Summe", 300, 330}, {"Positionen", 333, 380}, {"300,00", 500, 530}},
      {{"Rabatt", 300, 330}, {"10", 333, 343}, {"%", 345, 351}, {"-30,00", 500, 530}},
      {{"Summe", 300, 330}, {"netto", 333, 360}, {"270,00", 500, 530}},
  };
  struct Case {
    const char* what;
    const char *tax19, *tax7, *gross;
    std::vector<std::string> allowances;  // amount@rate (percent of base)
  };
  const Case cases[] = {
      {"shared", "34,20", "6,30", "310,50", {"20.00@19 (10 of 200.00)", "10.00@7 (10 of 100.00)"}},
      {"on the 19 % group", "32,30", "7,00", "309,30", {"30.00@19 (10 of 300.00)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto lines = table;
    lines.push_back({{"USt.", 300, 320}, {"19", 323, 333}, {"%", 335, 341}, {c.tax19, 505, 530}});
    lines.push_back({{"USt.", 300, 320}, {"7", 323, 333}, {"%", 335, 341}, {c.tax7, 505, 530}});
    lines.push_back({{"Gesamtbetrag", 300, 360}, {c.gross, 500, 530}});
    Recognition r = recognizeInvoice(pdfLines(lines));
    ASSERT_EQ(r.lines.size(), 2u);
    std::vector<std::string> got;
    for (const auto& a : r.invoice.allowances) {
      got.push_back(a.amount.value_or("") + "@" + a.vatRate.value_or("") + " (" + a.percent.value_or("") + " of " +
                    a.baseAmount.value_or("") + ")");
    }
    EXPECT_EQ(got, c.allowances);
    for (const auto& f : checkStatedTotals(r.invoice, r.stated)) ADD_FAILURE() << f.ruleId << ": " << f.message;
    EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
  }
}

// Where the groups' nets shared in proportion miss a stated tax by a cent, the allowances and
// charges on the whole invoice are shared by the fewest cents more that make each group's stated
// tax come out exactly (the cents on the largest of them); where no sharing does, the proportional
// one stays and the user is told each rate's tax as stated and as it comes out.
TEST(TableArithmetic, DocumentAdjustmentsSharedByTheStatedTaxes) {
  struct Case {
    const char* what;
    std::vector<std::vector<Piece>> adjustments;
    const char *net, *tax19, *tax7, *gross;
    std::vector<std::string> allowances, charges;  // amount@rate
    const char* off;                                // what RECOG-ADJUSTMENT-SPLIT names, if anything
  };
  const Case cases[] = {
      {"a discount",
       {{{"Rabatt", 300, 330}, {"3", 333, 340}, {"%", 342, 348}, {"-6,00", 505, 530}}},
       "194,00", "22,76", "5,20", "221,96",
       {"3.68@19", "2.32@7"}, {}, nullptr},
      {"a discount and a charge",
       {{{"Rabatt", 300, 330}, {"3", 333, 340}, {"%", 342, 348}, {"-6,00", 505, 530}},
        {{"Versandkosten", 300, 360}, {"4,90", 510, 530}}},
       "198,90", "23,34", "5,33", "227,57",
       {"3.65@19", "2.35@7"}, {"3.02@19", "1.88@7"}, nullptr},
      {"no sharing gives the taxes",
       {{{"Rabatt", 300, 330}, {"3", 333, 340}, {"%", 342, 348}, {"-6,00", 505, 530}}},
       "194,00", "23,50", "5,20", "222,70",
       {"3.70@19", "2.30@7"}, {}, "19 %: im Dokument 23,50 €, berechnet 22,75 €"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<Piece>> lines = {
        {{"Pos", 50, 65}, {"Beschreibung", 100, 160}, {"Menge", 300, 330}, {"Preis", 360, 390}, {"USt", 420, 440},
         {"Betrag", 500, 530}},
        {{"1", 50, 55}, {"Werkzeugkoffer", 100, 170}, {"1", 320, 325}, {"123,45", 360, 390}, {"19", 420, 430},
         {"%", 432, 438}, {"123,45", 500, 530}},
        {{"2", 50, 55}, {"Fachbuch", 100, 140}, {"1", 320, 325}, {"76,55", 365, 390}, {"7", 425, 430},
         {"%", 432, 438}, {"76,55", 505, 530}},
        {{"Summe", 300, 330}, {"Positionen", 333, 380}, {"200,00", 500, 530}},
    };
    lines.insert(lines.end(), c.adjustments.begin(), c.adjustments.end());
    lines.push_back({{"Summe", 300, 330}, {"netto", 333, 360}, {c.net, 500, 530}});
    lines.push_back({{"USt.", 300, 320}, {"19", 323, 333}, {"%", 335, 341}, {c.tax19, 505, 530}});
    lines.push_back({{"USt.", 300, 320}, {"7", 323, 333}, {"%", 335, 341}, {c.tax7, 510, 530}});
    lines.push_back({{"Gesamtbetrag", 300, 360}, {c.gross, 500, 530}});
    Recognition r = recognizeInvoice(pdfLines(lines));
    ASSERT_EQ(r.lines.size(), 2u);
    auto listed = [](const std::vector<invoice::AllowanceCharge>& list) {
      std::vector<std::string> out;
      for (const auto& a : list) out.push_back(a.amount.value_or("") + "@" + a.vatRate.value_or(""));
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
    const auto check = checkStatedTotals(r.invoice, r.stated);
    if (!c.off) {
      for (const auto& f : check) ADD_FAILURE() << f.ruleId << ": " << f.message;
      EXPECT_FALSE(hasFinding(r, "RECOG-ADJUSTMENT-SPLIT"));
      continue;
    }
    std::string told;
    for (const auto& f : r.findings) {
      if (f.ruleId == "RECOG-ADJUSTMENT-SPLIT") told = f.message;
    }
    EXPECT_NE(told.find(c.off), std::string::npos) << told;
  }
}

// Allowance and charge rows the table ends on whose amount is set right against the rate of the
// rate column ("-5,00 10 %" read as one text) are taken over from the table's columns: the amount
// from the amount column, the VAT rate from the rate column, so that the invoice gives the net.
TEST(TableArithmetic, AdjustmentRowsReadByTheTableColumns) {
  Recognition r = recognizeInvoice(pdfLines({
      {{"Désignation", 100, 160}, {"Qté", 330, 350}, {"Prix", 420, 445}, {"Montant", 480, 520}, {"TVA", 525, 545}},
      {{"Conseil", 100, 135}, {"2", 345, 350}, {"50,00", 420, 445}, {"100,00", 490, 520}, {"10", 525, 533},
       {"%", 535, 540}},
      {{"Remise", 100, 135}, {"commerciale", 138, 195}, {"-5,00", 495, 520}, {"10", 525, 533}, {"%", 535, 540}},
      {{"Frais", 100, 125}, {"de", 128, 138}, {"port", 141, 160}, {"10,00", 495, 520}, {"10", 525, 533},
       {"%", 535, 540}},
      {{"Total", 300, 325}, {"HT", 328, 340}, {"105,00", 490, 520}},
      {{"TVA", 300, 320}, {"10", 323, 333}, {"%", 335, 341}, {"10,50", 495, 520}},
      {{"Total", 300, 325}, {"TTC", 328, 345}, {"115,50", 490, 520}},
  }));
  ASSERT_EQ(r.lines.size(), 1u);
  auto listed = [](const std::vector<invoice::AllowanceCharge>& list) {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(a.reason.value_or("") + ":" + a.amount.value_or("") + "@" + a.vatRate.value_or(""));
    return out;
  };
  EXPECT_EQ(listed(r.invoice.allowances), (std::vector<std::string>{"Remise commerciale:5.00@10"}));
  EXPECT_EQ(listed(r.invoice.charges), (std::vector<std::string>{"Frais de port:10.00@10"}));
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
  auto calc = invoice::calculate(r.invoice);
  ASSERT_TRUE(calc.ok);
  EXPECT_EQ(calc.value.totals.taxExclusive, "105.00");
  EXPECT_EQ(calc.value.totals.taxInclusive, "115.50");
}

// A charge printed among the sums that the net does not contain (the lines alone give it) is
// not taken over, else it would count twice; the user is told.
TEST(TableArithmetic, ChargeOutsideTheNetIsNotTakenOver) {
  Recognition r = recognizeInvoice(pdfLines({
      {{"Pos", 50, 65}, {"Beschreibung", 100, 160}, {"Menge", 330, 360}, {"Preis", 420, 450}, {"Betrag", 500, 530}},
      {{"1", 50, 55}, {"Beratung", 100, 140}, {"2", 355, 360}, {"50,00", 425, 450}, {"100,00", 500, 530}},
      {{"Summe", 300, 330}, {"netto", 333, 360}, {"100,00", 500, 530}},
      {{"Versand", 300, 340}, {"5,00", 510, 530}},
  }));
  ASSERT_EQ(r.lines.size(), 1u);
  ASSERT_EQ(r.stated.adjustments.size(), 1u);
  EXPECT_TRUE(r.invoice.charges.empty());
  EXPECT_TRUE(r.invoice.allowances.empty());
  bool told = false;
  for (const auto& f : r.findings) {
    if (f.ruleId == "RECOG-ADJUSTMENTS") told = f.message.find("nicht übernommen") != std::string::npos;
  }
  EXPECT_TRUE(told);
}

// A column header written over three lines ("VK-Preis" / "Ohne" / "MwSt.") whose last line reads
// like a tax row is still header, not the end of the table.
TEST(TableArithmetic, HeaderOverThreeLines) {
  auto doc = pdfLines({
      {{"Pos", 50, 65}, {"Artikel", 100, 140}, {"Menge", 330, 360}, {"VK-Preis", 410, 450},
       {"Zeilenbetrag", 480, 530}},
      {{"Ohne", 420, 445}},
      {{"MwSt.", 418, 448}},
      {{"1", 50, 55}, {"Rhododendron", 100, 170}, {"6", 350, 355}, {"24,90", 425, 450}, {"149,40", 500, 530}},
      {{"2", 50, 55}, {"Azalee", 100, 135}, {"2", 350, 355}, {"12,00", 425, 450}, {"24,00", 505, 530}},
      {{"Summe", 300, 330}, {"netto", 333, 360}, {"173,40", 500, 530}},
  });
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"Rhododendron", "6", "24.9", nullptr}, {"Azalee", "2", "12", nullptr}});
  ASSERT_TRUE(r.stated.net.has_value());
  EXPECT_EQ(r.stated.net->amount, "173.4");
}

// Item rows without any header row are found by their arithmetic: quantity × price = amount,
// with a unit in the quantity, a position number in front and a credited (negative) row; text
// right under a row describes it. One such row alone counts only when the sums restate it.
TEST(TableArithmetic, ItemRowsWithoutHeader) {
  auto doc = pdfLines({
      {{"Unsere", 50, 80}, {"Leistungen", 83, 130}, {"im", 133, 142}, {"März", 145, 165}},
      {{"1", 50, 55}, {"Gartenpflege", 70, 130}, {"7,5", 330, 345}, {"Std.", 348, 365}, {"48,00", 425, 450},
       {"360,00", 500, 530}},
      {{"Rasen", 70, 100}, {"und", 103, 118}, {"Hecke", 121, 150}},
      {{"2", 50, 55}, {"Retoure", 70, 110}, {"Pflanzkübel", 113, 160}, {"2", 340, 345}, {"-15,00", 420, 450},
       {"-30,00", 500, 530}},
      {{"Summe", 300, 330}, {"netto", 333, 360}, {"330,00", 500, 530}},
  });
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"Gartenpflege", "7.5", "48", nullptr}, {"Retoure Pflanzkübel", "2", "-15", nullptr}});
  EXPECT_EQ(r.lines[0].line.unitCode, "HUR");
  EXPECT_EQ(r.lines[0].line.description.value_or(""), "Rasen und Hecke");
  ASSERT_TRUE(r.stated.net.has_value());
  EXPECT_EQ(r.stated.net->amount, "330");
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));

  for (const char* sum : {"360,00", "999,00"}) {
    SCOPED_TRACE(sum);
    Recognition one = recognizeInvoice(pdfLines({
        {{"Gartenpflege", 70, 130}, {"7,5", 330, 345}, {"Std.", 348, 365}, {"48,00", 425, 450}, {"360,00", 500, 530}},
        {{"Summe", 300, 330}, {"netto", 333, 360}, {sum, 500, 530}},
    }));
    EXPECT_EQ(one.lines.size(), std::string(sum) == "360,00" ? 1u : 0u);
  }
}

// A billing period or a travel date under an item is a note on that item, with or without a
// header: "1 January 2027 – 31 January 2027" is no quantity 1 at a price of 2027, and a date in
// the note does not end the rows of a table read by its arithmetic.
TEST(TableArithmetic, DatesUnderAnItemDescribeIt) {
  const std::vector<std::pair<std::string, std::vector<Piece>>> notes = {
      {"1 January 2027 – 31 January 2027", {{"1 January 2027 – 31 January 2027", 50, 200}}},
      {"01.01.–31.01.2027", {{"01.01.–31.01.2027", 50, 110}}},
      {"Reisedatum 12.01.2027", {{"Reisedatum", 50, 100}, {"12.01.2027", 103, 150}}},
  };
  for (bool header : {true, false}) {
    for (const auto& [text, note] : notes) {
      SCOPED_TRACE(text + (header ? " (with header)" : " (without header)"));
      std::vector<std::vector<Piece>> rows;
      if (header) {
        rows.push_back({{"Buchung", 50, 90}, {"Anzahl", 320, 350}, {"Preis", 400, 425}, {"netto", 428, 450},
                        {"USt.", 460, 475}, {"Amount", 495, 530}});
      }
      rows.push_back({{"Server", 50, 85}, {"S-2", 88, 100}, {"2", 345, 350}, {"€17.49", 420, 450}, {"7 %", 460, 475},
                      {"€34.98", 500, 530}});
      rows.push_back(note);
      rows.push_back({{"Speicher", 50, 95}, {"500", 98, 115}, {"GB", 118, 130}, {"1", 345, 350}, {"€21.50", 420, 450},
                      {"7 %", 460, 475}, {"€21.50", 500, 530}});
      rows.push_back(note);
      rows.push_back({{"Summe", 300, 330}, {"netto", 333, 360}, {"€56.48", 500, 530}});
      Recognition r = recognizeInvoice(pdfLines(rows));
      expectLines(r, {{"Server S-2", "2", "17.49", "7"}, {"Speicher 500 GB", "1", "21.5", "7"}});
      if (r.lines.empty()) continue;
      EXPECT_EQ(r.lines[0].line.description.value_or(""), text);
      EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
    }
  }
}

// A subscription's table of the item, the period billed and the amount only ("Leistung |
// Zeitraum | Betrag"): the period is a column of its own, so the three heads make an item table
// whose rows are items of one each, usage of 0,00 and a credit among them.
TEST(TableArithmetic, PeriodColumnBesideTheAmount) {
  for (const char* period : {"Zeitraum", "Abrechnungszeitraum", "Period"}) {
    SCOPED_TRACE(period);
    Recognition r = recognizeInvoice(pdfLines({
        {{"Leistung", 50, 90}, {period, 300, 360}, {"Betrag", 500, 530}},
        {{"Tarif", 50, 75}, {"M", 78, 85}, {"01.12.–31.12.2026", 300, 380}, {"33,57 €", 495, 530}},
        {{"Zweitkarte", 50, 100}, {"01.12.–31.12.2026", 300, 380}, {"8,40 €", 500, 530}},
        {{"Verbindungen", 50, 110}, {"Inland", 113, 140}, {"0,00 €", 500, 530}},
        {{"Treuebonus", 50, 100}, {"-5,00 €", 497, 530}},
        {{"Nettobetrag", 300, 360}, {"36,97 €", 495, 530}},
    }));
    expectLines(r, {{"Tarif M", "1", "33.57", nullptr}, {"Zweitkarte", "1", "8.4", nullptr},
                    {"Verbindungen Inland", "1", "0", nullptr}, {"Treuebonus", "1", "-5", nullptr}});
    EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
  }
}

// Items without a header grouped by section, each with its subtotal and the next one's heading
// under it: the subtotals sum the lines since the last one and are no end of the rows; the net
// under the last section is still the invoice's.
TEST(TableArithmetic, SectionSubtotalsBetweenRowsWithoutHeader) {
  Recognition r = recognizeInvoice(pdfLines({
      {{"Gebühren", 50, 95}},
      {{"Provision", 50, 95}, {"A", 98, 105}, {"10", 340, 350}, {"3,15", 425, 450}, {"31,50", 500, 530}},
      {{"Provision", 50, 95}, {"B", 98, 105}, {"3", 345, 350}, {"-1,92", 420, 450}, {"-5,76", 500, 530}},
      {{"Summe", 50, 80}, {"Gebühren", 83, 130}, {"25,74", 500, 530}},
      {},
      {{"Lager", 50, 80}},
      {{"Lagergebühr", 50, 110}, {"20", 340, 350}, {"1,67", 425, 450}, {"33,40", 500, 530}},
      {{"Summe", 50, 80}, {"Lager", 83, 110}, {"33,40", 500, 530}},
      {},
      {{"Summe", 300, 330}, {"netto", 333, 360}, {"59,14", 500, 530}},
      {{"USt.", 300, 320}, {"19", 323, 333}, {"%", 335, 340}, {"11,24", 500, 530}},
      {{"Gesamtbetrag", 300, 370}, {"70,38", 500, 530}},
  }));
  expectLines(r, {{"Provision A", "10", "3.15", nullptr}, {"Provision B", "3", "-1.92", nullptr},
                  {"Lagergebühr", "20", "1.67", nullptr}});
  EXPECT_FALSE(r.lines[1].line.description.has_value());
  ASSERT_TRUE(r.stated.net.has_value());
  EXPECT_EQ(r.stated.net->amount, "59.14");
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
}

// Sections with a subtotal each, set at the table's right edge under the VAT column of the
// lines: the subtotal is no end of the table.
TEST(TableArithmetic, SectionSubtotalUnderTheLastColumn) {
  Recognition r = recognizeInvoice(pdfLines({
      {{"Leistung", 50, 90}, {"Menge", 250, 280}, {"Preis", 320, 345}, {"Netto", 380, 410}, {"USt.", 430, 450},
       {"USt.-Betrag", 480, 530}},
      {{"Server", 50, 85}},
      {{"Managed", 50, 90}, {"Server", 93, 125}, {"2", 275, 280}, {"89,00", 320, 345}, {"178,00", 378, 410},
       {"19 %", 432, 450}, {"33,82", 505, 530}},
      {{"Backup", 50, 85}, {"1", 275, 280}, {"19,90", 320, 345}, {"19,90", 385, 410}, {"19 %", 432, 450},
       {"3,78", 510, 530}},
      {{"Summe", 50, 80}, {"Server", 83, 115}, {"197,90", 500, 530}},
      {},
      {{"Lizenzen", 50, 90}},
      {},
      {{"Lizenz", 50, 80}, {"Office", 83, 115}, {"9", 275, 280}, {"11,70", 320, 345}, {"105,30", 378, 410},
       {"19 %", 432, 450}, {"20,01", 505, 530}},
      {{"Summe", 50, 80}, {"Lizenzen", 83, 125}, {"105,30", 500, 530}},
      {},
      {{"Summe", 300, 330}, {"netto", 333, 360}, {"303,20", 500, 530}},
  }));
  expectLines(r, {{"Managed Server", "2", "89", "19"}, {"Backup", "1", "19.9", "19"}, {"Lizenz Office", "9", "11.7", "19"}});
  ASSERT_TRUE(r.stated.net.has_value());
  EXPECT_EQ(r.stated.net->amount, "303.2");
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
}

// A booking agency's table headed "Buchung" over two pages, its head repeated on the second:
// the head names the items' texts, so the rows on the next page are the same table's.
TEST(TableArithmetic, BookingsOverTwoPages) {
  const std::vector<Piece> head = {{"Buchung", 50, 90}, {"Anz.", 330, 350}, {"Preis", 420, 450}, {"Betrag", 495, 530}};
  std::vector<std::vector<Piece>> rows = {head,
      {{"Flug", 50, 70}, {"FRA–VIE", 73, 110}, {"1", 345, 350}, {"212,40", 420, 450}, {"212,40", 500, 530}},
      {{"Servicegebühr", 50, 110}, {"1", 345, 350}, {"9,50", 425, 450}, {"9,50", 505, 530}}};
  for (int k = 0; k < 6; ++k) rows.push_back({});
  rows.push_back(head);
  rows.push_back({{"Hotel", 50, 75}, {"Wien", 78, 100}, {"2", 345, 350}, {"118,00", 420, 450}, {"236,00", 500, 530}});
  rows.push_back({{"Summe", 300, 330}, {"netto", 333, 360}, {"457,90", 500, 530}});
  SourceDocument doc = pdfLines(rows);
  for (std::size_t i = 9; i < doc.blocks.size(); ++i) doc.blocks[i].page = 2;
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"Flug FRA–VIE", "1", "212.4", nullptr}, {"Servicegebühr", "1", "9.5", nullptr},
                  {"Hotel Wien", "2", "118", nullptr}});
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
}

// Net prices beside the amounts with VAT ("Einzelpreis netto | Gesamt brutto"): "netto" and
// "brutto" say what their heads hold and make no columns of their own, and quantity × price ×
// (1 + rate) = amount gives each line's net amount and its rate.
TEST(TableArithmetic, NetPricesBesideGrossAmounts) {
  for (bool rateColumn : {false, true}) {
    SCOPED_TRACE(rateColumn ? "with a rate column" : "without a rate column");
    std::vector<Piece> head = {{"Artikel", 50, 90}, {"Menge", 250, 280}, {"Einzelpreis", 320, 375}, {"netto", 378, 405}};
    if (rateColumn) head.push_back({"USt.", 420, 440});
    head.push_back({"Gesamt", 470, 505});
    head.push_back({"brutto", 508, 535});
    auto row = [&](const char* name, const char* qty, const char* price, const char* rate, const char* gross) {
      std::vector<Piece> r = {{name, 50, 130}, {qty, 270, 280}, {price, 375, 405}};
      if (rateColumn) r.push_back({rate, 425, 440});
      r.push_back({gross, 500, 535});
      return r;
    };
    Recognition r = recognizeInvoice(pdfLines({
        head,
        row("Broschüre", "500", "1,84", "19 %", "1.094,80"),
        row("Fachbuch", "3", "24,00", "7 %", "77,04"),
        {},
        {{"Nettosumme", 300, 360}, {"992,00", 500, 535}},
        {{"zzgl.", 300, 325}, {"USt.", 328, 350}, {"179,84", 500, 535}},
        {{"Bruttosumme", 300, 365}, {"1.171,84", 495, 535}},
    }));
    expectLines(r, {{"Broschüre", "500", "1.84", "19"}, {"Fachbuch", "3", "24", "7"}});
    EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
  }
}

// Unit prices printed rounded to the cent (0,021 € per hour as 0,02, 0,004 € as 0,00): the
// amount ÷ quantity that rounds to the printed price and gives the amount is the price.
TEST(TableArithmetic, UnitPricesPrintedRoundedToTheCent) {
  Recognition r = recognizeInvoice(pdfLines({
      {{"Rechenleistung", 50, 120}},
      {{"Leistung", 50, 90}, {"Menge", 300, 330}, {"Preis", 420, 450}, {"Betrag", 495, 530}},
      {{"vCPU-Stunden", 50, 115}, {"1.440", 305, 330}, {"EUR", 333, 350}, {"0,02", 430, 450}, {"EUR", 453, 470},
       {"30,24", 500, 530}},
      {{"RAM-Stunden", 50, 110}, {"2.880", 305, 330}, {"EUR", 333, 350}, {"0,00", 430, 450}, {"EUR", 453, 470},
       {"11,52", 500, 530}},
      {{"Summe", 50, 80}, {"Rechenleistung", 83, 150}, {"EUR", 470, 490}, {"41,76", 500, 530}},
      {},
      {{"Summe", 300, 330}, {"netto", 333, 360}, {"EUR", 470, 490}, {"41,76", 500, 530}},
  }));
  expectLines(r, {{"vCPU-Stunden", "1440", "0.021", nullptr}, {"RAM-Stunden", "2880", "0.004", nullptr}});
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
}

// A table of texts and amounts only, by section with a subtotal each: the items after a
// subtotal are items again, and usage free of charge (0,00 twice) sums nothing.
TEST(TableArithmetic, SectionsOfTextsAndAmountsOnly) {
  Recognition r = recognizeInvoice(pdfLines({
      {{"Leistung", 50, 90}, {"Zeitraum", 300, 345}, {"Betrag", 500, 530}},
      {{"Monatliche", 50, 100}, {"Preise", 103, 130}},
      {{"Tarif", 50, 75}, {"L", 78, 82}, {"01.12.–31.12.2026", 300, 380}, {"33,57 €", 495, 530}},
      {{"Zweitkarte", 50, 100}, {"01.12.–31.12.2026", 300, 380}, {"8,40 €", 500, 530}},
      {{"Summe", 50, 80}, {"Monatliche", 83, 135}, {"Preise", 138, 165}, {"41,97 €", 495, 530}},
      {},
      {{"Verbindungen", 50, 110}},
      {{"Inland", 50, 80}, {"0,00 €", 500, 530}},
      {{"Roaming", 50, 90}, {"EU", 93, 105}, {"0,00 €", 500, 530}},
      {{"Premium-SMS", 50, 110}, {"1,99 €", 500, 530}},
      {{"Summe", 50, 80}, {"Verbindungen", 83, 145}, {"1,99 €", 500, 530}},
      {},
      {{"Nettobetrag", 300, 360}, {"43,96 €", 495, 530}},
  }));
  expectLines(r, {{"Tarif L", "1", "33.57", nullptr}, {"Zweitkarte", "1", "8.4", nullptr}, {"Inland", "1", "0", nullptr},
                  {"Roaming EU", "1", "0", nullptr}, {"Premium-SMS", "1", "1.99", nullptr}});
  ASSERT_TRUE(r.stated.net.has_value());
  EXPECT_EQ(r.stated.net->amount, "43.96");
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
}

// Items set as cards, without a header: the name and the amount in one row, the quantity times
// the price right under the name, with or without a unit. A row under an item that multiplies
// to another amount describes it and makes no item.
TEST(TableArithmetic, ItemsOverTwoRowsAsCards) {
  auto doc = pdfLines({
      {{"Kette", 50, 75}, {"wechseln", 78, 120}, {"24,00", 480, 505}, {"€", 508, 514}},
      {{"2", 50, 55}, {"×", 58, 63}, {"12,00", 66, 90}, {"€", 93, 99}},
      {},
      {{"Bremsen", 50, 90}, {"einstellen", 93, 140}, {"67,50", 480, 505}, {"€", 508, 514}},
      {{"1,5", 50, 62}, {"Std.", 65, 82}, {"x", 85, 90}, {"45,00", 93, 117}, {"€", 120, 126}},
      {},
      {{"Zwischensumme", 300, 370}, {"91,50", 480, 505}, {"€", 508, 514}},
  });
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"Kette wechseln", "2", "12", nullptr}, {"Bremsen einstellen", "1.5", "45", nullptr}});
  EXPECT_EQ(r.lines[1].line.unitCode, "HUR");
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));

  Recognition other = recognizeInvoice(pdfLines({
      {{"Kette", 50, 75}, {"wechseln", 78, 120}, {"24,00", 480, 505}, {"€", 508, 514}},
      {{"2", 50, 55}, {"×", 58, 63}, {"15,00", 66, 90}, {"€", 93, 99}},
      {},
      {{"Zwischensumme", 300, 370}, {"24,00", 480, 505}, {"€", 508, 514}},
  }));
  EXPECT_TRUE(other.lines.empty());
}

// Each line's net, VAT and gross in columns of their own: the VAT column holds amounts, not
// rates, so the rate comes from the stated tax and the net column is the line's amount.
TEST(TableArithmetic, TaxAmountPerLineIsNoRate) {
  Recognition r = recognizeInvoice(pdfLines({
      {{"Leistung", 50, 100}, {"Menge", 250, 280}, {"Preis", 320, 345}, {"Netto", 380, 410}, {"MwSt.", 440, 470},
       {"Brutto", 500, 530}},
      {{"Wartung", 50, 95}, {"2", 275, 280}, {"50,00 €", 310, 345}, {"100,00 €", 372, 410}, {"19,00 €", 440, 470},
       {"119,00 €", 492, 530}},
      {{"Anfahrt", 50, 90}, {"1", 275, 280}, {"30,00 €", 310, 345}, {"30,00 €", 377, 410}, {"5,70 €", 445, 470},
       {"35,70 €", 497, 530}},
      {{"Summe netto", 300, 360}, {"130,00 €", 492, 530}},
      {{"MwSt. 19 %", 300, 350}, {"24,70 €", 497, 530}},
      {{"Summe brutto", 300, 360}, {"154,70 €", 492, 530}},
  }));
  expectLines(r, {{"Wartung", "2", "50", "19"}, {"Anfahrt", "1", "30", "19"}});
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
  auto calc = invoice::calculate(r.invoice);
  ASSERT_TRUE(calc.ok);
  EXPECT_EQ(calc.value.totals.taxInclusive, "154.70");
}

// A table of gross prices (the line amounts add up to the gross, not the net) with two VAT
// rates: the prices become net prices per rate (each at the fewest places that give its line's net
// amount: 2,97 for three at 19 % is 2,50 net, 0,833 apiece), the cents of rounding put right on a
// group's largest line, so that the invoice gives the net, each tax and the gross the document states.
// Where the document does not state a group's tax, the prices stay and the user is asked.
TEST(TableArithmetic, GrossPricesBecomeNetPricesPerRate) {
  auto make = [](bool taxPerRate) {
    std::vector<std::vector<Piece>> lines = {
        {{"Bezeichnung", 100, 160}, {"Menge", 300, 330}, {"Preis", 380, 410}, {"MwSt", 430, 455},
         {"Betrag", 500, 530}},
        {{"Tulpe", 100, 130}, {"3", 325, 330}, {"0,99", 390, 410}, {"19 %", 435, 455}, {"2,97", 510, 530}},
        {{"Narzisse", 100, 140}, {"3", 325, 330}, {"0,99", 390, 410}, {"19 %", 435, 455}, {"2,97", 510, 530}},
        {{"Rose", 100, 125}, {"3", 325, 330}, {"0,99", 390, 410}, {"19 %", 435, 455}, {"2,97", 510, 530}},
        {{"Kaffee", 100, 135}, {"1", 325, 330}, {"8,56", 390, 410}, {"7 %", 440, 455}, {"8,56", 510, 530}},
        {{"Nettobetrag", 300, 360}, {"15,49", 505, 530}},
    };
    if (taxPerRate) {
      lines.push_back({{"zzgl.", 300, 325}, {"19", 328, 338}, {"%", 340, 348}, {"MwSt.", 351, 380}, {"1,42", 510, 530}});
      lines.push_back({{"zzgl.", 300, 325}, {"7", 328, 333}, {"%", 335, 343}, {"MwSt.", 346, 375}, {"0,56", 510, 530}});
    } else {
      lines.push_back({{"MwSt.", 300, 330}, {"1,98", 510, 530}});
    }
    lines.push_back({{"Gesamtbetrag", 300, 360}, {"17,47", 505, 530}});
    return pdfLines(lines);
  };
  Recognition r = recognizeInvoice(make(true));
  expectLines(r, {{"Tulpe", "3", "0.83", "19"}, {"Narzisse", "3", "0.833", "19"}, {"Rose", "3", "0.833", "19"},
                  {"Kaffee", "1", "8", "7"}});
  EXPECT_TRUE(hasFinding(r, "RECOG-GROSS-CONVERTED"));
  EXPECT_FALSE(hasFinding(r, "RECOG-GROSS-PRICES"));
  auto calc = invoice::calculate(r.invoice);
  ASSERT_TRUE(calc.ok);
  EXPECT_EQ(calc.value.totals.taxExclusive, "15.49");
  EXPECT_EQ(calc.value.totals.taxInclusive, "17.47");
  for (const auto& f : checkStatedTotals(r.invoice, r.stated)) ADD_FAILURE() << f.ruleId << ": " << f.message;

  // One rate and no printed net: the gross less the tax is the net the prices must give.
  Recognition noNet = recognizeInvoice(pdfLines({
      {{"Bezeichnung", 100, 160}, {"Menge", 300, 330}, {"Preis", 380, 410}, {"Betrag", 500, 530}},
      {{"Tulpe", 100, 130}, {"3", 325, 330}, {"0,99", 390, 410}, {"2,97", 510, 530}},
      {{"Rose", 100, 125}, {"3", 325, 330}, {"0,99", 390, 410}, {"2,97", 510, 530}},
      {{"enthaltene", 300, 350}, {"MwSt.", 353, 380}, {"19", 383, 393}, {"%", 395, 403}, {"0,95", 510, 530}},
      {{"Gesamtbetrag", 300, 360}, {"5,94", 510, 530}},
  }));
  ASSERT_EQ(noNet.lines.size(), 2u);
  // A net share that comes out within four places is taken as it is: 61,31 for four is 15,3275.
  Recognition exact = recognizeInvoice(pdfLines({
      {{"Bezeichnung", 100, 160}, {"Menge", 300, 330}, {"Preis", 380, 410}, {"Betrag", 500, 530}},
      {{"Tasse", 100, 130}, {"4", 325, 330}, {"18,24", 385, 410}, {"72,96", 505, 530}},
      {{"enthaltene", 300, 350}, {"MwSt.", 353, 380}, {"19", 383, 393}, {"%", 395, 403}, {"11,65", 505, 530}},
      {{"Gesamtbetrag", 300, 360}, {"72,96", 505, 530}},
  }));
  expectLines(exact, {{"Tasse", "4", "15.3275", "19"}});
  // Each line's net is its gross divided by 1 + rate to the cent, whatever a price of four places
  // would give: 469,20 for 34 is 394,29 net (11,5966 apiece would give 394,28).
  Recognition perLine = recognizeInvoice(pdfLines({
      {{"Bezeichnung", 100, 160}, {"Menge", 300, 330}, {"Preis", 380, 410}, {"Betrag", 500, 530}},
      {{"Becher", 100, 135}, {"34", 320, 330}, {"13,80", 385, 410}, {"469,20", 500, 530}},
      {{"Aufschäumer", 100, 160}, {"37", 320, 330}, {"63,30", 385, 410}, {"2.342,10", 490, 530}},
      {{"enthaltene", 300, 350}, {"MwSt.", 353, 380}, {"19", 383, 393}, {"%", 395, 403}, {"448,86", 500, 530}},
      {{"Gesamtbetrag", 300, 360}, {"2.811,30", 490, 530}},
  }));
  auto perLineCalc = invoice::calculate(perLine.invoice);
  ASSERT_TRUE(perLineCalc.ok);
  ASSERT_EQ(perLineCalc.value.lines.size(), 2u);
  EXPECT_EQ(perLineCalc.value.lines[0].netAmount, "394.29");
  EXPECT_EQ(perLineCalc.value.lines[1].netAmount, "1968.15");
  EXPECT_EQ(perLineCalc.value.totals.taxExclusive, "2362.44");
  // Taxes per rate added up line by line, which the VAT of each rate's net misses by a cent: a
  // cent of net moves between the rates, so that net, tax and gross come out as printed.
  std::vector<std::vector<Piece>> shop = {
      {{"Artikel", 100, 140}, {"Menge", 300, 330}, {"MwSt", 340, 365}, {"Preis", 380, 410}, {"Betrag", 500, 530}}};
  for (const auto& [name, qty, rate, price, amount] : std::vector<std::tuple<const char*, const char*, const char*,
                                                                          const char*, const char*>>{
           {"Kaffee", "2", "7 %", "18,03", "36,06"}, {"Tee", "2", "7 %", "10,40", "20,80"},
           {"Schokolade", "2", "7 %", "3,45", "6,90"}, {"Becher", "2", "19 %", "21,67", "43,34"},
           {"Aufschäumer", "3", "19 %", "29,07", "87,21"}, {"Versand", "1", "19 %", "5,90", "5,90"}}) {
    shop.push_back({{name, 100, 160}, {qty, 320, 325}, {rate, 340, 365}, {price, 385, 410}, {amount, 505, 530}});
  }
  shop.push_back({{"Gesamtsumme inkl. MwSt.", 300, 420}, {"200,21", 500, 530}});
  shop.push_back({{"enthaltene MwSt. 7 %", 300, 400}, {"4,17", 510, 530}});
  shop.push_back({{"enthaltene MwSt. 19 %", 300, 400}, {"21,78", 505, 530}});
  shop.push_back({{"Nettobetrag", 300, 360}, {"174,26", 500, 530}});
  Recognition totals = recognizeInvoice(pdfLines(shop));
  ASSERT_EQ(totals.lines.size(), 6u);
  auto totalsCalc = invoice::calculate(totals.invoice);
  ASSERT_TRUE(totalsCalc.ok);
  EXPECT_EQ(totalsCalc.value.totals.taxExclusive, "174.26");
  EXPECT_EQ(totalsCalc.value.totals.taxTotal, "25.95");
  EXPECT_EQ(totalsCalc.value.totals.taxInclusive, "200.21");
  EXPECT_TRUE(hasFinding(noNet, "RECOG-GROSS-CONVERTED"));
  auto noNetCalc = invoice::calculate(noNet.invoice);
  ASSERT_TRUE(noNetCalc.ok);
  EXPECT_EQ(noNetCalc.value.totals.taxExclusive, "4.99");
  EXPECT_EQ(noNetCalc.value.totals.taxInclusive, "5.94");

  Recognition unsure = recognizeInvoice(make(false));
  ASSERT_EQ(unsure.lines.size(), 4u);
  EXPECT_EQ(unsure.lines[0].line.netPrice, "0.99");
  EXPECT_TRUE(hasFinding(unsure, "RECOG-GROSS-PRICES"));
}

// Gross prices with an allowance or a charge on the whole invoice printed among the sums (with
// VAT as well): the lines and it give the gross. The lines become net prices and it its net, per
// VAT group shared by the groups' gross, so that the invoice gives the net, each tax and the
// gross the document states.
TEST(TableArithmetic, GrossPricesWithAllowancesAndCharges) {
  struct Case {
    const char* what;
    std::vector<std::vector<Piece>> items, sums;
    std::vector<std::string> prices, allowances, charges;  // amount@rate
    const char *net, *gross;
  };
  const std::vector<Piece> tulpe = {{"Tulpe", 100, 130}, {"5", 325, 330}, {"0,99", 390, 410}, {"19 %", 435, 455},
                                    {"4,95", 510, 530}};
  const std::vector<Piece> rose = {{"Rose", 100, 125}, {"4", 325, 330}, {"2,00", 390, 410}, {"19 %", 435, 455},
                                   {"8,00", 510, 530}};
  const std::vector<Piece> kaffee = {{"Kaffee", 100, 135}, {"1", 325, 330}, {"8,56", 390, 410}, {"7 %", 440, 455},
                                     {"8,56", 510, 530}};
  const Case cases[] = {
      {"one rate and shipping",
       {tulpe, rose, {{"Versandkosten", 100, 160}, {"4,90", 510, 530}}},
       {{{"Nettobetrag", 300, 360}, {"15,00", 505, 530}},
        {{"MwSt.", 300, 330}, {"19", 333, 343}, {"%", 345, 351}, {"2,85", 510, 530}},
        {{"Gesamtbetrag", 300, 360}, {"17,85", 505, 530}}},
       {"0.832", "1.68"}, {}, {"4.12@19"}, "15.00", "17.85"},
      {"one rate and a discount",
       {tulpe, rose, {{"Rabatt", 100, 130}, {"-1,00", 510, 530}}},
       {{{"Nettobetrag", 300, 360}, {"10,04", 505, 530}},
        {{"MwSt.", 300, 330}, {"19", 333, 343}, {"%", 345, 351}, {"1,91", 510, 530}},
        {{"Gesamtbetrag", 300, 360}, {"11,95", 505, 530}}},
       {"0.832", "1.68"}, {"0.84@19"}, {}, "10.04", "11.95"},
      {"two rates and shipping",
       {tulpe, kaffee, {{"Versandkosten", 100, 160}, {"4,90", 510, 530}}},
       {{{"Nettobetrag", 300, 360}, {"16,57", 505, 530}},
        {{"MwSt.", 300, 330}, {"19", 333, 343}, {"%", 345, 351}, {"1,08", 510, 530}},
        {{"MwSt.", 300, 330}, {"7", 333, 338}, {"%", 340, 346}, {"0,76", 510, 530}},
        {{"Gesamtbetrag", 300, 360}, {"18,41", 505, 530}}},
       {"0.832", "8"}, {}, {"1.51@19", "2.90@7"}, "16.57", "18.41"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<Piece>> lines = {{{"Bezeichnung", 100, 160}, {"Menge", 300, 330}, {"Preis", 380, 410},
                                              {"MwSt", 430, 455}, {"Betrag", 500, 530}}};
    lines.insert(lines.end(), c.items.begin(), c.items.end());
    lines.insert(lines.end(), c.sums.begin(), c.sums.end());
    Recognition r = recognizeInvoice(pdfLines(lines));
    std::vector<std::string> prices;
    for (const auto& l : r.lines) prices.push_back(l.line.netPrice);
    EXPECT_EQ(prices, c.prices);
    auto listed = [](const std::vector<invoice::AllowanceCharge>& list) {
      std::vector<std::string> out;
      for (const auto& a : list) out.push_back(a.amount.value_or("") + "@" + a.vatRate.value_or(""));
      return out;
    };
    EXPECT_EQ(listed(r.invoice.allowances), c.allowances);
    EXPECT_EQ(listed(r.invoice.charges), c.charges);
    EXPECT_TRUE(hasFinding(r, "RECOG-GROSS-CONVERTED"));
    EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
    auto calc = invoice::calculate(r.invoice);
    ASSERT_TRUE(calc.ok);
    EXPECT_EQ(calc.value.totals.taxExclusive, c.net);
    EXPECT_EQ(calc.value.totals.taxInclusive, c.gross);
    for (const auto& t : r.stated.taxes) {
      for (const auto& g : calc.value.vatBreakdown) {
        if (invoice::parseDecimal(g.rate) == invoice::parseDecimal(t.rate.value_or(""))) {
          EXPECT_EQ(invoice::parseDecimal(g.taxAmount), invoice::parseDecimal(t.amount)) << g.rate;
        }
      }
    }
    for (const auto& f : checkStatedTotals(r.invoice, r.stated)) ADD_FAILURE() << f.ruleId << ": " << f.message;
  }
}

// An item's text set wider than its narrow header column, on the line above its numbers, a unit
// written into the price cell ("5,00 PCE") and the amount run together with the rate under the
// rate's header: the row's arithmetic finds the item, the text above names it.
TEST(TableArithmetic, NameAboveNumbersOutsideItsColumn) {
  auto doc = pdfLines({
      {{"Ligne", 50, 70}, {"Désignation", 75, 120}, {"Référence", 135, 175}, {"P.U.", 300, 320}, {"HT", 323, 340},
       {"Qté", 386, 398}, {"TVA", 520, 538}},
      {{"Commande", 75, 115}, {"4711", 118, 135}},
      {{"PRESTATION", 180, 230}, {"SUPPORT", 233, 270}},
      {{"1", 55, 60}, {"60,00", 305, 330}, {"PCE", 333, 350}, {"1,00", 385, 398}, {"60,00", 480, 506},
       {"10,00%", 508, 538}},
      {{"APPEL", 180, 210}, {"-", 213, 216}, {"Description", 219, 260}},
      {{"2", 55, 60}, {"5,00", 310, 330}, {"PCE", 333, 350}, {"1,00", 385, 398}, {"5,00", 486, 506},
       {"10,00%", 508, 538}},
      {{"TOTAL", 400, 430}, {"HT", 433, 445}, {"65,00", 480, 506}},
  });
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"PRESTATION SUPPORT", "1", "60", nullptr}, {"APPEL - Description", "1", "5", nullptr}});
  ASSERT_TRUE(r.stated.net.has_value());
  EXPECT_EQ(r.stated.net->amount, "65");
}

// Sums that a page break pushed to the top of the next page (into the margin the reader gives
// to the page header) are the invoice's sums; the page's own header text there is not.
TEST(TableArithmetic, SumsAtTheTopOfTheNextPage) {
  auto doc = pdfLines({
      {{"Pos", 50, 65}, {"Beschreibung", 100, 160}, {"Menge", 330, 360}, {"Preis", 420, 450}, {"Betrag", 500, 530}},
      {{"1", 50, 55}, {"Beratung", 100, 140}, {"2", 355, 360}, {"80,00", 425, 450}, {"160,00", 500, 530}},
      {{"2", 50, 55}, {"Anfahrt", 100, 135}, {"1", 355, 360}, {"25,00", 425, 450}, {"25,00", 505, 530}},
      {{"Seite", 50, 75}, {"2", 78, 83}, {"von", 86, 100}, {"2", 103, 108}},
      {{"Summe", 300, 330}, {"netto", 333, 360}, {"185,00", 500, 530}},
      {{"zzgl.", 300, 325}, {"19", 328, 338}, {"%", 340, 348}, {"MwSt.", 351, 380}, {"35,15", 505, 530}},
      {{"Gesamtbetrag", 300, 360}, {"220,15", 500, 530}},
  });
  for (std::size_t i = 3; i < doc.blocks.size(); ++i) {
    doc.blocks[i].page = 2;
    doc.blocks[i].area = "header";
  }
  Recognition r = recognizeInvoice(doc);
  ASSERT_EQ(r.lines.size(), 2u);
  ASSERT_TRUE(r.stated.net && r.stated.gross);
  EXPECT_EQ(r.stated.net->amount, "185");
  EXPECT_EQ(r.stated.gross->amount, "220.15");
  ASSERT_EQ(r.stated.taxes.size(), 1u);
  EXPECT_EQ(r.stated.taxes[0].rate.value_or(""), "19");
}

// Several VAT rates given as a letter per line that the totals block explains: each letter gets
// the rate whose stated tax the net of its lines gives.
TEST(TableArithmetic, RateLettersMappedByTheTaxTheyGive) {
  auto doc = pdfLines({
      {{"Bezeichnung", 100, 160}, {"Menge", 300, 330}, {"Preis", 380, 410}, {"USt", 430, 450}, {"Betrag", 500, 530}},
      {{"Blumenerde", 100, 150}, {"2", 325, 330}, {"25,00", 385, 410}, {"A", 437, 443}, {"50,00", 505, 530}},
      {{"Kaffee", 100, 135}, {"4", 325, 330}, {"12,50", 385, 410}, {"B", 437, 443}, {"50,00", 505, 530}},
      {{"Gießkanne", 100, 150}, {"1", 325, 330}, {"50,00", 385, 410}, {"A", 437, 443}, {"50,00", 505, 530}},
      {{"Summe", 300, 330}, {"netto", 333, 360}, {"150,00", 500, 530}},
      {{"A:", 300, 310}, {"19", 313, 323}, {"%", 325, 333}, {"USt.", 336, 356}, {"19,00", 505, 530}},
      {{"B:", 300, 310}, {"7", 313, 318}, {"%", 320, 328}, {"USt.", 331, 351}, {"3,50", 510, 530}},
      {{"Gesamtbetrag", 300, 360}, {"172,50", 500, 530}},
  });
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"Blumenerde", "2", "25", "19"}, {"Kaffee", "4", "12.5", "7"}, {"Gießkanne", "1", "50", "19"}});
  EXPECT_FALSE(hasFinding(r, "RECOG-RATE"));
  for (const auto& f : checkStatedTotals(r.invoice, r.stated)) ADD_FAILURE() << f.ruleId << ": " << f.message;
}

// A column of rate letters is known by what it holds also where no head of its own stands over it
// (its head "St" run together with the amount's, or no head at all): on every item row the same
// place holds one capital letter, and the letters get the rates of the totals block (which
// the lines' amounts alone leave open: two lines of the same amount at different rates). Letters
// set right against prices that end past their head (as spreadsheets export them) leave the prices
// in the price column, also on a row in the bottom margin of a page before the table goes on.
// Digits in such a column are codes as well ("1", "2"), no rates of 1 or 2 %.
TEST(TableArithmetic, RateLetterColumnKnownByItsContent) {
  struct Case {
    const char* what;
    std::vector<Piece> head;
    double priceEnd;  // where the prices end; the letters stand at 420
    bool marginRow;   // the third item in the bottom margin of page 1, the rest on page 2
    std::string a = "A", b = "B";  // the codes of 7 % and of 19 %
  };
  const Piece name{"Bezeichnung", 100, 160}, qty{"Menge", 300, 330}, price{"Preis", 370, 395};
  const Case cases[] = {
      {"the head run together with the amount's", {name, qty, price, {"St", 420, 430}, {"Betrag", 434, 465}}, 395,
       false},
      {"no head", {name, qty, price, {"Betrag", 445, 475}}, 395, false},
      {"letters right against the prices",
       {name, qty, {"Preis", 345, 370}, {"St", 420, 430}, {"Betrag", 445, 475}}, 418, true},
      {"digits as codes, no head", {name, qty, price, {"Betrag", 445, 475}}, 395, false, "1", "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const double p = c.priceEnd;
    std::vector<std::vector<Piece>> lines = {
        c.head,
        {{"Kaffee", 100, 135}, {"2", 325, 330}, {"2,20", p - 20, p}, {c.b, 420, 426}, {"4,40", 455, 475}},
        {{"Espresso", 100, 140}, {"2", 325, 330}, {"2,20", p - 20, p}, {c.a, 420, 426}, {"4,40", 455, 475}},
        {{"Milch", 100, 125}, {"6", 325, 330}, {"3,05", p - 20, p}, {c.a, 420, 426}, {"18,30", 450, 475}},
        {{"Hafermilch", 100, 150}, {"12", 320, 330}, {"3,90", p - 20, p}, {c.b, 420, 426}, {"46,80", 450, 475}},
        {{"Summe", 300, 330}, {"netto", 333, 360}, {"73,90", 450, 475}},
        {{c.a, 300, 306}, {"=", 309, 314}, {"7", 317, 322}, {"%", 324, 332}, {"USt.", 335, 355}, {"1,59", 455, 475}},
        {{c.b, 300, 306}, {"=", 309, 314}, {"19", 317, 327}, {"%", 329, 337}, {"USt.", 340, 360}, {"9,73", 455, 475}},
        {{"Gesamtbetrag", 300, 360}, {"85,22", 450, 475}},
    };
    auto doc = pdfLines(lines);
    if (c.marginRow) {
      doc.blocks[3].area = "footer";
      for (std::size_t i = 4; i < doc.blocks.size(); ++i) {
        doc.blocks[i].page = 2;
        doc.blocks[i].y = 100 + 14 * static_cast<double>(i);
      }
    }
    Recognition r = recognizeInvoice(doc);
    expectLines(r, {{"Kaffee", "2", "2.2", "19"}, {"Espresso", "2", "2.2", "7"}, {"Milch", "6", "3.05", "7"},
                    {"Hafermilch", "12", "3.9", "19"}});
    const std::string codes[] = {c.b, c.a, c.a, c.b};
    for (std::size_t i = 0; i < r.lines.size(); ++i) EXPECT_EQ(r.lines[i].rateCode.value_or(""), codes[i]) << i;
    EXPECT_FALSE(hasFinding(r, "RECOG-RATE"));
    for (const auto& f : checkStatedTotals(r.invoice, r.stated)) ADD_FAILURE() << f.ruleId << ": " << f.message;
  }
}

// A Word table whose header cells are compound words ending in a column word.
TEST(TableArithmetic, CompoundHeaderWordsOfACellTable) {
  const std::vector<std::vector<std::string>> rows = {
      {"Pos", "Artikelbezeichnung", "Liefermenge", "VK-Preis", "Zeilenbetrag"},
      {"1", "Rindenmulch 60 l", "12", "6,95 €", "83,40 €"},
      {"2", "Pflanzarbeiten", "7,5 Std.", "48,00 €", "360,00 €"},
  };
  SourceDocument doc;
  doc.source = "word";
  int order = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      TextBlock b;
      b.order = order++;
      b.id = "t" + std::to_string(b.order);
      b.text = rows[r][c];
      b.table = 1;
      b.row = static_cast<double>(r + 1);
      b.col = static_cast<double>(c + 1);
      b.paraInCell = 0;
      doc.blocks.push_back(b);
    }
  }
  TextBlock sum;
  sum.order = order++;
  sum.id = "sum";
  sum.text = "Summe netto 443,40 €";
  doc.blocks.push_back(sum);
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"Rindenmulch 60 l", "12", "6.95", nullptr}, {"Pflanzarbeiten", "7.5", "48", nullptr}});
  EXPECT_EQ(r.lines[1].line.unitCode, "HUR");
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
}

// A carry-over at the foot of a page and again at the head of the next ("Übertrag") restates
// the lines so far: no item, and the table goes on to its real sum.
TEST(TableArithmetic, CarryOverBetweenPages) {
  auto doc = pdfLines({
      {{"Pos", 50, 65}, {"Beschreibung", 100, 160}, {"Menge", 330, 360}, {"Preis", 420, 450}, {"Betrag", 500, 530}},
      {{"1", 50, 55}, {"Apfel", 100, 125}, {"2", 355, 360}, {"1,50", 430, 450}, {"3,00", 510, 530}},
      {{"2", 50, 55}, {"Birne", 100, 125}, {"4", 355, 360}, {"0,50", 430, 450}, {"2,00", 510, 530}},
      {{"Übertrag", 300, 340}, {"5,00", 510, 530}},
      {{"Übertrag", 300, 340}, {"5,00", 510, 530}},
      {{"3", 50, 55}, {"Kirsche", 100, 135}, {"3", 355, 360}, {"1,00", 430, 450}, {"3,00", 510, 530}},
      {{"Summe", 300, 330}, {"netto", 333, 360}, {"8,00", 510, 530}},
      {{"Gesamtbetrag", 300, 360}, {"9,52", 510, 530}},
  });
  for (std::size_t i = 4; i < doc.blocks.size(); ++i) doc.blocks[i].page = 2;
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"Apfel", "2", "1.5", nullptr}, {"Birne", "4", "0.5", nullptr}, {"Kirsche", "3", "1", nullptr}});
  ASSERT_TRUE(r.stated.net.has_value());
  EXPECT_EQ(r.stated.net->amount, "8");
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));

  // The next page starting with the table's header again and the carry-over under it, some lines
  // below the carry-over at the foot of the page before.
  auto repeated = pdfLines({
      {{"Pos", 50, 65}, {"Beschreibung", 100, 160}, {"Menge", 330, 360}, {"Preis", 420, 450}, {"Betrag", 500, 530}},
      {{"1", 50, 55}, {"Apfel", 100, 125}, {"2", 355, 360}, {"1,50", 430, 450}, {"3,00", 510, 530}},
      {{"2", 50, 55}, {"Birne", 100, 125}, {"4", 355, 360}, {"0,50", 430, 450}, {"2,00", 510, 530}},
      {{"Übertrag", 300, 340}, {"5,00", 510, 530}},
      {},
      {},
      {},
      {{"Pos", 50, 65}, {"Beschreibung", 100, 160}, {"Menge", 330, 360}, {"Preis", 420, 450}, {"Betrag", 500, 530}},
      {},
      {{"Übertrag", 300, 340}, {"5,00", 510, 530}},
      {{"3", 50, 55}, {"Kirsche", 100, 135}, {"3", 355, 360}, {"1,00", 430, 450}, {"3,00", 510, 530}},
      {{"Summe", 300, 330}, {"netto", 333, 360}, {"8,00", 510, 530}},
  });
  for (std::size_t i = 7; i < repeated.blocks.size(); ++i) repeated.blocks[i].page = 2;
  Recognition again = recognizeInvoice(repeated);
  expectLines(again, {{"Apfel", "2", "1.5", nullptr}, {"Birne", "4", "0.5", nullptr}, {"Kirsche", "3", "1", nullptr}});
}

// Between the foot of one page and the head of the next lie empty lines, the page's number
// and perhaps the table's header repeated: the table goes on over them. On one page, the same
// empty lines end it, and so does text alone at the head of the next page.
TEST(TableArithmetic, TableGoesOnOverPageFurniture) {
  const std::vector<Piece> head = {
      {"Pos", 50, 65}, {"Beschreibung", 100, 160}, {"Menge", 330, 360}, {"Preis", 420, 450}, {"Betrag", 500, 530}};
  const std::vector<Piece> carry = {{"Übertrag", 100, 140}, {"5,00", 510, 530}};
  const std::vector<Piece> third = {
      {"3", 50, 55}, {"Kirsche", 100, 135}, {"3", 355, 360}, {"1,00", 430, 450}, {"3,00", 510, 530}};
  struct Case {
    const char* what;
    std::vector<std::vector<Piece>> between;  // after the first page's carry-over
    bool pageBreak;  // the last of them on the second page
    std::size_t lines;
  };
  const std::vector<Case> cases = {
      {"page number and empty lines", {{}, {{"Seite", 480, 505}, {"1", 508, 512}, {"von", 515, 530}, {"2", 533, 537}},
                                        {}, {}, {}}, true, 3},
      {"page number as a fraction", {{}, {{"Seite 1/2", 500, 537}}, {}, {}}, true, 3},
      {"header repeated", {{}, {}, {}, head}, true, 3},
      {"page number, header repeated", {{}, {{"- 1 -", 280, 300}}, {}, {}, head}, true, 3},
      {"note of the page to follow", {{{"Fortsetzung auf Seite 2", 100, 210}}, {}, {}, head}, true, 3},
      {"continued, in English", {{{"Continued on next page", 100, 210}}, {}, {}, head}, true, 3},
      {"invoice number and page at the head of the next page", {{}, {}, {}, {{"Rechnung 2027-0815, Seite 2", 100, 230}}},
       true, 3},
      {"empty lines on one page", {{}, {}, {}}, false, 2},
      {"text at the head of the next page", {{}, {}, {}, {{"Fortsetzung", 100, 150}, {"der", 153, 165}}}, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<Piece>> rows = {
        head,
        {{"1", 50, 55}, {"Apfel", 100, 125}, {"2", 355, 360}, {"1,50", 430, 450}, {"3,00", 510, 530}},
        {{"2", 50, 55}, {"Birne", 100, 125}, {"4", 355, 360}, {"0,50", 430, 450}, {"2,00", 510, 530}},
        carry};
    rows.insert(rows.end(), c.between.begin(), c.between.end());
    const std::size_t secondPage = rows.size() - 1;
    rows.push_back(carry);
    rows.push_back(third);
    rows.push_back({{"Summe", 300, 330}, {"netto", 333, 360}, {"8,00", 510, 530}});
    auto doc = pdfLines(rows);
    if (c.pageBreak) {
      for (std::size_t i = secondPage; i < doc.blocks.size(); ++i) doc.blocks[i].page = 2;
    }
    Recognition r = recognizeInvoice(doc);
    EXPECT_EQ(r.lines.size(), c.lines);
    if (c.lines == 3) {
      expectLines(r, {{"Apfel", "2", "1.5", nullptr}, {"Birne", "4", "0.5", nullptr}, {"Kirsche", "3", "1", nullptr}});
      EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
    }
  }
}

// A header over two lines ("Preis" over "netto") repeated at the top of the next page, both its
// lines: the table goes on under it.
TEST(TableArithmetic, HeaderOfTwoLinesRepeatedOnTheNextPage) {
  const std::vector<Piece> head = {
      {"Pos", 50, 65}, {"Beschreibung", 100, 160}, {"Menge", 330, 360}, {"Preis", 420, 450}, {"Betrag", 500, 530}};
  const std::vector<Piece> under = {{"netto", 420, 445}, {"netto", 500, 525}};
  auto doc = pdfLines({
      head,
      under,
      {{"1", 50, 55}, {"Apfel", 100, 125}, {"2", 355, 360}, {"1,50", 430, 450}, {"3,00", 510, 530}},
      {{"2", 50, 55}, {"Birne", 100, 125}, {"4", 355, 360}, {"0,50", 430, 450}, {"2,00", 510, 530}},
      {},
      head,
      under,
      {{"3", 50, 55}, {"Kirsche", 100, 135}, {"3", 355, 360}, {"1,00", 430, 450}, {"3,00", 510, 530}},
      {{"Summe", 300, 330}, {"netto", 333, 360}, {"8,00", 510, 530}},
  });
  for (std::size_t i = 5; i < doc.blocks.size(); ++i) doc.blocks[i].page = 2;
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"Apfel", "2", "1.5", nullptr}, {"Birne", "4", "0.5", nullptr}, {"Kirsche", "3", "1", nullptr}});
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
}

// Subtotals of sections between the items are passed over; the subtotal of the last section
// right before the sum of all lines is part of the table, and the sum its line total.
TEST(TableArithmetic, SectionSubtotalsBeforeTheSum) {
  auto doc = pdfLines({
      {{"Pos", 50, 65}, {"Beschreibung", 100, 160}, {"Menge", 330, 360}, {"Preis", 420, 450}, {"Betrag", 500, 530}},
      {{"1", 50, 55}, {"Fliesen", 100, 135}, {"10", 350, 360}, {"20,00", 425, 450}, {"200,00", 500, 530}},
      {{"Zwischensumme", 300, 365}, {"200,00", 500, 530}},
      {{"2", 50, 55}, {"Verlegen", 100, 140}, {"4", 355, 360}, {"45,00", 425, 450}, {"180,00", 500, 530}},
      {{"3", 50, 55}, {"Fugen", 100, 125}, {"2", 355, 360}, {"30,00", 425, 450}, {"60,00", 505, 530}},
      {{"Zwischensumme", 300, 365}, {"240,00", 500, 530}},
      {{"Summe", 300, 330}, {"netto", 333, 360}, {"440,00", 500, 530}},
      {{"zzgl.", 300, 325}, {"19", 328, 338}, {"%", 340, 348}, {"MwSt.", 351, 380}, {"83,60", 505, 530}},
      {{"Gesamtbetrag", 300, 360}, {"523,60", 500, 530}},
  });
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"Fliesen", "10", "20", nullptr}, {"Verlegen", "4", "45", nullptr}, {"Fugen", "2", "30", nullptr}});
  ASSERT_TRUE(r.stated.lineTotal && r.stated.net);
  EXPECT_EQ(r.stated.lineTotal->amount, "440");
  EXPECT_EQ(r.stated.net->amount, "440");
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
}

// Tables and sums in English and Dutch with their number notations, and a discount line with a
// negative amount.
TEST(TableArithmetic, EnglishAndDutchTablesWithADiscountLine) {
  struct Case {
    const char* what;
    std::vector<std::vector<Piece>> lines;
    const char* net;
    const char* tax;
    const char* gross;
  };
  const Case cases[] = {
      {"English",
       {{{"Description", 100, 160}, {"Qty", 320, 340}, {"Unit", 380, 400}, {"Price", 403, 430}, {"Amount", 490, 530}},
        {{"Consulting", 100, 150}, {"10", 330, 340}, {"1,234.50", 390, 430}, {"12,345.00", 480, 530}},
        {{"Discount", 100, 140}, {"1", 335, 340}, {"-345.00", 395, 430}, {"-345.00", 490, 530}},
        {{"Subtotal", 380, 420}, {"12,000.00", 480, 530}},
        {{"VAT", 380, 400}, {"20%", 403, 420}, {"2,400.00", 485, 530}},
        {{"Total", 380, 405}, {"14,400.00", 480, 530}}},
       "12000",
       "2400",
       "14400"},
      {"Dutch",
       {{{"Omschrijving", 100, 160}, {"Aantal", 320, 350}, {"Prijs", 400, 430}, {"Bedrag", 490, 530}},
        {{"Advies", 100, 130}, {"4", 345, 350}, {"€", 395, 400}, {"95,00", 405, 430}, {"€", 480, 485},
         {"380,00", 500, 530}},
        {{"Reiskosten", 100, 150}, {"1", 345, 350}, {"€", 395, 400}, {"20,00", 405, 430}, {"€", 480, 485},
         {"20,00", 505, 530}},
        {{"Subtotaal", 380, 425}, {"€", 480, 485}, {"400,00", 500, 530}},
        {{"BTW", 380, 400}, {"21%", 403, 420}, {"€", 480, 485}, {"84,00", 505, 530}},
        {{"Totaal", 380, 410}, {"€", 480, 485}, {"484,00", 500, 530}}},
       "400",
       "84",
       "484"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recognition r = recognizeInvoice(pdfLines(c.lines));
    ASSERT_EQ(r.lines.size(), 2u);
    ASSERT_TRUE(r.stated.net && r.stated.gross);
    EXPECT_EQ(r.stated.net->amount, c.net);
    EXPECT_EQ(r.stated.gross->amount, c.gross);
    ASSERT_EQ(r.stated.taxes.size(), 1u);
    EXPECT_EQ(r.stated.taxes[0].amount, c.tax);
    auto calc = invoice::calculate(r.invoice);
    ASSERT_TRUE(calc.ok);
    EXPECT_EQ(calc.value.totals.taxExclusive, std::string(c.net) + ".00");
    EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
  }
}

// A row with an amount under an item that is no item itself (a line discount) does not end the
// table when items follow it, and the item's amount is net of it; after the last item such a row
// begins the sums.
TEST(TableArithmetic, DiscountRowUnderAnItem) {
  auto doc = pdfLines({
      {{"Pos", 50, 65}, {"Beschreibung", 100, 160}, {"Menge", 330, 360}, {"Preis", 420, 450}, {"Betrag", 500, 530}},
      {{"1", 50, 55}, {"Beratung", 100, 140}, {"2", 355, 360}, {"80,00", 425, 450}, {"160,00", 500, 530}},
      {{"Rabatt", 100, 130}, {"10", 340, 350}, {"%", 352, 360}, {"-16,00", 500, 530}},
      {{"2", 50, 55}, {"Anfahrt", 100, 135}, {"1", 355, 360}, {"25,00", 425, 450}, {"25,00", 505, 530}},
      {{"Rabatt", 100, 130}, {"5", 345, 350}, {"%", 352, 360}, {"-8,45", 505, 530}},
      {{"Summe", 300, 330}, {"netto", 333, 360}, {"160,55", 500, 530}},
  });
  Recognition r = recognizeInvoice(doc);
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].line.name, "Beratung");
  EXPECT_EQ(r.lines[1].line.name, "Anfahrt");
  EXPECT_EQ(r.lines[0].line.netPrice, "72");
  EXPECT_EQ(r.lines[0].line.description.value_or(""), "Rabatt 10 % -16,00");
  ASSERT_EQ(r.stated.adjustments.size(), 1u);
  EXPECT_EQ(r.stated.adjustments[0].amount, "-8.45");
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));

  // A line of the table that comes without its pieces (as a document handed over may) ends the
  // table there and breaks nothing.
  doc.blocks[2].spans.clear();
  Recognition without = recognizeInvoice(doc);
  ASSERT_EQ(without.lines.size(), 1u);
  EXPECT_EQ(without.lines[0].line.name, "Beratung");
}

// Reference rows between the header and the first item ("Contract No. …", "Lieferschein 4711
// vom 02.03.2025") are neither items nor the first item's name.
TEST(TableArithmetic, ReferenceRowsAboveTheFirstItem) {
  auto doc = pdfLines({
      {{"Description", 100, 160}, {"Quantity", 300, 340}, {"Unit", 380, 400}, {"price", 403, 430},
       {"Amount", 490, 530}},
      {{"Contract", 100, 140}, {"No.", 143, 160}, {"CT-2025-17", 163, 220}},
      {{"Lieferschein", 100, 160}, {"4711", 163, 185}, {"vom", 188, 205}, {"02.03.2025", 208, 255}},
      {{"Maintenance", 100, 160}, {"March", 163, 190}, {"3", 335, 340}, {"120.00", 400, 430}, {"360.00", 495, 530}},
      {{"Spare", 100, 125}, {"parts", 128, 150}, {"2", 335, 340}, {"45.50", 405, 430}, {"91.00", 500, 530}},
      {{"Subtotal", 380, 420}, {"451.00", 495, 530}},
  });
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"Maintenance March", "3", "120", nullptr}, {"Spare parts", "2", "45.5", nullptr}});
  ASSERT_TRUE(r.stated.net.has_value());
  EXPECT_EQ(r.stated.net->amount, "451");
}

// The amount column first, its amounts set right against the item's text after them ("637,50 €
// Wartung Praxisnetz", one phrase under the headers of two columns), one of them standing left of
// its header's end: the amount is the amount, the words after it the item's text, and the net
// and tax printed the same way (amount, then label) are read.
TEST(TableArithmetic, NumbersSetRightAgainstTheNextColumn) {
  auto doc = pdfLines({
      {{"Betrag", 55, 84}, {"Leistung", 121, 159}, {"Umfang", 321, 356}, {"Satz", 377, 397}},
      {{"637,50", 80, 111}, {"€", 114, 119}, {"Wartung", 121, 159}, {"Praxisnetz", 162, 209}, {"7,5", 321, 335},
       {"Std.", 338, 356}, {"85,00", 377, 400}, {"€", 403, 408}},
      {{"39,60", 86, 111}, {"€", 114, 119}, {"Netzwerkkabel", 121, 187}, {"Cat.", 190, 208}, {"6,", 211, 219},
       {"5", 222, 228}, {"m", 231, 239}, {"4", 321, 327}, {"Stk", 330, 344}, {"9,90", 382, 400}, {"€", 403, 408}},
      {{"677,10", 80, 111}, {"€", 114, 119}, {"Summe", 121, 156}, {"netto", 159, 181}},
      {{"128,65", 80, 111}, {"€", 114, 119}, {"zzgl.", 121, 142}, {"19", 145, 156}, {"%", 158, 164},
       {"USt.", 167, 185}},
      {{"805,75", 80, 111}, {"€", 114, 119}, {"Rechnungsbetrag", 121, 200}},
  });
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"Wartung Praxisnetz", "7.5", "85", nullptr}, {"Netzwerkkabel Cat. 6, 5 m", "4", "9.9", nullptr}});
  EXPECT_EQ(r.lines[0].statedTotal.value_or(""), "637.5");
  EXPECT_EQ(r.lines[1].statedTotal.value_or(""), "39.6");
  ASSERT_TRUE(r.stated.net.has_value());
  EXPECT_EQ(r.stated.net->amount, "677.1");
  ASSERT_EQ(r.stated.taxes.size(), 1u);
  EXPECT_EQ(r.stated.taxes[0].amount, "128.65");
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
  auto calc = invoice::calculate(r.invoice);
  ASSERT_TRUE(calc.ok);
  EXPECT_EQ(calc.value.totals.taxInclusive, "805.75");

  // A quantity right-aligned at the end of its column, set right against the price after it
  // ("6 180.00 €"): two numbers are two values, each by its own place.
  Recognition hours = recognizeInvoice(pdfLines({
      {{"Service", 55, 88}, {"Hours", 255, 281}, {"Rate", 305, 326}, {"Total", 371, 393}},
      {{"Workshop", 55, 99}, {"6", 297, 302}, {"180.00", 305, 335}, {"€", 338, 344}, {"1,080.00", 371, 410},
       {"€", 413, 419}},
      {{"Report", 55, 88}, {"3,5", 288, 302}, {"180.00", 305, 335}, {"€", 338, 344}, {"630.00", 380, 410},
       {"€", 413, 419}},
      {{"Subtotal", 255, 295}, {"1,710.00", 371, 410}, {"€", 413, 419}},
  }));
  expectLines(hours, {{"Workshop", "6", "180", nullptr}, {"Report", "3.5", "180", nullptr}});
  EXPECT_FALSE(hasFinding(hours, "RECOG-SUM-MISMATCH"));
}

// Spreadsheet exports set the heads left and the numbers right in their cells, so a number ends
// a few points before the next column's head begins and reads as one phrase with the number
// there ("6 180,00 €" under "Stunden" and "Satz"). The number left of that head belongs to the
// column before it where the row's arithmetic then works; where it does not (an amount with a
// space between its thousands, "1 250,00 €") the phrase stays one value.
TEST(TableArithmetic, NumberRightAgainstTheNextColumnsHead) {
  auto doc = pdfLines({
      {{"Leistung", 55, 95}, {"Stunden", 255, 290}, {"Satz", 305, 326}, {"Betrag", 400, 430}},
      {{"Workshop", 55, 100}, {"Vorbereitung", 103, 160}, {"6", 297, 302.5}, {"180,00", 304.6, 335.3},
       {"€", 338, 344}, {"1.080,00", 392, 428}, {"€", 431, 437}},
      {{"Abschlussbericht", 55, 130}, {"3,5", 288.5, 302.5}, {"180,00", 304.6, 335.3}, {"€", 338, 344},
       {"630,00", 400, 428}, {"€", 431, 437}},
      {{"Moderation", 55, 105}, {"2", 281, 286}, {"1", 294, 299}, {"250,00", 301.5, 332}, {"€", 335, 341},
       {"2.500,00", 392, 428}, {"€", 431, 437}},
      {{"Summe", 255, 285}, {"netto", 288, 310}, {"4.210,00", 392, 428}, {"€", 431, 437}},
  });
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"Workshop Vorbereitung", "6", "180", nullptr}, {"Abschlussbericht", "3.5", "180", nullptr},
                  {"Moderation", "2", "1250", nullptr}});
  ASSERT_TRUE(r.stated.net.has_value());
  EXPECT_EQ(r.stated.net->amount, "4210");
}

// Thousands set apart by a space ("4 860,00", French or Swiss notation, exported word by word)
// are one number where the row's arithmetic says so: 1 × 4 860,00 = 4 860,00, not 1 × 860,00.
// The quantity stands between the heads, so the row is read by its arithmetic.
TEST(TableArithmetic, ThousandsSetApartBySpaces) {
  Recognition r = recognizeInvoice(pdfLines({
      {{"Désignation", 55, 108}, {"Qté", 265, 282}, {"Unité", 299, 322}, {"Prix", 343, 360}, {"unitaire", 363, 396},
       {"Montant", 421, 457}},
      {{"Stand", 55, 81}, {"modulaire", 84, 128}, {"1", 291.4, 297}, {"forfait", 299, 324}, {"4", 343.4, 349},
       {"860,00", 351.8, 382.5}, {"€", 385.3, 391}, {"4", 421.1, 426.7}, {"860,00", 429.5, 460.2},
       {"€", 463, 468.6}},
      {{"Monteur", 55, 92}, {"14", 285.8, 297}, {"h", 299, 304.6}, {"62,00", 343.4, 368.5}, {"€", 371.3, 377},
       {"868,00", 421.1, 451.8}, {"€", 454.6, 460.2}},
      {{"Total", 265, 288}, {"HT", 290.8, 304}, {"5", 421.1, 426.7}, {"728,00", 429.5, 460.2}, {"€", 463, 468.6}},
  }));
  expectLines(r, {{"Stand modulaire", "1", "4860", nullptr}, {"Monteur", "14", "62", nullptr}});
  ASSERT_TRUE(r.stated.net.has_value());
  EXPECT_EQ(r.stated.net->amount, "5728");
}

// A quantity glued to its unit ("4m") set under the unit's head, beside rows whose quantity and
// unit stand apart, is the quantity with its unit.
TEST(TableArithmetic, QuantityGluedToItsUnit) {
  Recognition r = recognizeInvoice(pdfLines({
      {{"Beschreibung", 55, 116}, {"Menge", 277, 307.5}, {"Einheit", 321, 352}, {"Preis", 365.6, 388.4},
       {"Betrag", 432, 462}},
      {{"Pumpe", 55, 85}, {"1", 313.6, 319.2}, {"Stk", 321.2, 335.7}, {"289,00", 391, 421.7}, {"€", 424.6, 430},
       {"289,00", 457.5, 488.2}, {"€", 491, 496.6}},
      {{"Kupferrohr", 55, 102}, {"4m", 313.6, 329.5}, {"11,80", 396.6, 421.7}, {"€", 424.6, 430},
       {"47,20", 463.2, 488.3}, {"€", 491, 496.6}},
      {{"Summe", 55, 89}, {"336,20", 457.5, 488.2}, {"€", 491, 496.6}},
  }));
  expectLines(r, {{"Pumpe", "1", "289", nullptr}, {"Kupferrohr", "4", "11.8", nullptr}});
  EXPECT_EQ(r.lines[0].line.unitCode, "C62");
  EXPECT_EQ(r.lines[1].line.unitCode, "MTR");
}

// A currency sign set apart from its amount in a narrow first column ("348,00 €" under
// "Betrag", the sign nearer the next column's right edge) stays with the amount; the quantity
// after it, set right against the unit's head, is the quantity with its unit.
TEST(TableArithmetic, CurrencySignApartFromItsAmount) {
  Recognition r = recognizeInvoice(pdfLines({
      {{"Betrag", 54.8, 84.3}, {"Menge", 132.5, 163.1}, {"Einheit", 171.4, 202}, {"Leistung", 215.7, 253.6},
       {"Einzelpreis", 437.7, 486.7}},
      {{"1.250,00", 82.9, 122}, {"€", 124.8, 130.4}, {"1", 163.7, 169.3}, {"pauschal", 171.4, 211.6},
       {"Regal", 215.7, 240}, {"1.250,00", 465.8, 504.9}, {"€", 507.7, 513.3}},
      {{"232,00", 91.3, 122}, {"€", 124.9, 130.5}, {"4", 163.7, 169.3}, {"Std.", 171.4, 189.3},
       {"Montage", 215.7, 254.7}, {"58,00", 479.8, 504.9}, {"€", 507.7, 513.3}},
      {{"1.482,00", 82.9, 122}, {"€", 124.8, 130.4}, {"Summe", 171.4, 200}, {"netto", 203, 225}},
  }));
  expectLines(r, {{"Regal", "1", "1250", nullptr}, {"Montage", "4", "58", nullptr}});
  EXPECT_EQ(r.lines[1].line.unitCode, "HUR");
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
}

// A percent sign after a head in one run of header words ("Einzelpreis Rabatt % Gesamt", as a
// narrow sheet exports them) belongs to that head: the discount column stays a discount column
// and gives no line its VAT rate.
TEST(TableArithmetic, PercentSignAfterAHead) {
  Recognition r = recognizeInvoice(pdfLines({
      {{"Pos.", 50, 65}, {"Artikel", 68, 100}, {"Menge", 250, 278}, {"Einzelpreis", 330, 376}, {"Rabatt", 379, 405},
       {"%", 408, 414}, {"Gesamt", 417, 450}},
      {{"1", 50, 55}, {"Bohrschrauber", 68, 130}, {"2", 273, 278}, {"189,00", 350, 376}, {"10", 400, 410},
       {"340,20", 424, 450}},
      {{"2", 50, 55}, {"Koffer", 68, 95}, {"1", 273, 278}, {"79,00", 354, 376}, {"0", 405, 410}, {"79,00", 428, 450}},
      {{"Summe", 68, 95}, {"netto", 98, 120}, {"419,20", 424, 450}},
      {{"19", 68, 76}, {"%", 79, 84}, {"USt.", 87, 105}, {"79,65", 428, 450}},
      {{"Gesamtbetrag", 68, 120}, {"498,85", 424, 450}},
  }));
  expectLines(r, {{"Bohrschrauber", "2", "170.1", "19"}, {"Koffer", "1", "79", "19"}});
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
}

// An item's text run on under the quantity's head (a sheet clips it at the next filled cell,
// "(Nachlieferung"), the quantity set right just past that head: the words are the text's, the
// number and its unit the quantity.
TEST(TableArithmetic, TextRunOnUnderTheQuantityHead) {
  Recognition r = recognizeInvoice(pdfLines({
      {{"Pos", 54.8, 70}, {"Art.-Nr.", 73, 109.2}, {"Bezeichnung", 121.4, 179.4}, {"Menge", 310.1, 340.7},
       {"ME", 348.9, 363.9}, {"Preis", 382.2, 405}, {"Wert", 437.7, 458.8}},
      {{"1", 63.8, 69}, {"E4282", 77, 106}, {"Steckdose", 121.4, 168.2}, {"weiß", 171.1, 190},
       {"(Nachlieferung", 193, 313}, {"8", 341.3, 346.9}, {"Stk", 348.9, 363.4}, {"3,90", 407.7, 427.2},
       {"31,20", 468.7, 493.8}},
      {{"2", 63.8, 69}, {"E4295", 77, 106}, {"Dübel", 121.4, 145}, {"4", 335, 340.5}, {"Pak", 348.9, 364},
       {"3,10", 407.7, 427.2}, {"12,40", 468.7, 493.8}},
      {{"Summe", 121.4, 150}, {"43,60", 468.7, 493.8}},
  }));
  expectLines(r, {{"Steckdose weiß (Nachlieferung", "8", "3.9", nullptr}, {"Dübel", "4", "3.1", nullptr}});
  EXPECT_EQ(r.lines[0].line.unitCode, "C62");
  EXPECT_EQ(r.lines[1].line.unitCode, "PK");
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
}

// Heads of narrow columns run together into one phrase after a qualifier ("Preis inkl. MwSt.
// Rabatt % MwSt. Summe inkl. MwSt."): the qualifier and its word stay with the price's head, the
// heads after them are columns of their own. The discount in percent comes off quantity × price
// (gross prices here, turned into net ones per rate), and the item's price is the one after it.
TEST(TableArithmetic, HeadsRunTogetherAfterAQualifier) {
  Recognition r = recognizeInvoice(pdfLines({
      {{"Pos", 50, 65}, {"Artikel", 68, 100}, {"Menge", 200, 228}, {"Preis", 271, 295}, {"inkl.", 298, 318},
       {"MwSt.", 321, 345}, {"Rabatt", 348, 378}, {"%", 381, 388}, {"MwSt.", 391, 415}, {"Summe", 418, 445},
       {"inkl.", 448, 468}, {"MwSt.", 471, 495}},
      {{"1", 60, 65}, {"Mineralwasser", 68, 130}, {"Kiste", 133, 155}, {"12", 158, 168}, {"x", 171, 175},
       {"0,7", 178, 190}, {"10", 218, 228}, {"5,35", 300, 320}, {"€", 323, 329}, {"10", 363, 374}, {"7", 390, 396},
       {"%", 399, 408}, {"48,15", 469, 494}, {"€", 497, 502}},
      {{"2", 60, 65}, {"Gläserreinigung", 68, 135}, {"40", 218, 228}, {"1,19", 300, 320}, {"€", 323, 329},
       {"0", 369, 374}, {"19", 385, 396}, {"%", 399, 408}, {"47,60", 469, 494}, {"€", 497, 502}},
      {{"Gesamtbetrag", 68, 125}, {"95,75", 469, 494}, {"€", 497, 502}},
      {{"enthaltene", 68, 110}, {"MwSt.", 113, 135}, {"7", 138, 143}, {"%", 146, 152}, {"3,15", 474, 494}, {"€", 497, 502}},
      {{"enthaltene", 68, 110}, {"MwSt.", 113, 135}, {"19", 138, 148}, {"%", 151, 157}, {"7,60", 474, 494}, {"€", 497, 502}},
      {{"Nettobetrag", 68, 120}, {"85,00", 469, 494}, {"€", 497, 502}},
  }));
  expectLines(r, {{"Mineralwasser Kiste 12 x 0,7", "10", "4.5", "7"}, {"Gläserreinigung", "40", "1", "19"}});
  EXPECT_FALSE(hasFinding(r, "RECOG-SUM-MISMATCH"));
}

// Position numbers set right against the article numbers after them ("1 10400", as spreadsheets
// export them) stay out of the article number, which the column over codes holds beside the one
// over the item's words.
TEST(TableArithmetic, PositionRightAgainstTheArticleNumber) {
  Recognition r = recognizeInvoice(pdfLines({
      {{"Pos", 55, 72}, {"Artikel", 82.5, 110}, {"Bezeichnung", 132, 190}, {"Menge", 310, 340}, {"Preis", 365, 388},
       {"Betrag", 443, 472}},
      {{"1", 75, 80.5}, {"10400", 82.5, 110}, {"Kaffee", 132, 161}, {"Crema", 164, 194}, {"3", 310, 315},
       {"1,35", 391, 410}, {"4,05", 480, 499}},
      {{"2", 75, 80.5}, {"10407", 82.5, 110}, {"Espresso", 132, 170}, {"2", 310, 315}, {"2,20", 391, 410},
       {"4,40", 480, 499}},
      {{"Summe", 82, 117}, {"netto", 120, 142}, {"8,45", 480, 499}},
  }));
  expectLines(r, {{"Kaffee Crema", "3", "1.35", nullptr}, {"Espresso", "2", "2.2", nullptr}});
  EXPECT_EQ(r.lines[0].line.sellerItemId.value_or(""), "10400");
  EXPECT_EQ(r.lines[1].line.sellerItemId.value_or(""), "10407");
}

// The quantity and unit before the item's text, the amounts in English notation with a
// currency sign in front.
TEST(TableArithmetic, QuantityBeforeTheText) {
  auto doc = pdfLines({
      {{"Pos.", 50, 70}, {"Menge", 80, 110}, {"Einheit", 120, 155}, {"Bezeichnung", 170, 230},
       {"Einzelpreis", 400, 450}, {"Gesamtpreis", 480, 530}},
      {{"1", 50, 55}, {"200", 90, 105}, {"Stk", 125, 140}, {"Schraube", 170, 210}, {"M8", 213, 225},
       {"$0.25", 425, 450}, {"$50.00", 500, 530}},
      {{"2", 50, 55}, {"12,5", 85, 105}, {"m", 125, 130}, {"Kabel", 170, 200}, {"NYM", 203, 220},
       {"$1.20", 425, 450}, {"$15.00", 500, 530}},
      {{"Total", 400, 425}, {"net", 428, 445}, {"$65.00", 500, 530}},
  });
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"Schraube M8", "200", "0.25", nullptr}, {"Kabel NYM", "12.5", "1.2", nullptr}});
  EXPECT_EQ(r.lines[1].line.unitCode, "MTR");
  ASSERT_TRUE(r.stated.net.has_value());
  EXPECT_EQ(r.stated.net->amount, "65");

  // "Position" heads the text where no other head does, and the number beside a text head.
  for (const char* textHead : {"", "Bezeichnung"}) {
    SCOPED_TRACE(textHead);
    std::vector<Piece> head = {{"Menge", 50, 80}, {"ME", 85, 100}, {"Position", 170, 215},
                               {"Stückpreis", 400, 450}, {"Summe", 500, 530}};
    std::vector<Piece> row = {{"2", 65, 70}, {"Stk.", 85, 100}, {"Schraube", 170, 210}, {"1,50", 430, 450},
                              {"3,00", 510, 530}};
    if (*textHead) {
      head[2] = {"Position", 110, 150};
      head.insert(head.begin() + 3, Piece{textHead, 170, 230});
      row.insert(row.begin() + 2, Piece{"4", 120, 125});
    }
    Recognition p = recognizeInvoice(pdfLines({head, row, {{"Summe netto", 400, 460}, {"3,00", 510, 530}}}));
    expectLines(p, {{"Schraube", "2", "1.5", nullptr}});
  }
  Recognition named = recognizeInvoice(pdfLines({
      {{"Menge ME", 60, 110}, {"Position", 200, 245}, {"Stückpreis", 400, 450}, {"Summe", 500, 530}},
      {{"1 Stk.", 80, 110}, {"Kaffeebohnen", 200, 265}, {"16,61 €", 420, 450}, {"16,61 €", 500, 530}},
      {{"Espresso 1 kg", 200, 265}},
      {{"2 Stk.", 80, 110}, {"Teesortiment", 200, 260}, {"11,49 €", 420, 450}, {"22,98 €", 500, 530}},
      {{"Gesamtsumme", 300, 360}, {"39,59 €", 500, 530}},
  }));
  expectLines(named, {{"Kaffeebohnen", "1", "16.61", nullptr}, {"Teesortiment", "2", "11.49", nullptr}});
}

// Heads centred over their columns, as typesetting tools set them: the item's text starts at its
// column's left edge, in the gap after the position's head and before its own; the whole text
// (with the numbers in it) is the item's, also where none of it lies under the head.
TEST(TableArithmetic, HeadsCentredOverTheirColumns) {
  auto doc = pdfLines({
      {{"Nr.", 52, 64}, {"Beschreibung", 150, 208}, {"Menge", 300, 328}, {"Einheit", 345, 376},
       {"Preis", 420, 444}, {"Betrag", 500, 530}},
      {{"1", 56, 60}, {"Notebook", 75, 115}, {"14", 118, 128}, {"Zoll", 131, 148}, {"inkl.", 151, 169},
       {"Einrichtung", 172, 220}, {"2", 320, 325}, {"Stk.", 352, 368}, {"899,00", 418, 446},
       {"1.798,00", 500, 538}},
      {{"2", 56, 60}, {"Fahrtkosten", 75, 122}, {"1", 320, 325}, {"pauschal", 344, 380}, {"25,00", 423, 446},
       {"25,00", 515, 538}},
      {{"3", 56, 60}, {"USB-Festplatte", 75, 135}, {"2", 138, 143}, {"TB", 146, 158}, {"2", 320, 325},
       {"Stk.", 352, 368}, {"79,90", 423, 446}, {"159,80", 510, 538}},
      {{"Netto", 420, 445}, {"1.982,80", 500, 538}},
  });
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"Notebook 14 Zoll inkl. Einrichtung", "2", "899", nullptr},
                  {"Fahrtkosten", "1", "25", nullptr},
                  {"USB-Festplatte 2 TB", "2", "79.9", nullptr}});
  EXPECT_EQ(r.lines[1].line.unitCode, "LS");

  // A unit word set apart after the quantity, before the text's column, is the quantity's unit.
  auto units = pdfLines({
      {{"Menge", 60, 88}, {"Bezeichnung", 170, 228}, {"Preis", 420, 444}, {"Betrag", 500, 530}},
      {{"2", 70, 75}, {"Stk.", 100, 116}, {"Schraube", 130, 170}, {"M8", 173, 185}, {"0,25", 425, 446},
       {"0,50", 515, 538}},
      {{"3", 70, 75}, {"m", 100, 106}, {"Kabel", 130, 155}, {"1,20", 425, 446}, {"3,60", 515, 538}},
      {{"Netto", 420, 445}, {"4,10", 515, 538}},
  });
  Recognition u = recognizeInvoice(units);
  expectLines(u, {{"Schraube M8", "2", "0.25", nullptr}, {"Kabel", "3", "1.2", nullptr}});
  EXPECT_EQ(u.lines[0].line.unitCode, "C62");

  // Article numbers under a centred head no column word names ("Art."): the text set in the gap
  // after that head, before its own, is the item's, a short one wholly so.
  auto articles = pdfLines({
      {{"Art.", 78, 98}, {"Beschreibung", 173, 247}, {"Anzahl", 322, 358}, {"Preis", 416, 464},
       {"Betrag", 493, 529}},
      {{"4410", 72, 96}, {"Briefbogen", 109, 160}, {"A4", 163, 175}, {"farbig", 178, 210}, {"500", 316, 334},
       {"0,12", 450, 474}, {"60,00", 510, 539}},
      {{"4420", 72, 96}, {"Stempel", 109, 145}, {"2", 316, 322}, {"14,50", 447, 474}, {"29,00", 510, 539}},
      {{"Netto", 416, 444}, {"89,00", 510, 539}},
  });
  Recognition a = recognizeInvoice(articles);
  expectLines(a, {{"Briefbogen A4 farbig", "500", "0.12", nullptr}, {"Stempel", "2", "14.5", nullptr}});
  EXPECT_EQ(u.lines[1].line.unitCode, "MTR");
}

// Heads of adjacent columns that touch (the quantity's set right, the unit's left) come as one
// word ("MengeEinheit"), and so do the quantity and its unit under them: two heads all the same,
// and the quantity with its unit.
TEST(TableArithmetic, GluedHeadsOfAdjacentColumns) {
  auto doc = pdfLines({
      {{"Leistung", 51, 87}, {"MengeEinheit", 298, 356}, {"Satz", 441, 460}, {"Betrag", 505, 534}},
      {{"Konzeption", 51, 100}, {"6,25Std.", 310, 342}, {"85,00", 438, 460}, {"531,25", 507, 534}},
      {{"Hosting", 51, 85}, {"12Monate", 317, 355}, {"9,90", 442, 460}, {"118,80", 507, 534}},
      {{"Summe", 400, 430}, {"650,05", 507, 534}},
  });
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"Konzeption", "6.25", "85", nullptr}, {"Hosting", "12", "9.9", nullptr}});
  EXPECT_EQ(r.lines[0].line.unitCode, "HUR");
  EXPECT_EQ(r.lines[1].line.unitCode, "MON");
}

// Heads of a sheet's narrow columns run into each other in its PDF: three as one word
// ("MengeEinheitPreis", which ends in a column word itself), and a head cut at its cell's edge
// before the next ("StücListenpreis", "EinheiSatz"). Each part is a head of its own; words that
// are one head stay one ("GesamtPreis").
TEST(TableArithmetic, HeadsOfNarrowColumnsRunTogether) {
  struct Case {
    const char* what;
    std::vector<std::vector<Piece>> rows;
    std::vector<Expect> lines;
  };
  const Case cases[] = {
      {"three heads as one word",
       {{{"Leistung", 55, 93}, {"MengeEinheitPreis", 195, 278}, {"Summe", 320, 350}},
        {{"Fensterreinigung", 55, 130}, {"46", 212, 223}, {"Std.", 225, 243}, {"31,50", 269, 294}, {"€", 296, 302},
         {"1.449,00", 320, 359}, {"€", 361, 367}},
        {{"Reinigungsmittel", 55, 130}, {"1", 218, 223}, {"pauschal", 225, 250}, {"24,90", 269, 294}, {"€", 296, 302},
         {"24,90", 333, 359}, {"€", 361, 367}},
        {{"Summe", 250, 280}, {"netto", 283, 305}, {"1.473,90", 320, 359}, {"€", 361, 367}}},
       {{"Fensterreinigung", "46", "31.5", nullptr}, {"Reinigungsmittel", "1", "24.9", nullptr}}},
      {"a head cut short before the next",
       {{{"Pos", 55, 66}, {"Leistung", 70, 108}, {"StücListenpreis", 166, 232}, {"Rabatt", 242, 269},
         {"Nettopreis", 269, 314}, {"Gesamtbetrag", 326, 390}},
        {{"1", 60, 66}, {"Empfangstheke", 70, 130}, {"1", 176, 181}, {"2.480,00", 190, 225}, {"€", 227, 232},
         {"10", 250, 259}, {"%", 260, 266}, {"2.232,00", 272, 307}, {"€", 309, 314}, {"2.232,00", 348, 383},
         {"€", 385, 390}},
        {{"2", 60, 66}, {"Wandregal", 70, 115}, {"3", 176, 181}, {"315,00", 198, 225}, {"€", 227, 232},
         {"5", 255, 259}, {"%", 260, 266}, {"299,25", 280, 307}, {"€", 309, 314}, {"897,75", 356, 383},
         {"€", 385, 390}},
        {{"Summe", 250, 280}, {"netto", 283, 305}, {"3.129,75", 348, 383}, {"€", 385, 390}}},
       {{"Empfangstheke", "1", "2232", nullptr}, {"Wandregal", "3", "299.25", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectLines(recognizeInvoice(pdfLines(c.rows)), c.lines);
  }
}

// An item's text longer than its narrow cell reaches the reader whole and runs into the
// quantity of the next column ("Auswertung und Berich9,5"): the row's arithmetic parts the word
// where the number starts. A code glued to letters in the text ("DOT4") stays the text's.
TEST(TableArithmetic, TextRunningIntoTheNextColumnsNumber) {
  Recognition r = recognizeInvoice(pdfLines({
      {{"Tätigkeit", 55, 93}, {"Std.", 155, 173}, {"Einheit", 175, 205}, {"Satz", 222, 240}, {"Honorar", 255, 291}},
      {{"Workshop", 55, 100}, {"Netzbetrieb", 103, 150}, {"14", 162, 173}, {"Std.", 175, 193}, {"125,00", 218, 247},
       {"€", 249, 255}, {"1.750,00", 262, 299}, {"€", 301, 307}},
      {{"Auswertung", 55, 105}, {"und", 108, 126}, {"Berich9,5", 130, 173}, {"Std.", 175, 193}, {"125,00", 218, 247},
       {"€", 249, 255}, {"1.187,50", 262, 299}, {"€", 301, 307}},
      {{"Öl", 55, 65}, {"DOT4", 68, 92}, {"2", 167, 173}, {"Std.", 175, 193}, {"10,00", 222, 247}, {"€", 249, 255},
       {"20,00", 274, 299}, {"€", 301, 307}},
      {{"Summe", 175, 205}, {"2.957,50", 262, 299}, {"€", 301, 307}},
  }));
  expectLines(r, {{"Workshop Netzbetrieb", "14", "125", nullptr},
                  {"Auswertung und Berich", "9.5", "125", nullptr},
                  {"Öl DOT4", "2", "10", nullptr}});
  EXPECT_EQ(r.lines[1].line.unitCode, "HUR");
}

// The quantity set right against the item's text in a Word table without cell margins reaches
// the reader glued to it ("12Weißbier"): the item's text without it. A number that starts the
// text in the text's own column ("4K-Monitor") stays the text's.
TEST(TableArithmetic, QuantityGluedToTheTextBesideIt) {
  Recognition r = recognizeInvoice(pdfLines({
      {{"Anz.", 55, 75}, {"Artikel", 80, 112}, {"Preis", 215, 240}, {"Betrag", 265, 295}},
      {{"12Weißbier", 64, 125}, {"hell", 128, 145}, {"18,90", 218, 240}, {"226,80", 266, 295}},
      {{"2", 70, 75}, {"4K-Monitor", 80, 128}, {"299,00", 212, 240}, {"598,00", 266, 295}},
      {{"Summe", 215, 245}, {"824,80", 266, 295}},
  }));
  expectLines(r, {{"Weißbier hell", "12", "18.9", nullptr}, {"4K-Monitor", "2", "299", nullptr}});
}

// A price that fills its narrow cell touches the amount beside it: the two come as one word
// ("144,50289,00"), parted where the price's cents end, the row's arithmetic deciding.
TEST(TableArithmetic, PriceTouchingTheAmountBesideIt) {
  Recognition r = recognizeInvoice(pdfLines({
      {{"Bezeichnung", 55, 110}, {"Menge", 160, 185}, {"Preis", 205, 230}, {"Betrag", 240, 270}},
      {{"Bremsscheibe", 55, 110}, {"2", 180, 185}, {"144,50289,00", 203, 270}},
      {{"Bremsbelag", 55, 105}, {"1", 180, 185}, {"89,90", 207, 230}, {"89,90", 247, 270}},
      {{"Summe", 160, 190}, {"378,90", 240, 270}},
  }));
  expectLines(r, {{"Bremsscheibe", "2", "144.5", nullptr}, {"Bremsbelag", "1", "89.9", nullptr}});
}

// Heads the vocabulary does not know over the quantity and the item's text ("Expl.", "Titel"):
// the rows' arithmetic shows the quantity's column, and the column that holds the words of
// those rows is the item's text.
TEST(TableArithmetic, UnknownHeadsOverQuantityAndText) {
  auto doc = pdfLines({
      {{"Expl.", 68, 95}, {"Titel", 107, 131}, {"Ladenpreis", 345, 400}, {"Betrag", 412, 446}},
      {{"15", 85, 95}, {"Märkische", 107, 151}, {"Wanderungen", 154, 210}, {"24,00", 377, 400}, {"360,00", 418, 446}},
      {{"8", 90, 95}, {"Gärten", 107, 135}, {"(Bildband)", 138, 180}, {"39,90", 377, 400}, {"319,20", 418, 446}},
      {{"20", 85, 95}, {"Kinderbuch:", 107, 155}, {"Die", 158, 172}, {"Ente", 175, 195}, {"14,95", 377, 400},
       {"299,00", 418, 446}},
      {{"Summe", 300, 330}, {"978,20", 418, 446}},
  });
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"Märkische Wanderungen", "15", "24", nullptr},
                  {"Gärten (Bildband)", "8", "39.9", nullptr},
                  {"Kinderbuch: Die Ente", "20", "14.95", nullptr}});
}

// A unit set with a superscript ("m²" as "m" and a raised "2" that touches it) is one word of
// its column, and so is a word of two touching pieces in the item's text.
TEST(TableArithmetic, TouchingPiecesAreOneWord) {
  auto doc = pdfLines({
      {{"Leistung", 100, 140}, {"Menge", 289, 322}, {"Einheit", 334, 371}, {"EP", 396, 411}, {"GP", 470, 490}},
      {{"Boden", 100, 128}, {"fliesen", 128.2, 156}, {"42,5", 304, 322}, {"m", 334, 342.6}, {"2", 342.7, 346.5},
       {"48,00", 390, 411}, {"2.040,00", 455, 490}},
      {{"Sockelleisten", 100, 160}, {"31", 312, 322}, {"m", 334, 342.6}, {"12,50", 390, 411}, {"387,50", 462, 490}},
      {{"Nettobetrag", 300, 350}, {"2.427,50", 455, 490}},
  });
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"Bodenfliesen", "42.5", "48", nullptr}, {"Sockelleisten", "31", "12.5", nullptr}});
  EXPECT_EQ(r.lines[0].line.unitCode, "MTK");
  EXPECT_EQ(r.lines[1].line.unitCode, "MTR");
}

// Heads set left over wide columns whose numbers are set right (HTML table heads without an
// alignment of their own): a number under no head, nearer the right edge of the next head, is the
// column's whose head starts left of it where the row's arithmetic holds only so.
TEST(TableArithmetic, HeadsSetLeftOverNumbersSetRight) {
  auto doc = pdfLines({
      {{"Artikel", 56, 86}, {"Anzahl", 326, 357}, {"Preis", 398, 420}, {"Summe", 455, 483}},
      {{"Lavendelseife", 56, 112}, {"3", 387, 392}, {"5,90", 404, 420}, {"17,70", 509, 530}},
      {{"Handcreme", 56, 100}, {"2", 387, 392}, {"12,50", 399, 420}, {"25,00", 508, 530}},
      {{"Nettobetrag", 380, 430}, {"42,70", 508, 530}},
  });
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"Lavendelseife", "3", "5.9", nullptr}, {"Handcreme", "2", "12.5", nullptr}});
}

// The quantity glued to a unit word that wrapped in a narrow Word cell without margins
// ("1pauscha" on the item's line, "l" under it): the quantity with its unit, the piece under it
// no text of the item.
TEST(TableArithmetic, QuantityGluedToAWrappedUnitWord) {
  Recognition r = recognizeInvoice(pdfLines({
      {{"Leistung", 55, 93}, {"MengeEinheit", 205, 262}, {"Preis", 270, 295}, {"Summe", 330, 360}},
      {{"Fensterreinigung", 55, 130}, {"46Std.", 215, 245}, {"31,50", 270, 295}, {"1.449,00", 321, 360}},
      {{"Reinigungsmittel", 55, 130}, {"1pauscha", 228, 262}, {"24,90", 270, 295}, {"24,90", 335, 360}},
      {{"l", 228, 231}},
      {{"Summe", 270, 300}, {"1.473,90", 321, 360}},
  }));
  expectLines(r, {{"Fensterreinigung", "46", "31.5", nullptr}, {"Reinigungsmittel", "1", "24.9", nullptr}});
  EXPECT_EQ(r.lines[1].line.unitCode, "LS");
  EXPECT_EQ(r.lines[1].line.description.value_or(""), "");
}

// A unit word wrapped in a narrow column ("pauscha" on the item's line, "l" under it) is one
// unit; the piece under it is no text of the item, and the item's text wrapped beside it still
// is. Under a unit that is one already, a word in the text column still describes the item.
TEST(TableArithmetic, UnitWordWrappedInItsColumn) {
  auto doc = pdfLines({
      {{"Bezeichnung", 50, 110}, {"Menge", 200, 230}, {"Einheit", 240, 275}, {"Einzelpreis", 300, 350},
       {"Gesamt", 390, 420}},
      {{"Anfahrt", 50, 85}, {"1", 225, 230}, {"pauscha", 240, 275}, {"35,00", 325, 350}, {"35,00", 395, 420}},
      {{"mit", 50, 62}, {"Kleintransporter", 65, 130}, {"l", 240, 243}},
      {{"Helfer", 50, 80}, {"3", 225, 230}, {"Std.", 240, 258}, {"46,00", 325, 350}, {"138,00", 390, 420}},
      {{"Geselle", 50, 85}},
      {{"Montage", 50, 88}, {"1", 225, 230}, {"paus", 240, 262}, {"80,00", 325, 350}, {"80,00", 395, 420}},
      {{"chal", 240, 260}},
      {{"Summe", 300, 330}, {"netto", 333, 355}, {"253,00", 390, 420}},
  });
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"Anfahrt", "1", "35", nullptr}, {"Helfer", "3", "46", nullptr}, {"Montage", "1", "80", nullptr}});
  const char* units[] = {"LS", "HUR", "LS"};
  const char* descriptions[] = {"mit Kleintransporter", "Geselle", ""};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.lines[i].line.unitCode, units[i]);
    EXPECT_EQ(r.lines[i].line.description.value_or(""), descriptions[i]);
  }
}

// A unit word the column cuts short with no rest on the next line ("pauscha", "Quadratm"), also
// behind its quantity under the unit's head ("-1 pauscha"), is the unit it begins; a cut word that
// begins units of two kinds ("Kilo": kilogram, kilometre) is none.
TEST(TableArithmetic, UnitWordCutShortByItsColumn) {
  auto doc = pdfLines({
      {{"Bezeichnung", 50, 110}, {"Menge", 200, 230}, {"Einheit", 240, 275}, {"Einzelpreis", 300, 350},
       {"Gesamt", 390, 420}},
      {{"Anfahrt", 50, 85}, {"1", 225, 230}, {"pauscha", 240, 275}, {"35,00", 325, 350}, {"35,00", 395, 420}},
      {{"Estrich", 50, 85}, {"12", 220, 230}, {"Quadratm", 240, 275}, {"20,00", 325, 350}, {"240,00", 390, 420}},
      {{"Nachlass", 50, 90}, {"-1", 240, 248}, {"pauscha", 250, 275}, {"15,00", 325, 350}, {"-15,00", 390, 420}},
      {{"Fahrt", 50, 75}, {"40", 220, 230}, {"Kilo", 240, 260}, {"0,50", 330, 350}, {"20,00", 395, 420}},
      {{"Summe", 300, 330}, {"netto", 333, 355}, {"280,00", 390, 420}},
  });
  Recognition r = recognizeInvoice(doc);
  ASSERT_EQ(r.lines.size(), 4u);
  const char* units[] = {"LS", "MTK", "LS", "C62"};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.lines[i].line.unitCode, units[i]);
  }
  EXPECT_EQ(r.lines[2].line.quantity, "-1");
}

// A list price and a net price column with the discount between them: the item's price is the
// column for which quantity × price = amount holds, whichever comes first; so also on a row whose
// amount stands a line lower, and on a flat item without a quantity, where the row alone shows no
// such product (and no stated net sum lets the amounts correct the prices afterwards).
TEST(TableArithmetic, NetPriceBesideListPrice) {
  auto doc = pdfLines({
      {{"Nr", 50, 60}, {"Artikel", 70, 110}, {"Menge", 200, 228}, {"ME", 235, 250}, {"Listenpreis", 260, 310},
       {"Rabatt", 320, 350}, {"Nettopreis", 360, 405}, {"Betrag", 430, 460}},
      {{"1", 50, 55}, {"Schreibtisch", 70, 120}, {"4", 223, 228}, {"Stk", 235, 250}, {"500,00", 280, 310},
       {"10", 330, 340}, {"%", 342, 350}, {"450,00", 375, 405}, {"1.800,00", 425, 460}},
      {{"2", 50, 55}, {"Drehstuhl", 70, 110}, {"2", 223, 228}, {"Stk", 235, 250}, {"200,00", 280, 310},
       {"5", 335, 340}, {"%", 342, 350}, {"190,00", 375, 405}},
      {{"380,00", 430, 460}},
      {{"3", 50, 55}, {"Lieferung", 70, 110}, {"1", 223, 228}, {"pauschal", 235, 270}, {"80,00", 285, 310},
       {"–", 335, 340}, {"80,00", 380, 405}, {"80,00", 435, 460}},
      {{"4", 50, 55}, {"Aufbau", 70, 100}, {"100,00", 280, 310}, {"10", 330, 340}, {"%", 342, 350},
       {"90,00", 380, 405}, {"90,00", 435, 460}},
  });
  Recognition r = recognizeInvoice(doc);
  expectLines(r, {{"Schreibtisch", "4", "450", nullptr}, {"Drehstuhl", "2", "190", nullptr},
                  {"Lieferung", "1", "80", nullptr}, {"Aufbau", "1", "90", nullptr}});
  EXPECT_EQ(r.lines[1].statedTotal.value_or(""), "380");
}

}  // namespace
}  // namespace quittel::recognition
