#include "validation/pipeline.hpp"

#include <gtest/gtest.h>

#include "util/error.hpp"
#include "validation/svrl.hpp"

using quittel::Json;
using namespace quittel::validation;
using quittel::invoice::Severity;

namespace {

// A small schema set in two folders: the main schema includes a type library by a relative
// reference that climbs out of its folder, as the UBL schemas do.
const char* kMainXsd = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:t" xmlns="urn:t" elementFormDefault="qualified">
  <xs:include schemaLocation="../common/types.xsd"/>
  <xs:element name="Invoice">
    <xs:complexType><xs:sequence>
      <xs:element name="ID" type="IdType"/>
      <xs:element name="Amount" type="xs:decimal"/>
    </xs:sequence></xs:complexType>
  </xs:element>
</xs:schema>)";
// xs:include needs the included schema to have the same target namespace as the including one (or
// none), so both texts say urn:t. The type holds at least one character.
const char* kTypesXsd = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:t" xmlns="urn:t" elementFormDefault="qualified">
  <xs:simpleType name="IdType"><xs:restriction base="xs:string"><xs:minLength value="1"/></xs:restriction></xs:simpleType>
</xs:schema>)";

const char* kValid = "<?xml version=\"1.0\"?>\n<Invoice xmlns=\"urn:t\">\n  <ID>R-1</ID>\n  <Amount>10.00</Amount>\n</Invoice>\n";
// The Amount stands on the third line of the text, which is where the schema error below must
// point.
const char* kNoId = "<?xml version=\"1.0\"?>\n<Invoice xmlns=\"urn:t\">\n  <Amount>10.00</Amount>\n</Invoice>\n";

Artifacts smallArtifacts(std::vector<StylesheetRef> schematrons = {{"en", "EN rules", "sch/en.sef.json"},
                                                                   {"de", "DE rules", "sch/de.sef.json"}}) {
  Artifacts a;
  a.formatName = "Test";
  a.xsd.name = "Test schema";
  a.xsd.main = "maindoc/main.xsd";
  a.xsd.files = {{"common/types.xsd", kTypesXsd}, {"maindoc/main.xsd", kMainXsd}};
  a.schematrons = std::move(schematrons);
  return a;
}

// Wrats the given assertions in a complete SVRL document. An empty body stands for a stylesheet
// that found nothing to object to.
std::string svrl(const std::string& body) {
  return R"(<?xml version="1.0" encoding="UTF-8"?><svrl:schematron-output xmlns:svrl="http://purl.oclc.org/dsdl/svrl">)" +
         body + "</svrl:schematron-output>";
}

// The attributes are pasted in as written, so callers supply the quotes themselves and can leave
// out id, flag or location to test the fallbacks.
std::string assertion(const std::string& attrs, const std::string& text = "Text") {
  return "<svrl:failed-assert " + attrs + "><svrl:text>" + text + "</svrl:text></svrl:failed-assert>";
}

// Prepared SVRL reports by stylesheet path; a path given as "!CODE" stops with that dynamic
// error, an unknown path is a rule pack error. Counts the stylesheets it was asked for.
class Prepared : public SchematronSource {
 public:
  explicit Prepared(std::map<std::string, std::string> byPath = {}) : byPath_(std::move(byPath)) {}
  std::string svrl(const StylesheetRef& s, const std::string&) override {
    // Counted before the lookup, so a request that ends in an exception counts as well.
    ++asked;
    const auto it = byPath_.find(s.sef);
    // The two exceptions lead to different outcomes in validateXml: CommandError ends the whole
    // validation, while StylesheetFailure costs one step.
    if (it == byPath_.end()) throw quittel::CommandError("rulepack-stylesheet");
    // rfind with position 0 tests for a prefix without searching the rest of the string. A real
    // report starts with "<", so it cannot be mistaken for a code.
    if (it->second.rfind('!', 0) == 0) throw StylesheetFailure(it->second.substr(1), "stopped");
    return it->second;
  }
  int asked = 0;

 private:
  std::map<std::string, std::string> byPath_;
};

}  // namespace

