/*
 * Produces the reading copy of an invoice in two parts: the regular layout, and a closing section
 * of label and value rows. createInvoiceView first computes the totals, then sets up fonts and
 * document information, passes the section from furtherDetails to layoutInvoice as an addition,
 * and saves the document. furtherDetails walks the invoice in a fixed order and gathers its rows
 * in one Rows object, which drops empty values. What the section lists depends on what the layout
 * draws, so a change to one calls for a look at the other.
 */
#include "pdf/view_layout.hpp"

#include <utility>

#include "invoice/totals.hpp"
#include "pdf/format.hpp"
#include "util/time.hpp"

namespace quittel::pdf {
namespace {

using invoice::OptString;

constexpr std::string_view kEnDash = " \xE2\x80\x93 ";  // " – "

bool present(const OptString& s) { return s && !s->empty(); }

// Collects rows in the order they are added and silently skips absent or empty values, so callers
// can add optional fields without testing them first. take() moves the rows out and is meant as
// the last call.
class Rows {
 public:
  void add(std::string label, const std::string& value) {
    if (!value.empty()) rows_.emplace_back(std::move(label), value);
  }
  void add(std::string label, const OptString& value) {
    if (present(value)) rows_.emplace_back(std::move(label), *value);
  }
  std::vector<std::pair<std::string, std::string>> take() { return std::move(rows_); }

