#pragma once
// The invoice document and the records that travel with it.
//
// An `Invoice` holds only what the user or a source document states; everything that can be
// computed (line net amounts, VAT breakdown, totals) comes from `calculate` (invoice/totals.hpp).
// Every member corresponds to an EN 16931 business term; the JSON keys are the member names.
//
// Value conventions:
// - Amounts, quantities, prices and rates are kept as the decimal strings they were given in
//   (normally `^-?\d+(\.\d+)?$`); they are parsed only where they are computed with, so a value
//   that does not parse reaches the user as a finding rather than being lost on the way.
// - Dates are "YYYY-MM-DD" strings, codes upper-case strings.
// - An optional string is std::optional: absent stays absent, and a present (possibly empty)
//   string is kept as it is, so reading and writing is lossless.
// - Optional lists are absent or non-empty: an empty std::vector is written as an absent key,
//   and an empty JSON array reads as an empty vector. `lines` is always written.
//
// JSON reading (the *FromJson functions) accepts exactly the documented keys and ignores any
// others. A missing required string reads as "" (the pre-checks report it), a missing required
// record as its default. A member of the wrong JSON type fails with CommandError("schema"),
// so a damaged document is refused as a whole instead of being half read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace quittel::invoice {

using OptString = std::optional<std::string>;

struct Address {
  OptString line1;        // BT-35 / BT-50 / BT-75
  OptString line2;        // BT-36 / BT-51 / BT-76
  OptString line3;        // BT-162 / BT-163 / BT-165
  OptString city;         // BT-37 / BT-52 / BT-77
  OptString postCode;     // BT-38 / BT-53 / BT-78
  OptString subdivision;  // BT-39 / BT-54 / BT-79
  std::string countryCode = "DE";  // BT-40 / BT-55 / BT-80, ISO 3166-1 alpha-2
  bool operator==(const Address&) const = default;
};

struct Contact {
  OptString name;   // BT-41 / BT-56
  OptString phone;  // BT-42 / BT-57
  OptString email;  // BT-43 / BT-58
  bool operator==(const Contact&) const = default;
};

struct ElectronicAddress {
  std::string value;
  std::string scheme;  // "EM" for an e-mail address
  bool operator==(const ElectronicAddress&) const = default;
};

struct PartyIdentifier {
  std::string value;
  OptString scheme;
  bool operator==(const PartyIdentifier&) const = default;
};

struct Party {
  std::string name;                          // BT-27 / BT-44
  OptString tradingName;                     // BT-28 / BT-45
  std::vector<PartyIdentifier> identifiers;  // BT-29 / BT-46
  OptString legalRegistrationId;             // BT-30 / BT-47
  OptString vatId;                           // BT-31 / BT-48
  OptString taxNumber;                       // BT-32 (seller only)
  OptString additionalLegalInfo;             // BT-33 (seller only)
  std::optional<ElectronicAddress> electronicAddress;  // BT-34 / BT-49
  Address address;                           // BG-5 / BG-8
  std::optional<Contact> contact;            // BG-6 / BG-9
  bool operator==(const Party&) const = default;
};

struct Period {
  OptString start;  // BT-73 / BT-134
  OptString end;    // BT-74 / BT-135
  bool operator==(const Period&) const = default;
};

// One allowance or charge, on a line or on the document; which of the two it is follows from
// the list that holds it. `vatCategory` and `vatRate` are used on the document level only.
struct AllowanceCharge {
  OptString amount;
  OptString baseAmount;
  OptString percent;
  OptString reason;
  OptString reasonCode;
  OptString vatCategory;
  OptString vatRate;
  bool operator==(const AllowanceCharge&) const = default;
};

struct InvoiceLine {
  std::string id;                  // BT-126
  OptString note;                  // BT-127
  std::string name;                // BT-153
  OptString description;           // BT-154
  OptString sellerItemId;          // BT-155
  std::string quantity;            // BT-129
  std::string unitCode = "C62";    // BT-130
  std::string netPrice;            // BT-146
  OptString grossPrice;            // BT-148
  OptString priceBaseQuantity;     // BT-149, absent means 1
  std::string vatCategory = "S";   // BT-151
  std::string vatRate;             // BT-152
  OptString orderLineReference;    // BT-132
  std::optional<Period> period;    // BG-26
  std::vector<AllowanceCharge> allowances;  // BG-27
  std::vector<AllowanceCharge> charges;     // BG-28
  OptString statedNetAmount;       // BT-131 as stated by a received document
  bool operator==(const InvoiceLine&) const = default;
};

struct CreditTransfer {
  std::string iban;       // BT-84
  OptString accountName;  // BT-85
  OptString bic;          // BT-86
  bool operator==(const CreditTransfer&) const = default;
};

