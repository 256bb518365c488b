#include "commands/check_cli.hpp"

#include <iostream>
#include <optional>
#include <string>

#include "received/check.hpp"
#include "received/view.hpp"
#include "rulepack/rule_pack.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"

namespace quittel::commands {

namespace {

constexpr std::uintmax_t kMaxCheckedFile = 64u << 20;

const char* severityLabel(invoice::Severity s) {
  switch (s) {
    case invoice::Severity::Fatal: return "fatal";
    case invoice::Severity::Error: return "error";
    case invoice::Severity::Warning: return "warning";
  }
  return "error";
}

void printResult(const validation::CheckResult& r, const std::optional<received::VisibleCheck>& visible,
                 std::ostream& out) {
  out << "Datei: " << r.xmlName << (r.fromPdf ? " (aus PDF)" : "") << '\n';
  if (!r.report) {
    out << "Ergebnis: nicht geprüft\n" << r.message.value_or("") << '\n';
    return;
  }
  out << "Format: " << r.report->formatName << " (" << r.format.value_or("") << ")\n";
  if (r.report->scenario) out << "Prüfszenario: " << *r.report->scenario << '\n';
  if (r.summary) {
    out << "Rechnung: " << r.summary->number << " vom " << r.summary->issueDate << ", " << r.summary->seller << " an "
        << r.summary->buyer;
    if (r.summary->payable) out << ", " << *r.summary->payable << ' ' << r.summary->currency;
    out << ", " << r.summary->lines << " Positionen\n";
  }
  out << "Ergebnis: " << (r.ok ? "gültig" : "ungültig") << '\n';
  for (const auto& step : r.report->steps) {
    out << "  [" << (step.skipped ? "übersprungen" : step.passed ? "bestanden" : "nicht bestanden") << "] " << step.id
        << " – " << step.name;
    if (!step.findings.empty()) out << ", " << step.findings.size() << " Befunde";
    if (step.informationCount > 0) out << ", " << step.informationCount << " Informationen";
    if (visible && step.id == received::kVisibleStepId && !visible->notChecked.empty()) {
      out << ", nicht geprüft: ";
      for (std::size_t i = 0; i < visible->notChecked.size(); ++i) out << (i ? ", " : "") << visible->notChecked[i];
    }
    out << '\n';
  }
  // German first: the message and the field in words; the official text and the location
  // follow indented for whoever needs them.
  for (const auto& f : r.report->findings) {
    out << severityLabel(f.severity) << ' ' << f.ruleId;
    if (f.field) out << " \xE2\x80\x93 " << *f.field;
    if (f.officialFlag) out << " (offiziell " << *f.officialFlag << ")";
    out << ": " << f.message << '\n';
    if (f.officialMessage) out << "    Originaltext: " << *f.officialMessage << '\n';
    if (f.location) out << "    Stelle: " << *f.location << '\n';
  }
  for (const auto& c : r.report->levelChanges) {
    if (c.level != "information") continue;  // the others are listed with the findings
    out << "information " << c.ruleId << " (offiziell " << c.officialFlag << ")";
    if (c.location) out << " @ " << *c.location;
    out << ": " << c.message << '\n';
  }
}

// A received file of at most 64 MiB; else prints the error code and gives nothing.
std::optional<std::string> readReceivedFile(const std::string& file) {
  bool tooLarge = false;
  auto bytes = fs::readFile(file, kMaxCheckedFile, &tooLarge);
  if (!bytes) std::cout << (tooLarge ? "einvoice-too-large" : "einvoice-read") << '\n';
  return bytes;
}

}  // namespace

int checkFileCommandLine(AppState& state, const std::vector<std::string>& args) {
  bool json = false;
  std::string file;
  for (const auto& a : args) {
    if (a == "--json") {
      json = true;
    } else if (file.empty()) {
      file = a;
    } else {
      file.clear();
      break;
    }
  }
  if (file.empty()) {
    std::cerr << "usage: quittel check <file.xml|file.pdf> [--json]\n";
    return 64;
  }
  try {
    const auto bytes = readReceivedFile(file);
    if (!bytes) return 2;
    const validation::RulepackAccess access{
        [&state] { return rulepack::manifest(state.rulepack); },
        [&state](const std::string& path) { return rulepack::read(state.rulepack, path); }};
    const std::string name = std::filesystem::path(file).filename().string();
    const auto checked = received::checkReceivedFile(access, name, *bytes, validation::todayUtc());
    if (json) {
      std::cout << received::toJson(checked).dump() << '\n';
    } else {
      printResult(checked.result, checked.visible, std::cout);
    }
    return checked.result.ok ? 0 : 1;
  } catch (const CommandError& e) {
    std::cout << e.code() << '\n';
    return 2;
  } catch (const std::exception&) {
    std::cout << "internal\n";
    return 2;
  }
}

int viewFileCommandLine(const std::vector<std::string>& args) {
  std::string file, out;
  bool usage = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--pdf" && i + 1 < args.size()) {
      out = args[++i];
    } else if (file.empty()) {
      file = args[i];
    } else {
      usage = true;
    }
  }
  if (usage || file.empty() || out.empty()) {
    std::cerr << "usage: quittel view <file.xml|file.pdf> --pdf <out.pdf>\n";
    return 64;
  }
  try {
    const auto bytes = readReceivedFile(file);
    if (!bytes) return 2;
    const received::EInvoiceView view = received::viewReceivedFile(std::filesystem::path(file).filename().string(), *bytes);
    if (!fs::writeFileAtomic(out, view.pdf)) {
      std::cout << "view-write\n";
      return 2;
    }
    std::cout << "Darstellung gespeichert: " << out << '\n';
    for (const auto& row : view.totals) {
      if (!row.differs) continue;
      std::cout << "Abweichung " << row.label << " (" << row.term << "): laut Rechnung " << row.stated.value_or("")
                << ", berechnet " << row.computed << '\n';
    }
    return 0;
  } catch (const CommandError& e) {
    std::cout << e.code() << '\n';
    return 2;
  } catch (const std::exception&) {
    std::cout << "internal\n";
    return 2;
  }
}

}  // namespace quittel::commands
