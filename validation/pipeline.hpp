#pragma once
// Validation of e-invoice XML with the rule pack: format version choice, the schema step and
// the Schematron steps, and the report they produce.
//
// The Schematron steps ask a SchematronSource for the SVRL report of each stylesheet (the
// program's rule engine in production, prepared reports in tests).
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "invoice/model.hpp"
#include "util/json.hpp"
#include "validation/schema_validator.hpp"

namespace quittel::validation {

using invoice::Finding;
using invoice::Severity;

struct ValidationStep {
  std::string id;  // "xsd" for the schema step, else the Schematron's id
  std::string name;
  bool passed = false;
  bool skipped = false;
  std::vector<Finding> findings;
  int informationCount = 0;
};

// A Schematron message whose severity the scenario set differently from the stylesheet's flag.
// Messages raised or lowered to warning, error or fatal stay findings (with `officialFlag`);
// those lowered to information leave the findings and are known only from this record.
struct LevelChange {
  std::string ruleId;
  std::optional<std::string> location;
  std::string officialFlag;  // "fatal", "error", "warning" or "information"
  std::string level;         // the scenario's level, same values
  std::string message;
};

struct ValidationReport {
  std::string formatName;
  std::optional<std::string> scenario;  // name of the scenario whose levels were applied
  bool valid = false;
  std::vector<ValidationStep> steps;
  std::vector<Finding> findings;  // de-duplicated
  std::vector<LevelChange> levelChanges;
};

Json toJson(const ValidationStep& step);
Json toJson(const LevelChange& change);
Json toJson(const ValidationReport& report);

struct FormatSpec {
  std::string format;
  std::string guidelineId;
  std::optional<std::string> businessProcessId;
};

struct StylesheetRef {
  std::string id;
  std::string name;
  std::string sef;     // rule pack path of the compiled stylesheet
  std::string sha256;  // its digest as the manifest lists it (empty when not listed)
};

struct SchemaSet {
  std::string name;
  std::string main;  // relative name of the main schema
  std::vector<SchemaFile> files;
  std::string key;  // identity of the set from the files' listed digests ("" when one has none)
};

// One validation scenario of a format version (the official validator's configuration): the
// documents it matches by their exact guideline id (BT-24) and document element, and the
// severity it gives to the listed Schematron rules instead of their flag.
struct Scenario {
  std::string name;
  std::string kind;  // "standard", "extension" or "cvd"
  std::string guidelineId;
  std::string syntax;  // "cii" or "ubl"
  std::string root;    // "CrossIndustryInvoice", "Invoice" or "CreditNote"
  std::map<std::string, std::string> levels;  // rule id → "information", "warning", "error", "fatal"
};

struct Artifacts {
  std::string formatName;
  SchemaSet xsd;
  std::vector<StylesheetRef> schematrons;
  std::map<std::string, std::string> messages;
  std::optional<Scenario> scenario;  // its levels apply to the Schematron findings
};

// Reads a rule pack file's text by its manifest path; fails with the store's CommandError.
using FileReader = std::function<std::string(const std::string& path)>;
// Checks a rule pack file by its manifest path as the reader does, without handing out (or
// keeping) its text; fails with the reader's CommandError.
using FileVerifier = std::function<void(const std::string& path)>;

// How long a check's rule engine keeps a compiled stylesheet: for the life of the process (later
// checks use it again), or only for the step that uses it (a process that checks one file and
// ends: the largest stylesheet, not all of them, is held at once).
enum class StylesheetKeeping { ForProcess, ForStep };

// A rule pack loaded for one validation run (or one check). Files are read through the reader
// at most once and kept while this object lives.
class LoadedRulepack {
 public:
  LoadedRulepack(Json manifest, FileReader reader) : manifest_(std::move(manifest)), reader_(std::move(reader)) {}

  const Json& manifest() const { return manifest_; }
  // The code list file, parsed on first use (a check does not need it); throws
  // "validation-rulepack" when it is no JSON.
  const Json& codelists() const;
  const Json& taxTexts() const { return taxTexts_; }
  const std::map<std::string, std::string>& messages() const { return messages_; }

  // The format version entry that applies on the date (YYYY-MM-DD, compared as text).
  invoice::Result<Json> versionFor(const std::string& format, const std::string& date) const;
  // The format version a received document claims by its guideline id (BT-24): the family's
  // entries whose own, profile or scenario guideline id equals it exactly. One such entry is
  // taken whatever the date; among several the date decides; when none matches (or the date
  // fits none of them) the date decides among all entries, as versionFor does.
  invoice::Result<Json> versionForDocument(const std::string& format, const std::string& guidelineId,
                                           const std::string& date) const;
  FormatSpec formatSpec(const std::string& format, const Json& version) const;
  // `scenario`, when given, is carried in the artifacts and names a non-standard scenario in
  // `formatName` ("XRechnung 3.0.2 Extension (CII)").
  invoice::Result<Artifacts> artifacts(const std::string& format, const Json& version, bool creditNote,
                                       const std::optional<Scenario>& scenario = std::nullopt) const;