 private:
  std::vector<std::pair<std::string, std::string>> rows_;
};

// The value "4000001" with scheme "0088" gives "4000001 (Schema 0088)"; without a scheme the value
// stays as it is.
std::string withScheme(const std::string& value, const OptString& scheme) {
  return present(scheme) ? value + " (Schema " + *scheme + ")" : value;
}

void partyDetails(Rows& rows, const std::string& who, const invoice::Party& party, bool isBuyer) {
  rows.add("Handelsname des " + who, party.tradingName);
  // The invoice layout shows the buyer's first identifier as "Kundennummer".
  for (std::size_t i = isBuyer ? 1 : 0; i < party.identifiers.size(); ++i) {
    rows.add("Kennung des " + who, withScheme(party.identifiers[i].value, party.identifiers[i].scheme));
  }
  // The loop above skips the buyer's first identifier together with its scheme, so the scheme gets
  // a row of its own here.
  if (isBuyer && !party.identifiers.empty() && present(party.identifiers[0].scheme)) {
    rows.add("Schema der Kundennummer", party.identifiers[0].scheme);
  }
  rows.add("Registernummer des " + who, party.legalRegistrationId);
  if (isBuyer) rows.add("Steuernummer des " + who, party.taxNumber);
  // The value is tested here because withScheme would turn an empty address with a scheme into
  // non-empty text, which Rows would then keep.
  if (party.electronicAddress && !party.electronicAddress->value.empty()) {
    rows.add("Elektronische Adresse des " + who,
             withScheme(party.electronicAddress->value, party.electronicAddress->scheme));
  }
  if (!isBuyer) {
    rows.add("Anschriftszeile 2 des " + who, party.address.line2);
    rows.add("Anschriftszeile 3 des " + who, party.address.line3);
  }
  rows.add("Region des " + who, party.address.subdivision);
  rows.add("Land des " + who, party.address.countryCode);
  if (isBuyer && party.contact) {
    rows.add("Telefon des " + who, party.contact->phone);
    rows.add("E-Mail des " + who, party.contact->email);
  }
}

}  // namespace

std::string viewPageMark(std::string_view fileName) {
  return "Darstellung der E-Rechnung „" + std::string(fileName) + "“ – maßgeblich sind die XML-Daten";
}

LayoutSection furtherDetails(const invoice::Invoice& inv) {
  Rows rows;
  rows.add("Rechnungsart (Code)", inv.typeCode);
  rows.add("Rechnungswährung", inv.currency);
  partyDetails(rows, "Verkäufers", inv.seller, false);
  partyDetails(rows, "Käufers", inv.buyer, true);
  // Only a reference that is exactly "-" gets a row; other values are not repeated in this
  // section. The explicit std::string selects the plain-text overload of add.
  if (inv.buyerReference && *inv.buyerReference == "-") rows.add("Käuferreferenz", std::string("-"));
  rows.add("Auftragsreferenz des Verkäufers", inv.sellerOrderReference);
  rows.add("Vertragsreferenz", inv.contractReference);
  rows.add("Projektreferenz", inv.projectReference);
  rows.add("Buchungsreferenz des Käufers", inv.buyerAccountingReference);
  if (inv.delivery) {
    rows.add("Empfänger der Lieferung", inv.delivery->partyName);
    if (inv.delivery->address) {
      const invoice::Address& a = *inv.delivery->address;
      // The parts are joined into one line, with a comma only where something already precedes.
      // Street "Hafenstr. 1", post code "20457", city "Hamburg" and country "DE" give "Hafenstr.
      // 1, 20457 Hamburg, DE". If all parts are missing, the text stays empty and Rows drops it.
      std::string address;
      for (const OptString* part : {&a.line1, &a.line2, &a.line3}) {
        if (present(*part)) address += (address.empty() ? "" : ", ") + **part;
      }
      const std::string city = (present(a.postCode) ? *a.postCode + " " : std::string()) + a.city.value_or("");
      if (!city.empty()) address += (address.empty() ? "" : ", ") + city;
      if (!a.countryCode.empty()) address += (address.empty() ? "" : ", ") + a.countryCode;
      rows.add("Lieferanschrift", address);
    }
  }
  for (const invoice::InvoiceNote& note : inv.notes) {
    // Notes without a subject code are left out. The note text is repeated behind the code so that
    // the reader can tell which note the code belongs to.
    if (present(note.subjectCode)) rows.add("Betreff einer Anmerkung (Code)", *note.subjectCode + ": " + note.text);
  }
  // Allowances and charges share one loop body, but each list counts from 1, so the second charge
  // is labelled "Zuschlag 2 – " however many allowances there are.
  for (const auto& [word, list] : {std::pair{"Nachlass", &inv.allowances}, std::pair{"Zuschlag", &inv.charges}}) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      const invoice::AllowanceCharge& a = (*list)[i];
      const std::string p = std::string(word) + " " + std::to_string(i + 1) + " – ";
      rows.add(p + "Grund (Code)", a.reasonCode);
      if (present(a.baseAmount)) rows.add(p + "Grundbetrag", formatMoney(*a.baseAmount, inv.currency));
      if (present(a.percent)) rows.add(p + "Prozentsatz", formatPercent(*a.percent));
      rows.add(p + "Umsatzsteuerkategorie", a.vatCategory);
    }
  }
  for (std::size_t i = 0; i < inv.lines.size(); ++i) {
    const invoice::InvoiceLine& line = inv.lines[i];
    // The number comes from the place in the list, not from line.id, which gets its own row.
    // Labels of different lines therefore stay distinct even when ids repeat or are empty.
    const std::string p = "Position " + std::to_string(i + 1) + std::string(kEnDash);
    rows.add(p + "Positionsnummer", line.id);
    rows.add(p + "Anmerkung", line.note);
    rows.add(p + "Artikelnummer", line.sellerItemId);
    if (present(line.grossPrice)) rows.add(p + "Bruttopreis", formatNumber(*line.grossPrice, 2, 4));
    rows.add(p + "Bestellposition", line.orderLineReference);
    for (std::size_t k = 0; k < line.allowances.size(); ++k) rows.add(p + "Nachlass (Code)", line.allowances[k].reasonCode);
    for (std::size_t k = 0; k < line.charges.size(); ++k) rows.add(p + "Zuschlag (Code)", line.charges[k].reasonCode);
    if (present(line.statedNetAmount)) rows.add(p + "Nettobetrag laut Rechnung", formatMoney(*line.statedNetAmount, inv.currency));
  }
  if (inv.payment) {
    rows.add("Zahlungsart (Code)", inv.payment->meansCode);
    // Starts at the second account; the first is handled below. Three transfers give two rows
    // here, and a third row follows only if there is also a direct debit.
    for (std::size_t i = 1; i < inv.payment->creditTransfers.size(); ++i) {
      const invoice::CreditTransfer& ct = inv.payment->creditTransfers[i];
      std::string text = "IBAN " + ct.iban;
      if (present(ct.bic)) text += ", BIC " + *ct.bic;
      if (present(ct.accountName)) text += ", " + *ct.accountName;
      rows.add("Weiteres Konto", text);
    }
    if (inv.payment->directDebit && !inv.payment->creditTransfers.empty()) {
      // The layout shows only the direct debit then; the transfer account stays visible here.
      const invoice::CreditTransfer& ct = inv.payment->creditTransfers.front();
      rows.add("Konto des Verkäufers", "IBAN " + ct.iban + (present(ct.bic) ? ", BIC " + *ct.bic : std::string()));
    }
  }
  if (inv.paymentTerms) {
    for (const invoice::CashDiscount& d : inv.paymentTerms->cashDiscounts) {
      if (present(d.baseAmount)) rows.add("Skonto – Basisbetrag", formatMoney(*d.baseAmount, inv.currency));
    }
  }
  for (const invoice::Attachment& a : inv.attachments) {
    // The label uses the first non-empty of description, file name and id. The id and file name
    // still get their own rows, so nothing is lost when the description wins.
    const std::string name = present(a.description) ? *a.description : present(a.filename) ? *a.filename : a.id;
    rows.add("Anlage „" + name + "“ – Kennung", a.id);
    rows.add("Anlage „" + name + "“ – Datei", a.filename);
    rows.add("Anlage „" + name + "“ – Adresse", a.externalUri);
    rows.add("Anlage „" + name + "“ – Dateityp", a.mimeCode);
    // Only the fact that content is embedded is stated; the Base64 data itself is not copied into
    // the rows.
    if (present(a.contentBase64)) rows.add("Anlage „" + name + "“ – Inhalt", std::string("in der XML-Datei eingebettet"));
  }
  for (const invoice::VatExemption& e : inv.vatExemptions) {
    // Code and text are joined by ": " only when both exist; one alone stands without a separator,
    // and with neither the row disappears.
    std::string text;
    if (present(e.code)) text = *e.code;
    if (present(e.text)) text += (text.empty() ? "" : ": ") + *e.text;
    rows.add("Befreiungsgrund Kategorie " + e.category, text);
  }
  return {"Weitere Angaben", rows.take()};
}