struct DirectDebit {
  std::string mandateReference;  // BT-89
  std::string creditorId;        // BT-90
  std::string debitedIban;       // BT-91
  bool operator==(const DirectDebit&) const = default;
};

struct Payment {
  std::string meansCode;                        // BT-81, UNTDID 4461
  OptString remittanceInfo;                     // BT-83
  std::vector<CreditTransfer> creditTransfers;  // BG-17
  std::optional<DirectDebit> directDebit;       // BG-19; used instead of creditTransfers
  bool operator==(const Payment&) const = default;
};

struct CashDiscount {
  std::int64_t days = 0;  // written as a JSON number
  std::string percent;
  OptString baseAmount;
  bool operator==(const CashDiscount&) const = default;
};

struct PaymentTerms {
  OptString text;     // BT-20
  OptString dueDate;  // BT-9
  std::vector<CashDiscount> cashDiscounts;
  bool operator==(const PaymentTerms&) const = default;
};

struct Delivery {
  OptString date;                 // BT-72
  std::optional<Period> period;   // BT-73 / BT-74 ("Leistungszeitraum")
  OptString partyName;            // BT-70
  std::optional<Address> address; // BG-15
  bool operator==(const Delivery&) const = default;
};

struct InvoiceNote {
  std::string text;       // BT-22
  OptString subjectCode;  // BT-21
  bool operator==(const InvoiceNote&) const = default;
};

struct PrecedingInvoice {
  std::string number;   // BT-25
  OptString issueDate;  // BT-26
  bool operator==(const PrecedingInvoice&) const = default;
};

struct Attachment {
  std::string id;           // BT-122
  OptString description;    // BT-123
  OptString externalUri;    // BT-124
  OptString contentBase64;  // BT-125
  OptString mimeCode;
  OptString filename;
  bool operator==(const Attachment&) const = default;
};

struct VatExemption {
  std::string category;
  OptString text;  // BT-120
  OptString code;  // BT-121, VATEX
  bool operator==(const VatExemption&) const = default;
};

struct Invoice {
  std::string typeCode = "380";  // BT-3
  std::string number;            // BT-1, may be empty until assigned
  std::string issueDate;         // BT-2
  std::string currency = "EUR";  // BT-5
  std::vector<InvoiceNote> notes;                   // BG-1
  OptString buyerReference;                         // BT-10
  OptString orderReference;                         // BT-13
  OptString sellerOrderReference;                   // BT-14
  OptString contractReference;                      // BT-12
  OptString projectReference;                       // BT-11
  OptString buyerAccountingReference;               // BT-19
  std::vector<PrecedingInvoice> precedingInvoices;  // BG-3
  std::vector<Attachment> attachments;              // BG-24
  Party seller;                                     // BG-4
  Party buyer;                                      // BG-7
  std::optional<Delivery> delivery;                 // BG-13, BG-14
  std::optional<Payment> payment;                   // BG-16
  std::optional<PaymentTerms> paymentTerms;         // BT-20, BT-9
  std::vector<InvoiceLine> lines;                   // BG-25, always written
  std::vector<AllowanceCharge> allowances;          // BG-20
  std::vector<AllowanceCharge> charges;             // BG-21
  std::vector<VatExemption> vatExemptions;          // BT-120, BT-121
  OptString prepaidAmount;                          // BT-113
  OptString roundingAmount;                         // BT-114
  bool operator==(const Invoice&) const = default;
};

// Output format ids.
inline constexpr std::string_view kFormatZugferdEn16931 = "zugferd-en16931";
inline constexpr std::string_view kFormatZugferdExtended = "zugferd-extended";
inline constexpr std::string_view kFormatZugferdXrechnung = "zugferd-xrechnung";
inline constexpr std::string_view kFormatXrechnungCii = "xrechnung-cii";
inline constexpr std::string_view kFormatXrechnungUbl = "xrechnung-ubl";

bool isKnownFormat(std::string_view format);
// UBL exactly for "xrechnung-ubl"; CII otherwise.
bool isUblFormat(std::string_view format);
// "xrechnung" for ids that begin with "xrechnung", "zugferd" otherwise.
std::string formatFamily(std::string_view format);
// The German XRechnung rules (BR-DE, buyer reference) apply.
bool isXrechnungFormat(std::string_view format);
// The format has a hybrid PDF.
bool isHybridFormat(std::string_view format);

// What the editor hands to generation.
struct IssueRequest {
  Invoice invoice;
  std::string format = "xrechnung-cii";
  std::string buyerType = "company";  // "company", "authority" or "consumer"
  bool sellerIsSmallBusiness = false;
  OptString customerNumber;
  bool operator==(const IssueRequest&) const = default;
};