// Severity from flag, else role, else error; information only counted; ids and messages.
TEST(Svrl, SeveritiesIdsAndMessages) {
  // Seven entries go in. R-1 has both flag and role, and flag wins; R-2 has a role in capitals;
  // R-3 and R-4 are information, one by role and one by flag. The entry without an id has a flag
  // of no known meaning. R-5 is a successful report placed before the last failed assert, to test
  // the order of the results.
  const std::string text = svrl(
      assertion(R"(id="R-1" flag="fatal" role="warning" location="/a")", "  Erste\n\t  Meldung  ") +
      assertion(R"(id="R-2" role="WARN")") + assertion(R"(id="R-3" role="info")") +
      assertion(R"(id="R-4" flag="information")") + assertion(R"(flag="something")") +
      "<svrl:successful-report id=\"R-5\" flag=\"warning\"><svrl:text>Bericht</svrl:text></svrl:successful-report>" +
      assertion(R"(id="R-6")"));
  // The message table has an entry for R-6 alone, so its text replaces the one in the report while
  // the others keep theirs.
  const auto r = parseSvrl(text, {{"R-6", "Nachricht aus dem Regelpaket"}});
  // R-3 and R-4 are counted here and left out of the findings, which leaves 7 - 2 = 5.
  EXPECT_EQ(r.informationCount, 2);
  ASSERT_EQ(r.findings.size(), 5u);
  EXPECT_EQ(r.findings[0].ruleId, "R-1");
  EXPECT_EQ(r.findings[0].severity, Severity::Fatal);
  // Line breaks, tabs and repeated blanks inside the text shrink to one blank, and the ends are
  // trimmed.
  EXPECT_EQ(r.findings[0].message, "Erste Meldung");
  EXPECT_EQ(r.findings[0].location, std::optional<std::string>("/a"));
  EXPECT_EQ(r.findings[1].severity, Severity::Warning);
  // A missing location attribute stays distinct from an empty one.
  EXPECT_EQ(r.findings[1].location, std::nullopt);
  // Without an id the finding gets a general rule id, and an unknown flag counts as an error
  // rather than being dropped.
  EXPECT_EQ(r.findings[2].ruleId, "SCHEMATRON");
  EXPECT_EQ(r.findings[2].severity, Severity::Error);
  // Failed asserts come before successful reports, whatever the document order.
  EXPECT_EQ(r.findings[3].ruleId, "R-6");
  EXPECT_EQ(r.findings[3].message, "Nachricht aus dem Regelpaket");
  EXPECT_EQ(r.findings[4].ruleId, "R-5");
  EXPECT_EQ(r.findings[4].severity, Severity::Warning);
  EXPECT_TRUE(r.findings[4].fields.empty());
  EXPECT_THROW(parseSvrl("not xml", {}), quittel::CommandError);
}

// The result is read as a stream: a message's text is all text inside its first svrl:text
// (also inside nested elements and CDATA, never a second svrl:text), only attributes without a
// namespace count, messages nested in other elements are found, and a cut-off result is no result.
TEST(Svrl, MessagesReadFromTheStream) {
  const std::string text = svrl(
      "<svrl:fired-rule context=\"/\"/>"
      "<svrl:failed-assert id=\"A\" x:location=\"/wrong\" location=\"/right\" xmlns:x=\"urn:x\">"
      "<svrl:diagnostic-reference>Nicht dies</svrl:diagnostic-reference>"
      "<svrl:text>Ein <b>fetter</b> <![CDATA[<Teil>]]> &amp; mehr</svrl:text><svrl:text>Zweiter</svrl:text>"
      "</svrl:failed-assert>"
      "<svrl:active-pattern><svrl:failed-assert id=\"B\"/></svrl:active-pattern>"
      "<failed-assert id=\"kein-svrl\"/>");
  const auto r = parseSvrl(text, {});
  ASSERT_EQ(r.findings.size(), 2u);
  EXPECT_EQ(r.findings[0].ruleId, "A");
  EXPECT_EQ(r.findings[0].location, std::optional<std::string>("/right"));
  EXPECT_EQ(r.findings[0].message, "Ein fetter <Teil> & mehr");
  EXPECT_EQ(r.findings[1].ruleId, "B");
  EXPECT_EQ(r.findings[1].message, "");
  for (const std::string& bad : {std::string(), text.substr(0, text.size() - 5), std::string("<a/><b/>")})
    EXPECT_THROW(parseSvrl(bad, {}), quittel::CommandError) << bad;
  // Pieces of any size, cut anywhere (inside names, references, CDATA), read as the whole text.
  for (std::size_t size : {1u, 2u, 7u, 64u}) {
    SvrlStream stream;
    for (std::size_t at = 0; at < text.size(); at += size) stream.feed(std::string_view(text).substr(at, size));
    const auto pieces = stream.finish({});
    ASSERT_EQ(pieces.findings.size(), 2u) << size;
    EXPECT_EQ(pieces.findings[0].message, r.findings[0].message) << size;
    EXPECT_EQ(pieces.findings[0].location, r.findings[0].location) << size;
    EXPECT_EQ(pieces.findings[1].ruleId, "B") << size;
  }
  SvrlStream cut;
  cut.feed(text.substr(0, text.size() / 2));
  EXPECT_THROW(cut.finish({}), quittel::CommandError);
}

