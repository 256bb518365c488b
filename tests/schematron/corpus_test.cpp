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

// A valid invoice passes every EN 16931 CII stylesheet; a wrong total fails the totals rules.
TEST(SchematronCorpus, En16931CiiOnValidAndBadTotals) {
  auto sefs = stylesheets("en16931-cii");
  if (sefs.empty() || !stdfs::exists(kCorpus)) GTEST_SKIP() << "rule pack or corpus missing";
  if (!regexAvailable()) GTEST_SKIP() << "regular expressions not available";
  std::string valid = readFile(kCorpus / "xrechnung-3.0.2_cii_valid_01.01a-INVOICE_uncefact.xml");
  std::string bad = readFile(kCorpus / "xrechnung-3.0.2_cii_invalid_bad-total.xml");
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

// The official test-suite instances make the oldest CEN stylesheet fail with XPTY0004 (as in the
// reference processor); the engine reports that as a dynamic error, never a crash or a pass.
TEST(SchematronCorpus, TestSuiteInstancesRaiseDynamicErrorInOldStylesheet) {
  auto sefs = stylesheets("en16931-cii");
  if (sefs.empty() || !stdfs::exists(kCorpus)) GTEST_SKIP() << "rule pack or corpus missing";
  if (!regexAvailable()) GTEST_SKIP() << "regular expressions not available";
  std::size_t failures = 0;
  for (const char* name : {"xrechnung-3.0.2_cii_testsuite_comprehensive.xml", "xrechnung-3.0.2_cii_testsuite_cvd-02.01a.xml"}) {
    std::string xml = readFile(kCorpus / name);
    for (const auto& sef : sefs) {
      auto ss = compileStylesheet(readFile(sef));
      try {
        std::string out = transform(*ss, xml);
        EXPECT_NE(out.find("<svrl:schematron-output"), std::string::npos);
      } catch (const DynamicError& e) {
        EXPECT_EQ(e.code(), "XPTY0004") << sef << " " << name;
        ++failures;
      }
    }
  }
  EXPECT_EQ(failures, 2u);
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