  // The version entry's scenarios (none when it has no `scenarios` member).
  std::vector<Scenario> scenarios(const Json& version) const;
  // The scenario of the version entry whose guideline id equals `guidelineId` exactly
  // (case-sensitive, untrimmed) and whose document element is `root`; at most one matches.
  std::optional<Scenario> scenarioFor(const Json& version, const std::string& guidelineId,
                                      const std::string& root) const;

  // A rule pack file's text, read once.
  const std::string& file(const std::string& path) const;

 private:
  friend invoice::Result<std::shared_ptr<LoadedRulepack>> loadRulepack(const std::string&, FileReader);

  Json manifest_;
  FileReader reader_;
  std::string codelistsPath_;
  mutable std::once_flag codelistsParsed_;
  mutable Json codelists_ = Json::object();
  Json taxTexts_ = Json::object();
  std::map<std::string, std::string> messages_;
  mutable std::mutex cacheMutex_;
  mutable std::map<std::string, std::string> cache_;
};

// Parses the manifest text and reads the code lists, tax-case texts and messages. A manifest
// that is no JSON object, or a format entry whose `scenarios` member is present but malformed,
// gives the fatal finding RULEPACK-MANIFEST. Unreadable or non-JSON
// rule files are no findings: they throw ("rulepack-..." from the reader, or
// "validation-rulepack" for a file that is not JSON).
invoice::Result<std::shared_ptr<LoadedRulepack>> loadRulepack(const std::string& manifestText, FileReader reader);

// Compares dotted numeric versions component by component; missing components count as 0.
int compareVersions(const std::string& a, const std::string& b);

// A stylesheet that stopped with a dynamic error on this document: its step is skipped with a
// finding, the other steps still run.
class StylesheetFailure : public std::runtime_error {
 public:
  StylesheetFailure(std::string code, const std::string& detail)
      : std::runtime_error(detail), code_(std::move(code)) {}
  const std::string& code() const noexcept { return code_; }

 private:
  std::string code_;
};

// Where Schematron results come from.
class SchematronSource {
 public:
  virtual ~SchematronSource() = default;
  // The SVRL text of the stylesheet applied to the XML. Throws StylesheetFailure when the
  // stylesheet stops on this document, CommandError when the stylesheet cannot be used at all
  // (a rule pack error).
  virtual std::string svrl(const StylesheetRef& stylesheet, const std::string& xml) = 0;
  // The same text handed to `sink` in pieces, in order (a source that makes it as it goes need
  // not hold it whole); throws as svrl does.
  virtual void svrlTo(const StylesheetRef& stylesheet, const std::string& xml,
                      const std::function<void(std::string_view)>& sink) {
    sink(svrl(stylesheet, xml));
  }
  // Readies the stylesheet ahead of its use (reading and compiling it) while the schema step
  // runs on another thread; nothing by default. An error here is not reported: the step that
  // uses the stylesheet meets it again and reports it as svrl does.
  virtual void prepare(const StylesheetRef& stylesheet) { (void)stylesheet; }
};

// Schema step, then the Schematron steps in manifest order (skipped when the schema step
// reported anything; one that fails on the document is skipped with a finding). The schema step
// runs on a second thread while the stylesheets are prepared; its errors and findings are those
// of a run on this thread. The artifacts'
// scenario sets the severity of the Schematron messages it lists (schema findings are never
// changed). Findings are de-duplicated by rule id, location and severity; `valid` follows from
// the resulting severities.
ValidationReport validateXml(const std::string& xml, const Artifacts& artifacts, SchematronSource& schematron);

// The document element a scenario matches for a generated or detected document of the syntax.
std::string scenarioRoot(const std::string& syntax, bool creditNote);

// Keeps the first finding of each (rule id, location, severity).
std::vector<Finding> dedupeByLocation(const std::vector<Finding>& findings);
// Keeps the first finding of each (rule id, severity, message, location).
std::vector<Finding> dedupeByMessage(const std::vector<Finding>& findings);
// Keeps one finding of each (message, location): the first of the highest severity. Variants of
// one check (FeRD's 08b, 08ini and 08rev) report the same German sentence at different levels.
std::vector<Finding> keepHighestOfEachSentence(const std::vector<Finding>& findings);

bool blocks(const Finding& finding);
bool anyBlocks(const std::vector<Finding>& findings);

}  // namespace quittel::validation