// A valid document with both Schematron results at hand gives a finished, valid report.
TEST(ValidateXml, SchemaAndSchematronPass) {
  Prepared prepared({{"sch/en.sef.json", svrl("")}, {"sch/de.sef.json", svrl(assertion(R"(id="W" flag="warning")"))}});
  // The steps come in a fixed order: the schema first, then the stylesheets as listed in the
  // artifacts.
  const auto report = validateXml(kValid, smallArtifacts(), prepared);
  EXPECT_TRUE(report.valid);
  ASSERT_EQ(report.steps.size(), 3u);
  EXPECT_EQ(report.steps[0].id, "xsd");
  EXPECT_EQ(report.steps[0].name, "Test schema");
  EXPECT_TRUE(report.steps[1].passed);
  EXPECT_TRUE(report.steps[2].passed);  // a warning does not fail the step
  // The warning still reaches the report's findings although document and step both pass.
  ASSERT_EQ(report.findings.size(), 1u);
  EXPECT_EQ(report.findings[0].ruleId, "W");
}

// A stylesheet that stops on the document skips only its own step, with a finding naming it;
// the other steps and the report still come back, and the report is not valid.
TEST(ValidateXml, StylesheetFailureSkipsOnlyItsStep) {
  Prepared prepared({{"sch/en.sef.json", "!XPTY0004"}, {"sch/de.sef.json", svrl(assertion(R"(id="BR-DE-1")"))}});
  const auto report = validateXml(kValid, smallArtifacts(), prepared);
  EXPECT_FALSE(report.valid);
  ASSERT_EQ(report.steps.size(), 3u);
  EXPECT_TRUE(report.steps[0].passed);
  EXPECT_TRUE(report.steps[1].skipped);
  ASSERT_EQ(report.steps[1].findings.size(), 1u);
  EXPECT_EQ(report.steps[1].findings[0].ruleId, "SCHEMATRON-FAILED");
  EXPECT_EQ(report.steps[1].findings[0].message,
            "Die Prüfregeln „EN rules“ ließen sich auf diese Datei nicht anwenden (Fehler XPTY0004 im Regelwerk). Die "
            "übrigen Prüfungen wurden ausgeführt; ohne diesen Schritt kann die Datei nicht als gültig bestätigt werden.");
  EXPECT_FALSE(report.steps[2].skipped);
  EXPECT_FALSE(report.steps[2].passed);
  ASSERT_EQ(report.findings.size(), 2u);
  EXPECT_EQ(report.findings[1].ruleId, "BR-DE-1");
  // A stylesheet that used up its work budget, or met one of the document's bounds, says so in
  // words, not as an error code.
  const struct {
    const char* code;
    const char* why;
  } stops[] = {
      {"!QTBUDGET",
       "die Prüfung hätte weit mehr Rechenschritte gebraucht als für eine Rechnung, auch eine sehr umfangreiche, "
       "vorgesehen sind."},
      {"!QTLIMIT",
       "die Datei ist größer oder tiefer verschachtelt, als die Prüfung für eine Rechnung, auch eine sehr "
       "umfangreiche, zulässt."},
  };
  for (const auto& stop : stops) {
    Prepared budget({{"sch/en.sef.json", stop.code}, {"sch/de.sef.json", svrl("")}});
    const auto stopped = validateXml(kValid, smallArtifacts(), budget);
    EXPECT_FALSE(stopped.valid) << stop.code;
    EXPECT_TRUE(stopped.steps[1].skipped) << stop.code;
    ASSERT_EQ(stopped.steps[1].findings.size(), 1u) << stop.code;
    EXPECT_EQ(stopped.steps[1].findings[0].ruleId, "SCHEMATRON-FAILED");
    EXPECT_EQ(stopped.steps[1].findings[0].message,
              std::string("Die Prüfregeln „EN rules“ wurden für diese Datei abgebrochen: ") + stop.why +
                  " Die übrigen Prüfungen wurden ausgeführt; ohne diesen Schritt kann die Datei nicht als gültig "
                  "bestätigt werden.");
    EXPECT_TRUE(stopped.steps[2].passed) << stop.code;
  }
  // A stylesheet the engine cannot use at all is a rule pack error, not a finding.
  Prepared unusable({{"sch/en.sef.json", svrl("")}});
  EXPECT_THROW(validateXml(kValid, smallArtifacts(), unusable), quittel::CommandError);
}

