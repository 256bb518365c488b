// Reading a received UBL invoice or credit note back into an Invoice.
#include "xml/reader_support.hpp"
#include "xml/readers.hpp"

namespace quittel::xml {

using invoice::Invoice;
using invoice::OptString;

namespace {

using namespace support;

// Decides whether the text between two '#' of a note is a subject code. The ranges are plain
// ASCII, so a space or any byte of an umlaut fails; an empty text fails too, which keeps "##" from
// producing an empty code.
bool isWordCharacters(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!word) return false;
  }
  return true;
}

invoice::Address readAddress(const XmlElement& a) {
  invoice::Address out;
  out.line1 = textAt(a, {"StreetName"});
  out.line2 = textAt(a, {"AdditionalStreetName"});
  out.line3 = textAt(a, {"AddressLine", "Line"});
  out.city = textAt(a, {"CityName"});
  out.postCode = textAt(a, {"PostalZone"});
  out.subdivision = textAt(a, {"CountrySubentity"});
  out.countryCode = textOr(textAt(a, {"Country", "IdentificationCode"}), "");
  return out;
}

invoice::Party readParty(const XmlElement& p, bool seller) {
  invoice::Party party;
  // Set before the early return, so that an absent party also has an empty country code. A
  // PostalAddress later replaces the whole address.
  party.address.countryCode = "";
  if (!p) return party;
  auto endpoint = p.child("EndpointID");
  // An endpoint without text gives no electronic address, even if it names a scheme; one with text
  // but no scheme is taken as "EM".
  if (auto value = textOf(endpoint)) {
    party.electronicAddress = invoice::ElectronicAddress{*value, textOr(attributeOf(endpoint, "schemeID"), "EM")};
  }
  // An identification without an ID element is dropped, while one with a blank ID is kept with an
  // empty text. The SEPA entries passed over here are read by readUbl for the direct debit, from
  // the same party element.
  for (const auto& identification : p.children("PartyIdentification")) {
    auto id = identification.child("ID");
    if (!id) continue;
    auto scheme = attributeOf(id, "schemeID");
    if (scheme == "SEPA") continue;  // the creditor identifier of a direct debit
    party.identifiers.push_back({textOr(textOf(id), ""), scheme});
  }
  party.tradingName = textAt(p, {"PartyName", "Name"});
  if (auto a = p.child("PostalAddress")) party.address = readAddress(a);
  for (const auto& scheme : p.children("PartyTaxScheme")) {
    auto value = textAt(scheme, {"CompanyID"});
    if (!value) continue;
    // The scheme decides where the number goes: under "VAT" it is the VAT identifier, under
    // another or a missing scheme it is the tax number, which is kept for the seller only. With
    // several entries of one kind the last one wins.
    if (textAt(scheme, {"TaxScheme", "ID"}) == "VAT") {
      party.vatId = value;
    } else if (seller) {
      party.taxNumber = value;
    }
  }
  auto legal = p.child("PartyLegalEntity");
  party.name = textOr(textAt(legal, {"RegistrationName"}), "");
  party.legalRegistrationId = textAt(legal, {"CompanyID"});
  if (seller) party.additionalLegalInfo = textAt(legal, {"CompanyLegalForm"});
  if (auto c = p.child("Contact")) {
    invoice::Contact contact{textAt(c, {"Name"}), textAt(c, {"Telephone"}), textAt(c, {"ElectronicMail"})};
    // Keeps an empty Contact element from producing a contact without data.
    if (contact.name || contact.phone || contact.email) party.contact = contact;
  }
  return party;
}

