/*
 * Turns the decimal strings of an invoice into amounts, sums them, and writes the results as
 * strings and JSON. calculate goes from the lines to the document allowances and charges, then to
 * the VAT groups and last to the totals. Two objects live through that run: a FindingCollector,
 * which notes unusable numbers and lets the arithmetic go on with 0, and a Groups table, which
 * gathers net, allowances and charges by category and effective rate. The collector is checked
 * before the totals are written, so a zero put in for a bad number does not reach the caller.
 */
#include "invoice/totals.hpp"

#include <tuple>
#include <unordered_map>

#include "invoice/json_fields.hpp"

namespace quittel::invoice {

// ---- JSON ----

// The results are only written; their fields are listed as the model's are (json_fields.hpp).
namespace json {

static auto fields(Tag<AllowanceChargeResult>) {
  using S = AllowanceChargeResult;
  // OptString members go through optText and plain strings through text; a member added to the
  // struct has to be listed here to be written.
  return std::tuple{text("amount", &S::amount),           optText("baseAmount", &S::baseAmount),
                    optText("percent", &S::percent),      optText("reason", &S::reason),
                    optText("reasonCode", &S::reasonCode), optText("vatCategory", &S::vatCategory),
                    optText("vatRate", &S::vatRate)};
}

static auto fields(Tag<LineResult>) {
  using S = LineResult;
  return std::tuple{text("id", &S::id), text("netAmount", &S::netAmount), list("allowances", &S::allowances, true),
                    list("charges", &S::charges, true)};
}

static auto fields(Tag<VatBreakdownEntry>) {
  using S = VatBreakdownEntry;
  return std::tuple{text("category", &S::category),
                    text("rate", &S::rate),
                    text("taxableAmount", &S::taxableAmount),
                    text("taxAmount", &S::taxAmount),
                    optText("exemptionReasonText", &S::exemptionReasonText),
                    optText("exemptionReasonCode", &S::exemptionReasonCode)};
}

static auto fields(Tag<Totals>) {
  using S = Totals;
  return std::tuple{text("lineNetTotal", &S::lineNetTotal), text("allowanceTotal", &S::allowanceTotal),
                    text("chargeTotal", &S::chargeTotal),   text("taxExclusive", &S::taxExclusive),
                    text("taxTotal", &S::taxTotal),         text("taxInclusive", &S::taxInclusive),
                    text("prepaid", &S::prepaid),           text("rounding", &S::rounding),
                    text("payable", &S::payable)};
}

static auto fields(Tag<Calculation>) {
  using S = Calculation;
  return std::tuple{list("lines", &S::lines, true), list("allowances", &S::allowances, true),
                    list("charges", &S::charges, true), list("vatBreakdown", &S::vatBreakdown, true),
                    record("totals", &S::totals)};
}

}  // namespace json

Json toJson(const AllowanceChargeResult& v) { return json::writeRecord(v); }
Json toJson(const LineResult& v) { return json::writeRecord(v); }
Json toJson(const VatBreakdownEntry& v) { return json::writeRecord(v); }
Json toJson(const Totals& v) { return json::writeRecord(v); }
Json toJson(const Calculation& v) { return json::writeRecord(v); }

// ---- helpers ----

std::string linePath(std::size_t index, std::string_view term) {
  std::string out = "BG-25[";
  out += std::to_string(index);
  out += "]/";
  out += term;
  return out;
}

bool hasBlocking(const std::vector<Finding>& findings) {
  for (const auto& f : findings) {
    // Tests for "not a warning" rather than for errors, so a severity added later blocks by
    // default. An empty list does not block.
    if (f.severity != Severity::Warning) return true;
  }
  return false;
}

std::string numberMessage(std::string_view label, std::string_view value) {
  std::string out(label);
  out += ": „";
  out += value;
  out += "“ ist keine gültige Zahl.";
  return out;
}

Decimal FindingCollector::required(std::string_view value, const std::string& field, std::string_view label) {
  if (auto d = parseDecimal(value)) return std::move(*d);
  // The 0 returned below looks like a real 0 to the caller, so results may be used only after
  // checking that the collector is empty.
  addError("CALC-NUMBER", {field}, numberMessage(label, value));
  return Decimal();
}

Decimal FindingCollector::required(const OptString& value, const std::string& field, std::string_view label) {
  // A missing value takes the same path as an empty text, so parseDecimal decides on both.
  return required(value ? std::string_view(*value) : std::string_view(), field, label);
}

// Text that is present but unusable gives 0 with a finding, not nullopt; callers that branch on
// presence therefore still see the field as supplied.
std::optional<Decimal> FindingCollector::optional(const OptString& value, const std::string& field,
                                                  std::string_view label) {
  if (!value || value->empty()) return std::nullopt;
  return required(std::string_view(*value), field, label);
}

void FindingCollector::addError(std::string ruleId, std::vector<std::string> fields, std::string message) {
  Finding f;
  f.ruleId = std::move(ruleId);
  f.severity = Severity::Error;
  f.fields = std::move(fields);
  f.message = std::move(message);
  findings_.push_back(std::move(f));
}

Decimal effectiveRate(std::string_view category, const Decimal& rate) { return category == "S" ? rate : Decimal(); }

// ---- calculate ----

namespace {

const Decimal& hundred() {
  static const Decimal value(100);
  return value;
}

// Running sums of one VAT group. lineNet is filled while the lines are read; allowances and
// charges stay 0 until all document-level entries have been valued.
struct VatGroup {
  std::string category;
  Decimal rate;
  Decimal lineNet;
  Decimal allowances;
  Decimal charges;
};

// Keeps the groups in a vector for their order and a map from key to position for the lookup.
// Callers hold positions, not references, because adding a group may move the vector's elements;
// groups are never removed, so a position stays valid.
class Groups {
 public:
  // The group of (category, effective rate), created when missing; groups keep creation order.
  std::size_t find(const std::string& category, const Decimal& rate) {
    std::string key = category;
    key += '|';
    // The rate enters the key in plain form, so "19" and "19.00" both give "S|19" and share a
    // group.
    key += toPlain(rate);
    // size() is taken before the push_back, so a new key gets the position its group is about to
    // occupy.
    auto [it, inserted] = index_.try_emplace(std::move(key), groups_.size());
    if (inserted) groups_.push_back(VatGroup{category, rate, Decimal(), Decimal(), Decimal()});
    return it->second;
  }
  VatGroup& operator[](std::size_t i) { return groups_[i]; }
  const std::vector<VatGroup>& all() const { return groups_; }

