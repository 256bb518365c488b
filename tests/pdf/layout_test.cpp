#include "pdf/layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "invoice/totals.hpp"
#include "pdf/assets.hpp"
#include "pdf_test_support.hpp"
#include "sample_invoice.hpp"

using namespace quittel;
using namespace quittel::pdf;
using test::DrawnText;

namespace {

constexpr double kTolerance = 0.01;  // points; positions are written with three decimals

// Lays an invoice out into a fresh document and reads the texts back per page.
struct LaidOut {
  explicit LaidOut(const invoice::Invoice& inv) {
    regular = &doc.embedFont(pdfAssets().regularFont);
    bold = &doc.embedFont(pdfAssets().boldFont);
    auto calculation = invoice::calculate(inv);
    EXPECT_TRUE(calculation.ok);
    layoutInvoice(doc, inv, calculation.value, {*regular, *bold});
    for (std::size_t i = 0; i < doc.pageCount(); ++i) pages.push_back(test::drawnTexts(doc, doc.page(i), {regular, bold}));
  }

  // The one text on the page equal to `text`; fails the test when there is none or several.
  // With a size, only texts of that size count.
  DrawnText find(std::size_t page, const std::string& text, double size = 0) const {
    std::vector<DrawnText> hits;
    for (const DrawnText& t : pages.at(page)) {
      if (t.text == text && (size == 0 || t.size == size)) hits.push_back(t);
    }
    EXPECT_EQ(hits.size(), 1u) << "text \"" << text << "\" on page " << page + 1;
    return hits.empty() ? DrawnText{} : hits.front();
  }
  bool has(std::size_t page, const std::string& text) const {
    return std::any_of(pages.at(page).begin(), pages.at(page).end(), [&](const DrawnText& t) { return t.text == text; });
  }
  // Where a text drawn at `t` ends.
  double rightEdge(const DrawnText& t) const { return t.x + (t.font == 2 ? bold : regular)->widthOf(t.text, t.size); }

  PdfDocument doc;
  Font* regular = nullptr;
  Font* bold = nullptr;
  std::vector<std::vector<DrawnText>> pages;
};

void expectAt(const DrawnText& t, double xMm, double yMm, double size, int font) {
  EXPECT_NEAR(t.x, mm(xMm), kTolerance) << t.text;
  EXPECT_NEAR(t.y, mm(yMm), kTolerance) << t.text;
  EXPECT_DOUBLE_EQ(t.size, size) << t.text;
  EXPECT_EQ(t.font, font) << t.text;
}

void expectRightAt(const LaidOut& l, const DrawnText& t, double xMm, double yMm) {
  EXPECT_NEAR(l.rightEdge(t), mm(xMm), kTolerance) << t.text;
  EXPECT_NEAR(t.y, mm(yMm), kTolerance) << t.text;
}

}  // namespace

// Page 1: seller header, sender line, address window and the invoice data column at their
// places, values right-aligned at 190 mm.
TEST(InvoiceLayout, HeaderBlocksSitAtTheirPositions) {
  const LaidOut l(test::sampleInvoice());
  ASSERT_EQ(l.pages.size(), 1u);
  const DrawnText seller = l.find(0, "Müller & Söhne GmbH", 14);
  expectAt(l.find(0, "Müller & Söhne GmbH", 6.5), 25, 20, 6.5, 1);  // footer column 1
  expectAt(seller, 25, 277, 14, 2);
  EXPECT_NEAR(seller.color.b, 0.74, 1e-9);
  expectAt(l.find(0, "Müller & Söhne GmbH · Hauptstraße 5 · 50667 Köln"), 25, 247, 7, 1);
  const char* address[] = {"Beispiel AG", "Herrn Bernd Kunde", "Am Markt 1", "Gebäude B", "80331 München"};
  for (int i = 0; i < 5; ++i) expectAt(l.find(0, address[i]), 25, 240 - i * 4.6, 10, 1);
  EXPECT_FALSE(l.has(0, "DE"));  // buyer in the seller's country: no country line

  const std::pair<const char*, const char*> rows[] = {
      {"Rechnungsnummer", "RE-2025-00017"}, {"Rechnungsdatum", "01.03.2025"},
      {"Leistungsdatum", "01.02.2025 – 28.02.2025"}, {"Kundennummer", "K-1001"},
      {"Ihre Bestellung", "B-4711"}, {"Ihre Referenz", "Projekt Süd"}, {"Ihre USt-IdNr.", "DE987654321"}};
  for (int i = 0; i < 7; ++i) {
    const double y = 245 - i * 4.4;
    expectAt(l.find(0, rows[i].first), 125, y, 8, 1);
    const DrawnText value = l.find(0, rows[i].second);
    expectRightAt(l, value, 190, y);
    EXPECT_DOUBLE_EQ(value.size, 8);
  }
  expectAt(l.find(0, "Rechnung RE-2025-00017"), 25, 192, 13, 2);
}

