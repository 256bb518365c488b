// UN/CEFACT Cross Industry Invoice (D16B) for the ZUGFeRD/Factur-X and XRechnung CII formats.
#include "xml/writers.hpp"

#include "invoice/totals.hpp"
#include "util/utf8.hpp"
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

// Built once on first use and then shared by reference. The element names in this file carry these
// prefixes as plain text, so a new prefix in a name also needs an entry here.
const std::vector<Namespace>& ciiNamespaces() {
  static const std::vector<Namespace> namespaces = {
      {"rsm", "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100"},
      {"ram", "urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100"},
      {"qdt", "urn:un:unece:uncefact:data:standard:QualifiedDataType:100"},
      {"udt", "urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100"},
  };
  return namespaces;
}

// Callers pass unset values without testing them and rely on optionalElement to leave out an
// element that has nothing in it. That is why most of the tree below is built without conditions.
Opt leaf(std::string name, OptString value) { return optionalElement(std::move(name), std::move(value)); }

// A date as udt:DateTimeString in format 102 (YYYYMMDD).
Opt date(std::string name, const OptString& value) {
  // compactDate is the counterpart of expandDate, which the reader applies to the same element.
  return optionalElement(std::move(name), optionalElement("udt:DateTimeString", attr("format", "102"), compactDate(value)));
}

// The words must stay lower case: readAllowanceCharge in the reader accepts exactly "true" and
// "false".
Opt indicator(bool charge) {
  return optionalElement("ram:ChargeIndicator", optionalElement("udt:Indicator", std::string(charge ? "true" : "false")));
}

// Used for the period of a line and for the billing period of the whole invoice. Either end may be
// missing, since each date is optional on its own.
Opt period(const std::optional<invoice::Period>& p) {
  if (!p) return std::nullopt;
  return optionalElement("ram:BillingSpecifiedPeriod", date("ram:StartDateTime", p->start),
                         date("ram:EndDateTime", p->end));
}

// The CII schema defines its types as sequences, so the order of arguments is the order the schema
// demands: the postcode before the street lines, the country before the subdivision. The same
// holds for the other elements built in this file.
Opt address(const std::optional<invoice::Address>& a) {
  if (!a) return std::nullopt;
  return optionalElement("ram:PostalTradeAddress", leaf("ram:PostcodeCode", a->postCode), leaf("ram:LineOne", a->line1),
                         leaf("ram:LineTwo", a->line2), leaf("ram:LineThree", a->line3), leaf("ram:CityName", a->city),
                         leaf("ram:CountryID", a->countryCode), leaf("ram:CountrySubDivisionName", a->subdivision));
}

// The VAT breakdown's exemption (BT-120, BT-121) for a category, which EXTENDED repeats on the
// lines and document allowances and charges of that category (its VAT-breakdown checks sum
// only the amounts whose exemption equals the breakdown's); nothing for the other profiles.
struct Exemption {
  OptString text;
  OptString code;
};
// A null calc is how callers say that the profile is not EXTENDED; both fields then stay empty and
// no exemption elements appear. The pointer is never kept, it only has to be valid during the
// call.
Exemption exemptionFor(const Calculation* calc, const OptString& category) {
  if (calc == nullptr || !category) return {};
  for (const auto& entry : calc->vatBreakdown) {
    // The match is by category alone, and the first entry wins; the rate plays no part.
    if (entry.category == *category) return {entry.exemptionReasonText, entry.exemptionReasonCode};
  }
  return {};
}

// Takes the calculated results, not the entries of the invoice, so amounts derived from a
// percentage are already filled in. Line entries are written without a CategoryTradeTax, as the
// VAT category of their line applies to them.
Opt allowanceCharge(const AllowanceChargeResult& r, bool charge, bool documentLevel,
                    const Calculation* extendedCalc = nullptr) {
  Opt tax;
  if (documentLevel && r.vatCategory) {
    const Exemption exemption = exemptionFor(extendedCalc, r.vatCategory);
    // Category O means "not subject to VAT" and has no rate, so the rate element is left out
    // instead of being written as 0. The reader puts "0" back when it finds a category without a
    // rate.
    tax = optionalElement("ram:CategoryTradeTax", leaf("ram:TypeCode", "VAT"), leaf("ram:ExemptionReason", exemption.text),
                          leaf("ram:CategoryCode", r.vatCategory), leaf("ram:ExemptionReasonCode", exemption.code),
                          *r.vatCategory == "O" ? Opt() : leaf("ram:RateApplicablePercent", r.vatRate));
  }
  return optionalElement("ram:SpecifiedTradeAllowanceCharge", indicator(charge),
                         leaf("ram:CalculationPercent", r.percent), leaf("ram:BasisAmount", r.baseAmount),
                         leaf("ram:ActualAmount", r.amount), leaf("ram:ReasonCode", r.reasonCode),
                         leaf("ram:Reason", r.reason), std::move(tax));
}

