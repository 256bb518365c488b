/*
 * Compares what a person reads on an invoice's pages with what its XML says. Both sides are
 * reduced to maps from the same field keys to text, one filled from the page recognition and one
 * from the read invoice and its XML; a key that is missing means the side has no value. The
 * comparison then joins the maps key by key, with the field table giving each key its kind and so
 * its rule of equality. The XML map also holds helper keys outside that table, which serve only as
 * second candidates for the gross amount and the streets.
 */
#include "received/visible.hpp"

#include <algorithm>

#include "invoice/decimal.hpp"
#include "invoice/german_number.hpp"
#include "invoice/totals.hpp"
#include "recognition/values.hpp"
#include "xml/dom.hpp"

namespace quittel::received {

namespace {

using recognition::germanDate;
using recognition::normalizeLabel;
using recognition::trimText;

// Joined with "seller." or "buyer." these give both the recognition's field names and the output
// keys, so they must match the keys in visibleFieldSpecs().
const std::vector<std::string> kPartyParts = {"name", "street", "postCode", "city", "vatId"};

std::optional<std::string> nonEmpty(const std::optional<std::string>& v) {
  if (!v || trimText(*v).empty()) return std::nullopt;
  return trimText(*v);
}

}  // namespace

// The order here is the order of the results when compareVisible() gets no keys. The table is
// static, so the pointers visibleFieldSpec() hands out stay valid.
const std::vector<VisibleFieldSpec>& visibleFieldSpecs() {
  static const std::vector<VisibleFieldSpec> specs = {
      {"number", "Rechnungsnummer", VisibleKind::Id},
      {"issueDate", "Rechnungsdatum", VisibleKind::Date},
      {"dueDate", "Fälligkeitsdatum", VisibleKind::Date},
      {"seller.name", "Name des Verkäufers", VisibleKind::Text},
      {"seller.street", "Straße des Verkäufers", VisibleKind::Text},
      {"seller.postCode", "Postleitzahl des Verkäufers", VisibleKind::Id},
      {"seller.city", "Ort des Verkäufers", VisibleKind::Text},
      {"seller.vatId", "USt-IdNr. des Verkäufers", VisibleKind::Id},
      {"buyer.name", "Name des Käufers", VisibleKind::Text},
      {"buyer.street", "Straße des Käufers", VisibleKind::Text},
      {"buyer.postCode", "Postleitzahl des Käufers", VisibleKind::Id},
      {"buyer.city", "Ort des Käufers", VisibleKind::Text},
      {"buyer.vatId", "USt-IdNr. des Käufers", VisibleKind::Id},
      {"iban", "IBAN", VisibleKind::Id},
      {"lineCount", "Anzahl der Positionen", VisibleKind::Count},
      {"net", "Nettosumme", VisibleKind::Amount},
      {"tax", "Umsatzsteuer", VisibleKind::Amount},
      {"gross", "Zahlbetrag", VisibleKind::Amount},
  };
  return specs;
}

// Null for a key outside the table, including the helper keys "payable" and "seller.street2";
// compareVisible() skips such keys.
const VisibleFieldSpec* visibleFieldSpec(const std::string& key) {
  for (const auto& s : visibleFieldSpecs()) {
    if (s.key == key) return &s;
  }
  return nullptr;
}

// A field below minConfidence is left out and so counts as not on the page, rather than as a
// differing value. The threshold applies to the recognised fields only, not to the line count or
// the stated totals.
std::map<std::string, std::string> visibleValues(const recognition::Recognition& r, double minConfidence) {
  std::map<std::string, std::string> out;
  auto take = [&](const std::string& key, const std::string& from) {
    auto it = r.fields.find(from);
    if (it == r.fields.end() || it->second.confidence < minConfidence) return;
    std::string v = trimText(it->second.value);
    if (!v.empty()) out[key] = v;
  };
  take("number", "number");
  take("issueDate", "issueDate");
  take("dueDate", "dueDate");
  for (const char* side : {"seller", "buyer"}) {
    for (const auto& part : kPartyParts) take(std::string(side) + "." + part, std::string(side) + "." + part);
  }
  take("iban", "iban");
  // Without lines the key stays unset; compareVisible() takes that as agreeing with a count of
  // "0".
  if (!r.invoice.lines.empty()) out["lineCount"] = std::to_string(r.invoice.lines.size());
  if (r.stated.net) out["net"] = r.stated.net->amount;
  // Pages print the tax more than once (the breakdown by rate, then the total): an amount
  // printed again counts once, and one that is the sum of all others is the total.
  std::vector<invoice::Decimal> taxes;
  for (const auto& t : r.stated.taxes) {
    // One amount that does not parse discards the whole list, because a sum over the rest would
    // pass for the full tax.
    auto d = invoice::parseDecimal(t.amount);
    if (!d) {
      taxes.clear();
      break;
    }
    bool seen = std::any_of(taxes.begin(), taxes.end(), [&](const invoice::Decimal& x) { return x == *d; });
    if (!seen) taxes.push_back(*d);
  }
  if (!taxes.empty()) {
    invoice::Decimal sum;
    for (const auto& d : taxes) sum += d;
    std::optional<invoice::Decimal> total;
    // An amount is the total when the others add up to it: 19.00, 7.00 and 26.00 sum to 52.00, and
    // 52.00 - 26.00 is 26.00, so the tax is 26.00. Two different amounts, such as 19.00 and 7.00,
    // cannot contain their own total and are added up, also to 26.00.
    for (const auto& d : taxes) {
      if (taxes.size() >= 3 && (sum - d).toFixed(2) == d.toFixed(2)) total = d;
    }
    out["tax"] = (total ? *total : sum).toFixed(2);
  }
  if (r.stated.gross) out["gross"] = r.stated.gross->amount;
  return out;
}

namespace {

// The document totals the XML states (CII monetary summation, UBL legal monetary total).
std::map<std::string, std::string> statedTotals(std::string_view xmlText) {
  std::map<std::string, std::string> out;
  if (xmlText.empty()) return out;
  auto doc = xml::parseXmlSafely(xmlText);
  if (!doc.ok) return out;
  xml::XmlElement root = doc.value.root();
  auto put = [&](const char* key, xml::XmlElement e) {
    if (!e) return;
    std::string v = trimText(e.text());
    // A text that is not a number is left out, so that invoiceValues() falls back to the computed
    // total for that key.
    if (invoice::parseDecimal(v)) out[key] = v;
  };
  if (root.localName() == "CrossIndustryInvoice") {
    xml::XmlElement settlement = root.path({"SupplyChainTradeTransaction", "ApplicableHeaderTradeSettlement"});
    xml::XmlElement sums = settlement.child("SpecifiedTradeSettlementHeaderMonetarySummation");
    if (!sums) return out;
    put("net", sums.child("TaxBasisTotalAmount"));
    // The tax total may stand twice, in the invoice and in the accounting currency.
    std::string currency = trimText(settlement.child("InvoiceCurrencyCode").text());
    // Takes the first amount in the invoice currency: with EUR as invoice currency, a USD amount
    // standing first is passed over. An amount without currencyID is accepted, and so is the first
    // one when the invoice names no currency.
    for (const auto& t : sums.children("TaxTotalAmount")) {
      auto c = t.attribute("currencyID");
      if (currency.empty() || !c || *c == currency) {
        put("tax", t);
        break;
      }
    }
    put("gross", sums.child("GrandTotalAmount"));
    put("payable", sums.child("DuePayableAmount"));
  } else if (root.localName() == "Invoice" || root.localName() == "CreditNote") {
    xml::XmlElement sums = root.child("LegalMonetaryTotal");
    if (!sums) return out;
    put("net", sums.child("TaxExclusiveAmount"));
    put("tax", root.path({"TaxTotal", "TaxAmount"}));
    put("gross", sums.child("TaxInclusiveAmount"));
    put("payable", sums.child("PayableAmount"));
  }
  return out;
}

}  // namespace

// Blank values get no key, so that they compare as missing from the XML.
std::map<std::string, std::string> invoiceValues(const invoice::Invoice& inv, std::string_view xmlText) {
  std::map<std::string, std::string> out;
  auto put = [&](const std::string& key, const std::optional<std::string>& v) {
    if (auto t = nonEmpty(v)) out[key] = *t;
  };
  put("number", inv.number);
  put("issueDate", inv.issueDate);
  if (inv.paymentTerms) put("dueDate", inv.paymentTerms->dueDate);
  for (const auto& [side, party] : {std::pair<std::string, const invoice::Party*>{"seller", &inv.seller},
                                    std::pair<std::string, const invoice::Party*>{"buyer", &inv.buyer}}) {
    put(side + ".name", party->name);
    put(side + ".street", party->address.line1);
    // Where line 1 holds a name or department ("Anna Meier"), the street is in line 2.
    put(side + ".street2", party->address.line2);
    put(side + ".postCode", party->address.postCode);
    put(side + ".city", party->address.city);
    put(side + ".vatId", party->vatId);
  }
  // Only the first credit transfer supplies the IBAN, even when the invoice lists several.
  if (inv.payment && !inv.payment->creditTransfers.empty()) put("iban", inv.payment->creditTransfers.front().iban);
  // Set even for an invoice without lines, as "0", which compareVisible() relies on to accept a
  // page that shows none.
  out["lineCount"] = std::to_string(inv.lines.size());
  auto stated = statedTotals(xmlText);
  auto calc = invoice::calculate(inv);
  // Decided for each key on its own: the total the XML states wins, and the computed one only
  // fills a gap. If the calculation failed too, the key stays missing.
  for (const char* key : {"net", "tax", "gross", "payable"}) {
    if (stated.count(key)) {
      out[key] = stated[key];
    } else if (calc.ok) {
      const auto& t = calc.value.totals;
      out[key] = std::string(key) == "net"   ? t.taxExclusive
                 : std::string(key) == "tax" ? t.taxTotal
                 : std::string(key) == "gross" ? t.taxInclusive
                                               : t.payable;
    }
  }
  return out;
}

// Amounts are equal when they agree to two decimals, so "119" matches "119.00"; if either does not
// parse, they differ. Dates and counts are compared as trimmed text without conversion, so both
// sides must already use the same notation.
bool sameVisibleValue(VisibleKind kind, const std::string& a, const std::string& b) {
  switch (kind) {
    case VisibleKind::Id:
      return invoice::normalizeId(a) == invoice::normalizeId(b);
    case VisibleKind::Text:
      return normalizeLabel(a) == normalizeLabel(b);
    case VisibleKind::Amount: {
      auto x = invoice::parseDecimal(a);
      auto y = invoice::parseDecimal(b);
      return x && y && x->toFixed(2) == y->toFixed(2);
    }
    case VisibleKind::Date:
    case VisibleKind::Count:
      return trimText(a) == trimText(b);
  }
  return false;
}

std::vector<VisibleComparison> compareVisible(const std::map<std::string, std::string>& page,
                                              const std::map<std::string, std::string>& xml,
                                              const std::vector<std::string>& keys) {
  // An empty list of keys stands for all fields of the table.
  std::vector<std::string> wanted = keys;
  if (wanted.empty()) {
    for (const auto& s : visibleFieldSpecs()) wanted.push_back(s.key);
  }
  // A missing key reads as an empty string, so the tests below need not tell missing from empty.
  auto get = [](const std::map<std::string, std::string>& m, const std::string& k) {
    auto it = m.find(k);
    return it == m.end() ? std::string() : it->second;
  };
  std::vector<VisibleComparison> out;
  for (const auto& key : wanted) {
    const VisibleFieldSpec* spec = visibleFieldSpec(key);
    // Unknown keys yield no entry, so the result can be shorter than the list asked for; match its
    // entries by key, not by position.
    if (!spec) continue;
    VisibleComparison c{key, VisibleStatus::Same, get(page, key), get(xml, key)};
    // A count the page does not show is none: an invoice without lines on the page and in the XML
    // agrees.
    if (spec->kind == VisibleKind::Count && c.page.empty() && c.xml == "0") {
      out.push_back(std::move(c));
      continue;
    }
    // A field that neither side has is agreement, not a finding.
    if (c.page.empty() && c.xml.empty()) {
      c.status = VisibleStatus::Same;
    } else if (c.page.empty()) {
      c.status = VisibleStatus::NotOnPage;
    } else if (c.xml.empty()) {
      c.status = VisibleStatus::NotInXml;
    } else {
      bool same = sameVisibleValue(spec->kind, c.page, c.xml);
      // The page may show the amount still due instead of the gross total: with 119.00 gross and
      // 69.00 payable in the XML, a page showing 69.00 counts as the same.
      if (!same && key == "gross") {
        std::string payable = get(xml, "payable");
        same = !payable.empty() && sameVisibleValue(spec->kind, c.page, payable);
      }
      // The XML may put a name or department before the street ("Anna Meier", then
      // "Lindenweg 7"): the street the page shows may be its second address line.
      if (!same && (key == "seller.street" || key == "buyer.street")) {
        std::string second = get(xml, key + "2");
        if (!second.empty() && sameVisibleValue(spec->kind, c.page, second)) {
          same = true;
          // The result carries the address line that matched, so that both values shown belong
          // together.
          c.xml = second;
        }
      }
      c.status = same ? VisibleStatus::Same : VisibleStatus::Differs;
    }
    out.push_back(std::move(c));
  }
  return out;
}

// Only reformats what has the expected form: a date needs ten characters with hyphens at positions
// 4 and 7, as in "2024-03-05", and an amount must parse. Other text is returned unchanged, so an
// odd value stays visible as it was read.
std::string displayVisibleValue(VisibleKind kind, const std::string& value) {
  if (kind == VisibleKind::Date && value.size() == 10 && value[4] == '-' && value[7] == '-') return germanDate(value);
  if (kind == VisibleKind::Amount) {
    if (invoice::parseDecimal(value)) return invoice::formatGermanAmount(value, 2);
  }
  return value;
}

}  // namespace quittel::received
