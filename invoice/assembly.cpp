/*
 * Converts between the editor's texts and the invoice model, and reads and writes the JSON forms
 * of both. Lines and adjustments are converted one by one; buildInvoice then takes lines and
 * adjustments already in model form, adds the head values and settles what depends on the whole
 * invoice, such as VAT categories, line ids and the exemption entry. Missing or unusable values
 * there mostly become empty strings, defaults or absent parts, whereas JSON of the wrong shape is
 * refused with "schema".
 */
#include "invoice/assembly.hpp"

#include "invoice/decimal.hpp"
#include "invoice/identifiers.hpp"
#include "invoice/value_parsers.hpp"
#include "util/error.hpp"
#include "util/utf8.hpp"

namespace quittel::invoice {

// The order matters: buildInvoice falls back to the first entry. Two cases share category "E", so
// a category alone does not identify its case. The table is static, which keeps the pointers
// handed out by findTaxCase valid.
const std::vector<TaxCase>& taxCases() {
  static const std::vector<TaxCase> kCases{
      {"standard", "Umsatzsteuer wie in den Positionen", "S"},
      {"smallBusiness", "Kleinunternehmer (§ 19 UStG)", "E"},
      {"reverseCharge", "Steuerschuld beim Kunden (Reverse Charge)", "AE"},
      {"intraCommunitySupply", "Innergemeinschaftliche Lieferung", "K"},
      {"export", "Ausfuhr in ein Land außerhalb der EU", "G"},
      {"exempt", "Steuerfrei (sonstiger Grund)", "E"},
      {"notSubject", "Nicht steuerbar", "O"},
  };
  return kCases;
}

const TaxCase* findTaxCase(std::string_view id) {
  for (const auto& c : taxCases()) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

namespace {

// Swaps the decimal point only and adds no grouping: "1234.5" becomes "1234,5".
std::string withComma(std::string text) {
  for (char& c : text) {
    if (c == '.') c = ',';
  }
  return text;
}

// ^0+(\.0+)?$
bool isZeroRate(std::string_view rate) {
  std::size_t pos = 0;
  while (pos < rate.size() && rate[pos] == '0') ++pos;
  // At least one leading zero is required, so an empty rate and ".0" do not count as zero.
  if (pos == 0) return false;
  if (pos == rate.size()) return true;
  if (rate[pos] != '.') return false;
  std::size_t fraction = ++pos;
  while (pos < rate.size() && rate[pos] == '0') ++pos;
  // "0.00" passes; "0." fails because no digit follows the point, and "0.07" fails because the
  // scan stops at the 7.
  return pos > fraction && pos == rate.size();
}

// The editor's values, trimmed once on entry. Fields that are blank after trimming are dropped, so
// for every reader a successful get means the field was really filled in.
class Values {
 public:
  explicit Values(const std::map<std::string, std::string>& raw) {
    for (const auto& [key, text] : raw) {
      std::string trimmed = utf8::trimJs(text);
      if (!trimmed.empty()) values_.emplace(key, std::move(trimmed));
    }
  }
  // The trimmed value; nothing when absent or empty.
  OptString get(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  bool has(const std::string& key) const { return values_.count(key) != 0; }

 private:
  std::map<std::string, std::string> values_;
};

// Reads the fields "<prefix>.street", "<prefix>.city" and so on. The country code is always set,
// to "DE" when none was given, while the other parts stay absent when empty.
Address addressFor(const Values& v, const std::string& prefix, bool withLine2) {
  Address a;
  OptString country = v.get(prefix + ".country");
  a.countryCode = country ? toUpperText(*country) : "DE";
  a.line1 = v.get(prefix + ".street");
  if (withLine2) a.line2 = v.get(prefix + ".line2");
  a.postCode = v.get(prefix + ".postCode");
  a.city = v.get(prefix + ".city");
  return a;
}

}  // namespace

// A number that cannot be parsed becomes an empty string instead of an error, so an unfinished
// line is still converted. The index counts from zero, the id from one.
InvoiceLine toInvoiceLine(const EditorLine& line, std::size_t index) {
  InvoiceLine out;
  out.id = std::to_string(index + 1);
  out.name = utf8::trimJs(line.name);
  out.quantity = parseGermanDecimal(line.qty).value_or("");
  out.netPrice = parseGermanDecimal(line.price).value_or("");
  out.vatRate = parseGermanDecimal(line.rate).value_or("");
  std::string unit = utf8::trimJs(line.unit);
  // A recognised unit is replaced by its code, an unknown one is kept as typed, and only an empty
  // one gets the default.
  if (auto code = normalizeUnit(unit)) {
    out.unitCode = *code;
  } else if (!unit.empty()) {
    out.unitCode = unit;
  } else {
    out.unitCode = "C62";
  }
  // Provisional: buildInvoice sets the category again from the tax case and the rate.
  out.vatCategory = "S";
  std::string description = utf8::trimJs(line.description);
  if (!description.empty()) out.description = std::move(description);
  return out;
}

// The id and VAT category are not carried over, since toInvoiceLine and buildInvoice assign them
// anew. The unit comes back as the stored code, not as the word once typed.
EditorLine toEditorLine(const InvoiceLine& line) {
  EditorLine out;
  out.name = line.name;
  out.description = line.description.value_or("");
  out.qty = withComma(line.quantity);
  out.unit = line.unitCode;
  out.price = withComma(line.netPrice);
  out.rate = withComma(line.vatRate);
  return out;
}

// The kind is not kept in the result, so the caller must put it into the matching list, allowances
// or charges.
AllowanceCharge toAllowanceCharge(const EditorAdjustment& adjustment) {
  AllowanceCharge out;
  std::optional<Decimal> amount;
  if (auto a = parseGermanDecimal(adjustment.amount)) amount = parseDecimal(*a);
  // The direction lies in the kind, not in the sign: "-5" is taken as 5.
  if (amount && amount->isNegative()) amount = -*amount;
  if (amount) out.amount = toPlain(*amount);
  std::string reason = utf8::trimJs(adjustment.reason);
  if (!reason.empty()) out.reason = std::move(reason);
  if (auto rate = parseGermanDecimal(adjustment.rate)) out.vatRate = *rate;
  auto percent = parseGermanDecimal(adjustment.percent);
  auto base = parseGermanDecimal(adjustment.base);
  auto p = percent ? parseDecimal(*percent) : std::nullopt;
  auto b = base ? parseDecimal(*base) : std::nullopt;
  // Percent and base are kept only if they reproduce the amount to the cent. With base 200 and
  // percent 10, an amount of 20 keeps both; an amount of 19 drops both and stays 19 itself. The
  // sign is already gone from the amount here, so a negative product does not match a positive
  // amount.
  if (amount && p && b && round2(*b * *p / Decimal(100)) == round2(*amount)) {
    out.percent = *percent;
    out.baseAmount = *base;
  }
  return out;
}

// The caller passes `charge` according to the list the entry came from. Absent parts become empty
// fields.
EditorAdjustment toEditorAdjustment(const AllowanceCharge& ac, bool charge) {
  EditorAdjustment out;
  out.kind = charge ? "charge" : "allowance";
  out.reason = ac.reason.value_or("");
  out.amount = withComma(ac.amount.value_or(""));
  out.rate = withComma(ac.vatRate.value_or(""));
  out.percent = withComma(ac.percent.value_or(""));
  out.base = withComma(ac.baseAmount.value_or(""));
  return out;
}

// The order of the steps counts: the buyer must be complete before the delivery address is derived
// from it, and the tax case must be known before lines, adjustments, delivery and exemption are
// handled.
BuildResult buildInvoice(const BuildInput& input) {
  const Values v(input.values);
  BuildResult result;
  Invoice& inv = result.invoice;

  // Seller: the stored party, overlaid with what the editor holds.
  Party seller;
  if (input.knownSeller) {
    seller = input.knownSeller->party;
  } else {
    seller.address = Address{};
  }
  // Name, street, post code and city replace the stored value only when filled in; an empty field
  // keeps what the stored party has.
  if (auto name = v.get("seller.name")) seller.name = *name;
  Address typed = addressFor(v, "seller", false);
  seller.address.countryCode = typed.countryCode;
  if (typed.line1) seller.address.line1 = typed.line1;
  if (typed.postCode) seller.address.postCode = typed.postCode;
  if (typed.city) seller.address.city = typed.city;
  // Here an empty field does clear the stored value, unlike the name above. The same goes for the
  // tax number and the contact.
  if (auto vat = v.get("seller.vatId")) {
    seller.vatId = normalizeId(*vat);
  } else {
    seller.vatId.reset();
  }
  seller.taxNumber = v.get("seller.taxNumber");
  Contact contact{v.get("seller.contact"), v.get("seller.phone"), v.get("seller.email")};
  // The contact is replaced as a whole. One filled field is enough, and the other two are then
  // absent instead of being taken from the stored party, so details of two people are not mixed.
  if (contact.name || contact.phone || contact.email) {
    seller.contact = contact;
  } else {
    seller.contact.reset();
  }
  // A supplier number replaces the whole list of stored identifiers; without one the list stays.
  if (auto supplier = v.get("supplierNumber")) seller.identifiers = {PartyIdentifier{*supplier, std::nullopt}};
  inv.seller = std::move(seller);

  // Buyer.
  Party buyer;
  buyer.name = v.get("buyer.name").value_or("");
  buyer.address = addressFor(v, "buyer", true);
  if (auto vat = v.get("buyer.vatId")) buyer.vatId = normalizeId(*vat);
  if (auto name = v.get("buyer.contact")) buyer.contact = Contact{name, std::nullopt, std::nullopt};
  if (auto email = v.get("buyer.email")) buyer.electronicAddress = ElectronicAddress{*email, "EM"};
  inv.buyer = std::move(buyer);

  // Tax case and lines.
  const TaxCase* taxCase = nullptr;
  if (auto id = v.get("taxCase")) taxCase = findTaxCase(*id);
  // A missing or unknown id means the standard case, so the pointer is never null from here on.
  if (!taxCase) taxCase = &taxCases().front();
  const bool standard = taxCase->id == "standard";
  bool anyExempt = false;
  inv.lines.reserve(input.lines.size());
  for (std::size_t i = 0; i < input.lines.size(); ++i) {
    InvoiceLine line = input.lines[i];
    // Ids follow the position in the list and overwrite any that came in, so they have no gaps or
    // duplicates.
    line.id = std::to_string(i + 1);
    if (standard) {
      // In the standard case the rate decides line by line: "0" or "0.00" gives "E", while "19"
      // and also an empty rate give "S".
      line.vatCategory = isZeroRate(utf8::trimJs(line.vatRate)) ? "E" : "S";
      if (line.vatCategory == "E") anyExempt = true;
    } else {
      line.vatCategory = std::string(taxCase->category);
      // Outside the standard case a typed rate is discarded: a line entered with 19 leaves here
      // with 0.
      line.vatRate = "0";
    }
    inv.lines.push_back(std::move(line));
  }
  // Allowances and charges on the whole invoice: categories as for the lines.
  for (auto [from, to] : {std::pair{&input.allowances, &inv.allowances}, std::pair{&input.charges, &inv.charges}}) {
    for (AllowanceCharge ac : *from) {
      if (standard) {
        // An adjustment without a rate is not a zero rate and gets "S".
        const bool zero = ac.vatRate && isZeroRate(utf8::trimJs(*ac.vatRate));
        ac.vatCategory = zero ? "E" : "S";
        if (zero) anyExempt = true;
      } else {
        ac.vatCategory = std::string(taxCase->category);
        ac.vatRate = "0";
      }
      to->push_back(std::move(ac));
    }
  }

  // Document head.
  auto typeCode = v.get("typeCode");
  // An unknown type code is replaced without an error.
  inv.typeCode = typeCode && isKnownTypeCode(*typeCode) ? *typeCode : "380";
  inv.number = v.get("number").value_or("");
  inv.issueDate = v.get("issueDate").value_or("");
  auto currency = v.get("currency");
  inv.currency = currency ? toUpperText(*currency) : "EUR";
  inv.buyerReference = v.get("buyerReference");
  inv.orderReference = v.get("orderReference");

  // Delivery: a period wins over a single date.
  if (auto period = v.get("deliveryPeriod")) {
    std::size_t slash = period->find('/');
    Period p;
    // Without a slash this takes the whole text as the start, and the end is left empty.
    p.start = period->substr(0, slash);
    if (slash == std::string::npos) {
      p.end = "";
    } else {
      std::size_t next = period->find('/', slash + 1);
      // Anything after a second slash is cut off: "2024-01-01/2024-01-31/x" ends on 2024-01-31.
      p.end = period->substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1);
    }
    inv.delivery = Delivery{std::nullopt, p, std::nullopt, std::nullopt};
  } else if (auto date = v.get("deliveryDate")) {
    inv.delivery = Delivery{date, std::nullopt, std::nullopt, std::nullopt};
  }
  // Delivery address (BG-15). An intra-community supply must state where the goods went; the
  // editor has no delivery address, and the goods usually go to the buyer, so the buyer's
  // address stands in (whole, since XRechnung wants city and post code of a delivery address)
  // unless another delivery country was given, which then is all the address holds.
  const auto deliveryCountry = v.get("delivery.country");
  if (deliveryCountry || taxCase->category == "K") {
    // There may be neither a period nor a date yet; the delivery then holds just the address.
    if (!inv.delivery) inv.delivery = Delivery{};
    const std::string country = deliveryCountry ? toUpperText(*deliveryCountry) : inv.buyer.address.countryCode;
    Address place;
    // Both codes are in upper case by now, so "at" typed in one field and "AT" in the other count
    // as the same country and the buyer's full address is used.
    if (country == inv.buyer.address.countryCode) {
      place = inv.buyer.address;
    } else {
      place.countryCode = country;
    }
    inv.delivery->address = std::move(place);
  }

  // Payment only with a valid IBAN.
  if (auto iban = v.get("iban"); iban && isValidIban(*iban)) {
    // With an absent or invalid IBAN the payment part is left out entirely, along with any BIC and
    // account name.
    CreditTransfer transfer;
    transfer.iban = normalizeId(*iban);
    if (auto bic = v.get("bic")) transfer.bic = normalizeId(*bic);
    transfer.accountName = v.get("accountName");
    Payment payment;
    payment.meansCode = "58";
    payment.creditTransfers.push_back(std::move(transfer));
    inv.payment = std::move(payment);
  }

  auto termsText = v.get("paymentTerms");
  auto dueDate = v.get("dueDate");
  if (termsText || dueDate) inv.paymentTerms = PaymentTerms{termsText, dueDate, {}};

  // Exemption entry.
  OptString exemptionText;
  // An empty text counts as none; the exemption entry is still written, just without a text.
  if (input.exemptionText && !input.exemptionText->empty()) exemptionText = input.exemptionText;
  if (!standard) {
    // A single entry covers the invoice, because every line and adjustment was given this one
    // category above.
    inv.vatExemptions.push_back(VatExemption{std::string(taxCase->category), exemptionText, std::nullopt});
  } else if (anyExempt) {
    // In the standard case the entry is needed only if some line or adjustment had a zero rate.
    inv.vatExemptions.push_back(VatExemption{"E", exemptionText, std::nullopt});
  }

  // Generation choices.
  auto buyerType = v.get("buyerType");
  // A valid explicit choice wins. Otherwise a buyer reference that is a valid Leitweg-ID marks an
  // authority, and everything else counts as a company.
  if (buyerType && (*buyerType == "authority" || *buyerType == "consumer" || *buyerType == "company")) {
    result.buyerType = *buyerType;
  } else if (inv.buyerReference && isValidLeitwegId(*inv.buyerReference)) {
    result.buyerType = "authority";
  } else {
    result.buyerType = "company";
  }
  result.taxCase = std::string(taxCase->id);
  result.sellerIsSmallBusiness = taxCase->id == "smallBusiness";
  result.customerNumber = v.get("customerNumber");
  return result;
}

Json toJson(const BuildResult& v) {
  Json j = Json::object();
  j["invoice"] = toJson(v.invoice);
  j["buyerType"] = v.buyerType;
  j["sellerIsSmallBusiness"] = v.sellerIsSmallBusiness;
  j["taxCase"] = v.taxCase;
  // The one key that may be missing from the answer; the other four are always written.
  if (v.customerNumber) j["customerNumber"] = *v.customerNumber;
  return j;
}

Json toJson(const EditorLine& v) {
  return Json{{"name", v.name}, {"description", v.description}, {"qty", v.qty},
              {"unit", v.unit}, {"price", v.price},             {"rate", v.rate}};
}

namespace {

// Absent and null both read as empty text. Other types are refused, so a quantity must arrive as
// "5", not as the number 5.
std::string text(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  if (!it->is_string()) fail("schema");
  return it->get<std::string>();
}

}  // namespace

EditorLine editorLineFromJson(const Json& j) {
  if (!j.is_object()) fail("schema");
  // The values are assigned by position, so this order must follow the member order of EditorLine;
  // a swap between text members would still compile.
  return {text(j, "name"), text(j, "description"), text(j, "qty"), text(j, "unit"), text(j, "price"), text(j, "rate")};
}

Json toJson(const EditorAdjustment& v) {
  return Json{{"kind", v.kind}, {"reason", v.reason},   {"amount", v.amount},
              {"rate", v.rate}, {"percent", v.percent}, {"base", v.base}};
}

EditorAdjustment editorAdjustmentFromJson(const Json& j) {
  if (!j.is_object()) fail("schema");
  EditorAdjustment out{text(j, "kind"),    text(j, "reason"),  text(j, "amount"),
                       text(j, "rate"),    text(j, "percent"), text(j, "base")};
  // A missing kind reads as empty and is refused here too, so it is the only member that must be
  // present.
  if (out.kind != "allowance" && out.kind != "charge") fail("schema");
  return out;
}

// Each member is optional: absent or null leaves the default, while a wrong type is refused.
BuildInput buildInputFromJson(const Json& j) {
  if (!j.is_object()) fail("schema");
  BuildInput in;
  if (auto it = j.find("values"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) fail("schema");
    for (const auto& [key, value] : it->items()) {
      // A null value is skipped, which buildInvoice then treats like a field left empty.
      if (value.is_null()) continue;
      if (!value.is_string()) fail("schema");
      in.values[key] = value.get<std::string>();
    }
  }
  if (auto it = j.find("lines"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) fail("schema");
    for (const auto& line : *it) in.lines.push_back(invoiceLineFromJson(line));
  }
  // Both lists have the same form and differ only in their target.
  for (auto [key, list] : {std::pair{"allowances", &in.allowances}, std::pair{"charges", &in.charges}}) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_array()) fail("schema");
    for (const auto& ac : *it) {
      if (!ac.is_object()) fail("schema");
      list->push_back(allowanceChargeFromJson(ac));
    }
  }
  if (auto it = j.find("knownSeller"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) fail("schema");
    auto party = it->find("party");
    // A known seller may be left out, but once given it must contain a party object; null is not
    // accepted for the party.
    if (party == it->end() || !party->is_object()) fail("schema");
    in.knownSeller = KnownSeller{partyFromJson(*party)};
  }
  if (auto it = j.find("exemptionText"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) fail("schema");
    in.exemptionText = it->get<std::string>();
  }
  return in;
}

}  // namespace quittel::invoice
