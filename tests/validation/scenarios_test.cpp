// Validation scenarios: version choice by guideline id and the severity levels a scenario gives
// to Schematron rules, on a small rule pack and hand-written SVRL results.
#include <gtest/gtest.h>

#include "util/error.hpp"
#include "validation/pipeline.hpp"
#include "validation/schematron.hpp"
#include "xml/readers.hpp"

using quittel::Json;
using namespace quittel::validation;
using quittel::invoice::Severity;

namespace {

// The extension and CVD ids are this id plus a suffix, so the standard id is a prefix of both. The
// cases below therefore only hold when a scenario is matched on the whole id, not on its
// beginning.
const std::string kStandard30 = "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
const std::string kExtension30 = kStandard30 + "#conformant#urn:xeinkauf.de:kosit:extension:xrechnung_3.0";
const std::string kCvd30 = kStandard30 + "#compliant#urn:xeinkauf.de:kosit:xrechnung:cvd_0.9";
const std::string kStandard23 = "urn:cen.eu:en16931:2017#compliant#urn:xoev-de:kosit:standard:xrechnung_2.3";

// Accepts a lone Invoice element with string content, so kXml satisfies it and the outcome of a
// validation depends on the prepared Schematron report.
const char* kXsd = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:t" xmlns="urn:t" elementFormDefault="qualified">
  <xs:element name="Invoice" type="xs:string"/>
</xs:schema>)";
// Name and namespace of the element must match kXsd. The tests hand the root for the scenario
// choice to scenarioFor separately, so this one document also serves the cases for
// CrossIndustryInvoice and CreditNote.
const char* kXml = "<?xml version=\"1.0\"?>\n<Invoice xmlns=\"urn:t\">R-1</Invoice>\n";

// Syntax follows from the root: CrossIndustryInvoice gives "cii", any other root gives "ubl". A
// test that changes the root afterwards keeps the syntax set here.
Json scenario(const std::string& name, const std::string& kind, const std::string& guidelineId, const std::string& root,
              Json levels) {
  return Json{{"name", name},
              {"kind", kind},
              {"guidelineId", guidelineId},
              {"syntax", root == "CrossIndustryInvoice" ? "cii" : "ubl"},
              {"root", root},
              {"levels", std::move(levels)}};
}

// A null `to` leaves the validity open-ended. The id is fixed to "xrechnung", so a test for
// another format overwrites it on the returned object. One schema and one Schematron stylesheet
// are listed, which fixes the number of steps in the reports below.
Json entry(const std::string& version, const std::string& from, Json to, const std::string& guidelineId,
           Json scenarios) {
  Json e = {{"id", "xrechnung"},
            {"version", version},
            {"validFrom", from},
            {"validTo", std::move(to)},
            {"guidelineId", guidelineId},
            {"syntaxes",
             {{"cii",
               {{"xsd", {{"name", "CII"}, {"main", "s/xsd/main.xsd"}, {"files", {"s/xsd/main.xsd"}}}},
                {"schematrons", Json::array({{{"id", "en"}, {"name", "EN"}, {"sef", "en.sef.json"}}})}}}}}};
  // Null leaves the member out altogether, which is a different manifest from one with an empty
  // array; ManifestValidation loads both.
  if (!scenarios.is_null()) e["scenarios"] = std::move(scenarios);
  return e;
}

