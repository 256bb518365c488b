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

struct ValidationReport {
  std::string formatName;
  bool valid = false;
  std::vector<ValidationStep> steps;
  std::vector<Finding> findings;  // de-duplicated
};

Json toJson(const ValidationStep& step);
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
};

struct Artifacts {
  std::string formatName;
  SchemaSet xsd;
  std::vector<StylesheetRef> schematrons;
  std::map<std::string, std::string> messages;
};

// Reads a rule pack file's text by its manifest path; fails with the store's CommandError.
using FileReader = std::function<std::string(const std::string& path)>;

// A rule pack loaded for one validation run (or one check). Files are read through the reader
// at most once and kept while this object lives.
class LoadedRulepack {
 public:
  LoadedRulepack(Json manifest, FileReader reader) : manifest_(std::move(manifest)), reader_(std::move(reader)) {}

  const Json& manifest() const { return manifest_; }
  const Json& codelists() const { return codelists_; }
  const Json& taxTexts() const { return taxTexts_; }
  const std::map<std::string, std::string>& messages() const { return messages_; }

  // The format version entry that applies on the date (YYYY-MM-DD, compared as text).
  invoice::Result<Json> versionFor(const std::string& format, const std::string& date) const;
  FormatSpec formatSpec(const std::string& format, const Json& version) const;
  invoice::Result<Artifacts> artifacts(const std::string& format, const Json& version, bool creditNote) const;

  // A rule pack file's text, read once.
  const std::string& file(const std::string& path) const;

 private:
  friend invoice::Result<std::shared_ptr<LoadedRulepack>> loadRulepack(const std::string&, FileReader);

  Json manifest_;
  FileReader reader_;
  Json codelists_ = Json::object();
  Json taxTexts_ = Json::object();
  std::map<std::string, std::string> messages_;
  mutable std::mutex cacheMutex_;
  mutable std::map<std::string, std::string> cache_;
};

// Parses the manifest text and reads the code lists, tax-case texts and messages. A manifest
// that is no JSON object gives the fatal finding RULEPACK-MANIFEST. Unreadable or non-JSON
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
};

// Schema step, then the Schematron steps in manifest order (skipped when the schema step
// reported anything; one that fails on the document is skipped with a finding). Findings are
// de-duplicated by rule id, location and severity.
ValidationReport validateXml(const std::string& xml, const Artifacts& artifacts, SchematronSource& schematron);

// Keeps the first finding of each (rule id, location, severity).
std::vector<Finding> dedupeByLocation(const std::vector<Finding>& findings);
// Keeps the first finding of each (rule id, severity, message, location).
std::vector<Finding> dedupeByMessage(const std::vector<Finding>& findings);

bool blocks(const Finding& finding);
bool anyBlocks(const std::vector<Finding>& findings);

}  // namespace quittel::validation