// Writes the seller and the buyer; name is the element to create. The seller flag adds the
// Description and the FC tax number, matching readParty. categoryO is a property of the whole
// invoice and takes the VAT ID from both parties.
Opt party(std::string name, const invoice::Party& p, bool seller, bool categoryO) {
  std::vector<Opt> ids;
  std::vector<Opt> globalIds;
  for (const auto& id : p.identifiers) {
    // The model keeps one list, but the schema wants all ID elements before the GlobalID elements,
    // so the entries are sorted into two vectors first. An empty scheme counts as no scheme. For
    // example, a list with a GLN under scheme 0088 followed by a plain number is written with the
    // plain number first.
    if (id.scheme && !id.scheme->empty()) {
      globalIds.push_back(optionalElement("ram:GlobalID", attr("schemeID", id.scheme), id.value));
    } else {
      ids.push_back(leaf("ram:ID", id.value));
    }
  }
  Opt contact;
  if (p.contact) {
    contact = optionalElement(
        "ram:DefinedTradeContact", leaf("ram:PersonName", p.contact->name),
        optionalElement("ram:TelephoneUniversalCommunication", leaf("ram:CompleteNumber", p.contact->phone)),
        optionalElement("ram:EmailURIUniversalCommunication", leaf("ram:URIID", p.contact->email)));
  }
  Opt endpoint;
  if (auto ea = invoice::effectiveElectronicAddress(p)) {
    endpoint = optionalElement("ram:URIUniversalCommunication",
                               optionalElement("ram:URIID", attr("schemeID", ea->scheme), ea->value));
  }
  Opt vat;
  // EN 16931 does not allow the VAT identifiers of seller and buyer on an invoice with category O,
  // so the registration is dropped even if the party has one.
  if (!categoryO) {
    vat = optionalElement("ram:SpecifiedTaxRegistration",
                          optionalElement("ram:ID", attr("schemeID", "VA"), withoutSpace(p.vatId)));
  }
  Opt taxNumber;
  // The tax number gets a SpecifiedTaxRegistration of its own beside the VAT ID; the schemeID, FC
  // or VA, is what tells them apart for a reader.
  if (seller) {
    taxNumber = optionalElement("ram:SpecifiedTaxRegistration", optionalElement("ram:ID", attr("schemeID", "FC"), p.taxNumber));
  }
  return optionalElement(std::move(name), std::move(ids), std::move(globalIds), leaf("ram:Name", p.name),
                         seller ? leaf("ram:Description", p.additionalLegalInfo) : Opt(),
                         optionalElement("ram:SpecifiedLegalOrganization", leaf("ram:ID", p.legalRegistrationId),
                                         leaf("ram:TradingBusinessName", p.tradingName)),
                         std::move(contact), address(p.address), std::move(endpoint), std::move(vat),
                         std::move(taxNumber));
}

// Used for the gross and the net price of a line, so both refer to the same quantity. The unit is
// the unit of the billed quantity. When hasBaseQuantity says no, the element is left out of both
// prices.
Opt basisQuantity(const invoice::InvoiceLine& line) {
  if (!hasBaseQuantity(line.priceBaseQuantity)) return std::nullopt;
  return optionalElement("ram:BasisQuantity", attr("unitCode", line.unitCode), plain(line.priceBaseQuantity));
}