 private:
  std::vector<VatGroup> groups_;
  std::unordered_map<std::string, std::size_t> index_;
};

// The allowance/charge rule: value of one allowance or charge and its result record.
Decimal allowanceCharge(const AllowanceCharge& ac, const Decimal& defaultBase, const std::string& ref,
                        FindingCollector& collector, AllowanceChargeResult& result) {
  // All three numbers are read before one is chosen, so a bad percentage is reported even when the
  // amount decides.
  std::optional<Decimal> percent = collector.optional(ac.percent, ref, "Prozentsatz");
  std::optional<Decimal> base = collector.optional(ac.baseAmount, ref, "Basisbetrag");
  std::optional<Decimal> amount = collector.optional(ac.amount, ref, "Betrag");
  Decimal value;
  // A supplied amount wins over a percentage. An unreadable amount also lands here, as 0, and so
  // does not add CALC-ALLOWANCE on top of its CALC-NUMBER.
  if (amount) {
    value = round2(*amount);
  } else if (percent) {
    // Storing the default in base also makes it appear as baseAmount in the result. With a default
    // base of 200 and 10 percent the value is 20.00.
    if (!base) base = defaultBase;
    value = round2(*base * *percent / hundred());
  } else {
    collector.addError("CALC-ALLOWANCE", {ref}, "Für einen Ab- oder Zuschlag fehlt der Betrag oder der Prozentsatz.");
  }
  result.amount = toAmount(value);
  if (base && percent) result.baseAmount = toAmount(*base);
  if (percent) result.percent = toPlain(*percent);
  result.reason = ac.reason;
  result.reasonCode = ac.reasonCode;
  result.vatCategory = ac.vatCategory;
  if (ac.vatRate) {
    // The rate is only echoed here and does not enter the value; text that parseDecimal rejects
    // leaves vatRate unset without a finding.
    if (auto rate = parseDecimal(*ac.vatRate)) result.vatRate = toPlain(*rate);
  }
  return value;
}

// Combined with linePath this gives nested references: linePath(0, indexed("BG-27", 1)) is
// "BG-25[0]/BG-27[1]".
std::string indexed(const char* group, std::size_t j) {
  std::string out = group;
  out += '[';
  out += std::to_string(j);
  out += ']';
  return out;
}

}  // namespace

Result<Calculation> calculate(const Invoice& invoice) {
  FindingCollector collector;
  Calculation calc;
  Groups groups;
  Decimal lineNetTotal;

  // Line fields are parsed first and get their field reference only when they fail.
  auto readLine = [&](const std::string& value, std::size_t i, const char* term, const char* label) -> Decimal {
    if (auto d = parseDecimal(value)) return std::move(*d);
    // Parses the text a second time; it fails again, and that is what adds the finding.
    return collector.required(value, linePath(i, term), label);
  };
  // Maps the raw category and rate texts to a position in groups, which saves building the plain
  // rate for each line.
  std::unordered_map<std::string, std::size_t> groupOfText;

  // 1. Lines.
  calc.lines.reserve(invoice.lines.size());
  for (std::size_t i = 0; i < invoice.lines.size(); ++i) {
    const InvoiceLine& line = invoice.lines[i];
    Decimal q = readLine(line.quantity, i, "BT-129", "Menge");
    Decimal p = readLine(line.netPrice, i, "BT-146", "Einzelpreis");
    std::optional<Decimal> b;
    if (line.priceBaseQuantity && !line.priceBaseQuantity->empty()) {
      b = readLine(*line.priceBaseQuantity, i, "BT-149", "Preisbasismenge");
    }
    Decimal rate = readLine(line.vatRate, i, "BT-152", "Steuersatz");
    // The rate is parsed before this step, so an unreadable one is reported even for a category
    // that sets it to 0. Lines of category "E" with "19" and "0" end up in the same group.
    rate = effectiveRate(line.vatCategory, rate);
    if (!b) b = Decimal(1);

    Decimal net;
    // Tested before the division; net stays 0 so that the rest of the line can still be checked.
    if (b->isZero()) {
      collector.addError("CALC-BASEQTY", {linePath(i, "BT-149")}, "Die Preisbasismenge darf nicht 0 sein.");
    } else {
      // The price applies to b units: 3 pieces at 25.00 per 100 give 3 * 0.25 = 0.75.
      net = round2(q * (p / *b));
    }

    LineResult result;
    result.id = line.id;
    Decimal computed = net;
    result.allowances.reserve(line.allowances.size());
    for (std::size_t j = 0; j < line.allowances.size(); ++j) {
      AllowanceChargeResult r;
      // Percentages take net as their default base, not the running value, so they do not
      // compound: 100.00 with two allowances of 10 percent gives 80.00, not 81.00.
      computed -= allowanceCharge(line.allowances[j], net, linePath(i, indexed("BG-27", j)), collector, r);
      result.allowances.push_back(std::move(r));
    }
    result.charges.reserve(line.charges.size());
    for (std::size_t j = 0; j < line.charges.size(); ++j) {
      AllowanceChargeResult r;
      computed += allowanceCharge(line.charges[j], net, linePath(i, indexed("BG-28", j)), collector, r);
      result.charges.push_back(std::move(r));
    }

    Decimal lineNet = computed;
    // A stated net amount replaces the computed one from here on; the allowances and charges of
    // the line stay in its result record.
    if (line.statedNetAmount && !line.statedNetAmount->empty()) {
      if (auto stated = collector.optional(line.statedNetAmount, linePath(i, "BT-131"), "Positionsbetrag")) {
        lineNet = std::move(*stated);
      }
    }
    // Most lines repeat a few category/rate texts; the group of a text pair is looked up once.
    std::string textKey = line.vatCategory;
    // The separator keeps the two texts apart in the key. "19" and "19.0" are different keys here,
    // but groups.find leads both to the same group.
    textKey += '\x1f';
    textKey += line.vatRate;
    auto cached = groupOfText.find(textKey);
    std::size_t group;
    if (cached != groupOfText.end()) {
      group = cached->second;
    } else {
      group = groups.find(line.vatCategory, rate);
      groupOfText.emplace(std::move(textKey), group);
    }
    // The group takes the unrounded value and the document total the rounded one. They differ when
    // a stated amount has more than two decimals: 10.004 adds 10.004 to the group and 10.00 to
    // lineNetTotal.
    groups[group].lineNet += lineNet;
    Decimal rounded = round2(lineNet);
    result.netAmount = toAmount(rounded);
    lineNetTotal += rounded;
    calc.lines.push_back(std::move(result));
  }

  // 3. Document allowances, then charges. The default base of a percentage is the line net of
  // the group as it stands after the lines; the values join the groups only afterwards.
  struct Pending {
    std::size_t group;
    Decimal value;
  };
  auto documentLevel = [&](const std::vector<AllowanceCharge>& list, const char* term,
                           std::vector<AllowanceChargeResult>& results, std::vector<Pending>& pending) {
    for (std::size_t j = 0; j < list.size(); ++j) {
      const AllowanceCharge& ac = list[j];
      std::string ref = indexed(term, j);
      const bool hasCategory = ac.vatCategory && !ac.vatCategory->empty();
      if (!hasCategory) {
        collector.addError("CALC-DOC-AC-VAT", {ref},
                           "Für einen Ab- oder Zuschlag auf die Gesamtrechnung fehlt die Steuerkategorie.");
      }
      // Falls back to "S" so the remaining numbers of the entry are still checked; the finding
      // added above already makes the calculation fail.
      const std::string category = hasCategory ? *ac.vatCategory : std::string("S");
      Decimal rate = collector.optional(ac.vatRate, ref, "Steuersatz").value_or(Decimal());
      rate = effectiveRate(category, rate);
      // May create a group that no line belongs to. Its lineNet is 0, so a percentage without a
      // base of its own then yields 0.
      std::size_t group = groups.find(category, rate);
      AllowanceChargeResult r;
      Decimal value = allowanceCharge(ac, groups[group].lineNet, ref, collector, r);
      // Overwrites what allowanceCharge copied from the input with the category and effective rate
      // really used for the group.
      r.vatCategory = category;
      r.vatRate = toPlain(rate);
      results.push_back(std::move(r));
      pending.push_back({group, std::move(value)});
    }
  };
  std::vector<Pending> allowances, charges;
  // Allowances come first: a group first met here takes its place in the VAT breakdown by this
  // order, and findings follow it too.
  documentLevel(invoice.allowances, "BG-20", calc.allowances, allowances);
  documentLevel(invoice.charges, "BG-21", calc.charges, charges);
  Decimal allowanceTotal, chargeTotal;
  for (auto& a : allowances) {
    groups[a.group].allowances += a.value;
    allowanceTotal += a.value;
  }
  for (auto& c : charges) {
    groups[c.group].charges += c.value;
    chargeTotal += c.value;
  }

  // 4. VAT breakdown, rounded once per group.
  Decimal taxTotal;
  for (const VatGroup& g : groups.all()) {
    Decimal taxable = g.lineNet - g.allowances + g.charges;
    // With a line net of 100, an allowance of 10 and a charge of 5 at 19 percent, taxable is 95
    // and tax 18.05.
    Decimal tax = round2(taxable * g.rate / hundred());
    VatBreakdownEntry entry;
    entry.category = g.category;
    entry.rate = toPlain(g.rate);
    entry.taxableAmount = toAmount(taxable);
    entry.taxAmount = toAmount(tax);
    // Where a category has several exemption entries, the last one counts.
    for (auto it = invoice.vatExemptions.rbegin(); it != invoice.vatExemptions.rend(); ++it) {
      if (it->category != g.category) continue;
      if (it->text && !it->text->empty()) entry.exemptionReasonText = it->text;
      if (it->code && !it->code->empty()) entry.exemptionReasonCode = it->code;
      // Stops at the first match from the back even when its text and code are empty; earlier
      // entries of the category do not fill the gaps.
      break;
    }
    taxTotal += tax;
    calc.vatBreakdown.push_back(std::move(entry));
  }

  // 5. Totals, from the rounded amounts.
  Decimal taxExclusive = lineNetTotal - allowanceTotal + chargeTotal;
  Decimal taxInclusive = taxExclusive + taxTotal;
  Decimal prepaid = round2(collector.optional(invoice.prepaidAmount, "BT-113", "Anzahlung").value_or(Decimal()));
  Decimal rounding = round2(collector.optional(invoice.roundingAmount, "BT-114", "Rundungsbetrag").value_or(Decimal()));
  Decimal payable = taxInclusive - prepaid + rounding;

  // Has to stay behind the reading of prepaid and rounding, the last numbers parsed, so that one
  // run reports the findings of all steps together.
  if (!collector.empty()) return failure<Calculation>(collector.take());

  calc.totals.lineNetTotal = toAmount(lineNetTotal);
  calc.totals.allowanceTotal = toAmount(allowanceTotal);
  calc.totals.chargeTotal = toAmount(chargeTotal);
  calc.totals.taxExclusive = toAmount(taxExclusive);
  calc.totals.taxTotal = toAmount(taxTotal);
  calc.totals.taxInclusive = toAmount(taxInclusive);
  calc.totals.prepaid = toAmount(prepaid);
  calc.totals.rounding = toAmount(rounding);
  calc.totals.payable = toAmount(payable);
  return success(std::move(calc));
}

}  // namespace quittel::invoice
