// Checks of received e-invoices with the official rule pack, the Schematron stylesheets run by
// the rule engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "rulepack/rule_pack.hpp"
#include "util/base64.hpp"
#include "util/fs.hpp"
#include "util/utf8.hpp"
#include "validation/pipeline_check.hpp"
#include "validation/schematron.hpp"
#include "xml/dom.hpp"

using namespace quittel::validation;
using quittel::Json;
namespace stdfs = std::filesystem;

namespace {

const stdfs::path kShared = QUITTEL_SHARED_DIR;
const stdfs::path kCorpus = kShared / "corpus" / "einvoices";

// The real pack, or a reason to skip.
class RealPack : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!stdfs::exists(kShared / "rulepack/manifest.json")) return;
    pack_ = quittel::rulepack::load(kShared / "rulepack");
  }
  void SetUp() override {
    if (!pack_) GTEST_SKIP() << "rule pack not installed";
  }
  static RulepackAccess access() {
    return {[] { return pack_->manifestText(); }, [](const std::string& p) { return pack_->read(p); }};
  }
  static CheckResult check(const std::string& name, const std::string& bytes) {
    EngineResults engine(access().read);
    return checkReceivedFile(access(), name, bytes, engine, "2026-12-14");
  }

  static inline std::shared_ptr<quittel::rulepack::RulePack> pack_;
};

std::set<std::string> blockingIds(const CheckResult& r) {
  std::set<std::string> out;
  if (!r.report) return out;
  for (const auto& f : r.report->findings) {
    if (f.severity != quittel::invoice::Severity::Warning) out.insert(f.ruleId);
  }
  return out;
}

const stdfs::path kFixtures = stdfs::path(QUITTEL_SOURCE_DIR) / "tests/xml/fixtures";

std::string fixture(const char* name) { return *quittel::fs::readFile(kFixtures / name); }

// `text` with the first `from` replaced by `to`; fails the test when `from` is not there.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

const std::string kXrechnung30 = "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
const std::string kXrechnung23 = "urn:cen.eu:en16931:2017#compliant#urn:xoev-de:kosit:standard:xrechnung_2.3";

// The CII `xml` with guideline id (BT-24) `id`.
std::string withGuideline(std::string xml, const std::string& id) {
  const auto param = xml.find("<ram:GuidelineSpecifiedDocumentContextParameter>");
  const auto from = xml.find("<ram:ID>", param);
  const auto to = xml.find("</ram:ID>", from);
  EXPECT_NE(param, std::string::npos);
  if (param == std::string::npos) return xml;
  xml.replace(from + 8, to - from - 8, id);
  return xml;
}

// The small CII fixture as a ZUGFeRD EN 16931 invoice: the EN 16931 guideline, no process id.
std::string zugferdEn16931() {
  return withGuideline(replaced(fixture("small_cii.xml"),
                                "<ram:BusinessProcessSpecifiedDocumentContextParameter>\n"
                                "      <ram:ID>urn:fdc:peppol.eu:2017:poacc:billing:01:1.0</ram:ID>\n"
                                "    </ram:BusinessProcessSpecifiedDocumentContextParameter>\n    ",
                                ""),
                       "urn:cen.eu:en16931:2017");
}

// The fixture with a grand total above tax basis plus tax (and so above the amount due).
std::string ciiWithWrongTotal() {
  return replaced(fixture("small_cii.xml"), "<ram:GrandTotalAmount>227.29<", "<ram:GrandTotalAmount>237.29<");
}

// The UBL fixture without its invoice number (a schema error on the next element, line 5).
std::string ublWithoutNumber() { return replaced(fixture("small_ubl.xml"), "  <cbc:ID>RE-2025-0001</cbc:ID>\n", ""); }

const std::set<std::string> kFormats = {"xrechnung-cii", "xrechnung-ubl", "zugferd-en16931", "zugferd-extended",
                                        "zugferd-xrechnung"};