// Joins two sources: prices, quantity and texts come from the line as entered, while the net
// amount and the allowances and charges come from its calculated result. The caller must pass the
// result that belongs to this very line.
Opt lineItem(const invoice::InvoiceLine& line, const invoice::LineResult& result, const Calculation* extendedCalc) {
  Opt gross;
  if (line.grossPrice) {
    Opt discount;
    auto grossValue = invoice::parseDecimal(line.grossPrice);
    auto netValue = invoice::parseDecimal(line.netPrice);
    // CII states the price discount as an amount, while the model holds the gross and the net
    // price. With a gross price of 12.5 and a net price of 10 the ActualAmount is 2.5. If either
    // price is not a number there is no difference to state, and the gross price is written alone.
    if (grossValue && netValue) {
      discount = optionalElement("ram:AppliedTradeAllowanceCharge", indicator(false),
                                 leaf("ram:ActualAmount", invoice::toPlain(*grossValue - *netValue)));
    }
    gross = optionalElement("ram:GrossPriceProductTradePrice", leaf("ram:ChargeAmount", plain(line.grossPrice)),
                            basisQuantity(line), std::move(discount));
  }
  std::vector<Opt> allowancesAndCharges;
  // Allowances come first, then charges. Both use the same element name and differ only in their
  // indicator.
  for (const auto& a : result.allowances) allowancesAndCharges.push_back(allowanceCharge(a, false, false));
  for (const auto& c : result.charges) allowancesAndCharges.push_back(allowanceCharge(c, true, false));

  // An empty rate is written as 0, so a line of a category with a rate does not lose the element.
  // For category O this value is not used.
  std::string rate = line.vatRate.empty() ? std::string("0") : line.vatRate;
  const Exemption exemption = exemptionFor(extendedCalc, OptString(line.vatCategory));
  return optionalElement(
      "ram:IncludedSupplyChainTradeLineItem",
      optionalElement("ram:AssociatedDocumentLineDocument", leaf("ram:LineID", line.id),
                      optionalElement("ram:IncludedNote", leaf("ram:Content", line.note))),
      optionalElement("ram:SpecifiedTradeProduct", leaf("ram:SellerAssignedID", line.sellerItemId),
                      leaf("ram:Name", line.name), leaf("ram:Description", line.description)),
      optionalElement("ram:SpecifiedLineTradeAgreement",
                      optionalElement("ram:BuyerOrderReferencedDocument", leaf("ram:LineID", line.orderLineReference)),
                      std::move(gross),
                      optionalElement("ram:NetPriceProductTradePrice", leaf("ram:ChargeAmount", plain(line.netPrice)),
                                      basisQuantity(line))),
      optionalElement("ram:SpecifiedLineTradeDelivery",
                      optionalElement("ram:BilledQuantity", attr("unitCode", line.unitCode), plain(line.quantity))),
      optionalElement(
          "ram:SpecifiedLineTradeSettlement",
          optionalElement("ram:ApplicableTradeTax", leaf("ram:TypeCode", "VAT"), leaf("ram:ExemptionReason", exemption.text),
                          leaf("ram:CategoryCode", line.vatCategory), leaf("ram:ExemptionReasonCode", exemption.code),
                          line.vatCategory == "O" ? Opt() : leaf("ram:RateApplicablePercent", plain(rate))),
          period(line.period), std::move(allowancesAndCharges),
          optionalElement("ram:SpecifiedTradeSettlementLineMonetarySummation",
                          leaf("ram:LineTotalAmount", result.netAmount))));
}

// One of three shapes is chosen: a single means with the debited account for a direct debit, a
// single means with just the type code when there are no accounts, or one means for each credit
// transfer. The reader relies on these shapes when it rebuilds the payment.
std::vector<Opt> paymentMeans(const Invoice& inv) {
  std::vector<Opt> out;
  if (!inv.payment) return out;
  const auto& payment = *inv.payment;
  // Tested first, so credit transfers are not written when a direct debit is present.
  if (payment.directDebit) {
    out.push_back(optionalElement("ram:SpecifiedTradeSettlementPaymentMeans", leaf("ram:TypeCode", payment.meansCode),
                                  optionalElement("ram:PayerPartyDebtorFinancialAccount",
                                                  leaf("ram:IBANID", withoutSpace(payment.directDebit->debitedIban)))));
  } else if (payment.creditTransfers.empty()) {
    out.push_back(optionalElement("ram:SpecifiedTradeSettlementPaymentMeans", leaf("ram:TypeCode", payment.meansCode)));
  } else {
    // The element holds a single payee account, so several accounts need several elements, each
    // repeating the same type code. Two transfers under code 58 give two means, both with TypeCode
    // 58.
    for (const auto& ct : payment.creditTransfers) {
      out.push_back(optionalElement(
          "ram:SpecifiedTradeSettlementPaymentMeans", leaf("ram:TypeCode", payment.meansCode),
          optionalElement("ram:PayeePartyCreditorFinancialAccount", leaf("ram:IBANID", withoutSpace(ct.iban)),
                          leaf("ram:AccountName", ct.accountName)),
          optionalElement("ram:PayeeSpecifiedCreditorFinancialInstitution", leaf("ram:BICID", withoutSpace(ct.bic)))));
    }
  }
  return out;
}