invoice::Result<std::string> createInvoiceView(const invoice::Invoice& invoice, const InvoiceViewOptions& options) {
  // The layout needs the computed totals, so this runs before any PDF work, and its findings are
  // passed on unchanged.
  invoice::Result<invoice::Calculation> calculation = invoice::calculate(invoice);
  if (!calculation.ok) return invoice::Result<std::string>::failure(std::move(calculation.error));
  try {
    // The time is taken once and used for both dates, so they agree. A given timestamp keeps the
    // clock out of the result.
    const std::int64_t now = options.timestamp ? *options.timestamp : unixSeconds();
    PdfDocument document;
    Font& regular = document.embedFont(options.assets.regularFont);
    Font& bold = document.embedFont(options.assets.boldFont);
    DocumentInfo& info = document.info();
    info.title = "Darstellung: " + documentTitle(invoice.typeCode) + " " + invoice.number;
    info.author = invoice.seller.name;
    info.subject = viewPageMark(options.fileName);
    info.creator = "Quittel";
    info.producer = "Quittel";
    info.creationDate = now;
    info.modificationDate = now;
    document.setDisplayDocTitle(true);
    document.setLanguage("de-DE");
    LayoutAdditions additions;
    additions.pageMark = viewPageMark(options.fileName);
    additions.closing.push_back(furtherDetails(invoice));
    layoutInvoice(document, invoice, calculation.value, {regular, bold}, additions);
    return invoice::Result<std::string>::success(document.save());
  } catch (const std::exception& e) {
    invoice::Finding f;
    f.ruleId = "PDF-CREATE";
    f.severity = invoice::Severity::Fatal;
    f.message = std::string("Die Darstellung konnte nicht erzeugt werden: ") + e.what();
    return invoice::Result<std::string>::failure({f});
  }
}

}  // namespace quittel::pdf