std::vector<stdfs::path> corpusFiles() {
  std::vector<stdfs::path> files;
  if (!stdfs::exists(kCorpus)) return files;
  for (const auto& e : stdfs::directory_iterator(kCorpus)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".xml" || ext == ".pdf") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// Invoices of each kind, written as the program writes them and changed in one place, get their
// verdict, format and blocking rule ids. The guideline id chooses the XRechnung version, the
// date (2025) chooses ZUGFeRD 2.3.3.
TEST_F(RealPack, VerdictsOfOwnInvoices) {
  struct Case {
    const char* what;
    std::string xml;
    const char* format;
    const char* formatName;
    bool valid;
    std::set<std::string> blocking;
  };
  const std::string cii = fixture("small_cii.xml");
  const std::string zugferd = zugferdEn16931();
  const std::string badCodes =
      replaced(replaced(replaced(zugferd, "<ram:InvoiceCurrencyCode>EUR<", "<ram:InvoiceCurrencyCode>EUX<"),
                        "unitCode=\"HUR\"", "unitCode=\"HUX\""),
               "<ram:CountryID>DE<", "<ram:CountryID>DX<");
  const std::vector<Case> cases = {
      {"CII", cii, "xrechnung-cii", "XRechnung 3.0.2 (CII)", true, {}},
      {"UBL", fixture("small_ubl.xml"), "xrechnung-ubl", "XRechnung 3.0.2 (UBL)", true, {}},
      {"CII 2.3", withGuideline(cii, kXrechnung23), "xrechnung-cii", "XRechnung 2.3.1 (CII)", true, {}},
      {"EN 16931", zugferd, "zugferd-en16931", "ZUGFeRD 2.3.3 Profil EN 16931", true, {}},
      {"EXTENDED", withGuideline(zugferd, "urn:cen.eu:en16931:2017#conformant#urn:factur-x.eu:1p0:extended"),
       "zugferd-extended", "ZUGFeRD 2.3.3 Profil EXTENDED", true, {}},
      {"wrong total", ciiWithWrongTotal(), "xrechnung-cii", "XRechnung 3.0.2 (CII)", false, {"BR-CO-15", "BR-CO-16"}},
      {"no number", ublWithoutNumber(), "xrechnung-ubl", "XRechnung 3.0.2 (UBL)", false, {"XSD"}},
      {"bad codes", badCodes, "zugferd-en16931", "ZUGFeRD 2.3.3 Profil EN 16931", false,
       {"BR-CL-04", "BR-CL-14", "BR-CL-23", "BR-CO-15", "FX-SCH-A-000036", "FX-SCH-A-000040", "FX-SCH-A-000275",
        "SCHEMATRON"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CheckResult r = check("rechnung.xml", c.xml);
    ASSERT_TRUE(r.report) << r.message.value_or("");
    EXPECT_EQ(r.ok, c.valid);
    EXPECT_EQ(r.format.value_or(""), c.format);
    EXPECT_EQ(r.report->formatName, c.formatName);
    EXPECT_EQ(blockingIds(r), c.blocking);
    EXPECT_TRUE(r.summary.has_value());
  }
}

// Every e-invoice of the received-documents folder, whatever it holds, is checked to a report in
// a known format; the folder names valid ones "_valid_" and invalid ones "_invalid_", and those
// get that verdict (an invalid one with at least one blocking rule id).
TEST_F(RealPack, CorpusVerdicts) {
  const auto files = corpusFiles();
  if (files.empty()) GTEST_SKIP() << "corpus not installed";
  std::size_t valid = 0, invalid = 0;
  for (const auto& file : files) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    const CheckResult r = check(name, *quittel::fs::readFile(file));
    ASSERT_TRUE(r.report) << r.message.value_or("");
    EXPECT_EQ(kFormats.count(r.format.value_or("")), 1u) << r.format.value_or("");
    EXPECT_FALSE(r.report->formatName.empty());
    EXPECT_TRUE(r.summary.has_value());
    EXPECT_EQ(r.fromPdf, file.extension() == ".pdf");
    if (name.find("_valid_") != std::string::npos) {
      ++valid;
      EXPECT_TRUE(r.ok);
      EXPECT_EQ(blockingIds(r), std::set<std::string>{});
    } else if (name.find("_invalid_") != std::string::npos) {
      ++invalid;
      EXPECT_FALSE(r.ok);
      EXPECT_FALSE(blockingIds(r).empty());
    }
  }
  EXPECT_GT(valid, 0u);
  EXPECT_GT(invalid, 0u);
}

// An invoice under the CVD guideline is checked under the CVD scenario, which lowers BR-CL-13
// (an item classification scheme outside the code list) to information; without that scenario
// the same stylesheets block on it. (The small invoice lacks what CVD itself demands, so it
// stays invalid there for other rules.) The standard invoice runs every step to the end.
TEST_F(RealPack, OfficialScenarios) {
  const std::string classified =
      replaced(fixture("small_cii.xml"), "<ram:Name>Beratung</ram:Name>",
               "<ram:Name>Beratung</ram:Name>\n        <ram:DesignatedProductClassification>\n"
               "          <ram:ClassCode listID=\"XX\">4711</ram:ClassCode>\n"
               "        </ram:DesignatedProductClassification>");
  const CheckResult standard = check("rechnung.xml", classified);
  ASSERT_TRUE(standard.report) << standard.message.value_or("");
  EXPECT_FALSE(standard.ok);
  EXPECT_EQ(blockingIds(standard).count("BR-CL-13"), 1u);

  const CheckResult cvd = check("rechnung.xml", withGuideline(classified, kXrechnung30 +
                                                                           "#compliant#urn:xeinkauf.de:kosit:xrechnung:cvd_0.9"));
  ASSERT_TRUE(cvd.report) << cvd.message.value_or("");
  EXPECT_EQ(blockingIds(cvd).count("BR-CL-13"), 0u);
  EXPECT_EQ(cvd.report->scenario, std::optional<std::string>("EN16931 XRechnung CVD (CII)"));
  bool lowered = false;
  for (const auto& c : cvd.report->levelChanges) {
    if (c.ruleId == "BR-CL-13") {
      lowered = true;
      EXPECT_EQ(c.officialFlag, "fatal");
      EXPECT_EQ(c.level, "information");
    }
  }
  EXPECT_TRUE(lowered);
  const Json j = toJson(cvd);
  ASSERT_TRUE(j["report"].contains("levelChanges"));
  EXPECT_EQ(j["report"]["levelChanges"].size(), cvd.report->levelChanges.size());

  const CheckResult full = check("rechnung.xml", fixture("small_cii.xml"));
  ASSERT_TRUE(full.report) << full.message.value_or("");
  EXPECT_TRUE(full.ok);
  EXPECT_EQ(full.report->scenario, std::optional<std::string>("EN16931 XRechnung (CII)"));
  for (const auto& step : full.report->steps) EXPECT_FALSE(step.skipped) << step.id;
}

// The schema error of a UBL invoice without number is reported with its line, and the
// Schematron steps are skipped.
TEST_F(RealPack, SchemaErrorLineAndSkippedSteps) {
  const CheckResult r = check("rechnung.xml", ublWithoutNumber());
  ASSERT_TRUE(r.report);
  ASSERT_EQ(r.report->steps.size(), 3u);
  EXPECT_TRUE(r.report->steps[1].skipped);
  EXPECT_TRUE(r.report->steps[2].skipped);
  ASSERT_FALSE(r.report->findings.empty());
  EXPECT_EQ(r.report->findings[0].message.rfind("Zeile 5: element IssueDate: Schemas validity error : ", 0), 0u)
      << r.report->findings[0].message;
}

// A hybrid PDF's attachment name is reported; an XRechnung CII from a PDF is zugferd-xrechnung.
TEST_F(RealPack, FromPdfAndFormatByOrigin) {
  std::size_t pdfs = 0;
  for (const auto& file : corpusFiles()) {
    if (file.extension() != ".pdf") continue;
    SCOPED_TRACE(file.filename().string());
    ++pdfs;
    const CheckResult pdf = check(file.filename().string(), *quittel::fs::readFile(file));
    EXPECT_TRUE(pdf.fromPdf);
    const std::set<std::string> names = {"factur-x.xml", "zugferd-invoice.xml", "ZUGFeRD-invoice.xml", "xrechnung.xml"};
    EXPECT_EQ(names.count(pdf.xmlName), 1u) << pdf.xmlName;
  }
  const std::string xr = fixture("small_cii.xml");
  EngineResults engine(access().read);
  const auto fromPdf = checkReceivedInvoice(access(), xr, "x.xml", true, engine, "2026-12-14");
  EXPECT_EQ(fromPdf.format, std::optional<std::string>("zugferd-xrechnung"));
  EXPECT_EQ(fromPdf.report->formatName, "ZUGFeRD 2.3.3 Profil XRECHNUNG");
  EXPECT_TRUE(fromPdf.ok);
}

// Refusals of the file entry, each with its text.
TEST_F(RealPack, FileEntryRefusals) {
  auto r = check("rechnung.docx", "PK");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, std::optional<std::string>("Bitte eine XML-Datei (XRechnung, ZUGFeRD) oder eine ZUGFeRD-PDF wählen."));
  r = check("kaputt.PDF", "%PDF-1.7 nonsense");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message,
            std::optional<std::string>("Die PDF-Datei konnte nicht gelesen werden (beschädigt oder mit Kennwort geschützt)."));
  // A plain PDF without attachments (the cross-reference table is rebuilt by the reader).
  const std::string plainPdf =
      "%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n2 0 obj <</Type/Pages/Kids[3 0 R]/Count 1>> endobj\n"
      "3 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>> endobj\ntrailer <</Root 1 0 R>>\n%%EOF\n";
  r = check("normal.pdf", plainPdf);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.fromPdf);
  ASSERT_TRUE(r.message);
  EXPECT_EQ(r.message->rfind("In dieser PDF-Datei steckt keine E-Rechnung (keine eingebettete XML-Datei).", 0), 0u);
  // An embedded invoice beyond the limit is named as too large, not as a damaged file.
  const std::string hugeEmbedded =
      "%PDF-1.7\n1 0 obj <</Type/Catalog/Pages 2 0 R/Names <</EmbeddedFiles <</Names [(factur-x.xml) 4 0 R]>>>>>> "
      "endobj\n2 0 obj <</Type/Pages/Kids[3 0 R]/Count 1>> endobj\n3 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 "
      "200 200]>> endobj\n4 0 obj <</Type/Filespec/F (factur-x.xml)/UF (factur-x.xml)/EF <</F 5 0 R>>>> endobj\n"
      "5 0 obj <</Type/EmbeddedFile/Params <</Size 999999999>>/Length 4>>\nstream\n<a/>\nendstream\nendobj\n"
      "trailer <</Root 1 0 R>>\n%%EOF\n";
  r = check("gross.pdf", hugeEmbedded);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.fromPdf);
  EXPECT_EQ(r.message,
            std::optional<std::string>("Die in der PDF-Datei eingebettete E-Rechnung ist zu groß (mehr als 64 MB)."));
  r = check("notiz.xml", "<note>hallo</note>");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.report);
  EXPECT_EQ(r.message, std::optional<std::string>(
                           "Die Datei ist keine E-Rechnung im Format ZUGFeRD/Factur-X (CII) oder XRechnung/UBL."));
}