// The pack's structure for XRechnung 3.0.2 and 2.3.1, with the official levels of these rules.
Json manifest(Json formats = nullptr) {
  if (formats.is_null()) {
    // The two periods meet without a gap: 2.3.1 ends on 2024-01-31 and 3.0.2 starts the next day.
    // BR-CL-21 is "warning" for the standard and CVD ids but "information" for the extension, so
    // its resulting severity shows which scenario was applied.
    formats = Json::array(
        {entry("3.0.2", "2024-02-01", nullptr, kStandard30,
               Json::array({scenario("EN16931 XRechnung (CII)", "standard", kStandard30, "CrossIndustryInvoice",
                                     {{"BR-CL-23", "warning"}, {"BR-CL-21", "warning"}, {"CII-SR-452", "error"}}),
                            scenario("EN16931 XRechnung (UBL CreditNote)", "standard", kStandard30, "CreditNote",
                                     {{"BR-CL-21", "warning"}}),
                            scenario("EN16931 XRechnung Extension (CII)", "extension", kExtension30,
                                     "CrossIndustryInvoice", {{"BR-CL-21", "information"}, {"BR-CO-16", "information"}}),
                            scenario("EN16931 XRechnung CVD (CII)", "cvd", kCvd30, "CrossIndustryInvoice",
                                     {{"BR-CL-13", "information"}, {"BR-CL-21", "warning"}})})),
         entry("2.3.1", "2023-08-01", "2024-01-31", kStandard23,
               Json::array({scenario("EN16931 XRechnung (CII)", "standard", kStandard23, "CrossIndustryInvoice",
                                     {{"BR-CL-21", "warning"}})}))});
  }
  // The three file names here are the ones the reader in load answers; a name changed in one place
  // has to change in the other.
  return Json{{"version", "t"},
              {"codelists", "c.json"},
              {"rules", {{"taxcases", "t.json"}, {"messages", "m.json"}}},
              {"formats", std::move(formats)}};
}

// Serves the pack from memory. A path outside the four known ones throws, and that includes
// en.sef.json: the stylesheet cannot be read through this reader, and the tests get their
// Schematron result from Prepared instead.
quittel::invoice::Result<std::shared_ptr<LoadedRulepack>> load(const Json& m) {
  return loadRulepack(m.dump(), [](const std::string& p) -> std::string {
    // Empty objects suffice for loading. With no messages in the pack, nothing overrides the
    // program's own German rule texts, which ReportJson compares word for word.
    if (p == "m.json" || p == "c.json" || p == "t.json") return "{}";
    if (p == "s/xsd/main.xsd") return kXsd;
    throw quittel::CommandError("rulepack-forbidden");
  });
}

// Writes one failed-assert per pair, in the given order. An empty flag omits the attribute instead
// of writing an empty one. Ids and flags go in unescaped, so they must not contain XML special
// characters. The fixed location "/x" reappears in the level changes ReportJson expects.
std::string svrl(const std::vector<std::pair<std::string, std::string>>& asserts) {
  std::string body;
  for (const auto& [id, flag] : asserts) {
    body += "<svrl:failed-assert id=\"" + id + "\"" + (flag.empty() ? "" : " flag=\"" + flag + "\"") +
            " location=\"/x\"><svrl:text>Meldung " + id + "</svrl:text></svrl:failed-assert>";
  }
  return R"(<svrl:schematron-output xmlns:svrl="http://purl.oclc.org/dsdl/svrl">)" + body + "</svrl:schematron-output>";
}

// One row of the table: guideline id, root, date and asserts are the input, the members from the
// version on are the expected result. A rule id may occur only once in the asserts, because the
// findings are compared as a map keyed by it.
struct LevelCase {
  const char* what;
  std::string guidelineId;
  std::string root;
  std::string date;
  std::vector<std::pair<std::string, std::string>> asserts;  // rule id, SVRL flag ("" = none)
  std::string version;                                        // expected version
  std::string formatName;
  // nullopt means that no scenario fits the id and root; the format name then carries no
  // "Extension" or "CVD".
  std::optional<std::string> scenario;
  bool valid;
  // Remaining findings as rule id → "severity" or "severity<official" when the level changed.
  std::map<std::string, std::string> findings;
  // Counts messages lowered to information together with those the stylesheet already flagged so.
  // In the CVD row BR-CL-13 is lowered and BR-DE-TMP-32 arrives as information, which gives 2.
  int information;
};