// A schema error skips every Schematron step (without asking for results) and is not valid.
TEST(ValidateXml, SchemaErrorSkipsSchematron) {
  Prepared none;
  const auto r = validateXml(kNoId, smallArtifacts(), none);
  // A count of zero proves that the source was not called at all, not merely that its results were
  // ignored.
  EXPECT_EQ(none.asked, 0);
  EXPECT_FALSE(r.valid);
  ASSERT_EQ(r.steps.size(), 3u);
  EXPECT_FALSE(r.steps[0].passed);
  ASSERT_EQ(r.steps[0].findings.size(), 1u);
  const auto& f = r.steps[0].findings[0];
  EXPECT_EQ(f.ruleId, "XSD");
  EXPECT_EQ(f.severity, Severity::Fatal);
  // The text after the line number is libxml2's own message, so another version of that library
  // may word it differently.
  EXPECT_EQ(f.message,
            "Zeile 3: element Amount: Schemas validity error : Element '{urn:t}Amount': This element is not expected. "
            "Expected is ( {urn:t}ID ).");
  // A skipped step is marked as not passed too, so code that looks at passed alone does not take
  // it for a success.
  for (int i = 1; i <= 2; ++i) {
    EXPECT_TRUE(r.steps[i].skipped);
    EXPECT_FALSE(r.steps[i].passed);
    EXPECT_TRUE(r.steps[i].findings.empty());
  }
}

// Not well-formed text, a document type declaration and a missing main schema are schema
// findings, never a crash or a fetch.
TEST(ValidateXml, UnusableDocuments) {
  Prepared none;
  // Returns the message of the first finding. at(0) throws on an empty list, so a report without
  // findings fails the test instead of reading past the end.
  auto first = [&](const std::string& xml, Artifacts a = smallArtifacts()) {
    const auto report = validateXml(xml, a, none);
    EXPECT_FALSE(report.valid);
    return report.findings.at(0).message;
  };
  EXPECT_EQ(first("<Invoice xmlns=\"urn:t\">\n<ID>1</ID>\n</Invoce>"),
            "Zeile 3: parser error : Opening and ending tag mismatch: Invoice line 1 and Invoce");
  // The expected message is about the DOCTYPE itself and not about the entity, so the document is
  // turned away before the entity matters.
  EXPECT_EQ(first("<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><Invoice xmlns=\"urn:t\"><ID>&e;</ID></Invoice>"),
            "XML-Dateien mit DOCTYPE werden aus Sicherheitsgründen nicht verarbeitet.");
  // Empty input has no line to point to, so the message comes without the "Zeile" prefix.
  EXPECT_EQ(first(""), "parser error : kein Wurzelelement");
  Artifacts a = smallArtifacts();
  // The main schema must be one of the files in the set. A name that is not there becomes a
  // finding, unlike the missing include in the next test, which throws.
  a.xsd.main = "maindoc/other.xsd";
  EXPECT_EQ(first(kValid, a), "Schema maindoc/other.xsd fehlt im Regelpaket.");
}