// A valid invoice made hostile is refused before any step, with the policy's German words:
// a DOCTYPE, the same hidden by a UTF-7 declaration (entities referenced in attributes), an
// element with too many attributes.
TEST_F(RealPack, HostileMarkupIsRefusedBeforeTheSteps) {
  const std::string valid = *quittel::fs::readFile(stdfs::path(QUITTEL_SOURCE_DIR) / "tests/xml/fixtures/small_cii.xml");
  const auto decl = valid.find("?>");
  ASSERT_NE(decl, std::string::npos);
  const auto root = valid.find("<rsm:CrossIndustryInvoice");
  ASSERT_NE(root, std::string::npos);
  std::string attributes;
  for (int i = 0; i < 300; ++i) attributes += " a" + std::to_string(i) + "=\"x\"";
  struct Case {
    std::string xml;
    std::string messageStart;
  };
  const Case cases[] = {
      {valid.substr(0, decl + 2) + "\n<!DOCTYPE rsm:CrossIndustryInvoice [<!ENTITY x \"y\">]>" + valid.substr(decl + 2),
       "XML-Dateien mit DOCTYPE werden aus Sicherheitsgründen nicht verarbeitet."},
      {"<?xml version=\"1.0\" encoding=\"UTF-7\"?>+ADw-+ACE-DOCTYPE rsm:CrossIndustryInvoice +AFs-+ADw-+ACE-ENTITY e "
       "+ACI-AAAA+ACI-+AD4-+AF0-+AD4-" + valid.substr(decl + 2),
       "Die Datei gibt die Zeichenkodierung „UTF-7“ an."},
      {valid.substr(0, root + 25) + attributes + valid.substr(root + 25),
       "Die Datei enthält ein Element mit mehr als 256 Attributen"},
  };
  for (const Case& c : cases) {
    const CheckResult r = check("feindlich.xml", c.xml);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.report);
    EXPECT_EQ(r.message.value_or("").rfind(c.messageStart, 0), 0u) << r.message.value_or("");
  }
}

