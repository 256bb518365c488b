/*
 * Loads a rule pack, picks the version and rule files that apply to an invoice, runs the XML
 * through them and merges the outcome into one report. loadRulepack comes first; a version lookup
 * then yields a manifest entry, which formatSpec, scenarioFor and artifacts take as input, and
 * validateXml works from the resulting Artifacts. Pack files are read through
 * LoadedRulepack::file, which keeps their text behind a mutex. A manifest that does not fit comes
 * back as a failed Result with a finding, while a rule file that is not usable JSON throws
 * CommandError.
 */
#include "validation/pipeline.hpp"

#include <array>
#include <chrono>
#include <cstdlib>
#include <future>
#include <initializer_list>
#include <map>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include "util/error.hpp"
#include "validation/svrl.hpp"

namespace quittel::validation {

using invoice::Result;

namespace {

Finding makeFinding(std::string ruleId, Severity severity, std::vector<std::string> fields, std::string message) {
  Finding f;
  f.ruleId = std::move(ruleId);
  f.severity = severity;
  f.fields = std::move(fields);
  f.message = std::move(message);
  return f;
}

Finding manifestFinding() {
  return makeFinding("RULEPACK-MANIFEST", Severity::Fatal, {}, "Das Regelpaket ist beschädigt (manifest.json nicht lesbar).");
}

// Yields "" alike for a missing member, one of another type and a value that is no object. Callers
// treat "" as missing, so they need no type checks of their own.
std::string stringMember(const Json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The pointer leads into `obj` and is good only while that value lives unchanged.
const Json* objectMember(const Json& obj, const std::string& key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it != obj.end() && it->is_object() ? &*it : nullptr;
}

Json parseRuleFile(const std::string& text) {
  // With exceptions switched off the parser returns a discarded value on a syntax error; it is
  // turned into the command's own error here.
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) throw CommandError("validation-rulepack");
  return j;
}

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The prefix must stand at the very start, so "zugferd-xrechnung" belongs to the zugferd family,
// as does any other id that does not begin with "xrechnung".
std::string familyOf(const std::string& format) { return format.rfind("xrechnung", 0) == 0 ? "xrechnung" : "zugferd"; }

// The digest the manifest lists for a file ("" when it is not listed).
std::string listedDigest(const Json& manifest, const std::string& path) {
  const auto files = manifest.find("files");
  if (files == manifest.end() || !files->is_array()) return {};
  for (const Json& f : *files) {
    if (f.is_object() && stringMember(f, "path") == path) return stringMember(f, "sha256");
  }
  return {};
}

bool oneOf(const std::string& value, std::initializer_list<const char*> allowed) {
  for (const char* a : allowed) {
    if (value == a) return true;
  }
  return false;
}

// The `scenarios` member of a format entry: absent means none; anything but an array of
// complete scenario objects is malformed (nullopt).
std::optional<std::vector<Scenario>> parseScenarios(const Json& entry) {
  // loadRulepack refuses a pack for which this returns nullopt for any format entry, so the later
  // callers can treat nullopt as "no scenarios" without hiding a damaged pack.
  std::vector<Scenario> out;
  if (!entry.is_object()) return out;
  auto it = entry.find("scenarios");
  if (it == entry.end()) return out;
  if (!it->is_array()) return std::nullopt;
  for (const Json& s : *it) {
    if (!s.is_object()) return std::nullopt;
    // Presence and type are checked first because the reads below use operator[] on a constant
    // object, which must not be given a missing key.
    for (const char* key : {"name", "kind", "guidelineId", "syntax", "root"}) {
      if (!s.contains(key) || !s[key].is_string()) return std::nullopt;
    }
    Scenario sc{s["name"].get<std::string>(), s["kind"].get<std::string>(), s["guidelineId"].get<std::string>(),
                s["syntax"].get<std::string>(), s["root"].get<std::string>(), {}};
    // The root names are the ones scenarioRoot produces; a new root or syntax has to be added in
    // both places, or scenarioFor will not find its scenario.
    if (!oneOf(sc.kind, {"standard", "extension", "cvd"}) || !oneOf(sc.syntax, {"cii", "ubl"}) ||
        !oneOf(sc.root, {"CrossIndustryInvoice", "Invoice", "CreditNote"}) || sc.guidelineId.empty()) {
      return std::nullopt;
    }
    auto levels = s.find("levels");
    // `levels` has to be present even when the scenario changes no level; an empty object is
    // accepted then.
    if (levels == s.end() || !levels->is_object()) return std::nullopt;
    for (const auto& [rule, level] : levels->items()) {
      if (rule.empty() || !level.is_string() ||
          !oneOf(level.get<std::string>(), {"information", "warning", "error", "fatal"})) {
        return std::nullopt;
      }
      sc.levels[rule] = level.get<std::string>();
    }
    out.push_back(std::move(sc));
  }
  return out;
}

// The family's format entries that carry a start date, in manifest order.
std::vector<const Json*> familyEntries(const Json& manifest, const std::string& family) {
  std::vector<const Json*> entries;
  if (auto formats = manifest.find("formats"); formats != manifest.end() && formats->is_array()) {
    for (const Json& e : *formats) {
      // versionByDate reads validFrom as a string without checking, so entries lacking one must be
      // left out here.
      if (stringMember(e, "id") == family && e.contains("validFrom") && e["validFrom"].is_string()) entries.push_back(&e);
    }
  }
  return entries;
}

// The entry valid on the date with the highest version, the earliest one for a date before
// all of them; nullptr when none applies.
const Json* versionByDate(const std::vector<const Json*>& entries, const std::string& date) {
  std::vector<const Json*> candidates;
  const Json* earliest = nullptr;
  for (const Json* e : entries) {
    const std::string from = (*e)["validFrom"].get<std::string>();
    // Dates are compared as text, which gives calendar order only for the year-month-day form with
    // leading zeros. A missing or non-string validTo leaves the entry open-ended, and the last day
    // itself still counts as valid.
    const Json& to = e->contains("validTo") ? (*e)["validTo"] : Json();
    const bool toOk = !to.is_string() || date <= to.get<std::string>();
    if (from <= date && toOk) candidates.push_back(e);
    if (earliest == nullptr || from < (*earliest)["validFrom"].get<std::string>()) earliest = e;
  }
  // Invoices dated before the first version (also without a date) use the first version.
  if (candidates.empty() && earliest != nullptr && date < (*earliest)["validFrom"].get<std::string>()) {
    candidates.push_back(earliest);
  }
  // Reached with an empty list when the date falls in a gap between entries or after the last one
  // has ended; the first-version rule above does not cover those dates.
  if (candidates.empty()) return nullptr;
  const Json* best = candidates.front();
  for (const Json* c : candidates) {
    // With entries starting 2024-01-01 and 2025-01-01, both open-ended, the date 2025-03-01 makes
    // both candidates and the higher version wins. On equal versions the strict comparison keeps
    // the one listed first.
    if (compareVersions(stringMember(*c, "version"), stringMember(*best, "version")) > 0) best = c;
  }
  return best;
}

Finding noVersionFinding(const std::string& family, const std::string& date) {
  return makeFinding("RULEPACK-NO-VERSION", Severity::Error, {"BT-2"},
                     "Für das Rechnungsdatum " + date + " enthält das Regelpaket keine gültige " +
                         (family == "zugferd" ? "ZUGFeRD" : "XRechnung") + "-Version. Bitte Regelpaket aktualisieren.");
}

// Whether the entry names this guideline id: its own, a profile's or a scenario's.
bool claimsGuideline(const Json& entry, const std::string& guidelineId) {
  // `guidelineId` must not be empty: a missing member also reads as "", so an entry without a
  // guideline would seem to match. versionForDocument checks this before calling.
  if (stringMember(entry, "guidelineId") == guidelineId) return true;
  if (const Json* profiles = objectMember(entry, "profiles")) {
    for (const auto& [name, profile] : profiles->items()) {
      if (stringMember(profile, "guidelineId") == guidelineId) return true;
    }
  }
  if (const auto scenarios = parseScenarios(entry)) {
    for (const auto& sc : *scenarios) {
      if (sc.guidelineId == guidelineId) return true;
    }
  }
  return false;
}

}  // namespace

// `creditNote` matters for UBL alone, which has a root element of its own for credit notes; CII
// uses the same root for both.
std::string scenarioRoot(const std::string& syntax, bool creditNote) {
  if (syntax != "ubl") return "CrossIndustryInvoice";
  return creditNote ? "CreditNote" : "Invoice";
}

// Written as "not a warning", so a severity added later would block until it is exempted here.
bool blocks(const Finding& finding) { return finding.severity != Severity::Warning; }

bool anyBlocks(const std::vector<Finding>& findings) {
  for (const auto& f : findings) {
    if (blocks(f)) return true;
  }
  return false;
}

Json toJson(const ValidationStep& step) {
  Json j = Json::object();
  j["id"] = step.id;
  j["name"] = step.name;
  j["passed"] = step.passed;
  j["skipped"] = step.skipped;
  j["findings"] = invoice::toJson(step.findings);
  j["informationCount"] = step.informationCount;
  return j;
}

Json toJson(const LevelChange& change) {
  Json j = Json::object();
  j["ruleId"] = change.ruleId;
  // Optional members are left out instead of written as null, here as with the report's scenario
  // and its levelChanges, so a reader has to take absence as "none".
  if (change.location) j["location"] = *change.location;
  j["officialFlag"] = change.officialFlag;
  j["level"] = change.level;
  j["message"] = change.message;
  return j;
}

Json toJson(const ValidationReport& report) {
  Json j = Json::object();
  j["formatName"] = report.formatName;
  if (report.scenario) j["scenario"] = *report.scenario;
  j["valid"] = report.valid;
  Json steps = Json::array();
  for (const auto& s : report.steps) steps.push_back(toJson(s));
  j["steps"] = std::move(steps);
  j["findings"] = invoice::toJson(report.findings);
  if (!report.levelChanges.empty()) {
    Json changes = Json::array();
    for (const auto& c : report.levelChanges) changes.push_back(toJson(c));
    j["levelChanges"] = std::move(changes);
  }
  return j;
}

// Compares part by part as numbers, with missing parts as 0: "1.10" is above "1.9" because 10 > 9,
// and "1.2" equals "1.2.0". Plain text order would put "1.10" first.
int compareVersions(const std::string& a, const std::string& b) {
  auto parts = [](const std::string& v) {
    std::vector<unsigned long long> out;
    std::size_t pos = 0;
    while (true) {
      const std::size_t dot = v.find('.', pos);
      const std::string part = v.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
      unsigned long long n = 0;
      for (char c : part) {
        if (c < '0' || c > '9') {
          // One character that is no digit makes the whole part 0, not just the rest of it, so
          // "2-a" counts as 0. An empty part is 0 as well.
          n = 0;
          break;
        }
        n = n * 10 + static_cast<unsigned long long>(c - '0');
      }
      out.push_back(n);
      if (dot == std::string::npos) break;
      pos = dot + 1;
    }
    return out;
  };
  const auto pa = parts(a);
  const auto pb = parts(b);
  for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    const auto x = i < pa.size() ? pa[i] : 0;
    const auto y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

const Json& LoadedRulepack::codelists() const {
  // Parsed on first use and then shared between threads. If reading or parsing throws, call_once
  // does not count the call as done, and the next caller tries again.
  std::call_once(codelistsParsed_, [this] { codelists_ = parseRuleFile(file(codelistsPath_)); });
  return codelists_;
}

const std::string& LoadedRulepack::file(const std::string& path) const {
  // The lock is held during the read, so two threads asking for the same path do not read it
  // twice. When the reader throws, nothing is stored and a later call reads again.
  std::lock_guard lock(cacheMutex_);
  if (auto it = cache_.find(path); it != cache_.end()) return it->second;
  std::string text = reader_(path);
  return cache_.emplace(path, std::move(text)).first->second;
}

Result<std::shared_ptr<LoadedRulepack>> loadRulepack(const std::string& manifestText, FileReader reader) {
  Json manifest = Json::parse(manifestText, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) {
    return Result<std::shared_ptr<LoadedRulepack>>::failure({manifestFinding()});
  }
  if (auto formats = manifest.find("formats"); formats != manifest.end() && formats->is_array()) {
    for (const Json& entry : *formats) {
      // Entries of both families are checked, not just the one needed later, so a damaged scenario
      // shows on loading and not when an invoice happens to use it.
      if (!parseScenarios(entry)) return Result<std::shared_ptr<LoadedRulepack>>::failure({manifestFinding()});
    }
  }
  auto pack = std::make_shared<LoadedRulepack>(std::move(manifest), std::move(reader));
  // The manifest is read through the pack from here on, since the local one has been moved from.
  const Json& m = pack->manifest();
  const std::string codelists = stringMember(m, "codelists");
  const Json* rules = objectMember(m, "rules");
  const std::string taxcases = rules ? stringMember(*rules, "taxcases") : std::string();
  const std::string messages = rules ? stringMember(*rules, "messages") : std::string();
  // A path that is absent, empty or not a string ends loading here, before any file is read.
  if (codelists.empty() || taxcases.empty() || messages.empty()) {
    return Result<std::shared_ptr<LoadedRulepack>>::failure({manifestFinding()});
  }
  pack->file(codelists);  // read and verified now, parsed when generation asks for it
  pack->codelistsPath_ = codelists;
  pack->taxTexts_ = parseRuleFile(pack->file(taxcases));
  const Json messageMap = parseRuleFile(pack->file(messages));
  if (!messageMap.is_object()) throw CommandError("validation-rulepack");
  for (const auto& [id, text] : messageMap.items()) {
    // Texts that are not strings are passed over, so one odd entry does not cost the other
    // messages.
    if (text.is_string()) pack->messages_[id] = text.get<std::string>();
  }
  return Result<std::shared_ptr<LoadedRulepack>>::success(std::move(pack));
}

Result<Json> LoadedRulepack::versionFor(const std::string& format, const std::string& date) const {
  const std::string family = familyOf(format);
  // The guideline plays no part here; versionForDocument is the lookup that also takes it into
  // account and falls back to this one.
  const Json* best = versionByDate(familyEntries(manifest_, family), date);
  if (best == nullptr) return Result<Json>::failure({noVersionFinding(family, date)});
  return Result<Json>::success(*best);
}

Result<Json> LoadedRulepack::versionForDocument(const std::string& format, const std::string& guidelineId,
                                                const std::string& date) const {
  std::vector<const Json*> claimed;
  for (const Json* e : familyEntries(manifest_, familyOf(format))) {
    // Without a guideline id nothing is claimed, and the choice falls through to the date.
    if (!guidelineId.empty() && claimsGuideline(*e, guidelineId)) claimed.push_back(e);
  }
  // A single claimant is taken whatever the date, even when its validity has ended: the document
  // itself names the rules it was written for. With several, the date decides among them; with
  // none, or none that fits the date, it decides among the whole family.
  if (claimed.size() == 1) return Result<Json>::success(*claimed.front());
  if (const Json* best = versionByDate(claimed, date)) return Result<Json>::success(*best);
  return versionFor(format, date);
}

std::vector<Scenario> LoadedRulepack::scenarios(const Json& version) const {
  return parseScenarios(version).value_or(std::vector<Scenario>{});
}

std::optional<Scenario> LoadedRulepack::scenarioFor(const Json& version, const std::string& guidelineId,
                                                    const std::string& root) const {
  for (auto& sc : scenarios(version)) {
    // Both must match, because the same guideline id may be listed once per root element. Moving
    // out of the list is fine, as it is a temporary made for this loop.
    if (sc.guidelineId == guidelineId && sc.root == root) return std::move(sc);
  }
  return std::nullopt;
}

FormatSpec LoadedRulepack::formatSpec(const std::string& format, const Json& version) const {
  FormatSpec spec;
  spec.format = format;
  const Json* profiles = objectMember(version, "profiles");
  const Json* profile = profiles ? objectMember(*profiles, format) : nullptr;
  // A profile's own value wins over the one on the version entry. A profile value that is not a
  // string is passed over as if it were absent.
  auto pick = [&](const char* key) -> std::optional<std::string> {
    if (profile != nullptr) {
      if (auto it = profile->find(key); it != profile->end() && it->is_string()) return it->get<std::string>();
    }
    if (auto it = version.find(key); it != version.end() && it->is_string()) return it->get<std::string>();
    return std::nullopt;
  };
  // A missing guideline becomes "", whereas a missing business process stays nullopt, so callers
  // can tell that none is set.
  spec.guidelineId = pick("guidelineId").value_or("");
  spec.businessProcessId = pick("businessProcessId");
  return spec;
}

Result<Artifacts> LoadedRulepack::artifacts(const std::string& format, const Json& version, bool creditNote,
                                            const std::optional<Scenario>& scenario) const {
  const std::string family = familyOf(format);
  const std::string syntax = format == "xrechnung-ubl" ? "ubl" : "cii";
  const std::string versionText = stringMember(version, "version");
  const Json* profiles = objectMember(version, "profiles");
  const Json* profile = profiles ? objectMember(*profiles, format) : nullptr;
  // Rule files listed under the profile take precedence; without them, those listed for the syntax
  // are shared by the formats using it.
  const Json* arts = profile ? objectMember(*profile, "artifacts") : nullptr;
  if (arts == nullptr) {
    const Json* syntaxes = objectMember(version, "syntaxes");
    arts = syntaxes ? objectMember(*syntaxes, syntax) : nullptr;
  }
  if (arts == nullptr) {
    return Result<Artifacts>::failure({makeFinding("RULEPACK-SYNTAX", Severity::Fatal, {},
                                                   "Das Regelpaket enthält keine " + upper(syntax) +
                                                       "-Prüfregeln für " + family + " " + versionText + ".")});
  }
  // A pack may list a separate schema set for credit notes; when it does not, the ordinary one
  // serves both kinds of document.
  const Json* xsd = creditNote ? objectMember(*arts, "xsdCreditNote") : nullptr;
  if (xsd == nullptr) xsd = objectMember(*arts, "xsd");
  const std::string main = xsd ? stringMember(*xsd, "main") : std::string();
  const auto xsdPos = main.find("/xsd/");
  if (xsd == nullptr || xsdPos == std::string::npos || !xsd->contains("files") || !(*xsd)["files"].is_array()) {
    return Result<Artifacts>::failure({manifestFinding()});
  }
  // File names are made relative to the schema folder: main "packs/a/xsd/maindoc/b.xsd" has
  // "/xsd/" at 7, so the prefix is the first 12 characters and "maindoc/b.xsd" remains. The same
  // cut is applied to the listed files, so main and file names match. A path outside the prefix
  // stays whole.
  const std::string prefix = main.substr(0, xsdPos + 5);
  auto relative = [&](const std::string& p) { return p.rfind(prefix, 0) == 0 ? p.substr(prefix.size()) : p; };

  Artifacts out;
  out.xsd.name = stringMember(*xsd, "name");
  out.xsd.main = relative(main);
  // The compiled schema set is kept under the digests the pack verified its files against, so
  // that a check does not hash the schema texts again.
  out.xsd.key = main;
  for (const Json& p : (*xsd)["files"]) {
    if (!p.is_string()) return Result<Artifacts>::failure({manifestFinding()});
    const std::string& path = p.get_ref<const std::string&>();
    out.xsd.files.push_back({relative(path), file(path)});
    const std::string digest = listedDigest(manifest_, path);
    // One file without a digest empties the key, and testing for the empty key keeps later files
    // from starting a new one. Otherwise a key built from the remaining files would not change
    // with the file it leaves out.
    if (digest.empty() || out.xsd.key.empty()) {
      out.xsd.key.clear();
    } else {
      // Name and digest both enter the key, in manifest order and parted by line breaks, so a
      // renamed, changed or reordered file gives a different key.
      out.xsd.key += '\n' + out.xsd.files.back().fileName + '\n' + digest;
    }
  }
  if (auto s = arts->find("schematrons"); s != arts->end() && s->is_array()) {
    for (const Json& e : *s) {
      StylesheetRef ref{stringMember(e, "id"), stringMember(e, "name"), stringMember(e, "sef"), {}};
      // The stylesheet path is the one member that must be there; id, name and digest may come out
      // empty. A version without a schematrons list is accepted and gets the schema step alone.
      if (ref.sef.empty()) return Result<Artifacts>::failure({manifestFinding()});
      ref.sha256 = listedDigest(manifest_, ref.sef);
      out.schematrons.push_back(std::move(ref));
    }
  }
  if (family == "xrechnung") {
    // Just the kinds "extension" and "cvd" show in the name; a standard scenario reads the same as
    // no scenario.
    const std::string kind = !scenario                     ? ""
                             : scenario->kind == "extension" ? " Extension"
                             : scenario->kind == "cvd"       ? " CVD"
                                                             : "";
    out.formatName = "XRechnung " + versionText + kind + " (" + upper(syntax) + ")";
  } else {
    const std::string profileName = format == "zugferd-extended"    ? "EXTENDED"
                                    : format == "zugferd-xrechnung" ? "XRECHNUNG"
                                                                    : "EN 16931";
    out.formatName = "ZUGFeRD " + versionText + " Profil " + profileName;
    if (auto p = version.find("provisional"); p != version.end() && p->is_boolean() && p->get<bool>()) {
      out.formatName += " – vorläufige Prüfung ohne FeRD-Schematron";
    }
  }
  out.messages = messages_;
  out.scenario = scenario;
  return Result<Artifacts>::success(std::move(out));
}

std::vector<Finding> dedupeByLocation(const std::vector<Finding>& findings) {
  // The message is not part of the key: the same rule at the same place with the same severity is
  // kept once, with the text met first. Input order is preserved.
  std::set<std::tuple<std::string, std::string, int>> seen;
  std::vector<Finding> out;
  for (const auto& f : findings) {
    if (seen.emplace(f.ruleId, f.location.value_or(""), static_cast<int>(f.severity)).second) out.push_back(f);
  }
  return out;
}

std::vector<Finding> dedupeByMessage(const std::vector<Finding>& findings) {
  std::set<std::tuple<std::string, int, std::string, std::string>> seen;
  std::vector<Finding> out;
  for (const auto& f : findings) {
    // Unlike dedupeByLocation this also compares the text, so one rule that reports two different
    // sentences at the same place keeps both.
    if (seen.emplace(f.ruleId, static_cast<int>(f.severity), f.message, f.location.value_or("")).second) {
      out.push_back(f);
    }
  }
  return out;
}

std::vector<Finding> keepHighestOfEachSentence(const std::vector<Finding>& findings) {
  // Severity orders Fatal before Error before Warning.
  std::map<std::pair<std::string, std::string>, std::size_t> best;
  // The first pass notes the index of the finding to keep for each sentence and place, the second
  // copies those indexes out, which preserves the input order. The rule id is not compared, so two
  // rules with the same sentence leave one finding.
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const auto key = std::make_pair(findings[i].message, findings[i].location.value_or(""));
    auto [it, inserted] = best.emplace(key, i);
    // The smaller enum value is the graver one. With a Warning at index 0 and a Fatal at index 1
    // for the same sentence, the noted index moves to 1 and the Warning is dropped. Equal
    // severities keep the earlier finding.
    if (!inserted && findings[i].severity < findings[it->second].severity) it->second = i;
  }
  std::vector<Finding> out;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    if (best.at(std::make_pair(findings[i].message, findings[i].location.value_or(""))) == i) out.push_back(findings[i]);
  }
  return out;
}