// The element gathers values from two parts of the invoice: the payment terms and the mandate of a
// direct debit. The mandate is therefore looked up even when there are no payment terms, and may
// be the only content.
Opt paymentTerms(const Invoice& inv, bool extended) {
  // Points into inv and is null without a direct debit; nothing is copied.
  const auto* debit = inv.payment && inv.payment->directDebit ? &*inv.payment->directDebit : nullptr;
  OptString description;
  OptString due;
  std::vector<Opt> discounts;
  if (inv.paymentTerms) {
    const auto& terms = *inv.paymentTerms;
    due = terms.dueDate;
    // EXTENDED has structured elements for cash discounts, so text and discounts are written
    // separately. The other formats have only the description, and there the discounts are encoded
    // into the text. Writing both forms would state each discount twice.
    if (extended) {
      description = terms.text;
      for (const auto& d : terms.cashDiscounts) {
        discounts.push_back(optionalElement(
            "ram:ApplicableTradePaymentDiscountTerms",
            optionalElement("ram:BasisPeriodMeasure", attr("unitCode", "DAY"), d.days),
            leaf("ram:BasisAmount", twoDecimals(d.baseAmount)), leaf("ram:CalculationPercent", plain(d.percent))));
      }
    } else {
      description = paymentTermsText(terms);
    }
  }
  return optionalElement("ram:SpecifiedTradePaymentTerms", leaf("ram:Description", std::move(description)),
                         date("ram:DueDateDateTime", due),
                         leaf("ram:DirectDebitMandateID", debit ? nonEmpty(debit->mandateReference) : OptString()),
                         std::move(discounts));
}