// A schema that refers to a file outside the set cannot be compiled: no disk or network access.
TEST(ValidateXml, SchemaOutsideSetIsNotFetched) {
  Artifacts a = smallArtifacts();
  // Removes common/types.xsd. The main schema is still found, but its include now points to
  // nothing in the set.
  a.xsd.files.erase(a.xsd.files.begin());
  Prepared none;
  EXPECT_THROW(validateXml(kValid, a, none), quittel::CommandError);
}

// The schema step runs on a second thread while the stylesheets are prepared; whatever the
// preparation does, every outcome is the one of a source that prepares nothing: the same report
// (schema findings, skipped steps), the schema's own error for a damaged or incomplete schema set,
// the rule pack error of a stylesheet that cannot be used once it is needed, and none for such a
// stylesheet when the schema step fails first.
TEST(ValidateXml, SchemaStepBesidePreparationChangesNoOutcome) {
  class PreparedAhead : public Prepared {
   public:
    PreparedAhead(std::map<std::string, std::string> byPath, bool refuse) : Prepared(std::move(byPath)), refuse_(refuse) {}
    void prepare(const StylesheetRef& s) override {
      preparedIds.push_back(s.id);
      if (refuse_) throw quittel::CommandError("rulepack-stylesheet");
    }
    std::vector<std::string> preparedIds;

   private:
    bool refuse_;
  };
  const auto outcome = [](const std::string& xml, const Artifacts& a, SchematronSource& source) {
    try {
      return toJson(validateXml(xml, a, source)).dump();
    } catch (const quittel::CommandError& e) {
      return "error " + e.code();
    }
  };
  const std::map<std::string, std::string> both = {{"sch/en.sef.json", svrl(assertion(R"(id="BR-1" flag="fatal")"))},
                                                   {"sch/de.sef.json", svrl("")}};
  const std::map<std::string, std::string> enOnly = {{"sch/en.sef.json", svrl("")}};
  Artifacts damaged = smallArtifacts();
  damaged.xsd.files[0].contents = "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:simpleType";
  Artifacts incomplete = smallArtifacts();
  incomplete.xsd.files.erase(incomplete.xsd.files.begin());
  const struct {
    const char* what;
    std::string xml;
    Artifacts artifacts;
    std::map<std::string, std::string> stylesheets;
    std::string expected;  // the start of the outcome
  } cases[] = {
      {"valid document", kValid, smallArtifacts(), both, "{"},
      {"schema error", kNoId, smallArtifacts(), both, "{"},
      {"not well-formed", "<Invoice xmlns=\"urn:t\"><ID>1</ID>", smallArtifacts(), both, "{"},
      {"damaged schema file", kValid, damaged, both, "error validation-schema"},
      {"schema outside the set", kValid, incomplete, both, "error validation-schema"},
      {"stylesheet unusable", kValid, smallArtifacts(), enOnly, "error rulepack-stylesheet"},
      {"stylesheet unusable, schema error", kNoId, smallArtifacts(), enOnly, "{"},
  };
  for (const auto& c : cases) {
    Prepared plain(c.stylesheets);
    const std::string expected = outcome(c.xml, c.artifacts, plain);
    EXPECT_EQ(expected.rfind(c.expected, 0), 0u) << c.what << ": " << expected;
    for (const bool refuse : {false, true}) {
      PreparedAhead ahead(c.stylesheets, refuse);
      EXPECT_EQ(outcome(c.xml, c.artifacts, ahead), expected) << c.what << (refuse ? ", preparation refused" : "");
      ASSERT_FALSE(ahead.preparedIds.empty()) << c.what;
      EXPECT_EQ(ahead.preparedIds.front(), "en") << c.what;
      EXPECT_EQ(ahead.asked, plain.asked) << c.what;
    }
  }
}