std::optional<std::pair<bool, invoice::AllowanceCharge>> readAllowanceCharge(const XmlElement& e, bool documentLevel) {
  auto indicator = textAt(e, {"ChargeIndicator"});
  // A missing indicator is unequal to both words, so such an entry is skipped: without it nobody
  // could tell a charge from an allowance, and the sign of the amount would be a guess.
  if (indicator != "true" && indicator != "false") return std::nullopt;
  invoice::AllowanceCharge ac;
  ac.reasonCode = textAt(e, {"AllowanceChargeReasonCode"});
  ac.reason = textAt(e, {"AllowanceChargeReason"});
  ac.percent = textAt(e, {"MultiplierFactorNumeric"});
  ac.amount = textAt(e, {"Amount"});
  ac.baseAmount = textAt(e, {"BaseAmount"});
  // VAT data is read at document level only; entries of a line leave both fields unset.
  if (documentLevel) {
    ac.vatCategory = textAt(e, {"TaxCategory", "ID"});
    ac.vatRate = textAt(e, {"TaxCategory", "Percent"});
    // A category without a percentage gets the rate "0"; with no category the rate stays as found.
    if (ac.vatCategory && !ac.vatRate) ac.vatRate = "0";
  }
  // The first value is true for a charge and false for an allowance; callers use it to choose the
  // target list.
  return std::make_pair(*indicator == "true", std::move(ac));
}

invoice::InvoiceLine readLine(const XmlElement& l) {
  invoice::InvoiceLine line;
  line.id = textOr(textAt(l, {"ID"}), "");
  line.note = textAt(l, {"Note"});
  auto quantity = l.child("InvoicedQuantity");
  // Falls back when InvoicedQuantity is missing or blank. The handle itself is switched, so the
  // unit code below comes from the same element as the number.
  if (!textOf(quantity)) quantity = l.child("CreditedQuantity");
  line.quantity = textOr(textOf(quantity), "");
  line.unitCode = textOr(attributeOf(quantity, "unitCode"), "");
  line.statedNetAmount = textAt(l, {"LineExtensionAmount"});
  auto period = l.child("InvoicePeriod");
  line.period = periodFrom(textAt(period, {"StartDate"}), textAt(period, {"EndDate"}));
  line.orderLineReference = textAt(l, {"OrderLineReference", "LineID"});
  // Looks at direct children only, so the AllowanceCharge inside Price is not mistaken for one of
  // the line; its base amount becomes the gross price further down.
  for (const auto& e : l.children("AllowanceCharge")) {
    if (auto ac = readAllowanceCharge(e, false)) (ac->first ? line.charges : line.allowances).push_back(std::move(ac->second));
  }
  auto item = l.child("Item");
  line.description = textAt(item, {"Description"});
  line.name = textOr(textAt(item, {"Name"}), "");
  line.sellerItemId = textAt(item, {"SellersItemIdentification", "ID"});
  line.vatCategory = textOr(textAt(item, {"ClassifiedTaxCategory", "ID"}), "S");
  line.vatRate = textOr(textAt(item, {"ClassifiedTaxCategory", "Percent"}), "0");
  auto price = l.child("Price");
  line.netPrice = textOr(textAt(price, {"PriceAmount"}), "");
  line.priceBaseQuantity = textAt(price, {"BaseQuantity"});
  line.grossPrice = textAt(price, {"AllowanceCharge", "BaseAmount"});
  return line;
}

}  // namespace