// Builds the complete tree in memory; serialising happens in writeCii. The calculation must come
// from the same invoice, because lines are matched by position and the totals are copied without a
// check.
Element document(const Invoice& inv, const FormatSpec& spec, const Calculation& calc) {
  // Decided once for the whole invoice: a single entry of category O is enough to drop the VAT IDs
  // of both parties.
  const bool categoryO = anyCategoryO(calc);
  const bool extended = spec.format == invoice::kFormatZugferdExtended;

  std::vector<Opt> notes;
  for (const auto& note : inv.notes) {
    notes.push_back(optionalElement("ram:IncludedNote", leaf("ram:Content", note.text), leaf("ram:SubjectCode", note.subjectCode)));
  }
  std::vector<Opt> lines;
  // Line i belongs to result i. The double bound keeps the index inside both vectors should their
  // lengths differ.
  for (std::size_t i = 0; i < inv.lines.size() && i < calc.lines.size(); ++i) {
    lines.push_back(lineItem(inv.lines[i], calc.lines[i], extended ? &calc : nullptr));
  }
  std::vector<Opt> attachments;
  for (const auto& a : inv.attachments) {
    attachments.push_back(optionalElement(
        "ram:AdditionalReferencedDocument", leaf("ram:IssuerAssignedID", a.id), leaf("ram:URIID", a.externalUri),
        leaf("ram:TypeCode", "916"), leaf("ram:Name", a.description),
        optionalElement("ram:AttachmentBinaryObject", attr("mimeCode", a.mimeCode), attr("filename", a.filename),
                        a.contentBase64)));
  }
  OptString projectName;
  // The procuring project needs a name next to its ID, but the model has only the reference, so a
  // fixed text fills the place. It is set only for a non-blank reference; otherwise the name alone
  // would produce a project element. The reader ignores the name.
  if (inv.projectReference && !detail::isBlank(*inv.projectReference)) projectName = "Project reference";

  Opt shipTo;
  if (inv.delivery) {
    shipTo = optionalElement("ram:ShipToTradeParty", leaf("ram:Name", inv.delivery->partyName), address(inv.delivery->address));
  }
  // Needed here for the creditor ID, which belongs to the settlement. The mandate of the same
  // direct debit is written by paymentTerms.
  const auto* debit = inv.payment && inv.payment->directDebit ? &*inv.payment->directDebit : nullptr;

  std::vector<Opt> taxes;
  // One ApplicableTradeTax for each entry of the calculated breakdown. The exemption reasons are
  // written in every format here; it is only their repetition on lines, allowances and charges
  // that depends on EXTENDED.
  for (const auto& entry : calc.vatBreakdown) {
    taxes.push_back(optionalElement(
        "ram:ApplicableTradeTax", leaf("ram:CalculatedAmount", entry.taxAmount), leaf("ram:TypeCode", "VAT"),
        leaf("ram:ExemptionReason", entry.exemptionReasonText), leaf("ram:BasisAmount", entry.taxableAmount),
        leaf("ram:CategoryCode", entry.category), leaf("ram:ExemptionReasonCode", entry.exemptionReasonCode),
        leaf("ram:RateApplicablePercent", entry.rate)));
  }
  std::vector<Opt> documentAllowancesCharges;
  // The profile is passed on as a pointer: null keeps exemptionFor from finding anything.
  const Calculation* extendedCalc = extended ? &calc : nullptr;
  for (const auto& a : calc.allowances) documentAllowancesCharges.push_back(allowanceCharge(a, false, true, extendedCalc));
  for (const auto& c : calc.charges) documentAllowancesCharges.push_back(allowanceCharge(c, true, true, extendedCalc));

  const auto& t = calc.totals;
  // The amounts are taken from the calculation as finished strings. Whether the charge and
  // allowance totals appear depends on the invoice having such entries, not on the sum, so entries
  // that add up to zero still show their total. Rounding and prepaid amounts are left out by
  // comparing with the text "0.00", which works as long as the totals are formatted with two
  // decimals.
  auto summation = optionalElement(
      "ram:SpecifiedTradeSettlementHeaderMonetarySummation", leaf("ram:LineTotalAmount", t.lineNetTotal),
      inv.charges.empty() ? Opt() : leaf("ram:ChargeTotalAmount", t.chargeTotal),
      inv.allowances.empty() ? Opt() : leaf("ram:AllowanceTotalAmount", t.allowanceTotal),
      leaf("ram:TaxBasisTotalAmount", t.taxExclusive),
      optionalElement("ram:TaxTotalAmount", attr("currencyID", inv.currency), t.taxTotal),
      t.rounding == "0.00" ? Opt() : leaf("ram:RoundingAmount", t.rounding), leaf("ram:GrandTotalAmount", t.taxInclusive),
      t.prepaid == "0.00" ? Opt() : leaf("ram:TotalPrepaidAmount", t.prepaid), leaf("ram:DuePayableAmount", t.payable));

  std::vector<Opt> preceding;
  for (const auto& p : inv.precedingInvoices) {
    // The date is built by hand because FormattedIssueDateTime takes its DateTimeString from the
    // qdt namespace, while date() always writes udt.
    preceding.push_back(optionalElement(
        "ram:InvoiceReferencedDocument", leaf("ram:IssuerAssignedID", p.number),
        optionalElement("ram:FormattedIssueDateTime",
                        optionalElement("qdt:DateTimeString", attr("format", "102"), compactDate(p.issueDate)))));
  }

  // structuralElement is used for the frame that the schema requires, such as the header delivery
  // block, which must be present even when there is no delivery. Everything that may be absent
  // goes through optionalElement. As in the smaller elements, the argument order is the schema
  // order: in the settlement, for example, the payment means precede the taxes and the terms
  // precede the totals.
  return structuralElement(
      "rsm:CrossIndustryInvoice",
      structuralElement("rsm:ExchangedDocumentContext",
                        optionalElement("ram:BusinessProcessSpecifiedDocumentContextParameter", leaf("ram:ID", spec.businessProcessId)),
                        optionalElement("ram:GuidelineSpecifiedDocumentContextParameter", leaf("ram:ID", spec.guidelineId))),
      optionalElement("rsm:ExchangedDocument", leaf("ram:ID", inv.number), leaf("ram:TypeCode", inv.typeCode),
                      date("ram:IssueDateTime", inv.issueDate), std::move(notes)),
      structuralElement(
          "rsm:SupplyChainTradeTransaction", std::move(lines),
          structuralElement(
              "ram:ApplicableHeaderTradeAgreement", leaf("ram:BuyerReference", inv.buyerReference),
              party("ram:SellerTradeParty", inv.seller, true, categoryO),
              party("ram:BuyerTradeParty", inv.buyer, false, categoryO),
              optionalElement("ram:SellerOrderReferencedDocument", leaf("ram:IssuerAssignedID", inv.sellerOrderReference)),
              optionalElement("ram:BuyerOrderReferencedDocument", leaf("ram:IssuerAssignedID", inv.orderReference)),
              optionalElement("ram:ContractReferencedDocument", leaf("ram:IssuerAssignedID", inv.contractReference)),
              std::move(attachments),
              optionalElement("ram:SpecifiedProcuringProject", leaf("ram:ID", inv.projectReference),
                              leaf("ram:Name", std::move(projectName)))),
          structuralElement("ram:ApplicableHeaderTradeDelivery", std::move(shipTo),
                            optionalElement("ram:ActualDeliverySupplyChainEvent",
                                            date("ram:OccurrenceDateTime", inv.delivery ? inv.delivery->date : OptString()))),
          structuralElement(
              "ram:ApplicableHeaderTradeSettlement",
              leaf("ram:CreditorReferenceID", debit ? nonEmpty(debit->creditorId) : OptString()),
              leaf("ram:PaymentReference", inv.payment ? inv.payment->remittanceInfo : OptString()),
              leaf("ram:InvoiceCurrencyCode", inv.currency), paymentMeans(inv), std::move(taxes),
              period(inv.delivery ? inv.delivery->period : std::nullopt), std::move(documentAllowancesCharges),
              paymentTerms(inv, extended), std::move(summation), std::move(preceding),
              optionalElement("ram:ReceivableSpecifiedTradeAccountingAccount",
                              leaf("ram:ID", inv.buyerAccountingReference)))));
}

}  // namespace