// The stylesheet's SVRL report prepared in advance.
class Prepared : public SchematronSource {
 public:
  explicit Prepared(std::string svrl) : svrl_(std::move(svrl)) {}
  // Ignores stylesheet and document and returns a copy, so one object can serve several
  // validations, as in ReportJson.
  std::string svrl(const StylesheetRef&, const std::string&) override { return svrl_; }

 private:
  std::string svrl_;
};

// Writes "warning<fatal" for a fatal rule lowered to warning and plain "fatal" for an unchanged
// one. The official flag is set only when the level really changed, which the row with equal level
// and flag checks.
std::string describe(const quittel::invoice::Finding& f) {
  std::string s(quittel::invoice::severityName(f.severity));
  if (f.officialFlag) s += "<" + *f.officialFlag;
  return s;
}

}  // namespace

// The table of level rules: a scenario's level replaces the flag of the rules it lists (lower
// and higher), other rules keep their flag, no matching scenario changes nothing, and the
// guideline id chooses the version before the date does.
TEST(Scenarios, LevelTable) {
  // The dates are chosen to tell the id from the date. 2016-04-04 lies before both periods: with
  // the standard id it still gives 3.0.2, while with an unknown suffix the date decides and gives
  // 2.3.1. The 2.3 id keeps 2.3.1 even in 2026, long after that version ended. In the first row
  // BR-CO-15 is not listed, stays fatal and alone makes the document invalid.
  const std::vector<LevelCase> cases = {
      {"listed rule lowered, unlisted kept", kStandard30, "CrossIndustryInvoice", "2016-04-04",
       {{"BR-CL-21", "fatal"}, {"BR-CL-23", "fatal"}, {"BR-CO-15", "fatal"}}, "3.0.2", "XRechnung 3.0.2 (CII)",
       "EN16931 XRechnung (CII)", false,
       {{"BR-CL-21", "warning<fatal"}, {"BR-CL-23", "warning<fatal"}, {"BR-CO-15", "fatal"}}, 0},
      {"listed rules lowered: valid", kStandard30, "CrossIndustryInvoice", "2025-01-01",
       {{"BR-CL-21", "fatal"}, {"BR-CL-23", "fatal"}}, "3.0.2", "XRechnung 3.0.2 (CII)", "EN16931 XRechnung (CII)",
       true, {{"BR-CL-21", "warning<fatal"}, {"BR-CL-23", "warning<fatal"}}, 0},
      {"listed rule raised", kStandard30, "CrossIndustryInvoice", "2025-01-01", {{"CII-SR-452", "warning"}}, "3.0.2",
       "XRechnung 3.0.2 (CII)", "EN16931 XRechnung (CII)", false, {{"CII-SR-452", "error<warning"}}, 0},
      {"level equal to the flag: no official flag", kStandard30, "CrossIndustryInvoice", "2025-01-01",
       {{"BR-CL-23", "warning"}}, "3.0.2", "XRechnung 3.0.2 (CII)", "EN16931 XRechnung (CII)", true,
       {{"BR-CL-23", "warning"}}, 0},
      {"extension id accepted, lowered to information", kExtension30, "CrossIndustryInvoice", "2016-04-04",
       {{"BR-CO-16", "fatal"}, {"BR-CL-21", "fatal"}, {"BR-DEX-01", "fatal"}}, "3.0.2",
       "XRechnung 3.0.2 Extension (CII)", "EN16931 XRechnung Extension (CII)", false, {{"BR-DEX-01", "fatal"}}, 2},
      {"CVD: BR-CL-13 lowered to information", kCvd30, "CrossIndustryInvoice", "2018-04-13",
       {{"BR-CL-13", "fatal"}, {"BR-DE-TMP-32", "information"}}, "3.0.2", "XRechnung 3.0.2 CVD (CII)",
       "EN16931 XRechnung CVD (CII)", true, {}, 2},
      {"2.3 id chooses 2.3.1 whatever the date", kStandard23, "CrossIndustryInvoice", "2026-12-01",
       {{"BR-CL-21", "fatal"}}, "2.3.1", "XRechnung 2.3.1 (CII)", "EN16931 XRechnung (CII)", true,
       {{"BR-CL-21", "warning<fatal"}}, 0},
      {"no scenario for the root: nothing changes", kExtension30, "CreditNote", "2025-01-01",
       {{"BR-CL-21", "fatal"}}, "3.0.2", "XRechnung 3.0.2 (CII)", std::nullopt, false, {{"BR-CL-21", "fatal"}}, 0},
      {"unknown suffix: no scenario, date decides", kStandard30 + "#conformant#urn:example:other",
       "CrossIndustryInvoice", "2016-04-04", {{"BR-CL-21", "fatal"}, {"BR-CL-13", "information"}}, "2.3.1",
       "XRechnung 2.3.1 (CII)", std::nullopt, false, {{"BR-CL-21", "fatal"}}, 1},
      {"case differs: no match", "URN:CEN.EU:EN16931:2017#COMPLIANT#URN:XEINKAUF.DE:KOSIT:XRECHNUNG_3.0",
       "CrossIndustryInvoice", "2025-01-01", {{"BR-CL-21", "fatal"}}, "3.0.2", "XRechnung 3.0.2 (CII)", std::nullopt,
       false, {{"BR-CL-21", "fatal"}}, 0},
      {"no id: date decides", "", "CrossIndustryInvoice", "2023-09-01", {}, "2.3.1", "XRechnung 2.3.1 (CII)",
       std::nullopt, true, {}, 0},
  };
  const auto pack = load(manifest());
  ASSERT_TRUE(pack.ok);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The order matters: the version found here is the input for the scenario, and both together
    // select the artifacts.
    const auto version = pack.value->versionForDocument("xrechnung-cii", c.guidelineId, c.date);
    ASSERT_TRUE(version.ok);
    EXPECT_EQ(version.value["version"], c.version);
    // Id and root must both fit. The manifest has a CreditNote scenario for the standard id only,
    // so the extension id with CreditNote finds none.
    const auto sc = pack.value->scenarioFor(version.value, c.guidelineId, c.root);
    EXPECT_EQ(sc ? std::optional<std::string>(sc->name) : std::nullopt, c.scenario);
    const auto artifacts = pack.value->artifacts("xrechnung-cii", version.value, false, sc);
    ASSERT_TRUE(artifacts.ok);
    EXPECT_EQ(artifacts.value.formatName, c.formatName);

    Prepared prepared(svrl(c.asserts));
    const auto report = validateXml(kXml, artifacts.value, prepared);
    const auto* out = &report;
    EXPECT_EQ(out->valid, c.valid);
    EXPECT_EQ(out->scenario, c.scenario);
    // Messages at information level are not among the findings, so they are missing from this map
    // and are checked through the count of the step.
    std::map<std::string, std::string> found;
    for (const auto& f : out->findings) found[f.ruleId] = describe(f);
    EXPECT_EQ(found, c.findings);
    // Step 0 is the schema check and step 1 the single stylesheet. As kXml passes the schema, step
    // 1 passes exactly when the whole report is valid.
    EXPECT_EQ(out->steps.at(1).informationCount, c.information);
    EXPECT_EQ(out->steps.at(1).passed, c.valid);
    // Every changed level is listed once, also those that left the findings.
    std::size_t changed = 0;
    // Changes that stay visible are counted by their "<" mark, those lowered to information in the
    // next loop. The extension row has no mark but two lowered rules, so two changes are expected.
    for (const auto& [id, text] : c.findings) changed += text.find('<') != std::string::npos;
    for (const auto& ch : out->levelChanges) {
      // A rule whose scenario level equals its flag must not be recorded as a change.
      EXPECT_NE(ch.level, ch.officialFlag);
      if (ch.level == "information") {
        EXPECT_EQ(found.count(ch.ruleId), 0u) << ch.ruleId;
        ++changed;
      }
    }
    EXPECT_EQ(out->levelChanges.size(), changed);
  }
}

