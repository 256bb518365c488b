/*
 * Draws an invoice and its computed totals onto A4 pages, section by section from top to bottom.
 * layoutInvoice creates one InvoiceLayout for a single run; it picks and formats the texts, while
 * PdfPageWriter owns the page list, the fonts and the cursor y. Positions are in points from the
 * lower page edge, so moving down the page means subtracting from y. Sections share that cursor: a
 * block asks ensure for its height, draws, then lowers y for the next block. Footers come last,
 * because they go back over the finished page list and print its length.
 */
#include "pdf/layout.hpp"

#include <algorithm>

#include "invoice/decimal.hpp"
#include "pdf/format.hpp"
#include "util/utf8.hpp"

namespace quittel::pdf {
namespace {

using invoice::Calculation;
using invoice::Invoice;
using invoice::OptString;

constexpr std::string_view kEnDash = " \xE2\x80\x93 ";       // " – "
constexpr std::string_view kMiddleDot = " \xC2\xB7 ";        // " · "
constexpr std::string_view kMinusSign = "\xE2\x88\x92";      // "−"

// Returns a reference instead of a copy. The static empty string keeps that reference valid for an
// absent value; for a present one it lives as long as the argument does.
const std::string& orEmpty(const OptString& s) {
  static const std::string empty;
  return s ? *s : empty;
}

// Skipping empty parts avoids stray separators: an empty post code with the city "Berlin" gives
// "Berlin", without a leading space.
std::string joinNonEmpty(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

std::string postCodeAndCity(const invoice::Address& a) { return joinNonEmpty({orEmpty(a.postCode), orEmpty(a.city)}, " "); }

// Text that does not parse as a decimal counts as zero too, so drawTotals leaves out the prepaid
// or rounding row for it.
bool isZeroAmount(const std::string& value) {
  const auto d = invoice::parseDecimal(value);
  return !d || d->isZero();
}

// Table columns (x positions in millimetres).
constexpr double kColPosition = 26, kColDescription = 35, kColQuantity = 122, kColUnit = 124, kColPrice = 162,
                 kColVat = 173, kColAmount = 190;
// The space from the description's left edge to the right edge of the quantity column, less 16 mm
// kept free for the right-aligned quantity.
constexpr double kDescriptionWidth = 122 - 35 - 16;  // 71 mm
constexpr double kTableLine = 4;                     // mm between the text lines of a row

// One line of the description column, already wrapped, with the style it was measured in.
struct RowText {
  std::string text;
  bool bold;
  double size;
  Rgb color;
};

// Holds references to the invoice, the calculation and the additions, so all three must outlive
// run.
class InvoiceLayout {
 public:
  InvoiceLayout(PdfDocument& document, const Invoice& invoice, const Calculation& calculation, InvoiceFonts fonts,
                const LayoutAdditions& additions)
      : w_(document, fonts), invoice_(invoice), calculation_(calculation), additions_(additions) {}

  // The order matters: newPage must come first because drawing needs a current page, and each
  // section starts where the cursor was left by the one before.
  void run() {
    w_.newPage();
    drawHeader();
    drawTitle();
    drawTable();
    drawTotals();
    drawTexts();
    drawClosingSections();
    drawFooters();
  }

 private:
  std::string money(const std::string& value) const { return formatMoney(value, invoice_.currency); }

  // Works at fixed heights and leaves the cursor alone; drawTitle sets it below this block
  // afterwards.
  void drawHeader() {
    const invoice::Party& seller = invoice_.seller;
    const invoice::Party& buyer = invoice_.buyer;
    w_.text(seller.name, mm(25), mm(277), {.size = 14, .bold = true, .color = kAccentColor});
    w_.text(joinNonEmpty({seller.name, orEmpty(seller.address.line1), postCodeAndCity(seller.address)}, kMiddleDot),
            mm(25), mm(247), {.size = 7, .color = kGreyColor});

    std::vector<std::string> address = {buyer.name,
                                        buyer.contact ? orEmpty(buyer.contact->name) : std::string(),
                                        orEmpty(buyer.address.line1),
                                        orEmpty(buyer.address.line2),
                                        orEmpty(buyer.address.line3),
                                        postCodeAndCity(buyer.address)};
    // The country is printed only when it differs from the seller's.
    if (buyer.address.countryCode != seller.address.countryCode) address.push_back(buyer.address.countryCode);
    int item = 0;
    for (const std::string& text : address) {
      if (text.empty()) continue;
      // The counter advances for printed lines only, so missing parts leave no gap: with name,
      // street and city present, the city is item 2 and lands at 240 − 9.2 = 230.8 mm.
      w_.text(text, mm(25), mm(240) - item * mm(4.6), {.size = 10});
      ++item;
    }

    std::vector<std::pair<std::string, std::string>> rows;
    rows.emplace_back("Rechnungsnummer", invoice_.number);
    rows.emplace_back("Rechnungsdatum", formatDate(invoice_.issueDate));
    rows.emplace_back("Leistungsdatum", serviceDate());
    rows.emplace_back("Kundennummer", buyer.identifiers.empty() ? std::string() : buyer.identifiers.front().value);
    rows.emplace_back("Ihre Bestellung", orEmpty(invoice_.orderReference));
    // A lone "-" is treated like a missing reference and its row is dropped.
    rows.emplace_back("Ihre Referenz", orEmpty(invoice_.buyerReference) == "-" ? std::string() : orEmpty(invoice_.buyerReference));
    rows.emplace_back("Ihre USt-IdNr.", orEmpty(buyer.vatId));
    double y = mm(245);
    for (const auto& [label, value] : rows) {
      // An empty value drops its label as well, and y stays put so that the next row closes up.
      if (value.empty()) continue;
      w_.text(label, mm(125), y, {.size = 8, .color = kGreyColor});
      w_.text(value, mm(190), y, {.size = 8, .alignRight = true});
      y -= mm(4.4);
    }
  }

  // A single delivery date takes precedence over a period. An empty result makes drawHeader omit
  // the row.
  std::string serviceDate() const {
    if (!invoice_.delivery) return {};
    const invoice::Delivery& d = *invoice_.delivery;
    if (d.date && !d.date->empty()) return formatDate(d.date);
    // A period counts when it names at least one of its dates.
    if (d.period && (!orEmpty(d.period->start).empty() || !orEmpty(d.period->end).empty())) {
      return formatDate(d.period->start) + std::string(kEnDash) + formatDate(d.period->end);
    }
    return {};
  }

  void drawTitle() {
    // Sets the cursor to 297 − 105 = 192 mm, clear of the header block, which was drawn at fixed
    // positions.
    w_.y = kPageHeight - mm(105);
    w_.text(documentTitle(invoice_.typeCode) + " " + invoice_.number, mm(25), w_.y, {.size = 13, .bold = true});
    w_.y -= mm(7);
    for (const invoice::PrecedingInvoice& p : invoice_.precedingInvoices) {
      std::string text = "Bezug: Rechnung " + p.number;
      if (p.issueDate && !p.issueDate->empty()) text += " vom " + formatDate(p.issueDate);
      // Checked for each reference, so a long list of preceding invoices runs on to further pages.
      w_.ensure(mm(5));
      w_.text(text, mm(25), w_.y);
      w_.y -= mm(5);
    }
  }

  // Lowers the cursor by 2 mm and then 7 mm. freshPageCursor in drawTable relies on this sum of 9
  // mm, so the two must change together.
  void drawTableHeader() {
    w_.y -= mm(2);
    // The band reaches from 1.5 mm below the text baseline to 4.5 mm above it and spans 25 mm to
    // 190 mm, the right edge of the amount column.
    w_.page().fillRectangle(mm(25), w_.y - mm(1.5), mm(165), mm(6), kBandColor);
    const PdfPageWriter::TextOptions left{.size = 8, .bold = true};
    const PdfPageWriter::TextOptions right{.size = 8, .bold = true, .alignRight = true};
    w_.text("Pos.", mm(kColPosition), w_.y, left);
    w_.text("Bezeichnung", mm(kColDescription), w_.y, left);
    w_.text("Menge", mm(kColQuantity), w_.y, right);
    w_.text("Einheit", mm(kColUnit), w_.y, left);
    w_.text("Einzelpreis", mm(kColPrice), w_.y, right);
    w_.text("USt", mm(kColVat), w_.y, right);
    w_.text("Betrag", mm(kColAmount), w_.y, right);
    w_.y -= mm(7);
  }

  void drawTable() {
    drawTableHeader();
    const auto header = [this] { drawTableHeader(); };
    // The cursor on a fresh page below the repeated header: 277 mm − 2 mm − 7 mm.
    const double freshPageCursor = kTopCursor - mm(9);
    for (std::size_t i = 0; i < invoice_.lines.size(); ++i) {
      // Lines and results are paired by index; a line without a result has no amount to show and
      // is skipped.
      if (i >= calculation_.lines.size()) continue;
      const invoice::InvoiceLine& line = invoice_.lines[i];
      const invoice::LineResult& result = calculation_.lines[i];

      std::vector<RowText> texts;
      // Wrapped with the same size and bold setting it is drawn with later, as otherwise the
      // measured width would not match the printed one.
      for (std::string& t : w_.wrap(line.name, mm(kDescriptionWidth), 9, true)) texts.push_back({std::move(t), true, 9, kTextColor});
      if (line.description && !line.description->empty()) {
        for (std::string& t : w_.wrap(*line.description, mm(kDescriptionWidth), 8)) {
          texts.push_back({std::move(t), false, 8, kGreyColor});
        }
      }
      // Adds one grey line for an allowance or charge of this row: prefix, reason or fallback
      // word, percentage if given, then the amount. These lines are not wrapped.
      const auto extra = [&](const invoice::AllowanceChargeResult& ac, const char* prefix, const char* fallback) {
        std::string text = std::string(prefix) + (ac.reason && !ac.reason->empty() ? *ac.reason : fallback);
        if (ac.percent && !ac.percent->empty()) text += " " + formatPercent(*ac.percent);
        text += ": " + money(ac.amount);
        texts.push_back({std::move(text), false, 8, kGreyColor});
      };
      for (const auto& ac : result.allowances) extra(ac, "abzgl. ", "Nachlass");
      for (const auto& ac : result.charges) extra(ac, "zzgl. ", "Zuschlag");
      if (line.period && (!orEmpty(line.period->start).empty() || !orEmpty(line.period->end).empty())) {
        texts.push_back({"Zeitraum " + formatDate(line.period->start) + std::string(kEnDash) + formatDate(line.period->end),
                         false, 8, kGreyColor});
      }

      // All texts are collected before anything is drawn, because the row height decides about the
      // page break. Three text lines need 3 × 4 + 2 = 14 mm.
      const double rowHeight = static_cast<double>(texts.size()) * mm(kTableLine) + mm(2);
      // A fresh page offers 268 − 32 = 236 mm below the table header. A row of 58 lines needs 234
      // mm and still fits; 59 lines need 238 mm and are split.
      const bool oversized = rowHeight > freshPageCursor - kLowestCursor;
      if (!oversized) {
        w_.ensure(rowHeight, header);
      } else if (w_.y < freshPageCursor - 0.01) {
        // Taller than a page: starts on a fresh page and continues on the following ones.
        w_.newPage();
        drawTableHeader();
      }

      // The row baseline carries the number and the value columns.
      const double baseline = w_.y;
      std::string price = formatNumber(line.netPrice, 2, 4);
      if (line.priceBaseQuantity && !line.priceBaseQuantity->empty()) {
        const auto base = invoice::parseDecimal(*line.priceBaseQuantity);
        // A base quantity of 1 is the plain unit price and is not shown. Any other value,
        // including one that does not parse, is appended after a slash.
        if (!base || *base != invoice::Decimal(1L)) price += " / " + formatNumber(*line.priceBaseQuantity, 0, 4);
      }
      // Category "S" shows its rate; the other categories show their code instead.
      const std::string vat = line.vatCategory == "S" ? formatPercent(line.vatRate) : line.vatCategory;
      w_.text(std::to_string(i + 1), mm(kColPosition), baseline);
      w_.text(formatNumber(line.quantity, 0, 4), mm(kColQuantity), baseline, {.alignRight = true});
      w_.text(line.unitCode, mm(kColUnit), baseline, {.size = 8});
      w_.text(price, mm(kColPrice), baseline, {.alignRight = true});
      w_.text(vat, mm(kColVat), baseline, {.size = 8, .alignRight = true});
      // The value columns are drawn before the description lines, so in a split row they stay on
      // the page where the row begins.
      w_.text(money(result.netAmount), mm(kColAmount), baseline, {.alignRight = true});

      double y = baseline;
      for (std::size_t k = 0; k < texts.size(); ++k) {
        // The first line shares the baseline with the number and values; only later lines move
        // down and may need a new page.
        if (k > 0) {
          y -= mm(kTableLine);
          if (oversized && y < kLowestCursor) {
            w_.newPage();
            drawTableHeader();
            // newPage and the repeated header have moved the shared cursor, so the local y has to
            // be taken from it again.
            y = w_.y;
          }
        }
        w_.text(texts[k].text, mm(kColDescription), y, {.size = texts[k].size, .bold = texts[k].bold, .color = texts[k].color});
      }
      // The last baseline less 4 mm and 2 mm: for an unsplit row the cursor drops by exactly
      // rowHeight.
      w_.y = y - mm(kTableLine) - mm(2);
    }
  }

  void drawTotals() {
    struct TotalRow {
      std::string label, value;
      bool bold = false;
    };
    const invoice::Totals& t = calculation_.totals;
    std::vector<TotalRow> rows;
    rows.push_back({"Summe Positionen (netto)", money(t.lineNetTotal)});
    for (const auto& a : calculation_.allowances) {
      // An allowance without a VAT rate is shown with rate 0. The minus sign is added here in
      // front of the formatted amount.
      rows.push_back({"abzgl. " + (a.reason && !a.reason->empty() ? *a.reason : std::string("Nachlass")) + " (" +
                          formatPercent(a.vatRate ? *a.vatRate : "0") + ")",
                      std::string(kMinusSign) + money(a.amount)});
    }
    for (const auto& c : calculation_.charges) {
      rows.push_back({"zzgl. " + (c.reason && !c.reason->empty() ? *c.reason : std::string("Zuschlag")) + " (" +
                          formatPercent(c.vatRate ? *c.vatRate : "0") + ")",
                      money(c.amount)});
    }
    // The net total gets its own row only when allowances or charges at document level stand
    // between it and the sum of the lines.
    if (!calculation_.allowances.empty() || !calculation_.charges.empty()) {
      rows.push_back({"Gesamt netto", money(t.taxExclusive)});
    }
    for (const auto& v : calculation_.vatBreakdown) {
      // "S" and "Z" are described by rate and taxable amount. Other categories give their
      // exemption reason, or "Steuerfrei" when there is none.
      if (v.category == "S" || v.category == "Z") {
        rows.push_back({"Umsatzsteuer " + formatPercent(v.rate) + " auf " + money(v.taxableAmount), money(v.taxAmount)});
      } else {
        const std::string reason =
            v.exemptionReasonText && !v.exemptionReasonText->empty() ? *v.exemptionReasonText : std::string("Steuerfrei");
        rows.push_back({reason + " (" + money(v.taxableAmount) + ")", money(v.taxAmount)});
      }
    }
    rows.push_back({"Gesamtbetrag", money(t.taxInclusive), true});
    const bool prepaid = !isZeroAmount(t.prepaid);
    const bool rounding = !isZeroAmount(t.rounding);
    if (prepaid) rows.push_back({"abzgl. Anzahlung", std::string(kMinusSign) + money(t.prepaid)});
    if (rounding) rows.push_back({"Rundung", money(t.rounding)});
    // The payable amount is listed separately only if a prepayment or a rounding row precedes it;
    // otherwise "Gesamtbetrag" closes the list.
    if (prepaid || rounding) rows.push_back({"Zahlbetrag", money(t.payable), true});

    w_.ensure(static_cast<double>(rows.size()) * mm(5) + mm(6));
    w_.page().strokeLine(mm(110), w_.y + mm(2), mm(190), w_.y + mm(2), 0.5, kGreyColor);
    w_.y -= mm(3);
    for (const TotalRow& row : rows) {
      const std::vector<std::string> lines = w_.wrap(row.label, mm(50), 9, row.bold);
      for (std::size_t k = 0; k < lines.size(); ++k) {
        w_.text(lines[k], mm(110), w_.y - static_cast<double>(k) * mm(4), {.bold = row.bold});
      }
      // The value stands beside the first line of a wrapped label. The label's 50 mm end at 160
      // mm, which leaves 30 mm for the value.
      w_.text(row.value, mm(190), w_.y, {.bold = row.bold, .alignRight = true});
      // A label of two lines lowers the cursor by 2 × 4 + 1.2 = 9.2 mm.
      w_.y -= static_cast<double>(std::max<std::size_t>(1, lines.size())) * mm(4) + mm(1.2);
    }
  }

  // Collects the texts in print order: notes, payment terms, payment instruction, attachments.
  // Parts may be empty here, as they are removed at the end.
  std::vector<std::string> paragraphs() const {
    std::vector<std::string> out;
    for (const invoice::InvoiceNote& note : invoice_.notes) out.push_back(note.text);
    if (invoice_.paymentTerms) {
      const invoice::PaymentTerms& terms = *invoice_.paymentTerms;
      out.push_back(orEmpty(terms.text));
      for (const invoice::CashDiscount& discount : terms.cashDiscounts) {
        out.push_back("Bei Zahlung innerhalb von " + std::to_string(discount.days) + " Tagen " +
                      formatNumber(discount.percent, 2, 2) + " % Skonto.");
      }
      if (terms.dueDate && !terms.dueDate->empty()) out.push_back("Fällig am " + formatDate(terms.dueDate) + ".");
    }
    if (invoice_.payment) {
      const invoice::Payment& payment = *invoice_.payment;
      // A direct debit replaces the credit transfer (the XML carries only the debit): asking
      // for a transfer as well would make the buyer pay twice.
      if (!payment.creditTransfers.empty() && !payment.directDebit) {
        // Only the first account is offered for payment; drawFooters picks the same one.
        const invoice::CreditTransfer& ct = payment.creditTransfers.front();
        std::string text = "Bitte überweisen Sie " + money(calculation_.totals.payable) + " auf: " +
                           (ct.accountName && !ct.accountName->empty() ? *ct.accountName : invoice_.seller.name) +
                           ", IBAN " + ct.iban;
        if (ct.bic && !ct.bic->empty()) text += ", BIC " + *ct.bic;
        if (payment.remittanceInfo && !payment.remittanceInfo->empty()) text += ", Verwendungszweck " + *payment.remittanceInfo;
        out.push_back(text + ".");
      }
      if (payment.directDebit) {
        const invoice::DirectDebit& dd = *payment.directDebit;
        out.push_back("Der Betrag wird per SEPA-Lastschrift (Mandat " + dd.mandateReference + ", Gläubiger-ID " +
                      dd.creditorId + ") von IBAN " + dd.debitedIban + " eingezogen.");
      }
    }
    for (const invoice::Attachment& a : invoice_.attachments) {
      // The name shown is the first non-empty one of description and file name, and the id if both
      // are missing.
      const std::string& name = a.description && !a.description->empty() ? *a.description
                                : a.filename && !a.filename->empty()     ? *a.filename
                                                                         : a.id;
      out.push_back("Anlage: " + name);
    }
    // wrap turns an empty text into one empty line, so an empty paragraph left in the list would
    // print as a gap of 4.2 + 1.5 = 5.7 mm.
    std::erase_if(out, [](const std::string& p) { return p.empty(); });
    return out;
  }

  void drawTexts() {
    w_.y -= mm(4);
    for (const std::string& paragraph : paragraphs()) {
      const std::vector<std::string> lines = w_.wrap(paragraph, mm(165), 9);
      const double height = static_cast<double>(lines.size()) * mm(4.2) + mm(2);
      // A page offers 277 − 32 = 245 mm. A paragraph of 57 lines needs 241.4 mm and is kept
      // together; 58 lines need 245.6 mm and are split.
      const bool oversized = height > kTopCursor - kLowestCursor;
      if (!oversized) {
        w_.ensure(height);
      } else if (w_.y < kTopCursor - 0.01) {
        w_.newPage();
      }
      for (const std::string& line : lines) {
        // Breaks between lines are needed only for an oversized paragraph; for the others ensure
        // has already reserved the full height.
        if (oversized && w_.y < kLowestCursor) w_.newPage();
        w_.text(line, mm(25), w_.y);
        w_.y -= mm(4.2);
      }
      w_.y -= mm(1.5);
    }
  }

  // Label/value rows under a bold title: the label at 25 mm (wrapped to 55 mm), the value at
  // 82 mm (wrapped to 108 mm); a row is never split across pages (the values are short texts
  // of the invoice, far below a page).
  void drawClosingSections() {
    for (const LayoutSection& section : additions_.closing) {
      // A section without rows is skipped entirely, so no title appears with nothing below it.
      if (section.rows.empty()) continue;
      w_.y -= mm(4);
      // Reserves 11.2 mm. The title step of 6 mm and a one-line row of 4.8 mm fit into that, so
      // such a row stays on the title's page.
      w_.ensure(mm(7) + mm(4.2));
      w_.text(section.title, mm(25), w_.y, {.size = 11, .bold = true});
      w_.y -= mm(6);
      for (const auto& [label, value] : section.rows) {
        const std::vector<std::string> labels = w_.wrap(label, mm(55), 8);
        const std::vector<std::string> values = w_.wrap(value, mm(108), 8);
        // The taller side sets the row height: one label line beside three value lines takes 3 ×
        // 3.8 + 1 = 12.4 mm.
        const std::size_t lines = std::max(labels.size(), values.size());
        w_.ensure(static_cast<double>(lines) * mm(3.8) + mm(1));
        for (std::size_t k = 0; k < labels.size(); ++k) {
          w_.text(labels[k], mm(25), w_.y - static_cast<double>(k) * mm(3.8), {.size = 8, .color = kGreyColor});
        }
        for (std::size_t k = 0; k < values.size(); ++k) {
          w_.text(values[k], mm(82), w_.y - static_cast<double>(k) * mm(3.8), {.size = 8});
        }
        w_.y -= static_cast<double>(lines) * mm(3.8) + mm(1);
      }
    }
  }

  // Must run after all other drawing: a page added later would get no footer and would make the
  // printed page count wrong.
  void drawFooters() {
    const invoice::Party& seller = invoice_.seller;
    const auto& contact = seller.contact;
    // Null when there is no credit transfer; otherwise it points into the invoice and is not owned
    // here.
    const invoice::CreditTransfer* transfer =
        invoice_.payment && !invoice_.payment->creditTransfers.empty() ? &invoice_.payment->creditTransfers.front() : nullptr;
    const auto prefixed = [](const char* prefix, const OptString& value) {
      return value && !value->empty() ? std::string(prefix) + *value : std::string();
    };
    // Each column needs exactly three entries, because the loop below reads indexes 0 to 2
    // unchecked. Absent details are empty strings, which keep their place but draw nothing.
    std::vector<std::vector<std::string>> columns = {
        {seller.name, orEmpty(seller.address.line1), postCodeAndCity(seller.address)},
        {contact ? orEmpty(contact->name) : "", contact ? prefixed("Tel. ", contact->phone) : "",
         contact ? orEmpty(contact->email) : ""},
        {prefixed("USt-IdNr. ", seller.vatId), prefixed("Steuernr. ", seller.taxNumber), orEmpty(seller.additionalLegalInfo)},
    };
    if (transfer != nullptr) columns.push_back({prefixed("BIC ", transfer->bic), "IBAN " + transfer->iban, ""});

    const auto& pages = w_.pages();
    const PdfPageWriter::TextOptions small{.size = 6.5, .color = kGreyColor};
    for (std::size_t n = 0; n < pages.size(); ++n) {
      Page& page = *pages[n];
      page.strokeLine(mm(25), mm(24), mm(190), mm(24), 0.5, kAccentColor);
      for (std::size_t c = 0; c < columns.size(); ++c) {
        // The spacing is a quarter of 165 mm even without the bank column: columns start at 25,
        // 66.25, 107.5 and 148.75 mm.
        const double x = mm(25) + static_cast<double>(c) * mm(165.0 / 4);
        // These baselines and the rule at 24 mm lie below kLowestCursor (32 mm), the limit the
        // page breaks work with.
        const double rows[3] = {mm(20), mm(16.6), mm(13.2)};
        for (std::size_t r = 0; r < 3; ++r) footerText(page, columns[c][r], x, rows[r], small);
      }
      footerText(page, "Seite " + std::to_string(n + 1) + " von " + std::to_string(pages.size()), mm(190), mm(9),
                 {.size = 6.5, .color = kGreyColor, .alignRight = true});
      // The mark sits at 287 mm, above the 277 mm where content starts after a page break.
      if (!additions_.pageMark.empty()) {
        footerText(page, additions_.pageMark, mm(25), mm(287), {.size = 7.5, .bold = true, .color = kAccentColor});
      }
    }
  }

  void footerText(Page& page, const std::string& text, double x, double y, const PdfPageWriter::TextOptions& o) {
    w_.textOn(page, text, x, y, o);
  }

  PdfPageWriter w_;
  const Invoice& invoice_;
  const Calculation& calculation_;
  const LayoutAdditions& additions_;
};

}  // namespace

std::string documentTitle(std::string_view typeCode) {
  const std::string_view title = invoice::typeCodeTitle(typeCode);
  return title.empty() ? std::string("Rechnung") : std::string(title);
}

// Keeps the address of the added page. drawFooters uses these pointers after more pages have been
// added, so the document must not move its pages in memory.
void PdfPageWriter::newPage() {
  pages_.push_back(&document_.addPage(kPageWidth, kPageHeight));
  y = kTopCursor;
}

double PdfPageWriter::measure(std::string_view text, double size, bool bold) const {
  return (bold ? fonts_.bold : fonts_.regular).widthOf(text, size);
}

void PdfPageWriter::text(std::string_view s, double x, double y0, const TextOptions& o) {
  // Calling back() on an empty list would be undefined behaviour, so drawing before the first
  // newPage ends in an exception. page() has no such check.
  if (pages_.empty()) throw PdfError("Seite fehlt");
  textOn(*pages_.back(), s, x, y0, o);
}

void PdfPageWriter::textOn(Page& page, std::string_view s, double x, double y0, const TextOptions& o) {
  // Lets callers pass absent details as empty strings without testing them first.
  if (s.empty()) return;
  Font& font = o.bold ? fonts_.bold : fonts_.regular;
  // For right alignment x is the end of the text, so the start is found by subtracting its width
  // in the same font and size.
  const double left = o.alignRight ? x - font.widthOf(s, o.size) : x;
  page.drawText(font, s, left, y0, o.size, o.color);
}

// Runs of white space collapse to one space between words, and leading white space disappears. "a
// b", a line break, an empty line and "c" give "a b", "" and "c" if the width allows.
std::vector<std::string> PdfPageWriter::wrap(std::string_view text, double width, double size, bool bold) const {
  std::vector<std::string> lines;
  // Paragraphs end at LF (a CR before it belongs to the break).
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = text.find('\n', start);
    std::string_view paragraph = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (lf != std::string_view::npos && !paragraph.empty() && paragraph.back() == '\r') paragraph.remove_suffix(1);

    std::string line;
    std::string word;
    // Moves the finished word to the current line, or closes that line and starts the next with
    // the word. Nothing happens for an empty word, which is how repeated white space collapses.
    const auto place = [&] {
      if (word.empty()) return;
      const std::string joined = line.empty() ? word : line + " " + word;
      // An empty line accepts its word without measuring. Without this, a word wider than the
      // column would push an empty line ahead of itself.
      if (line.empty() || measure(joined, size, bold) <= width) {
        line = joined;
      } else {
        lines.push_back(std::move(line));
        line = word;
      }
      word.clear();
    };
    std::size_t pos = 0;
    while (pos < paragraph.size()) {
      const std::size_t before = pos;
      const auto c = utf8::next(paragraph, pos);
      if (!c) {
        // A byte that cannot be decoded is copied into the word unchanged, and stepping past it
        // keeps the loop moving.
        word += paragraph[pos++];
        continue;
      }
      if (utf8::isJsWhiteSpace(*c)) {
        place();
      } else {
        word.append(paragraph.substr(before, pos - before));
      }
    }
    // The last word has no white space after it to trigger place. The line is then added even if
    // empty, so blank lines in the text are kept.
    place();
    lines.push_back(std::move(line));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

void PdfPageWriter::ensure(double height, const std::function<void()>& onNewPage) {
  // With the cursor at 40 mm, a block of 7 mm stays on the page (33 mm) and one of 10 mm moves to
  // the next (30 mm). At most one page is added, so callers must split taller blocks themselves.
  if (y - height < kLowestCursor) {
    newPage();
    // Runs after newPage has reset the cursor, so a header drawn here lowers it before the caller
    // continues.
    if (onNewPage) onNewPage();
  }
}

void layoutInvoice(PdfDocument& document, const invoice::Invoice& invoice, const invoice::Calculation& calculation,
                   InvoiceFonts fonts, const LayoutAdditions& additions) {
  // The layout object exists for this one statement, so the references it holds, including a
  // defaulted additions argument, stay valid throughout the run.
  InvoiceLayout(document, invoice, calculation, fonts, additions).run();
}

}  // namespace quittel::pdf