// Encodes cash discounts in the text form that XRechnung defines. The text "Zahlbar in 30 Tagen"
// with 2 percent for 14 days becomes that text, a line break, "#SKONTO#TAGE=14#PROZENT=2.00#" and
// a final line break. A base amount of 500 appends "BASISBETRAG=500.00#" to the discount line. The
// reader takes this form apart with parsePaymentTermsText.
std::optional<std::string> paymentTermsText(const invoice::PaymentTerms& terms) {
  std::string text = terms.text ? utf8::trimJs(*terms.text) : std::string();
  // Without discounts the trimmed text is returned as it is, with no line break added. Blank text
  // gives no value, so no empty description is written.
  if (terms.cashDiscounts.empty()) {
    if (text.empty()) return std::nullopt;
    return text;
  }
  std::string out = text;
  // Each discount has to start on a line of its own. The break is added only after real text, so
  // the result does not begin with an empty line.
  if (!text.empty()) out += '\n';
  bool first = true;
  for (const auto& d : terms.cashDiscounts) {
    if (!first) out += '\n';
    first = false;
    auto percent = invoice::parseDecimal(d.percent);
    // The percentage is a fixed part of the line, so a value that cannot be parsed is written as
    // 0.00. The base amount is optional in this form, and its segment is simply left out.
    out += "#SKONTO#TAGE=" + std::to_string(d.days) + "#PROZENT=" +
           (percent ? invoice::toAmount(*percent) : std::string("0.00")) + "#";
    if (auto base = invoice::parseDecimal(d.baseAmount)) out += "BASISBETRAG=" + invoice::toAmount(*base) + "#";
  }
  // XRechnung expects the last discount line to be closed by a line break as well; the loop only
  // puts breaks between the lines.
  out += '\n';
  return out;
}

// Calculation comes first, as all totals, the VAT breakdown and the line amounts are taken from
// it. If it fails, its error is handed on and no XML is produced.
invoice::Result<std::string> writeCii(const Invoice& inv, const FormatSpec& spec) {
  auto calc = invoice::calculate(inv);
  if (!calc.ok) return invoice::Result<std::string>::failure(std::move(calc.error));
  return invoice::Result<std::string>::success(serializeXml(document(inv, spec, calc.value), ciiNamespaces()));
}

}  // namespace quittel::xml
