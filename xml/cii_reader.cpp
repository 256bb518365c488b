// Reading a received CII invoice back into an Invoice.
#include "xml/reader_support.hpp"
#include "xml/readers.hpp"

namespace quittel::xml {

using invoice::Invoice;
using invoice::OptString;

namespace {

using namespace support;

// Accepts the date element itself as holder, such as IssueDateTime or StartDateTime. Callers may
// pass the empty element that child() returns when a parent is missing, so they don't test each
// level first.
OptString dateIn(const XmlElement& holder) { return expandDate(textAt(holder, {"DateTimeString"})); }

invoice::Address readAddress(const XmlElement& a) {
  invoice::Address out;
  out.postCode = textAt(a, {"PostcodeCode"});
  out.line1 = textAt(a, {"LineOne"});
  out.line2 = textAt(a, {"LineTwo"});
  out.line3 = textAt(a, {"LineThree"});
  out.city = textAt(a, {"CityName"});
  // The country code is a plain string, so a missing CountryID becomes "", while the other address
  // parts stay unset when they are absent.
  out.countryCode = textOr(textAt(a, {"CountryID"}), "");
  out.subdivision = textAt(a, {"CountrySubDivisionName"});
  return out;
}

// Reads either trade party. `seller` switches on the two fields taken from the seller alone: the
// additional legal information and the tax number registered under "FC".
invoice::Party readParty(const XmlElement& p, bool seller) {
  invoice::Party party;
  // Set before the early return, so a party whose element or postal address is missing ends with
  // an empty country code and not with the default of the model. A PostalTradeAddress found below
  // replaces the whole address.
  party.address.countryCode = "";
  if (!p) return party;
  // Plain IDs come first and carry no scheme; GlobalIDs follow with their schemeID. Both land in
  // one list, so their order there is by element name, not by position in the document.
  for (const auto& id : p.children("ID")) {
    if (auto value = textOf(id)) party.identifiers.push_back({*value, std::nullopt});
  }
  for (const auto& id : p.children("GlobalID")) {
    if (auto value = textOf(id)) party.identifiers.push_back({*value, attributeOf(id, "schemeID")});
  }
  party.name = textOr(textAt(p, {"Name"}), "");
  if (seller) party.additionalLegalInfo = textAt(p, {"Description"});
  party.legalRegistrationId = textAt(p, {"SpecifiedLegalOrganization", "ID"});
  party.tradingName = textAt(p, {"SpecifiedLegalOrganization", "TradingBusinessName"});
  if (auto c = p.child("DefinedTradeContact")) {
    invoice::Contact contact{textAt(c, {"PersonName"}), textAt(c, {"TelephoneUniversalCommunication", "CompleteNumber"}),
                             textAt(c, {"EmailURIUniversalCommunication", "URIID"})};
    // A contact element without name, phone and e-mail leaves the party without a contact, so
    // later code can take a contact that is present to hold at least one value.
    if (contact.name || contact.phone || contact.email) party.contact = contact;
  }
  if (auto a = p.child("PostalTradeAddress")) party.address = readAddress(a);
  auto uri = p.path({"URIUniversalCommunication", "URIID"});
  if (auto value = textOf(uri)) {
    // The text of URIID decides whether there is an electronic address at all. With text but no
    // schemeID the scheme is read as "EM".
    party.electronicAddress = invoice::ElectronicAddress{*value, textOr(attributeOf(uri, "schemeID"), "EM")};
  }
  // The schemeID of each registration picks the field: "VA" fills the VAT id for both parties,
  // "FC" the tax number for the seller only. Other schemes are passed over, and of two
  // registrations with the same scheme the later one stays.
  for (const auto& registration : p.children("SpecifiedTaxRegistration")) {
    auto id = registration.child("ID");
    auto value = textOf(id);
    if (!value) continue;
    auto scheme = attributeOf(id, "schemeID");
    if (scheme == "VA") {
      party.vatId = value;
    } else if (scheme == "FC" && seller) {
      party.taxNumber = value;
    }
  }
  return party;
}

// Line or document allowance/charge; nullopt when the indicator is neither "true" nor "false".
std::optional<std::pair<bool, invoice::AllowanceCharge>> readAllowanceCharge(const XmlElement& e, bool documentLevel) {
  auto indicator = textAt(e, {"ChargeIndicator", "Indicator"});
  // The comparison is literal, so a missing indicator or one written as "1" or "0" also gives
  // nullopt, and both callers then leave the entry out.
  if (indicator != "true" && indicator != "false") return std::nullopt;
  invoice::AllowanceCharge ac;
  ac.amount = textAt(e, {"ActualAmount"});
  ac.baseAmount = textAt(e, {"BasisAmount"});
  ac.percent = textAt(e, {"CalculationPercent"});
  ac.reason = textAt(e, {"Reason"});
  ac.reasonCode = textAt(e, {"ReasonCode"});
  if (documentLevel) {
    ac.vatCategory = textAt(e, {"CategoryTradeTax", "CategoryCode"});
    ac.vatRate = textAt(e, {"CategoryTradeTax", "RateApplicablePercent"});
    // A category without a rate gets the rate "0". Without a category the rate stays as read, so
    // an entry with neither keeps both unset.
    if (ac.vatCategory && !ac.vatRate) ac.vatRate = "0";
  }
  // The first member is true for a charge and false for an allowance; callers use it to choose the
  // list the second member moves into.
  return std::make_pair(*indicator == "true", std::move(ac));
}

// Builds one invoice line. The blocks below it may be missing: child() on an empty element gives
// another empty element, so the reads further down fall back to their defaults and the line is
// still returned.
invoice::InvoiceLine readLine(const XmlElement& item) {
  invoice::InvoiceLine line;
  auto doc = item.child("AssociatedDocumentLineDocument");
  line.id = textOr(textAt(doc, {"LineID"}), "");
  line.note = textAt(doc, {"IncludedNote", "Content"});
  auto product = item.child("SpecifiedTradeProduct");
  line.sellerItemId = textAt(product, {"SellerAssignedID"});
  line.name = textOr(textAt(product, {"Name"}), "");
  line.description = textAt(product, {"Description"});
  auto agreement = item.child("SpecifiedLineTradeAgreement");
  line.orderLineReference = textAt(agreement, {"BuyerOrderReferencedDocument", "LineID"});
  auto gross = agreement.child("GrossPriceProductTradePrice");
  auto net = agreement.child("NetPriceProductTradePrice");
  line.grossPrice = textAt(gross, {"ChargeAmount"});
  line.netPrice = textOr(textAt(net, {"ChargeAmount"}), "");
  line.priceBaseQuantity = textAt(net, {"BasisQuantity"});
  // The net price's base quantity wins, and the gross price's is only a fallback. With no
  // BasisQuantity on the net price and "100" on the gross price, the line gets "100".
  if (!line.priceBaseQuantity) line.priceBaseQuantity = textAt(gross, {"BasisQuantity"});
  // Kept as an element because two values hang on it: its text is the quantity and its unitCode
  // attribute the unit.
  auto quantity = item.path({"SpecifiedLineTradeDelivery", "BilledQuantity"});
  line.quantity = textOr(textOf(quantity), "");
  line.unitCode = textOr(attributeOf(quantity, "unitCode"), "");
  auto settlement = item.child("SpecifiedLineTradeSettlement");
  // Category and rate have separate defaults, "S" and "0". A line that states only the category
  // "E" is read as "E" with rate "0"; one that states neither becomes "S" with "0".
  line.vatCategory = textOr(textAt(settlement, {"ApplicableTradeTax", "CategoryCode"}), "S");
  line.vatRate = textOr(textAt(settlement, {"ApplicableTradeTax", "RateApplicablePercent"}), "0");
  auto period = settlement.child("BillingSpecifiedPeriod");
  line.period = periodFrom(dateIn(period.child("StartDateTime")), dateIn(period.child("EndDateTime")));
  for (const auto& e : settlement.children("SpecifiedTradeAllowanceCharge")) {
    if (auto ac = readAllowanceCharge(e, false)) (ac->first ? line.charges : line.allowances).push_back(std::move(ac->second));
  }
  // The line total is taken over as the document states it; nothing here computes it from price
  // and quantity.
  line.statedNetAmount = textAt(settlement, {"SpecifiedTradeSettlementLineMonetarySummation", "LineTotalAmount"});
  return line;
}

}  // namespace

// Reads the whole invoice in one pass. It fails only for text the parser refuses, a root with
// another name, or a number reported as oversized. After those checks a missing element never ends
// the import: the field stays unset or takes a default, so a bare CrossIndustryInvoice root
// succeeds with an empty number and type code "380".
invoice::Result<Invoice> readCii(std::string_view text) {
  using R = invoice::Result<Invoice>;
  auto parsed = parseXmlSafely(text);
  if (!parsed.ok) return R::failure(std::move(parsed.error));
  // Elements are handles into the storage that `parsed` owns, so `parsed` has to stay alive and
  // unmoved-from until the last field has been read.
  auto root = parsed.value.root();
  // Only the local name is compared, so the namespace prefix the sender chose plays no part.
  if (root.localName() != "CrossIndustryInvoice") {
    return R::failure({importFinding("XML-ROOT", "Die Datei ist keine CII-Rechnung (CrossIndustryInvoice).")});
  }
  // Checked over the root before any field is copied, so no invoice is built from a document with
  // such a number.
  if (auto oversized = support::oversizedNumber(root)) return R::failure({std::move(*oversized)});

  Invoice inv;
  auto document = root.child("ExchangedDocument");
  inv.number = textOr(textAt(document, {"ID"}), "");
  inv.typeCode = textOr(textAt(document, {"TypeCode"}), "380");
  inv.issueDate = textOr(dateIn(document.child("IssueDateTime")), "");
  for (const auto& note : document.children("IncludedNote")) {
    // A note without Content is kept with empty text, so the list has one entry for each
    // IncludedNote.
    inv.notes.push_back({textOr(textAt(note, {"Content"}), ""), textAt(note, {"SubjectCode"})});
  }

  auto transaction = root.child("SupplyChainTradeTransaction");
  for (const auto& item : transaction.children("IncludedSupplyChainTradeLineItem")) inv.lines.push_back(readLine(item));

  auto agreement = transaction.child("ApplicableHeaderTradeAgreement");
  inv.buyerReference = textAt(agreement, {"BuyerReference"});
  inv.seller = readParty(agreement.child("SellerTradeParty"), true);
  inv.buyer = readParty(agreement.child("BuyerTradeParty"), false);
  inv.sellerOrderReference = textAt(agreement, {"SellerOrderReferencedDocument", "IssuerAssignedID"});
  inv.orderReference = textAt(agreement, {"BuyerOrderReferencedDocument", "IssuerAssignedID"});
  inv.contractReference = textAt(agreement, {"ContractReferencedDocument", "IssuerAssignedID"});
  for (const auto& ref : agreement.children("AdditionalReferencedDocument")) {
    // Only references with type code "916" become attachments. A reference without a TypeCode is
    // skipped too, because an unset value also differs from "916".
    if (textAt(ref, {"TypeCode"}) != "916") continue;
    invoice::Attachment a;
    a.id = textOr(textAt(ref, {"IssuerAssignedID"}), "");
    a.externalUri = textAt(ref, {"URIID"});
    a.description = textAt(ref, {"Name"});
    auto binary = ref.child("AttachmentBinaryObject");
    // The content stays in its base64 text form; nothing is decoded during the import.
    a.contentBase64 = textOf(binary);
    a.mimeCode = attributeOf(binary, "mimeCode");
    a.filename = attributeOf(binary, "filename");
    inv.attachments.push_back(std::move(a));
  }
  inv.projectReference = textAt(agreement, {"SpecifiedProcuringProject", "ID"});

  auto deliveryBlock = transaction.child("ApplicableHeaderTradeDelivery");
  // Fetched ahead of the delivery block because the invoicing period, kept in the Delivery, is
  // stored under the settlement.
  auto settlement = transaction.child("ApplicableHeaderTradeSettlement");
  {
    invoice::Delivery delivery;
    delivery.date = dateIn(deliveryBlock.path({"ActualDeliverySupplyChainEvent", "OccurrenceDateTime"}));
    auto shipTo = deliveryBlock.child("ShipToTradeParty");
    delivery.partyName = textAt(shipTo, {"Name"});
    if (auto a = shipTo.child("PostalTradeAddress")) delivery.address = readAddress(a);
    auto period = settlement.child("BillingSpecifiedPeriod");
    delivery.period = periodFrom(dateIn(period.child("StartDateTime")), dateIn(period.child("EndDateTime")));
    // Attached only when at least one part was found, so an empty delivery element leaves the
    // invoice without a delivery, while a billing period alone is enough to create one.
    if (delivery.date || delivery.partyName || delivery.address || delivery.period) inv.delivery = std::move(delivery);
  }

  inv.currency = textOr(textAt(settlement, {"InvoiceCurrencyCode"}), "");
  auto terms = settlement.children("SpecifiedTradePaymentTerms");
  // Only the first payment terms element is used. The empty element stands in when there is none,
  // and the test of firstTerms further down relies on that.
  XmlElement firstTerms = terms.empty() ? XmlElement() : terms.front();

  auto means = settlement.children("SpecifiedTradeSettlementPaymentMeans");
  // Type code and direct debit come from the first payment means, credit transfers from all of
  // them. Two means with one payee IBAN each therefore give one payment with two credit transfers.
  if (!means.empty()) {
    invoice::Payment payment;
    payment.meansCode = textOr(textAt(means.front(), {"TypeCode"}), "");
    payment.remittanceInfo = textAt(settlement, {"PaymentReference"});
    // The payer's IBAN decides whether this is a direct debit. Its other parts come from
    // elsewhere: the mandate from the first payment terms and the creditor id from the settlement.
    // Either is "" when absent.
    if (auto iban = textAt(means.front(), {"PayerPartyDebtorFinancialAccount", "IBANID"})) {
      payment.directDebit = invoice::DirectDebit{textOr(textAt(firstTerms, {"DirectDebitMandateID"}), ""),
                                                 textOr(textAt(settlement, {"CreditorReferenceID"}), ""), *iban};
    }
    for (const auto& m : means) {
      if (auto iban = textAt(m, {"PayeePartyCreditorFinancialAccount", "IBANID"})) {
        payment.creditTransfers.push_back({*iban, textAt(m, {"PayeePartyCreditorFinancialAccount", "AccountName"}),
                                           textAt(m, {"PayeeSpecifiedCreditorFinancialInstitution", "BICID"})});
      }
    }
    inv.payment = std::move(payment);
  }

  for (const auto& tax : settlement.children("ApplicableTradeTax")) {
    auto category = textAt(tax, {"CategoryCode"});
    auto reason = textAt(tax, {"ExemptionReason"});
    auto code = textAt(tax, {"ExemptionReasonCode"});
    // A tax entry is kept only for its exemption: it needs a category and a reason or a code. An
    // ordinary entry with just category and rate adds nothing.
    if (category && (reason || code)) inv.vatExemptions.push_back({*category, reason, code});
  }
  for (const auto& e : settlement.children("SpecifiedTradeAllowanceCharge")) {
    if (auto ac = readAllowanceCharge(e, true)) (ac->first ? inv.charges : inv.allowances).push_back(std::move(ac->second));
  }

  if (firstTerms) {
    invoice::PaymentTerms pt;
    if (auto description = textAt(firstTerms, {"Description"})) {
      // The description may hold cash discounts in text form as well as free text; the parsed
      // parts are split between text and cashDiscounts.
      auto parsedTerms = parsePaymentTermsText(*description);
      pt.text = std::move(parsedTerms.text);
      pt.cashDiscounts = std::move(parsedTerms.cashDiscounts);
    }
    auto discountTerms = firstTerms.children("ApplicableTradePaymentDiscountTerms");
    if (!discountTerms.empty()) {
      // Structured discount elements take precedence over those parsed from the description, and
      // clearing first avoids listing the same discount twice. If the text yields one and two
      // elements follow, the list holds just the two; pt.text is untouched.
      pt.cashDiscounts.clear();
      for (const auto& d : discountTerms) {
        invoice::CashDiscount discount;
        auto days = textAt(d, {"BasisPeriodMeasure"});
        // A missing period, or one that wholeNumber gives no value for, counts as 0 days; the
        // discount itself is still kept.
        discount.days = days ? wholeNumber(*days).value_or(0) : 0;
        discount.percent = textOr(textAt(d, {"CalculationPercent"}), "0");
        discount.baseAmount = textAt(d, {"BasisAmount"});
        pt.cashDiscounts.push_back(std::move(discount));
      }
    }
    pt.dueDate = dateIn(firstTerms.child("DueDateDateTime"));
    // Terms that hold nothing but a direct debit mandate leave paymentTerms unset, since the
    // mandate already went into the payment.
    if (pt.text || pt.dueDate || !pt.cashDiscounts.empty()) inv.paymentTerms = std::move(pt);
  }

  auto summation = settlement.child("SpecifiedTradeSettlementHeaderMonetarySummation");
  inv.prepaidAmount = textAt(summation, {"TotalPrepaidAmount"});
  inv.roundingAmount = textAt(summation, {"RoundingAmount"});
  for (const auto& ref : settlement.children("InvoiceReferencedDocument")) {
    inv.precedingInvoices.push_back(
        {textOr(textAt(ref, {"IssuerAssignedID"}), ""), dateIn(ref.child("FormattedIssueDateTime"))});
  }
  inv.buyerAccountingReference = textAt(settlement, {"ReceivableSpecifiedTradeAccountingAccount", "ID"});
  return R::success(std::move(inv));
}

}  // namespace quittel::xml
