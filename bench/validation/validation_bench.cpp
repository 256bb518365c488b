// Time to check each e-invoice of the corpus with the rule pack: the stylesheets' compilation
// (once per process), then warm runs of each Schematron step and of the whole check.
//
// Usage: validation_bench [runs]   (QUITTEL_SHARED_DIR's corpus and rule pack are used)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "rulepack/rule_pack.hpp"
#include "util/fs.hpp"
#include "validation/pipeline.hpp"
#include "validation/pipeline_check.hpp"
#include "validation/schematron.hpp"

namespace stdfs = std::filesystem;
using namespace quittel::validation;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// With an even count this takes the upper of the two middle values: for 1, 2, 3, 4 the index is 2
// and the result 3. The vector comes in by value, so sorting leaves the caller's order alone; an
// empty one gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The engine, timing each stylesheet's run.
class Timed : public SchematronSource {
 public:
  // The engine belongs to this object and lives as long as it, so the cold check and the warm runs
  // of one file go through the same engine.
  explicit Timed(FileReader reader) : engine_(std::move(reader)) {}
  std::string svrl(const StylesheetRef& s, const std::string& xml) override {
    const auto t = Clock::now();
    std::string out = engine_.svrl(s, xml);
    // Keyed by the stylesheet's `sef`, one entry per call; a stylesheet run twice within a check
    // adds two entries.
    times[s.sef].push_back(msSince(t));
    return out;
  }
  void svrlTo(const StylesheetRef& s, const std::string& xml, const std::function<void(std::string_view)>& sink) override {
    const auto t = Clock::now();
    engine_.svrlTo(s, xml, sink);  // includes reading the result, which the sink does
    times[s.sef].push_back(msSince(t));
  }
  EngineResults engine_;
  std::map<std::string, std::vector<double>> times;
};

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and becomes 1, as do negative counts, so each median has
  // at least one whole check behind it.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const stdfs::path shared = QUITTEL_SHARED_DIR;
  auto pack = quittel::rulepack::load(shared / "rulepack");
  // Both callbacks refer to `pack`, which has to outlive every check made through them.
  const RulepackAccess access{[&] { return pack->manifestText(); }, [&](const std::string& p) { return pack->read(p); }};

  std::printf("%d warm runs per file, medians in ms\n", runs);
  for (const auto& entry : stdfs::directory_iterator(shared / "corpus/einvoices")) {
    if (entry.path().extension() != ".xml") continue;
    const std::string xml = *quittel::fs::readFile(entry.path());
    Timed timed(access.read);
    auto t = Clock::now();
    const CheckResult first = checkReceivedInvoice(access, xml, "rechnung.xml", false, timed, todayUtc());
    const double cold = msSince(t);
    // Drops the times of the first check; otherwise its cold runs would enter the warm medians
    // printed below.
    timed.times.clear();
    std::vector<double> check;
    for (int i = 0; i < runs; ++i) {
      t = Clock::now();
      checkReceivedInvoice(access, xml, "rechnung.xml", false, timed, todayUtc());
      check.push_back(msSince(t));
    }
    std::printf("\n%s (%zu bytes): %s, %s\n", entry.path().filename().c_str(), xml.size(),
                first.report ? first.report->formatName.c_str() : "refused", first.ok ? "valid" : "not valid");
    std::printf("  %-60s %9.1f\n", "first check (compiles the stylesheets it needs)", cold);
    for (const auto& [sef, times] : timed.times) std::printf("  %-60s %9.1f\n", sef.c_str(), median(times));
    std::printf("  %-60s %9.1f\n", "whole check, warm (reading, schema, Schematron)", median(check));
  }
  return 0;
}