// The table: header band and labels, then each row on its baseline with the values
// right-aligned on their columns and the wrapped texts 4 mm apart below the name.
TEST(InvoiceLayout, TableRowsUseColumnAnchorsAndBaselines) {
  const LaidOut l(test::sampleInvoice());
  expectAt(l.find(0, "Pos."), 26, 183, 8, 2);
  expectAt(l.find(0, "Bezeichnung"), 35, 183, 8, 2);
  expectRightAt(l, l.find(0, "Menge"), 122, 183);
  expectAt(l.find(0, "Einheit"), 124, 183, 8, 2);
  expectRightAt(l, l.find(0, "Einzelpreis"), 162, 183);
  expectRightAt(l, l.find(0, "USt"), 173, 183);
  expectRightAt(l, l.find(0, "Betrag"), 190, 183);
  const std::vector<std::string> graphics = test::graphicsLines(l.doc.page(0));
  EXPECT_NE(std::find(graphics.begin(), graphics.end(), "0.93 0.93 0.93 rg 70.866 514.488 467.717 17.008 re f"),
            graphics.end());

  // Row 1 at 176 mm: name, description, line allowance; 1.5000 HUR × 120 less 10 %.
  expectAt(l.find(0, "1"), 26, 176, 9, 1);
  expectAt(l.find(0, "Beratung Datenschutz"), 35, 176, 9, 2);
  expectAt(l.find(0, "Workshop vor Ort inklusive Vorbereitung"), 35, 172, 8, 1);
  expectAt(l.find(0, "abzgl. Treuerabatt 10 %: 18,00 €"), 35, 168, 8, 1);
  expectRightAt(l, l.find(0, "1,5"), 122, 176);
  expectAt(l.find(0, "HUR"), 124, 176, 8, 1);
  expectRightAt(l, l.find(0, "120,00"), 162, 176);
  expectRightAt(l, l.find(0, "19 %"), 173, 176);
  expectRightAt(l, l.find(0, "162,00 €"), 190, 176);

  // Row 2 at 176 − 3 × 4 − 2 = 162 mm; price per 100 pieces.
  expectAt(l.find(0, "2"), 26, 162, 9, 1);
  expectRightAt(l, l.find(0, "2.000"), 122, 162);
  expectRightAt(l, l.find(0, "2,50 / 100"), 162, 162);
  expectRightAt(l, l.find(0, "7 %"), 173, 162);
  expectRightAt(l, l.find(0, "50,00 €"), 190, 162);
}

// Totals: grey rule 2 mm above the cursor, rows 5.2 mm apart at 110 mm with values at 190 mm;
// without allowances, prepaid or rounding there is no "Gesamt netto" and no "Zahlbetrag".
TEST(InvoiceLayout, TotalsBlockRows) {
  const LaidOut l(test::sampleInvoice());
  const std::vector<std::string> graphics = test::graphicsLines(l.doc.page(0));
  EXPECT_NE(std::find(graphics.begin(), graphics.end(), "0.35 0.35 0.35 RG 0.5 w 311.811 447.874 m 538.583 447.874 l S"),
            graphics.end());
  const std::pair<const char*, const char*> rows[] = {{"Summe Positionen (netto)", "212,00 €"},
                                                      {"Umsatzsteuer 19 % auf 162,00 €", "30,78 €"},
                                                      {"Umsatzsteuer 7 % auf 50,00 €", "3,50 €"},
                                                      {"Gesamtbetrag", "246,28 €"}};
  for (int i = 0; i < 4; ++i) {
    const double y = 153 - i * 5.2;
    const int font = i == 3 ? 2 : 1;
    expectAt(l.find(0, rows[i].first), 110, y, 9, font);
    const DrawnText value = l.find(0, rows[i].second);
    expectRightAt(l, value, 190, y);
    EXPECT_EQ(value.font, font);
  }
  EXPECT_FALSE(l.has(0, "Gesamt netto"));
  EXPECT_FALSE(l.has(0, "Zahlbetrag"));
}