// A UTF-16 invoice is checked as its UTF-8 twin is, through every step, and a DOCTYPE that
// UTF-16 hides is refused as one.
TEST_F(RealPack, Utf16IsCheckedLikeUtf8) {
  const std::string utf8 = *quittel::fs::readFile(stdfs::path(QUITTEL_SOURCE_DIR) / "tests/xml/fixtures/small_cii.xml");
  const auto utf16le = [](const std::string& text) {
    std::string out = "\xFF\xFE";
    for (char32_t c : quittel::utf8::decode(text)) {
      EXPECT_LT(static_cast<std::uint32_t>(c), 0x10000u);  // the fixture is in the basic plane
      out += static_cast<char>(c & 0xFF);
      out += static_cast<char>(c >> 8);
    }
    return out;
  };
  std::string relabelled = utf8;
  relabelled.replace(relabelled.find("UTF-8"), 5, "UTF-16");
  const auto decl = relabelled.find("?>") + 2;
  const CheckResult twin = check("rechnung.xml", utf8);
  const CheckResult wide = check("rechnung.xml", utf16le(relabelled));
  ASSERT_TRUE(twin.report);
  ASSERT_TRUE(wide.report) << wide.message.value_or("");
  EXPECT_TRUE(twin.ok);
  EXPECT_EQ(wide.ok, twin.ok);
  EXPECT_EQ(wide.format, twin.format);
  ASSERT_TRUE(wide.summary);
  EXPECT_EQ(wide.summary->seller, twin.summary->seller);  // "Muster & Söhne GmbH"
  const CheckResult hidden = check("rechnung.xml", utf16le(relabelled.substr(0, decl) + "<!DOCTYPE r [<!ENTITY e \"AAAA\">]>" +
                                                          relabelled.substr(decl)));
  EXPECT_FALSE(hidden.ok);
  EXPECT_FALSE(hidden.report);
  EXPECT_EQ(hidden.message.value_or(""), "XML-Dateien mit DOCTYPE werden aus Sicherheitsgründen nicht verarbeitet.");
}

