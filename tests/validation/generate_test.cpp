// Generation of each format with the official rule pack, Schematron run by the rule engine.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "rulepack/rule_pack.hpp"
#include <map>
#include "validation/pipeline_generate.hpp"
#include "validation/schematron.hpp"
#include "xml/dom.hpp"
#include "xml/readers.hpp"

using namespace quittel::validation;
using quittel::Json;
namespace stdfs = std::filesystem;

namespace {

const stdfs::path kShared = QUITTEL_SHARED_DIR;

// A complete invoice of a small German business, valid for every format.
Json invoiceJson() {
  return Json::parse(R"({
    "typeCode": "380", "number": "R-2026-0042", "issueDate": "2026-03-02", "currency": "EUR",
    "buyerReference": "04011000-12345-03",
    "seller": {
      "name": "Malerbetrieb Sonnenschein GmbH", "vatId": "DE123456788", "taxNumber": "21/815/08150",
      "legalRegistrationId": "HRB 12345",
      "address": {"line1": "Hauptstraße 5", "city": "Leipzig", "postCode": "04109", "countryCode": "DE"},
      "contact": {"name": "Anna Sonnenschein", "phone": "+49 341 123456", "email": "rechnung@sonnenschein.example"},
      "electronicAddress": {"value": "rechnung@sonnenschein.example", "scheme": "EM"}
    },
    "buyer": {
      "name": "Stadtverwaltung Musterstadt",
      "address": {"line1": "Rathausplatz 1", "city": "Musterstadt", "postCode": "12345", "countryCode": "DE"},
      "contact": {"email": "eingang@musterstadt.example"}
    },
    "delivery": {"date": "2026-02-27"},
    "payment": {"meansCode": "58", "creditTransfers": [{"iban": "DE89370400440532013000", "accountName": "Malerbetrieb Sonnenschein GmbH", "bic": "COBADEFFXXX"}]},
    "paymentTerms": {"text": "Zahlbar innerhalb von 14 Tagen ohne Abzug.", "dueDate": "2026-03-16"},
    "lines": [
      {"id": "1", "name": "Innenanstrich Büro", "quantity": "12.5", "unitCode": "HUR", "netPrice": "48.00", "vatCategory": "S", "vatRate": "19"},
      {"id": "2", "name": "Wandfarbe weiß, 10 l", "quantity": "3", "unitCode": "C62", "netPrice": "59.90", "vatCategory": "S", "vatRate": "19"},
      {"id": "3", "name": "Fachbuch Farbgestaltung", "quantity": "1", "unitCode": "C62", "netPrice": "24.30", "vatCategory": "S", "vatRate": "7"}
    ]
  })");
}

quittel::invoice::IssueRequest request(const std::string& format, const std::string& buyerType = "company") {
  Json j = {{"invoice", invoiceJson()}, {"format", format}, {"buyerType", buyerType}, {"sellerIsSmallBusiness", false}};
  return quittel::invoice::issueRequestFromJson(j);
}

class Generate : public ::testing::Test {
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
  static GenerateResult generate(const quittel::invoice::IssueRequest& r) {
    EngineResults engine(access().read);
    return generateInvoice(access(), r, engine, 1767225600);
  }
  static inline std::shared_ptr<quittel::rulepack::RulePack> pack_;
};

std::set<std::string> ids(const std::vector<quittel::invoice::Finding>& findings, bool blockingOnly = true) {
  std::set<std::string> out;
  for (const auto& f : findings) {
    if (!blockingOnly || f.severity != quittel::invoice::Severity::Warning) out.insert(f.ruleId);
  }
  return out;
}

std::string describe(const GenerateResult& g) {
  std::string out;
  for (const auto& f : g.findings) out += f.ruleId + ": " + f.message + "\n";
  return out;
}