// The same rule at two locations stays twice; twice at one location once; one sentence at one
// location once, at its highest level, whichever rule and step reported it.
TEST(ValidateXml, DeduplicationByRuleLocationSeverity) {
  const std::string en = svrl(assertion(R"(id="BR-1" flag="fatal" location="/a[1]")") +
                              assertion(R"(id="BR-1" flag="fatal" location="/a[2]")") +
                              assertion(R"(id="BR-2" flag="warning" location="/a[3]")", "Satz") +
                              assertion(R"(id="BR-3" flag="warning" location="/a[3]")", "Satz"));
  const std::string de = svrl(assertion(R"(id="BR-1" flag="fatal" location="/a[1]")", "anderer Text") +
                              assertion(R"(id="BR-1" flag="warning" location="/a[1]")", "noch ein Text") +
                              assertion(R"(id="BR-4" flag="error" location="/a[3]")", "Satz"));
  Prepared prepared({{"sch/en.sef.json", en}, {"sch/de.sef.json", de}});
  const auto report = validateXml(kValid, smallArtifacts(), prepared);
  EXPECT_FALSE(report.valid);
  EXPECT_FALSE(report.steps[1].passed);
  ASSERT_EQ(report.findings.size(), 4u);
  EXPECT_EQ(report.findings[0].location, std::optional<std::string>("/a[1]"));
  EXPECT_EQ(report.findings[1].location, std::optional<std::string>("/a[2]"));
  EXPECT_EQ(report.findings[2].ruleId, "BR-1");
  EXPECT_EQ(report.findings[2].severity, Severity::Warning);
  EXPECT_EQ(report.findings[3].ruleId, "BR-4");
  EXPECT_EQ(report.findings[3].severity, Severity::Error);
}

namespace {

// Builds the least a manifest needs here: a version, the paths of three rule files and the list of
// format versions.
Json manifestWith(Json formats) {
  return Json{{"version", "t"},
              {"codelists", "c.json"},
              {"rules", {{"taxcases", "t.json"}, {"messages", "m.json"}}},
              {"formats", std::move(formats)}};
}

// The end date is a Json value so that a caller can pass nullptr for a version without an end. The
// id names a family such as "xrechnung", which the tests then ask for under format names such as
// "xrechnung-cii". Json::array spells out the one-element stylesheet list, as bare braces leave
// the choice between array and object to the Json type.
Json versionEntry(const std::string& id, const std::string& version, const std::string& from, Json to) {
  return Json{{"id", id},
              {"version", version},
              {"validFrom", from},
              {"validTo", std::move(to)},
              {"guidelineId", "g-" + version},
              {"syntaxes",
               {{"cii",
                 {{"xsd", {{"name", "CII"}, {"main", "s/cii/xsd/main.xsd"}, {"files", {"s/cii/xsd/main.xsd"}}}},
                  {"xsdCreditNote",
                   {{"name", "CII CN"}, {"main", "s/cii/xsd/cn.xsd"}, {"files", {"s/cii/xsd/cn.xsd"}}}},
                  {"schematrons", Json::array({{{"id", "a"}, {"name", "A"}, {"sef", "a.sef.json"}}})}}}}}};
}

// Loads a pack from the manifest and a map of file contents. emplace does not overwrite, so a file
// passed by the caller takes precedence over the default of the same name.
std::shared_ptr<LoadedRulepack> loadFrom(const Json& manifest, std::map<std::string, std::string> files = {}) {
  files.emplace("c.json", "{}");
  files.emplace("t.json", "{}");
  files.emplace("m.json", R"({"BR-1":"Meldung"})");
  files.emplace("s/cii/xsd/main.xsd", "<main/>");
  files.emplace("s/cii/xsd/cn.xsd", "<cn/>");
  // The reader holds its own copy of the map because the pack may still read files after this
  // function has returned; a reference would then dangle.
  auto r = loadRulepack(manifest.dump(), [files](const std::string& p) {
    auto it = files.find(p);
    if (it == files.end()) throw quittel::CommandError("rulepack-forbidden");
    return it->second;
  });
  EXPECT_TRUE(r.ok);
  return r.value;
}

}  // namespace

