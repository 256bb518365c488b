/*
 * Turns the invoice records into JSON and back, and answers small questions about format ids, type
 * codes, VAT categories and identifiers. Apart from ImportPayload, which is put together by hand,
 * a record has one field list in the json namespace that serves both directions, so a key cannot
 * differ between writing and reading. The toJson and FromJson functions are thin entry points to
 * those lists. A hand-over text goes from parseImportPayload through importPayloadFromJson to the
 * issue request and the records nested in it. Input that cannot be used ends in fail with "json"
 * or "schema", not in a partly filled record. The functions share no mutable state.
 */
#include "invoice/model.hpp"

#include <array>
#include <cmath>
#include <tuple>

#include "invoice/json_fields.hpp"
#include "util/error.hpp"
#include "util/utf8.hpp"

namespace quittel::invoice {

// ---- formats, codes, names ----

bool isKnownFormat(std::string_view format) {
  // The comparison is exact and case-sensitive, so "Xrechnung-CII" is unknown. An id added to the
  // constants in model.hpp has to be added here as well, and to the predicates below that should
  // cover it.
  return format == kFormatZugferdEn16931 || format == kFormatZugferdExtended || format == kFormatZugferdXrechnung ||
         format == kFormatXrechnungCii || format == kFormatXrechnungUbl;
}

// An unknown id also gives false, so false alone does not prove that the id names a CII format;
// isKnownFormat answers that.
bool isUblFormat(std::string_view format) { return format == kFormatXrechnungUbl; }

std::string formatFamily(std::string_view format) {
  // Only the beginning of the id counts: "zugferd-xrechnung" belongs to the "zugferd" family
  // although isXrechnungFormat is true for it. An unknown or empty id also falls into "zugferd".
  return format.starts_with("xrechnung") ? "xrechnung" : "zugferd";
}

bool isXrechnungFormat(std::string_view format) {
  // Listed one by one because a prefix test would miss "zugferd-xrechnung", which begins with the
  // other family's name.
  return format == kFormatZugferdXrechnung || format == kFormatXrechnungCii || format == kFormatXrechnungUbl;
}

bool isHybridFormat(std::string_view format) {
  // "zugferd-xrechnung" is left out, so this is not the same question as formatFamily(format) ==
  // "zugferd".
  return format == kFormatZugferdEn16931 || format == kFormatZugferdExtended;
}

std::string_view severityName(Severity severity) {
  // The switch has no default label, so a compiler that warns about unhandled enumerators can
  // point here when Severity grows. These names are also the JSON form, and parseSeverity must
  // accept each of them for a finding to survive writing and reading.
  switch (severity) {
    case Severity::Fatal:
      return "fatal";
    case Severity::Error:
      return "error";
    case Severity::Warning:
      return "warning";
  }
  // Reached only with a value outside the three enumerators, for example one made by a cast.
  return "error";
}

// Inverse of severityName. The match is exact, so "Error" or an empty text is refused; fail leaves
// by exception, which is why no return follows it.
Severity parseSeverity(std::string_view text) {
  if (text == "fatal") return Severity::Fatal;
  if (text == "error") return Severity::Error;
  if (text == "warning") return Severity::Warning;
  fail("schema");
}

std::string_view typeCodeTitle(std::string_view typeCode) {
  // The views point to string literals, so a returned title stays valid for the whole run of the
  // program. Codes 326 and 876 share the title "Teilrechnung", so a title cannot be mapped back to
  // one code.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTitles{{
      {"380", "Rechnung"},
      {"381", "Rechnungskorrektur"},
      {"384", "Korrekturrechnung"},
      {"389", "Gutschrift"},
      {"326", "Teilrechnung"},
      {"875", "Teilschlussrechnung"},
      {"876", "Teilrechnung"},
      {"877", "Schlussrechnung"},
  }};
  for (const auto& [code, title] : kTitles) {
    if (code == typeCode) return title;
  }
  return {};
}

// The title table doubles as the list of known codes. An entry with an empty title would therefore
// count as unknown.
bool isKnownTypeCode(std::string_view typeCode) { return !typeCodeTitle(typeCode).empty(); }

