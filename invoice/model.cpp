/*
 * Converts the invoice model to and from JSON and answers small questions about its codes. Writing
 * goes through one toJson overload per type, which nest as the types do; reading mirrors it with
 * the FromJson functions, built on a few helpers that look up a key and check its type. A wrong
 * JSON type ends the read through fail("schema"), while most missing values become empty or
 * absent, so the content still has to be judged elsewhere. Amounts and rates travel as text and
 * are never parsed here. A new field must be added on both sides, or it is lost on a round trip.
 */
#include "invoice/model.hpp"

#include <array>
#include <cmath>

#include "util/error.hpp"
#include "util/utf8.hpp"

namespace quittel::invoice {

// ---- formats, codes, names ----

bool isKnownFormat(std::string_view format) {
  return format == kFormatZugferdEn16931 || format == kFormatZugferdExtended || format == kFormatZugferdXrechnung ||
         format == kFormatXrechnungCii || format == kFormatXrechnungUbl;
}

bool isUblFormat(std::string_view format) { return format == kFormatXrechnungUbl; }

std::string formatFamily(std::string_view format) {
  // Looks at the prefix only, so an unknown format also lands in "zugferd". Where that matters,
  // isKnownFormat has to be asked first.
  return format.starts_with("xrechnung") ? "xrechnung" : "zugferd";
}

// This set and that of isHybridFormat do not overlap and together cover the formats isKnownFormat
// accepts. A new format belongs in isKnownFormat and in one of the two.
bool isXrechnungFormat(std::string_view format) {
  return format == kFormatZugferdXrechnung || format == kFormatXrechnungCii || format == kFormatXrechnungUbl;
}

bool isHybridFormat(std::string_view format) {
  return format == kFormatZugferdEn16931 || format == kFormatZugferdExtended;
}

std::string_view severityName(Severity severity) {
  switch (severity) {
    case Severity::Fatal:
      return "fatal";
    case Severity::Error:
      return "error";
    case Severity::Warning:
      return "warning";
  }
  // Reached only by a value outside the enumerators. With no default label in the switch,
  // compilers can warn when a new severity has no name.
  return "error";
}

// Inverse of severityName, with exact, case-sensitive names. A new severity needs an entry in
// both, or stored findings cannot be read back.
Severity parseSeverity(std::string_view text) {
  if (text == "fatal") return Severity::Fatal;
  if (text == "error") return Severity::Error;
  if (text == "warning") return Severity::Warning;
  fail("schema");
}

// Gives an empty view for an unlisted code, and isKnownTypeCode relies on that, so every row needs
// a title. The views refer to string literals and stay valid for the whole run. 326 and 876 share
// a title, so a title does not lead back to one code.
std::string_view typeCodeTitle(std::string_view typeCode) {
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

bool isKnownTypeCode(std::string_view typeCode) { return !typeCodeTitle(typeCode).empty(); }

std::string vatCategoryName(std::string_view category) {
  if (category == "S") return "Regelbesteuerung";
  if (category == "Z") return "Nullsatz";
  if (category == "E") return "steuerbefreit";
  if (category == "AE") return "Steuerschuldnerschaft des Leistungsempfängers";
  if (category == "K") return "innergemeinschaftliche Lieferung";
  if (category == "G") return "Ausfuhrlieferung";
  if (category == "O") return "nicht steuerbar";
  // An unlisted code is returned unchanged, so the reader of the output still sees what was given.
  return std::string(category);
}

// Prefers the party's own electronic address and falls back to the contact's e-mail with scheme
// "EM". A blank address counts as missing. Trimming serves only this test: the value returned
// keeps any surrounding white space.
std::optional<ElectronicAddress> effectiveElectronicAddress(const Party& party) {
  if (party.electronicAddress && !utf8::trimJs(party.electronicAddress->value).empty()) return party.electronicAddress;
  if (party.contact && party.contact->email && !utf8::trimJs(*party.contact->email).empty()) {
    return ElectronicAddress{*party.contact->email, "EM"};
  }
  return std::nullopt;
}

// Removes white space anywhere in the text, not only at the ends, and raises ASCII letters: " de
// 12-ab" becomes "DE12-AB". Hyphens and points stay, so callers that do not want them remove them
// afterwards.
std::string normalizeId(std::string_view text) {
  std::string out;
  // The result is never longer than the input, because each step copies, shortens or keeps the
  // byte count, so one reservation is enough.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    auto scalar = utf8::next(text, pos);
    if (!scalar) {  // keep malformed bytes as they are; they can never make an identifier valid
      out.push_back(text[pos]);
      ++pos;
      continue;
    }
    if (utf8::isJsWhiteSpace(*scalar)) continue;
    if (*scalar >= 'a' && *scalar <= 'z') {
      out.push_back(static_cast<char>(*scalar - 'a' + 'A'));
    } else {
      // Copies the whole byte sequence of the scalar, so a letter such as "ä" survives unchanged
      // and is not upper-cased.
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

// ---- writing ----

namespace {

// An absent value leaves the key out and no null is written. A present but empty string is written
// as "", which keeps the two cases apart when optString reads them back.
void put(Json& j, const char* key, const OptString& v) {
  if (v) j[key] = *v;
}

template <typename T>
void putList(Json& j, const char* key, const std::vector<T>& list) {
  // An empty list leaves no key, and list() turns a missing key back into an empty list, so
  // nothing is lost.
  if (list.empty()) return;
  Json arr = Json::array();
  for (const auto& item : list) arr.push_back(toJson(item));
  j[key] = std::move(arr);
}

template <typename T>
void putRecord(Json& j, const char* key, const std::optional<T>& v) {
  if (v) j[key] = toJson(*v);
}

}  // namespace

// Fields set with j[...] are always written, even when empty; those passed to put appear only when
// they hold a value. The other writers follow the same pattern.
Json toJson(const Address& v) {
  Json j = Json::object();
  put(j, "line1", v.line1);
  put(j, "line2", v.line2);
  put(j, "line3", v.line3);
  put(j, "city", v.city);
  put(j, "postCode", v.postCode);
  put(j, "subdivision", v.subdivision);
  j["countryCode"] = v.countryCode;
  return j;
}

Json toJson(const Contact& v) {
  Json j = Json::object();
  put(j, "name", v.name);
  put(j, "phone", v.phone);
  put(j, "email", v.email);
  return j;
}

// The nested braces become an object, not an array, because each inner pair starts with a string
// key.
Json toJson(const ElectronicAddress& v) { return Json{{"value", v.value}, {"scheme", v.scheme}}; }

Json toJson(const PartyIdentifier& v) {
  Json j = Json::object();
  j["value"] = v.value;
  put(j, "scheme", v.scheme);
  return j;
}

Json toJson(const Party& v) {
  Json j = Json::object();
  j["name"] = v.name;
  put(j, "tradingName", v.tradingName);
  putList(j, "identifiers", v.identifiers);
  put(j, "legalRegistrationId", v.legalRegistrationId);
  put(j, "vatId", v.vatId);
  put(j, "taxNumber", v.taxNumber);
  put(j, "additionalLegalInfo", v.additionalLegalInfo);
  putRecord(j, "electronicAddress", v.electronicAddress);
  // The address is a plain member, so it is written even when all its parts are empty, unlike the
  // optional contact.
  j["address"] = toJson(v.address);
  putRecord(j, "contact", v.contact);
  return j;
}

// With neither end set this gives an empty object, which record() reads back as a period that is
// present but open on both sides.
Json toJson(const Period& v) {
  Json j = Json::object();
  put(j, "start", v.start);
  put(j, "end", v.end);
  return j;
}

// Nothing in the record says whether it is a reduction or a surcharge; only the parent's key,
// "allowances" or "charges", tells. Mixing up the lists would change the meaning without any
// error.
Json toJson(const AllowanceCharge& v) {
  Json j = Json::object();
  put(j, "amount", v.amount);
  put(j, "baseAmount", v.baseAmount);
  put(j, "percent", v.percent);
  put(j, "reason", v.reason);
  put(j, "reasonCode", v.reasonCode);
  put(j, "vatCategory", v.vatCategory);
  put(j, "vatRate", v.vatRate);
  return j;
}

// Quantity, prices and rates are copied as strings, so "1.50" keeps its digits and never passes
// through binary floating point.
Json toJson(const InvoiceLine& v) {
  Json j = Json::object();
  j["id"] = v.id;
  put(j, "note", v.note);
  j["name"] = v.name;
  put(j, "description", v.description);
  put(j, "sellerItemId", v.sellerItemId);
  j["quantity"] = v.quantity;
  j["unitCode"] = v.unitCode;
  j["netPrice"] = v.netPrice;
  put(j, "grossPrice", v.grossPrice);
  put(j, "priceBaseQuantity", v.priceBaseQuantity);
  j["vatCategory"] = v.vatCategory;
  j["vatRate"] = v.vatRate;
  put(j, "orderLineReference", v.orderLineReference);
  putRecord(j, "period", v.period);
  putList(j, "allowances", v.allowances);
  putList(j, "charges", v.charges);
  put(j, "statedNetAmount", v.statedNetAmount);
  return j;
}

Json toJson(const CreditTransfer& v) {
  Json j = Json::object();
  j["iban"] = v.iban;
  put(j, "accountName", v.accountName);
  put(j, "bic", v.bic);
  return j;
}

Json toJson(const DirectDebit& v) {
  return Json{{"mandateReference", v.mandateReference}, {"creditorId", v.creditorId}, {"debitedIban", v.debitedIban}};
}

Json toJson(const Payment& v) {
  Json j = Json::object();
  j["meansCode"] = v.meansCode;
  put(j, "remittanceInfo", v.remittanceInfo);
  putList(j, "creditTransfers", v.creditTransfers);
  putRecord(j, "directDebit", v.directDebit);
  return j;
}

Json toJson(const CashDiscount& v) {
  Json j = Json::object();
  // The days are written as a JSON number, while the percentage beside them is text;
  // cashDiscountFromJson expects the same split.
  j["days"] = v.days;
  j["percent"] = v.percent;
  put(j, "baseAmount", v.baseAmount);
  return j;
}

Json toJson(const PaymentTerms& v) {
  Json j = Json::object();
  put(j, "text", v.text);
  put(j, "dueDate", v.dueDate);
  putList(j, "cashDiscounts", v.cashDiscounts);
  return j;
}

Json toJson(const Delivery& v) {
  Json j = Json::object();
  put(j, "date", v.date);
  putRecord(j, "period", v.period);
  put(j, "partyName", v.partyName);
  putRecord(j, "address", v.address);
  return j;
}

Json toJson(const InvoiceNote& v) {
  Json j = Json::object();
  j["text"] = v.text;
  put(j, "subjectCode", v.subjectCode);
  return j;
}

Json toJson(const PrecedingInvoice& v) {
  Json j = Json::object();
  j["number"] = v.number;
  put(j, "issueDate", v.issueDate);
  return j;
}

Json toJson(const Attachment& v) {
  Json j = Json::object();
  j["id"] = v.id;
  put(j, "description", v.description);
  put(j, "externalUri", v.externalUri);
  // The content is passed on in its Base64 form; it is neither decoded nor checked here.
  put(j, "contentBase64", v.contentBase64);
  put(j, "mimeCode", v.mimeCode);
  put(j, "filename", v.filename);
  return j;
}

Json toJson(const VatExemption& v) {
  Json j = Json::object();
  j["category"] = v.category;
  put(j, "text", v.text);
  put(j, "code", v.code);
  return j;
}

Json toJson(const Invoice& v) {
  Json j = Json::object();
  j["typeCode"] = v.typeCode;
  j["number"] = v.number;
  j["issueDate"] = v.issueDate;
  j["currency"] = v.currency;
  putList(j, "notes", v.notes);
  put(j, "buyerReference", v.buyerReference);
  put(j, "orderReference", v.orderReference);
  put(j, "sellerOrderReference", v.sellerOrderReference);
  put(j, "contractReference", v.contractReference);
  put(j, "projectReference", v.projectReference);
  put(j, "buyerAccountingReference", v.buyerAccountingReference);
  putList(j, "precedingInvoices", v.precedingInvoices);
  putList(j, "attachments", v.attachments);
  j["seller"] = toJson(v.seller);
  j["buyer"] = toJson(v.buyer);
  putRecord(j, "delivery", v.delivery);
  putRecord(j, "payment", v.payment);
  putRecord(j, "paymentTerms", v.paymentTerms);
  // Built by hand instead of with putList, so that "lines" is present as an empty array even when
  // the invoice has no lines.
  Json lines = Json::array();
  for (const auto& line : v.lines) lines.push_back(toJson(line));
  j["lines"] = std::move(lines);
  putList(j, "allowances", v.allowances);
  putList(j, "charges", v.charges);
  putList(j, "vatExemptions", v.vatExemptions);
  put(j, "prepaidAmount", v.prepaidAmount);
  put(j, "roundingAmount", v.roundingAmount);
  return j;
}

Json toJson(const IssueRequest& v) {
  Json j = Json::object();
  j["invoice"] = toJson(v.invoice);
  j["format"] = v.format;
  j["buyerType"] = v.buyerType;
  j["sellerIsSmallBusiness"] = v.sellerIsSmallBusiness;
  put(j, "customerNumber", v.customerNumber);
  return j;
}

// The request is spread out beside "schema" and "source", not nested under a key of its own. That
// lets importPayloadFromJson hand the same object to issueRequestFromJson. A field added to the
// request has to be written here as well as in the IssueRequest overload.
Json toJson(const ImportPayload& v) {
  Json j = Json::object();
  j["schema"] = v.schema;
  j["invoice"] = toJson(v.request.invoice);
  j["format"] = v.request.format;
  j["buyerType"] = v.request.buyerType;
  j["sellerIsSmallBusiness"] = v.request.sellerIsSmallBusiness;
  put(j, "customerNumber", v.request.customerNumber);
  j["source"] = v.source;
  return j;
}

Json toJson(const Finding& v) {
  Json j = Json::object();
  j["ruleId"] = v.ruleId;
  // Stored by name, so the text does not depend on the numeric order of the enumerators.
  j["severity"] = std::string(severityName(v.severity));
  j["fields"] = v.fields;
  j["message"] = v.message;
  put(j, "location", v.location);
  put(j, "legalRef", v.legalRef);
  put(j, "officialMessage", v.officialMessage);
  put(j, "field", v.field);
  put(j, "officialFlag", v.officialFlag);
  return j;
}

Json toJson(const std::vector<Finding>& findings) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  Json arr = Json::array();
  for (const auto& f : findings) arr.push_back(toJson(f));
  return arr;
}

// ---- reading ----

namespace {

// Treats a missing key and an explicit null alike, and every reader that uses it inherits this.
// The pointer refers into j, so it must not outlive that object.
const Json* member(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return nullptr;
  return &*it;
}

// Needed before any lookup: find on a JSON value that is not an object finds nothing, so an array
// in place of a record would otherwise read as a record with every field missing.
void requireObject(const Json& j) {
  if (!j.is_object()) fail("schema");
}

// A missing key is not an error here: it gives the fallback, which is empty unless the caller
// names one. Only a present value of another type fails, so a quantity must be "2" and not 2. A
// present "" stays empty and does not take the fallback.
std::string reqString(const Json& j, const char* key, std::string fallback = {}) {
  const Json* m = member(j, key);
  if (!m) return fallback;
  if (!m->is_string()) fail("schema");
  return m->get<std::string>();
}

OptString optString(const Json& j, const char* key) {
  const Json* m = member(j, key);
  if (!m) return std::nullopt;
  if (!m->is_string()) fail("schema");
  return m->get<std::string>();
}

// Keeps the order of the array. One bad element ends the whole read, including a null element,
// since each one goes straight to the reader. T appears only in the result, so callers must name
// it.
template <typename T, typename F>
std::vector<T> list(const Json& j, const char* key, F read) {
  std::vector<T> out;
  const Json* m = member(j, key);
  if (!m) return out;
  if (!m->is_array()) fail("schema");
  out.reserve(m->size());
  for (const auto& item : *m) out.push_back(read(item));
  return out;
}

template <typename T, typename F>
std::optional<T> record(const Json& j, const char* key, F read) {
  const Json* m = member(j, key);
  if (!m) return std::nullopt;
  // The type check is left to the reader, which rejects anything that is not an object.
  return read(*m);
}

// The braces fill the members by position, so the order here must follow the declaration of the
// type. Swapping two members of the same type would still compile and silently exchange their
// values.
PartyIdentifier partyIdentifierFromJson(const Json& j) {
  requireObject(j);
  return {reqString(j, "value"), optString(j, "scheme")};
}

ElectronicAddress electronicAddressFromJson(const Json& j) {
  requireObject(j);
  // A missing scheme stays empty; "EM" is supplied only by effectiveElectronicAddress, for an
  // address taken from the contact.
  return {reqString(j, "value"), reqString(j, "scheme")};
}

CreditTransfer creditTransferFromJson(const Json& j) {
  requireObject(j);
  return {reqString(j, "iban"), optString(j, "accountName"), optString(j, "bic")};
}

DirectDebit directDebitFromJson(const Json& j) {
  requireObject(j);
  return {reqString(j, "mandateReference"), reqString(j, "creditorId"), reqString(j, "debitedIban")};
}

CashDiscount cashDiscountFromJson(const Json& j) {
  requireObject(j);
  CashDiscount v;
  // Without "days" the member keeps its initial value.
  const Json* days = member(j, "days");
  if (days) {
    if (days->is_number_integer()) {
      v.days = days->get<std::int64_t>();
    } else if (days->is_number_float()) {
      // 14.0 equals its floor and becomes 14, while 14.5 has floor 14 and is rejected. The sign is
      // not checked, so -3.0 is read as -3.
      double d = days->get<double>();
      // A whole number written with a fraction part ("14.0") is still a whole number.
      if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9.0e15) fail("schema");
      // The limit of 9.0e15 lies just below 2^53, up to which a double holds every whole number
      // exactly, so the conversion neither rounds nor overflows.
      v.days = static_cast<std::int64_t>(d);
    } else {
      fail("schema");
    }
  }
  v.percent = reqString(j, "percent");
  v.baseAmount = optString(j, "baseAmount");
  return v;
}

InvoiceNote noteFromJson(const Json& j) {
  requireObject(j);
  return {reqString(j, "text"), optString(j, "subjectCode")};
}

PrecedingInvoice precedingFromJson(const Json& j) {
  requireObject(j);
  return {reqString(j, "number"), optString(j, "issueDate")};
}

Attachment attachmentFromJson(const Json& j) {
  requireObject(j);
  return {reqString(j, "id"),          optString(j, "description"), optString(j, "externalUri"),
          optString(j, "contentBase64"), optString(j, "mimeCode"),  optString(j, "filename")};
}

VatExemption exemptionFromJson(const Json& j) {
  requireObject(j);
  return {reqString(j, "category"), optString(j, "text"), optString(j, "code")};
}

}  // namespace

Address addressFromJson(const Json& j) {
  requireObject(j);
  Address v;
  v.line1 = optString(j, "line1");
  v.line2 = optString(j, "line2");
  v.line3 = optString(j, "line3");
  v.city = optString(j, "city");
  v.postCode = optString(j, "postCode");
  v.subdivision = optString(j, "subdivision");
  v.countryCode = reqString(j, "countryCode");
  return v;
}

Contact contactFromJson(const Json& j) {
  requireObject(j);
  return {optString(j, "name"), optString(j, "phone"), optString(j, "email")};
}

Party partyFromJson(const Json& j) {
  requireObject(j);
  Party v;
  v.name = reqString(j, "name");
  v.tradingName = optString(j, "tradingName");
  v.identifiers = list<PartyIdentifier>(j, "identifiers", partyIdentifierFromJson);
  v.legalRegistrationId = optString(j, "legalRegistrationId");
  v.vatId = optString(j, "vatId");
  v.taxNumber = optString(j, "taxNumber");
  v.additionalLegalInfo = optString(j, "additionalLegalInfo");
  v.electronicAddress = record<ElectronicAddress>(j, "electronicAddress", electronicAddressFromJson);
  if (const Json* a = member(j, "address")) {
    v.address = addressFromJson(*a);
  } else {
    // Clearing the code gives a missing address the same result as an address object without
    // "countryCode", so no default country can slip in.
    v.address = Address{};
    v.address.countryCode.clear();
  }
  v.contact = record<Contact>(j, "contact", contactFromJson);
  return v;
}

Period periodFromJson(const Json& j) {
  requireObject(j);
  return {optString(j, "start"), optString(j, "end")};
}

AllowanceCharge allowanceChargeFromJson(const Json& j) {
  requireObject(j);
  AllowanceCharge v;
  v.amount = optString(j, "amount");
  v.baseAmount = optString(j, "baseAmount");
  v.percent = optString(j, "percent");
  v.reason = optString(j, "reason");
  v.reasonCode = optString(j, "reasonCode");
  v.vatCategory = optString(j, "vatCategory");
  v.vatRate = optString(j, "vatRate");
  return v;
}

// Only JSON types are checked. A price such as "abc" is still accepted here as text.
InvoiceLine invoiceLineFromJson(const Json& j) {
  requireObject(j);
  InvoiceLine v;
  v.id = reqString(j, "id");
  v.note = optString(j, "note");
  v.name = reqString(j, "name");
  v.description = optString(j, "description");
  v.sellerItemId = optString(j, "sellerItemId");
  v.quantity = reqString(j, "quantity");
  v.unitCode = reqString(j, "unitCode");
  v.netPrice = reqString(j, "netPrice");
  v.grossPrice = optString(j, "grossPrice");
  v.priceBaseQuantity = optString(j, "priceBaseQuantity");
  v.vatCategory = reqString(j, "vatCategory");
  v.vatRate = reqString(j, "vatRate");
  v.orderLineReference = optString(j, "orderLineReference");
  v.period = record<Period>(j, "period", periodFromJson);
  v.allowances = list<AllowanceCharge>(j, "allowances", allowanceChargeFromJson);
  v.charges = list<AllowanceCharge>(j, "charges", allowanceChargeFromJson);
  v.statedNetAmount = optString(j, "statedNetAmount");
  return v;
}

Payment paymentFromJson(const Json& j) {
  requireObject(j);
  Payment v;
  v.meansCode = reqString(j, "meansCode");
  v.remittanceInfo = optString(j, "remittanceInfo");
  v.creditTransfers = list<CreditTransfer>(j, "creditTransfers", creditTransferFromJson);
  v.directDebit = record<DirectDebit>(j, "directDebit", directDebitFromJson);
  return v;
}

PaymentTerms paymentTermsFromJson(const Json& j) {
  requireObject(j);
  PaymentTerms v;
  v.text = optString(j, "text");
  v.dueDate = optString(j, "dueDate");
  v.cashDiscounts = list<CashDiscount>(j, "cashDiscounts", cashDiscountFromJson);
  return v;
}

Delivery deliveryFromJson(const Json& j) {
  requireObject(j);
  Delivery v;
  v.date = optString(j, "date");
  v.period = record<Period>(j, "period", periodFromJson);
  v.partyName = optString(j, "partyName");
  v.address = record<Address>(j, "address", addressFromJson);
  return v;
}

Invoice invoiceFromJson(const Json& j) {
  requireObject(j);
  Invoice v;
  // Type and currency have defaults in the document model; a request that leaves them out means
  // the ordinary commercial invoice in euro, not an empty code.
  v.typeCode = reqString(j, "typeCode", "380");
  v.number = reqString(j, "number");
  v.issueDate = reqString(j, "issueDate");
  v.currency = reqString(j, "currency", "EUR");
  v.notes = list<InvoiceNote>(j, "notes", noteFromJson);
  v.buyerReference = optString(j, "buyerReference");
  v.orderReference = optString(j, "orderReference");
  v.sellerOrderReference = optString(j, "sellerOrderReference");
  v.contractReference = optString(j, "contractReference");
  v.projectReference = optString(j, "projectReference");
  v.buyerAccountingReference = optString(j, "buyerAccountingReference");
  v.precedingInvoices = list<PrecedingInvoice>(j, "precedingInvoices", precedingFromJson);
  v.attachments = list<Attachment>(j, "attachments", attachmentFromJson);
  // Stands in for a missing seller or buyer, so both take the same path through partyFromJson and
  // end up with an empty name and country code. A party given as something other than an object
  // still fails.
  const Json emptyParty = Json::object();
  const Json* seller = member(j, "seller");
  const Json* buyer = member(j, "buyer");
  v.seller = partyFromJson(seller ? *seller : emptyParty);
  v.buyer = partyFromJson(buyer ? *buyer : emptyParty);
  v.delivery = record<Delivery>(j, "delivery", deliveryFromJson);
  v.payment = record<Payment>(j, "payment", paymentFromJson);
  v.paymentTerms = record<PaymentTerms>(j, "paymentTerms", paymentTermsFromJson);
  v.lines = list<InvoiceLine>(j, "lines", invoiceLineFromJson);
  v.allowances = list<AllowanceCharge>(j, "allowances", allowanceChargeFromJson);
  v.charges = list<AllowanceCharge>(j, "charges", allowanceChargeFromJson);
  v.vatExemptions = list<VatExemption>(j, "vatExemptions", exemptionFromJson);
  v.prepaidAmount = optString(j, "prepaidAmount");
  v.roundingAmount = optString(j, "roundingAmount");
  return v;
}

IssueRequest issueRequestFromJson(const Json& j) {
  requireObject(j);
  IssueRequest v;
  const Json* inv = member(j, "invoice");
  // The invoice is the one part of a request that must be present; this test also guards the
  // dereference below.
  if (!inv || !inv->is_object()) fail("schema");
  v.invoice = invoiceFromJson(*inv);
  v.format = reqString(j, "format");
  v.buyerType = reqString(j, "buyerType");
  if (const Json* small = member(j, "sellerIsSmallBusiness")) {
    // Only a real JSON boolean is accepted, so the text "true" or the number 1 fails. A missing
    // key leaves the member at its initial value.
    if (!small->is_boolean()) fail("schema");
    v.sellerIsSmallBusiness = small->get<bool>();
  }
  v.customerNumber = optString(j, "customerNumber");
  return v;
}

ImportPayload importPayloadFromJson(const Json& j) {
  if (!j.is_object()) fail("schema");
  const Json* schema = member(j, "schema");
  // Checked before anything else is read, so a payload of another kind is refused at once and not
  // half understood. The comparison is exact.
  if (!schema || !schema->is_string() || schema->get<std::string>() != kImportSchema) fail("schema");
  ImportPayload v;
  // Gets the whole object; keys the request reader does not ask for, such as "schema" and
  // "source", are ignored there.
  v.request = issueRequestFromJson(j);
  v.source = reqString(j, "source");
  return v;
}

ImportPayload parseImportPayload(std::string_view text) {
  Json j;
  try {
    j = Json::parse(text);
  } catch (const Json::exception&) {
    // Text that is not JSON is reported as "json", valid JSON of the wrong form as "schema". The
    // conversion stands outside the try block, so its own errors pass through unchanged.
    fail("json");
  }
  return importPayloadFromJson(j);
}

Finding findingFromJson(const Json& j) {
  requireObject(j);
  Finding v;
  v.ruleId = reqString(j, "ruleId");
  // A finding without a severity counts as an error, but a name that parseSeverity does not know
  // fails the read.
  v.severity = parseSeverity(reqString(j, "severity", "error"));
  v.fields = list<std::string>(j, "fields", [](const Json& f) {
    if (!f.is_string()) fail("schema");
    return f.get<std::string>();
  });
  v.message = reqString(j, "message");
  v.location = optString(j, "location");
  v.legalRef = optString(j, "legalRef");
  v.officialMessage = optString(j, "officialMessage");
  v.field = optString(j, "field");
  v.officialFlag = optString(j, "officialFlag");
  return v;
}

}  // namespace quittel::invoice