// The level change is kept in the JSON of the report: the finding's official flag, and the
// messages lowered to information with their location.
TEST(Scenarios, ReportJson) {
  const auto pack = load(manifest());
  ASSERT_TRUE(pack.ok);
  const auto version = pack.value->versionForDocument("xrechnung-cii", kCvd30, "2018-04-13");
  const auto artifacts =
      pack.value->artifacts("xrechnung-cii", version.value, false,
                            pack.value->scenarioFor(version.value, kCvd30, "CrossIndustryInvoice"));
  // The CVD scenario lowers the first rule to information and the second to warning. One finding
  // therefore remains, and since a warning does not invalidate, the report is valid.
  Prepared prepared(svrl({{"BR-CL-13", "fatal"}, {"BR-CL-21", "fatal"}}));
  const Json j = toJson(validateXml(kXml, artifacts.value, prepared));
  EXPECT_EQ(j["scenario"], "EN16931 XRechnung CVD (CII)");
  EXPECT_EQ(j["valid"], true);
  // Stops the test before the first finding is accessed by index.
  ASSERT_EQ(j["findings"].size(), 1u);
  EXPECT_EQ(j["findings"][0]["severity"], "warning");
  EXPECT_EQ(j["findings"][0]["officialFlag"], "fatal");
  // Level changes carry the message a user reads: the German text of the rule.
  EXPECT_EQ(j["levelChanges"],
            Json::parse(R"([{"ruleId":"BR-CL-13","location":"/x","officialFlag":"fatal","level":"information",
                            "message":"Das Schema der Klassifizierung eines Artikels (BT-158) muss aus der Liste UNTDID 7143 stammen."},
                           {"ruleId":"BR-CL-21","location":"/x","officialFlag":"fatal","level":"warning",
                            "message":"Das Schema der Standardkennung eines Artikels (BT-157) muss aus der Liste ISO 6523 ICD stammen."}])"));
  // Without a scenario the report has neither member.
  const auto plain = pack.value->artifacts("xrechnung-cii", version.value, false);
  // Same document and same prepared report, so the difference comes from the scenario alone: both
  // rules keep "fatal" and the document is invalid.
  const Json k = toJson(validateXml(kXml, plain.value, prepared));
  EXPECT_FALSE(k.contains("scenario"));
  EXPECT_FALSE(k.contains("levelChanges"));
  EXPECT_EQ(k["valid"], false);
  EXPECT_FALSE(k["findings"][0].contains("officialFlag"));
}