std::string vatCategoryName(std::string_view category) {
  if (category == "S") return "Regelbesteuerung";
  if (category == "Z") return "Nullsatz";
  if (category == "E") return "steuerbefreit";
  if (category == "AE") return "Steuerschuldnerschaft des Leistungsempfängers";
  if (category == "K") return "innergemeinschaftliche Lieferung";
  if (category == "G") return "Ausfuhrlieferung";
  if (category == "O") return "nicht steuerbar";
  // An unknown category comes back unchanged, so a message can still show what was given. Since
  // the comparisons are case-sensitive, "s" yields "s" and not "Regelbesteuerung".
  return std::string(category);
}

std::optional<ElectronicAddress> effectiveElectronicAddress(const Party& party) {
  // Trimming only decides whether there is a value; the address is returned as stored, including
  // surrounding blanks. A value of "  " counts as none and lets the contact e-mail take over. The
  // scheme plays no part in the choice.
  if (party.electronicAddress && !utf8::trimJs(party.electronicAddress->value).empty()) return party.electronicAddress;
  if (party.contact && party.contact->email && !utf8::trimJs(*party.contact->email).empty()) {
    return ElectronicAddress{*party.contact->email, "EM"};
  }
  return std::nullopt;
}

// Walks the text one Unicode scalar at a time, so that white space outside ASCII is recognised
// too. For example, "de 12 ab" becomes "DE12AB". The result is not checked for being a valid
// identifier.
std::string normalizeId(std::string_view text) {
  std::string out;
  // Each step appends no more bytes than it consumes, so the input size is enough for the whole
  // output.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Remembers where the scalar begins, because utf8::next moves pos past it and the copy below
    // needs both ends.
    std::size_t start = pos;
    auto scalar = utf8::next(text, pos);
    if (!scalar) {  // keep malformed bytes as they are; they can never make an identifier valid
      out.push_back(text[pos]);
      // Moving on by a single byte guarantees that the loop ends and lets decoding resume at the
      // very next byte.
      ++pos;
      continue;
    }
    if (utf8::isJsWhiteSpace(*scalar)) continue;
    // Only ASCII letters are converted, independent of the locale. A letter such as "ä" takes the
    // other branch and keeps its original bytes.
    if (*scalar >= 'a' && *scalar <= 'z') {
      out.push_back(static_cast<char>(*scalar - 'a' + 'A'));
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

// ---- JSON ----

// One list of fields per record, for writing and reading (json_fields.hpp). Key order is the
// order written.
namespace json {

// The return type is deduced, so an overload can be used only once its body has been seen; that is
// why records stand before the records that contain them. A key left out of a list is neither
// written nor read, so a new struct member needs an entry here too.
static auto fields(Tag<Address>) {
  using S = Address;
  // countryCode is passed without a fallback value, unlike typeCode and currency in Invoice, so an
  // address object without that key does not get the "DE" of the struct's initialiser.
  return std::tuple{optText("line1", &S::line1),       optText("line2", &S::line2),
                    optText("line3", &S::line3),       optText("city", &S::city),
                    optText("postCode", &S::postCode), optText("subdivision", &S::subdivision),
                    text("countryCode", &S::countryCode)};
}

static auto fields(Tag<Contact>) {
  using S = Contact;
  return std::tuple{optText("name", &S::name), optText("phone", &S::phone), optText("email", &S::email)};
}

static auto fields(Tag<ElectronicAddress>) {
  using S = ElectronicAddress;
  return std::tuple{text("value", &S::value), text("scheme", &S::scheme)};
}

static auto fields(Tag<PartyIdentifier>) {
  using S = PartyIdentifier;
  return std::tuple{text("value", &S::value), optText("scheme", &S::scheme)};
}

static auto fields(Tag<Party>) {
  using S = Party;
  // The address is a plain record because the struct always holds one, while electronicAddress and
  // contact can be absent as a whole.
  return std::tuple{text("name", &S::name),
                    optText("tradingName", &S::tradingName),
                    list("identifiers", &S::identifiers),
                    optText("legalRegistrationId", &S::legalRegistrationId),
                    optText("vatId", &S::vatId),
                    optText("taxNumber", &S::taxNumber),
                    optText("additionalLegalInfo", &S::additionalLegalInfo),
                    optRecord("electronicAddress", &S::electronicAddress),
                    record("address", &S::address),
                    optRecord("contact", &S::contact)};
}

static auto fields(Tag<Period>) {
  using S = Period;
  return std::tuple{optText("start", &S::start), optText("end", &S::end)};
}

static auto fields(Tag<AllowanceCharge>) {
  using S = AllowanceCharge;
  return std::tuple{optText("amount", &S::amount),           optText("baseAmount", &S::baseAmount),
                    optText("percent", &S::percent),         optText("reason", &S::reason),
                    optText("reasonCode", &S::reasonCode),   optText("vatCategory", &S::vatCategory),
                    optText("vatRate", &S::vatRate)};
}

static auto fields(Tag<InvoiceLine>) {
  using S = InvoiceLine;
  // Quantities, prices and rates travel as JSON strings, so "10.00" keeps its trailing zeros,
  // which a JSON number would lose.
  return std::tuple{text("id", &S::id),
                    optText("note", &S::note),
                    text("name", &S::name),
                    optText("description", &S::description),
                    optText("sellerItemId", &S::sellerItemId),
                    text("quantity", &S::quantity),
                    text("unitCode", &S::unitCode),
                    text("netPrice", &S::netPrice),
                    optText("grossPrice", &S::grossPrice),
                    optText("priceBaseQuantity", &S::priceBaseQuantity),
                    text("vatCategory", &S::vatCategory),
                    text("vatRate", &S::vatRate),
                    optText("orderLineReference", &S::orderLineReference),
                    optRecord("period", &S::period),
                    list("allowances", &S::allowances),
                    list("charges", &S::charges),
                    optText("statedNetAmount", &S::statedNetAmount)};
}

static auto fields(Tag<CreditTransfer>) {
  using S = CreditTransfer;
  return std::tuple{text("iban", &S::iban), optText("accountName", &S::accountName), optText("bic", &S::bic)};
}

static auto fields(Tag<DirectDebit>) {
  using S = DirectDebit;
  return std::tuple{text("mandateReference", &S::mandateReference), text("creditorId", &S::creditorId),
                    text("debitedIban", &S::debitedIban)};
}

static auto fields(Tag<Payment>) {
  using S = Payment;
  // Both ways of paying are read independently; nothing here refuses a document that carries
  // credit transfers and a direct debit together.
  return std::tuple{text("meansCode", &S::meansCode), optText("remittanceInfo", &S::remittanceInfo),
                    list("creditTransfers", &S::creditTransfers), optRecord("directDebit", &S::directDebit)};
}

static auto fields(Tag<CashDiscount>) {
  using S = CashDiscount;
  // Days are a JSON number; a whole number written with a fraction part ("14.0") is still a
  // whole number.
  auto days = custom<S>(
      "days", [](Json& out, const S& v) { out = v.days; },
      [](const Json* m, S& v) {
        // A missing key leaves the member at its initial value 0.
        if (!m) return;
        if (m->is_number_integer()) {
          v.days = m->get<std::int64_t>();
          return;
        }
        // Text is refused as well: "14" in quotes is not accepted in place of 14.
        if (!m->is_number_float()) fail("schema");
        const double d = m->get<double>();
        // Rejects fractions such as 14.5 and limits the size. The bound 9.0e15 lies just below
        // 2^53 (about 9.007e15), up to which a double holds every whole number exactly, so the
        // cast that follows neither overflows nor rounds. 14.0 passes and becomes 14.
        if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9.0e15) fail("schema");
        v.days = static_cast<std::int64_t>(d);
      });
  return std::tuple{days, text("percent", &S::percent), optText("baseAmount", &S::baseAmount)};
}

static auto fields(Tag<PaymentTerms>) {
  using S = PaymentTerms;
  return std::tuple{optText("text", &S::text), optText("dueDate", &S::dueDate),
                    list("cashDiscounts", &S::cashDiscounts)};
}

static auto fields(Tag<Delivery>) {
  using S = Delivery;
  return std::tuple{optText("date", &S::date), optRecord("period", &S::period), optText("partyName", &S::partyName),
                    optRecord("address", &S::address)};
}

static auto fields(Tag<InvoiceNote>) {
  using S = InvoiceNote;
  return std::tuple{text("text", &S::text), optText("subjectCode", &S::subjectCode)};
}

static auto fields(Tag<PrecedingInvoice>) {
  using S = PrecedingInvoice;
  return std::tuple{text("number", &S::number), optText("issueDate", &S::issueDate)};
}

static auto fields(Tag<Attachment>) {
  using S = Attachment;
  // The content stays base64 text in both directions; it is neither decoded nor checked here.
  return std::tuple{text("id", &S::id),
                    optText("description", &S::description),
                    optText("externalUri", &S::externalUri),
                    optText("contentBase64", &S::contentBase64),
                    optText("mimeCode", &S::mimeCode),
                    optText("filename", &S::filename)};
}

static auto fields(Tag<VatExemption>) {
  using S = VatExemption;
  return std::tuple{text("category", &S::category), optText("text", &S::text), optText("code", &S::code)};
}

static auto fields(Tag<Invoice>) {
  using S = Invoice;
  // Type and currency have defaults in the document model; a request that leaves them out
  // means the ordinary commercial invoice in euro, not an empty code.
  return std::tuple{text("typeCode", &S::typeCode, "380"),
                    text("number", &S::number),
                    text("issueDate", &S::issueDate),
                    text("currency", &S::currency, "EUR"),
                    list("notes", &S::notes),
                    optText("buyerReference", &S::buyerReference),
                    optText("orderReference", &S::orderReference),
                    optText("sellerOrderReference", &S::sellerOrderReference),
                    optText("contractReference", &S::contractReference),
                    optText("projectReference", &S::projectReference),
                    optText("buyerAccountingReference", &S::buyerAccountingReference),
                    list("precedingInvoices", &S::precedingInvoices),
                    list("attachments", &S::attachments),
                    record("seller", &S::seller),
                    record("buyer", &S::buyer),
                    optRecord("delivery", &S::delivery),
                    optRecord("payment", &S::payment),
                    optRecord("paymentTerms", &S::paymentTerms),
                    list("lines", &S::lines, true),
                    list("allowances", &S::allowances),
                    list("charges", &S::charges),
                    list("vatExemptions", &S::vatExemptions),
                    optText("prepaidAmount", &S::prepaidAmount),
                    optText("roundingAmount", &S::roundingAmount)};
}

static auto fields(Tag<IssueRequest>) {
  using S = IssueRequest;
  // A custom field, because a request without an invoice must fail instead of going on with a
  // default one. An empty object is still accepted here and yields an invoice with type "380" and
  // currency "EUR".
  auto invoice = custom<S>(
      "invoice", [](Json& out, const S& v) { out = writeRecord(v.invoice); },
      [](const Json* m, S& v) {
        if (!m || !m->is_object()) fail("schema");
        v.invoice = readRecord<Invoice>(*m);
      });
  // A missing key keeps the struct's false. Only a real JSON boolean is accepted; 1 or "true"
  // fails.
  auto small = custom<S>(
      "sellerIsSmallBusiness", [](Json& out, const S& v) { out = v.sellerIsSmallBusiness; },
      [](const Json* m, S& v) {
        if (!m) return;
        if (!m->is_boolean()) fail("schema");
        v.sellerIsSmallBusiness = m->get<bool>();
      });
  return std::tuple{invoice, text("format", &S::format), text("buyerType", &S::buyerType), small,
                    optText("customerNumber", &S::customerNumber)};
}

static auto fields(Tag<Finding>) {
  using S = Finding;
  // Stored by name and not as the enumerator's number, so the order of Severity can change without
  // altering the JSON. A missing key reads as "error", the same default as in the struct, while an
  // unknown name fails in parseSeverity.
  auto severity = custom<S>(
      "severity", [](Json& out, const S& v) { out = std::string(severityName(v.severity)); },
      [](const Json* m, S& v) {
        if (m && !m->is_string()) fail("schema");
        v.severity = parseSeverity(m ? m->get<std::string>() : "error");
      });
  return std::tuple{text("ruleId", &S::ruleId),
                    severity,
                    list("fields", &S::fields, true),
                    text("message", &S::message),
                    optText("location", &S::location),
                    optText("legalRef", &S::legalRef),
                    optText("officialMessage", &S::officialMessage),
                    optText("field", &S::field),
                    optText("officialFlag", &S::officialFlag)};
}

}  // namespace json

// The field lists are static and thus invisible outside this source file; these overloads are the
// way to them. Being plain overloads, they also let the Result template in model.hpp pick the
// right one from the type of its value.
Json toJson(const Address& v) { return json::writeRecord(v); }
Json toJson(const Contact& v) { return json::writeRecord(v); }
Json toJson(const ElectronicAddress& v) { return json::writeRecord(v); }
Json toJson(const PartyIdentifier& v) { return json::writeRecord(v); }
Json toJson(const Party& v) { return json::writeRecord(v); }
Json toJson(const Period& v) { return json::writeRecord(v); }
Json toJson(const AllowanceCharge& v) { return json::writeRecord(v); }
Json toJson(const InvoiceLine& v) { return json::writeRecord(v); }
Json toJson(const CreditTransfer& v) { return json::writeRecord(v); }
Json toJson(const DirectDebit& v) { return json::writeRecord(v); }
Json toJson(const Payment& v) { return json::writeRecord(v); }
Json toJson(const CashDiscount& v) { return json::writeRecord(v); }
Json toJson(const PaymentTerms& v) { return json::writeRecord(v); }
Json toJson(const Delivery& v) { return json::writeRecord(v); }
Json toJson(const InvoiceNote& v) { return json::writeRecord(v); }
Json toJson(const PrecedingInvoice& v) { return json::writeRecord(v); }
Json toJson(const Attachment& v) { return json::writeRecord(v); }
Json toJson(const VatExemption& v) { return json::writeRecord(v); }
Json toJson(const Invoice& v) { return json::writeRecord(v); }
Json toJson(const IssueRequest& v) { return json::writeRecord(v); }
Json toJson(const Finding& v) { return json::writeRecord(v); }

// The hand-over record is the issue request's object with the schema tag before and the source
// after its members.
Json toJson(const ImportPayload& v) {
  Json j = Json::object();
  // Written as held in the record. importPayloadFromJson accepts only kImportSchema, so a record
  // with another tag could not be read back.
  j["schema"] = v.schema;
  // Kept in a named variable because items() refers to the object it is called on; a temporary
  // would be destroyed before the loop runs.
  Json request = toJson(v.request);
  // Moving the values spares a second copy of the invoice, which may carry large attachments. The
  // request's keys must stay distinct from "schema" and "source": a request field named "schema"
  // would overwrite the tag set above.
  for (auto& [key, value] : request.items()) j[key] = std::move(value);
  j["source"] = v.source;
  return j;
}

Json toJson(const std::vector<Finding>& findings) {
  // Starts as an explicit array so that an empty list is written as [] and not as null.
  Json arr = Json::array();
  for (const auto& f : findings) arr.push_back(toJson(f));
  return arr;
}

// Only some records have a reader of their own; others, such as CreditTransfer or Attachment, are
// read only as part of the record that contains them.
Address addressFromJson(const Json& j) { return json::readRecord<Address>(j); }
Contact contactFromJson(const Json& j) { return json::readRecord<Contact>(j); }
Party partyFromJson(const Json& j) { return json::readRecord<Party>(j); }
Period periodFromJson(const Json& j) { return json::readRecord<Period>(j); }
AllowanceCharge allowanceChargeFromJson(const Json& j) { return json::readRecord<AllowanceCharge>(j); }
InvoiceLine invoiceLineFromJson(const Json& j) { return json::readRecord<InvoiceLine>(j); }
Payment paymentFromJson(const Json& j) { return json::readRecord<Payment>(j); }
PaymentTerms paymentTermsFromJson(const Json& j) { return json::readRecord<PaymentTerms>(j); }
Delivery deliveryFromJson(const Json& j) { return json::readRecord<Delivery>(j); }
Invoice invoiceFromJson(const Json& j) { return json::readRecord<Invoice>(j); }
IssueRequest issueRequestFromJson(const Json& j) { return json::readRecord<IssueRequest>(j); }
Finding findingFromJson(const Json& j) { return json::readRecord<Finding>(j); }

ImportPayload importPayloadFromJson(const Json& j) {
  // Has to come before the member lookup, which needs an object.
  if (!j.is_object()) fail("schema");
  const Json* schema = json::member(j, "schema");
  // The tag is checked before anything else is read, and it must match in full including the
  // number after the slash, so "quittel-import/2" is refused.
  if (!schema || !schema->is_string() || schema->get<std::string>() != kImportSchema) fail("schema");
  ImportPayload v;
  // The request's keys lie beside "schema" and "source" in the same object, so the whole of j is
  // handed on. v.schema needs no assignment: its initial value is the constant just compared.
  v.request = issueRequestFromJson(j);
  v.source = json::reqString(j, "source");
  return v;
}

ImportPayload parseImportPayload(std::string_view text) {
  Json j;
  try {
    j = Json::parse(text);
  } catch (const Json::exception&) {
    // Replaces the parser's own exception, so callers see one kind of error for text that is not
    // JSON.
    fail("json");
  }
  // Stands outside the try block so that only parse errors are reported as "json". The text
  // {"schema": ends in "json", while [] is valid JSON and ends in "schema".
  return importPayloadFromJson(j);
}

}  // namespace quittel::invoice