// A document over the reader's element budget is refused before the schema step, which would
// load it whole (millions of elements take gigabytes there).
TEST_F(RealPack, ElementFloodIsRefusedBeforeTheSchema) {
  std::string xml = fixture("small_cii.xml");
  const auto end = xml.rfind("</rsm:CrossIndustryInvoice>");
  ASSERT_NE(end, std::string::npos);
  std::string flood;
  flood.reserve(4 * quittel::xml::XmlDocument::kMaxElements);
  for (std::size_t i = 0; i < quittel::xml::XmlDocument::kMaxElements; ++i) flood += "<a/>";
  xml.insert(end, flood);
  const CheckResult r = check("flut.xml", xml);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.report);
  EXPECT_EQ(r.message, std::optional<std::string>("Die Datei ist zu groß für eine E-Rechnung: zu viele Elemente (mehr als "
                                                  "2.000.000)"));
}

// Without issue date the guideline id still chooses the version; only an id that names no
// version leaves the choice to today's date (3.0.2, not the earliest 2.3.1).
TEST_F(RealPack, MissingIssueDateUsesToday) {
  std::string xml = withGuideline(fixture("small_cii.xml"), kXrechnung23);
  const std::string from = "<udt:DateTimeString format=\"102\">20250331</udt:DateTimeString>";
  const auto at = xml.find(from);
  ASSERT_NE(at, std::string::npos);
  xml.replace(at, from.size(), "<udt:DateTimeString format=\"102\"></udt:DateTimeString>");
  CheckResult r = check("ohne-datum.xml", xml);
  ASSERT_TRUE(r.report);
  EXPECT_EQ(r.report->formatName, "XRechnung 2.3.1 (CII)");

  const std::string id = "urn:xoev-de:kosit:standard:xrechnung_2.3";
  const auto idAt = xml.find(id);
  ASSERT_NE(idAt, std::string::npos);
  xml.replace(idAt, id.size(), "urn:xoev-de:kosit:standard:xrechnung_2.9");
  r = check("ohne-datum.xml", xml);
  ASSERT_TRUE(r.report);
  EXPECT_EQ(r.report->formatName, "XRechnung 3.0.2 (CII)");
  EXPECT_FALSE(r.report->scenario);
}