// The version valid on the date; before the first one the first; the highest version number wins.
TEST(RulepackVersions, VersionFor) {
  // From 2024-06-01 on two versions overlap, and the entries are not sorted by date, so neither
  // the position in the list nor the first match can give the right answer.
  const auto pack = loadFrom(manifestWith(Json::array({
      versionEntry("xrechnung", "3.0.2", "2024-02-01", "2026-12-31"),
      versionEntry("xrechnung", "3.0.10", "2024-06-01", "2026-12-31"),
      versionEntry("xrechnung", "2.3.1", "2023-08-01", "2024-01-31"),
      versionEntry("zugferd", "2.3.3", "2025-05-15", nullptr),
  })));
  // Gives either the version or the rule id of the first error, so that both outcomes compare as
  // plain strings.
  auto version = [&](const std::string& format, const std::string& date) {
    const auto r = pack->versionFor(format, date);
    return r.ok ? r.value["version"].get<std::string>() : r.error.at(0).ruleId;
  };
  // A date before the earliest start falls back to the earliest version; the empty date on the
  // next line is treated the same way.
  EXPECT_EQ(version("xrechnung-cii", "2016-04-04"), "2.3.1");
  EXPECT_EQ(version("xrechnung-ubl", ""), "2.3.1");
  // The last day of a version still belongs to it, and so does the first, as 2024-06-01 shows
  // below.
  EXPECT_EQ(version("xrechnung-cii", "2024-01-31"), "2.3.1");
  EXPECT_EQ(version("xrechnung-cii", "2024-03-01"), "3.0.2");
  // Both 3.0.2 and 3.0.10 are valid on this day. The parts compare as numbers, 10 above 2, while a
  // text comparison would pick 3.0.2.
  EXPECT_EQ(version("xrechnung-cii", "2024-06-01"), "3.0.10");
  // There is no fallback after the last end date, in contrast to dates before the first start.
  EXPECT_EQ(version("xrechnung-cii", "2027-01-01"), "RULEPACK-NO-VERSION");
  EXPECT_EQ(version("zugferd-en16931", "2018-03-05"), "2.3.3");
  // A null end date leaves the version valid without limit.
  EXPECT_EQ(version("zugferd-xrechnung", "2030-01-01"), "2.3.3");
  const auto missing = pack->versionFor("xrechnung-cii", "2027-01-01");
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.error[0].severity, Severity::Error);
  EXPECT_EQ(missing.error[0].fields, std::vector<std::string>{"BT-2"});
  EXPECT_EQ(missing.error[0].message,
            "Für das Rechnungsdatum 2027-01-01 enthält das Regelpaket keine gültige XRechnung-Version. Bitte "
            "Regelpaket aktualisieren.");
  EXPECT_LT(compareVersions("3.0.2", "3.0.10"), 0);
  // Missing parts count as zero, so the shorter version number is equal and not smaller.
  EXPECT_EQ(compareVersions("3.0", "3.0.0"), 0);
  EXPECT_GT(compareVersions("10", "9.9.9"), 0);
}

