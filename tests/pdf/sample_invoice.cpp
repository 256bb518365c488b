/*
 * Builds invoice models in memory, plus a small XML text to go with them. The variant with many
 * lines starts from the full sample and replaces only its lines, so a change to the sample's
 * parties, payment or terms shows up in both. Quantities, prices and rates are decimal strings,
 * and no totals are set here.
 */
#include "sample_invoice.hpp"

namespace quittel::pdf::test {

invoice::Invoice sampleInvoice() {
  invoice::Invoice inv;
  inv.typeCode = "380";
  inv.number = "RE-2025-00017";
  inv.issueDate = "2025-03-01";
  inv.currency = "EUR";
  inv.notes = {{"Vielen Dank für Ihren Auftrag.", std::nullopt}};
  inv.buyerReference = "Projekt Süd";
  inv.orderReference = "B-4711";
  inv.seller.name = "Müller & Söhne GmbH";
  inv.seller.vatId = "DE123456789";
  inv.seller.taxNumber = "12/345/67890";
  inv.seller.additionalLegalInfo = "Amtsgericht Köln HRB 1234";
  inv.seller.address.line1 = "Hauptstraße 5";
  inv.seller.address.postCode = "50667";
  inv.seller.address.city = "Köln";
  inv.seller.contact = invoice::Contact{"Anna Müller", "0221 123456", "anna@mueller.example"};
  inv.buyer.name = "Beispiel AG";
  inv.buyer.identifiers = {{"K-1001", std::nullopt}};
  inv.buyer.vatId = "DE987654321";
  inv.buyer.contact = invoice::Contact{"Herrn Bernd Kunde", std::nullopt, std::nullopt};
  inv.buyer.address.line1 = "Am Markt 1";
  inv.buyer.address.line2 = "Gebäude B";
  inv.buyer.address.postCode = "80331";
  inv.buyer.address.city = "München";
  invoice::Delivery delivery;
  delivery.period = invoice::Period{"2025-02-01", "2025-02-28"};
  inv.delivery = delivery;

  invoice::InvoiceLine a;
  a.id = "1";
  a.name = "Beratung Datenschutz";
  a.description = "Workshop vor Ort inklusive Vorbereitung";
  a.quantity = "1.5000";
  a.unitCode = "HUR";
  a.netPrice = "120";
  a.vatCategory = "S";
  a.vatRate = "19";
  invoice::AllowanceCharge discount;
  // Only the percentage is given, not an amount: 1.5 × 120 = 180, less 10 percent leaves 162.
  discount.percent = "10";
  discount.reason = "Treuerabatt";
  a.allowances = {discount};
  invoice::InvoiceLine b;
  b.id = "2";
  b.name = "Schrauben M4";
  b.quantity = "2000";
  b.unitCode = "C62";
  b.netPrice = "2.50";
  // The price applies to 100 units, so the line comes to 2000 / 100 × 2.50 = 50. Its rate of 7
  // beside the other line's 19 gives the invoice two VAT rates.
  b.priceBaseQuantity = "100";
  b.vatCategory = "S";
  b.vatRate = "7";
  inv.lines = {a, b};

  invoice::Payment payment;
  payment.meansCode = "58";
  // Repeats the invoice number as a literal; change both together.
  payment.remittanceInfo = "RE-2025-00017";
  payment.creditTransfers = {{"DE02120300000000202051", std::nullopt, "BYLADEM1001"}};
  inv.payment = payment;
  invoice::PaymentTerms terms;
  terms.text = "Zahlbar innerhalb von 30 Tagen ohne Abzug.";
  // Thirty days after the issue date of 1 March, in step with the wording of the terms text.
  terms.dueDate = "2025-03-31";
  terms.cashDiscounts = {{10, "2", std::nullopt}};
  inv.paymentTerms = terms;
  return inv;
}

invoice::Invoice invoiceWithLines(int count) {
  invoice::Invoice inv = sampleInvoice();
  // Drops the two sample lines, so a count of zero or less returns an invoice without lines.
  inv.lines.clear();
  for (int i = 0; i < count; ++i) {
    invoice::InvoiceLine line;
    line.id = std::to_string(i + 1);
    line.name = "Artikel " + std::to_string(i + 1) + " Montagematerial";
    if (i % 5 == 0) {
      line.description = "Lieferung, Aufbau und Einweisung des Personals vor Ort gemäß Angebot vom 12.02.2025";
    }
    line.quantity = std::to_string(i % 7 + 1);
    line.unitCode = "C62";
    line.netPrice = std::to_string(10 + i) + ".25";
    line.vatCategory = "S";
    line.vatRate = "19";
    inv.lines.push_back(line);
  }
  return inv;
}

// Only the number is taken from the invoice. It is inserted unescaped, so it must hold no XML
// markup characters. The fixed note adds an entity and non-ASCII text.
std::string sampleXml(const invoice::Invoice& invoice) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<rsm:CrossIndustryInvoice xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\" "
         "xmlns:ram=\"urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100\">\n"
         "<rsm:ExchangedDocument><ram:ID>" + invoice.number + "</ram:ID></rsm:ExchangedDocument>\n"
         "<ram:Note>Müller &amp; Söhne – €</ram:Note>\n"
         "</rsm:CrossIndustryInvoice>\n";
}

}  // namespace quittel::pdf::test