// The manifest's entry of the family valid on the date with the latest start, found without the
// pipeline's own version choice.
Json entryOn(const Json& manifest, const std::string& family, const std::string& date) {
  Json best;
  for (const Json& e : manifest["formats"]) {
    if (e["id"] != family || e["validFrom"].get<std::string>() > date) continue;
    if (e["validTo"].is_string() && e["validTo"].get<std::string>() < date) continue;
    if (best.is_null() || e["validFrom"].get<std::string>() > best["validFrom"].get<std::string>()) best = e;
  }
  return best;
}

// The display name and the Schematron step names the manifest gives a format on the date.
std::pair<std::string, std::vector<std::string>> expectedRules(const Json& manifest, const std::string& format,
                                                               const std::string& date) {
  const bool xrechnung = format.rfind("xrechnung", 0) == 0;
  const Json entry = entryOn(manifest, xrechnung ? "xrechnung" : "zugferd", date);
  const std::string version = entry["version"];
  const std::string syntax = format == "xrechnung-ubl" ? "ubl" : "cii";
  std::string name;
  if (xrechnung) {
    name = "XRechnung " + version + (syntax == "ubl" ? " (UBL)" : " (CII)");
  } else {
    name = "ZUGFeRD " + version + " Profil " +
           (format == "zugferd-extended" ? "EXTENDED" : format == "zugferd-xrechnung" ? "XRECHNUNG" : "EN 16931");
  }
  const Json& artifacts = entry.contains("profiles") && entry["profiles"].contains(format)
                              ? entry["profiles"][format]["artifacts"]
                              : entry["syntaxes"][syntax];
  std::vector<std::string> steps;
  for (const Json& s : artifacts["schematrons"]) steps.push_back(s["name"]);
  return {name, steps};
}

// Elements without element children whose text is empty or white space only (what
// PEPPOL-EN16931-R008 reports), as slash-separated local names.
void emptyElements(const quittel::xml::XmlElement& e, const std::string& path, std::vector<std::string>& out) {
  const std::string here = path + "/" + std::string(e.localName());
  const auto children = e.elementChildren();
  if (children.empty()) {
    const std::string text = e.text();
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) out.push_back(here);
  }
  for (const auto& c : children) emptyElements(c, here, out);
}

}  // namespace

// Each format, dated before and after the ZUGFeRD change of rules: a realistic invoice passes
// the schema and every Schematron step of the version the manifest gives that date, without a
// blocking finding and without an empty element; the hybrid formats get a PDF that carries the
// same XML.
TEST_F(Generate, EveryFormatPassesEveryStep) {
  const Json manifest = Json::parse(pack_->manifestText());
  const std::vector<std::string> formats = {"xrechnung-cii", "xrechnung-ubl", "zugferd-en16931", "zugferd-extended",
                                            "zugferd-xrechnung"};
  // Issue, delivery and due date.
  const std::vector<std::array<std::string, 3>> dates = {{"2026-03-02", "2026-02-27", "2026-03-16"},
                                                         {"2026-12-01", "2026-11-27", "2026-12-15"}};
  for (const auto& [issue, delivery, due] : dates) {
    for (const auto& format : formats) {
      SCOPED_TRACE(format + " " + issue);
      auto r = request(format, "authority");
      r.invoice.issueDate = issue;
      r.invoice.delivery->date = delivery;
      r.invoice.paymentTerms->dueDate = due;
      const GenerateResult g = generate(r);
      EXPECT_TRUE(g.ok) << describe(g);
      EXPECT_TRUE(ids(g.findings).empty()) << describe(g);
      ASSERT_TRUE(g.report);
      const auto [name, stepNames] = expectedRules(manifest, format, issue);
      EXPECT_EQ(g.report->formatName, name);
      ASSERT_EQ(g.report->steps.size(), stepNames.size() + 1);
      for (std::size_t i = 0; i < g.report->steps.size(); ++i) {
        const auto& step = g.report->steps[i];
        if (i > 0) {
          EXPECT_EQ(step.name, stepNames[i - 1]);
        }
        EXPECT_TRUE(step.passed) << step.id;
        EXPECT_FALSE(step.skipped) << step.id;
      }
      ASSERT_TRUE(g.calculation);
      EXPECT_EQ(g.calculation->totals.payable, "953.84");
      ASSERT_TRUE(g.xml);
      const auto doc = quittel::xml::parseXmlSafely(*g.xml);
      ASSERT_TRUE(doc.ok);
      std::vector<std::string> empty;
      emptyElements(doc.value.root(), "", empty);
      EXPECT_TRUE(empty.empty()) << empty.front();
      const bool hybrid = format == "zugferd-en16931" || format == "zugferd-extended";
      EXPECT_EQ(g.pdf.has_value(), hybrid);
      if (hybrid && g.pdf) {
        EXPECT_EQ(g.pdf->rfind("%PDF-", 0), 0u);
        const auto embedded = quittel::xml::extractPdfInvoiceXml(*g.pdf);
        ASSERT_TRUE(embedded.ok);
        EXPECT_EQ(embedded.value.fileName, "factur-x.xml");
        EXPECT_EQ(embedded.value.xml, *g.xml);
      }
    }
  }
}