// Prepaid amount, document allowance and charge, rounding: the extra rows in their order, the
// minus sign U+2212 before deducted amounts, "Zahlbetrag" bold.
TEST(InvoiceLayout, TotalsWithPrepaidAllowanceAndCharge) {
  invoice::Invoice inv = test::sampleInvoice();
  invoice::AllowanceCharge allowance;
  allowance.amount = "12";
  allowance.vatCategory = "S";
  allowance.vatRate = "19";
  invoice::AllowanceCharge charge;
  charge.amount = "5";
  charge.reason = "Versand";
  charge.vatCategory = "S";
  charge.vatRate = "7";
  inv.allowances = {allowance};
  inv.charges = {charge};
  inv.prepaidAmount = "100.00";
  inv.roundingAmount = "0.01";
  const LaidOut l(inv);
  const char* labels[] = {"Summe Positionen (netto)", "abzgl. Nachlass (19 %)", "zzgl. Versand (7 %)", "Gesamt netto",
                          "Umsatzsteuer 19 % auf 150,00 €", "Umsatzsteuer 7 % auf 55,00 €", "Gesamtbetrag",
                          "abzgl. Anzahlung", "Rundung", "Zahlbetrag"};
  double previous = 1e9;
  for (const char* label : labels) {
    const DrawnText t = l.find(0, label);
    EXPECT_LT(t.y, previous) << label;
    previous = t.y;
  }
  EXPECT_TRUE(l.has(0, "\u221212,00 €"));
  EXPECT_TRUE(l.has(0, "\u2212100,00 €"));
  EXPECT_TRUE(l.has(0, "0,01 €"));
  EXPECT_EQ(l.find(0, "Zahlbetrag").font, 2);
  // 205.00 net + 28.50 + 3.85 VAT = 237.35; less 100 prepaid plus 0.01 rounding.
  EXPECT_EQ(l.find(0, "137,36 €").font, 2);
}

// Texts block and footer: paragraphs in order at 25 mm; four footer columns and the page
// number right-aligned at 190 mm, 9 mm from the bottom.
TEST(InvoiceLayout, TextsAndFooter) {
  const LaidOut l(test::sampleInvoice());
  const char* paragraphs[] = {
      "Vielen Dank für Ihren Auftrag.", "Zahlbar innerhalb von 30 Tagen ohne Abzug.",
      "Bei Zahlung innerhalb von 10 Tagen 2,00 % Skonto.", "Fällig am 31.03.2025."};
  double previous = 1e9;
  for (const char* p : paragraphs) {
    const DrawnText t = l.find(0, p);
    EXPECT_NEAR(t.x, mm(25), kTolerance);
    EXPECT_LT(t.y, previous);
    previous = t.y;
  }
  bool transfer = false;
  for (const DrawnText& t : l.pages[0]) {
    if (t.text.rfind("Bitte überweisen Sie 246,28 € auf: Müller & Söhne GmbH, IBAN DE02120300000000202051", 0) == 0) {
      transfer = true;
    }
  }
  EXPECT_TRUE(transfer);

  const double column = 165.0 / 4;
  expectAt(l.find(0, "Müller & Söhne GmbH · Hauptstraße 5 · 50667 Köln"), 25, 247, 7, 1);
  expectAt(l.find(0, "Hauptstraße 5"), 25, 16.6, 6.5, 1);
  expectAt(l.find(0, "50667 Köln"), 25, 13.2, 6.5, 1);
  expectAt(l.find(0, "Anna Müller"), 25 + column, 20, 6.5, 1);
  expectAt(l.find(0, "Tel. 0221 123456"), 25 + column, 16.6, 6.5, 1);
  expectAt(l.find(0, "USt-IdNr. DE123456789"), 25 + 2 * column, 20, 6.5, 1);
  expectAt(l.find(0, "Steuernr. 12/345/67890"), 25 + 2 * column, 16.6, 6.5, 1);
  expectAt(l.find(0, "Amtsgericht Köln HRB 1234"), 25 + 2 * column, 13.2, 6.5, 1);
  expectAt(l.find(0, "BIC BYLADEM1001"), 25 + 3 * column, 20, 6.5, 1);
  expectAt(l.find(0, "IBAN DE02120300000000202051"), 25 + 3 * column, 16.6, 6.5, 1);
  expectRightAt(l, l.find(0, "Seite 1 von 1"), 190, 9);
  const std::vector<std::string> graphics = test::graphicsLines(l.doc.page(0));
  EXPECT_NE(std::find(graphics.begin(), graphics.end(), "0.06 0.42 0.74 RG 0.5 w 70.866 68.031 m 538.583 68.031 l S"),
            graphics.end());
}

