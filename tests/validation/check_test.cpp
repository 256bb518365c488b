// Checks of received e-invoices with the official rule pack, the Schematron stylesheets run by
// the SaxonJS worker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "rulepack/rule_pack.hpp"
#include "util/base64.hpp"
#include "util/fs.hpp"
#include "validation/pipeline_check.hpp"
#include "validation/schematron.hpp"
#include "xml/dom.hpp"

using namespace quittel::validation;
namespace stdfs = std::filesystem;

namespace {

const stdfs::path kShared = QUITTEL_SHARED_DIR;
const stdfs::path kCorpus = kShared / "corpus" / "einvoices";

// The real pack and a worker, or a reason to skip.
class RealPack : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const stdfs::path worker = stdfs::path(QUITTEL_SOURCE_DIR) / "validation/schematron-worker";
    if (!stdfs::exists(worker / "node_modules/saxon-js") || !stdfs::exists(kShared / "rulepack/manifest.json")) return;
    ::setenv("QUITTEL_SCHEMATRON_WORKER", (worker / "worker.js").c_str(), 0);
    pack_ = quittel::rulepack::load(kShared / "rulepack");
  }
  void SetUp() override {
    if (!pack_) GTEST_SKIP() << "rule pack or SaxonJS worker not installed";
  }
  static RulepackAccess access() {
    return {[] { return pack_->manifestText(); }, [](const std::string& p) { return pack_->read(p); }};
  }
  static CheckResult check(const std::string& name, const std::string& bytes) {
    SharedWorkerResults worker(access().read);
    auto outcome = checkReceivedFile(access(), name, bytes, worker, "2026-12-14");
    EXPECT_TRUE(outcome.result);
    return outcome.result ? *outcome.result : CheckResult{};
  }
  static CheckResult checkFile(const std::string& name) { return check(name, *quittel::fs::readFile(kCorpus / name)); }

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

struct CorpusCase {
  const char* file;
  const char* format;
  const char* formatName;
  bool valid;
  std::set<std::string> blocking;
};

}  // namespace