// The rule engine reads and compiles each stylesheet once per process; a second generation
// reads no stylesheet again and gives the same report.
TEST_F(Generate, StylesheetsCompiledOnce) {
  const auto r = request("xrechnung-cii", "authority");
  std::map<std::string, int> reads;
  auto counting = [&](const std::string& path) {
    ++reads[path];
    return pack_->read(path);
  };
  EngineResults engine(counting);
  const auto first = generateInvoice(access(), r, engine, 1767225600);
  EXPECT_TRUE(first.ok) << describe(first);
  for (const auto& [path, n] : reads) {
    if (path.find(".sef.") != std::string::npos) {
      EXPECT_LE(n, 1) << path;
    }
  }
  reads.clear();
  const auto second = generateInvoice(access(), r, engine, 1767225600);
  for (const auto& [path, n] : reads) EXPECT_EQ(path.find(".sef."), std::string::npos) << path;
  ASSERT_TRUE(second.report && first.report);
  EXPECT_EQ(toJson(*second.report), toJson(*first.report));
  EXPECT_EQ(second.xml, first.xml);
}

// Buyer reference: the customer number (trimmed) or "-" for companies; for an authority it
// stays empty and blocks before any XML is written.
TEST_F(Generate, BuyerReference) {
  auto r = request("xrechnung-ubl", "company");
  r.invoice.buyerReference.reset();
  r.customerNumber = "  4711 ";
  auto g = generate(r);
  EXPECT_TRUE(g.ok) << describe(g);
  EXPECT_EQ(g.invoice.buyerReference, std::optional<std::string>("4711"));
  EXPECT_NE(g.xml->find("<cbc:BuyerReference>4711</cbc:BuyerReference>"), std::string::npos);

  r.customerNumber.reset();
  g = generate(r);
  EXPECT_TRUE(g.ok) << describe(g);
  EXPECT_EQ(g.invoice.buyerReference, std::optional<std::string>("-"));

  r = request("xrechnung-cii", "authority");
  r.invoice.buyerReference.reset();
  r.customerNumber = "4711";
  g = generate(r);
  EXPECT_FALSE(g.ok);
  EXPECT_FALSE(g.xml);
  EXPECT_FALSE(g.report);
  EXPECT_EQ(g.invoice.buyerReference, std::nullopt);
  const auto found = ids(g.findings);
  EXPECT_TRUE(found.count("ERECHV-5-LEITWEG")) << describe(g);
  EXPECT_TRUE(found.count("BR-DE-15")) << describe(g);
}

