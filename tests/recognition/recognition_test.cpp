/*
 * Runs invoice recognition on small documents and compares what comes out with exact values. The
 * helpers build a SourceDocument in memory, from paragraphs or from sheet cells, while other tests
 * get theirs from the CSV, PDF or Word readers. recognizeInvoice turns it into a Recognition
 * holding fields with a confidence, the invoice with its lines, the sums stated in the document,
 * and findings. checkStatedTotals then compares those stated sums with the ones calculated from
 * the lines. The template tests go round twice: a template is learned from one document and its
 * recognition, then applied to a second document of the same layout.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "invoice/totals.hpp"
#include "recognition/fields.hpp"
#include "recognition/readers.hpp"
#include "recognition/readers.hpp"
#include "recognition/templates.hpp"

namespace quittel::recognition {
namespace {

// A word-processing document from paragraphs; "\t" separates cells of a table row when the
// paragraph starts with "|".
SourceDocument words(const std::vector<std::string>& paragraphs, const std::vector<std::string>& footer = {}) {
  // Order runs on across paragraphs, cells and footer, so it gives the reading order of the whole
  // document. A table paragraph uses up one number for itself without being stored: after
  // "Rechnung" (b0, order 0), "|A\tB" gives the cells b1c1 and b1c2 with orders 2 and 3.
  SourceDocument doc;
  doc.source = "word";
  int order = 0;
  int row = 0;
  bool inTable = false;
  for (const auto& p : paragraphs) {
    TextBlock b;
    b.order = order++;
    b.id = "b" + std::to_string(b.order);
    if (!p.empty() && p[0] == '|') {
      // Rows count from 1 within an unbroken run of "|" paragraphs; any other paragraph, even an
      // empty one, ends the run.
      if (!inTable) row = 0;
      inTable = true;
      ++row;
      std::string rest = p.substr(1);
      std::size_t col = 1, start = 0;
      while (true) {
        std::size_t tab = rest.find('\t', start);
        // Each cell starts as a copy of the row's block, so the row's number stays in its id and
        // the column only has to be appended.
        TextBlock c = b;
        c.id = b.id + "c" + std::to_string(col);
        c.order = order++;
        // Two tabs in a row give an empty cell, which is stored too, so later cells keep their
        // column. After a trailing tab, start equals the length of rest; substr allows that and
        // returns an empty text.
        c.text = rest.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
        // The table number is fixed, so keep to one run of "|" rows per document: a second run
        // would start at row 1 of the same table and repeat its positions.
        c.table = 1;
        c.row = row;
        c.col = static_cast<double>(col);
        c.paraInCell = 0;
        doc.blocks.push_back(c);
        if (tab == std::string::npos) break;
        start = tab + 1;
        ++col;
      }
      continue;
    }
    inTable = false;
    b.text = p;
    doc.blocks.push_back(b);
  }
  // Footer blocks come after all the body blocks in order, and the area is what tells them apart
  // from body text.
  for (const auto& f : footer) {
    TextBlock b;
    b.order = order++;
    b.id = "f" + std::to_string(b.order);
    b.text = f;
    b.area = "footer";
    doc.blocks.push_back(b);
  }
  return doc;
}

// Builds a one-sheet document from row, column, value and displayed text. Value and text are given
// separately because a sheet can hold 45000 and show "15.03.2023". Positions that are not listed
// have no cell at all, which is how the tests leave blank rows between the lines and the sums.
SourceDocument cells(const std::vector<std::tuple<int, int, CellValue, std::string>>& list) {
  SourceDocument doc;
  doc.source = "excel";
  for (const auto& [row, col, value, text] : list) {
    SheetCell c;
    c.id = "S!" + std::to_string(row) + "_" + std::to_string(col);
    c.sheet = "S";
    c.row = row;
    c.col = col;
    c.value = value;
    c.text = text;
    doc.cells.push_back(c);
  }
  return doc;
}

// Looks a field up without adding it to the map. A key that was not recognised gives a shared
// default field, so a test can compare its value with "" instead of checking for presence first.
// The reference otherwise points into r, which has to outlive it.
const RecognizedField& field(const Recognition& r, const std::string& key) {
  static const RecognizedField none;
  auto it = r.fields.find(key);
  return it == r.fields.end() ? none : it->second;
}

// Labels with a colon, titles with a number, a date beside a label cell.
TEST(Recognition, ReadsLabelsTitlesAndNeighbours) {
  // Two candidates compete for the number: the labelled 2024-017 has to win over the 17 in the
  // title. The title still settles the type, 380 being the standard code for a commercial invoice.
  auto r = recognizeInvoice(words({"Rechnungs-Nr.: 2024-017", "Rechnung Nr. 17"}));
  EXPECT_EQ(field(r, "number").value, "2024-017");
  EXPECT_DOUBLE_EQ(field(r, "number").confidence, 0.95);
  EXPECT_EQ(field(r, "typeCode").value, "380");
  EXPECT_DOUBLE_EQ(field(r, "typeCode").confidence, 0.95);

  // Without a label the title is the only source of the number, and the confidence drops from 0.95
  // to 0.8.
  auto t = recognizeInvoice(words({"Rechnung 2025-17"}));
  EXPECT_EQ(field(t, "number").value, "2025-17");
  EXPECT_DOUBLE_EQ(field(t, "number").confidence, 0.8);

  // The cell's value is a spreadsheet day number. Counted from 30 December 1899, day 45000 is 15
  // March 2023, the same day as the displayed text.
  auto s = recognizeInvoice(cells({{1, 1, std::string("Datum"), "Datum"}, {1, 2, 45000.0, "15.03.2023"}}));
  EXPECT_EQ(field(s, "issueDate").value, "2023-03-15");
  EXPECT_DOUBLE_EQ(field(s, "issueDate").confidence, 0.95);
  EXPECT_EQ(fieldStatus(field(s, "issueDate")), "ok");
  // The missing status needs an explicit nullopt, since field() hands back a default field for an
  // unknown key and never an empty optional.
  EXPECT_EQ(fieldStatus(std::nullopt), "missing");
}

// Letters as people write them in Word: the number beside or below a bare title, the date on
// a line of its own, "Firma" over the name, "Summe" before the tax, the delivery date given
// as the invoice date.
TEST(Recognition, ReadsWordLetterForms) {
  // One row per way of writing: the paragraphs, the field to look at and its value. An expected ""
  // means that the field must not be filled. The name is printed on failure, as all rows share one
  // EXPECT.
  struct Case {
    const char* name;
    std::vector<std::string> paragraphs;
    const char* key;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"number in the cell beside the title", {"|Rechnung\t2025-0117"}, "number", "2025-0117"},
      {"number with Nr. in the cell beside", {"|RECHNUNG\tNr. 2025-0117"}, "number", "2025-0117"},
      {"number on the next line", {"Rechnung", "Nummer: 2025-0117", "vom 03.03.2025"}, "number", "2025-0117"},
      {"date on the next line", {"Rechnung", "Nummer: 2025-0117", "vom 03.03.2025"}, "issueDate", "2025-03-03"},
      {"unusual number label", {"Rg.-Nr.: 2025-0117"}, "number", "2025-0117"},
      {"Firma over the name",
       {"Firma", "Kunde AG", "z. Hd. Frau Meier", "Marktplatz 1", "80331 München"}, "buyer.name", "Kunde AG"},
      {"delivery date as the invoice date",
       {"Rechnungsdatum: 03.04.2025", "Das Lieferdatum entspricht dem Rechnungsdatum."}, "deliveryDate",
       "2025-04-03"},
      {"delivery date in the letter's sentence",
       {"Datum: 03.04.2025", "für unsere Lieferung vom 28. März 2025 berechnen wir Ihnen:"}, "deliveryDate",
       "2025-03-28"},
      {"period of the work in the letter's sentence",
       {"Datum: 03.04.2025", "für unsere Leistungen im Zeitraum 01.03.2025 bis 31.03.2025 berechnen wir:"},
       "deliveryPeriod", "2025-03-01/2025-03-31"},
      {"no delivery in an order's date", {"Datum: 03.04.2025", "Ihre Bestellung vom 28.03.2025"}, "deliveryDate", ""},
      {"Liefertag as a label", {"Datum: 03.04.2025", "Liefertag: 01.04.2025"}, "deliveryDate", "2025-04-01"},
  };
  for (const auto& c : cases) {
    auto r = recognizeInvoice(words(c.paragraphs));
    EXPECT_EQ(field(r, c.key).value, c.expected) << c.name;
  }
  // A sender line without the name, which stands only in the footer.
  auto sender = recognizeInvoice(words({"Hauptstraße 5 · 04109 Leipzig", "Kunde AG", "Marktplatz 1", "80331 München"},
                                       {"Malerbetrieb Sonnenschein · Tel. 0341 123456"}));
  // The name comes from the footer and the street from the sender line in the body, so the seller
  // is put together from two places. The footer's telephone number must not end up in the name.
  EXPECT_EQ(field(sender, "seller.name").value, "Malerbetrieb Sonnenschein");
  EXPECT_EQ(field(sender, "seller.street").value, "Hauptstraße 5");
  EXPECT_EQ(field(sender, "buyer.name").value, "Kunde AG");
  auto sums = recognizeInvoice(words({"|Bezeichnung\tMenge\tPreis\tBetrag", "|Beratung\t2\t50,00\t100,00",
                                      "Summe 100,00 €", "MwSt 19% 19,00 €", "Endbetrag 119,00 €"}));
  // "Summe" alone could mean net or gross. Here 100 + 19 = 119 makes it the net. The optional is
  // asserted first because the next line dereferences it.
  ASSERT_TRUE(sums.stated.net.has_value());
  EXPECT_EQ(sums.stated.net->amount, "100");
}

// Both parties in text boxes (the window of the letter and the sender beside it): each address
// is a block of its own, and the buyer may stand in a text box as well.
TEST(Recognition, ReadsPartiesInTextBoxes) {
  SourceDocument doc = words({"Rechnung Nr. 2025-0117", "Datum: 03.03.2025"});
  // Starting at 100 puts the text boxes after the two body paragraphs, which have orders 0 and 1.
  int order = 100;
  // Seven blocks in a row with no blank one between them: only their content shows that the first
  // three are one address and the other four another.
  for (const char* text : {"Kunde AG", "Marktplatz 1", "80331 München", "Malerbetrieb Sonnenschein GmbH",
                           "Hauptstraße 5", "04109 Leipzig", "Tel. 0341 123456"}) {
    TextBlock b;
    // The id is built before order is incremented, so t100 is the block with order 100.
    b.id = "t" + std::to_string(order);
    b.order = order++;
    b.text = text;
    b.area = "textbox";
    doc.blocks.push_back(b);
  }
  Recognition r = recognizeInvoice(doc);
  EXPECT_EQ(field(r, "seller.name").value, "Malerbetrieb Sonnenschein GmbH");
  EXPECT_EQ(field(r, "seller.city").value, "Leipzig");
  EXPECT_EQ(field(r, "buyer.name").value, "Kunde AG");
  EXPECT_EQ(field(r, "buyer.street").value, "Marktplatz 1");
}

// A Word table until the sums, a description row, a quantity header in hours, a price from
// the total, and the stated sums below.
TEST(Recognition, ReadsLineTableAndStatedSums) {
  auto doc = words({"Rechnung",
                    "|Pos.\tBezeichnung\tStd.\tEinzelpreis\tGesamt",
                    "|1\tBeratung\t2\t80,00 €\t160,00 €",
                    "|\tinklusive Vorbereitung\t\t\t",
                    "|2\tPauschale\t3\t\t100,00 €",
                    "|Summe netto\t\t\t\t260,00 €",
                    "Summe netto 260,00 €",
                    "zzgl. 19 % MwSt. 49,40 €",
                    "Gesamtbetrag 309,40 €"});
  auto r = recognizeInvoice(doc);
  // The table has four rows below its header but only two lines: the row without position,
  // quantity or amount becomes the description of the line above, and the "Summe netto" row is a
  // sum.
  ASSERT_EQ(r.invoice.lines.size(), 2u);
  EXPECT_EQ(r.invoice.lines[0].name, "Beratung");
  EXPECT_EQ(r.invoice.lines[0].description, "inklusive Vorbereitung");
  // HUR is the standard unit code for hours, taken here from the "Std." header because the
  // quantity cells hold bare numbers.
  EXPECT_EQ(r.invoice.lines[0].unitCode, "HUR");
  // The price cell is empty, so the price is worked out from the total: 100.00 ÷ 3, rounded to
  // four decimals.
  EXPECT_EQ(r.invoice.lines[1].netPrice, "33.3333");
  // The table has no rate column; the 19 comes from the tax line below it.
  EXPECT_EQ(r.invoice.lines[0].vatRate, "19");
  ASSERT_TRUE(r.stated.net);
  EXPECT_EQ(r.stated.net->amount, "260");
  ASSERT_EQ(r.stated.taxes.size(), 1u);
  // Stated amounts are kept as plain decimals without trailing zeros, so "49,40 €" becomes "49.4".
  // The figures fit together: 160 + 100 = 260, 19 % of that is 49.40, and the gross is 309.40.
  EXPECT_EQ(r.stated.taxes[0].amount, "49.4");
  EXPECT_EQ(r.stated.taxes[0].rate, "19");
  ASSERT_TRUE(r.stated.gross);
  EXPECT_EQ(r.stated.gross->amount, "309.4");
}

// Free-form lines count only when quantity times price gives the total.
TEST(Recognition, ReadsFreeFormLines) {
  auto r = recognizeInvoice(words({"Rechnung", "Beratung: 2 Std x 80,00 € = 160,00 €"}));
  ASSERT_EQ(r.invoice.lines.size(), 1u);
  EXPECT_EQ(r.invoice.lines[0].quantity, "2");
  EXPECT_EQ(r.invoice.lines[0].unitCode, "HUR");
  EXPECT_EQ(r.invoice.lines[0].netPrice, "80");
  EXPECT_EQ(r.stated.lines[0], "160");
  // 2 × 80.00 is 160.00, not 170.00, so the paragraph gives no line and the recognition reports
  // that it found no table.
  auto wrong = recognizeInvoice(words({"Rechnung", "Beratung: 2 Std x 80,00 € = 170,00 €"}));
  EXPECT_TRUE(wrong.invoice.lines.empty());
  bool noTable = false;
  // The loop goes through all the findings, so the expected one may stand anywhere among others.
  for (const auto& f : wrong.findings) noTable |= f.ruleId == "RECOG-NO-TABLE";
  EXPECT_TRUE(noTable);
}

// A gross label with "inkl." sets the gross and no tax entry; a spreadsheet rate cell 0.19.
TEST(Recognition, ClassifiesGrossLabelsAndSheetRates) {
  // The rate cell holds 0.19 and shows "19 %", and the line must come out with 19 rather than
  // 0.19. Row 3 is left out to separate the lines from the sums, and the gross amount stands two
  // columns to the right of its label.
  auto doc = cells({{1, 1, std::string("Artikel"), "Artikel"},
                    {1, 2, std::string("Menge"), "Menge"},
                    {1, 3, std::string("Preis"), "Preis"},
                    {1, 4, std::string("MwSt"), "MwSt"},
                    {2, 1, std::string("Tisch"), "Tisch"},
                    {2, 2, 2.0, "2"},
                    {2, 3, 50.0, "50,00 €"},
                    {2, 4, 0.19, "19 %"},
                    {4, 1, std::string("Gesamtbetrag inkl. 19 % MwSt."), "Gesamtbetrag inkl. 19 % MwSt."},
                    {4, 3, 119.0, "119,00 €"}});
  auto r = recognizeInvoice(doc);
  ASSERT_EQ(r.invoice.lines.size(), 1u);
  EXPECT_EQ(r.invoice.lines[0].vatRate, "19");
  // The label names both 19 % and MwSt., yet 119.00 is the gross of 2 × 50.00 plus tax. Taken as
  // tax, it would contradict the line.
  EXPECT_TRUE(r.stated.taxes.empty());
  ASSERT_TRUE(r.stated.gross);
  EXPECT_EQ(r.stated.gross->amount, "119");
}

// Sum labels that name net or tax after a sum word, and sums of allowances that are no
// invoice sums.
TEST(Recognition, ClassifiesNetAndTaxAfterSumWords) {
  // Three labels share the word "Gesamtbetrag" but mean allowances, tax and gross, so the word
  // after it has to decide. The allowance row comes first with 0.00 and must not take the place of
  // a real sum.
  auto doc = cells({{1, 1, std::string("Artikel"), "Artikel"},
                    {1, 2, std::string("Menge"), "Menge"},
                    {1, 3, std::string("Preis"), "Preis"},
                    {2, 1, std::string("Tisch"), "Tisch"},
                    {2, 2, 2.0, "2"},
                    {2, 3, 50.0, "50,00 €"},
                    {4, 1, std::string("Gesamtbetrag der Abschläge"), "Gesamtbetrag der Abschläge"},
                    {4, 3, 0.0, "0,00 €"},
                    {5, 1, std::string("Rechnungssumme netto"), "Rechnungssumme netto"},
                    {5, 3, 100.0, "100,00 €"},
                    {6, 1, std::string("Gesamtbetrag Steuer"), "Gesamtbetrag Steuer"},
                    {6, 3, 19.0, "19,00 €"},
                    {7, 1, std::string("Gesamtbetrag Brutto"), "Gesamtbetrag Brutto"},
                    {7, 3, 119.0, "119,00 €"}});
  auto r = recognizeInvoice(doc);
  ASSERT_TRUE(r.stated.net);
  EXPECT_EQ(r.stated.net->amount, "100");
  ASSERT_EQ(r.stated.taxes.size(), 1u);
  EXPECT_EQ(r.stated.taxes[0].amount, "19");
  ASSERT_TRUE(r.stated.gross);
  EXPECT_EQ(r.stated.gross->amount, "119");
  // No cell names a rate. The stated sums fit a line of 2 × 50.00 at 19 %: 100 + 19 = 119.
  EXPECT_TRUE(checkStatedTotals(r.invoice, r.stated).empty());
}

// Footer sender with middle dots becomes the seller; the body block becomes the buyer; VAT
// ids go to the side they stand on.
TEST(Recognition, ChoosesSellerBuyerAndVatIds) {
  // The two parties differ mainly in where they stand. The empty paragraph ends the address block
  // in the body, and each side has its own VAT id, so a swap would show in both ids.
  auto doc = words({"Bäckerei Korn GmbH", "Mühlenweg 5", "20095 Hamburg", "USt-IdNr. DE811569869", "",
                    "Rechnung Nr. 5", "Zahlbar innerhalb von 14 Tagen ohne Abzug.", "Rechnungsdatum: 10.01.2025"},
                   {"Muster GmbH · Hauptstraße 1 · 12345 Berlin", "USt-IdNr.: DE136695976"});
  auto r = recognizeInvoice(doc);
  EXPECT_EQ(field(r, "seller.name").value, "Muster GmbH");
  EXPECT_DOUBLE_EQ(field(r, "seller.name").confidence, 0.8);
  EXPECT_EQ(field(r, "seller.street").value, "Hauptstraße 1");
  EXPECT_EQ(field(r, "buyer.name").value, "Bäckerei Korn GmbH");
  EXPECT_EQ(field(r, "buyer.city").value, "Hamburg");
  EXPECT_EQ(field(r, "seller.vatId").value, "DE136695976");
  EXPECT_EQ(field(r, "buyer.vatId").value, "DE811569869");
  // The payment term gives only a number of days: 10 January plus 14 days is 24 January. The
  // invoice date stands below the term, so the calculation cannot rely on the date having been
  // read first.
  EXPECT_EQ(field(r, "dueDate").value, "2025-01-24");
  EXPECT_DOUBLE_EQ(field(r, "dueDate").confidence, 0.8);
  EXPECT_EQ(r.buyerType, "company");

  // Seller data passed in from outside takes precedence over the name in the footer, and counts as
  // certain with confidence 1.
  KnownSellerData known;
  known.party.name = "Echte Firma GmbH";
  RecognizeOptions options;
  options.knownSeller = known;
  auto k = recognizeInvoice(doc, options);
  EXPECT_EQ(field(k, "seller.name").value, "Echte Firma GmbH");
  EXPECT_DOUBLE_EQ(field(k, "seller.name").confidence, 1);
}

// Tax-case sentences, currency words and public buyers (a town name containing "ust" is no
// sender mark).
// Exports with one row per invoice line carry the invoice's own data in further columns of the
// line table's header row; they are read from the line rows, the line table stays as it is.
TEST(Recognition, ReadsInvoiceColumnsOfLineExports) {
  // Both exports hold the same invoice under different headers, so one set of expectations serves
  // both.
  struct Case {
    const char* name;
    const char* csv;
  };
  const std::vector<Case> cases = {
      {"labels of their own",
       "Rechnungsnummer;Rechnungsdatum;Kunde;Straße;PLZ;Ort;Artikel;Menge;Einzelpreis;Betrag\n"
       "RE-2025-017;03.03.2025;Kunde AG;Marktplatz 1;80331;München;Beratung;2;50,00;100,00\n"
       "RE-2025-017;03.03.2025;Kunde AG;Marktplatz 1;80331;München;Reisekosten;1;20,00;20,00\n"},
      {"the role before the part, post code and city in one column",
       "Beleg;Datum;Kundenname;Kunde PLZ/Ort;Kunde Straße;Bezeichnung;Anzahl;Preis;Gesamt\n"
       "RE-2025-017;2025-03-03;Kunde AG;80331 München;Marktplatz 1;Beratung;2;50,00;100,00\n"
       "RE-2025-017;2025-03-03;Kunde AG;80331 München;Marktplatz 1;Reisekosten;1;20,00;20,00\n"},
  };
  for (const auto& c : cases) {
    auto doc = readCsv("export.csv", c.csv);
    // Asserted before the document is dereferenced; a failure here ends the whole test, so later
    // cases do not run.
    ASSERT_TRUE(doc.ok()) << c.name;
    Recognition r = recognizeInvoice(*doc.document);
    EXPECT_EQ(field(r, "number").value, "RE-2025-017") << c.name;
    EXPECT_EQ(field(r, "issueDate").value, "2025-03-03") << c.name;
    EXPECT_EQ(field(r, "buyer.name").value, "Kunde AG") << c.name;
    EXPECT_EQ(field(r, "buyer.street").value, "Marktplatz 1") << c.name;
    // In the second export post code and city share one cell, "80331 München", which has to be
    // split into the two fields.
    EXPECT_EQ(field(r, "buyer.postCode").value, "80331") << c.name;
    EXPECT_EQ(field(r, "buyer.city").value, "München") << c.name;
    ASSERT_EQ(r.invoice.lines.size(), 2u) << c.name;
    // Invoice data is repeated in each row, but the second line must still carry its own article.
    EXPECT_EQ(r.invoice.lines[1].name, "Reisekosten") << c.name;
  }
}

// The town's name contains the letters "ust", as in USt, but the block must still be read as a
// public buyer. The sentence on § 19 UStG sets the tax case and is kept word for word as the
// exemption text. It also decides the line's tax, category E at rate 0, since the table has no
// rate column.
TEST(Recognition, DetectsTaxCaseCurrencyAndAuthority) {
  auto doc = words({"Stadt Musterhausen", "Rathausplatz 1", "54290 Trier", "", "Rechnung Nr. 9",
                    "|Bezeichnung\tMenge\tPreis", "|Logo\t1\t100,00", "",
                    "Gemäß § 19 UStG wird keine Umsatzsteuer berechnet.", "Betrag in CHF"});
  auto r = recognizeInvoice(doc);
  EXPECT_EQ(r.taxCase, "smallBusiness");
  EXPECT_DOUBLE_EQ(field(r, "taxCase").confidence, 0.9);
  EXPECT_EQ(r.exemptionText, "Gemäß § 19 UStG wird keine Umsatzsteuer berechnet.");
  ASSERT_EQ(r.invoice.lines.size(), 1u);
  EXPECT_EQ(r.invoice.lines[0].vatCategory, "E");
  EXPECT_EQ(r.invoice.lines[0].vatRate, "0");
  EXPECT_EQ(field(r, "currency").value, "CHF");
  EXPECT_DOUBLE_EQ(field(r, "currency").confidence, 0.95);
  EXPECT_EQ(field(r, "buyerType").value, "authority");
}

// Stated sums against the calculation: line totals match crosswise, a wrong net is reported.
TEST(StatedTotals, ComparesWithCalculation) {
  // Two lines of 30 and 50 at 19 % give net 80, tax 15.20 and gross 95.20, the sums stated below.
  invoice::Invoice inv;
  inv.currency = "EUR";
  invoice::InvoiceLine a;
  a.id = "1";
  a.name = "A";
  a.quantity = "1";
  a.netPrice = "30";
  a.vatRate = "19";
  // The copy has to come after a is filled, as b takes over its quantity, name and rate and
  // changes only id and price.
  invoice::InvoiceLine b = a;
  b.id = "2";
  b.netPrice = "50";
  inv.lines = {a, b};
  StatedSums s;
  // The amounts are listed in the opposite order to the lines, which must not matter: each stated
  // amount only needs some line that gives it.
  s.lines = {std::string("50"), std::string("30")};
  s.net = StatedAmount{"80", {}, std::nullopt};
  s.gross = StatedAmount{"95.2", {}, std::nullopt};
  s.taxes.push_back(StatedAmount{"15.2", {}, std::string("19")});
  EXPECT_TRUE(checkStatedTotals(inv, s).empty());
  // Three separate errors: a wrong net, a tax rate that no line has, and a line amount that no
  // line gives. The gross and the 19 % tax still agree with the calculation, so exactly three
  // findings are expected, in the order net, tax, lines.
  s.net->amount = "90";
  s.taxes.push_back(StatedAmount{"3", {}, std::string("7")});
  s.lines.push_back(std::string("12"));
  auto findings = checkStatedTotals(inv, s);
  ASSERT_EQ(findings.size(), 3u);
  EXPECT_EQ(findings[0].message, "Nettosumme: im Dokument 90,00 €, berechnet 80,00 €.");
  EXPECT_EQ(findings[1].message, "Das Dokument nennt Umsatzsteuer zu 7 %, keine Position hat diesen Steuersatz.");
  EXPECT_EQ(findings[2].message, "Im Dokument steht ein Positionsbetrag von 12,00 €, den keine Position ergibt.");
  // With no sums stated there is nothing to compare, and that is reported as a finding of its own.
  EXPECT_EQ(checkStatedTotals(inv, StatedSums{})[0].ruleId, "RECOG-SUM-MISSING");
}

// A template learned from "Rechnungs-Nr.: 2025-001" reads the number of the next document.
TEST(Templates, LearnsAndAppliesAnchors) {
  // The layout shared by both documents needs plenty of distinctive words, because a handful of
  // equal words scores 0, as NeedsEightSharedWords shows. Only number and date differ between the
  // two.
  std::vector<std::string> layout = {"Muster Elektro GmbH Installationsbetrieb Meisterbetrieb", "Hauptstraße 12",
                                     "10115 Berlin", "Telefonzentrale Kundendienst Notdienst Rufbereitschaft",
                                     "Wartungsvertrag Anlagenprüfung Elektroinstallation Beleuchtungstechnik"};
  auto first = layout;
  first.push_back("Rechnungs-Nr.: 2025-001");
  first.push_back("Rechnungsdatum: 1.2.2025");
  auto doc1 = words(first);
  auto rec1 = recognizeInvoice(doc1);
  LearnInput in;
  // The input holds plain pointers, so document and recognition must stay alive until
  // learnTemplate has returned.
  in.document = &doc1;
  in.recognition = &rec1;
  // Values are given in normalised form: the date is 2025-02-01 while the document says
  // "1.2.2025", so learning has to match by meaning and not by text. The IBAN does not occur in
  // the document at all.
  in.values = {{"number", "2025-001"}, {"issueDate", "2025-02-01"}, {"seller.name", "Muster Elektro GmbH"},
               {"iban", "DE89370400440532013000"}};
  in.id = "v-test";
  in.now = "2025-02-01T00:00:00.000Z";
  Template t = learnTemplate(in);
  // Checked first because operator[] on the map would add an empty anchor for a missing key.
  ASSERT_TRUE(t.anchors.count("number"));
  // The label is stored in lower case without hyphen, full stop or colon. "same" means that the
  // value stands in the same paragraph as its label.
  EXPECT_EQ(t.anchors["number"].label, "rechnungsnr");
  EXPECT_EQ(t.anchors["number"].rel, "same");
  EXPECT_EQ(t.anchors["issueDate"].rel, "same");
  EXPECT_EQ(t.name, "Rechnungsvorlage");
  EXPECT_EQ(t.source, "word");

  auto second = layout;
  second.push_back("Rechnungs-Nr.: 2025-002");
  second.push_back("Rechnungsdatum: 03.03.2025");
  auto doc2 = words(second);
  auto match = matchTemplate(doc2, {t});
  ASSERT_TRUE(match);
  EXPECT_GE(match->similarity, 0.6);
  RecognizeOptions options;
  // Also a plain pointer: t has to outlive the call to recognizeInvoice.
  options.tpl = &t;
  auto rec2 = recognizeInvoice(doc2, options);
  EXPECT_EQ(field(rec2, "number").value, "2025-002");
  // 0.96 lies just above the 0.95 of an ordinary label, so the confidence shows that the template
  // supplied the value.
  EXPECT_DOUBLE_EQ(field(rec2, "number").confidence, 0.96);
  EXPECT_EQ(field(rec2, "issueDate").value, "2025-03-03");
  // In the document the name is only the beginning of a longer line; with the template exactly the
  // name comes back, with full confidence.
  EXPECT_EQ(field(rec2, "seller.name").value, "Muster Elektro GmbH");
  EXPECT_DOUBLE_EQ(field(rec2, "seller.name").confidence, 1);

  // Round trip through the stored text; another version is ignored.
  auto parsed = parseTemplate(toJson(t));
  ASSERT_TRUE(parsed);
  // Comparing the JSON forms covers what is stored. A member that toJson leaves out would go
  // unnoticed here.
  EXPECT_EQ(toJson(*parsed), toJson(t));
  Json v2 = toJson(t);
  v2["version"] = 2;
  EXPECT_FALSE(parseTemplate(v2));
}

// A number written after a label of several words without a colon ("Rechnung Nr. RE-17") is
// anchored with the whole label, so the template gives the number alone.
TEST(Templates, AnchorsLabelsOfSeveralWords) {
  std::vector<std::string> layout = {"Muster Elektro GmbH Installationsbetrieb Meisterbetrieb", "Hauptstraße 12",
                                     "10115 Berlin", "Telefonzentrale Kundendienst Notdienst Rufbereitschaft",
                                     "Wartungsvertrag Anlagenprüfung Elektroinstallation Beleuchtungstechnik"};
  auto first = layout;
  first.push_back("Rechnung Nr. RE-2025-0101");
  auto doc1 = words(first);
  auto rec1 = recognizeInvoice(doc1);
  LearnInput in;
  in.document = &doc1;
  in.recognition = &rec1;
  in.values = {{"number", "RE-2025-0101"}};
  in.id = "v-test";
  in.now = "2025-02-01T00:00:00.000Z";
  Template t = learnTemplate(in);
  ASSERT_TRUE(t.anchors.count("number"));
  // Both words are joined into one label. With "rechnung" alone, the text after the label would be
  // "Nr. RE-2025-0102" instead of the number.
  EXPECT_EQ(t.anchors["number"].label, "rechnungnr");
  EXPECT_EQ(t.anchors["number"].rel, "same");
  auto second = layout;
  second.push_back("Rechnung Nr. RE-2025-0102");
  // Applied directly and not through recognizeInvoice, so the number can only come from the
  // template and not from ordinary label reading.
  auto applied = applyTemplate(words(second), t);
  ASSERT_TRUE(applied.count("number"));
  EXPECT_EQ(applied["number"].value, "RE-2025-0102");
}

// Tiny or stop-word documents never match.
TEST(Templates, NeedsEightSharedWords) {
  // Four words survive into the fingerprint, but that is below the minimum of eight, so even a
  // comparison with itself gives 0.
  auto a = fingerprintOf(words({"Apfel Birne Kirsche Pflaume"}));
  EXPECT_EQ(a.size(), 4u);
  EXPECT_EQ(similarity(a, a), 0);
  auto stop = fingerprintOf(words({"Rechnung Datum Summe Netto Brutto und der die das mit"}));
  EXPECT_TRUE(stop.empty());
  // Ten entries passed straight to similarity, without fingerprintOf, clear the minimum, and
  // identical lists give the full score.
  std::vector<std::string> many;
  for (int i = 0; i < 10; ++i) many.push_back("h" + std::to_string(i));
  EXPECT_DOUBLE_EQ(similarity(many, many), 1.0);
}

// A cloud bill that prints unit prices rounded to the cent ("EUR 0,02" for 0,021 per hour), each
// section a table of its own with a subtotal: the prices come from amount ÷ quantity, so that
// every line, each subtotal and the net agree.
TEST(Recognition, UnitPricesRoundedToTheCentInAPrintedBill) {
  // Opened in binary mode so that no byte of the PDF is changed by line-end conversion. The path
  // starts at the source directory, so the test does not depend on where it is run.
  std::ifstream in(std::string(QUITTEL_SOURCE_DIR) + "/tests/recognition/fixtures/companies/cloud-preise-gerundet.pdf",
                   std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  auto read = readAnyDocument("cloud-preise-gerundet.pdf", bytes.str());
  ASSERT_TRUE(read.ok());
  auto r = recognizeInvoice(*read.document);
  ASSERT_EQ(r.invoice.lines.size(), 4u);
  // These are finer than the printed cents: 0.021 is printed as 0.02. Quantity times the rounded
  // price would miss the line amounts and, with them, the subtotals.
  const char* prices[] = {"0.021", "0.004", "0.018", "0.03"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(r.invoice.lines[i].netPrice, prices[i]) << i;
  // Other findings are allowed; only a mismatch between stated and calculated sums fails the test.
  for (const auto& f : r.findings) EXPECT_NE(f.ruleId, "RECOG-SUM-MISMATCH") << f.message;
}

// The authored Word invoice is recognised field by field.
TEST(Recognition, RecognisesAuthoredWordInvoice) {
  std::ifstream in(std::string(QUITTEL_SOURCE_DIR) + "/tests/recognition/fixtures/invoices/tabelle-word.docx",
                   std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  auto read = readDocumentFile("tabelle-word.docx", bytes.str());
  ASSERT_TRUE(read.ok());
  auto r = recognizeInvoice(*read.document);
  EXPECT_EQ(r.invoice.number, "RE-2025-0101");
  EXPECT_EQ(r.invoice.issueDate, "2025-01-15");
  EXPECT_EQ(r.invoice.seller.name, "Muster Elektro GmbH");
  EXPECT_EQ(r.invoice.buyer.name, "Bäckerei Korn GmbH");
  ASSERT_EQ(r.invoice.lines.size(), 3u);
  // The gross is recalculated from the recognised lines, so a misread quantity, price or rate
  // would shift it. The last check then compares the calculation with the sums printed in the
  // document.
  auto calc = invoice::calculate(r.invoice);
  ASSERT_TRUE(calc.ok);
  EXPECT_EQ(calc.value.totals.taxInclusive, "1608.88");
  EXPECT_TRUE(checkStatedTotals(r.invoice, r.stated).empty());
}

}  // namespace
}  // namespace quittel::recognition