namespace {

// The step of one stylesheet; a stylesheet that stops on this document leaves its step skipped
// with a finding that says so, so that the other steps and the report still come back.
ValidationStep schematronStep(const StylesheetRef& s, const std::string& xml, const Artifacts& artifacts,
                              const std::map<std::string, std::string>* levels, std::vector<LevelChange>& levelChanges,
                              SchematronSource& schematron) {
  ValidationStep step;
  step.id = s.id;
  step.name = s.name;
  try {
    // The result is read while the rule engine writes it: its text is never held whole.
    SvrlStream stream;
    schematron.svrlTo(s, xml, [&](std::string_view piece) { stream.feed(piece); });
    SvrlResult parsed = stream.finish(artifacts.messages, levels, s.sef);
    // Taken over only once finish has returned, so a stylesheet that stops halfway leaves neither
    // findings nor level changes of its partial output behind.
    for (auto& c : parsed.levelChanges) {
      levelChanges.push_back({c.ruleId, c.location, c.officialFlag, c.level, std::move(c.message)});
    }
    step.findings = std::move(parsed.findings);
    step.informationCount = parsed.informationCount;
    // Warnings alone still let the step pass.
    step.passed = !anyBlocks(step.findings);
  } catch (const StylesheetFailure& failure) {
    step.skipped = true;
    const std::string rest =
        " Die übrigen Prüfungen wurden ausgeführt; ohne diesen Schritt kann die Datei nicht als gültig bestätigt "
        "werden.";
    // Two codes stand for limits met by the file and get a sentence of their own; any other code
    // is shown in the message as a failure of the rule set. Exceptions of other types are not
    // caught here and end the validation.
    if (failure.code() == "QTBUDGET") {
      step.findings.push_back(makeFinding(
          "SCHEMATRON-FAILED", Severity::Error, {},
          "Die Prüfregeln „" + s.name + "“ wurden für diese Datei abgebrochen: die Prüfung hätte weit mehr "
              "Rechenschritte gebraucht als für eine Rechnung, auch eine sehr umfangreiche, vorgesehen sind." + rest));
    } else if (failure.code() == "QTLIMIT") {
      step.findings.push_back(makeFinding(
          "SCHEMATRON-FAILED", Severity::Error, {},
          "Die Prüfregeln „" + s.name + "“ wurden für diese Datei abgebrochen: die Datei ist größer oder tiefer "
              "verschachtelt, als die Prüfung für eine Rechnung, auch eine sehr umfangreiche, zulässt." + rest));
    } else {
      step.findings.push_back(makeFinding("SCHEMATRON-FAILED", Severity::Error, {},
                                          "Die Prüfregeln „" + s.name + "“ ließen sich auf diese Datei nicht "
                                              "anwenden (Fehler " + failure.code() + " im Regelwerk)." + rest));
    }
  }
  return step;
}

// Readies the calling thread's heap for a schema compilation. The C library of Linux grows the
// heap of a thread other than the first by what each allocation needs, one system call each; a
// schema set compiled on such a thread (some 6 MB for UBL's, in small pieces) then costs over a
// thousand of them, and each one holds up the other thread's page faults. Taking and returning
// the room at once in a few large pieces (each below the size that is mapped on its own) leaves
// the heap grown; the memory itself is returned, as untouched as before.
void reserveThreadHeap() {
#ifdef __GLIBC__
  // 112 << 10 is 114688 bytes, under glibc's default threshold of 128 KiB for mapping a block
  // separately; 96 pieces make about 10.5 MiB. Raising the piece size past the threshold would
  // leave the heap as small as before.
  constexpr std::size_t kPiece = 112 << 10;
  constexpr std::size_t kPieces = 96;  // about 10 MB
  std::array<void*, kPieces> pieces{};
  // The pieces are all taken before the first is returned; freeing each at once would hand out the
  // same room again and again. A failed allocation leaves a null pointer, which free ignores.
  for (auto& p : pieces) p = std::malloc(kPiece);
  for (void* p : pieces) std::free(p);
#endif
}

// The schema step's errors. The step runs on a second thread while this one prepares the
// stylesheets in order (the first one always, the others while the step is still running): both
// are needed before the first Schematron step, and compiling a schema set (the UBL one above
// all) takes about as long as loading the stylesheets. An exception of the step reaches the
// caller as if the step had run here. A preparation that fails is left to the step that uses
// the stylesheet, which meets the same error again (a failed load is not kept), or to no one
// when the schema step fails and the stylesheets are not used. Without a second thread the step
// runs here.
std::vector<SchemaError> schemaErrorsWhilePreparing(const std::string& xml, const Artifacts& artifacts,
                                                    SchematronSource& schematron) {
  const SchemaSet& set = artifacts.xsd;
  // Captures by reference, also for the second thread. That holds because this function does not
  // return before the thread is done: get waits for it, and so does the destructor of a future
  // made by std::async.
  const auto step = [&] { return validateAgainstSchema(xml, set.main, set.files, set.key); };
  if (artifacts.schematrons.empty()) return step();
  // Done on this thread before the second one exists, so the set-up is finished when both start to
  // work.
  initSchemaValidation();
  std::future<std::vector<SchemaError>> schema;
  try {
    // The explicit launch policy matters: without it the library may put the work off until get,
    // and nothing would run side by side.
    schema = std::async(std::launch::async, [&] {
      reserveThreadHeap();
      return step();
    });
  } catch (const std::system_error&) {
    // Reached when the thread cannot be started. Exceptions thrown by the step itself do not
    // arrive here; the future holds them until get.
    return step();
  }
  for (const auto& s : artifacts.schematrons) {
    try {
      schematron.prepare(s);
    } catch (...) {
      // Met again, and reported, by the step that uses the stylesheet.
    }
    // A wait of zero seconds just asks whether the schema step is done. Asking after prepare, not
    // before, is what gets the first stylesheet prepared in any case.
    if (schema.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
  }
  return schema.get();
}

}  // namespace

ValidationReport validateXml(const std::string& xml, const Artifacts& artifacts, SchematronSource& schematron) {
  ValidationReport report;
  report.formatName = artifacts.formatName;
  if (artifacts.scenario) report.scenario = artifacts.scenario->name;
  // Null without a scenario, which leaves the stylesheets' own levels in force. Otherwise it
  // points into `artifacts`, which must outlive the steps below.
  const auto* levels = artifacts.scenario ? &artifacts.scenario->levels : nullptr;

  ValidationStep xsdStep;
  xsdStep.id = "xsd";
  xsdStep.name = artifacts.xsd.name;
  for (const auto& e : schemaErrorsWhilePreparing(xml, artifacts, schematron)) {
    // The line number goes into the text when the schema check supplies one; without it the error
    // text stands alone.
    xsdStep.findings.push_back(makeFinding(
        "XSD", Severity::Fatal, {}, e.line ? "Zeile " + std::to_string(*e.line) + ": " + e.text : e.text));
  }
  xsdStep.passed = xsdStep.findings.empty();
  // Has to be read before the step is moved into the report on the next line.
  const bool schemaFailed = !xsdStep.findings.empty();
  report.steps.push_back(std::move(xsdStep));

  for (const auto& s : artifacts.schematrons) {
    // Once the schema step has findings, no stylesheet runs; each is still listed as skipped, so
    // the report shows the same steps for every file.
    if (!schemaFailed) {
      report.steps.push_back(schematronStep(s, xml, artifacts, levels, report.levelChanges, schematron));
      continue;
    }
    ValidationStep step;
    step.id = s.id;
    step.name = s.name;
    step.skipped = true;
    report.steps.push_back(std::move(step));
  }

  std::vector<Finding> all;
  bool skipped = false;
  for (const auto& step : report.steps) {
    all.insert(all.end(), step.findings.begin(), step.findings.end());
    skipped = skipped || step.skipped;
  }
  // Repeats of one rule at one place go first, then equal sentences from different rules or
  // severities are reduced to the gravest. The steps keep their own full lists; only the combined
  // one is shortened.
  report.findings = keepHighestOfEachSentence(dedupeByLocation(all));
  std::set<std::tuple<std::string, std::string, std::string, std::string>> seenChanges;
  std::vector<LevelChange> changes;
  for (auto& c : report.levelChanges) {
    // Two stylesheets can report the same change; the message is not compared, so the first text
    // stays. The key copies the strings, which is why the change can be moved out afterwards.
    if (seenChanges.emplace(c.ruleId, c.location.value_or(""), c.officialFlag, c.level).second) {
      changes.push_back(std::move(c));
    }
  }
  report.levelChanges = std::move(changes);
  // A skipped step rules out "valid" even without a blocking finding, because its rules were never
  // applied. Warnings do not prevent it.
  report.valid = !anyBlocks(report.findings) && !skipped;
  return report;
}

}  // namespace quittel::validation