// Category O mixed with S is stopped by the pre-checks.
TEST_F(Generate, CategoryOMixed) {
  auto r = request("zugferd-en16931");
  r.invoice.lines[2].vatCategory = "O";
  r.invoice.lines[2].vatRate = "0";
  r.invoice.vatExemptions = {{"O", std::string("Nicht steuerbarer Umsatz"), std::nullopt}};
  const auto g = generate(r);
  EXPECT_FALSE(g.ok);
  EXPECT_TRUE(ids(g.findings).count("EN-O-MIXED")) << describe(g);
  EXPECT_FALSE(g.pdf);
}

// A wrong VAT total injected into valid XML is reported by the EN 16931 rules.
TEST_F(Generate, WrongVatSumInXml) {
  for (const std::string format : {"xrechnung-cii", "xrechnung-ubl"}) {
    SCOPED_TRACE(format);
    const auto g = generate(request(format, "authority"));
    ASSERT_TRUE(g.ok && g.xml);
    std::string xml = *g.xml;
    const std::string tag = format == "xrechnung-ubl" ? "<cbc:TaxAmount currencyID=\"EUR\">" : "<ram:TaxTotalAmount currencyID=\"EUR\">";
    const auto at = xml.find(tag);
    ASSERT_NE(at, std::string::npos);
    const auto end = xml.find('<', at + tag.size());
    xml.replace(at + tag.size(), end - at - tag.size(), "999.99");
    const auto loaded = loadRulepack(access().manifest(), access().read);
    const auto version = loaded.value->versionFor(format, "2026-03-02");
    const auto artifacts = loaded.value->artifacts(format, version.value, false);
    EngineResults engine(access().read);
    const auto validated = validateXml(xml, artifacts.value, engine);
    EXPECT_FALSE(validated.valid);
    const auto found = ids(validated.findings);
    EXPECT_TRUE(found.count("BR-CO-14")) << format;
    EXPECT_TRUE(found.count("BR-CO-15")) << format;
  }
}

// An invoice dated after the rule pack's last XRechnung validity would get RULEPACK-NO-VERSION;
// with the real pack (open end) a future date still uses 3.0.2, a very old one 2.3.1.
TEST_F(Generate, VersionByDate) {
  auto r = request("xrechnung-cii", "authority");
  r.invoice.issueDate = "2023-09-01";
  r.invoice.delivery->date = "2023-08-30";
  r.invoice.paymentTerms->dueDate = "2023-09-15";
  const auto g = generate(r);
  ASSERT_TRUE(g.report) << describe(g);
  EXPECT_EQ(g.report->formatName, "XRechnung 2.3.1 (CII)");
}

// An intra-community supply (category K) to an Austrian business, dated under the current
// ZUGFeRD rules: both ZUGFeRD profiles pass without any finding, also none of the EXTENDED
// VAT-breakdown checks that compare the breakdown with the lines of the same exemption.
TEST_F(Generate, IntraCommunitySupply) {
  for (const std::string format : {"zugferd-extended", "zugferd-en16931", "xrechnung-cii"}) {
    SCOPED_TRACE(format);
    auto r = request(format);
    r.invoice.issueDate = "2026-12-01";
    r.invoice.delivery->date = "2026-11-27";
    r.invoice.paymentTerms->dueDate = "2026-12-15";
    r.invoice.buyer.name = "Holzbau Alpen GmbH";
    r.invoice.buyer.vatId = "ATU12345675";
    r.invoice.buyer.address = {std::string("Hauptplatz 3"), std::nullopt, std::nullopt, std::string("Graz"),
                               std::string("8010"), std::nullopt, "AT"};
    r.invoice.delivery->address = r.invoice.buyer.address;
    for (auto& line : r.invoice.lines) {
      line.vatCategory = "K";
      line.vatRate = "0";
    }
    r.invoice.vatExemptions = {{"K", std::string("Steuerfreie innergemeinschaftliche Lieferung"),
                                std::string("VATEX-EU-IC")}};
    const auto g = generate(r);
    EXPECT_TRUE(g.ok) << describe(g);
    EXPECT_TRUE(g.findings.empty()) << describe(g);
  }
}