// Edge cases of the data: buyer abroad, "-" as buyer reference, exempt category with its reason,
// foreign currency, negative amounts, no credit transfer, empty seller contact.
TEST(InvoiceLayout, ExemptForeignCurrencyAndAbroad) {
  invoice::Invoice inv = test::sampleInvoice();
  inv.buyer.address.countryCode = "AT";
  inv.buyerReference = "-";
  inv.currency = "CHF";
  inv.seller.contact.reset();
  inv.payment.reset();
  for (invoice::InvoiceLine& line : inv.lines) {
    line.vatCategory = "E";
    line.vatRate = "0";
    line.allowances.clear();
  }
  inv.lines[0].quantity = "-10.5";
  inv.vatExemptions = {{"E", "Steuerfrei nach § 19 UStG", std::nullopt}};
  const LaidOut l(inv);
  expectAt(l.find(0, "AT"), 25, 240 - 5 * 4.6, 10, 1);
  EXPECT_FALSE(l.has(0, "Ihre Referenz"));
  EXPECT_NEAR(l.find(0, "Ihre USt-IdNr.").y, l.find(0, "Ihre Bestellung").y - mm(4.4), kTolerance);
  EXPECT_TRUE(l.has(0, "-10,5"));
  EXPECT_TRUE(l.has(0, "-1.260,00 CHF"));
  // The breakdown label wraps at 50 mm; the value stands on its first line.
  const DrawnText reason = l.find(0, "Steuerfrei nach § 19 UStG");
  expectAt(l.find(0, "(-1.210,00 CHF)"), 110, reason.y / kMillimetre - 4, 9, 1);
  expectRightAt(l, l.find(0, "0,00 CHF"), 190, reason.y / kMillimetre);
  for (const DrawnText& t : l.pages[0]) {
    EXPECT_EQ(t.text.find("Bitte überweisen"), std::string::npos);
    EXPECT_EQ(t.text.find("IBAN"), std::string::npos);
    EXPECT_NE(t.text, "Anna Müller");
  }
  int exemptColumn = 0;
  for (const DrawnText& t : l.pages[0]) exemptColumn += t.text == "E" ? 1 : 0;
  EXPECT_EQ(exemptColumn, 2);
}

// Sixty lines: the table continues on further pages with the header band at 275 mm, no row is
// split, the totals block stays whole, and every page shows "Seite n von 3".
TEST(InvoiceLayout, LongInvoiceContinuesOnFurtherPages) {
  const LaidOut l(test::invoiceWithLines(60));
  ASSERT_EQ(l.pages.size(), 3u);
  for (std::size_t p = 0; p < 3; ++p) {
    expectRightAt(l, l.find(p, "Seite " + std::to_string(p + 1) + " von 3"), 190, 9);
    EXPECT_EQ(l.has(p, "Müller & Söhne GmbH · Hauptstraße 5 · 50667 Köln"), p == 0);
    EXPECT_EQ(l.has(p, "Rechnungsnummer"), p == 0);
    for (const DrawnText& t : l.pages[p]) {
      if (t.y > mm(24)) {
        EXPECT_GE(t.y, mm(32) - kTolerance) << t.text;  // content stays above 32 mm
      }
    }
  }
  for (std::size_t p = 1; p < 3; ++p) {
    expectAt(l.find(p, "Pos."), 26, 275, 8, 2);
    expectRightAt(l, l.find(p, "Betrag"), 190, 275);
  }
  // Each row's number, name and last description line are on one page.
  for (int n = 1; n <= 60; ++n) {
    std::size_t numberPage = 99, namePage = 98;
    for (std::size_t p = 0; p < 3; ++p) {
      for (const DrawnText& t : l.pages[p]) {
        if (t.text == std::to_string(n) && t.x == l.find(p, "Pos.").x) numberPage = p;
        if (t.text == "Artikel " + std::to_string(n) + " Montagematerial") namePage = p;
      }
    }
    EXPECT_EQ(numberPage, namePage) << "row " << n;
  }
  EXPECT_TRUE(l.has(2, "Summe Positionen (netto)"));
  EXPECT_TRUE(l.has(2, "Gesamtbetrag"));
}