// Checks first and converts afterwards: parsing, root name and number lengths can each end the
// call with a failure, and from then on missing fields become empty texts, defaults or absent
// values instead of errors. The element handles point into the parsed document, so it has to stay
// alive until the last line has been read.
invoice::Result<Invoice> readUbl(std::string_view text) {
  using R = invoice::Result<Invoice>;
  auto parsed = parseXmlSafely(text);
  if (!parsed.ok) return R::failure(std::move(parsed.error));
  auto root = parsed.value.root();
  const bool creditNote = root.localName() == "CreditNote";
  if (root.localName() != "Invoice" && !creditNote) {
    return R::failure({importFinding("XML-ROOT", "Die Datei ist keine UBL-Rechnung (Invoice/CreditNote).")});
  }
  // Must run before any field is read, because the amounts are copied as text and would carry an
  // overlong number into later arithmetic.
  if (auto oversized = support::oversizedNumber(root)) return R::failure({std::move(*oversized)});

  Invoice inv;
  inv.number = textOr(textAt(root, {"ID"}), "");
  inv.issueDate = textOr(textAt(root, {"IssueDate"}), "");
  auto typeCode = textAt(root, {"InvoiceTypeCode"});
  if (!typeCode) typeCode = textAt(root, {"CreditNoteTypeCode"});
  inv.typeCode = textOr(typeCode, "380");
  for (const auto& note : root.children("Note")) {
    std::string t = textOr(textOf(note), "");
    invoice::InvoiceNote n{t, std::nullopt};
    // "#AAI#Text" has its second '#' at 4, so the code is the 3 characters from 1, "AAI", and the
    // text starts at 5. If the part between is no plain word, as in "#2 % Rabatt# gilt", the note
    // stays whole and has no code.
    if (t.size() >= 2 && t[0] == '#') {
      auto second = t.find('#', 1);
      if (second != std::string::npos && isWordCharacters(std::string_view(t).substr(1, second - 1))) {
        n.subjectCode = t.substr(1, second - 1);
        n.text = t.substr(second + 1);
      }
    }
    inv.notes.push_back(std::move(n));
  }
  inv.currency = textOr(textAt(root, {"DocumentCurrencyCode"}), "");
  inv.buyerAccountingReference = textAt(root, {"AccountingCost"});
  inv.buyerReference = textAt(root, {"BuyerReference"});
  auto order = root.child("OrderReference");
  inv.orderReference = textAt(order, {"ID"});
  // "NA" stands for no order reference and must not appear as a real number.
  if (inv.orderReference == "NA") inv.orderReference.reset();
  inv.sellerOrderReference = textAt(order, {"SalesOrderID"});
  for (const auto& billing : root.children("BillingReference")) {
    auto ref = billing.child("InvoiceDocumentReference");
    if (!ref) continue;
    inv.precedingInvoices.push_back({textOr(textAt(ref, {"ID"}), ""), textAt(ref, {"IssueDate"})});
  }
  inv.contractReference = textAt(root, {"ContractDocumentReference", "ID"});
  for (const auto& ref : root.children("AdditionalDocumentReference")) {
    // A credit note carries its project reference as a document reference of type 50.
    if (creditNote && textAt(ref, {"DocumentTypeCode"}) == "50" && !inv.projectReference) {
      // The first such reference with an ID becomes the project reference and is no attachment.
      // One without an ID, and any that follow once the project is known, are read as attachments
      // below.
      inv.projectReference = textAt(ref, {"ID"});
      if (inv.projectReference) continue;
    }
    invoice::Attachment a;
    a.id = textOr(textAt(ref, {"ID"}), "");
    a.description = textAt(ref, {"DocumentDescription"});
    auto binary = ref.path({"Attachment", "EmbeddedDocumentBinaryObject"});
    a.contentBase64 = textOf(binary);
    a.mimeCode = attributeOf(binary, "mimeCode");
    a.filename = attributeOf(binary, "filename");
    a.externalUri = textAt(ref, {"Attachment", "ExternalReference", "URI"});
    inv.attachments.push_back(std::move(a));
  }
  // Only fills the gap, so a project reference found among the document references takes
  // precedence.
  if (!inv.projectReference) inv.projectReference = textAt(root, {"ProjectReference", "ID"});

  auto sellerParty = root.path({"AccountingSupplierParty", "Party"});
  inv.seller = readParty(sellerParty, true);
  inv.buyer = readParty(root.path({"AccountingCustomerParty", "Party"}), false);

  {
    invoice::Delivery delivery;
    auto d = root.child("Delivery");
    delivery.date = textAt(d, {"ActualDeliveryDate"});
    if (auto a = d.path({"DeliveryLocation", "Address"})) delivery.address = readAddress(a);
    delivery.partyName = textAt(d, {"DeliveryParty", "PartyName", "Name"});
    // The period comes from the document's own InvoicePeriod, not from Delivery, so a delivery can
    // exist on the strength of a period alone.
    auto period = root.child("InvoicePeriod");
    delivery.period = periodFrom(textAt(period, {"StartDate"}), textAt(period, {"EndDate"}));
    if (delivery.date || delivery.partyName || delivery.address || delivery.period) inv.delivery = std::move(delivery);
  }

  auto means = root.children("PaymentMeans");
  if (!means.empty()) {
    invoice::Payment payment;
    // Means code, remittance text and mandate are taken from the first PaymentMeans only, whereas
    // the accounts are collected from all of them below.
    const auto& first = means.front();
    payment.meansCode = textOr(textAt(first, {"PaymentMeansCode"}), "");
    payment.remittanceInfo = textAt(first, {"PaymentID"});
    if (auto mandate = first.child("PaymentMandate")) {
      std::string creditorId;
      // The creditor identifier sits with the seller, not with the mandate; the first SEPA entry
      // counts, and without one it stays empty.
      for (const auto& identification : sellerParty.children("PartyIdentification")) {
        auto id = identification.child("ID");
        if (attributeOf(id, "schemeID") == "SEPA") {
          creditorId = textOr(textOf(id), "");
          break;
        }
      }
      payment.directDebit = invoice::DirectDebit{textOr(textAt(mandate, {"ID"}), ""), creditorId,
                                                 textOr(textAt(mandate, {"PayerFinancialAccount", "ID"}), "")};
    }
    for (const auto& m : means) {
      auto account = m.child("PayeeFinancialAccount");
      // Means without an account ID, such as a pure direct debit, add no credit transfer.
      if (auto iban = textAt(account, {"ID"})) {
        payment.creditTransfers.push_back(
            {*iban, textAt(account, {"Name"}), textAt(account, {"FinancialInstitutionBranch", "ID"})});
      }
    }
    inv.payment = std::move(payment);
  }

  {
    invoice::PaymentTerms pt;
    // A note of "Zahlbar sofort" followed by the line "#SKONTO#TAGE=7#PROZENT=2#" gives that text
    // and one discount of 7 days at 2 percent.
    if (auto note = textAt(root, {"PaymentTerms", "Note"})) {
      auto parsedTerms = parsePaymentTermsText(*note);
      pt.text = std::move(parsedTerms.text);
      pt.cashDiscounts = std::move(parsedTerms.cashDiscounts);
    }
    pt.dueDate = textAt(root, {"DueDate"});
    // Payment terms stay absent unless text, due date or a discount was found.
    if (pt.text || pt.dueDate || !pt.cashDiscounts.empty()) inv.paymentTerms = std::move(pt);
  }

  for (const auto& e : root.children("AllowanceCharge")) {
    if (auto ac = readAllowanceCharge(e, true)) (ac->first ? inv.charges : inv.allowances).push_back(std::move(ac->second));
  }
  for (const auto& subtotal : root.child("TaxTotal").children("TaxSubtotal")) {
    auto category = textAt(subtotal, {"TaxCategory", "ID"});
    auto reason = textAt(subtotal, {"TaxCategory", "TaxExemptionReason"});
    auto code = textAt(subtotal, {"TaxCategory", "TaxExemptionReasonCode"});
    // Ordinary rates carry no exemption text, so only a category with a reason or a code is
    // recorded.
    if (category && (reason || code)) inv.vatExemptions.push_back({*category, reason, code});
  }
  auto totals = root.child("LegalMonetaryTotal");
  inv.prepaidAmount = textAt(totals, {"PrepaidAmount"});
  inv.roundingAmount = textAt(totals, {"PayableRoundingAmount"});

  // The line element is named after the document type; lines of the other name are not read.
  for (const auto& l : root.children(creditNote ? "CreditNoteLine" : "InvoiceLine")) inv.lines.push_back(readLine(l));
  return R::success(std::move(inv));
}

}  // namespace quittel::xml
