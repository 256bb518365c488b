// OASIS UBL 2.1 invoice and credit note for XRechnung UBL.
#include "xml/writers.hpp"

#include "invoice/totals.hpp"
#include "xml/writer_support.hpp"
#include "xml/xml_writer.hpp"

namespace quittel::xml {

using invoice::AllowanceChargeResult;
using invoice::Calculation;
using invoice::Invoice;
using invoice::OptString;
using Opt = std::optional<Element>;

namespace {

using namespace support;

// The root element sits in the default namespace, which differs between the two document types;
// writeUbl picks the matching one.
constexpr const char* kInvoiceNs = "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2";
constexpr const char* kCreditNoteNs = "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2";
constexpr const char* kCacNs = "urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2";
constexpr const char* kCbcNs = "urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2";

// Yields nothing for an absent or blank value, so callers can pass optional model fields without
// checking them first.
Opt leaf(std::string name, OptString value) { return optionalElement(std::move(name), std::move(value)); }

// The amount writer of one document: every amount carries the invoice currency.
struct Amounts {
  std::string currency;
  // An absent or blank value gives no element although currencyID is set, because an attribute
  // alone does not keep an optional element.
  Opt operator()(std::string name, OptString value) const {
    return optionalElement(std::move(name), attr("currencyID", currency), std::move(value));
  }
};

Opt period(const std::optional<invoice::Period>& p) {
  if (!p) return std::nullopt;
  return optionalElement("cac:InvoicePeriod", leaf("cbc:StartDate", p->start), leaf("cbc:EndDate", p->end));
}

Opt address(std::string name, const std::optional<invoice::Address>& a) {
  if (!a) return std::nullopt;
  return optionalElement(std::move(name), leaf("cbc:StreetName", a->line1), leaf("cbc:AdditionalStreetName", a->line2),
                         leaf("cbc:CityName", a->city), leaf("cbc:PostalZone", a->postCode),
                         leaf("cbc:CountrySubentity", a->subdivision),
                         optionalElement("cac:AddressLine", leaf("cbc:Line", a->line3)),
                         optionalElement("cac:Country", leaf("cbc:IdentificationCode", a->countryCode)));
}

// Never absent, because its ID is a constant. A parent that includes it survives without other
// content, so callers must decide first whether the parent is wanted.
Opt taxScheme() { return optionalElement("cac:TaxScheme", leaf("cbc:ID", "VAT")); }

// The amounts in r are already calculated; charge only selects the ChargeIndicator. That indicator
// is constant text, so the result is never absent.
Opt allowanceCharge(const AllowanceChargeResult& r, bool charge, bool documentLevel, const Amounts& amount) {
  Opt tax;
  // Line entries get no tax category here; the line states its category once, inside cac:Item.
  if (documentLevel && r.vatCategory) {
    // EN 16931 allows no rate for category O (not subject to VAT), so Percent is left out instead
    // of being written as 0.
    tax = optionalElement("cac:TaxCategory", leaf("cbc:ID", r.vatCategory),
                          *r.vatCategory == "O" ? Opt() : leaf("cbc:Percent", r.vatRate), taxScheme());
  }
  return optionalElement("cac:AllowanceCharge", leaf("cbc:ChargeIndicator", charge ? "true" : "false"),
                         leaf("cbc:AllowanceChargeReasonCode", r.reasonCode), leaf("cbc:AllowanceChargeReason", r.reason),
                         leaf("cbc:MultiplierFactorNumeric", r.percent), amount("cbc:Amount", r.amount),
                         amount("cbc:BaseAmount", r.baseAmount), std::move(tax));
}

// Shared by seller and buyer. The seller flag enables the SEPA creditor identifier, the tax number
// and the additional legal information, which are ignored for a buyer even if filled in.
Opt party(std::string name, const invoice::Party& p, bool seller, bool categoryO, const OptString& sepaCreditorId) {
  Opt endpoint;
  if (auto ea = invoice::effectiveElectronicAddress(p)) {
    endpoint = optionalElement("cbc:EndpointID", attr("schemeID", ea->scheme), ea->value);
  }
  std::vector<Opt> ids;
  for (const auto& id : p.identifiers) {
    ids.push_back(optionalElement("cac:PartyIdentification", optionalElement("cbc:ID", attr("schemeID", id.scheme), id.value)));
  }
  // The UBL binding of EN 16931 places the creditor identifier of a direct debit among the
  // seller's identifiers, marked by the scheme SEPA.
  if (seller && sepaCreditorId) {
    ids.push_back(optionalElement("cac:PartyIdentification",
                                  optionalElement("cbc:ID", attr("schemeID", "SEPA"), sepaCreditorId)));
  }
  Opt vat;
  // One category O entry in the VAT breakdown suppresses the VAT identifiers of both parties,
  // because EN 16931 does not allow them together.
  if (!categoryO) {
    // Since taxScheme is never absent, adding it regardless would leave a PartyTaxScheme without a
    // CompanyID for a party that has no VAT identifier.
    const bool hasVatId = p.vatId && !detail::isBlank(*p.vatId);
    vat = optionalElement("cac:PartyTaxScheme", leaf("cbc:CompanyID", withoutSpace(p.vatId)), hasVatId ? taxScheme() : Opt());
  }
  Opt taxNumber;
  // The blank check is needed because the constant FC would keep the element alive without a
  // number. This block does not depend on categoryO, so the tax number is written even when the
  // VAT identifier is held back.
  if (seller && p.taxNumber && !detail::isBlank(*p.taxNumber)) {
    taxNumber = optionalElement("cac:PartyTaxScheme", leaf("cbc:CompanyID", p.taxNumber),
                                optionalElement("cac:TaxScheme", leaf("cbc:ID", "FC")));
  }
  Opt contact;
  if (p.contact) {
    contact = optionalElement("cac:Contact", leaf("cbc:Name", p.contact->name), leaf("cbc:Telephone", p.contact->phone),
                              leaf("cbc:ElectronicMail", p.contact->email));
  }
  // The parts above can be built in any order; the argument order here is the output order and has
  // to follow the UBL Party sequence.
  return optionalElement(
      std::move(name),
      optionalElement("cac:Party", std::move(endpoint), std::move(ids),
                      optionalElement("cac:PartyName", leaf("cbc:Name", p.tradingName)),
                      address("cac:PostalAddress", p.address), std::move(vat), std::move(taxNumber),
                      optionalElement("cac:PartyLegalEntity", leaf("cbc:RegistrationName", p.name),
                                      leaf("cbc:CompanyID", p.legalRegistrationId),
                                      seller ? leaf("cbc:CompanyLegalForm", p.additionalLegalInfo) : Opt()),
                      std::move(contact)));
}

// Descriptive fields come from l and calculated amounts from result. Both must belong to the same
// line, as nothing here compares them.
Opt line(const invoice::InvoiceLine& l, const invoice::LineResult& result, bool creditNote, const Amounts& amount) {
  std::vector<Opt> allowancesAndCharges;
  for (const auto& c : result.charges) allowancesAndCharges.push_back(allowanceCharge(c, true, false, amount));
  for (const auto& a : result.allowances) allowancesAndCharges.push_back(allowanceCharge(a, false, false, amount));

  Opt baseQuantity;
  // A price for one unit is the default, so only another base is written: a base of 100 gives a
  // BaseQuantity of 100 in the unit of the line.
  if (hasBaseQuantity(l.priceBaseQuantity)) {
    baseQuantity = optionalElement("cbc:BaseQuantity", attr("unitCode", l.unitCode), plain(l.priceBaseQuantity));
  }
  Opt priceDiscount;
  // A gross price that parses is shown as a price allowance. Gross 12.50 and net 10.00 give an
  // Amount of 2.50 on a BaseAmount of 12.50; equal prices give 0.00, which is still written.
  if (auto gross = invoice::parseDecimal(l.grossPrice)) {
    auto net = invoice::parseDecimal(l.netPrice);
    OptString discount;
    if (net) discount = invoice::toAmount(*gross - *net);
    priceDiscount = optionalElement("cac:AllowanceCharge", leaf("cbc:ChargeIndicator", "false"),
                                    amount("cbc:Amount", std::move(discount)),
                                    amount("cbc:BaseAmount", invoice::toPlain(*gross)));
  }
  // An empty rate is replaced with 0 before it reaches plain, so that a Percent is written; a rate
  // that does not parse leaves Percent out.
  std::string rate = l.vatRate.empty() ? std::string("0") : l.vatRate;
  // The creditNote flag changes just the names of the line and its quantity. Amounts and
  // quantities keep their sign in both document types.
  return optionalElement(
      creditNote ? "cac:CreditNoteLine" : "cac:InvoiceLine", leaf("cbc:ID", l.id), leaf("cbc:Note", l.note),
      optionalElement(creditNote ? "cbc:CreditedQuantity" : "cbc:InvoicedQuantity", attr("unitCode", l.unitCode),
                      plain(l.quantity)),
      amount("cbc:LineExtensionAmount", result.netAmount), period(l.period),
      optionalElement("cac:OrderLineReference", leaf("cbc:LineID", l.orderLineReference)), std::move(allowancesAndCharges),
      optionalElement("cac:Item", leaf("cbc:Description", l.description), leaf("cbc:Name", l.name),
                      optionalElement("cac:SellersItemIdentification", leaf("cbc:ID", l.sellerItemId)),
                      optionalElement("cac:ClassifiedTaxCategory", leaf("cbc:ID", l.vatCategory),
                                      l.vatCategory == "O" ? Opt() : leaf("cbc:Percent", plain(rate)), taxScheme())),
      optionalElement("cac:Price", amount("cbc:PriceAmount", plain(l.netPrice)), std::move(baseQuantity),
                      std::move(priceDiscount)));
}

// Two credit transfers give two PaymentMeans elements, each with its own account and both
// repeating the same means code and remittance text.
std::vector<Opt> paymentMeans(const Invoice& inv) {
  std::vector<Opt> out;
  if (!inv.payment) return out;
  const auto& payment = *inv.payment;
  // Direct debit takes precedence: one PaymentMeans with the mandate is written and credit
  // transfers are not looked at. The creditor identifier is missing here because document passes
  // it to the seller party.
  if (payment.directDebit) {
    const auto& debit = *payment.directDebit;
    out.push_back(optionalElement(
        "cac:PaymentMeans", leaf("cbc:PaymentMeansCode", payment.meansCode), leaf("cbc:PaymentID", payment.remittanceInfo),
        optionalElement("cac:PaymentMandate", leaf("cbc:ID", debit.mandateReference),
                        optionalElement("cac:PayerFinancialAccount", leaf("cbc:ID", withoutSpace(debit.debitedIban))))));
    return out;
  }
  std::vector<const invoice::CreditTransfer*> transfers;
  for (const auto& ct : payment.creditTransfers) transfers.push_back(&ct);
  // The null entry makes the loop run once without an account, so that the means code and
  // remittance text are still written when there is no credit transfer.
  if (transfers.empty()) transfers.push_back(nullptr);
  for (const auto* ct : transfers) {
    Opt account;
    if (ct) {
      account = optionalElement(
          "cac:PayeeFinancialAccount", leaf("cbc:ID", withoutSpace(ct->iban)), leaf("cbc:Name", ct->accountName),
          optionalElement("cac:FinancialInstitutionBranch", leaf("cbc:ID", withoutSpace(ct->bic))));
    }
    out.push_back(optionalElement("cac:PaymentMeans", leaf("cbc:PaymentMeansCode", payment.meansCode),
                                  leaf("cbc:PaymentID", payment.remittanceInfo), std::move(account)));
  }
  return out;
}

Element document(const Invoice& inv, const FormatSpec& spec, const Calculation& calc) {
  const bool creditNote = inv.typeCode == "381";
  const bool categoryO = anyCategoryO(calc);
  const Amounts amount{inv.currency};

  std::vector<Opt> notes;
  for (const auto& note : inv.notes) {
    // The subject code is put in front of the text between number signs: code AAI with text Goods
    // becomes #AAI#Goods.
    if (note.subjectCode && !note.subjectCode->empty()) {
      notes.push_back(leaf("cbc:Note", "#" + *note.subjectCode + "#" + note.text));
    } else {
      notes.push_back(leaf("cbc:Note", note.text));
    }
  }
  OptString orderId = inv.orderReference;
  // UBL requires an ID inside OrderReference. When only the seller's order number is known, NA
  // fills that place; with both missing, the whole element disappears.
  if ((!orderId || detail::isBlank(*orderId)) && inv.sellerOrderReference && !detail::isBlank(*inv.sellerOrderReference)) {
    orderId = "NA";
  }
  std::vector<Opt> preceding;
  for (const auto& p : inv.precedingInvoices) {
    preceding.push_back(optionalElement(
        "cac:BillingReference",
        optionalElement("cac:InvoiceDocumentReference", leaf("cbc:ID", p.number), leaf("cbc:IssueDate", p.issueDate))));
  }
  std::vector<Opt> documents;
  // A UBL credit note has no ProjectReference element; EN 16931 carries the project reference
  // of a credit note as a document reference with type code 50.
  Opt project;
  if (creditNote) {
    // The constant type code would keep the reference alive without an ID, hence the blank check.
    // The invoice branch needs none, because the ID is its only child.
    if (inv.projectReference && !detail::isBlank(*inv.projectReference)) {
      documents.push_back(optionalElement("cac:AdditionalDocumentReference", leaf("cbc:ID", inv.projectReference),
                                          leaf("cbc:DocumentTypeCode", "50")));
    }
  } else {
    project = optionalElement("cac:ProjectReference", leaf("cbc:ID", inv.projectReference));
  }
  // Embedded content and external address are each dropped when blank. MIME type and file name are
  // attributes, so they do not keep an empty binary object.
  for (const auto& a : inv.attachments) {
    documents.push_back(optionalElement(
        "cac:AdditionalDocumentReference", leaf("cbc:ID", a.id), leaf("cbc:DocumentDescription", a.description),
        optionalElement("cac:Attachment",
                        optionalElement("cbc:EmbeddedDocumentBinaryObject", attr("mimeCode", a.mimeCode),
                                        attr("filename", a.filename), a.contentBase64),
                        optionalElement("cac:ExternalReference", leaf("cbc:URI", a.externalUri)))));
  }
  OptString sepaCreditorId;
  if (inv.payment && inv.payment->directDebit && !inv.payment->directDebit->creditorId.empty()) {
    sepaCreditorId = inv.payment->directDebit->creditorId;
  }
  Opt delivery;
  // The delivery period is not part of this element; it becomes the document-level InvoicePeriod
  // in the final call.
  if (inv.delivery) {
    const auto& d = *inv.delivery;
    delivery = optionalElement(
        "cac:Delivery", leaf("cbc:ActualDeliveryDate", d.date),
        optionalElement("cac:DeliveryLocation", address("cac:Address", d.address)),
        optionalElement("cac:DeliveryParty", optionalElement("cac:PartyName", leaf("cbc:Name", d.partyName))));
  }
  std::vector<Opt> documentAllowancesCharges;
  // Taken from calc, not inv, because the calculated amounts are needed; the second true lets
  // allowanceCharge add the tax category.
  for (const auto& c : calc.charges) documentAllowancesCharges.push_back(allowanceCharge(c, true, true, amount));
  for (const auto& a : calc.allowances) documentAllowancesCharges.push_back(allowanceCharge(a, false, true, amount));

  std::vector<Opt> subtotals;
  for (const auto& entry : calc.vatBreakdown) {
    subtotals.push_back(optionalElement(
        "cac:TaxSubtotal", amount("cbc:TaxableAmount", entry.taxableAmount), amount("cbc:TaxAmount", entry.taxAmount),
        optionalElement("cac:TaxCategory", leaf("cbc:ID", entry.category), leaf("cbc:Percent", entry.rate),
                        leaf("cbc:TaxExemptionReasonCode", entry.exemptionReasonCode),
                        leaf("cbc:TaxExemptionReason", entry.exemptionReasonText), taxScheme())));
  }
  const auto& t = calc.totals;
  std::vector<Opt> lines;
  // Input and calculated lines are paired by index, so both lists must be in the same order. The
  // second bound prevents reading past the end of calc.lines.
  for (std::size_t i = 0; i < inv.lines.size() && i < calc.lines.size(); ++i) {
    lines.push_back(line(inv.lines[i], calc.lines[i], creditNote, amount));
  }

  // The argument order is the element order in the XML, which the UBL schema fixes, so new parts
  // must go in at their schema position. Absent parts and empty lists vanish. The allowance and
  // charge totals depend on whether the invoice has such entries, not on the sum, while prepaid
  // and rounding amounts are dropped by comparing with the exact text 0.00, which relies on the
  // calculation's two-decimal format.
  return structuralElement(
      creditNote ? "CreditNote" : "Invoice", leaf("cbc:CustomizationID", spec.guidelineId),
      leaf("cbc:ProfileID", spec.businessProcessId), leaf("cbc:ID", inv.number), leaf("cbc:IssueDate", inv.issueDate),
      creditNote ? Opt() : leaf("cbc:DueDate", inv.paymentTerms ? inv.paymentTerms->dueDate : OptString()),
      leaf(creditNote ? "cbc:CreditNoteTypeCode" : "cbc:InvoiceTypeCode", inv.typeCode), std::move(notes),
      leaf("cbc:DocumentCurrencyCode", inv.currency), leaf("cbc:AccountingCost", inv.buyerAccountingReference),
      leaf("cbc:BuyerReference", inv.buyerReference), period(inv.delivery ? inv.delivery->period : std::nullopt),
      optionalElement("cac:OrderReference", leaf("cbc:ID", std::move(orderId)),
                      leaf("cbc:SalesOrderID", inv.sellerOrderReference)),
      std::move(preceding),
      optionalElement("cac:ContractDocumentReference", leaf("cbc:ID", inv.contractReference)), std::move(documents),
      std::move(project), party("cac:AccountingSupplierParty", inv.seller, true, categoryO, sepaCreditorId),
      party("cac:AccountingCustomerParty", inv.buyer, false, categoryO, std::nullopt), std::move(delivery),
      paymentMeans(inv),
      optionalElement("cac:PaymentTerms",
                      leaf("cbc:Note", inv.paymentTerms ? paymentTermsText(*inv.paymentTerms) : OptString())),
      std::move(documentAllowancesCharges),
      optionalElement("cac:TaxTotal", amount("cbc:TaxAmount", t.taxTotal), std::move(subtotals)),
      optionalElement("cac:LegalMonetaryTotal", amount("cbc:LineExtensionAmount", t.lineNetTotal),
                      amount("cbc:TaxExclusiveAmount", t.taxExclusive), amount("cbc:TaxInclusiveAmount", t.taxInclusive),
                      inv.allowances.empty() ? Opt() : amount("cbc:AllowanceTotalAmount", t.allowanceTotal),
                      inv.charges.empty() ? Opt() : amount("cbc:ChargeTotalAmount", t.chargeTotal),
                      t.prepaid == "0.00" ? Opt() : amount("cbc:PrepaidAmount", t.prepaid),
                      t.rounding == "0.00" ? Opt() : amount("cbc:PayableRoundingAmount", t.rounding),
                      amount("cbc:PayableAmount", t.payable)),
      std::move(lines));
}

}  // namespace

invoice::Result<std::string> writeUbl(const Invoice& inv, const FormatSpec& spec) {
  auto calc = invoice::calculate(inv);
  // The check must come before calc.value is used for the document.
  if (!calc.ok) return invoice::Result<std::string>::failure(std::move(calc.error));
  const bool creditNote = inv.typeCode == "381";
  // This choice must agree with the root name that document derives from the same type code; a
  // CreditNote element in the invoice namespace would not match the schema.
  std::vector<Namespace> namespaces = {{"", creditNote ? kCreditNoteNs : kInvoiceNs}, {"cac", kCacNs}, {"cbc", kCbcNs}};
  return invoice::Result<std::string>::success(serializeXml(document(inv, spec, calc.value), namespaces));
}

}  // namespace quittel::xml
