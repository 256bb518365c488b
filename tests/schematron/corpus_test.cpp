// Whole stylesheets of the rule pack on the e-invoice corpus beside the project.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "schematron/engine.hpp"
#include "schematron/xsd_regex.hpp"

namespace quittel::schematron {
namespace {

namespace stdfs = std::filesystem;
const stdfs::path kShared = QUITTEL_SHARED_DIR;

std::string readFile(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void collectSefs(const nlohmann::json& j, const std::string& id, std::set<std::string>& out) {
  if (j.is_object()) {
    if (j.contains("id") && j.contains("sef") && j["id"] == id) out.insert(j["sef"].get<std::string>());
    for (auto& [k, v] : j.items()) collectSefs(v, id, out);
  } else if (j.is_array()) {
    for (auto& v : j) collectSefs(v, id, out);
  }
}

// The rule pack's stylesheets of one kind (e.g. "en16931-cii"), every version the manifest names.
std::vector<stdfs::path> stylesheets(const std::string& id) {
  stdfs::path manifest = kShared / "rulepack/manifest.json";
  if (!stdfs::exists(manifest)) return {};
  std::set<std::string> paths;
  collectSefs(nlohmann::json::parse(readFile(manifest)), id, paths);
  std::vector<stdfs::path> out;
  for (auto& p : paths) out.push_back(kShared / "rulepack" / p);
  return out;
}

std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (auto p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

const stdfs::path kCorpus = kShared / "corpus/einvoices";

// The stylesheets need matches()/replace(); without the regular-expression translator they
// cannot run, which is not this engine's finding.
bool regexAvailable() {
  try {
    Regex::compile("a", "");
    return true;
  } catch (const RegexError&) {
    return false;
  }
}

// A valid invoice passes every EN 16931 CII stylesheet; a grand total above tax basis plus tax
// (and so above the amount due) fails the two totals rules.
TEST(SchematronCorpus, En16931CiiOnValidAndBadTotals) {
  auto sefs = stylesheets("en16931-cii");
  if (sefs.empty()) GTEST_SKIP() << "rule pack missing";
  if (!regexAvailable()) GTEST_SKIP() << "regular expressions not available";
  std::string valid = readFile(stdfs::path(QUITTEL_SOURCE_DIR) / "tests/xml/fixtures/small_cii.xml");
  std::string bad = valid;
  const std::string total = "<ram:GrandTotalAmount>227.29<";
  ASSERT_NE(bad.find(total), std::string::npos);
  bad.replace(bad.find(total), total.size(), "<ram:GrandTotalAmount>237.29<");
  for (const auto& sef : sefs) {
    auto ss = compileStylesheet(readFile(sef));
    std::string ok = transform(*ss, valid);
    EXPECT_NE(ok.find("<svrl:schematron-output"), std::string::npos) << sef;
    EXPECT_EQ(count(ok, "<svrl:failed-assert"), 0u) << sef;
    std::string ko = transform(*ss, bad);
    EXPECT_EQ(count(ko, "<svrl:failed-assert"), 2u) << sef;
    EXPECT_NE(ko.find("id=\"BR-CO-16\""), std::string::npos) << sef;
    EXPECT_NE(ko.find("id=\"BR-CO-15\""), std::string::npos) << sef;
  }
}

// Some CII instances of the corpus make the oldest CEN stylesheet fail with XPTY0004 (as in the
// reference processor); the engine reports that as a dynamic error, never a crash or a pass.
// Every CII file of the folder either gives a report or that error, and at least one gives it.
TEST(SchematronCorpus, TestSuiteInstancesRaiseDynamicErrorInOldStylesheet) {
  auto sefs = stylesheets("en16931-cii");
  if (sefs.empty() || !stdfs::exists(kCorpus)) GTEST_SKIP() << "rule pack or corpus missing";
  if (!regexAvailable()) GTEST_SKIP() << "regular expressions not available";
  std::vector<std::shared_ptr<const Stylesheet>> compiled;
  for (const auto& sef : sefs) compiled.push_back(compileStylesheet(readFile(sef)));
  std::size_t failures = 0, files = 0;
  for (const auto& e : stdfs::directory_iterator(kCorpus)) {
    if (e.path().extension() != ".xml") continue;
    std::string xml = readFile(e.path());
    if (xml.find("CrossIndustryInvoice") == std::string::npos) continue;
    ++files;
    for (std::size_t i = 0; i < compiled.size(); ++i) {
      try {
        std::string out = transform(*compiled[i], xml);
        EXPECT_NE(out.find("<svrl:schematron-output"), std::string::npos) << sefs[i] << " " << e.path();
      } catch (const DynamicError& err) {
        EXPECT_EQ(err.code(), "XPTY0004") << sefs[i] << " " << e.path();
        ++failures;
      }
    }
  }
  EXPECT_GT(files, 0u);
  EXPECT_GT(failures, 0u);
}

// Every stylesheet the manifest names loads.
TEST(SchematronCorpus, AllStylesheetsLoad) {
  stdfs::path dir = kShared / "rulepack/schematron";
  if (!stdfs::exists(dir)) GTEST_SKIP() << "rule pack missing";
  std::size_t n = 0;
  for (auto& e : stdfs::recursive_directory_iterator(dir)) {
    if (e.path().extension() != ".json") continue;
    EXPECT_NO_THROW(compileStylesheet(readFile(e.path()))) << e.path();
    ++n;
  }
  EXPECT_GT(n, 0u);
}

}  // namespace
}  // namespace quittel::schematron