// Profiles replace the version's identifiers and artifacts; names and credit-note schemas.
TEST(RulepackVersions, FormatSpecAndArtifacts) {
  Json v = versionEntry("zugferd", "2.3.3", "2025-05-15", nullptr);
  v["businessProcessId"] = "bp";
  v["provisional"] = true;
  // The extended profile replaces just the guideline id. The XRechnung profile takes a copy of the
  // CII artifacts, so this line has to run before the syntax is erased below.
  v["profiles"] = {{"zugferd-extended", {{"guidelineId", "ext"}}},
                   {"zugferd-xrechnung", {{"businessProcessId", "bp-x"}, {"artifacts", v["syntaxes"]["cii"]}}}};
  v["syntaxes"].erase("cii");
  const auto pack = loadFrom(manifestWith(Json::array({v})));

  // The guideline id comes from the profile, and the business process id, which the profile does
  // not set, from the version.
  auto spec = pack->formatSpec("zugferd-extended", v);
  EXPECT_EQ(spec.guidelineId, "ext");
  EXPECT_EQ(spec.businessProcessId, std::optional<std::string>("bp"));
  spec = pack->formatSpec("zugferd-en16931", v);
  EXPECT_EQ(spec.guidelineId, "g-2.3.3");

  // The format zugferd-en16931 has no profile of its own, so it depends on the erased CII entry
  // and gets an error.
  const auto none = pack->artifacts("zugferd-en16931", v, false);
  ASSERT_FALSE(none.ok);
  EXPECT_EQ(none.error[0].ruleId, "RULEPACK-SYNTAX");
  EXPECT_EQ(none.error[0].severity, Severity::Fatal);
  EXPECT_EQ(none.error[0].message, "Das Regelpaket enthält keine CII-Prüfregeln für zugferd 2.3.3.");

  const auto x = pack->artifacts("zugferd-xrechnung", v, false);
  ASSERT_TRUE(x.ok);
  EXPECT_EQ(x.value.formatName, "ZUGFeRD 2.3.3 Profil XRECHNUNG – vorläufige Prüfung ohne FeRD-Schematron");
  // The manifest's s/cii/xsd/main.xsd appears here without its folders. The name of the main
  // schema and the file name must be shortened alike, or the schema would not be found in its own
  // set.
  EXPECT_EQ(x.value.xsd.main, "main.xsd");
  ASSERT_EQ(x.value.xsd.files.size(), 1u);
  EXPECT_EQ(x.value.xsd.files[0].fileName, "main.xsd");
  EXPECT_EQ(x.value.xsd.files[0].contents, "<main/>");
  EXPECT_EQ(x.value.messages.at("BR-1"), "Meldung");
  // The last argument asks for the credit note, which selects the schema under xsdCreditNote.
  const auto cn = pack->artifacts("zugferd-xrechnung", v, true);
  ASSERT_TRUE(cn.ok);
  EXPECT_EQ(cn.value.xsd.main, "cn.xsd");
  EXPECT_EQ(cn.value.xsd.name, "CII CN");
}

// A manifest that is no JSON object is a fatal finding; a rule file that is no JSON throws.
TEST(RulepackVersions, LoadFailures) {
  const auto bad = loadRulepack("{nope", [](const std::string&) -> std::string { return "{}"; });
  ASSERT_FALSE(bad.ok);
  EXPECT_EQ(bad.error[0].ruleId, "RULEPACK-MANIFEST");
  EXPECT_EQ(bad.error[0].message, "Das Regelpaket ist beschädigt (manifest.json nicht lesbar).");
  EXPECT_THROW(loadRulepack(manifestWith(Json::array()).dump(),
                            [](const std::string& p) -> std::string { return p == "m.json" ? "{x" : "{}"; }),
               quittel::CommandError);
  // Each file is read once per loaded pack.
  int reads = 0;
  auto r = loadRulepack(manifestWith(Json::array()).dump(), [&](const std::string&) -> std::string {
    ++reads;
    return "{}";
  });
  ASSERT_TRUE(r.ok);
  r.value->file("c.json");
  r.value->file("x");
  r.value->file("x");
  EXPECT_EQ(reads, 4);

  // The code list file is read with the pack (its checks apply) but parsed only when asked for:
  // a check, which needs none, still loads a pack whose code list is no JSON; generation asks.
  int codelistReads = 0;
  const auto broken = loadRulepack(manifestWith(Json::array()).dump(), [&](const std::string& p) -> std::string {
    if (p != "c.json") return "{}";
    ++codelistReads;
    return "{kein JSON";
  });
  ASSERT_TRUE(broken.ok);
  EXPECT_EQ(codelistReads, 1);
  try {
    broken.value->codelists();
    ADD_FAILURE() << "a code list that is no JSON was taken";
  } catch (const quittel::CommandError& e) {
    EXPECT_EQ(e.code(), "validation-rulepack");
  }
  EXPECT_EQ(codelistReads, 1);
  EXPECT_THROW(loadRulepack(manifestWith(Json::array()).dump(),
                            [](const std::string& p) -> std::string {
                              if (p == "c.json") throw quittel::CommandError("rulepack-tampered");
                              return "{}";
                            }),
               quittel::CommandError);
}
