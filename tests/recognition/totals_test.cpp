// The tax case and the totals of a document: the sentences and codes that name a case other
// than the standard one, and which printed sums are the net, the tax, the gross and the amount
// due, decided by what adds up. Each case is a small positioned document written for the rule.
#include <gtest/gtest.h>

#include <algorithm>

#include "invoice/decimal.hpp"
#include "invoice/totals.hpp"
#include "invoice/value_parsers.hpp"
#include "recognition/fields.hpp"
#include "recognition/lines.hpp"
#include "tests/recognition/pdf_lines.hpp"

namespace quittel::recognition {
namespace {

using Line = std::vector<Piece>;

// Text at `x`, six points a character.
Line at(const std::string& text, double x = 50) { return {{text, x, x + 6.0 * static_cast<double>(text.size())}}; }
// A label at the left of the totals column, its amount right-aligned.
Line sum(const std::string& label, const std::string& amount) {
  return {{label, 300, 300 + 5.0 * static_cast<double>(label.size())},
          {amount, 530 - 5.0 * static_cast<double>(amount.size()), 530}};
}

// A word-processing document: paragraphs, and tables written as rows of cells (tab-separated,
// the paragraph starting with "|"); a new table starts after a paragraph.
SourceDocument words(const std::vector<std::string>& paragraphs) {
  SourceDocument doc;
  doc.source = "word";
  int order = 0, table = 0, row = 0;
  bool inTable = false;
  for (const auto& p : paragraphs) {
    if (!p.empty() && p[0] == '|') {
      if (!inTable) {
        ++table;
        row = 0;
      }
      inTable = true;
      ++row;
      std::size_t col = 1, start = 1;
      while (true) {
        std::size_t tab = p.find('\t', start);
        TextBlock c;
        c.order = order++;
        c.id = "b" + std::to_string(c.order);
        c.text = p.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
        c.table = table;
        c.row = row;
        c.col = static_cast<double>(col++);
        c.paraInCell = 0;
        doc.blocks.push_back(c);
        if (tab == std::string::npos) break;
        start = tab + 1;
      }
      continue;
    }
    inTable = false;
    TextBlock b;
    b.order = order++;
    b.id = "b" + std::to_string(b.order);
    b.text = p;
    doc.blocks.push_back(b);
  }
  return doc;
}

std::vector<Line> parties(const std::string& sellerVat, const std::string& buyerVat) {
  return {at("Muster Bau GmbH · Hauptstraße 1 · 04109 Leipzig"),
          at("Kunde Oy"),
          at("Katu 4"),
          at("00100 Helsinki"),
          at("Ihre USt-IdNr. " + buyerVat),
          at("Rechnung Nr. 2026-11"),
          {{"Bezeichnung", 50, 110}, {"Menge", 330, 360}, {"Preis", 420, 450}, {"Betrag", 490, 530}},
          {{"Montage", 50, 90}, {"2", 355, 360}, {"500,00", 420, 450}, {"1.000,00", 490, 530}},
          at("USt-IdNr. " + sellerVat, 50)};
}

// A sentence that names the case, in each language, also where a narrow totals column breaks
// it over two lines; a category code in the lines' tax column; no tax at all with VAT ids of
// two countries of the Union. The standard case stays where the tax is charged, and a tax of
// nothing between two German ids says nothing of the customer owing it.
TEST(Totals, TaxCaseFromThePage) {
  struct Case {
    const char* what;
    std::vector<Line> notes;  // after the line table
    const char* buyerVat;
    const char* taxCase;
  };
  const Case cases[] = {
      {"German sentence",
       {sum("Summe netto", "1.000,00"), sum("Gesamtbetrag", "1.000,00"),
        at("Steuerschuldnerschaft des Leistungsempfängers (§ 13b UStG).")},
       "FI12345678",
       "reverseCharge"},
      {"sentence broken over two lines beside its amount",
       {sum("Summe netto", "1.000,00"), sum("Steuerschuldnerschaft des", "0,00 €"), at("Leistungsempfängers", 300),
        sum("Gesamtbetrag", "1.000,00")},
       "FI12345678",
       "reverseCharge"},
      {"hyphenated over two lines",
       {sum("Summe netto", "1.000,00"), at("Umkehr der Steuerschuldner-", 300), at("schaft", 300),
        sum("Gesamtbetrag", "1.000,00")},
       "FI12345678",
       "reverseCharge"},
      {"English", {sum("Net total", "1.000,00"), sum("Total", "1.000,00"), at("VAT reverse charge applies.")},
       "FI12345678", "reverseCharge"},
      {"French", {sum("Total HT", "1.000,00"), sum("Total TTC", "1.000,00"), at("Autoliquidation par le preneur.")},
       "FI12345678", "reverseCharge"},
      {"Dutch", {sum("Totaal", "1.000,00"), at("BTW verlegd naar de afnemer.")}, "FI12345678", "reverseCharge"},
      {"intra-community supply in English",
       {sum("Net total", "1.000,00"), sum("Total", "1.000,00"), at("Intra-community supply, exempt.")},
       "FI12345678", "intraCommunitySupply"},
      {"not subject to tax here",
       {sum("Summe netto", "1.000,00"), sum("Gesamtbetrag", "1.000,00"), at("Die Leistung ist im Inland nicht steuerbar.")},
       "FI12345678", "notSubject"},
      {"category code of the breakdown over an export sentence",
       {sum("Summe netto", "1.000,00"), sum("Umsatzsteuer (E) 0 %", "0,00"), at("Steuerfreie Ausfuhrlieferung", 300),
        sum("Gesamtbetrag", "1.000,00")},
       "FI12345678",
       "exempt"},
      {"category code of the breakdown alone",
       {sum("Net total", "1.000,00"), sum("VAT (AE) 0 %", "0,00"), sum("Total", "1.000,00")},
       "DE811222333",
       "reverseCharge"},
      {"no tax, two countries",
       {sum("Summe netto", "1.000,00"), sum("USt. 0 %", "0,00"), sum("Gesamtbetrag", "1.000,00")},
       "FI12345678",
       "reverseCharge"},
      {"tax charged, two countries",
       {sum("Summe netto", "1.000,00"), sum("USt. 19 %", "190,00"), sum("Gesamtbetrag", "1.190,00")},
       "FI12345678",
       "standard"},
      {"no tax, one country",
       {sum("Summe netto", "1.000,00"), sum("USt. 0 %", "0,00"), sum("Gesamtbetrag", "1.000,00")},
       "DE811222333",
       "standard"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Line> lines = parties("DE123456788", c.buyerVat);
    lines.insert(lines.end() - 1, c.notes.begin(), c.notes.end());
    Recognition r = recognizeInvoice(pdfLines(lines));
    EXPECT_EQ(r.taxCase, c.taxCase);
    if (std::string(c.taxCase) != "standard") {
      ASSERT_EQ(r.invoice.lines.size(), 1u);
      EXPECT_EQ(r.invoice.lines[0].vatRate, "0");
    }
  }
}

// The customer owing the tax named by the lines' tax column alone ("AE" instead of a rate);
// where the page states a tax, such a letter is a code for a rate and the case stays standard.
TEST(Totals, TaxCaseFromTheCategoryCodeOfTheLines) {
  struct Case {
    const char* code;
    std::vector<Line> sums;
    const char* taxCase;
    const char* category;
  };
  const Case cases[] = {
      {"AE", {sum("Summe netto", "1.200,00"), sum("Gesamtbetrag", "1.200,00")}, "reverseCharge", "AE"},
      {"K",
       {sum("Summe netto", "1.200,00"), sum("K = 19 % USt.", "228,00"), sum("Gesamtbetrag", "1.428,00")},
       "standard",
       "S"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<Line> lines = {
        at("Muster Bau GmbH · Hauptstraße 1 · 04109 Leipzig"),
        at("Rechnung Nr. 2026-12"),
        {{"Bezeichnung", 50, 110}, {"Menge", 300, 330}, {"Preis", 380, 410}, {"USt", 440, 460}, {"Betrag", 490, 530}},
        {{"Montage", 50, 90}, {"2", 325, 330}, {"500,00", 380, 410}, {c.code, 445, 460}, {"1.000,00", 490, 530}},
        {{"Wartung", 50, 90}, {"1", 325, 330}, {"200,00", 380, 410}, {c.code, 445, 460}, {"200,00", 500, 530}},
    };
    lines.insert(lines.end(), c.sums.begin(), c.sums.end());
    Recognition r = recognizeInvoice(pdfLines(lines));
    EXPECT_EQ(r.taxCase, c.taxCase);
    ASSERT_EQ(r.invoice.lines.size(), 2u);
    EXPECT_EQ(r.invoice.lines[0].vatCategory, c.category);
  }
}

// Which printed sum is the net, the gross and the amount due, by what adds up: a subtotal
// ("Zwischensumme") that with the tax does not give the gross but does with the charge printed
// after it is the lines' total; a sum after the tax that is net plus tax is the gross, and the
// amount due after a prepayment is not; what was paid already is carried by the invoice, so
// that its amount due is the one printed.
TEST(Totals, SubtotalNetGrossAndAmountDueByArithmetic) {
  struct Case {
    const char* what;
    std::vector<Line> sums;
    const char* net;
    const char* gross;
    const char* prepaid;  // on the invoice; "" when none
    const char* payable;  // the calculation's amount due
  };
  const Case cases[] = {
      {"subtotal, a charge, no net label",
       {sum("Zwischensumme", "100,00"), sum("Versandkosten", "5,00"), sum("zzgl. 19 % MwSt.", "19,95"),
        sum("Gesamtbetrag", "124,95")},
       "105", "124.95", "", "124.95"},
      {"subtotal and a charge without tax",
       {sum("Zwischensumme", "100,00"), sum("Versandkosten", "5,00"), sum("Gesamtbetrag", "105,00"),
        at("Kein Ausweis von Umsatzsteuer, da Kleinunternehmer gemäß § 19 UStG.", 300)},
       "105", "105", "", "105.00"},
      {"subtotal that is the net",
       {sum("Zwischensumme", "100,00"), sum("zzgl. 19 % MwSt.", "19,00"), sum("Gesamtbetrag", "119,00")},
       "100", "119", "", "119.00"},
      {"prepayment after the gross",
       {sum("Summe netto", "100,00"), sum("19 % USt.", "19,00"), sum("Gesamtbetrag", "119,00"),
        sum("abzüglich Anzahlung", "-50,00"), sum("Zahlbetrag", "69,00")},
       "100", "119", "50.00", "69.00"},
      {"amount due labelled as the total, the gross as a subtotal",
       {sum("Summe netto", "100,00"), sum("19 % USt.", "19,00"), sum("Zwischensumme", "119,00"),
        sum("bereits bezahlt", "19,00"), sum("Zu zahlen", "100,00")},
       "100", "119", "19.00", "100.00"},
      {"English amount paid and due",
       {sum("Net total", "100.00"), sum("VAT 19%", "19.00"), sum("Total", "119.00"), sum("Amount paid", "20.00"),
        sum("Amount due", "99.00")},
       "100", "119", "20.00", "99.00"},
      {"nothing paid",
       {sum("Summe netto", "100,00"), sum("19 % USt.", "19,00"), sum("Gesamtbetrag", "119,00"),
        sum("Erhaltene Anzahlungen", "0,00"), sum("Zahlbetrag", "119,00")},
       "100", "119", "", "119.00"},
      {"a gross under a label of its own",
       {sum("Summe netto", "100,00"), sum("19 % USt.", "19,00"), sum("Rechnungsendbetrag", "119,00")},
       "100", "119", "", "119.00"},
      {"a gross under a label of its own, another amount before it",
       {sum("Summe netto", "100,00"), sum("19 % USt.", "19,00"), sum("Ihre Ersparnis", "12,00"), sum("Endpreis", "119,00")},
       "100", "119", "", "119.00"},
      {"a sentence about a deposit after the gross",
       {sum("Summe netto", "100,00"), sum("19 % USt.", "19,00"), sum("Gesamtbetrag", "119,00"),
        at("Eine Anzahlung von 50,00 € ist bei Auftrag erbeten worden.", 300)},
       "100", "119", "", "119.00"},
      {"a deposit asked for in the terms, no amount due",
       {sum("Summe netto", "100,00"), sum("19 % USt.", "19,00"), at("Bitte leisten Sie eine Anzahlung von 50,00 €.", 300)},
       "100", "", "", "119.00"},
  };
  const std::vector<Line> table = {{{"Bezeichnung", 50, 110}, {"Menge", 330, 360}, {"Preis", 420, 450}, {"Betrag", 490, 530}},
                                   {{"Beratung", 50, 90}, {"2", 355, 360}, {"50,00", 425, 450}, {"100,00", 500, 530}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Line> lines = {at("Muster Beratung GmbH · Hauptstraße 1 · 04109 Leipzig"), at("Rechnung Nr. 7")};
    lines.insert(lines.end(), table.begin(), table.end());
    lines.insert(lines.end(), c.sums.begin(), c.sums.end());
    Recognition r = recognizeInvoice(pdfLines(lines));
    ASSERT_TRUE(r.stated.lineTotal);
    EXPECT_EQ(r.stated.lineTotal->amount, "100");
    EXPECT_EQ(r.stated.net ? r.stated.net->amount : "", c.net);
    EXPECT_EQ(r.stated.gross ? r.stated.gross->amount : "", c.gross);
    EXPECT_EQ(r.invoice.prepaidAmount.value_or(""), c.prepaid);
    auto calc = invoice::calculate(r.invoice);
    ASSERT_TRUE(calc.ok);
    EXPECT_EQ(calc.value.totals.payable, c.payable);
    for (const auto& f : r.findings) EXPECT_TRUE(f.ruleId.rfind("RECOG-SUM", 0) != 0) << f.message;
  }
}

// A tax breakdown that states each group's base (base, allowances, rate and tax in a row, the
// rate without a percent sign) gives the tax rows their rate and base, and the allowances and
// charges per rate: the one printed with its rate at that rate, one printed without a rate at
// the rate whose base leaves exactly its amount, and what else the base has more or less than
// the lines of its rate as one of that rate, so that the invoice's net, taxes and gross are the
// printed ones.
// A row between the lines' subtotal and the stated net whose word the vocabulary does not know
// ("Lieferpauschale", "Lieferung und Aufbau") is a charge where the subtotal with it gives the
// net: the arithmetic names it, not the word.
TEST(Totals, UnknownAdjustmentBetweenSubtotalAndNetByArithmetic) {
  struct Case {
    const char* label;
    const char* amount;
    std::size_t allowances, charges;
  };
  const Case cases[] = {
      {"Lieferpauschale", "12,50", 0, 1},
      {"Lieferung und Aufbau", "12,50", 0, 1},
  };
  for (const auto& c : cases) {
    const std::vector<Line> lines = {
        at("Muster Handel GmbH · Hauptstraße 1 · 04109 Leipzig"),
        at("Rechnung Nr. 9"),
        {{"Bezeichnung", 50, 110}, {"Menge", 300, 330}, {"Preis", 360, 390}, {"Betrag", 490, 530}},
        {{"Riesling", 50, 90}, {"10", 320, 330}, {"10,00", 365, 390}, {"100,00", 500, 530}},
        {{"Sekt", 50, 90}, {"5", 325, 330}, {"20,00", 365, 390}, {"100,00", 500, 530}},
        sum("Zwischensumme", "200,00"),
        sum(c.label, c.amount),
        sum("Summe netto", c.charges ? "212,50" : "187,50"),
        sum("zzgl. 19 % USt.", c.charges ? "40,38" : "35,63"),
        sum("Rechnungsbetrag", c.charges ? "252,88" : "223,13"),
    };
    Recognition r = recognizeInvoice(pdfLines(lines));
    ASSERT_EQ(r.invoice.lines.size(), 2u) << c.label;
    EXPECT_EQ(r.invoice.allowances.size(), c.allowances) << c.label;
    EXPECT_EQ(r.invoice.charges.size(), c.charges) << c.label;
    auto calc = invoice::calculate(r.invoice);
    ASSERT_TRUE(calc.ok) << c.label;
    EXPECT_EQ(calc.value.totals.taxExclusive, c.charges ? "212.50" : "187.50") << c.label;
    EXPECT_EQ(calc.value.totals.taxInclusive, c.charges ? "252.88" : "223.13") << c.label;
  }
}

TEST(Totals, AllowancesAndChargesPerRateFromTheBreakdownBases) {
  const std::vector<Line> lines = {
      at("Muster Handel GmbH · Hauptstraße 1 · 04109 Leipzig"),
      at("Rechnung Nr. 8"),
      {{"Bezeichnung", 50, 110}, {"Menge", 300, 330}, {"Preis", 360, 390}, {"USt", 420, 440}, {"Betrag", 490, 530}},
      {{"Beratung", 50, 90}, {"2", 325, 330}, {"100,00", 360, 390}, {"19 %", 420, 440}, {"200,00", 500, 530}},
      {{"Fachbuch", 50, 90}, {"1", 325, 330}, {"50,00", 365, 390}, {"7 %", 425, 440}, {"50,00", 505, 530}},
      at("Umsatzsteueraufschlüsselung"),
      {{"Umsatzsteuer", 50, 110}, {"200,00", 200, 230}, {"-10,00", 260, 290}, {"190,00", 320, 350}, {"19", 400, 410},
       {"36,10", 505, 530}},
      {{"Umsatzsteuer", 50, 110}, {"50,00", 205, 230}, {"2,00", 270, 290}, {"52,00", 325, 350}, {"7", 405, 410},
       {"3,64", 510, 530}},
      sum("Abschlag Treuerabatt 5 % 19 % USt", "-10,00"),
      sum("Mindermengenzuschlag", "2,00"),
      sum("Gesamtbetrag der Zuschläge", "4,00"),
      sum("Gesamtbetrag der Abschläge", "-12,00"),
      sum("Rechnungssumme ohne USt.", "242,00"),
      sum("Steuerbetrag", "39,74"),
      sum("Bruttosumme", "281,74"),
  };
  Recognition r = recognizeInvoice(pdfLines(lines));
  ASSERT_EQ(r.invoice.lines.size(), 2u);
  std::vector<std::pair<std::string, std::string>> taxes;
  for (const auto& t : r.stated.taxes) {
    if (t.base) taxes.emplace_back(t.rate.value_or(""), *t.base);
  }
  EXPECT_EQ(taxes, (std::vector<std::pair<std::string, std::string>>{{"19", "190"}, {"7", "52"}}));
  ASSERT_EQ(r.invoice.allowances.size(), 1u);
  EXPECT_EQ(r.invoice.allowances[0].amount, "10.00");
  EXPECT_EQ(r.invoice.allowances[0].vatRate, "19");
  ASSERT_EQ(r.invoice.charges.size(), 1u);
  EXPECT_EQ(r.invoice.charges[0].amount, "2.00");
  EXPECT_EQ(r.invoice.charges[0].vatRate, "7");
  EXPECT_EQ(r.invoice.charges[0].reason.value_or(""), "Mindermengenzuschlag");
  auto calc = invoice::calculate(r.invoice);
  ASSERT_TRUE(calc.ok);
  EXPECT_EQ(calc.value.totals.taxExclusive, "242.00");
  EXPECT_EQ(calc.value.totals.taxTotal, "39.74");
  EXPECT_EQ(calc.value.totals.taxInclusive, "281.74");
  for (const auto& f : r.findings) EXPECT_TRUE(f.ruleId.rfind("RECOG-SUM", 0) != 0) << f.message;
}

bool hasFinding(const Recognition& r, const std::string& rule) {
  for (const auto& f : r.findings) {
    if (f.ruleId == rule) return true;
  }
  return false;
}

// Sums as a little table with a row per rate under the labels and the column sums in the last
// row (the rate column holding the currency there): the last row is the block's net and gross,
// the rows above give the taxes per rate with their bases. Where a group's base is less than
// its lines (an allowance column), the difference is an allowance of that rate, and the
// finding says the invoice took it from the breakdown.
TEST(Totals, SumsTableWithARowPerRate) {
  struct Case {
    const char* what;
    std::vector<Line> rows;  // label row, rows per rate, sum row
    const char* net;
    std::vector<std::pair<std::string, std::string>> taxes;  // rate, base
    const char* gross;
    std::vector<std::pair<std::string, std::string>> allowances;  // amount, rate
  };
  auto row = [](std::vector<std::string> cells) {
    static const double right[] = {230, 300, 370, 430, 470, 540};
    Line l;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      l.push_back({cells[i], right[i] - 5.0 * static_cast<double>(cells[i].size()), right[i]});
    }
    return l;
  };
  const Line labels = {{"Warenwert", 185, 230}, {"Abschlag", 260, 300}, {"Nettobetrag", 316, 370},
                       {"MwSt-Betrag MwSt-%", 386, 472}, {"Endbetrag", 495, 540}};
  // The rate, or the word of the sum row, before the amounts in a column of its own.
  auto rated = [](const std::string& head, std::vector<std::string> amounts, std::vector<double> right) {
    Line l = {{head, 150, 150 + 5.0 * static_cast<double>(head.size())}};
    for (std::size_t i = 0; i < amounts.size(); ++i) {
      l.push_back({amounts[i], right[i] - 5.0 * static_cast<double>(amounts[i].size()), right[i]});
    }
    return l;
  };
  const std::vector<double> apart = {370, 430, 540};
  const std::vector<double> underJoined = {328, 430, 540};
  const Case cases[] = {
      {"no allowances",
       {labels, row({"200,00", "0,00", "200,00", "38,00", "19", "238,00"}),
        row({"50,00", "0,00", "50,00", "3,50", "7", "53,50"}), row({"250,00", "0,00", "250,00", "41,50", "EUR", "291,50"})},
       "250",
       {{"19", "200"}, {"7", "50"}},
       "291.5",
       {}},
      {"an allowance column",
       {labels, row({"200,00", "-10,00", "190,00", "36,10", "19", "226,10"}),
        row({"50,00", "-2,50", "47,50", "3,33", "7", "50,83"}),
        row({"250,00", "-12,50", "237,50", "39,43", "EUR", "276,93"})},
       "237.5",
       {{"19", "190"}, {"7", "47.5"}},
       "276.93",
       {{"10.00", "19"}, {"2.50", "7"}}},
      {"the rate and the sum word before the amounts, the rate's head no sum",
       {{{"USt.-Satz", 150, 195}, {"Nettobetrag", 316, 370}, {"USt.-Betrag", 375, 430}, {"Bruttobetrag", 480, 540}},
        rated("19 %", {"200,00", "38,00", "238,00"}, apart), rated("7 %", {"50,00", "3,50", "53,50"}, apart),
        rated("Summe", {"250,00", "41,50", "291,50"}, apart)},
       "250",
       {{"19", "200"}, {"7", "50"}},
       "291.5",
       {}},
      {"the heads of narrow columns read as one text",
       {{{"USt.-Satz Nettobetrag USt.-Betrag Bruttobetrag", 150, 540}},
        rated("19 %", {"200,00 €", "38,00 €", "238,00 €"}, underJoined),
        rated("7 %", {"50,00 €", "3,50 €", "53,50 €"}, underJoined),
        rated("Summe", {"250,00 €", "41,50 €", "291,50 €"}, underJoined)},
       "250",
       {{"19", "200"}, {"7", "50"}},
       "291.5",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Line> lines = {
        at("Muster Handel GmbH · Hauptstraße 1 · 04109 Leipzig"),
        at("Rechnung Nr. 9"),
        {{"Bezeichnung", 50, 110}, {"Menge", 300, 330}, {"Preis", 360, 390}, {"USt", 420, 440}, {"Betrag", 490, 530}},
        {{"Beratung", 50, 90}, {"2", 325, 330}, {"100,00", 360, 390}, {"19 %", 420, 440}, {"200,00", 500, 530}},
        {{"Fachbuch", 50, 90}, {"1", 325, 330}, {"50,00", 365, 390}, {"7 %", 425, 440}, {"50,00", 505, 530}},
        at("Vielen Dank für Ihren Auftrag."),
    };
    lines.insert(lines.end(), c.rows.begin(), c.rows.end());
    Recognition r = recognizeInvoice(pdfLines(lines));
    ASSERT_EQ(r.invoice.lines.size(), 2u);
    ASSERT_TRUE(r.stated.net && r.stated.gross);
    EXPECT_EQ(r.stated.net->amount, c.net);
    EXPECT_EQ(r.stated.gross->amount, c.gross);
    std::vector<std::pair<std::string, std::string>> taxes;
    for (const auto& t : r.stated.taxes) taxes.emplace_back(t.rate.value_or(""), t.base.value_or(""));
    EXPECT_EQ(taxes, c.taxes);
    std::vector<std::pair<std::string, std::string>> allowances;
    for (const auto& a : r.invoice.allowances) allowances.emplace_back(a.amount.value_or(""), a.vatRate.value_or(""));
    EXPECT_EQ(allowances, c.allowances);
    EXPECT_EQ(hasFinding(r, "RECOG-ADJUSTMENTS"), !c.allowances.empty());
    auto calc = invoice::calculate(r.invoice);
    ASSERT_TRUE(calc.ok);
    EXPECT_EQ(calc.value.totals.taxInclusive, invoice::toAmount(*invoice::parseDecimal(c.gross)));
    for (const auto& f : r.findings) EXPECT_TRUE(f.ruleId.rfind("RECOG-SUM", 0) != 0) << f.message;
  }
}

// Line amounts printed a cent below quantity × price (half a cent rounded down) that add up to
// the printed net exactly: each such price is worked back from its amount, so that the lines
// give the net to the cent, where one line or two are a cent off.
TEST(Totals, LineAmountsACentOffAddUpToTheNetExactly) {
  struct Case {
    const char* what;
    Line second;
    const char* net;
    const char* tax;
    const char* gross;
    std::vector<std::string> amounts;
  };
  const Case cases[] = {
      {"one cent off in all", {{"Deckel", 50, 90}, {"2", 325, 330}, {"3,05", 390, 410}, {"6,10", 510, 530}},
       "38,52", "7,32", "45,84", {"16.12", "6.10", "16.30"}},
      {"two lines a cent off", {{"Deckel", 50, 90}, {"2,5", 315, 330}, {"3,05", 390, 410}, {"7,62", 510, 530}},
       "40,04", "7,61", "47,65", {"16.12", "7.62", "16.30"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Line> lines = {
        at("Muster Handel GmbH · Hauptstraße 1 · 04109 Leipzig"),
        at("Rechnung Nr. 10"),
        {{"Bezeichnung", 50, 110}, {"Menge", 300, 330}, {"Preis", 380, 410}, {"Betrag", 490, 530}},
        {{"Becher", 50, 90}, {"2,5", 315, 330}, {"6,45", 390, 410}, {"16,12", 505, 530}},
        c.second,
        {{"Servietten", 50, 100}, {"2", 325, 330}, {"8,15", 390, 410}, {"16,30", 505, 530}},
        sum("Summe netto", c.net),
        sum("19 % USt.", c.tax),
        sum("Gesamtbetrag", c.gross),
    };
    Recognition r = recognizeInvoice(pdfLines(lines));
    ASSERT_EQ(r.invoice.lines.size(), 3u);
    auto calc = invoice::calculate(r.invoice);
    ASSERT_TRUE(calc.ok);
    std::vector<std::string> amounts;
    for (const auto& l : calc.value.lines) amounts.push_back(l.netAmount);
    EXPECT_EQ(amounts, c.amounts);
    std::string net = c.net, gross = c.gross;
    std::replace(net.begin(), net.end(), ',', '.');
    std::replace(gross.begin(), gross.end(), ',', '.');
    EXPECT_EQ(calc.value.totals.taxExclusive, net);
    EXPECT_EQ(calc.value.totals.taxInclusive, gross);
  }
}

// A tax row that names its base ("19 % USt. auf 100,00 €", "VAT 20% on 100.00") records it
// where the tax at the rate is the amount, and not where it is not.
TEST(Totals, TaxRowNamingItsBase) {
  struct Case {
    const char* label;
    const char* amount;
    const char* base;  // "" when none is recorded
  };
  const Case cases[] = {
      {"19 % USt. auf 100,00 €", "19,00", "100"},
      {"VAT 19% on 100.00", "19.00", "100"},
      {"TVA 19 % sur 100,00", "19,00", "100"},
      {"19 % USt. auf 80,00 €", "19,00", ""},
      {"19 % USt.", "19,00", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<Line> lines = {
        at("Muster Beratung GmbH · Hauptstraße 1 · 04109 Leipzig"),
        at("Rechnung Nr. 11"),
        {{"Bezeichnung", 50, 110}, {"Menge", 330, 360}, {"Preis", 420, 450}, {"Betrag", 490, 530}},
        {{"Beratung", 50, 90}, {"2", 355, 360}, {"50,00", 425, 450}, {"100,00", 500, 530}},
        sum("Summe netto", "100,00"),
        sum(c.label, c.amount),
        sum("Gesamtbetrag", "119,00"),
    };
    Recognition r = recognizeInvoice(pdfLines(lines));
    ASSERT_EQ(r.stated.taxes.size(), 1u);
    EXPECT_EQ(r.stated.taxes[0].base.value_or(""), c.base);
  }
  // The base of a breakdown row stays with it: the tax of a sums table after it has none.
  const std::vector<Line> lines = {
      at("Muster Beratung GmbH · Hauptstraße 1 · 04109 Leipzig"),
      at("Rechnung Nr. 11"),
      {{"Bezeichnung", 50, 110}, {"Menge", 330, 360}, {"Preis", 420, 450}, {"Betrag", 490, 530}},
      {{"Beratung", 50, 90}, {"2", 355, 360}, {"50,00", 425, 450}, {"100,00", 500, 530}},
      {{"Umsatzsteuer", 50, 110}, {"100,00", 300, 330}, {"19", 400, 410}, {"19,00", 505, 530}},
      {{"Total HT", 300, 340}, {"Total TVA", 380, 425}, {"Total TTC", 480, 530}},
      {{"100,00", 310, 340}, {"19,00", 400, 425}, {"119,00", 500, 530}},
  };
  Recognition r = recognizeInvoice(pdfLines(lines));
  std::vector<std::string> bases;
  for (const auto& t : r.stated.taxes) bases.push_back(t.base.value_or(""));
  EXPECT_EQ(bases, (std::vector<std::string>{"100", ""}));
}

// The same decisions where a Word document prints its sums as a table of label and amount
// cells: a subtotal before a shipping charge, a prepayment and the amount due after the gross.
TEST(Totals, SumsOfAWordTable) {
  Recognition r = recognizeInvoice(words({"Muster Beratung GmbH · Hauptstraße 1 · 04109 Leipzig", "Rechnung Nr. 12", "",
                                          "|Bezeichnung\tMenge\tPreis\tBetrag", "|Beratung\t2\t50,00 €\t100,00 €", "",
                                          "|Zwischensumme\t100,00 €", "|Versandkosten\t5,00 €", "|zzgl. 19 % MwSt.\t19,95 €",
                                          "|Gesamtbetrag\t124,95 €", "|abzüglich Anzahlung\t-24,95 €", "|Zahlbetrag\t100,00 €"}));
  ASSERT_EQ(r.invoice.lines.size(), 1u);
  ASSERT_TRUE(r.stated.net && r.stated.gross && r.stated.lineTotal);
  EXPECT_EQ(r.stated.lineTotal->amount, "100");
  EXPECT_EQ(r.stated.net->amount, "105");
  EXPECT_EQ(r.stated.gross->amount, "124.95");
  ASSERT_EQ(r.invoice.charges.size(), 1u);
  EXPECT_EQ(r.invoice.charges[0].amount, "5.00");
  EXPECT_EQ(r.invoice.prepaidAmount.value_or(""), "24.95");
  auto calc = invoice::calculate(r.invoice);
  ASSERT_TRUE(calc.ok);
  EXPECT_EQ(calc.value.totals.taxInclusive, "124.95");
  EXPECT_EQ(calc.value.totals.payable, "100.00");
  for (const auto& f : r.findings) EXPECT_TRUE(f.ruleId.rfind("RECOG-SUM", 0) != 0) << f.message;
}

// Sums printed with the amount before the label ("805,75 €  Rechnungsbetrag"): as pieces of
// their own set right against the label, or in the label's own text, in a PDF and in a Word
// document, also in the rows of the item table; the label names the sum, the amount is the one
// before it. A tax row with its base after the label ("128,65 € | 19 % USt. auf | 677,10 €")
// states the tax before it, the rate's part of the base.
TEST(Totals, AmountPrintedBeforeItsLabel) {
  // An amount right-aligned at 400, its label apart from it from 420 on.
  auto before = [](const std::string& amount, const std::string& label) -> Line {
    return {{amount, 400 - 5.0 * static_cast<double>(amount.size()), 400},
            {label, 420, 420 + 5.0 * static_cast<double>(label.size())}};
  };
  auto inOne = [](const std::string& text) -> Line { return {{text, 330, 330 + 5.0 * static_cast<double>(text.size())}}; };
  const std::vector<Line> table = {{{"Bezeichnung", 50, 110}, {"Menge", 330, 360}, {"Preis", 420, 450}, {"Betrag", 490, 530}},
                                   {{"Montage", 50, 90}, {"1", 355, 360}, {"677,10", 420, 450}, {"677,10", 500, 530}}};
  struct Case {
    const char* what;
    std::vector<Line> sums;
  };
  const Case cases[] = {
      {"pieces of their own",
       {before("677,10 €", "Nettobetrag"), before("128,65 €", "MwSt. 19 %"), before("805,75 €", "Rechnungsbetrag")}},
      {"in the label's text, a currency code",
       {inOne("677,10 EUR Nettobetrag"), inOne("128,65 EUR Umsatzsteuer 19 %"), inOne("805,75 EUR Gesamtbetrag")}},
      {"only the gross before its label",
       {sum("Summe netto", "677,10"), sum("19 % USt.", "128,65"), before("805,75 €", "Rechnungsbetrag")}},
      {"the tax before its label, its base after it",
       {before("677,10 €", "Nettobetrag"),
        {{"128,65 €", 360, 400}, {"MwSt. 19 % auf", 420, 490}, {"677,10 €", 495, 535}},
        before("805,75 €", "Rechnungsbetrag")}},
      {"in the label's text, the base after the label",
       {inOne("677,10 EUR Nettobetrag"), inOne("128,65 EUR MwSt. 19 % auf 677,10 EUR"), inOne("805,75 EUR Gesamtbetrag")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Line> lines = {at("Muster Bau GmbH · Hauptstraße 1 · 04109 Leipzig"), at("Rechnung Nr. 14")};
    lines.insert(lines.end(), table.begin(), table.end());
    lines.insert(lines.end(), c.sums.begin(), c.sums.end());
    Recognition r = recognizeInvoice(pdfLines(lines));
    ASSERT_EQ(r.invoice.lines.size(), 1u);
    EXPECT_EQ(r.stated.net ? r.stated.net->amount : "", "677.1");
    EXPECT_EQ(r.stated.gross ? r.stated.gross->amount : "", "805.75");
    ASSERT_EQ(r.stated.taxes.size(), 1u);
    EXPECT_EQ(r.stated.taxes[0].amount, "128.65");
    for (const auto& f : r.findings) EXPECT_TRUE(f.ruleId.rfind("RECOG-SUM", 0) != 0) << f.message;
  }
  Recognition r = recognizeInvoice(words({"Muster Bau GmbH · Hauptstraße 1 · 04109 Leipzig", "Rechnung Nr. 15", "",
                                          "|Bezeichnung\tMenge\tPreis\tBetrag", "|Montage\t1\t677,10 €\t677,10 €", "",
                                          "677,10 € Nettobetrag", "128,65 € zzgl. 19 % MwSt.", "805,75 € Rechnungsbetrag"}));
  Recognition cells = recognizeInvoice(words({"Muster Bau GmbH · Hauptstraße 1 · 04109 Leipzig", "Rechnung Nr. 15", "",
                                              "|Bezeichnung\tMenge\tPreis\tBetrag", "|Montage\t1\t677,10 €\t677,10 €", "",
                                              "|677,10 €\tNettobetrag", "|128,65 €\tUmsatzsteuer", "|805,75 €\tRechnungsbetrag"}));
  Recognition inTable = recognizeInvoice(words({"Muster Bau GmbH · Hauptstraße 1 · 04109 Leipzig", "Rechnung Nr. 15", "",
                                                "|Betrag\tBezeichnung\tMenge\tPreis", "|677,10 €\tMontage\t1\t677,10 €",
                                                "|677,10 €\tNettobetrag\t\t", "|128,65 €\t19 % MwSt.\t\t",
                                                "|805,75 €\tRechnungsbetrag\t\t"}));
  Recognition baseAfter = recognizeInvoice(words({"Muster Bau GmbH · Hauptstraße 1 · 04109 Leipzig", "Rechnung Nr. 15", "",
                                          "|Bezeichnung\tMenge\tPreis\tBetrag", "|Montage\t1\t677,10 €\t677,10 €", "",
                                          "677,10 € Nettobetrag", "128,65 € zzgl. 19 % MwSt. auf 677,10 €", "805,75 € Rechnungsbetrag"}));
  Recognition baseCells = recognizeInvoice(words({"Muster Bau GmbH · Hauptstraße 1 · 04109 Leipzig", "Rechnung Nr. 15", "",
                                              "|Bezeichnung\tMenge\tPreis\tBetrag", "|Montage\t1\t677,10 €\t677,10 €", "",
                                              "|677,10 €\tNettobetrag\t", "|128,65 €\t19 % USt. auf\t677,10 €", "|805,75 €\tRechnungsbetrag\t"}));
  Recognition inText = recognizeInvoice(words({"Muster Bau GmbH · Hauptstraße 1 · 04109 Leipzig", "Rechnung Nr. 15", "",
                                                "|Pos.\tBezeichnung\tMenge\tPreis\tBetrag", "|1\tMontage\t1\t677,10 €\t677,10 €",
                                                "|\t677,10 € Nettobetrag\t\t\t", "|\t128,65 € zzgl. 19 % MwSt.\t\t\t",
                                                "|\t805,75 € Rechnungsbetrag\t\t\t"}));
  const std::pair<const char*, const Recognition*> read[] = {
      {"in the item table, in the text's cell", &inText},
      {"paragraphs", &r}, {"a table of its own", &cells}, {"in the item table", &inTable},
      {"paragraphs, the tax's base after its label", &baseAfter}, {"a table, the tax's base after its label", &baseCells}};
  for (const auto& [what, w] : read) {
    SCOPED_TRACE(what);
    ASSERT_EQ(w->invoice.lines.size(), 1u);
    EXPECT_EQ(w->stated.net ? w->stated.net->amount : "", "677.1");
    EXPECT_EQ(w->stated.gross ? w->stated.gross->amount : "", "805.75");
    ASSERT_EQ(w->stated.taxes.size(), 1u);
    EXPECT_EQ(w->stated.taxes[0].amount, "128.65");
    if (w == &baseCells) {
      EXPECT_EQ(w->stated.taxes[0].base.value_or(""), "677.1");
    }
  }
}

// A page that states its net and tax but prints no rate: the lines take the rate with which
// the net's tax is the stated tax, a rate of the seller's country first (also a cent off, the
// tax added up from rounded line taxes), else a whole percent, which the review is asked to
// check; where none fits, 19 % is assumed and said so.
TEST(Totals, RateWorkedOutFromNetAndTax) {
  struct Case {
    const char* seller;
    const char* net;
    const char* tax;
    const char* gross;
    const char* rate;      // of the line
    const char* finding;   // what RECOG-RATE says, "" where none
  };
  const Case cases[] = {
      {"Muster Bau GmbH · Hauptstraße 1 · 04109 Leipzig", "1.000,00", "70,00", "1.070,00", "7", ""},
      {"Muster Bau GmbH · Hauptstraße 1 · 04109 Leipzig", "1.000,00", "190,00", "1.190,00", "19", ""},
      {"Muster Bau GmbH · Hauptstraße 1 · 04109 Leipzig", "677,10", "128,66", "805,76", "19", ""},
      {"Muster Bau GmbH · Hauptstraße 1 · 04109 Leipzig", "1.000,00", "150,00", "1.150,00", "15", "ergibt sich 15 %"},
      {"Muster Bau GmbH · Hauptstraße 1 · 04109 Leipzig", "840,00", "168,00", "1.008,00", "20", "ergibt sich 20 %"},
      {"Muster Bau GmbH · Hauptstraße 1 · 04109 Leipzig", "840,00", "176,40", "1.016,40", "21", "ergibt sich 21 %"},
      {"Muster Bau GmbH · Hauptstraße 1 · 04109 Leipzig", "840,00", "84,00", "924,00", "10", "ergibt sich 10 %"},
      {"Muster Bau GmbH · Hauptstraße 1 · 04109 Leipzig", "1.000,00", "123,45", "1.123,45", "19", "angenommen: 19 %"},
      {"Muster Handel GmbH · Ringstraße 4 · 1010 Wien · Österreich", "840,00", "168,00", "1.008,00", "20", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.seller) + " " + c.tax);
    std::vector<Line> lines = {at(c.seller), at("Rechnung Nr. 16"),
                               {{"Bezeichnung", 50, 110}, {"Menge", 330, 360}, {"Preis", 420, 450}, {"Betrag", 490, 530}},
                               {{"Montage", 50, 90}, {"1", 355, 360}, {c.net, 420, 450}, {c.net, 490, 530}},
                               sum("Summe netto", c.net), sum("Umsatzsteuer", c.tax), sum("Gesamtbetrag", c.gross)};
    Recognition r = recognizeInvoice(pdfLines(lines));
    ASSERT_EQ(r.invoice.lines.size(), 1u);
    EXPECT_EQ(r.invoice.lines[0].vatRate, c.rate);
    std::string said;
    for (const auto& f : r.findings) {
      if (f.ruleId == "RECOG-RATE") said = f.message;
    }
    if (*c.finding) {
      EXPECT_NE(said.find(c.finding), std::string::npos) << said;
    } else {
      EXPECT_EQ(said, "");
    }
    if (std::string(c.tax) != "123,45" && std::string(c.tax) != "128,66") {
      auto calc = invoice::calculate(r.invoice);
      ASSERT_TRUE(calc.ok);
      EXPECT_EQ(calc.value.totals.taxTotal, invoice::toAmount(*invoice::parseDecimal(*invoice::parseGermanDecimal(c.tax))));
    }
  }
}

// A page without a line table that prints allowances or charges among its sums: the invoice
// keeps them, at the rate the page states its tax at, and a finding at the line table says
// that its totals are only theirs and what the lines must come to (the line total printed,
// else the net less them); an allowance in percent keeps its percentage of that base; once the
// lines are entered, the sums agree with the page.
TEST(Totals, AllowancesAndChargesWithoutLines) {
  struct Case {
    const char* what;
    std::vector<Line> sums;
    const char* mustGive;  // in the finding
    const char* line;      // net amount of the one line that completes the invoice
    const char* percent;   // of the allowance, with the line total as its base
  };
  const Case cases[] = {
      {"an allowance, the line total printed",
       {sum("Summe Positionen", "1.000,00"), sum("Rabatt 5 %", "-50,00"), sum("Summe netto", "950,00"),
        sum("USt. 19 %", "180,50"), sum("Gesamtbetrag", "1.130,50")},
       "zusammen 1.000,00 € netto (Nettosumme 950,00 €)",
       "1000.00",
       "5"},
      {"an allowance in percent, no line total",
       {sum("Rabatt 10 %", "-50,00"), sum("Summe netto", "450,00"), sum("USt. 19 %", "85,50"),
        sum("Gesamtbetrag", "535,50")},
       "zusammen 500,00 € netto (Nettosumme 450,00 €)",
       "500.00",
       "10"},
      {"a charge, no line total",
       {sum("Versandkosten", "10,00"), sum("Summe netto", "510,00"), sum("USt. 19 %", "96,90"),
        sum("Gesamtbetrag", "606,90")},
       "zusammen 500,00 € netto (Nettosumme 510,00 €)",
       "500.00",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Line> lines = {at("Muster Bau GmbH · Hauptstraße 1 · 04109 Leipzig"), at("Rechnung Nr. 17"),
                               at("Für die Montage laut Angebot berechnen wir:")};
    lines.insert(lines.end(), c.sums.begin(), c.sums.end());
    Recognition r = recognizeInvoice(pdfLines(lines));
    ASSERT_TRUE(r.invoice.lines.empty());
    ASSERT_EQ(r.invoice.allowances.size() + r.invoice.charges.size(), 1u);
    const auto& adjustment = r.invoice.allowances.empty() ? r.invoice.charges[0] : r.invoice.allowances[0];
    EXPECT_EQ(adjustment.vatRate.value_or(""), "19");
    EXPECT_EQ(adjustment.percent.value_or(""), c.percent);
    if (*c.percent) {
      EXPECT_EQ(adjustment.baseAmount.value_or(""), c.line);
    }
    std::string said;
    for (const auto& f : r.findings) {
      if (f.ruleId == "RECOG-SUM-MISMATCH") said = f.message;
    }
    EXPECT_NE(said.find("keine Positionen erkannt"), std::string::npos) << said;
    EXPECT_NE(said.find(c.mustGive), std::string::npos) << said;
    invoice::Invoice completed = r.invoice;
    invoice::InvoiceLine line;
    line.id = "1";
    line.name = "Montage";
    line.quantity = "1";
    line.netPrice = c.line;
    line.vatRate = "19";
    completed.lines.push_back(line);
    for (const auto& f : checkStatedTotals(completed, r.stated)) ADD_FAILURE() << f.ruleId << ": " << f.message;
  }
}

// Lines whose rate the table does not show, on an invoice that states its tax per rate: the
// one assignment of the rates to the lines with which each rate's tax comes out, of net
// amounts or of gross amounts (the lines adding up to the gross); none where two fit.
TEST(Totals, LineRatesFromTheTaxPerRate) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> items;  // name, amount (quantity 1)
    std::vector<Line> sums;
    std::vector<std::string> rates;  // "" where none is assigned
  };
  const Case cases[] = {
      {"net amounts",
       {{"Buffet", "240,00"}, {"Getränke", "30,00"}, {"Suppe", "100,00"}, {"Service", "140,00"}},
       {sum("Summe netto", "510,00"), sum("7 % USt.", "23,80"), sum("19 % USt.", "32,30"), sum("Summe brutto", "566,10")},
       {"7", "19", "7", "19"}},
      {"gross amounts",
       {{"Buffet", "256,80"}, {"Getränke", "35,70"}, {"Suppe", "107,00"}, {"Service", "166,60"}},
       {sum("Summe brutto", "566,10"), sum("enthaltene MwSt. 7 %", "23,80"), sum("enthaltene MwSt. 19 %", "32,30"),
        sum("Summe netto", "510,00")},
       {"7", "19", "7", "19"}},
      {"two assignments fit",
       {{"Buffet", "100,00"}, {"Service", "100,00"}},
       {sum("Summe netto", "200,00"), sum("7 % USt.", "7,00"), sum("19 % USt.", "19,00"), sum("Summe brutto", "226,00")},
       {"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Line> lines = {at("Catering Muster UG · Rosenweg 1 · 99084 Erfurt"), at("Rechnung Nr. 13"),
                               {{"Bezeichnung", 50, 110}, {"Menge", 330, 360}, {"Preis", 420, 450}, {"Betrag", 490, 530}}};
    for (const auto& [name, amount] : c.items) {
      lines.push_back({{name, 50, 100}, {"1", 355, 360}, {amount, 420, 450}, {amount, 500, 530}});
    }
    lines.insert(lines.end(), c.sums.begin(), c.sums.end());
    Recognition r = recognizeInvoice(pdfLines(lines));
    ASSERT_EQ(r.lines.size(), c.items.size());
    std::vector<std::string> rates;
    for (const auto& l : r.lines) rates.push_back(l.rateFound ? l.line.vatRate : "");
    EXPECT_EQ(rates, c.rates);
    auto calc = invoice::calculate(r.invoice);
    ASSERT_TRUE(calc.ok);
    if (!c.rates.front().empty()) {
      EXPECT_EQ(calc.value.totals.taxTotal, "56.10");
      EXPECT_EQ(calc.value.totals.taxInclusive, "566.10");
    }
  }
}

}  // namespace
}  // namespace quittel::recognition
