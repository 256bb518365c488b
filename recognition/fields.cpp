/*
 * Gathers what the recognition steps propose for each field, settles which proposal wins and
 * assembles the invoice from the result. Steps return Proposals, which a FieldCollector replays in
 * order under one shared rule of precedence. recognizeInvoice fixes the order of the steps, since
 * several of them read the fields collected so far, and then works out lines, tax case and
 * adjustments before it builds the invoice. Small text and calendar helpers for the steps stand in
 * between.
 */
#include "recognition/field_keys.hpp"
#include "recognition/fields.hpp"

#include <algorithm>
#include <cmath>

#include "invoice/identifiers.hpp"
#include "invoice/value_parsers.hpp"
#include "recognition/regex.hpp"
#include "recognition/steps.hpp"
#include "recognition/templates.hpp"
#include "recognition/text_tools.hpp"
#include "recognition/values.hpp"

namespace quittel::recognition {

using invoice::Finding;
using invoice::Severity;

std::string fieldStatus(const std::optional<RecognizedField>& field) {
  if (!field || field->value.empty()) return "missing";
  return field->confidence >= 0.9 ? "ok" : "check";
}

Json toJson(const RecognizedField& f) {
  return Json{{"value", f.value}, {"confidence", f.confidence}, {"sources", f.sources}, {"rule", f.rule}};
}

// Rounds to three decimals, so 0.8996 becomes 0.9 and already counts as "ok" in fieldStatus.
double conf(double c) { return std::round(c * 1000) / 1000; }

namespace {

// The one rule by which a proposal replaces what a field holds: when the field is empty, when
// the proposal is forced, or with strictly higher confidence (equal confidence too where the
// proposal wins ties, as a template's does).
bool replaces(const std::map<std::string, RecognizedField>& fields, const std::string& key, double confidence,
              bool force, bool winsTies = false) {
  // A missing entry is what counts as empty here, since set and force below never store a blank
  // value.
  auto it = fields.find(key);
  if (force || it == fields.end()) return true;
  return winsTies ? it->second.confidence <= confidence : it->second.confidence < confidence;
}

}  // namespace

// Every proposal that is not blank goes into the list, even one that loses here, because the
// collector weighs the list again against its own fields. The kept map only shows the step its own
// best values.
void Proposals::set(const std::string& key, const std::string& value, double confidence,
                    std::vector<std::string> sources, const std::string& rule) {
  std::string v = trimText(value);
  if (v.empty()) return;
  RecognizedField f{v, conf(confidence), std::move(sources), rule};
  // The map takes its copy first, because the next line moves the field away.
  if (replaces(kept_, key, f.confidence, false)) kept_[key] = f;
  list_.push_back(Proposal{key, std::move(f), false});
}

// Wins over a higher confidence as well, but a later set with a still higher one can replace it. A
// blank value never clears a field.
void Proposals::force(const std::string& key, const std::string& value, double confidence,
                      std::vector<std::string> sources, const std::string& rule) {
  std::string v = trimText(value);
  if (v.empty()) return;
  RecognizedField f{v, conf(confidence), std::move(sources), rule};
  kept_[key] = f;
  list_.push_back(Proposal{key, std::move(f), true});
}

std::string Proposals::value(const std::string& key) const {
  auto it = kept_.find(key);
  return it == kept_.end() ? std::string() : it->second.value;
}

void FieldCollector::set(const std::string& key, const std::string& value, double confidence,
                         std::vector<std::string> sources, const std::string& rule) {
  std::string v = trimText(value);
  if (v.empty()) return;
  // Rounding comes before the comparison: 0.9001 against a held 0.9 is a tie, and the held value
  // stays.
  confidence = conf(confidence);
  if (!replaces(fields, key, confidence, false)) return;
  fields[key] = RecognizedField{v, confidence, std::move(sources), rule};
}

void FieldCollector::force(const std::string& key, const std::string& value, double confidence,
                           std::vector<std::string> sources, const std::string& rule) {
  std::string v = trimText(value);
  if (v.empty()) return;
  fields[key] = RecognizedField{v, conf(confidence), std::move(sources), rule};
}

// Replays the proposals in the order the step made them, with their force flags, so a forced one
// also overrules what earlier steps found.
void FieldCollector::add(const Proposals& proposals) {
  for (const auto& p : proposals.list()) {
    if (replaces(fields, p.key, p.field.confidence, p.force)) fields[p.key] = p.field;
  }
}

std::string FieldCollector::value(const std::string& key) const {
  auto it = fields.find(key);
  return it == fields.end() ? std::string() : it->second.value;
}

// The items come from the grid and the reading is made from it, so the grid has to be initialised
// first; members are initialised in the order of their declaration, not of this list. isOutside
// runs parallel to items, and outside holds the indexes of the items not in the table, which is
// all of them when no table was found.
RecognitionContext::RecognitionContext(const SourceDocument& d, const RecognizeOptions& o)
    : doc(d), options(o), grid(toGrid(d)), items(grid.items()), reading(readLines(grid)) {
  isOutside.assign(items.size(), true);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (reading.table && insideTable(items[i], *reading.table)) {
      isOutside[i] = false;
    } else {
      outside.push_back(i);
    }
  }
}

