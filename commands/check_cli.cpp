/*
 * Checks received invoices from the command line, printing German text or JSON, and writes the
 * reading copy of one as a PDF. A check goes either to the detailed path for a single file or to
 * the batch path; both send each file through checkOneFile, which turns exceptions into a
 * FileOutcome. The printers then read that outcome, and its Verdict becomes the exit status. A
 * Failed outcome may hold no result, so it has to be sorted out before `checked` is read. Rule
 * pack access refers to the caller's AppState, which must outlive the run.
 */
#include "commands/check_cli.hpp"

#include <algorithm>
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

// 64 * 2^20 = 67,108,864 bytes. The German text in failureText names the same limit in words, so
// the two have to change together.
constexpr std::uintmax_t kMaxCheckedFile = 64u << 20;

const char* severityLabel(invoice::Severity s) {
  switch (s) {
    case invoice::Severity::Fatal: return "fatal";
    case invoice::Severity::Error: return "error";
    case invoice::Severity::Warning: return "warning";
  }
  // Reached just for a value outside the enum; the switch has no default, so a compiler can warn
  // when a new severity is not handled.
  return "error";
}

// `visible` is apart from the result because it may be absent; the fields it could not compare are
// then left out and the step prints like the others.
void printResult(const validation::CheckResult& r, const std::optional<received::VisibleCheck>& visible,
                 std::ostream& out) {
  out << "Datei: " << r.xmlName << (r.fromPdf ? " (aus PDF)" : "") << '\n';
  // Without a report there are no steps or findings to show, so the message stands in for them and
  // everything below may dereference `r.report`.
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
    // Skipped is asked first, so a skipped step shows as "übersprungen" whatever its `passed`
    // says.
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

// A received file of at most 64 MiB; else the error code.
std::optional<std::string> readReceivedFile(const std::string& file, std::string& errorCode) {
  // readFile returns nothing both for an unreadable file and for one over the limit; this flag
  // tells the two apart. `errorCode` is left untouched on success.
  bool tooLarge = false;
  auto bytes = fs::readFile(file, kMaxCheckedFile, &tooLarge);
  if (!bytes) errorCode = tooLarge ? "einvoice-too-large" : "einvoice-read";
  return bytes;
}

// The callbacks hold a reference to `state` and go through its rule pack slot, so checks made
// through one access share that slot. The initialisers are positional: the null keeps the place of
// the member before the verifying callback, and reordering the struct would shift them.
validation::RulepackAccess packAccess(AppState& state) {
  return {[&state] { return rulepack::manifest(state.rulepack); },
          [&state](const std::string& path) { return rulepack::read(state.rulepack, path); },
          nullptr,
          [&state](const std::string& path) { rulepack::verify(state.rulepack, path); }};
}

// Ordered from best to worst; the exit status of a batch is that of its worst file.
enum class Verdict { Valid, Invalid, Refused, Failed };

// Invalid and Refused share status 1, so a caller that must tell them apart needs the printed
// output. The value after the switch covers anything outside the enum and counts as a check that
// could not run.
int exitStatus(Verdict v) {
  switch (v) {
    case Verdict::Valid: return 0;
    case Verdict::Invalid:
    case Verdict::Refused: return 1;
    case Verdict::Failed: return 2;
  }
  return 2;
}

// One file checked, or the error code that stopped its check.
struct FileOutcome {
  // Starts as Failed, so the early return and both catch blocks need to supply just the code.
  Verdict verdict = Verdict::Failed;
  std::optional<received::ReceivedCheck> checked;
  std::string errorCode;
};

// Catches CommandError and other standard exceptions, so one bad file does not end a batch. The
// verdict is set last, after the check has returned; whatever throws before that leaves it at
// Failed.
FileOutcome checkOneFile(const validation::RulepackAccess& access, const std::string& file, const std::string& today) {
  FileOutcome outcome;
  try {
    const auto bytes = readReceivedFile(file, outcome.errorCode);
    if (!bytes) return outcome;
    // The check gets the bare file name, not the path, so the result does not carry the folder the
    // file lay in.
    const std::string name = std::filesystem::path(file).filename().string();
    outcome.checked = received::checkReceivedFile(access, name, *bytes, today);
    const auto& r = outcome.checked->result;
    // A result that is not ok still counts as Invalid if it has a report; without one the file was
    // turned away before it could be judged, which is Refused.
    outcome.verdict = r.ok ? Verdict::Valid : r.report ? Verdict::Invalid : Verdict::Refused;
  } catch (const CommandError& e) {
    outcome.errorCode = e.code();
  } catch (const std::exception&) {
    outcome.errorCode = "internal";
  }
  return outcome;
}

// What a check that could not run means, in German, with its code.
std::string failureText(const std::string& code) {
  if (code == "einvoice-read") return "Die Datei lässt sich nicht lesen (einvoice-read).";
  if (code == "einvoice-too-large") return "Die Datei ist größer als 64 MiB (einvoice-too-large).";
  if (code == "einvoice-folder-empty") {
    return "Der Ordner enthält keine XML- oder PDF-Datei (einvoice-folder-empty).";
  }
  // Matches by prefix, so each code beginning with "rulepack" gets the advice to reinstall, with
  // the exact code kept in brackets.
  if (code.rfind("rulepack", 0) == 0) {
    return "Das Regelpaket fehlt oder ist beschädigt; bitte Quittel neu installieren (" + code + ").";
  }
  return "Die Prüfung konnte nicht ausgeführt werden (" + code + ").";
}

// One takes the singular, everything else the plural, zero included: 1 gives "1 Warnung", 0 gives
// "0 Warnungen".
std::string countText(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

// "<file>: <verdict> – <format>, <n> Fehler (<rule ids>), <n> Warnungen" or the refusal or failure.
void printLine(const std::string& file, const FileOutcome& o, std::ostream& out) {
  out << file << ": ";
  // Comes before `o.checked` is dereferenced below, since a failed outcome may have none.
  if (o.verdict == Verdict::Failed) {
    out << "nicht geprüft \xE2\x80\x93 " << failureText(o.errorCode) << '\n';
    return;
  }
  const auto& r = o.checked->result;
  if (!r.report) {
    out << "abgelehnt \xE2\x80\x93 " << r.message.value_or("") << '\n';
    return;
  }
  // Errors are counted per finding, ids listed once in order of first appearance: findings A, A, B
  // print "3 Fehler (A, B)". The linear search keeps that order, which a set would lose.
  std::vector<std::string> blocking;  // rule ids, each once
  std::size_t errors = 0, warnings = 0;
  for (const auto& f : r.report->findings) {
    if (!validation::blocks(f)) {
      ++warnings;
      continue;
    }
    ++errors;
    if (std::find(blocking.begin(), blocking.end(), f.ruleId) == blocking.end()) blocking.push_back(f.ruleId);
  }
  out << (r.ok ? "gültig" : "ungültig") << " \xE2\x80\x93 " << r.report->formatName;
  // An invalid result without a blocking finding still prints "0 Fehler", so the line does not
  // look like that of a valid file.
  if (errors > 0 || !r.ok) {
    out << ", " << errors << " Fehler";
    if (!blocking.empty()) {
      constexpr std::size_t kShown = 5;
      out << " (";
      for (std::size_t i = 0; i < blocking.size() && i < kShown; ++i) out << (i ? ", " : "") << blocking[i];
      // Marks that ids were cut off: with seven different ids, five are printed and then the
      // ellipsis, while the error count still covers all of them.
      if (blocking.size() > kShown) out << ", \xE2\x80\xA6";
      out << ')';
    }
  }
  for (const auto& step : r.report->steps) {
    if (step.skipped) out << ", Schritt " << step.id << " übersprungen";
  }
  if (warnings > 0) out << ", " << countText(warnings, "Warnung", "Warnungen");
  out << '\n';
}

Json jsonLine(const std::string& file, const FileOutcome& o) {
  // Indexed by the numeric value of Verdict, so the names must stay in the order of the enum.
  static constexpr const char* kNames[] = {"valid", "invalid", "refused", "failed"};
  Json line = Json::object();
  line["file"] = file;
  line["verdict"] = kNames[static_cast<int>(o.verdict)];
  if (o.verdict == Verdict::Failed) line["error"] = o.errorCode;
  if (o.checked) {
    Json result = received::toJson(*o.checked);
    // The result's keys are put beside "file" and "verdict" rather than nested; a result key with
    // one of those names would replace the value set above.
    for (auto& [key, value] : result.items()) line[key] = std::move(value);
  }
  return line;
}

// Prints the full findings, where a batch gives one line per file. On failure the bare error code
// goes to standard output, with or without --json, so a caller has to look at the exit status
// before parsing.
int checkOneFileInDetail(AppState& state, const std::string& file, bool json) {
  // The process ends after this one check: each stylesheet is let go after its step.
  validation::RulepackAccess access = packAccess(state);
  access.keeping = validation::StylesheetKeeping::ForStep;
  const FileOutcome o = checkOneFile(access, file, validation::todayUtc());
  if (o.verdict == Verdict::Failed) {
    std::cout << o.errorCode << '\n';
  } else if (json) {
    std::cout << received::toJson(*o.checked).dump() << '\n';
  } else {
    printResult(o.checked->result, o.checked->visible, std::cout);
  }
  return exitStatus(o.verdict);
}

bool isFolder(const std::string& path) {
  // The overload with an error code does not throw: a path that is missing or cannot be examined
  // counts as no folder and is then handled as a file, whose reading reports the problem.
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// The files a folder argument stands for: the XML and PDF files directly in it (any case of the
// extension), in byte order of their paths. Nothing when the folder cannot be listed.
std::optional<std::vector<std::string>> filesInFolder(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  if (ec) return std::nullopt;
  for (; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const std::string path = it->path().string();
    std::error_code typeError;
    // Subfolders are passed over, not searched, and so is an entry whose type cannot be
    // determined.
    if (!it->is_regular_file(typeError)) continue;
    if (validation::endsWithIgnoringCase(path, ".xml") || validation::endsWithIgnoringCase(path, ".pdf")) {
      files.push_back(path);
    }
  }
  // The directory iterator promises no order; sorting makes repeated runs over the same folder
  // print their lines alike.
  std::sort(files.begin(), files.end());
  return files;
}

// Many files in one process: the rule pack is loaded once and each stylesheet compiled once for
// all of them; a file that cannot be read or checked is reported on its line and the batch
// goes on. A folder stands for the XML and PDF files in it; one without any gets a line of its
// own.
int checkBatch(AppState& state, const std::vector<std::string>& args, bool json) {
  validation::RulepackAccess access = packAccess(state);
  try {
    // Parsed once here and handed to each check through `access.loaded`. If it is not ok, the
    // field stays unset and the batch goes on.
    auto loaded = validation::loadRulepack(access.manifest(), access.read);
    if (loaded.ok) access.loaded = std::move(loaded.value);
  } catch (const std::exception&) {
    // Left to each file, which then reports why the pack cannot be used.
  }
  // Taken once, so a batch that runs past midnight checks all its files against the same date.
  const std::string today = validation::todayUtc();
  // One counter per Verdict, indexed by its numeric value; the summary below reads them in that
  // order.
  std::size_t counts[4] = {0, 0, 0, 0};
  std::size_t lines = 0;
  Verdict worst = Verdict::Valid;
  auto report = [&](const std::string& file, const FileOutcome& o) {
    ++lines;
    ++counts[static_cast<int>(o.verdict)];
    // Relies on Verdict running from best to worst: Valid, Refused, Invalid leaves Refused, and
    // one Failed makes the exit status 2.
    worst = std::max(worst, o.verdict);
    if (json) {
      std::cout << jsonLine(file, o).dump() << '\n';
    } else {
      printLine(file, o, std::cout);
    }
    std::cout.flush();  // a long batch shows its progress
  };
  for (const auto& arg : args) {
    if (!isFolder(arg)) {
      report(arg, checkOneFile(access, arg, today));
      continue;
    }
    const auto files = filesInFolder(arg);
    if (!files || files->empty()) {
      // A folder with nothing to check is reported as Failed under its own name. It counts as one
      // line in the summary and raises the exit status to 2, even when all other files are valid.
      FileOutcome none;
      none.errorCode = files ? "einvoice-folder-empty" : "einvoice-read";
      report(arg, none);
      continue;
    }
    for (const auto& file : *files) report(file, checkOneFile(access, file, today));
  }
  if (json) {
    Json summary = Json::object();
    summary["files"] = lines;
    summary["valid"] = counts[0];
    summary["invalid"] = counts[1];
    summary["refused"] = counts[2];
    summary["failed"] = counts[3];
    std::cout << Json{{"summary", summary}}.dump() << '\n';
  } else {
    std::cout << "Zusammenfassung: " << countText(lines, "Datei", "Dateien") << " geprüft \xE2\x80\x93 " << counts[0]
              << " gültig, " << counts[1] << " ungültig, " << counts[2] << " abgelehnt, " << counts[3]
              << " nicht geprüft\n";
  }
  return exitStatus(worst);
}

}  // namespace

int checkFileCommandLine(AppState& state, const std::vector<std::string>& args) {
  bool json = false;
  std::vector<std::string> files;
  // --json may stand anywhere among the words; any other word, even one beginning with a dash, is
  // taken as a path.
  for (const auto& a : args) {
    if (a == "--json") {
      json = true;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    std::cerr << "usage: quittel check <file.xml|file.pdf|folder>... [--json]\n";
    return 64;
  }
  // The choice depends on the arguments, not on the files found: a folder holding a single invoice
  // still gets batch output with a summary.
  if (files.size() == 1 && !isFolder(files.front())) return checkOneFileInDetail(state, files.front(), json);
  return checkBatch(state, files, json);
}

int viewFileCommandLine(const std::vector<std::string>& args) {
  std::string file, out;
  bool usage = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A --pdf without a word after it falls through to the branches below: "a.xml --pdf" has its
    // file already and becomes a usage error. If --pdf is given twice, the later path counts.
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
  // Declared outside the try block so that the handler can still print the text viewReceivedFile
  // put there before it threw.
  std::string reason;
  try {
    std::string errorCode;
    const auto bytes = readReceivedFile(file, errorCode);
    if (!bytes) {
      std::cout << errorCode << '\n';
      return 2;
    }
    const received::EInvoiceView view =
        received::viewReceivedFile(std::filesystem::path(file).filename().string(), *bytes, &reason);
    // Written before anything is printed, so the success line and the differing totals appear just
    // for a copy that was stored.
    if (!fs::writeFileAtomic(out, view.pdf)) {
      std::cout << "view-write\n";
      return 2;
    }
    std::cout << "Darstellung gespeichert: " << out << '\n';
    for (const auto& row : view.totals) {
      // Differing totals are information for the reader; they do not change the exit status, which
      // stays 0 once the copy is written.
      if (!row.differs) continue;
      std::cout << "Abweichung " << row.label << " (" << row.term << "): laut Rechnung " << row.stated.value_or("")
                << ", berechnet " << row.computed << '\n';
    }
    return 0;
  } catch (const CommandError& e) {
    std::cout << e.code() << '\n';
    if (!reason.empty()) std::cout << reason << '\n';
    return 2;
  } catch (const std::exception&) {
    std::cout << "internal\n";
    return 2;
  }
}

}  // namespace quittel::commands
