/*
 * Checks an invoice before any XML is written and reports problems as findings with German texts,
 * a severity and the affected EN 16931 terms. runPrechecks walks through parties, document data,
 * lines, VAT categories, totals, payment and authority rules, and carries on after a finding so
 * that one run shows as many problems as it can. Its findings go through PrecheckCollector, which
 * looks up the text for a rule id and fills the placeholders. CodeLists supplies the permitted
 * codes, and the checks that need them are skipped without it. checkGermanXrechnungRules stands
 * apart and builds its findings directly.
 */
#include "validation/prechecks.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "invoice/decimal.hpp"
#include "invoice/totals.hpp"
#include "invoice/value_parsers.hpp"
#include "util/error.hpp"
#include "util/utf8.hpp"
#include "validation/identifiers.hpp"

namespace quittel::validation {

using invoice::OptString;
using invoice::Party;
using Params = std::map<std::string, std::string>;

// ---- code lists ----

namespace {

// Accepts both spellings of a list entry, a bare string or an object with a "code" string, and
// passes the raw entry along so the caller can read further members. A missing key, a value that
// is no array and entries of another shape are skipped without an error.
template <typename Insert>
void readCodes(const Json& file, const char* key, Insert insert) {
  auto it = file.find(key);
  if (it == file.end() || !it->is_array()) return;
  for (const auto& entry : *it) {
    if (entry.is_string()) {
      insert(entry.get<std::string>(), entry);
    } else if (entry.is_object()) {
      auto code = entry.find("code");
      if (code != entry.end() && code->is_string()) insert(code->get<std::string>(), entry);
    }
  }
}

// Changes ASCII letters alone, so the result does not depend on the locale.
std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

// A key absent from the file leaves its list empty, and the lookups then reject every code.
// Without "units", for instance, each line with a filled unit code gets FMT-UNIT.
CodeLists CodeLists::fromJson(const Json& file) {
  if (!file.is_object()) fail("schema");
  CodeLists lists;
  readCodes(file, "units", [&](std::string code, const Json& entry) {
    std::string name;
    if (entry.is_object()) {
      auto n = entry.find("name");
      if (n != entry.end() && n->is_string()) name = n->get<std::string>();
    }
    lists.units.emplace(std::move(code), std::move(name));
  });
  readCodes(file, "countries", [&](std::string code, const Json&) { lists.countries.insert(std::move(code)); });
  readCodes(file, "currencies", [&](std::string code, const Json&) { lists.currencies.insert(std::move(code)); });
  // VATEX codes are stored in upper case and isVatex folds its argument in the same way, so
  // "vatex-eu-ae" finds "VATEX-EU-AE". Both sides must keep the same folding. The other lists
  // compare codes exactly.
  readCodes(file, "vatex", [&](std::string code, const Json&) { lists.vatex.insert(asciiUpper(code)); });
  readCodes(file, "paymentMeans", [&](std::string code, const Json&) { lists.paymentMeans.insert(std::move(code)); });
  readCodes(file, "euCountries", [&](std::string code, const Json&) { lists.euCountries.insert(std::move(code)); });
  return lists;
}

bool CodeLists::isUnit(std::string_view code) const { return units.find(code) != units.end(); }
bool CodeLists::isCountry(std::string_view code) const { return countries.find(code) != countries.end(); }
bool CodeLists::isCurrency(std::string_view code) const { return currencies.find(code) != currencies.end(); }
bool CodeLists::isPaymentMeans(std::string_view code) const { return paymentMeans.find(code) != paymentMeans.end(); }
bool CodeLists::isVatex(std::string_view code) const { return vatex.find(asciiUpper(code)) != vatex.end(); }
bool CodeLists::isEuCountry(std::string_view code) const { return euCountries.find(code) != euCountries.end(); }

std::string CodeLists::unitName(std::string_view code) const {
  auto it = units.find(code);
  // A unit without a name shows its code, so the caller gets no empty label for a filled code.
  if (it == units.end() || it->second.empty()) return std::string(code);
  return it->second;
}

// ---- messages ----

std::string fillPlaceholders(std::string_view message, const Params& params) {
  std::string out;
  out.reserve(message.size());
  std::size_t pos = 0;
  while (pos < message.size()) {
    std::size_t open = message.find('{', pos);
    if (open == std::string_view::npos) break;
    std::size_t close = open + 1;
    // A name consists of ASCII letters, digits and underscores; the scan ends at the first other
    // character or at the end of the text.
    while (close < message.size() &&
           ((message[close] >= 'a' && message[close] <= 'z') || (message[close] >= 'A' && message[close] <= 'Z') ||
            (message[close] >= '0' && message[close] <= '9') || message[close] == '_')) {
      ++close;
    }
    if (close < message.size() && message[close] == '}' && close > open + 1) {
      auto it = params.find(std::string(message.substr(open + 1, close - open - 1)));
      out.append(message.substr(pos, open - pos));
      if (it != params.end()) {
        out += it->second;
      } else {
        // An unknown name stays in the text with its braces, which makes a misspelt placeholder
        // visible in the message.
        out.append(message.substr(open, close - open + 1));
      }
      pos = close + 1;
    } else {
      // This brace opens no placeholder, as in "{}" or "{a b}". Text up to and including it is
      // copied and the search resumes right after it, so "{{line}" with line = 3 still gives "{3".
      out.append(message.substr(pos, open + 1 - pos));
      pos = open + 1;
    }
  }
  out.append(message.substr(pos));
  return out;
}

namespace {

constexpr std::string_view kNr1 = "§ 14 Abs. 4 Nr. 1 UStG";
constexpr std::string_view kNr5 = "§ 14 Abs. 4 Nr. 5 UStG";
constexpr std::string_view kLeitweg = "§ 5 Abs. 1 Nr. 1 E-RechV";
constexpr std::string_view kERechVBank = "§ 5 Abs. 1 Nr. 2 E-RechV";

// The views point to string literals, which live as long as the program. An empty legalRef means
// that the finding carries no legal reference.
struct Rule {
  std::string_view id;
  std::string_view legalRef;
  std::string_view message;
};

// The size is written out and must follow the number of rows: one row too many does not compile,
// and one too few leaves an entry with an empty id. The placeholder names in the texts must match
// the parameters that the checks pass to add.
constexpr std::array<Rule, 50> kRules{{
    {"USTG-14-4-1-SELLER-NAME", kNr1, "Der Name Ihres Unternehmens fehlt."},
    {"USTG-14-4-1-SELLER-ADDRESS", kNr1, "Die Anschrift Ihres Unternehmens ist unvollständig ({missing})."},
    {"USTG-14-4-1-BUYER-NAME", kNr1, "Der Name des Kunden fehlt."},
    {"USTG-14-4-1-BUYER-ADDRESS", kNr1, "Die Anschrift des Kunden ist unvollständig ({missing})."},
    {"USTG-14-4-2", "§ 14 Abs. 4 Nr. 2 UStG",
     "Ihre Steuernummer oder USt-IdNr. fehlt. Ohne eine davon darf keine Rechnung erstellt werden."},
    {"USTG-14-4-3", "§ 14 Abs. 4 Nr. 3 UStG", "Das Rechnungsdatum fehlt oder ist ungültig."},
    {"USTG-14-4-4", "§ 14 Abs. 4 Nr. 4 UStG", "Die Rechnungsnummer fehlt."},
    {"USTG-14-4-5-LINES", kNr5, "Die Rechnung enthält keine Position."},
    {"USTG-14-4-5-NAME", kNr5, "Position {line}: Die Bezeichnung der Leistung fehlt."},
    {"USTG-14-4-5-UNIT", kNr5, "Position {line}: Die Einheit fehlt."},
    {"USTG-14-4-6", "§ 14 Abs. 4 Nr. 6 UStG", "Das Leistungsdatum oder der Leistungszeitraum fehlt."},
    {"USTG-14-4-8", "§ 14 Abs. 4 Nr. 8 UStG", "Für „{category}“ fehlt der Hinweis auf den Grund der Steuerbefreiung."},
    {"USTG-14-4-10", "§ 14 Abs. 4 Nr. 10 UStG",
     "Bei einer Gutschrift muss die Angabe „Gutschrift“ auf der Rechnung stehen."},
    {"USTG-14-4-CORRECTION", "§ 31 Abs. 5 UStDV",
     "Bei einer Korrektur- oder Stornorechnung muss die ursprüngliche Rechnung angegeben werden."},
    {"USTG-19-CATEGORY", "§ 19 Abs. 1 UStG", "Position {line}: Als Kleinunternehmer dürfen Sie keine Umsatzsteuer ausweisen."},
    {"USTG-13B-BUYER-ID", "§ 14a Abs. 5 UStG",
     "Bei Steuerschuldnerschaft des Leistungsempfängers ist die USt-IdNr. des Kunden erforderlich."},
    {"USTG-IC-SELLER-VAT", "§ 14a Abs. 3 UStG", "Bei innergemeinschaftlichen Lieferungen ist Ihre USt-IdNr. erforderlich."},
    {"USTG-IC-BUYER-VAT", "§ 14a Abs. 3 UStG",
     "Bei innergemeinschaftlichen Lieferungen ist die USt-IdNr. des Kunden erforderlich."},
    {"USTG-IC-COUNTRY", "§ 6a UStG", "Bei innergemeinschaftlichen Lieferungen muss das Lieferland angegeben werden."},
    {"USTG-IC-SAME-COUNTRY", "§ 6a UStG",
     "Die USt-IdNr. des Kunden stammt aus Ihrem eigenen Land – eine innergemeinschaftliche Lieferung setzt einen "
     "Kunden in einem anderen EU-Staat voraus."},
    {"USTG-EXPORT-SELLER-VAT", "", "Bei Ausfuhrlieferungen ist Ihre USt-IdNr. erforderlich."},
    {"USTG-EXPORT-EU", "§ 6 UStG",
     "Das Lieferland liegt in der EU. Eine Ausfuhrlieferung setzt ein Land außerhalb der EU voraus."},
    {"EN-O-MIXED", "", "„Nicht steuerbar“ darf nicht mit anderen Steuerkategorien in einer Rechnung kombiniert werden."},
    {"EN-O-VATID", "", "Bei nicht steuerbaren Umsätzen werden USt-IdNrn. nicht in die E-Rechnung übernommen."},
    {"EN-O-SELLER-ID", "",
     "Bei nicht steuerbaren Umsätzen ist eine Registernummer Ihres Unternehmens (z. B. Handelsregisternummer) "
     "erforderlich, weil die USt-IdNr. nicht übermittelt wird."},
    {"EN-SELLER-ID", "",
     "Ohne USt-IdNr. braucht die E-Rechnung eine weitere Kennung Ihres Unternehmens: die Handelsregisternummer oder "
     "Ihre Lieferantennummer beim Kunden (Kreditorennummer). Die Steuernummer allein genügt nach EN 16931 nicht "
     "(Regel BR-CO-26)."},
    {"EN-S-RATE", "", "Position {line}: Bei Regelbesteuerung muss der Steuersatz größer als 0 sein."},
    {"EN-RATE-ZERO", "", "Position {line}: Für „{category}“ muss der Steuersatz 0 sein."},
    {"EN-LINE-ID-DUPLICATE", "", "Die Positionsnummer {id} ist mehrfach vergeben."},
    {"EN-VATEX-UNKNOWN", "", "Der Befreiungscode „{code}“ ist nicht in der VATEX-Codeliste enthalten."},
    {"EN-CO-25", "", "Es fehlt ein Fälligkeitsdatum oder eine Zahlungsbedingung."},
    {"ERECHV-5-LEITWEG", kLeitweg, "Die Leitweg-ID des Empfängers fehlt (Pflicht bei Behörden)."},
    {"ERECHV-5-LEITWEG-INVALID", kLeitweg, "Die Leitweg-ID „{value}“ ist ungültig (Aufbau oder Prüfziffer)."},
    {"ERECHV-5-CONTACT", "§ 5 Abs. 1 Nr. 3 E-RechV",
     "Bei Rechnungen an Behörden sind Ansprechpartner, Telefon und E-Mail Ihres Unternehmens Pflicht ({missing})."},
    {"ERECHV-5-BANK", kERechVBank, "Bei Rechnungen an Behörden ist Ihre Bankverbindung Pflicht."},
    {"ERECHV-5-PAYMENT-TERMS", kERechVBank, "Bei Rechnungen an Behörden sind Zahlungsbedingungen Pflicht."},
    {"FMT-DATE", "", "{label}: „{value}“ ist kein gültiges Datum."},
    {"FMT-PERIOD", "", "Der Leistungszeitraum endet vor seinem Beginn."},
    {"FMT-DUE-BEFORE-ISSUE", "", "Das Fälligkeitsdatum liegt vor dem Rechnungsdatum."},
    {"FMT-CURRENCY", "", "Die Währung „{value}“ ist unbekannt."},
    {"FMT-COUNTRY", "", "{label}: Der Ländercode „{value}“ ist unbekannt."},
    {"FMT-UNIT", "", "Position {line}: Die Einheit „{value}“ ist nicht in der Codeliste enthalten."},
    {"FMT-IBAN", "", "Die IBAN „{value}“ ist ungültig."},
    {"FMT-BIC", "", "Die BIC „{value}“ ist ungültig."},
    {"FMT-VATID", "", "{label}: Die USt-IdNr. „{value}“ ist ungültig."},
    {"FMT-VATID-UNKNOWN", "", "{label}: Das Format der USt-IdNr. „{value}“ kann nicht geprüft werden."},
    {"FMT-TAXNUMBER", "", "Die Steuernummer „{value}“ hat kein gültiges Format."},
    {"FMT-EMAIL", "", "{label}: Die E-Mail-Adresse „{value}“ ist ungültig."},
    {"FMT-PAYMENT-MEANS", "", "Die Zahlungsart „{value}“ ist unbekannt."},
    {"FMT-BANK-MISSING", "", "Für die Zahlungsart Überweisung fehlt die IBAN."},
}};
// CALC-STATED is listed separately to keep the table above in the order of the rule tables.
constexpr Rule kCalcStated{"CALC-STATED", "",
                           "Position {line}: Der Positionsbetrag wird immer berechnet und darf nicht vorgegeben werden."};

}  // namespace

// Searches the table from the front, so the first row would win if an id occurred twice.
std::optional<RuleText> builtinRule(std::string_view ruleId) {
  if (ruleId == kCalcStated.id) return RuleText{kCalcStated.message, kCalcStated.legalRef};
  for (const auto& r : kRules) {
    if (r.id == ruleId) return RuleText{r.message, r.legalRef};
  }
  return std::nullopt;
}

// Picks the text in three steps: the rule pack's message for the id, else the built-in one, else
// the id itself. A rule without any text therefore still yields a readable finding. The legal
// reference comes from the built-in table even where the pack replaces the text.
void PrecheckCollector::add(const std::string& ruleId, Severity severity, std::vector<std::string> fields,
                            const Params& params) {
  Finding f;
  f.ruleId = ruleId;
  f.severity = severity;
  f.fields = std::move(fields);
  auto builtin = builtinRule(ruleId);
  // templ is a view into ruleId, the message map or builtin, so these must stay alive until
  // fillPlaceholders has run.
  std::string_view templ = ruleId;
  if (messages_ && *messages_) {
    auto it = (*messages_)->find(ruleId);
    if (it != (*messages_)->end()) {
      templ = it->second;
    } else if (builtin) {
      templ = builtin->message;
    }
  } else if (builtin) {
    templ = builtin->message;
  }
  f.message = fillPlaceholders(templ, params);
  if (builtin && !builtin->legalRef.empty()) f.legalRef = std::string(builtin->legalRef);
  findings_.push_back(std::move(f));
}

// Takes findings that are already complete, such as those of the calculation; their texts are not
// looked up again.
void PrecheckCollector::append(const std::vector<Finding>& findings) {
  findings_.insert(findings_.end(), findings.begin(), findings.end());
}

// ---- the run ----

namespace {

// Absent, empty and whitespace-only values count alike as not filled in, so " " cannot satisfy a
// mandatory field.
bool empty(const OptString& v) { return !v || utf8::trimJs(*v).empty(); }
// std::empty is also a candidate for std::string arguments through argument-dependent lookup. This
// overload wins because it is no template; without it the calls would still compile but would
// accept whitespace.
bool empty(const std::string& v) { return utf8::trimJs(v).empty(); }

std::string lineRef(std::size_t i, std::string_view term) { return invoice::linePath(i, term); }
// Messages count lines from 1, so index 0 gives "1". This is the place in the list, not the line's
// own id.
std::string position(std::size_t i) { return std::to_string(i + 1); }

bool hasIdentifierWithValue(const Party& p) {
  return std::any_of(p.identifiers.begin(), p.identifiers.end(),
                     [](const invoice::PartyIdentifier& id) { return !empty(id.value); });
}

// Gathers the gaps of one address into a single finding. If street and postcode of the seller are
// blank, the fields are BT-35 and BT-38 and the text lists "Straße, PLZ". The terms must come in
// the order street, city, postcode, country.
void checkAddress(PrecheckCollector& c, const Party& party, const std::string& rule,
                  const std::array<const char*, 4>& terms, const char* countryTerm, const char* countryLabel,
                  const PrecheckOptions& options) {
  const auto& a = party.address;
  std::vector<std::string> fields;
  std::string missing;
  auto need = [&](bool isEmpty, const char* term, const char* name) {
    if (!isEmpty) return;
    fields.emplace_back(term);
    if (!missing.empty()) missing += ", ";
    missing += name;
  };
  need(empty(a.line1), terms[0], "Straße");
  need(empty(a.city), terms[1], "Ort");
  need(empty(a.postCode), terms[2], "PLZ");
  need(empty(a.countryCode), terms[3], "Land");
  if (!fields.empty()) c.add(rule, Severity::Error, fields, {{"missing", missing}});
  // Blank codes are excluded because the finding above already covers them.
  if (options.codelists && !empty(a.countryCode) && !options.codelists->isCountry(a.countryCode)) {
    c.add("FMT-COUNTRY", Severity::Error, {countryTerm}, {{"label", countryLabel}, {"value", a.countryCode}});
  }
}

// A blank id is no finding here; whether one is required depends on the tax number and the VAT
// categories, which runPrechecks looks at. An id whose country has no known format gets a warning
// instead of an error, since it could not be judged.
void checkVat(PrecheckCollector& c, const OptString& vatId, const char* term, const char* label) {
  if (empty(vatId)) return;
  switch (checkVatId(*vatId)) {
    case VatIdCheck::Valid:
      return;
    case VatIdCheck::Invalid:
      c.add("FMT-VATID", Severity::Error, {term}, {{"label", label}, {"value", *vatId}});
      return;
    case VatIdCheck::UnknownCountry:
      c.add("FMT-VATID-UNKNOWN", Severity::Warning, {term}, {{"label", label}, {"value", *vatId}});
      return;
  }
}

void checkEmail(PrecheckCollector& c, const Party& p, const char* term, const char* label) {
  if (!p.contact || empty(p.contact->email)) return;
  if (!isValidEmail(*p.contact->email)) {
    c.add("FMT-EMAIL", Severity::Error, {term}, {{"label", label}, {"value", *p.contact->email}});
  }
}

// These categories need a reason for charging no VAT. A category outside this list is not asked
// for an exemption entry.
bool isExemptCategory(std::string_view category) {
  return category == "E" || category == "AE" || category == "K" || category == "G" || category == "O";
}

}  // namespace

std::vector<Finding> runPrechecks(const Invoice& inv, const PrecheckOptions& options) {
  // The collector keeps a pointer to the messages, so options must outlive it.
  PrecheckCollector c(&options.messages);
  const auto& lists = options.codelists;
  const Party& seller = inv.seller;
  const Party& buyer = inv.buyer;

  // 1. Parties.
  if (empty(seller.name)) c.add("USTG-14-4-1-SELLER-NAME", Severity::Error, {"BT-27"});
  checkAddress(c, seller, "USTG-14-4-1-SELLER-ADDRESS", {"BT-35", "BT-37", "BT-38", "BT-40"}, "BT-40", "Ihr Land",
               options);
  if (empty(buyer.name)) c.add("USTG-14-4-1-BUYER-NAME", Severity::Error, {"BT-44"});
  checkAddress(c, buyer, "USTG-14-4-1-BUYER-ADDRESS", {"BT-50", "BT-52", "BT-53", "BT-55"}, "BT-55",
               "Land des Kunden", options);
  // Either number is enough, hence one finding that names both terms.
  if (empty(seller.vatId) && empty(seller.taxNumber)) c.add("USTG-14-4-2", Severity::Error, {"BT-31", "BT-32"});
  checkVat(c, seller.vatId, "BT-31", "Ihre USt-IdNr.");
  checkVat(c, buyer.vatId, "BT-48", "USt-IdNr. des Kunden");
  // The format test is for German numbers, so it applies when the seller's country code is exactly
  // "DE".
  if (!empty(seller.taxNumber) && seller.address.countryCode == "DE" && !isValidGermanTaxNumber(*seller.taxNumber)) {
    c.add("FMT-TAXNUMBER", Severity::Error, {"BT-32"}, {{"value", *seller.taxNumber}});
  }
  checkEmail(c, seller, "BT-43", "Ihre E-Mail");
  checkEmail(c, buyer, "BT-58", "E-Mail des Kunden");

  // 2. Document.
  if (options.requireNumber && empty(inv.number)) c.add("USTG-14-4-4", Severity::Error, {"BT-1"});
  if (!isValidDate(inv.issueDate)) c.add("USTG-14-4-3", Severity::Error, {"BT-2"});
  if (lists && !lists->isCurrency(inv.currency)) {
    c.add("FMT-CURRENCY", Severity::Error, {"BT-5"}, {{"value", inv.currency}});
  }
  if (inv.typeCode == "389") {
    bool mentioned = std::any_of(inv.notes.begin(), inv.notes.end(), [](const invoice::InvoiceNote& n) {
      // Lower-casing makes "GUTSCHRIFT" count as well, and a longer word such as
      // "Gutschriftsanzeige" also satisfies the search.
      return invoice::toLowerText(n.text).find("gutschrift") != std::string::npos;
    });
    if (!mentioned) c.add("USTG-14-4-10", Severity::Error, {"BT-22"});
  }
  if (inv.typeCode == "384" || inv.typeCode == "381") {
    // An entry whose number is blank does not count as a reference.
    bool referenced = std::any_of(inv.precedingInvoices.begin(), inv.precedingInvoices.end(),
                                  [](const invoice::PrecedingInvoice& p) { return !empty(p.number); });
    if (!referenced) {
      // The same gap is an error for type 384 but a warning for type 381.
      c.add("USTG-14-4-CORRECTION", inv.typeCode == "384" ? Severity::Error : Severity::Warning, {"BT-25"});
    }
  }
  // Stands in for optional parts that are absent. Being const, it has the same type as the members
  // below, so the references bind to either one without a copy.
  const OptString noText;
  const OptString& deliveryDate = inv.delivery ? inv.delivery->date : noText;
  const OptString& periodStart = inv.delivery && inv.delivery->period ? inv.delivery->period->start : noText;
  const OptString& periodEnd = inv.delivery && inv.delivery->period ? inv.delivery->period->end : noText;
  const OptString& dueDate = inv.paymentTerms ? inv.paymentTerms->dueDate : noText;
  const OptString& termsText = inv.paymentTerms ? inv.paymentTerms->text : noText;
  auto checkDate = [&](const OptString& date, const char* term, const char* label) {
    if (date && !isValidDate(*date)) {
      c.add("FMT-DATE", Severity::Error, {term}, {{"label", label}, {"value", *date}});
    }
  };
  checkDate(deliveryDate, "BT-72", "Leistungsdatum");
  checkDate(periodStart, "BT-73", "Leistungszeitraum von");
  checkDate(periodEnd, "BT-74", "Leistungszeitraum bis");
  checkDate(dueDate, "BT-9", "Fälligkeitsdatum");
  // Comparing text gives the order of dates only if both have the same year-first form, as in
  // "2025-01-31" < "2025-02-01"; hence both are validated first. A period that starts and ends on
  // one day passes.
  if (periodStart && periodEnd && isValidDate(*periodStart) && isValidDate(*periodEnd) && *periodEnd < *periodStart) {
    c.add("FMT-PERIOD", Severity::Error, {"BT-73", "BT-74"});
  }
  if (dueDate && isValidDate(*dueDate) && isValidDate(inv.issueDate) && *dueDate < inv.issueDate) {
    c.add("FMT-DUE-BEFORE-ISSUE", Severity::Warning, {"BT-9"});
  }
  // Three ways satisfy the rule: a delivery date, a complete period for the document, or a
  // complete period on every line. all_of is true for an empty list, so without the test for lines
  // an invoice that has none would pass.
  bool serviceDate = !empty(deliveryDate) || (!empty(periodStart) && !empty(periodEnd)) ||
                     (!inv.lines.empty() && std::all_of(inv.lines.begin(), inv.lines.end(), [](const auto& l) {
                       return l.period && !empty(l.period->start) && !empty(l.period->end);
                     }));
  if (!serviceDate) c.add("USTG-14-4-6", Severity::Error, {"BT-72", "BT-73", "BT-74"});

  // 3. Lines.
  if (inv.lines.empty()) {
    c.add("USTG-14-4-5-LINES", Severity::Error, {"BG-25"});
  } else {
    for (std::size_t i = 0; i < inv.lines.size(); ++i) {
      const auto& line = inv.lines[i];
      if (empty(line.name)) c.add("USTG-14-4-5-NAME", Severity::Error, {lineRef(i, "BT-153")}, {{"line", position(i)}});
      if (empty(line.unitCode)) {
        c.add("USTG-14-4-5-UNIT", Severity::Error, {lineRef(i, "BT-130")}, {{"line", position(i)}});
      } else if (lists && !lists->isUnit(line.unitCode)) {
        c.add("FMT-UNIT", Severity::Error, {lineRef(i, "BT-130")}, {{"line", position(i)}, {"value", line.unitCode}});
      }
      if (line.statedNetAmount) c.add("CALC-STATED", Severity::Error, {lineRef(i, "BT-131")}, {{"line", position(i)}});
      // A rate that cannot be parsed gets neither of the two findings here. Category S with "0"
      // gives EN-S-RATE, and category E with "19" gives EN-RATE-ZERO.
      if (auto rate = invoice::parseDecimal(line.vatRate)) {
        if (line.vatCategory == "S") {
          if (rate->sign() <= 0) c.add("EN-S-RATE", Severity::Error, {lineRef(i, "BT-152")}, {{"line", position(i)}});
        } else if (!rate->isZero()) {
          c.add("EN-RATE-ZERO", Severity::Error, {lineRef(i, "BT-152")},
                {{"line", position(i)}, {"category", invoice::vatCategoryName(line.vatCategory)}});
        }
      }
      // For a small business each line must have category E; a zero rate under another category is
      // not enough.
      if (options.sellerIsSmallBusiness && line.vatCategory != "E") {
        c.add("USTG-19-CATEGORY", Severity::Error, {lineRef(i, "BT-151")}, {{"line", position(i)}});
      }
    }
    // The map alone would return the ids sorted; this list keeps the order of first use. Ids 1, 2,
    // 1 give the counts 1:2 and 2:1 and thus one finding for id 1, and a third use would not add
    // another.
    std::vector<std::string> ids;
    std::map<std::string, int> counts;
    for (const auto& line : inv.lines) {
      if (counts[line.id]++ == 0) ids.push_back(line.id);
    }
    for (const auto& id : ids) {
      if (counts[id] > 1) c.add("EN-LINE-ID-DUPLICATE", Severity::Error, {"BT-126"}, {{"id", id}});
    }
  }

  // 4. VAT categories, in the order in which they first occur.
  std::vector<std::string> categories;
  auto addCategory = [&](const std::string& category) {
    if (std::find(categories.begin(), categories.end(), category) == categories.end()) categories.push_back(category);
  };
  for (const auto& line : inv.lines) addCategory(line.vatCategory);
  for (const auto* list : {&inv.allowances, &inv.charges}) {
    for (const auto& ac : *list) {
      // Document-level allowances and charges may lack a category; a blank one must not enter the
      // list, where it would count as a further category in the mixing rule for O.
      if (!empty(ac.vatCategory)) addCategory(*ac.vatCategory);
    }
  }
  auto inSet = [&](std::string_view category) {
    return std::find(categories.begin(), categories.end(), category) != categories.end();
  };
  for (const auto& category : categories) {
    if (!isExemptCategory(category)) continue;
    // Where a category has several exemption entries, the first one counts here.
    auto entry = std::find_if(inv.vatExemptions.begin(), inv.vatExemptions.end(),
                              [&](const invoice::VatExemption& e) { return e.category == category; });
    // Text or code alone is enough. The test for end() comes first because entry must not be
    // dereferenced there.
    if (entry == inv.vatExemptions.end() || (empty(entry->text) && empty(entry->code))) {
      c.add("USTG-14-4-8", Severity::Error, {"BT-120", "BT-121"}, {{"category", invoice::vatCategoryName(category)}});
    } else if (lists && !empty(entry->code) && !lists->isVatex(*entry->code)) {
      c.add("EN-VATEX-UNKNOWN", Severity::Error, {"BT-121"}, {{"code", *entry->code}});
    }
  }
  // A legal registration id is accepted in place of the VAT id.
  if (inSet("AE") && empty(buyer.vatId) && empty(buyer.legalRegistrationId)) {
    c.add("USTG-13B-BUYER-ID", Severity::Error, {"BT-48"});
  }
  const bool hasDeliveryAddress = inv.delivery && inv.delivery->address;
  if (inSet("K")) {
    if (empty(seller.vatId)) c.add("USTG-IC-SELLER-VAT", Severity::Error, {"BT-31"});
    if (empty(buyer.vatId)) c.add("USTG-IC-BUYER-VAT", Severity::Error, {"BT-48"});
    // The order matters: the address is read only after hasDeliveryAddress has shown that it
    // exists.
    if (!hasDeliveryAddress || empty(inv.delivery->address->countryCode)) {
      c.add("USTG-IC-COUNTRY", Severity::Error, {"BT-80"});
    }
    // "atu12345678" gives "AT". An absent id gives an empty prefix, and the size test below keeps
    // that from equalling an empty seller country.
    std::string buyerPrefix = invoice::toUpperText(utf8::trimJs(buyer.vatId.value_or("")).substr(0, 2));
    // Greek VAT ids begin with EL, while the country code is GR; without the mapping a Greek buyer
    // and seller would not be seen as the same country.
    std::string sellerCountry = seller.address.countryCode == "GR" ? "EL" : seller.address.countryCode;
    if (buyerPrefix.size() == 2 && buyerPrefix == sellerCountry) {
      c.add("USTG-IC-SAME-COUNTRY", Severity::Warning, {"BT-48"});
    }
  }
  if (inSet("G")) {
    if (empty(seller.vatId)) c.add("USTG-EXPORT-SELLER-VAT", Severity::Error, {"BT-31"});
    // The buyer's country decides only where no delivery address is given. An address without a
    // country gives no warning, even if the buyer is in the EU.
    const std::string& country = hasDeliveryAddress ? inv.delivery->address->countryCode : buyer.address.countryCode;
    if (lists && !empty(country) && lists->isEuCountry(country)) c.add("USTG-EXPORT-EU", Severity::Warning, {"BT-80"});
  }
  if (inSet("O")) {
    // O is in the list at this point, so more than one entry means that it is mixed with another
    // category.
    if (categories.size() > 1) c.add("EN-O-MIXED", Severity::Error, {"BT-151"});
    if (!empty(seller.vatId) || !empty(buyer.vatId)) c.add("EN-O-VATID", Severity::Warning, {"BT-31", "BT-48"});
    if (empty(seller.legalRegistrationId) && !hasIdentifierWithValue(seller)) {
      c.add("EN-O-SELLER-ID", Severity::Error, {"BT-30"});
    }
  } else if (empty(seller.vatId) && !empty(seller.taxNumber) && empty(seller.legalRegistrationId) &&
             !hasIdentifierWithValue(seller)) {
    // Concerns a seller with a tax number but no VAT id. If both are missing, USTG-14-4-2 reports
    // it instead, and with category O the branch above applies its own rule.
    c.add("EN-SELLER-ID", Severity::Error, {"BT-29", "BT-30", "BT-31"});
  }

  // 5. Totals.
  auto calculation = invoice::calculate(inv);
  // The run goes on after a failed calculation, but the payable amount is then unknown and the
  // EN-CO-25 check below is skipped.
  if (!calculation.ok) c.append(calculation.error);

  // 6. Payment.
  if (inv.payment) {
    const auto& payment = *inv.payment;
    if (lists && !lists->isPaymentMeans(payment.meansCode)) {
      c.add("FMT-PAYMENT-MEANS", Severity::Error, {"BT-81"}, {{"value", payment.meansCode}});
    }
    for (const auto& transfer : payment.creditTransfers) {
      if (!isValidIban(transfer.iban)) c.add("FMT-IBAN", Severity::Error, {"BT-84"}, {{"value", transfer.iban}});
      // The BIC is optional and tested only when filled, whereas the IBAN is tested for each
      // transfer listed.
      if (!empty(transfer.bic) && !isValidBic(*transfer.bic)) {
        c.add("FMT-BIC", Severity::Error, {"BT-86"}, {{"value", *transfer.bic}});
      }
    }
    const auto& m = payment.meansCode;
    // For these codes at least one transfer must be listed. An entry with a bad IBAN counts as
    // present and is reported by FMT-IBAN above.
    if ((m == "30" || m == "31" || m == "42" || m == "58") && payment.creditTransfers.empty()) {
      c.add("FMT-BANK-MISSING", Severity::Error, {"BT-84"});
    }
    if (payment.directDebit && !isValidIban(payment.directDebit->debitedIban)) {
      c.add("FMT-IBAN", Severity::Error, {"BT-91"}, {{"value", payment.directDebit->debitedIban}});
    }
  }
  if (calculation.ok && empty(dueDate) && empty(termsText)) {
    auto payable = invoice::parseDecimal(calculation.value.totals.payable);
    // A due date or terms are demanded only while something remains to be paid: a payable amount
    // of 119.00 needs one of them, 0.00 or a negative amount does not.
    if (payable && payable->sign() > 0) c.add("EN-CO-25", Severity::Error, {"BT-9", "BT-20"});
  }

  // 7. Public authorities.
  if (options.buyerType == "authority") {
    // Blank and malformed references are told apart, so an authority invoice gets at most one of
    // these two findings.
    if (empty(inv.buyerReference)) {
      c.add("ERECHV-5-LEITWEG", Severity::Error, {"BT-10"});
    } else if (!isValidLeitwegId(*inv.buyerReference)) {
      c.add("ERECHV-5-LEITWEG-INVALID", Severity::Error, {"BT-10"}, {{"value", *inv.buyerReference}});
    }
    std::vector<std::string> fields;
    std::string missing;
    auto need = [&](const OptString& value, const char* term, const char* name) {
      if (!empty(value)) return;
      fields.emplace_back(term);
      if (!missing.empty()) missing += ", ";
      missing += name;
    };
    const invoice::Contact noContact;
    // Without a contact the empty one is examined, so name, phone and e-mail are all listed as
    // missing.
    const invoice::Contact& contact = seller.contact ? *seller.contact : noContact;
    need(contact.name, "BT-41", "Ansprechpartner");
    need(contact.phone, "BT-42", "Telefon");
    need(contact.email, "BT-43", "E-Mail");
    if (!fields.empty()) c.add("ERECHV-5-CONTACT", Severity::Error, fields, {{"missing", missing}});
    // A direct debit counts as bank details too, although the finding points to BT-84, the account
    // of a transfer.
    bool bank = inv.payment && (!inv.payment->creditTransfers.empty() || inv.payment->directDebit);
    if (!bank) c.add("ERECHV-5-BANK", Severity::Error, {"BT-84"});
    if (empty(termsText) && empty(dueDate)) c.add("ERECHV-5-PAYMENT-TERMS", Severity::Error, {"BT-20"});
  }
  return c.take();
}

// Ids and texts are fixed here, so messages from the rule pack do not change them. For other
// formats the list is empty, which lets runPipeline call this without a test of its own.
std::vector<Finding> checkGermanXrechnungRules(const Invoice& inv, std::string_view format) {
  std::vector<Finding> out;
  if (!invoice::isXrechnungFormat(format)) return out;
  auto add = [&](const char* rule, std::vector<std::string> fields, const char* message) {
    // The values follow the member order of Finding; a change to that order must be repeated here.
    out.push_back(Finding{rule, Severity::Error, std::move(fields), message, std::nullopt, std::nullopt});
  };
  // In runPipeline this hits authority buyers only, since withBuyerReference has already filled a
  // blank reference for the others.
  if (empty(inv.buyerReference)) {
    add("BR-DE-15", {"BT-10"}, "Für XRechnung ist eine Käuferreferenz (Leitweg-ID oder Kundennummer) Pflicht.");
  }
  const auto& contact = inv.seller.contact;
  // One finding names all three terms, whichever of them is blank. The test for the contact must
  // come first because the others read through it.
  if (!contact || empty(contact->name) || empty(contact->phone) || empty(contact->email)) {
    add("BR-DE-2", {"BT-41", "BT-42", "BT-43"},
        "Für XRechnung sind Ansprechpartner, Telefon und E-Mail Ihres Unternehmens Pflicht.");
  }
  if (!invoice::effectiveElectronicAddress(inv.seller)) {
    add("BR-DE-SELLER-EA", {"BT-34"}, "Für XRechnung ist Ihre elektronische Adresse (E-Mail) Pflicht.");
  }
  if (!invoice::effectiveElectronicAddress(inv.buyer)) {
    add("BR-DE-BUYER-EA", {"BT-49"}, "Für XRechnung ist die E-Mail-Adresse des Kunden Pflicht.");
  }
  if (!inv.payment) add("BR-DE-1", {"BT-81"}, "Für XRechnung ist eine Zahlungsart Pflicht.");
  // An invoice without a delivery address passes; one that gives an address must fill in both city
  // and postcode.
  if (inv.delivery && inv.delivery->address && (empty(inv.delivery->address->city) || empty(inv.delivery->address->postCode))) {
    add("BR-DE-10", {"BT-80"}, "Für XRechnung sind Ort und PLZ der Lieferadresse Pflicht.");
  }
  return out;
}

}  // namespace quittel::validation