// The older CEN stylesheet stops with a dynamic error on some CII instances of the corpus: for
// every such one, that step alone is skipped with a finding; the schema step, the other
// stylesheet and the report still come back.
TEST_F(RealPack, StylesheetStoppingSkipsOnlyItsStep) {
  const auto loaded = loadRulepack(access().manifest(), access().read);
  ASSERT_TRUE(loaded.ok);
  const auto version = loaded.value->versionFor("xrechnung-cii", "2023-09-01");
  ASSERT_TRUE(version.ok);
  const auto artifacts = loaded.value->artifacts("xrechnung-cii", version.value, false);
  ASSERT_TRUE(artifacts.ok);
  ASSERT_EQ(artifacts.value.schematrons.size(), 2u);
  std::size_t stopped = 0;
  for (const auto& file : corpusFiles()) {
    if (file.extension() != ".xml") continue;
    SCOPED_TRACE(file.filename().string());
    const std::string xml = *quittel::fs::readFile(file);
    if (check(file.filename().string(), xml).format != std::optional<std::string>("xrechnung-cii")) continue;
    EngineResults engine(access().read);
    const ValidationReport report = validateXml(xml, artifacts.value, engine);
    ASSERT_EQ(report.steps.size(), 3u);
    int skipped = 0;
    for (std::size_t i = 1; i < report.steps.size(); ++i) {
      if (!report.steps[i].skipped) continue;
      ++skipped;
      ASSERT_EQ(report.steps[i].findings.size(), 1u);
      EXPECT_EQ(report.steps[i].findings[0].ruleId, "SCHEMATRON-FAILED");
    }
    if (skipped == 0) continue;
    ++stopped;
    EXPECT_TRUE(report.steps[0].passed);
    EXPECT_EQ(skipped, 1);
    EXPECT_FALSE(report.valid);
  }
  if (corpusFiles().empty()) GTEST_SKIP() << "corpus not installed";
  EXPECT_GT(stopped, 0u) << "no corpus instance stops the stylesheet";
}

// Kept only for their step, the stylesheets give every corpus e-invoice the same result as kept
// for the process; each check loads each of its stylesheets once (the step takes the one loaded
// ahead instead of loading it again), and nothing is kept for the next check.
TEST_F(RealPack, StylesheetsKeptForTheirStepGiveTheSameResults) {
  std::map<std::string, int> loads;
  RulepackAccess stepwise = access();
  stepwise.read = [&](const std::string& p) {
    if (p.find(".sef.") != std::string::npos) ++loads[p];
    return pack_->read(p);
  };
  stepwise.verify = [&](const std::string& p) {
    if (p.find(".sef.") != std::string::npos) ++loads[p];
    pack_->verify(p);
  };
  stepwise.keeping = StylesheetKeeping::ForStep;
  std::vector<stdfs::path> files;
  for (const auto& e : stdfs::directory_iterator(kCorpus)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::size_t withTwoStylesheets = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string name = file.filename().string();
    const std::string bytes = *quittel::fs::readFile(file);
    EngineResults engine(stepwise.read, stepwise.verify, StylesheetKeeping::ForStep);
    for (int round = 1; round <= 2; ++round) {
      loads.clear();
      const CheckResult once = checkReceivedFile(stepwise, name, bytes, engine, "2026-12-14");
      EXPECT_EQ(toJson(once).dump(), toJson(check(name, bytes)).dump());
      if (!once.report) continue;
      std::size_t ran = 0;
      for (const auto& step : once.report->steps) ran += step.id != "xsd" && !step.skipped;
      if (ran == 0) continue;
      EXPECT_GE(loads.size(), ran) << "round " << round;
      for (const auto& [path, n] : loads) EXPECT_EQ(n, 1) << path << ", round " << round;
      if (ran >= 2 && round == 1) ++withTwoStylesheets;
    }
  }
  EXPECT_GT(withTwoStylesheets, 0u) << "no check with two stylesheets";
}