// Every official instance of the corpus gets its documented verdict and blocking rule ids.
TEST_F(RealPack, CorpusVerdicts) {
  const std::vector<CorpusCase> cases = {
      {"xrechnung-3.0.2_cii_valid_01.01a-INVOICE_uncefact.xml", "xrechnung-cii", "XRechnung 2.3.1 (CII)", true, {}},
      {"xrechnung-3.0.2_ubl_valid_01.01a-INVOICE_ubl.xml", "xrechnung-ubl", "XRechnung 2.3.1 (UBL)", true, {}},
      {"xrechnung-3.0.2_ubl-creditnote_valid_ubl-cn-br-de-1-test.xml", "xrechnung-ubl", "XRechnung 2.3.1 (UBL)", true, {}},
      {"xrechnung-2.3.1_cii_valid_01.01a-INVOICE_uncefact.xml", "xrechnung-cii", "XRechnung 2.3.1 (CII)", true, {}},
      {"zugferd-2.3.3_en16931_valid_EN16931_Einfach.pdf", "zugferd-en16931", "ZUGFeRD 2.3.3 Profil EN 16931", true, {}},
      {"zugferd-2.3.3_extended_valid_EXTENDED_Projektabschlussrechnung.xml", "zugferd-extended",
       "ZUGFeRD 2.3.3 Profil EXTENDED", true, {}},
      {"zugferd-2.3.3_xrechnung_valid_XRECHNUNG_Einfach.xml", "xrechnung-cii", "XRechnung 3.0.2 (CII)", true, {}},
      {"xrechnung-3.0.2_cii_invalid_bad-total.xml", "xrechnung-cii", "XRechnung 2.3.1 (CII)", false,
       {"BR-CO-15", "BR-CO-16"}},
      {"xrechnung-3.0.2_ubl_invalid_no-number.xml", "xrechnung-ubl", "XRechnung 2.3.1 (UBL)", false, {"XSD"}},
      {"zugferd-2.3.3_en16931_invalid_bad-codes.xml", "zugferd-en16931", "ZUGFeRD 2.3.3 Profil EN 16931", false,
       {"BR-CL-04", "BR-CL-14", "BR-CL-23", "BR-CO-15", "FX-SCH-A-000036", "FX-SCH-A-000040", "FX-SCH-A-000275",
        "SCHEMATRON"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const CheckResult r = checkFile(c.file);
    ASSERT_TRUE(r.report) << r.message.value_or("");
    EXPECT_EQ(r.ok, c.valid);
    EXPECT_EQ(r.format.value_or(""), c.format);
    EXPECT_EQ(r.report->formatName, c.formatName);
    EXPECT_EQ(blockingIds(r), c.blocking);
    EXPECT_TRUE(r.summary.has_value());
  }
}

// The schema error of the broken UBL instance is reported with its line, and the Schematron
// steps are skipped.
TEST_F(RealPack, SchemaErrorLineAndSkippedSteps) {
  const CheckResult r = checkFile("xrechnung-3.0.2_ubl_invalid_no-number.xml");
  ASSERT_TRUE(r.report);
  ASSERT_EQ(r.report->steps.size(), 3u);
  EXPECT_TRUE(r.report->steps[1].skipped);
  EXPECT_TRUE(r.report->steps[2].skipped);
  ASSERT_FALSE(r.report->findings.empty());
  EXPECT_EQ(r.report->findings[0].message.rfind("Zeile 7: element IssueDate: Schemas validity error : ", 0), 0u)
      << r.report->findings[0].message;
}

// The hybrid PDF's attachment name is reported; an XRechnung CII from a PDF is zugferd-xrechnung.
TEST_F(RealPack, FromPdfAndFormatByOrigin) {
  const CheckResult pdf = checkFile("zugferd-2.3.3_en16931_valid_EN16931_Einfach.pdf");
  EXPECT_TRUE(pdf.fromPdf);
  EXPECT_EQ(pdf.xmlName, "factur-x.xml");
  const std::string xr = *quittel::fs::readFile(kCorpus / "zugferd-2.3.3_xrechnung_valid_XRECHNUNG_Einfach.xml");
  SharedWorkerResults worker(access().read);
  const auto fromPdf = checkReceivedInvoice(access(), xr, "x.xml", true, worker, "2026-12-14");
  ASSERT_TRUE(fromPdf.result);
  EXPECT_EQ(fromPdf.result->format, std::optional<std::string>("zugferd-xrechnung"));
  EXPECT_EQ(fromPdf.result->report->formatName, "ZUGFeRD 2.3.3 Profil XRECHNUNG");
  EXPECT_TRUE(fromPdf.result->ok);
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
  r = check("notiz.xml", "<note>hallo</note>");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.report);
  EXPECT_EQ(r.message, std::optional<std::string>(
                           "Die Datei ist keine E-Rechnung im Format ZUGFeRD/Factur-X (CII) oder XRechnung/UBL."));
}

// A received invoice with a DOCTYPE gets no summary but is validated; the schema step refuses it.
TEST_F(RealPack, DoctypeIsValidatedWithoutSummary) {
  std::string xml = *quittel::fs::readFile(kCorpus / "xrechnung-2.3.1_cii_valid_01.01a-INVOICE_uncefact.xml");
  const auto decl = xml.find("?>");
  ASSERT_NE(decl, std::string::npos);
  xml.insert(decl + 2, "\n<!DOCTYPE rsm:CrossIndustryInvoice [<!ENTITY x \"y\">]>");
  const CheckResult r = check("doctype.xml", xml);
  ASSERT_TRUE(r.report);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.summary);
  EXPECT_EQ(blockingIds(r), std::set<std::string>{"XSD"});
}

// A document over the reader's element budget is refused before the schema step, which would
// load it whole (millions of elements take gigabytes there).
TEST_F(RealPack, ElementFloodIsRefusedBeforeTheSchema) {
  std::string xml = *quittel::fs::readFile(kCorpus / "xrechnung-2.3.1_cii_valid_01.01a-INVOICE_uncefact.xml");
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
                                                  "2000000)"));
}

// Without issue date the version valid today is used (3.0.2, not the earliest 2.3.1).
TEST_F(RealPack, MissingIssueDateUsesToday) {
  std::string xml = *quittel::fs::readFile(kCorpus / "xrechnung-2.3.1_cii_valid_01.01a-INVOICE_uncefact.xml");
  const std::string from = "<udt:DateTimeString format=\"102\">20160404</udt:DateTimeString>";
  const auto at = xml.find(from);
  ASSERT_NE(at, std::string::npos);
  xml.replace(at, from.size(), "<udt:DateTimeString format=\"102\"></udt:DateTimeString>");
  const CheckResult r = check("ohne-datum.xml", xml);
  ASSERT_TRUE(r.report);
  EXPECT_EQ(r.report->formatName, "XRechnung 3.0.2 (CII)");
}
