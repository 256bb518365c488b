// Layouts of other invoicing programs: party blocks under role headings, dates and terms in
// English, French and German forms, line tables and sums labelled in those languages. Each
// table holds small positioned documents written for the rule they show.
#include <gtest/gtest.h>

#include <map>

#include "recognition/fields.hpp"
#include "received/visible.hpp"
#include "tests/recognition/pdf_lines.hpp"

namespace quittel::recognition {
namespace {

using Line = std::vector<Piece>;
using received::sameVisibleValue;
using received::visibleValues;
using received::VisibleKind;

// A label at the left margin, its value in a column further right.
Line form(const std::string& label, const std::string& text) {
  // Each piece is a text with its left and right edge. The right edge is estimated at six units
  // per byte, so "Name:" with five bytes spans 50 to 80. size() counts UTF-8 bytes and not
  // letters, so "Verkäufer" counts ten. The value's left edge stays at 200 whatever the label's
  // length, which lines the values of successive rows up in one column. The cases continue that
  // column with at(text, 200), for example for the city under a street.
  return {{label, 50, 50 + 6.0 * static_cast<double>(label.size())},
          {text, 200, 200 + 6.0 * static_cast<double>(text.size())}};
}

// Text at the left margin.
Line at(const std::string& text, double x = 50) { return {{text, x, x + 6.0 * static_cast<double>(text.size())}}; }
// Two columns side by side.
Line two(const std::string& left, const std::string& right) {
  // The right column starts at 320 whatever the left text's length, so rows made here and lines
  // made with at(text, 320) form one column. "Werkstatt Meier GmbH" has 20 bytes and ends at 170,
  // which leaves a gap of 150 units before the second column. A left text of 45 bytes would reach
  // 320 and close the gap.
  return {{left, 50, 50 + 6.0 * static_cast<double>(left.size())},
          {right, 320, 320 + 6.0 * static_cast<double>(right.size())}};
}

// Reads a field without telling an absent one from an empty one: both come back as "". A case that
// expects "" therefore passes when the recognition left the field out and when it stored an empty
// value. The lookup goes through find because the recognition is const and reading it must not add
// a key.
std::string value(const Recognition& r, const std::string& key) {
  auto it = r.fields.find(key);
  return it == r.fields.end() ? std::string() : it->second.value;
}

// The line table and sums every case below shares.
std::vector<Line> tableAndSums() {
  // One item whose figures agree, 2 x 50,00 = 100,00, with no tax or total row under it. The three
  // number heads share one piece, as do the three numbers, and runs of three spaces part the
  // columns inside it. The strings hold no label of a party, a date or a reference, so what a case
  // expects has to come from its own lines. Each call returns a fresh vector, which the loops
  // below iterate directly.
  return {two("Bezeichnung", "Menge   Preis   Betrag"), two("Beratung", "2   50,00   100,00")};
}

// Party blocks under role headings: the heading decides the side, whatever the position.
TEST(Layouts, PartyHeadingsDecideTheSide) {
  // A case holds no expected values, because every layout describes the same two parties and the
  // loop below checks the same four facts for each.
  struct Case {
    const char* name;
    // The lines from top to bottom. at("") stands for an empty line, which here parts one address
    // from the next, so removing one changes what the case shows.
    std::vector<Line> lines;
  };
  // The seller is Werkstatt Meier at Hauptstraße 5 in Leipzig, the buyer Kunde AG at Marktplatz 1
  // in München, and only the arrangement differs. Some cases add a decoy: "Lager GmbH" or Lagerweg
  // 2 as the place of delivery, "Tor 2" as a second address line, or "Einkauf" as a department
  // under the buyer's name. Several have no role heading at all, so the sides must follow from a
  // sender line, a phone number, a mail domain or the footer. A new case must keep these parties
  // or the shared checks fail.
  const std::vector<Case> cases = {
      {"German headings, buyer first",
       {at("Rechnungsempfänger"), at("Kunde AG"), at("Marktplatz 1"), at("80331 München"), at(""),
        at("Lieferant"), at("Werkstatt Meier GmbH"), at("Hauptstraße 5"), at("04109 Leipzig")}},
      {"English headings with the name after the colon",
       {at("To: Kunde AG"), at("Marktplatz 1"), at("80331 München"), at(""), at("From: Werkstatt Meier GmbH"),
        at("Hauptstraße 5"), at("04109 Leipzig")}},
      {"French headings side by side",
       {two("Acheteur", "Vendeur"), two("Kunde AG", "Werkstatt Meier GmbH"), two("Marktplatz 1", "Hauptstraße 5"),
        two("80331 München", "04109 Leipzig")}},
      {"forms of label and value under the headings, a third for the delivery address",
       {at("Verkäufer"), form("Nummer:", "88888"), form("Name:", "Werkstatt Meier GmbH"),
        form("Anschrift:", "Hauptstraße 5"), at("DE 04109 Leipzig", 200), form("USt-IdNr.:", "DE136695976"), at(""),
        at("Käufer/Leistungsempfänger"), form("Name:", "Kunde AG"), form("Anschrift:", "Marktplatz 1"),
        at("80331 München", 200), at(""), at("Abweichender Warenempfänger"), form("Name:", "Lager GmbH"),
        form("Anschrift:", "Lagerweg 2"), at("01067 Dresden", 200)}},
      {"a second line under the buyer's street: the line with a street word is the street",
       {at("Verkäufer"), form("Name:", "Werkstatt Meier GmbH"), form("Anschrift:", "Hauptstraße 5"),
        at("04109 Leipzig", 200), at(""), at("Käufer"), form("Name:", "Kunde AG"), form("Anschrift:", "Marktplatz 1"),
        at("Tor 2", 200), at("80331 München", 200)}},
      {"label rows with their values beside them above the names",
       {at("Verkäufer:"), Line{{"Nummer", 50, 86}, {": 70412", 120, 168}}, at("Globale Nummer: 4012345000009 (GLN)"),
        at("Werkstatt Meier GmbH"), at("Hauptstraße 5"), at("DE 04109 Leipzig"), at(""), at("Käufer:"),
        Line{{"Nummer", 50, 86}, {": 31877", 120, 168}}, at("Kunde AG"), at("Marktplatz 1"), at("DE 80331 München")}},
      {"a sender line with commas above the buyer's address",
       {at("Werkstatt Meier GmbH", 320), at("Hauptstraße 5", 320), at("04109 Leipzig", 320),
        at("Tel. 0341 123456", 320), at("Werkstatt Meier GmbH, Hauptstraße 5, 04109 Leipzig"), at("Kunde AG"),
        at("Marktplatz 1"), at("80331 München")}},
      {"headings left of the names in their rows, the buyer's first",
       {Line{{"Rechnungsempfänger:", 50, 160}, {"Kunde AG", 180, 228}}, at("Marktplatz 1", 180),
        at("80331 München", 180), at(""), Line{{"Leistungserbringer:", 50, 160}, {"Werkstatt Meier GmbH", 180, 290}},
        at("Hauptstraße 5", 180), at("04109 Leipzig", 180)}},
      {"a slashed heading; labelled data inside the blocks",
       {at("Werkstatt Meier GmbH"), at("USt.-Id: DE136695976"), at("Anna Meier"),
        at("Hauptstraße 5, 04109 Leipzig, DE"), at(""), at("Kundenname / Firma"), at("Kunde AG"),
        at("StNr.: 123/456/78901"), at("Marktplatz 1, 80331 München, DE")}},
      {"the letterhead's name right above the buyer's name, flush with it; the sender's address in the footer",
       {at("Werkstatt Meier GmbH"), at("Kunde AG"), at("Marktplatz 1"), at("80331 München"), at(""),
        at("Rechnungsnummer: 2027-11"), at(""), at("Werkstatt Meier GmbH"), at("Hauptstraße 5"), at("04109 Leipzig"),
        at("Tel. 0341 123456")}},
      {"the buyer's name over a department, the same name over the address where the goods go",
       {at("Werkstatt Meier GmbH", 320), at("Hauptstraße 5", 320), at("04109 Leipzig", 320),
        at("Tel. 0341 123456", 320), at(""), at("Kunde AG"), at("Einkauf"), at("Marktplatz 1"), at("80331 München"),
        at(""), at("Lieferanschrift"), at("Kunde AG"), at("Lagerweg 2"), at("01067 Dresden")}},
      {"a letterhead's name centred over its address line",
       {Line{{"Werkstatt Meier GmbH", 240, 360}}, Line{{"Hauptstraße 5 · 04109 Leipzig", 207, 393}}, at(""),
        at("Kunde AG"), at("Marktplatz 1"), at("80331 München")}},
      {"no headings: the sender is named by its mail domain; an empty line above its city",
       {two("Kunde AG", "Werkstatt Meier"), two("Marktplatz 1", "Hauptstraße 5"), two("80331 München", "Nord"),
        at(""), at("04109 Leipzig", 320), at(""), at("info@werkstatt-meier.de", 320)}},
  };
  for (const auto& c : cases) {
    // The cases are const, so the shared table is appended to a copy. It goes below the case's own
    // lines, which keeps the addresses above the table.
    std::vector<Line> lines = c.lines;
    for (auto& l : tableAndSums()) lines.push_back(l);
    Recognition r = recognizeInvoice(pdfLines(lines));
    // rfind with start position 0 can match only at the very beginning, so comparing its result
    // with 0 is a test for a prefix. A prefix is needed because the mail domain case prints the
    // sender as "Werkstatt Meier" without "GmbH", while the others print the full name. A name
    // with something before it, such as a heading left in, gives npos and fails.
    EXPECT_EQ(value(r, "seller.name").rfind("Werkstatt Meier", 0), 0u) << c.name << ": " << value(r, "seller.name");
    // The city ties the name to its address. A reading that finds the sender's name but pairs it
    // with the other block would give "München" here.
    EXPECT_EQ(value(r, "seller.city"), "Leipzig") << c.name;
    EXPECT_EQ(value(r, "buyer.name"), "Kunde AG") << c.name;
    // The street tells the buyer's address from the decoys. With the delivery address taken
    // instead, this would read "Lagerweg 2", although the name could still be "Kunde AG", since
    // one case prints that name over both addresses.
    EXPECT_EQ(value(r, "buyer.street"), "Marktplatz 1") << c.name;
  }
}

// Dates as other programs write them, beside a label, below it in a header table, or alone
// under the title; due dates from the terms.
TEST(Layouts, DatesAndTerms) {
  // One document with the two dates it must give. Both are compared in each case, so a case about
  // the due date also proves that its terms left the issue date alone.
  struct Case {
    const char* name;
    std::vector<Line> lines;
    // The expected date in the form year-month-day, however the document writes it. "1. April
    // 2015", "Apr 01, 2015" and "1er avril 2015" all have to become "2015-04-01".
    const char* issue;
    // An empty string is a real expectation here: no due date may be read. With "10 days 2%
    // discount" as the only term, 2015-04-11 would be the end of the discount and not the day the
    // invoice is due, so the case demands "".
    const char* due;
  };
  // Slashed dates are read for the document as a whole. 01/04/2015 is 1 April by default.
  // 03/25/2015 can only be month first, since there is no month 25, and 04/24/2025 likewise turns
  // 03/04/2025 beside it into 4 March. An American address has the same effect on 01/05/2027,
  // which becomes 5 January. Yet 24/04/2025 outweighs that address, and 03/04/2025 is 3 April
  // again. Terms count from the issue date: 1 April plus 30 days is 1 May, plus 60 days is 31 May,
  // and 8 January plus 14 days is 22 January.
  const std::vector<Case> cases = {
      {"English month first", {at("Invoice date: Apr 01, 2015")}, "2015-04-01", ""},
      {"day/month/year", {at("Date: 01/04/2015")}, "2015-04-01", ""},
      {"month first where day first cannot be", {at("Invoice date: 03/25/2015"), at("Due date: 04/24/2015")},
       "2015-03-25", "2015-04-24"},
      {"German month name", {at("Datum: 1. April 2015")}, "2015-04-01", ""},
      {"an American seller writes the month first",
       {at("Bluefin Data Inc."), at("1600 Harbor Boulevard · Austin, TX 78701"), at("Invoice date: 01/05/2027"),
        at("Due date: 02/04/2027")},
       "2027-01-05", "2027-02-04"},
      {"one slashed date that can only be month first makes the others month first",
       {at("Invoice date: 03/04/2025"), at("Due date: 04/24/2025")}, "2025-03-04", "2025-04-24"},
      {"one that can only be day first keeps them day first, whoever the seller",
       {at("Bluefin Data Inc."), at("1600 Harbor Boulevard · Austin, TX 78701"), at("Invoice date: 03/04/2025"),
        at("Due date: 24/04/2025")},
       "2025-04-03", "2025-04-24"},
      {"a credit note's title line with a remark and its type code",
       {at("Gutschrift (Selbstfakturierung) (389) Nr. 2025-117 vom 03.02.2025"),
        form("Liefer- und Leistungsdatum:", "31.01.2025")},
       "2025-02-03", ""},
      {"an English title line with number and date", {at("Invoice No. 1042 dated 03/04/2025")}, "2025-04-03", ""},
      {"French month name", {at("Date de facture : 1er avril 2015")}, "2015-04-01", ""},
      {"header table",
       {two("Invoice Date", "Due Date"), two("Apr 01, 2015", "May 1, 2015")}, "2015-04-01", "2015-05-01"},
      {"date alone under the title", {at("Invoice 4711"), at("February 17, 2026")}, "2026-02-17", ""},
      {"payable within days", {at("Invoice date: 01.04.2015"), at("Payable within 30 days net.")}, "2015-04-01",
       "2015-05-01"},
      {"zahlbar bis", {at("Rechnungsdatum: 01.04.2015"), at("Zahlbar bis 15.04.2015 ohne Abzug.")}, "2015-04-01",
       "2015-04-15"},
      {"French terms", {at("Date : 01/04/2015"), at("Paiement à 30 jours.")}, "2015-04-01", "2015-05-01"},
      {"a document's number and dates labelled as such",
       {at("Document No.: 4711"), at("Document Date: 01.04.2015"), at("Due: 30.04.2015"), at("Amount due: 119,00")},
       "2015-04-01", "2015-04-30"},
      {"the date in the line under a title with its number", {at("Rechnung 2025-017"), at("vom 15.03.2025")},
       "2025-03-15", ""},
      {"terms that are one date", {at("Rechnungsdatum: 01.04.2015"), at("Zahlungsziel: 30.04.2015")}, "2015-04-01",
       "2015-04-30"},
      {"a discount period before the net one",
       {at("Rechnungsdatum: 01.04.2015"), at("Zahlbar innerhalb 14 Tagen mit 2,5 % Skonto oder 30 Tagen netto.")},
       "2015-04-01", "2015-05-01"},
      {"the net period first, the discount after it",
       {at("Rechnungsdatum: 01.04.2015"), at("Zahlungsbedingungen: 60 Tage ohne Abzug, 30 Tage 2% Skonto")},
       "2015-04-01", "2015-05-31"},
      {"the date of a cash discount among the sums is no due date",
       {at("Rechnungsdatum: 08.01.2027"), at("abzüglich 3 % Skonto bei Zahlung bis 18.01.2027"),
        at("Zahlbar innerhalb von 14 Tagen ohne Abzug.")},
       "2027-01-08", "2027-01-22"},
      {"the discount's date first, the net one after it",
       {at("Rechnungsdatum: 08.01.2027"), at("Bei Zahlung bis 15.01.2027 2 % Skonto, sonst zahlbar bis 22.01.2027.")},
       "2027-01-08", "2027-01-22"},
      {"a due date with the discount after it",
       {at("Rechnungsdatum: 08.01.2027"), at("Fällig am: 22.01.2027 (2 % Skonto bis 15.01.2027)")},
       "2027-01-08", "2027-01-22"},
      {"a sum label cut short before its amount names no days",
       {at("Rechnungsdatum: 01.04.2015"), at("Summe net 627,70 €"), at("Zahlbar innerhalb von 14 Tagen ohne Abzug.")},
       "2015-04-01", "2015-04-15"},
      {"terms of net days",
       {at("Invoice date: 01.04.2015"), at("Terms: net 30")}, "2015-04-01", "2015-05-01"},
      {"a discount period alone gives no due date",
       {at("Invoice date: 01.04.2015"), at("Payment terms: 10 days 2% discount")}, "2015-04-01", ""},
      {"a second label after the first one's value",
       {at("Rechnungsdatum: 01.04.2015"), at("Leistungsdatum: 01.04.2015 - Fälligkeitsdatum15.04.2015")},
       "2015-04-01", "2015-04-15"},
      {"English: a second label glued to its value",
       {at("Invoice date: 01.04.2015"), at("Service date: 01.04.2015 - Due date15.04.2015")}, "2015-04-01",
       "2015-04-15"},
      {"header table over an English line table",
       {two("Invoice Date", "Date due"), two("Apr 01, 2015", "May 1, 2015"), at(""),
        Line{{"Description", 50, 110}, {"Qty", 300, 320}, {"Unit price", 360, 410}, {"Amount", 460, 500}},
        Line{{"Consulting", 50, 110}, {"2", 300, 306}, {"€50.00", 360, 395}, {"€100.00", 460, 500}}},
       "2015-04-01", "2015-05-01"},
      {"header table whose values do not start under the first heading",
       {at("Invoice date: Apr 01, 2015"),
        Line{{"Your Reference", 50, 130}, {"Salesperson", 180, 250}, {"Due Date", 300, 350}, {"Terms", 420, 450}},
        Line{{"Anna Meier", 180, 240}, {"May 1, 2015", 300, 365}, {"see below", 420, 470}}},
       "2015-04-01", "2015-05-01"},
  };
  for (const auto& c : cases) {
    std::vector<Line> lines = c.lines;
    // The table brings numbers such as "2" and "50,00" under the dates and terms. They must not be
    // taken for days of a payment period, so the dates are tested with them in the document.
    for (auto& l : tableAndSums()) lines.push_back(l);
    Recognition r = recognizeInvoice(pdfLines(lines));
    EXPECT_EQ(value(r, "issueDate"), c.issue) << c.name;
    // Where a document names a discount and a net term, the two give different days, so a mix-up
    // shows. For the terms "60 Tage ohne Abzug, 30 Tage 2% Skonto" from 1 April, the net term
    // gives 31 May, while the discount would give 1 May.
    EXPECT_EQ(value(r, "dueDate"), c.due) << c.name;
  }
}

// The reason of a tax case is the sentence that names it: not the last item's text joined to the
// sums rows under it in the same column, and rather the note than the sums row's short label.
TEST(Layouts, TaxCaseReasonIsItsOwnSentence) {
  // The document has its own table and sums, so the shared table is not added. The figures agree:
  // 2 x 88,00 = 176,00, plus 95,00 is 271,00, with no tax and the same total. "Voorrijkosten",
  // "Subtotaal" and "BTW verlegd" all start at 50, which is what could join them into one text.
  // The phrase "BTW verlegd" occurs twice, as a short label among the sums and inside the sentence
  // below the empty line, so the test can tell which one was chosen.
  const std::vector<Line> lines = {
      Line{{"Omschrijving", 50, 120}, {"Aantal", 300, 330}, {"Prijs", 400, 425}, {"Bedrag", 500, 535}},
      Line{{"Inspectie pers", 50, 130}, {"2", 320, 326}, {"88,00", 400, 430}, {"176,00", 500, 535}},
      Line{{"Voorrijkosten", 50, 125}, {"1", 320, 326}, {"95,00", 400, 430}, {"95,00", 505, 535}},
      Line{{"Subtotaal", 50, 100}, {"271,00", 500, 535}},
      Line{{"BTW verlegd", 50, 115}, {"0,00", 510, 535}},
      Line{{"Totaal", 50, 85}, {"271,00", 500, 535}},
      at(""),
      at("BTW verlegd naar de afnemer.")};
  Recognition r = recognizeInvoice(pdfLines(lines));
  // The case is checked apart from its wording: the short label alone would be enough to find the
  // reverse charge, and this line would then pass while the next one fails.
  EXPECT_EQ(r.taxCase, "reverseCharge");
  // The whole sentence is compared, with its full stop. "BTW verlegd" from the sums row would be
  // too short, and a text that begins with "Voorrijkosten" or "Subtotaal" would show that rows of
  // the left column were joined.
  EXPECT_EQ(r.exemptionText, "BTW verlegd naar de afnemer.");
}

// Values under column heads and labels that print another field's value.
TEST(Layouts, LabelledValues) {
  // Each case checks a single field, named by its key. Whatever else the recognition reads from
  // the same lines is not looked at.
  struct Case {
    const char* name;
    std::vector<Line> lines;
    const char* key;
    // The value in the form in which it is stored. Ids lose their grouping, so "FR 40 303 265 045"
    // becomes "FR40303265045", while an invoice number keeps the space inside it, as in "HN
    // 2027-03". A period is its two dates joined by a slash. An empty string demands that nothing
    // is read, as for "VAT 20%", which looks like the start of a VAT number but is a rate.
    const char* expected;
  };
  // Several cases come in pairs that mark both sides of a rule. CHE-109.523.167 is accepted
  // without a label because its check digit fits: the weighted digits add up to 103, which leaves
  // 4 when divided by 11, and 11 - 4 = 7. With 8 as last digit the same line gives nothing.
  // "$119.00" gives USD, but "C$119.00" gives EUR, a currency the document prints nowhere. In the
  // wrapped cells a value is put together from two lines: "DE02 1203 0000 0000" and "2020 51"
  // under it make one IBAN, and "10/11/2026 –" with "09/01/2027" one period.
  const std::vector<Case> cases = {
      {"order number under its head, not the head beside it",
       {Line{{"Order No.", 50, 100}, {"Shipment Method", 180, 270}}, Line{{"101628", 50, 90}}}, "orderReference",
       "101628"},
      {"invoice number after marks", {at("Kundennummer:. 4711 Rechnungsnummer:. R-2015-17")}, "number", "R-2015-17"},
      {"the customer's VAT id as a later sentence of a note",
       {at("Reverse charge: the recipient is liable for the tax. Customer VAT ID: ATU12345678. Thank you!")},
       "buyer.vatId", "ATU12345678"},
      {"VAT id under the tax number's label", {at("Werkstatt Meier GmbH"), at("Tel. 0341 123456"), at("StNr.: DE136695976"),
                                               at("Hauptstraße 5"), at("04109 Leipzig")},
       "seller.vatId", "DE136695976"},
      {"the title over a label with its own value",
       {two("Acme Inc.", "INVOICE"), two("221B Baker Street", "Invoice No: 7781")}, "number", "7781"},
      {"invoice number under its head beside the dates",
       {Line{{"Invoice #", 50, 95}, {"Invoice Date", 150, 210}, {"Due Date", 250, 290}},
        Line{{"1042", 50, 70}, {"03/04/2025", 150, 200}, {"03/05/2025", 250, 300}}},
       "number", "1042"},
      {"a row of heads over their values: each head's value is below it, not the head beside it",
       {Line{{"Ihr Zeichen", 50, 116}, {"Unser Zeichen", 160, 238}, {"Rechnungsnummer", 280, 370}, {"Datum", 420, 450}},
        Line{{"AB-12", 50, 80}, {"mm", 160, 172}, {"RE-2025-0815", 280, 346}, {"15.03.25", 420, 464}}},
       "buyerReference", "AB-12"},
      {"texts without digits in a row with no values under them are labels and values side by side",
       {Line{{"Ansprechpartner", 50, 140}, {"Anna Meier", 160, 220}, {"Abteilung", 280, 334}}, at("Einkauf")},
       "seller.contact", "Anna Meier"},
      {"the number alone under a title set large", {at("RECHNUNG"), at("2025-017")}, "number", "2025-017"},
      {"the delivery date under a head that says when the work was done",
       {Line{{"Rechnung-Nr.", 50, 116}, {"Datum", 160, 190}, {"Leistung am", 280, 340}},
        Line{{"W-17", 50, 75}, {"04.01.27", 160, 204}, {"30.12.26", 280, 324}}},
       "deliveryDate", "2026-12-30"},
      {"the number of a credit note's title line",
       {at("Gutschrift (Selbstfakturierung) (389) Nr. 2025-117 vom 03.02.2025")}, "number", "2025-117"},
      {"the number of a correction invoice under its own label",
       {at("Rechnungskorrektur"), form("Korrektur-Nr.", "RK-17"), form("Datum", "04.01.2027")}, "number", "RK-17"},
      {"a shop's date of sale is the date of supply",
       {at("Gutschrift"), form("Gutschrift-Nr.", "GS-17"), form("Datum", "07.01.2027"), form("Kaufdatum", "28.12.2026")},
       "deliveryDate", "2026-12-28"},
      {"a delivery note's number and date are not the invoice's",
       {at("Rechnung"), at("Lieferschein Nr. 5 vom 03.03.2024")}, "number", ""},
      {"pairs of label and value in one line parted by dots: the number without the dot",
       {at("Rechnungsnummer: HG-77 · Rechnungsdatum: 08.01.2027 · Lieferdatum: 06.01.2027")}, "number", "HG-77"},
      {"a shop's dispatch date is the date of delivery", {at("Rechnungsdatum: 03.01.2027"), at("Versanddatum: 02.01.2027")},
       "deliveryDate", "2027-01-02"},
      {"a VAT id printed in groups", {at("N° TVA : FR 40 303 265 045")}, "seller.vatId", "FR40303265045"},
      {"a British VAT number in groups", {at("Acme Ltd"), at("VAT GB 123 4567 89")}, "seller.vatId", "GB123456789"},
      {"a VAT rate in the sums is no VAT id", {at("VAT 20%"), at("VAT (20 %) total")}, "seller.vatId", ""},
      {"a French credit note", {at("AVOIR N° A-17")}, "typeCode", "381"},
      {"an English credit note", {at("Credit Note 17")}, "typeCode", "381"},
      {"the buyer's VAT id labelled for the recipient of the service",
       {at("Werkstatt Meier GmbH · Hauptstraße 5 · 04109 Leipzig"), at("USt-IdNr. des Leistungsempfängers: ATU12345678")},
       "buyer.vatId", "ATU12345678"},
      {"a label set with a number sign", {at("Werkstatt Meier"), at("UStID#DE136695976")}, "seller.vatId",
       "DE136695976"},
      {"a service period whose end wrapped under its start",
       {form("Service period", "January 1, 2027 –"), at("January 31, 2027", 200)}, "deliveryPeriod",
       "2027-01-01/2027-01-31"},
      {"a period set right whose end wrapped under its start",
       {form("Rechnungsdatum", "22.01.2027"), form("Leistungszeitraum", "01.01.2027 –"), at("31.01.2027", 224)},
       "deliveryPeriod", "2027-01-01/2027-01-31"},
      {"a period in a cell set at its bottom: its start wrapped onto the line above the label",
       {form("Rechnungsdatum", "17.01.2027"), at("15.12.2026 –", 200), form("Leistungszeitraum", "15.01.2027")},
       "deliveryPeriod", "2026-12-15/2027-01-15"},
      {"a label at the middle of a cell of two lines: the period's start above it, its end under it",
       {form("Rechnungsdatum", "04.01.2027"), at("01.12.2026 –", 200), at("Abrechnungszeitraum"), at("31.12.2026", 200)},
       "deliveryPeriod", "2026-12-01/2026-12-31"},
      {"a label at the middle of a cell of two lines: the year of the period's end under it",
       {form("Invoice date", "1 January 2027"), at("1 January 2027 – 31 January", 200), at("Billing period"),
        at("2027", 200)},
       "deliveryPeriod", "2027-01-01/2027-01-31"},
      {"a label wrapped over two lines of its cell, its value at the middle beside them",
       {Line{{"Kunde AG", 50, 98}, {"Invoice", 300, 335}}, Line{{"INV-DE-77", 400, 450}},
        Line{{"Marktplatz 1", 50, 110}, {"number", 300, 335}}},
       "number", "INV-DE-77"},
      {"a label and its period both wrapped onto a second line, side by side",
       {Line{{"Kunde AG", 50, 98}, {"Période de", 300, 350}, {"10/11/2026 –", 400, 460}},
        Line{{"Marktplatz 1", 50, 110}, {"facturation", 300, 350}, {"09/01/2027", 400, 455}}},
       "deliveryPeriod", "2026-11-10/2027-01-09"},
      {"an English period of service", {form("Period of service:", "16/11/2026 – 18/12/2026")}, "deliveryPeriod",
       "2026-11-16/2026-12-18"},
      {"a Dutch period", {at("Periode: 7 december 2026 – 11 december 2026")}, "deliveryPeriod",
       "2026-12-07/2026-12-11"},
      {"a French date of service", {at("Date de prestation : 31/12/2026")}, "deliveryDate", "2026-12-31"},
      {"dollar amounts", {at("Total: $119.00")}, "currency", "USD"},
      {"an Austrian fee note's number", {at("Honorarnote Nr.: HN 2027-03")}, "number", "HN 2027-03"},
      {"a French delivery date after Livraison", {at("Livraison : 13/01/2027")}, "deliveryDate", "2027-01-13"},
      {"a hotel stay as the period", {at("Aufenthalt: 12.01.2027 – 15.01.2027")}, "deliveryPeriod",
       "2027-01-12/2027-01-15"},
      {"the work carried out as the period", {form("Work carried out", "4 January 2027 – 13 January 2027")},
       "deliveryPeriod", "2027-01-04/2027-01-13"},
      {"Swiss francs as Fr.", {at("Total: Fr. 397.00")}, "currency", "CHF"},
      {"an event date as the delivery date", {at("Event Date: 16/01/2027")}, "deliveryDate", "2027-01-16"},
      {"a French credit note's number", {at("Avoir N° AV-2027-004")}, "number", "AV-2027-004"},
      {"a Dutch credit note's number", {at("Creditnotanummer: CN-27-0007")}, "number", "CN-27-0007"},
      {"the date of the work in Swiss German", {at("Ausführung: 08.01.2027")}, "deliveryDate", "2027-01-08"},
      {"the ship date", {form("Ship Date", "Jan 11, 2027")}, "deliveryDate", "2027-01-11"},
      {"an Austrian UID with a space after ATU", {at("Holzbau GmbH"), at("UID: ATU 73255194")}, "seller.vatId",
       "ATU73255194"},
      {"a Swiss UID with its VAT suffix and no label", {at("Schreinerei AG"), at("CHE-109.523.167 MWST")},
       "seller.vatId", "CHE109523167"},
      {"a Swiss UID whose check digit fails", {at("Schreinerei AG"), at("CHE-109.523.168 MWST")}, "seller.vatId",
       ""},
      {"the British tax point is the delivery date", {form("Tax Point:", "8 Jan 2027")}, "deliveryDate", "2027-01-08"},
      {"a Dutch delivery date", {at("Afleverdatum: 2-1-2027")}, "deliveryDate", "2027-01-02"},
      {"an invoice reference", {at("Invoice Ref: DS-3317")}, "number", "DS-3317"},
      {"a Belgian VAT number with points after TVA", {at("Traiteur SRL"), at("TVA BE 0471.234.512 · RPM Bruxelles")},
       "seller.vatId", "BE0471234512"},
      {"a VAT rate after TVA is no VAT id", {at("TVA 21 %")}, "seller.vatId", ""},
      {"a Swiss UID under its French label", {at("Atelier Sàrl"), at("IDE CHE-109.523.167 TVA")}, "seller.vatId",
       "CHE109523167"},
      {"a dollar of another country is no US dollar", {at("Total: C$119.00")}, "currency", "EUR"},
      {"IBAN under its head in a footer table",
       {Line{{"Bank", 50, 80}, {"IBAN", 180, 200}, {"BIC", 320, 340}},
        Line{{"Sparkasse", 50, 100}, {"DE02 1203 0000 0000", 180, 290}, {"BYLADEM1001", 320, 380}},
        Line{{"2020 51", 180, 215}}},
       "iban", "DE02120300000000202051"},
      {"IBAN in a line of small print that wrapped inside it, the bank code after it on the next line",
       {at("Muster GmbH · USt-IdNr. DE136695976 · Commerzbank IBAN DE89 3704"), at("0044 0532 0130 00 BIC COBADEFFXXX")},
       "iban", "DE89370400440532013000"},
  };
  for (const auto& c : cases) {
    std::vector<Line> lines = c.lines;
    // With the table below it, a row of heads in a case is not the only one in the document. The
    // recognition has to tell heads over single values, such as "Order No.", from the heads of the
    // line table.
    for (auto& l : tableAndSums()) lines.push_back(l);
    Recognition r = recognizeInvoice(pdfLines(lines));
    // The comparison is exact, so a leftover counts as an error: a trailing dot after "HG-77", or
    // a number that took in the type code "(389)" or the date next to it.
    EXPECT_EQ(value(r, c.key), c.expected) << c.name;
  }
}

// Heads over their values set so close that the reader joins them into one piece ("Rechnung-Nr.
// Datum", as spreadsheets export a row of heads): each head takes the value under its own words.
TEST(Layouts, HeadsReadAsOnePieceOverTheirValues) {
  // Each value starts at the left edge of its head: 50, 116, 370 and 437. The gaps between the
  // heads are only 4 units after "Rechnung-Nr." and 12 after "Leistung am", while the values under
  // them are 41 and 27 units apart. Heads can therefore run together where their values stay
  // separate, and the position of a word inside the joined heads has to lead to its value.
  // Changing an edge here can undo the effect the test needs.
  std::vector<Line> lines = {
      Line{{"Rechnung-Nr.", 50, 112}, {"Datum", 116, 146}, {"Leistung am", 370, 425}, {"Kunden-Nr.", 437, 488}},
      Line{{"W-17", 50, 75}, {"04.01.27", 116, 156}, {"30.12.26", 370, 410}, {"40817", 437, 465}}};
  for (auto& l : tableAndSums()) lines.push_back(l);
  Recognition r = recognizeInvoice(pdfLines(lines));
  // The two dates differ on purpose, 4 January 2027 and 30 December 2026, so that a shift by one
  // column shows. If "Datum" took the value to its right, the issue date would be the delivery
  // date. The two numbers at the ends show that the first and the last head keep their own values
  // too.
  const std::map<std::string, std::string> expected = {
      {"number", "W-17"}, {"issueDate", "2027-01-04"}, {"deliveryDate", "2026-12-30"}, {"customerNumber", "40817"}};
  for (const auto& [key, v] : expected) EXPECT_EQ(value(r, key), v) << key;
}

// Addresses abroad: British and Dutch post codes, a country named in English or French, the
// sender beside a block headed for the buyer.
TEST(Layouts, AddressesAbroad) {
  struct Case {
    const char* name;
    std::vector<Line> lines;
    // Only the fields named here are checked, so a case lists what its layout is about and leaves
    // the rest open. A field that is read wrongly but not listed does not fail the test.
    std::map<std::string, std::string> expected;
  };
  // The cases differ in what gives the country away. It may be printed, also as "Allemagne" or
  // "Duitsland", or stand before the post code, where "CH-8001 Zürich" gives the country CH and
  // the post code "8001". For "69002 Lyon" the five digits alone could be German or French; there
  // the prefix of the sender's VAT number or of its IBAN decides. The buyer "80331 München" in the
  // same document must still come out as DE. Further address lines are kept: "Suite 12" and "Floor
  // 3" become "Suite 12, Floor 3".
  const std::vector<Case> cases = {
      {"British sender beside Bill to",
       {two("Acme Ltd", "Bill to"), two("12 High Street", "Kunde AG"), two("London EC1A 1BB", "Marktplatz 1"),
        two("United Kingdom", "80331 München")},
       {{"seller.name", "Acme Ltd"}, {"seller.street", "12 High Street"}, {"seller.postCode", "EC1A 1BB"},
        {"seller.city", "London"}, {"seller.country", "GB"}, {"buyer.name", "Kunde AG"}}},
      {"French sender, the country under the city",
       {at("Sonnenschein SARL"), at("12 rue de la Paix"), at("75002 Paris"), at("France"), at(""),
        at("Facturé à"), at("Kunde AG"), at("Marktplatz 1"), at("80331 München"), at("Allemagne")},
       {{"seller.street", "12 rue de la Paix"}, {"seller.country", "FR"}, {"buyer.country", "DE"}}},
      {"five digits without a country: the sender's VAT id tells",
       {at("From: Atelier Dupont SAS"), at("5 avenue Victor Hugo"), at("69002 Lyon"),
        at("N° TVA : FR40303265045"), at(""), at("To: Kunde AG"), at("Marktplatz 1"), at("80331 München")},
       {{"seller.country", "FR"}, {"buyer.country", "DE"}}},
      {"five digits without a country: the sender's account tells",
       {at("From: Atelier Dupont SAS"), at("5 avenue Victor Hugo"), at("69002 Lyon"), at(""), at("To: Kunde AG"),
        at("Marktplatz 1"), at("80331 München"), at(""), at("IBAN: FR76 3000 6000 0112 3456 7890 189")},
       {{"seller.country", "FR"}, {"buyer.country", "DE"}}},
      {"English sender line with parts after the street; the buyer's suite and building under its street",
       {at("Acme Ltd · 123 Main St · Suite 310 · 12345 Springfield"), at(""), at("Bill to"), at("Kunde AG"),
        at("456 Market St"), at("Suite 12"), at("Floor 3"), at("80331 München")},
       {{"seller.name", "Acme Ltd"}, {"seller.street", "123 Main St"}, {"seller.city", "Springfield"},
        {"buyer.name", "Kunde AG"}, {"buyer.street", "456 Market St"}, {"buyer.line2", "Suite 12, Floor 3"}}},
      {"French blocks side by side: the country after the city, more after the street, headings set out to the "
       "left, a delivery heading with its colon",
       {Line{{"Sonnenschein SARL", 50, 152}, {"Adresse du client", 300, 402}},
        Line{{"12 rue de la Paix, 2e étage", 50, 182}, {"Kunde SA", 318, 366}},
        Line{{"75002 PARIS, FR", 50, 140}, {"4 quai du Port", 318, 414}},
        Line{{"N° TVA : FR 40 303 265 045", 50, 206}, {"13002 MARSEILLE, FR", 318, 402}}, at("me@kunde.fr", 318), at(""),
        at("Livraison : adresse", 300), at("Lager SA", 318), at("9 rue Mercière", 318),
        at("69002 LYON, FR", 318)},
       {{"seller.name", "Sonnenschein SARL"}, {"seller.street", "12 rue de la Paix"}, {"seller.postCode", "75002"},
        {"seller.city", "PARIS"}, {"seller.country", "FR"}, {"seller.vatId", "FR40303265045"},
        {"buyer.name", "Kunde SA"}, {"buyer.street", "4 quai du Port"}, {"buyer.city", "MARSEILLE"},
        {"buyer.country", "FR"}}},
      {"Austrian sender over a Swiss buyer: the sender's UID marks its block",
       {at("Alpen Handel GmbH"), at("Ringstraße 3"), at("A-1010 Wien"), at("UID: ATU12345678"), at(""),
        at("Kunde AG"), at("Bahnhofstrasse 10"), at("8001 Zürich"), at("Schweiz"), at("MWST-Nr.: CHE-123.456.789 MWST")},
       {{"seller.name", "Alpen Handel GmbH"}, {"seller.country", "AT"}, {"seller.vatId", "ATU12345678"},
        {"buyer.name", "Kunde AG"}, {"buyer.country", "CH"}, {"buyer.vatId", "CHE123456789"}}},
      {"Dutch labels and headings",
       {at("Leverancier"), at("Bakkerij De Vries BV"), at("Dorpsstraat 12"), at("1234 AB Utrecht"),
        at("BTW-nummer: NL123456789B01"), at(""), at("Factuuradres"), at("Kunde AG"), at("Marktplatz 1"),
        at("80331 München"), at("Duitsland"), at(""), at("Factuurnummer: F-2025-9"), at("Factuurdatum: 15-03-2025"),
        at("Vervaldatum: 14-04-2025")},
       {{"seller.name", "Bakkerij De Vries BV"}, {"seller.vatId", "NL123456789B01"}, {"buyer.name", "Kunde AG"},
        {"buyer.country", "DE"}, {"number", "F-2025-9"}, {"issueDate", "2025-03-15"}, {"dueDate", "2025-04-14"}}},
      {"Dutch buyer", {at("To: Klant BV"), at("Kerkstraat 1"), at("1012 AB Amsterdam")},
       {{"buyer.name", "Klant BV"}, {"buyer.postCode", "1012 AB"}, {"buyer.city", "Amsterdam"},
        {"buyer.country", "NL"}}},
      {"American sender line under its name: a street number of four digits, the suite after a comma",
       {at("Bluefin Data Inc."), at("1600 Harbor Boulevard, Suite 210 · Austin, TX 78701 · USA"), at(""),
        at("Bill to"), at("Kunde GmbH"), at("Marktplatz 1"), at("80331 München")},
       {{"seller.name", "Bluefin Data Inc."}, {"seller.street", "1600 Harbor Boulevard"}, {"seller.city", "Austin"},
        {"seller.postCode", "78701"}, {"seller.country", "US"}, {"buyer.name", "Kunde GmbH"}}},
      {"Dutch buyer under Aan, the contact after T.a.v.",
       {at("Werkstatt Meier GmbH · Hauptstraße 5 · 04109 Leipzig"), at(""), at("Aan"), at("Ostfriesen Tee KG"),
        at("T.a.v. mevrouw H. Janssen"), at("Am Delft 12"), at("26721 Emden")},
       {{"buyer.name", "Ostfriesen Tee KG"}, {"buyer.contact", "mevrouw H. Janssen"}, {"buyer.city", "Emden"}}},
      {"British buyer: the unit before the street on one line",
       {at("Werkstatt Meier GmbH · Hauptstraße 5 · 04109 Leipzig"), at(""), at("Pennant Tools plc"),
        at("Unit 7, Canal Street"), at("Manchester M1 3HE"), at("United Kingdom")},
       {{"buyer.name", "Pennant Tools plc"}, {"buyer.street", "Unit 7, Canal Street"}, {"buyer.city", "Manchester"},
        {"buyer.postCode", "M1 3HE"}, {"buyer.country", "GB"}}},
      {"Swiss sender: its UID with the VAT suffix",
       {at("Limmat Kurse AG"), at("Bahnhofstrasse 10"), at("CH-8001 Zürich"), at("MWST-Nr. CHE-109.523.167 MWST"),
        at(""), at("Kunde GmbH"), at("Marktplatz 1"), at("80331 München")},
       {{"seller.name", "Limmat Kurse AG"}, {"seller.postCode", "8001"}, {"seller.country", "CH"},
        {"seller.vatId", "CHE109523167"}, {"buyer.name", "Kunde GmbH"}}},
  };
  for (const auto& c : cases) {
    std::vector<Line> lines = c.lines;
    for (auto& l : tableAndSums()) lines.push_back(l);
    Recognition r = recognizeInvoice(pdfLines(lines));
    // The key is part of the message because a case may list up to eleven fields, and the case's
    // name alone would not tell which of them failed. A field the recognition did not find shows
    // up as "" against the expected text.
    for (const auto& [key, expected] : c.expected) EXPECT_EQ(value(r, key), expected) << c.name << " " << key;
  }
}

// Parties known by their name alone, ids whose check fails, and a letterhead beside a sender
// line in the footer. Areas are given per line ("h" header, "f" footer, else body).
TEST(Layouts, PartyNamesAndIds) {
  struct Case {
    const char* name;
    // Each line carries the page area it stands in. Two rules hold for the order: the first line
    // of a case is not a footer line, and footer lines come last. The loop below looks at the area
    // before the current one and places the shared table in front of the first footer line.
    std::vector<std::pair<std::string, Line>> lines;
    // As in the test above, only the listed fields are compared. A listed "" is a demand of its
    // own: under the title "RECHNUNG" the street is read, but the title must not become the
    // seller's name.
    std::map<std::string, std::string> expected;
  };
  // The three helpers only pair a line with the name of its area. They take the line by value and
  // move it into the pair, so the temporaries made by at, form and two are not copied at this
  // step.
  auto b = [](Line l) { return std::make_pair(std::string("body"), std::move(l)); };
  auto h = [](Line l) { return std::make_pair(std::string("header"), std::move(l)); };
  auto f = [](Line l) { return std::make_pair(std::string("footer"), std::move(l)); };
  // The area can be the deciding evidence: with one VAT number in the footer and another in the
  // body, the footer's belongs to the sender and DE811569869 to the buyer. Other cases rest on
  // lines that wrapped. "60311 Frankfurt am" and "Main" make one city, "04109" and "Leipzig" a
  // post code and its city, and "Kunde Handels" with "GmbH & Co. KG" one name. The line after such
  // a wrap is where the recipient starts, so a wrong join spoils both parties. Where nothing else
  // tells, the upper of two addresses is the sender's.
  const std::vector<Case> cases = {
      {"parties named under their headings without an address",
       {b(at("Verkäufer")), b(form("Name:", "Werkstatt Meier GmbH")), b(at("DE", 200)),
        b(form("USt-IdNr.:", "DE136695976")), b(at("")), b(at("Käufer")), b(form("Name:", "Kunde AG"))},
       {{"seller.name", "Werkstatt Meier GmbH"}, {"seller.country", "DE"}, {"seller.vatId", "DE136695976"},
        {"buyer.name", "Kunde AG"}}},
      {"an id that fails its check in the seller's block, a valid one in the buyer's",
       {b(at("Verkäufer")), b(form("Name:", "Werkstatt Meier GmbH")), b(form("Anschrift:", "Hauptstraße 5")),
        b(at("04109 Leipzig", 200)), b(form("USt-IdNr.:", "DE123456789")), b(at("")), b(at("Käufer")),
        b(form("Name:", "Kunde AG")), b(form("Anschrift:", "Marktplatz 1")), b(at("80331 München", 200)),
        b(form("USt-IdNr.:", "DE136695976"))},
       {{"seller.vatId", "DE123456789"}, {"buyer.vatId", "DE136695976"}}},
      {"an id in the body beside the sender's id in the footer is the buyer's",
       {b(at("Kunde AG")), b(at("Marktplatz 1")), b(at("80331 München")), b(at("")),
        b(at("Kundennummer: K-17", 320)), b(at("USt-IdNr.: DE811569869", 320)),
        f(at("Werkstatt Meier GmbH · Hauptstraße 5 · 04109 Leipzig")), f(at("USt-IdNr. DE136695976"))},
       {{"seller.vatId", "DE136695976"}, {"buyer.vatId", "DE811569869"}, {"buyer.name", "Kunde AG"}}},
      {"American: the title line above Bill to, the contact after Attn:, the sender in the footer with city, "
       "state and ZIP code",
       {b(at("Invoice #1042")), b(at("Bill To:")), b(at("Kunde GmbH")), b(at("Attn: Anna Schmidt")),
        b(at("Marktplatz 1")), b(at("80331 München, Germany")), b(at("")),
        f(at("Acme Inc. | 500 Main Street, Suite 4 | Springfield, IL 62704 | USA"))},
       {{"number", "1042"}, {"buyer.name", "Kunde GmbH"}, {"buyer.contact", "Anna Schmidt"}, {"buyer.country", "DE"},
        {"seller.name", "Acme Inc."}, {"seller.street", "500 Main Street"}, {"seller.postCode", "62704"},
        {"seller.city", "Springfield"}, {"seller.country", "US"}}},
      {"the sender signs the letter: its name again under the closing, whatever the blocks' order",
       {b(at("Kunde AG")), b(at("Marktplatz 1")), b(at("80331 München")), b(at("")), b(at("Gärtnerei Blum")),
        b(at("Rosenweg 4")), b(at("79098 Freiburg")), b(at("")), b(at("Mit freundlichen Grüßen")),
        b(at("Gärtnerei Blum"))},
       {{"seller.name", "Gärtnerei Blum"}, {"seller.city", "Freiburg"}, {"buyer.name", "Kunde AG"}}},
      {"the recipient named again in the salutation is no sender",
       {b(at("Gärtnerei Blum")), b(at("Rosenweg 4")), b(at("79098 Freiburg")), b(at("")), b(at("Kunde AG")),
        b(at("Marktplatz 1")), b(at("80331 München")), b(at("")), b(at("Sehr geehrte Damen und Herren der Kunde AG,"))},
       {{"seller.name", "Gärtnerei Blum"}, {"buyer.name", "Kunde AG"}}},
      {"two addresses one above the other and nothing else to tell: the sender's is the upper",
       {b(at("Gärtnerei Blum")), b(at("Rosenweg 4")), b(at("79098 Freiburg")), b(at("")), b(at("Kunde AG")),
        b(at("Marktplatz 1")), b(at("80331 München"))},
       {{"seller.name", "Gärtnerei Blum"}, {"buyer.name", "Kunde AG"}, {"buyer.street", "Marktplatz 1"}}},
      {"the sender's name, street and city apart in one row of the footer",
       {b(at("Kunde AG")), b(at("Marktplatz 1")), b(at("80331 München")),
        f(Line{{"Gärtnerei Blum", 50, 127}, {"Rosenweg 4", 200, 255}, {"79098 Freiburg", 330, 407},
               {"Tel. 0761 12345", 450, 532}})},
       {{"seller.name", "Gärtnerei Blum"}, {"seller.street", "Rosenweg 4"}, {"seller.city", "Freiburg"},
        {"buyer.name", "Kunde AG"}}},
      {"the recipient high on the page, from the header band into the body, the sender in a column beside it",
       {h(two("Kunde AG", "Werkstatt Meier GmbH")), h(two("Marktplatz 1", "Hauptstraße 5")),
        b(two("80331 München", "04109 Leipzig")), b(at("Tel. 0341 123456", 320)), b(at("USt-IdNr.: DE136695976", 320))},
       {{"seller.name", "Werkstatt Meier GmbH"}, {"seller.city", "Leipzig"}, {"buyer.name", "Kunde AG"},
        {"buyer.street", "Marktplatz 1"}, {"buyer.city", "München"}}},
      {"the sender's address with commas as one part of the footer's small print in one line",
       {b(at("Kunde AG")), b(at("Marktplatz 1")), b(at("80331 München")),
        f(at("Muster Netz GmbH, Hafenweg 2, 20457 Hamburg · Amtsgericht Hamburg HRB 1234 · USt-IdNr. DE136695976"))},
       {{"seller.name", "Muster Netz GmbH"}, {"seller.street", "Hafenweg 2"}, {"seller.postCode", "20457"},
        {"seller.city", "Hamburg"}, {"buyer.name", "Kunde AG"}}},
      {"such small print with the address after the register",
       {b(at("Kunde AG")), b(at("Marktplatz 1")), b(at("80331 München")),
        f(at("Amtsgericht Hamburg HRB 1234 | Muster Netz GmbH, Hafenweg 2, 20457 Hamburg | Geschäftsführer: A. Muster"))},
       {{"seller.name", "Muster Netz GmbH"}, {"seller.street", "Hafenweg 2"}, {"seller.city", "Hamburg"},
        {"buyer.name", "Kunde AG"}}},
      {"a logo flush with the window above the sender line: the recipient's block starts under that line",
       {h(at("MUSTERNETZ")), b(at("Muster Netz GmbH · Hafenweg 2 · 20457 Hamburg")), b(at("Kunde AG")),
        b(at("Marktplatz 1")), b(at("80331 München"))},
       {{"seller.name", "Muster Netz GmbH"}, {"buyer.name", "Kunde AG"}, {"buyer.street", "Marktplatz 1"},
        {"buyer.city", "München"}}},
      {"a sender line with a post box, the sender's street in the footer",
       {b(at("Meier Technik GmbH · Postfach 12 34 · 04109 Leipzig")), b(at("Kunde AG")), b(at("Marktplatz 1")),
        b(at("80331 München")), f(at("Meier Technik GmbH")), f(at("Werkstraße 8")), f(at("04109 Leipzig"))},
       {{"seller.name", "Meier Technik GmbH"}, {"seller.street", "Werkstraße 8"}, {"seller.city", "Leipzig"},
        {"buyer.name", "Kunde AG"}}},
      {"a letterhead in the body: the sender's name over its line that starts with the street",
       {b(at("Werkstatt Meier GmbH")), b(at("Hauptstraße 5 · 04109 Leipzig · Tel. 0341 123456")), b(at("")),
        b(at("Kunde AG")), b(at("Marktplatz 1")), b(at("80331 München"))},
       {{"seller.name", "Werkstatt Meier GmbH"}, {"seller.street", "Hauptstraße 5"}, {"seller.city", "Leipzig"},
        {"buyer.name", "Kunde AG"}}},
      {"a title over such a line names no sender",
       {b(at("RECHNUNG")), b(at("Hauptstraße 5 · 04109 Leipzig · Tel. 0341 123456")), b(at("")),
        b(at("Kunde AG")), b(at("Marktplatz 1")), b(at("80331 München"))},
       {{"seller.name", ""}, {"seller.street", "Hauptstraße 5"}, {"buyer.name", "Kunde AG"}}},
      {"a sender line over the window that wrapped: its end is no address of its own",
       {b(at("Werkstatt Meier GmbH (haftungsbeschränkt) · Hauptstraße 5 ·")), b(at("04109 Leipzig")),
        b(at("Kunde AG")), b(at("Marktplatz 1")), b(at("80331 München"))},
       {{"seller.name", "Werkstatt Meier GmbH (haftungsbeschränkt)"}, {"seller.street", "Hauptstraße 5"},
        {"seller.city", "Leipzig"}, {"buyer.name", "Kunde AG"}, {"buyer.street", "Marktplatz 1"},
        {"buyer.city", "München"}}},
      {"a sender line wrapped inside its city after the joining word",
       {b(at("Werkstatt Meier GmbH · Hauptstraße 5 · 60311 Frankfurt am")), b(at("Main")), b(at("Kunde AG")),
        b(at("Marktplatz 1")), b(at("80331 München"))},
       {{"seller.name", "Werkstatt Meier GmbH"}, {"seller.city", "Frankfurt am Main"}, {"buyer.name", "Kunde AG"},
        {"buyer.street", "Marktplatz 1"}}},
      {"a sender line wrapped between post code and city",
       {b(at("Werkstatt Meier & Söhne GmbH · Hauptstraße 5 · 04109")), b(at("Leipzig")), b(at("Kunde AG")),
        b(at("Marktplatz 1")), b(at("80331 München"))},
       {{"seller.name", "Werkstatt Meier & Söhne GmbH"}, {"seller.postCode", "04109"}, {"seller.city", "Leipzig"},
        {"buyer.name", "Kunde AG"}, {"buyer.city", "München"}}},
      {"an address set so far apart that an empty line lies between each two of its lines",
       {b(at("Werkstatt Meier GmbH · Hauptstraße 5 · 04109 Leipzig")), b(at("")), b(at("Kunde AG")), b(at("")),
        b(at("Abteilung Einkauf")), b(at("")), b(at("Marktplatz 1")), b(at("")), b(at("80331 München")), b(at("")),
        b(at("")), b(at("Rechnung"))},
       {{"buyer.name", "Kunde AG"}, {"buyer.street", "Marktplatz 1"}, {"buyer.city", "München"},
        {"seller.name", "Werkstatt Meier GmbH"}}},
      {"such an address with the dates beside it in the rows between its lines",
       {b(at("Werkstatt Meier GmbH · Hauptstraße 5 · 04109 Leipzig")), b(at("")),
        b(two("Kunde AG", "Rechnungsnummer: R-17")), b(at("")), b(at("Marktplatz 1")),
        b(at("Rechnungsdatum: 06.01.2027", 320)), b(at("80331 München")), b(at("Lieferdatum: 06.12.2026", 320))},
       {{"buyer.name", "Kunde AG"}, {"buyer.street", "Marktplatz 1"}, {"buyer.city", "München"}}},
      {"legal forms that narrow columns wrapped onto the next line belong to the names",
       {b(at("Kunde Handels")), b(at("GmbH & Co. KG")), b(at("Marktplatz 1")), b(at("80331 München")),
        f(two("Druckerei Muster", "Tel. 0341 123456")), f(two("GmbH", "USt-IdNr. DE136695976")), f(at("Hauptstraße 5")),
        f(at("04109 Leipzig"))},
       {{"seller.name", "Druckerei Muster GmbH"}, {"seller.street", "Hauptstraße 5"}, {"buyer.name", "Kunde Handels GmbH & Co. KG"},
        {"buyer.street", "Marktplatz 1"}}},
      {"the sender in the letterhead, a footer line of another address without a name",
       {h(two("Werkstatt Meier GmbH", "Tel: 0341 123456")), h(two("Hauptstraße 5", "UStID#DE136695976")),
        h(at("04109 Leipzig")), b(at("")), b(at("Kunde AG")), b(at("Marktplatz 1")), b(at("80331 München")),
        f(at("Bahnhofstraße 9 · 60318 Frankfurt · Telefon 069 12345"))},
       {{"seller.name", "Werkstatt Meier GmbH"}, {"seller.street", "Hauptstraße 5"}, {"seller.city", "Leipzig"},
        {"seller.vatId", "DE136695976"}, {"buyer.name", "Kunde AG"}}},
  };
  for (const auto& c : cases) {
    std::vector<Line> lines;
    // Runs parallel to the lines: entry i is the area of line i. Each push to one vector needs a
    // push to the other, also for the table rows, or later lines get the area of a neighbour.
    std::vector<std::string> areas;
    for (const auto& [area, line] : c.lines) {
      // Puts the table in once, between the body and the footer, as on a printed page. At the
      // second footer line the last area is already "footer", so the table is not added again. The
      // order of the two conditions matters: for the first line of a case the vector is still
      // empty, and back() may not be called then. It is not reached, since no case begins with a
      // footer line.
      if (area == "footer" && areas.back() != "footer") {
        for (auto& l : tableAndSums()) {
          lines.push_back(l);
          areas.push_back("body");
        }
      }
      lines.push_back(line);
      areas.push_back(area);
    }
    // A case without footer lines has not received the table yet, so it is added at the end. After
    // a footer the last area is "footer" and nothing is added. Every case has at least one line,
    // so back() is valid here.
    if (areas.back() != "footer") {
      for (auto& l : tableAndSums()) {
        lines.push_back(l);
        areas.push_back("body");
      }
    }
    SourceDocument doc = pdfLines(lines);
    // pdfLines is given lines without areas, so these are set afterwards and before the
    // recognition runs. Using the same index for both relies on one block for each line in the
    // same order, empty lines included. If a line yielded no block, the areas after it would be
    // off by one, and a footer line could count as body.
    for (std::size_t i = 0; i < doc.blocks.size(); ++i) doc.blocks[i].area = areas[i];
    Recognition r = recognizeInvoice(doc);
    for (const auto& [key, expected] : c.expected) EXPECT_EQ(value(r, key), expected) << c.name << " " << key;
    // Applies to the one case whose seller id fails its check. count comes first because at throws
    // when the key is missing, and many cases do not list a seller id.
    if (c.expected.count("seller.vatId") && c.expected.at("seller.vatId") == "DE123456789") {
      // A failing id stays to be checked by the user.
      EXPECT_LT(r.fields.at("seller.vatId").confidence, 0.9) << c.name;
    }
  }
}

// The same footer on every page, the register under the sender's city: the footers of two pages
// are two addresses, not one that runs on from the register into the next page's footer.
TEST(Layouts, FootersOfTwoPagesAreNoOneAddress) {
  // The recipient's address and the table make up the body, without any sender in it. The sender
  // can therefore come only from the footers added below.
  std::vector<Line> lines = {at("Kunde AG"), at("Marktplatz 1"), at("80331 München"), at("")};
  for (auto& l : tableAndSums()) lines.push_back(l);
  // Remembers where the footers begin. Four address lines, the empty one included, and two table
  // lines come before them, so this is 6, and the footers take up 6 to 13. It has to be read
  // before the loop adds lines.
  const std::size_t footer = lines.size();
  // The same four lines follow each other twice without an empty line between them. The register
  // line of the first footer is directly followed by "Muster Reisen GmbH" of the second, so only
  // the page numbers set below part the two.
  for (int page = 0; page < 2; ++page) {
    for (const char* t : {"Muster Reisen GmbH", "Hafenweg 2", "20457 Hamburg", "Amtsgericht Hamburg HRB 1234"}) {
      lines.push_back(at(t));
    }
  }
  SourceDocument doc = pdfLines(lines);
  for (std::size_t i = footer; i < doc.blocks.size(); ++i) {
    doc.blocks[i].area = "footer";
    // The 4 is the number of lines in one footer and must change together with the list above.
    // With the footers starting at 6, blocks 6 to 9 are on page 1 and blocks 10 to 13 on page 2.
    // The blocks above the footers keep the area and page that pdfLines gave them.
    doc.blocks[i].page = i < footer + 4 ? 1 : 2;
  }
  Recognition r = recognizeInvoice(doc);
  // Had the address run on over the page break, the register line "Amtsgericht Hamburg HRB 1234"
  // would stand above the name and the street of the second footer and could be taken for the
  // sender's name.
  EXPECT_EQ(value(r, "seller.name"), "Muster Reisen GmbH");
  EXPECT_EQ(value(r, "seller.street"), "Hafenweg 2");
  // Shows that the repeated footer did not take the buyer's place either: two equal addresses at
  // the end must not be read as the two parties.
  EXPECT_EQ(value(r, "buyer.name"), "Kunde AG");
}

// A spreadsheet in letter form: the sender's line with commas over the recipient's address,
// a row of heads over their values.
TEST(Layouts, SheetLetter) {
  // Built by hand, since a sheet has cells and not positioned lines. Only the cells are filled, so
  // rows and columns have to say what edges and gaps say in the other tests.
  SourceDocument d;
  d.source = "xlsx";
  // Appends one cell to the document, which it captures by reference, so the order of the calls
  // below is the order of the cells. They go row by row and from left to right. Rows and columns
  // count from 1.
  auto cell = [&](int row, int col, const std::string& t) {
    SheetCell c;
    // Builds the address from the sheet, the column letter and the row: row 7, column 2 gives
    // "T!B7". The letter is 'A' plus the column less one, which works for columns 1 to 26 only;
    // the sheet here uses four.
    c.id = "T!" + std::string(1, static_cast<char>('A' + col - 1)) + std::to_string(row);
    c.sheet = "T";
    c.row = row;
    c.col = col;
    c.text = t;
    // The displayed text and the stored value are the same string. The date is thus plain text
    // that has to be parsed as "15.03.2025", and the amounts keep their decimal comma.
    c.value = t;
    d.cells.push_back(c);
  };
  // Sender name, street and city share one cell and are parted only by commas. Row 2 has no cell
  // at all, which is how an empty line looks in this document; rows 6 and 9 part the later
  // sections in the same way.
  cell(1, 1, "Werkstatt Meier GmbH, Hauptstraße 5, 04109 Leipzig");
  cell(3, 1, "Kunde AG");
  cell(4, 1, "Marktplatz 1");
  cell(5, 1, "80331 München");
  // Heads in row 7 and their values in row 8 belong together by column. Read along the row
  // instead, "Datum" would be the value of "Rechnungsnr.".
  cell(7, 1, "Rechnungsnr.");
  cell(7, 2, "Datum");
  cell(7, 3, "Kundennr.");
  cell(8, 1, "R-17");
  cell(8, 2, "15.03.2025");
  cell(8, 3, "K-1");
  // This row of heads resembles row 7 but opens the line table. The item below it agrees with
  // itself: 2 x 50,00 = 100,00.
  cell(10, 1, "Bezeichnung");
  cell(10, 2, "Menge");
  cell(10, 3, "Einzelpreis");
  cell(10, 4, "Gesamt");
  cell(11, 1, "Beratung");
  cell(11, 2, "2");
  cell(11, 3, "50,00");
  cell(11, 4, "100,00");
  Recognition r = recognizeInvoice(d);
  // The fields come from three sources: the seller from splitting the single cell in row 1, the
  // buyer from the cells below one another in column A, and the number, date and customer number
  // from the row under their heads.
  const std::map<std::string, std::string> expected = {
      {"seller.name", "Werkstatt Meier GmbH"}, {"seller.street", "Hauptstraße 5"}, {"seller.city", "Leipzig"},
      {"buyer.name", "Kunde AG"},              {"buyer.street", "Marktplatz 1"},  {"number", "R-17"},
      {"issueDate", "2025-03-15"},             {"customerNumber", "K-1"}};
  for (const auto& [key, want] : expected) EXPECT_EQ(value(r, key), want) << key;
}

// Line tables labelled in English or French, amounts with currency signs and decimal points,
// and the sums below them.
TEST(Layouts, TablesAndSumsInOtherLanguages) {
  // The three expected sums are those of the document and add up in each case, net plus tax to
  // gross, as in 120.00 + 22.80 = 142.80.
  struct Case {
    const char* name;
    std::vector<Line> lines;
    // Written with a decimal point and without currency or thousands mark, whatever the document
    // prints. The Dutch "€ 1.136,80" is expected as "1136.80".
    const char* net;
    const char* tax;
    const char* gross;
  };
  // Sets four texts into fixed columns. The edges do not depend on the length of the text, so
  // heads and items made with it line up exactly. The sums in the cases start at 380, the left
  // edge of the third column, and hold label and amount in one piece.
  auto row = [](const char* a, const char* b, const char* c, const char* d) {
    return Line{{a, 50, 150}, {b, 300, 330}, {c, 380, 430}, {d, 480, 530}};
  };
  // The languages bring labels that are easy to confuse: "Total HT" is a net sum and "Total TTC" a
  // gross one, and "Total" may also head the amount column. Decimal marks change too: "50.00" and
  // "50,00" are the same price, and "450,-" is a whole amount. Tax can be rounded: 21 % of 939,50
  // is 197,295, printed as 197,30. In the Belgian case the gross appears twice, as "Total
  // T.V.A.C." and as "À payer", and must still be 121.00.
  const std::vector<Case> cases = {
      {"English",
       {row("Description", "Qty", "Unit price", "Amount"), row("Consulting", "2", "$50.00", "$100.00"),
        row("Travel", "1", "$20.00", "$20.00"), at("Subtotal   120.00", 380), at("VAT 19%   22.80", 380),
        at("Total incl. VAT   142.80", 380)},
       "120.00", "22.80", "142.80"},
      {"English net label",
       {row("Item description", "Quantity", "Price", "Total"), row("Consulting", "2", "50.00 €", "100.00 €"),
        at("Total excl. VAT   100.00", 380), at("VAT   19.00", 380), at("Amount due   119.00", 380)},
       "100.00", "19.00", "119.00"},
      {"English, Item heading the text column, pounds",
       {row("Item", "Quantity", "Rate", "Amount"), row("Widget", "10", "£5.00", "£50.00"),
        at("Subtotal   £50.00", 380), at("VAT 20%   £10.00", 380), at("Total   £60.00", 380)},
       "50.00", "10.00", "60.00"},
      {"French",
       {row("Désignation", "Quantité", "Prix unitaire", "Total HT"), row("Conseil", "2", "50,00 €", "100,00 €"),
        at("Total HT   100,00 €", 380), at("TVA 20 %   20,00 €", 380), at("Total TTC   120,00 €", 380)},
       "100.00", "20.00", "120.00"},
      {"German",
       {row("Bezeichnung", "Menge", "Einzelpreis", "Gesamt"), row("Beratung", "2", "50,00", "100,00"),
        at("Summe netto   100,00", 380), at("zzgl. 19 % USt.   19,00", 380), at("Gesamtbetrag   119,00", 380)},
       "100.00", "19.00", "119.00"},
      {"Belgian French: the gross named for the VAT it includes (T.V.A.C.), then what is to pay",
       {row("Description", "Qté", "P.U.", "Montant"), row("Buffet", "2", "50,00 €", "100,00 €"),
        at("Total H.T.V.A.   100,00 €", 380), at("T.V.A. 21%   21,00 €", 380), at("Total T.V.A.C.   121,00 €", 380),
        at("À payer   121,00 €", 380)},
       "100.00", "21.00", "121.00"},
      {"Swiss French",
       {row("Désignation", "Qté", "Prix unit.", "Montant"), row("Gravure", "2", "CHF 50,00", "CHF 100,00"),
        row("Cadran", "1", "CHF 20,00", "CHF 20,00"), at("Total hors TVA   CHF 120,00", 380),
        at("TVA 8,1 %   CHF 9,72", 380), at("Total TTC   CHF 129,72", 380)},
       "120.00", "9.72", "129.72"},
      {"Dutch: whole amounts with a dash for the cents",
       {row("Omschrijving", "Aantal", "Prijs", "Bedrag"), row("Fiets", "2", "€ 450,-", "€ 900,-"),
        row("Slot", "1", "€ 39,50", "€ 39,50"), at("Subtotaal   € 939,50", 380), at("BTW 21%   € 197,30", 380),
        at("Totaal   € 1.136,80", 380)},
       "939.50", "197.30", "1136.80"},
      {"Swiss francs as Fr.",
       {row("Artikel", "Menge", "Preis", "Betrag"), row("Velohelm", "2", "Fr. 50.00", "Fr. 100.00"),
        row("Karte", "1", "Fr. 20.00", "Fr. 20.00"), at("Zwischentotal   Fr. 120.00", 380),
        at("MWST 8.1 %   Fr. 9.72", 380), at("Total   Fr. 129.72", 380)},
       "120.00", "9.72", "129.72"},
      {"English goods total",
       {row("Description", "Quantity", "Price each", "Net"), row("Paper", "2", "50.00", "100.00"),
        row("Board", "1", "20.00", "20.00"), at("Goods Total   120.00", 380), at("VAT at 20%   24.00", 380),
        at("Invoice Total   144.00", 380)},
       "120.00", "24.00", "144.00"},
  };
  for (const auto& c : cases) {
    // The lines go in as they are. Each case has its own table, and the shared one would add an
    // item of 100,00 that the sums do not contain.
    Recognition r = recognizeInvoice(pdfLines(c.lines));
    auto seen = visibleValues(r);
    // Compared as an amount through sameVisibleValue and not as text, so the test itself does not
    // insist on one spelling of a number. The value seen is part of the message, because a failed
    // comparison here reports only true or false.
    EXPECT_TRUE(sameVisibleValue(VisibleKind::Amount, seen["net"], c.net)) << c.name << ": " << seen["net"];
    EXPECT_TRUE(sameVisibleValue(VisibleKind::Amount, seen["tax"], c.tax)) << c.name << ": " << seen["tax"];
    EXPECT_TRUE(sameVisibleValue(VisibleKind::Amount, seen["gross"], c.gross)) << c.name << ": " << seen["gross"];
    // The sums might be right although no item was read, so at least one line is required as well.
    // How many lines there are and what they contain is not checked here.
    EXPECT_FALSE(r.invoice.lines.empty()) << c.name;
  }
}

}  // namespace
}  // namespace quittel::recognition
