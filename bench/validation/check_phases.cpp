// Where the time of one check goes in a new process: each phase of `quittel check FILE` run
// once, in the order the check runs them, then the same check warm. Beside each phase the
// process's peak memory so far (VmHWM), so that the phase that raises it shows.
//
// Usage: check_phases FILE.xml|FILE.pdf   (the rule pack of QUITTEL_RULEPACK, else the shared one)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "received/visible_check.hpp"
#include "rulepack/rule_pack.hpp"
#include "util/fs.hpp"
#include "validation/pipeline.hpp"
#include "validation/pipeline_check.hpp"
#include "validation/schematron.hpp"
#include "validation/svrl.hpp"
#include "xml/readers.hpp"

namespace stdfs = std::filesystem;
using namespace quittel::validation;
using Clock = std::chrono::steady_clock;

namespace {

Clock::time_point gMark;
double gExtraMs = 0;  // phases timed on their own that the check itself does not run apart

// The peak resident memory of this process so far, in MB (0 where /proc is not there).
long peakMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
  }
  return 0;
}

double phase(const char* name) {
  const auto now = Clock::now();
  const double ms = std::chrono::duration<double, std::milli>(now - gMark).count();
  std::printf("  %-58s %8.2f ms  peak %5ld MB\n", name, ms, peakMb());
  gMark = Clock::now();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: check_phases FILE.xml|FILE.pdf\n");
    return 64;
  }
  const auto start = Clock::now();
  gMark = start;
  const char* env = std::getenv("QUITTEL_RULEPACK");
  const stdfs::path folder = env != nullptr ? stdfs::path(env) : stdfs::path(QUITTEL_SHARED_DIR) / "rulepack";
  const std::string bytes = *quittel::fs::readFile(argv[1]);
  const bool pdf = endsWithIgnoringCase(argv[1], ".pdf");
  phase("read the file");
  std::string xml;
  if (pdf) {
    auto extracted = quittel::xml::extractPdfInvoiceXml(bytes);
    if (!extracted.ok) return 2;
    xml = std::move(extracted.value.xml);
    phase("PDF: embedded invoice taken out");
  } else {
    xml = decodeFileText(bytes);
  }
  auto pack = quittel::rulepack::load(folder);
  phase("rule pack: manifest file table");
  const std::string manifestText = pack->manifestText();
  phase("rule pack: manifest text");
  const FileReader read = [&](const std::string& p) { return pack->read(p); };

  EngineResults engine(read);
  auto run = [&]() -> bool {
  const auto detected = quittel::xml::detectEInvoiceFormat(xml, false);
  const auto invoice = detected.syntax == "ubl" ? quittel::xml::readUbl(xml) : quittel::xml::readCii(xml);
  phase("detect the format, read the invoice");
  const auto loaded = loadRulepack(manifestText, read);
  if (!loaded.ok) return false;
  phase("load: manifest JSON, code lists, messages, tax texts");
  const std::string date = invoice.ok && !invoice.value.issueDate.empty() ? invoice.value.issueDate : todayUtc();
  const auto version = loaded.value->versionForDocument(detected.format, detected.guideline, date);
  if (!version.ok) return false;
  const auto scenario =
      loaded.value->scenarioFor(version.value, detected.guideline, scenarioRoot(detected.syntax, detected.creditNote));
  const auto artifacts = loaded.value->artifacts(detected.format, version.value, detected.creditNote, scenario);
  if (!artifacts.ok) return false;
  phase("artifacts: schema files read and verified");
  validateAgainstSchema(xml, artifacts.value.xsd.main, artifacts.value.xsd.files);
  phase("schema: compile and validate");
  validateAgainstSchema(xml, artifacts.value.xsd.main, artifacts.value.xsd.files);
  gExtraMs += phase("  of which validating (timed again alone)");
  for (const auto& s : artifacts.value.schematrons) {
    engine.prepare(s);
    phase(("stylesheet read, verified and compiled: " + s.id).c_str());
    const std::string sef = read(s.sef);
    gExtraMs += phase("  of which reading and verifying (timed again alone)");
    {  // as the check runs it: the result is read while it is written
      quittel::validation::SvrlStream stream;
      engine.svrlTo(s, xml, [&](std::string_view piece) { stream.feed(piece); });
      (void)stream.finish({});
    }
    phase(("first transform: " + s.id).c_str());
  }
    if (pdf) {
      CheckResult shown;
      shown.report = ValidationReport{};
      shown.ok = true;
      shown.fromPdf = true;
      quittel::received::addVisibleCheck(shown, bytes);
      phase("PDF: visible check (pages recognised, compared)");
    }
    return true;
  };
  std::printf("first check in this process:\n");
  if (!run()) return 2;
  std::printf("  %-58s %8.2f ms\n", "total, cold (without the readings timed on their own)",
              std::chrono::duration<double, std::milli>(Clock::now() - start).count() - gExtraMs);
  std::printf("second check, same process:\n");
  gMark = Clock::now();
  if (!run()) return 2;
  gMark = Clock::now();
  checkReceivedInvoice({[&] { return pack->manifestText(); }, read}, xml, "rechnung.xml", false, engine, todayUtc());
  phase("whole check (checkReceivedInvoice), warm");
  return 0;
}