// `scenarios` is optional; when present it must be complete, else the manifest is unreadable.
TEST(Scenarios, ManifestValidation) {
  // Builds a manifest with a single entry, so a refused load can only stem from the scenarios
  // passed in.
  auto withScenarios = [](Json scenarios) {
    return manifest(Json::array({entry("3.0.2", "2024-02-01", nullptr, kStandard30, std::move(scenarios))}));
  };
  // This is a UBL scenario in an entry that offers only CII artifacts; loading accepts that
  // combination.
  const Json good = scenario("S", "standard", kStandard30, "Invoice", {{"UBL-CR-646", "error"}});
  EXPECT_TRUE(load(withScenarios(nullptr)).ok);
  EXPECT_TRUE(load(withScenarios(Json::array())).ok);
  EXPECT_TRUE(load(withScenarios(Json::array({good}))).ok);

  // Changes one member of a fresh copy of the valid scenario, so each refusal is tied to that
  // member. The ASSERT leaves only this lambda, and the remaining calls still run after a failure.
  auto broken = [&](const char* what, auto change) {
    SCOPED_TRACE(what);
    Json s = good;
    change(s);
    const auto r = load(withScenarios(Json::array({s})));
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error.at(0).ruleId, "RULEPACK-MANIFEST");
  };
  broken("unknown level", [](Json& s) { s["levels"]["UBL-CR-646"] = "blocker"; });
  broken("level not a string", [](Json& s) { s["levels"]["UBL-CR-646"] = 3; });
  broken("levels missing", [](Json& s) { s.erase("levels"); });
  broken("unknown kind", [](Json& s) { s["kind"] = "peppol"; });
  broken("unknown root", [](Json& s) { s["root"] = "Order"; });
  broken("unknown syntax", [](Json& s) { s["syntax"] = "edifact"; });
  broken("guideline id missing", [](Json& s) { s.erase("guidelineId"); });
  broken("empty guideline id", [](Json& s) { s["guidelineId"] = ""; });
  broken("name not a string", [](Json& s) { s["name"] = nullptr; });
  // An object is refused even when empty, whereas the empty array above is accepted.
  const auto notArray = load(withScenarios(Json::object()));
  ASSERT_FALSE(notArray.ok);
  EXPECT_EQ(notArray.error.at(0).ruleId, "RULEPACK-MANIFEST");
  const auto notObject = load(withScenarios(Json::array({"S"})));
  ASSERT_FALSE(notObject.ok);
}