inline constexpr std::string_view kImportSchema = "quittel-import/1";

// The hand-over record: an IssueRequest with its schema tag and the kind of source document.
struct ImportPayload {
  std::string schema = std::string(kImportSchema);
  IssueRequest request;
  std::string source = "word";  // "word" or "excel"
  bool operator==(const ImportPayload&) const = default;
};

enum class Severity { Fatal, Error, Warning };
std::string_view severityName(Severity severity);
// "fatal", "error" or "warning"; anything else fails with CommandError("schema").
Severity parseSeverity(std::string_view text);

struct Finding {
  std::string ruleId;
  Severity severity = Severity::Error;
  std::vector<std::string> fields;  // EN 16931 references: "BT-10", "BG-25[0]/BT-129", ...
  std::string message;              // German text for the user
  OptString location;               // XPath from Schematron output
  OptString legalRef;               // e.g. "§ 14 Abs. 4 Nr. 1 UStG"
  OptString officialMessage;        // the rule's own text, when `message` is a German rendering of it
  OptString field;                  // the affected field in words, e.g. "Position 3 – Nettobetrag (BT-131)"
  OptString officialFlag;           // the Schematron's own severity when a validation scenario set another
  bool operator==(const Finding&) const = default;
};

// Success with a value, or failure with a non-empty list of findings.
template <typename T>
struct Result {
  bool ok = false;
  T value{};
  std::vector<Finding> error;

  static Result success(T v) { return Result{true, std::move(v), {}}; }
  static Result failure(std::vector<Finding> findings) { return Result{false, T{}, std::move(findings)}; }
};

// Type code titles ("Rechnung", ...); empty for an unknown code.
std::string_view typeCodeTitle(std::string_view typeCode);
bool isKnownTypeCode(std::string_view typeCode);
// German name of a VAT category for messages; the code itself for an unknown one.
std::string vatCategoryName(std::string_view category);

// The party's electronic address, else its contact e-mail with scheme "EM"; nothing when
// neither has a value (an empty or blank value counts as none).
std::optional<ElectronicAddress> effectiveElectronicAddress(const Party& party);

// Removes every white-space character (ECMAScript white space) and converts ASCII letters to
// upper case. Used for IBAN, BIC and VAT identifiers.
std::string normalizeId(std::string_view text);

// ---- JSON ----
Json toJson(const Address& v);
Json toJson(const Contact& v);
Json toJson(const ElectronicAddress& v);
Json toJson(const PartyIdentifier& v);
Json toJson(const Party& v);
Json toJson(const Period& v);
Json toJson(const AllowanceCharge& v);
Json toJson(const InvoiceLine& v);
Json toJson(const CreditTransfer& v);
Json toJson(const DirectDebit& v);
Json toJson(const Payment& v);
Json toJson(const CashDiscount& v);
Json toJson(const PaymentTerms& v);
Json toJson(const Delivery& v);
Json toJson(const InvoiceNote& v);
Json toJson(const PrecedingInvoice& v);
Json toJson(const Attachment& v);
Json toJson(const VatExemption& v);
Json toJson(const Invoice& v);
Json toJson(const IssueRequest& v);
Json toJson(const ImportPayload& v);
Json toJson(const Finding& v);
Json toJson(const std::vector<Finding>& findings);

Address addressFromJson(const Json& j);
Contact contactFromJson(const Json& j);
Party partyFromJson(const Json& j);
Period periodFromJson(const Json& j);
AllowanceCharge allowanceChargeFromJson(const Json& j);
InvoiceLine invoiceLineFromJson(const Json& j);
Payment paymentFromJson(const Json& j);
PaymentTerms paymentTermsFromJson(const Json& j);
Delivery deliveryFromJson(const Json& j);
Invoice invoiceFromJson(const Json& j);
IssueRequest issueRequestFromJson(const Json& j);
Finding findingFromJson(const Json& j);

// Reads a hand-over record. Not a JSON object: CommandError("json") for text that is no JSON;
// a `schema` other than "quittel-import/1" or no `invoice` object: CommandError("schema").
ImportPayload importPayloadFromJson(const Json& j);
ImportPayload parseImportPayload(std::string_view text);

// A Result as JSON: {"ok":true,"value":...} or {"ok":false,"error":[findings]}.
template <typename T>
Json toJson(const Result<T>& r) {
  Json out = Json::object();
  out["ok"] = r.ok;
  if (r.ok) {
    out["value"] = toJson(r.value);
  } else {
    out["error"] = toJson(r.error);
  }
  return out;
}

}  // namespace quittel::invoice
