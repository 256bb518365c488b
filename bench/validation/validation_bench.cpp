// Time to validate one typical invoice with the rule pack, split into the schema step and the
// Schematron steps (SaxonJS worker, warm), printed beside the same schema run through xmllint
// and the same compiled stylesheets run through the xslt3 command line, in the same run.
//
// Usage: validation_bench [runs]   (QUITTEL_SHARED_DIR's corpus and rule pack are used)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "rulepack/rule_pack.hpp"
#include "util/fs.hpp"
#include "util/sha256.hpp"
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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Runs a shell command (output discarded) and answers its wall time.
double timeCommand(const std::string& command) {
  const auto start = Clock::now();
  const int rc = std::system((command + " >/dev/null 2>&1").c_str());
  (void)rc;
  return msSince(start);
}

std::string quote(const stdfs::path& p) { return "'" + p.string() + "'"; }

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const stdfs::path shared = QUITTEL_SHARED_DIR;
  const stdfs::path packDir = shared / "rulepack";
  const stdfs::path workerDir = stdfs::path(QUITTEL_SOURCE_DIR) / "validation/schematron-worker";
  const stdfs::path invoiceFile = shared / "corpus/einvoices/xrechnung-3.0.2_cii_valid_01.01a-INVOICE_uncefact.xml";
  ::setenv("QUITTEL_SCHEMATRON_WORKER", (workerDir / "worker.js").c_str(), 0);

  auto pack = quittel::rulepack::load(packDir);
  const RulepackAccess access{[&] { return pack->manifestText(); }, [&](const std::string& p) { return pack->read(p); }};
  const std::string xml = *quittel::fs::readFile(invoiceFile);
  const std::string digest = quittel::sha256Hex(xml);

  // XRechnung 3.0.2 CII: the CII D16B schema, EN 16931 CII and XRechnung CII stylesheets.
  auto loaded = loadRulepack(access.manifest(), access.read).value;
  const auto version = loaded->versionFor("xrechnung-cii", "2026-01-15").value;
  const Artifacts artifacts = loaded->artifacts("xrechnung-cii", version, false).value;

  SchematronWorker worker(*SchematronWorker::locate());
  auto sef = [&](const std::string& path) { return [&, path] { return pack->read(path); }; };

  // Warm-up: compiles the schema set, starts SaxonJS and parses each stylesheet once.
  const auto coldStart = Clock::now();
  validateAgainstSchema(xml, artifacts.xsd.main, artifacts.xsd.files);
  for (const auto& s : artifacts.schematrons) worker.transform(s.sef, xml, sef(s.sef));
  const double cold = msSince(coldStart);

  std::vector<double> schema, total;
  std::vector<std::vector<double>> steps(artifacts.schematrons.size()), inWorker(artifacts.schematrons.size());
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    const auto errors = validateAgainstSchema(xml, artifacts.xsd.main, artifacts.xsd.files);
    schema.push_back(msSince(t));
    if (!errors.empty()) std::cerr << "unexpected schema errors\n";
    for (std::size_t k = 0; k < artifacts.schematrons.size(); ++k) {
      double ms = 0;
      t = Clock::now();
      worker.transform(artifacts.schematrons[k].sef, xml, sef(artifacts.schematrons[k].sef), &ms);
      steps[k].push_back(msSince(t));
      inWorker[k].push_back(ms);
    }
    WorkerResults results(worker, access.read);
    t = Clock::now();
    const auto outcome = validateXml(xml, artifacts, results);
    total.push_back(msSince(t));
    if (!outcome.report || !outcome.report->valid) std::cerr << "unexpected verdict\n";
  }

  // The same check as `quittel check` (rule pack loading, detection, reading, validation).
  std::vector<double> check;
  for (int i = 0; i < runs; ++i) {
    SharedWorkerResults shared(access.read);
    const auto t = Clock::now();
    checkReceivedInvoice(access, xml, "rechnung.xml", false, shared, todayUtc());
    check.push_back(msSince(t));
  }

  // The official tools on the same files, each started afresh as on the command line.
  std::vector<double> xmllint;
  for (int i = 0; i < std::min(runs, 3); ++i) {
    xmllint.push_back(timeCommand("xmllint --noout --schema " +
                                  quote(packDir / version["syntaxes"]["cii"]["xsd"]["main"].get<std::string>()) + " " +
                                  quote(invoiceFile)));
  }
  std::vector<double> xslt3(artifacts.schematrons.size());
  for (std::size_t k = 0; k < artifacts.schematrons.size(); ++k) {
    xslt3[k] = timeCommand("node " + quote(workerDir / "node_modules/xslt3/xslt3.js") +
                           " -xsl:" + quote(packDir / artifacts.schematrons[k].sef) + " -s:" + quote(invoiceFile) +
                           " -o:/dev/null");
  }

  std::printf("Invoice: %s (%zu bytes), %s, %d runs, medians in ms\n", invoiceFile.filename().c_str(), xml.size(),
              artifacts.formatName.c_str(), runs);
  std::printf("warm-up (schema compile, worker start, SEF parse)   %9.1f\n", cold);
  std::printf("%-52s %9.1f   xmllint --schema (fresh process) %9.1f\n", "schema step (libxml2, compiled set cached)",
              median(schema), median(xmllint));
  for (std::size_t k = 0; k < artifacts.schematrons.size(); ++k) {
    std::printf("%-52s %9.1f   xslt3 -xsl:SEF (fresh process)   %9.1f\n",
                ("schematron " + artifacts.schematrons[k].id + " (worker round trip)").c_str(), median(steps[k]),
                xslt3[k]);
    std::printf("%-52s %9.1f\n", ("  of which SaxonJS transform in worker"), median(inWorker[k]));
  }
  std::printf("%-52s %9.1f\n", "validateXml end to end (warm worker)", median(total));
  std::printf("%-52s %9.1f\n", "check end to end incl. rule pack loading", median(check));
  return 0;
}