// ZUGFeRD entries share their guideline ids across versions, so the date still decides; the
// Extension and CVD ids are XRechnung for the detection, an unknown CIUS is refused there.
TEST(Scenarios, SharedIdsAndDetection) {
  // Both entries are open-ended and overlap from 2026-09-01 on. On 2026-12-01 both are valid and
  // the later one, 2.5.2, must win; on 2026-08-31 only 2.3.3 has started. A date before both, as
  // in 2018, falls back to 2.3.3.
  Json zf1 = entry("2.3.3", "2025-05-15", nullptr, "urn:cen.eu:en16931:2017", nullptr);
  Json zf2 = entry("2.5.2", "2026-09-01", nullptr, "urn:cen.eu:en16931:2017", nullptr);
  zf1["id"] = zf2["id"] = "zugferd";
  const auto pack = load(manifest(Json::array({zf1, zf2})));
  ASSERT_TRUE(pack.ok);
  // Returns the version by value, since the result it is taken from is a temporary that ends with
  // the statement.
  auto version = [&](const std::string& date) {
    return pack.value->versionForDocument("zugferd-en16931", "urn:cen.eu:en16931:2017", date).value["version"];
  };
  EXPECT_EQ(version("2018-03-05"), "2.3.3");
  EXPECT_EQ(version("2026-08-31"), "2.3.3");
  EXPECT_EQ(version("2026-12-01"), "2.5.2");
  EXPECT_TRUE(pack.value->scenarios(zf2).empty());

  // The smallest CII invoice the detection needs here: the root and the context holding the
  // guideline id, with no invoice data. The id is inserted unescaped.
  auto cii = [](const std::string& id) {
    return std::string(R"(<rsm:CrossIndustryInvoice xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100" )"
                       R"(xmlns:ram="urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100">)"
                       "<rsm:ExchangedDocumentContext><ram:GuidelineSpecifiedDocumentContextParameter><ram:ID>") +
           id + "</ram:ID></ram:GuidelineSpecifiedDocumentContextParameter></rsm:ExchangedDocumentContext>"
                "</rsm:CrossIndustryInvoice>";
  };
  for (const auto& id : {kExtension30, kCvd30}) {
    const auto d = quittel::xml::detectEInvoiceFormat(cii(id), false);
    ASSERT_TRUE(d.ok) << id;
    EXPECT_EQ(d.format, "xrechnung-cii");
    // The complete id must come back, suffix included, because the choice of the scenario depends
    // on it.
    EXPECT_EQ(d.guideline, id);
  }
  // The id starts like an XRechnung id but goes on with an unknown specification, so the common
  // beginning alone must not be enough for acceptance.
  const auto unknown = quittel::xml::detectEInvoiceFormat(cii("urn:cen.eu:en16931:2017#compliant#urn:example:cius"), false);
  EXPECT_FALSE(unknown.ok);
  EXPECT_NE(unknown.message.find("wird nicht unterstützt"), std::string::npos);
}