// Leading, trailing and repeated white space gives no empty words: "  a  b" becomes "a" and "b".
std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> out;
  static const Regex space(R"(\s+)");
  std::size_t last = 0;
  for (const auto& m : space.searchAll(text)) {
    if (m.start > last) out.push_back(text.substr(last, m.start - last));
    last = m.end;
  }
  if (last < text.size()) out.push_back(text.substr(last));
  return out;
}

std::string upperText(const std::string& s) { return invoice::toUpperText(s); }

// Drops spaces, tabs and line ends along with the given characters: "12-34 5" without "-" becomes
// "12345". It compares bytes, so the given characters must be ASCII; the bytes of a longer
// character would also be cut out of others.
std::string removeChars(std::string s, const std::string& chars) {
  std::string out;
  for (char c : s) {
    if (chars.find(c) == std::string::npos && !(c == ' ' || c == '\t' || c == '\n' || c == '\r')) out += c;
  }
  return out;
}

namespace {

// Days from 1970-01-01 to a date of the Gregorian calendar. Years are counted from March, which
// puts the leap day last: January and February belong to the year before. For 1970-01-01 that
// gives year 1969 and day 306 of it, and the result is 0.
long long daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

// Expects YYYY-MM-DD; std::stoi throws where a part holds no number. The date becomes a day count,
// the days are added and the count is turned back, so month ends and leap years need no special
// case: 2024-01-31 plus 30 days is 2024-03-01.
std::string addDays(const std::string& iso, int days) {
  int y = std::stoi(iso.substr(0, 4)), m = std::stoi(iso.substr(5, 2)), d = std::stoi(iso.substr(8, 2));
  long long z = daysFromCivil(y, m, d) + days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long yy = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, so 10 is January, which the lines below turn into month 1 of the
  // following year.
  long long mp = (5 * doy + 2) / 153;
  int dd = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int mm = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  if (mm <= 2) ++yy;
  return isoDate(static_cast<int>(yy), mm, dd);
}

namespace {

// The seller's master data, when known, replaces what was recognised of the seller; its
// bank account is taken only when the document names none.
void applyKnownSeller(FieldCollector& fields, const KnownSellerData& known) {
  const auto& p = known.party;
  // A blank entry in the master data leaves the recognised value in place. The confidence of 1
  // keeps later proposals from replacing the field unless they are forced or win ties.
  auto put = [&](const std::string& key, const std::optional<std::string>& v) {
    if (v && !trimText(*v).empty()) fields.force(key, *v, 1, {}, "known");
  };
  put(keys::kSellerName, p.name);
  put(keys::kSellerStreet, p.address.line1);
  put(keys::kSellerPostCode, p.address.postCode);
  put(keys::kSellerCity, p.address.city);
  put(keys::kSellerCountry, p.address.countryCode);
  put(keys::kSellerVatId, p.vatId);
  put(keys::kSellerTaxNumber, p.taxNumber);
  if (p.contact) {
    put(keys::kSellerEmail, p.contact->email);
    put(keys::kSellerPhone, p.contact->phone);
    put(keys::kSellerContact, p.contact->name);
  }
  // The IBAN decides for all three fields: where the document names one, the known BIC and account
  // name stay out too, so they cannot end up beside a foreign account.
  if (!fields.has(keys::kIban) && known.payment && !known.payment->creditTransfers.empty()) {
    const auto& ct = known.payment->creditTransfers.front();
    put(keys::kIban, ct.iban);
    put(keys::kBic, ct.bic);
    put(keys::kAccountName, ct.accountName);
  }
}

}  // namespace

// Precedence: the steps in this order, a later proposal winning only with higher confidence;
// then the known seller and the template overrule what was read, and the tax case, lines,
// terms, currency and buyer type follow from the fields so far.
Recognition recognizeInvoice(const SourceDocument& doc, const RecognizeOptions& options) {
  RecognitionContext ctx(doc, options);
  FieldCollector fields;
  std::vector<Finding> findings;
  if (!ctx.reading.table) {
    findings.push_back(Finding{"RECOG-NO-TABLE", Severity::Error, {"BG-25"},
                               "Es wurde keine Positionstabelle gefunden (Kopfzeile mit Bezeichnung, Menge, Preis).",
                               std::nullopt, std::nullopt});
  }
  findings.insert(findings.end(), ctx.reading.findings.begin(), ctx.reading.findings.end());
  StatedSums stated = readStatedSums(ctx.grid, ctx.reading.table);
  // Allowance and charge rows the table ended on count where the sums did not read them.
  for (const auto& a : ctx.reading.adjustments) {
    // Two amounts count as the same when they share a grid item. Without this test, a discount row
    // that the sums had already read would be taken off twice.
    auto shares = [&](const StatedAmount& b) {
      return std::any_of(b.sources.begin(), b.sources.end(), [&](const std::string& s) {
        return std::find(a.sources.begin(), a.sources.end(), s) != a.sources.end();
      });
    };
    bool read = std::any_of(stated.adjustments.begin(), stated.adjustments.end(), shares) ||
                std::any_of(stated.adjustmentTotals.begin(), stated.adjustmentTotals.end(), shares) ||
                std::any_of(stated.taxes.begin(), stated.taxes.end(), shares) ||
                (stated.net && shares(*stated.net)) || (stated.gross && shares(*stated.gross)) ||
                (stated.lineTotal && shares(*stated.lineTotal));
    if (!read) stated.adjustments.push_back(a);
  }
  completeStatedSums(stated, ctx.reading.lineTotal);

  // Comes first because its VAT id candidates are needed by both the patterns and the parties
  // below.
  LabelledFields labelled = readLabelledFields(ctx);
  fields.add(labelled.fields);
  fields.add(readPatterns(ctx, labelled.vatCandidates));
  fields.add(readTitle(ctx));
  fields.add(readDates(ctx, fields));
  fields.add(readPaymentSentences(ctx));
  PartyReading parties = readParties(ctx, labelled.vatCandidates);
  fields.add(parties.fields);
  // Takes the fields as they stand after the parties were read, so it cannot move up to readDates.
  fields.add(monthFirstDates(ctx, fields));
  // Without a VAT id, the seller's account tells the country a five-digit post code left open.
  if (parties.seller && parties.seller->countryGuessed && fields.has(keys::kIban) && !fields.has(keys::kSellerVatId)) {
    const std::string iban = fields.value(keys::kIban);
    const std::string country = iban.substr(0, 2);
    if (country != fields.value(keys::kSellerCountry)) {
      // Forced because the guess may hold a higher confidence. At 0.75 the field is still marked
      // "check".
      fields.force(keys::kSellerCountry, country, 0.75, fields.fields.at(keys::kIban).sources, "iban-country");
    }
  }
  fields.add(readRecordColumns(ctx));

  if (options.knownSeller) applyKnownSeller(fields, *options.knownSeller);
  std::vector<RecognizedLine> lines = ctx.reading.lines;
  if (!ctx.reading.table && lines.empty() && stated.net) {
    lines = linesRightAboveTheNet(ctx.grid, *stated.net);
    // Lines found without a table head make the earlier finding about the missing table untrue, so
    // it is removed.
    if (!lines.empty()) {
      findings.erase(std::remove_if(findings.begin(), findings.end(),
                                    [](const Finding& f) { return f.ruleId == "RECOG-NO-TABLE"; }),
                     findings.end());
    }
  }
  if (options.tpl) {
    for (auto& [key, field] : applyTemplate(doc, *options.tpl)) {
      // The template wins ties, yet against the known seller's values, held at confidence 1, it
      // needs a confidence of 1 itself.
      if (replaces(fields.fields, key, field.confidence, false, true)) fields.fields[key] = field;
    }
    applyRenames(lines, *options.tpl);
  }

  fields.add(readCurrency(ctx));
  // EUR serves only the calculations here; the currency field itself stays empty when nothing was
  // read.
  const std::string currency = fields.has(keys::kCurrency) ? fields.value(keys::kCurrency) : std::string("EUR");
  std::optional<Finding> mismatch = reconcileLines(lines, stated, currency);

  TaxCaseReading tax = readTaxCase(ctx, stated, fields);
  fields.add(tax.fields);
  if (mismatch) findings.push_back(*mismatch);
  if (tax.taxCase == "standard") {
    const std::string country = fields.has(keys::kSellerCountry) ? fields.value(keys::kSellerCountry) : std::string();
    if (auto f = rateFromNetAndTax(stated, lines, country)) findings.push_back(*f);
  }
  double lineConfidence = completeLines(lines, tax.taxCase, stated, ctx.reading.table.has_value(), findings);
  DocumentAdjustments adjustments = documentAdjustments(lines, stated, currency);
  if (auto finding = adjustmentsFinding(stated, currency, adjustments)) findings.push_back(*finding);
  if (adjustments.split) findings.push_back(*adjustments.split);
  if (auto finding = missingLinesFinding(lines, stated, currency, adjustments)) findings.push_back(*finding);
  for (const auto& l : lines) stated.lines.push_back(l.statedTotal);
  // A mismatch with the stated sums holds the lines at 0.6 or less, so their field shows "check"
  // however well each one was read.
  if (mismatch) lineConfidence = std::min(lineConfidence, 0.6);
  if (!lines.empty()) {
    std::vector<std::string> all;
    for (const auto& l : lines) all.insert(all.end(), l.sources.begin(), l.sources.end());
    // The field's value is the count of lines, such as "3", with the sources of all of them.
    fields.force(keys::kLines, std::to_string(lines.size()), lineConfidence, all, "table");
  }
  // Runs this late because the payment terms and the dates it may need come from steps and the
  // template above.
  fields.add(dueDateFromTerms(fields));
  fields.add(readBuyerType(fields, parties.buyer && parties.buyer->person));

  invoice::BuildInput input;
  for (const auto& [key, field] : fields.fields) {
    // The count stored under this key is no invoice value; the lines themselves follow below.
    if (key != "lines") input.values[key] = field.value;
  }
  for (const auto& l : lines) input.lines.push_back(l.line);
  // Moved only now, since the findings above still read the adjustments.
  input.allowances = std::move(adjustments.allowances);
  input.charges = std::move(adjustments.charges);
  if (options.knownSeller) input.knownSeller = invoice::KnownSeller{options.knownSeller->party};
  if (tax.exemption) input.exemptionText = tax.exemption;
  invoice::BuildResult built = invoice::buildInvoice(input);
  Recognition result;
  result.invoice = std::move(built.invoice);
  // What the page says was paid already, where its gross less that is the amount it says is due.
  if (stated.prepaid && stated.gross) {
    auto paid = invoice::parseDecimal(stated.prepaid->amount);
    auto gross = invoice::parseDecimal(stated.gross->amount);
    auto due = stated.payable ? invoice::parseDecimal(stated.payable->amount) : std::nullopt;
    // With a gross of 119.00 and 50.00 paid, a stated 69.00 due confirms the payment, while 119.00
    // due leaves it out. Without an amount due it is taken as it stands, but an amount due that
    // cannot be parsed rules it out.
    if (paid && gross && !paid->isZero() && (!stated.payable || (due && invoice::round2(*gross - *paid) == invoice::round2(*due)))) {
      result.invoice.prepaidAmount = invoice::toAmount(*paid);
    }
  }
  result.buyerType = built.buyerType;
  result.sellerIsSmallBusiness = built.sellerIsSmallBusiness;
  result.taxCase = built.taxCase;
  result.customerNumber = built.customerNumber;
  result.exemptionText = tax.exemption;
  result.fields = std::move(fields.fields);
  // The sources must be copied before the next statement moves the lines away.
  for (const auto& l : lines) result.lineSources.push_back(l.sources);
  result.lines = std::move(lines);
  result.stated = std::move(stated);
  result.findings = std::move(findings);
  return result;
}

// The two optional texts appear as keys only when they are present, so a reader must not expect
// them.
Json toJson(const Recognition& r) {
  Json fields = Json::object();
  for (const auto& [k, f] : r.fields) fields[k] = toJson(f);
  Json j = {{"invoice", invoice::toJson(r.invoice)},
            {"buyerType", r.buyerType},
            {"sellerIsSmallBusiness", r.sellerIsSmallBusiness},
            {"taxCase", r.taxCase},
            {"fields", fields},
            {"lineSources", r.lineSources},
            {"stated", toJson(r.stated)},
            {"findings", invoice::toJson(r.findings)}};
  if (r.exemptionText) j["exemptionText"] = *r.exemptionText;
  if (r.customerNumber) j["customerNumber"] = *r.customerNumber;
  return j;
}

}  // namespace quittel::recognition