// A row taller than a page starts on a fresh page and continues below the repeated header;
// nothing is drawn below 32 mm and the values stay on the row's first page.
TEST(InvoiceLayout, OversizedRowContinuesAcrossPages) {
  invoice::Invoice inv = test::sampleInvoice();
  std::string description;
  for (int i = 1; i <= 90; ++i) description += "Zeile " + std::to_string(i) + "\n";
  inv.lines[1].description = description;
  const LaidOut l(inv);
  ASSERT_GE(l.pages.size(), 3u);
  EXPECT_TRUE(l.has(0, "Beratung Datenschutz"));
  EXPECT_FALSE(l.has(0, "Schrauben M4"));
  expectAt(l.find(1, "Schrauben M4"), 35, 268, 9, 2);  // fresh page, below the header
  expectRightAt(l, l.find(1, "50,00 €"), 190, 268);
  expectAt(l.find(1, "Pos."), 26, 275, 8, 2);
  expectAt(l.find(2, "Pos."), 26, 275, 8, 2);
  EXPECT_TRUE(l.has(2, "Zeile 90"));
  for (const auto& page : l.pages) {
    for (const DrawnText& t : page) {
      if (t.y > mm(24)) {
        EXPECT_GE(t.y, mm(32) - kTolerance) << t.text;
      }
    }
  }
}

// wrap: greedy fill by measured width, a single long word alone on its line, paragraphs at
// LF and CR LF, empty paragraphs as empty lines, white space runs collapsed.
TEST(PdfPageWriter, WrapFillsGreedily) {
  PdfDocument doc;
  Font& regular = doc.embedFont(pdfAssets().regularFont);
  Font& bold = doc.embedFont(pdfAssets().boldFont);
  PdfPageWriter w(doc, {regular, bold});
  EXPECT_EQ(w.wrap("", 100), std::vector<std::string>{""});
  EXPECT_EQ(w.wrap("eins zwei", 1000), std::vector<std::string>{"eins zwei"});
  EXPECT_EQ(w.wrap("a\r\nb\n\nc", 1000), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(w.wrap("  a \t  b  ", 1000), std::vector<std::string>{"a b"});
  EXPECT_EQ(w.wrap("Donaudampfschifffahrtsgesellschaft x", 20), (std::vector<std::string>{"Donaudampfschifffahrtsgesellschaft", "x"}));

  const std::string text = "Lorem ipsum dolor sit amet, consetetur sadipscing elitr, sed diam nonumy eirmod tempor invidunt ut labore";
  const double width = mm(40);
  const auto lines = w.wrap(text, width, 9, true);
  ASSERT_GT(lines.size(), 2u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(bold.widthOf(lines[i], 9), width) << lines[i];
    if (i + 1 < lines.size()) {
      const std::string nextWord = lines[i + 1].substr(0, lines[i + 1].find(' '));
      EXPECT_GT(bold.widthOf(lines[i] + " " + nextWord, 9), width) << lines[i];
    }
  }
}

// Preceding invoices below the title push the table down; line periods and attachments get
// their texts; a direct debit replaces the transfer request (the buyer must not pay twice); a
// period without dates shows no service date; an unknown type code is titled "Rechnung".
TEST(InvoiceLayout, ReferencesDirectDebitAndSoundFallbacks) {
  invoice::Invoice inv = test::sampleInvoice();
  inv.typeCode = "999";
  inv.precedingInvoices = {{"RE-2025-00003", "2025-01-15"}, {"RE-2025-00004", std::nullopt}};
  inv.delivery->period = invoice::Period{"", ""};
  inv.lines[1].period = invoice::Period{"2025-02-01", std::nullopt};
  inv.payment->directDebit = invoice::DirectDebit{"M-77", "DE98ZZZ09999999999", "DE89370400440532013000"};
  inv.attachments = {{"A1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "stundenzettel.pdf"}};
  const LaidOut l(inv);
  expectAt(l.find(0, "Rechnung RE-2025-00017"), 25, 192, 13, 2);
  expectAt(l.find(0, "Bezug: Rechnung RE-2025-00003 vom 15.01.2025"), 25, 185, 9, 1);
  expectAt(l.find(0, "Bezug: Rechnung RE-2025-00004"), 25, 180, 9, 1);
  expectAt(l.find(0, "Pos."), 26, 173, 8, 2);
  EXPECT_FALSE(l.has(0, "Leistungsdatum"));
  expectAt(l.find(0, "Zeitraum 01.02.2025 – "), 35, 166 - 14 - 4, 8, 1);
  EXPECT_TRUE(l.has(0, "Anlage: stundenzettel.pdf"));
  bool debit = false;
  for (const DrawnText& t : l.pages[0]) {
    EXPECT_EQ(t.text.find("Bitte überweisen"), std::string::npos);
    if (t.text.rfind("Der Betrag wird per SEPA-Lastschrift (Mandat M-77, Gläubiger-ID DE98ZZZ09999999999) von IBAN", 0) == 0) {
      debit = true;
    }
  }
  EXPECT_TRUE(debit);
}
