#pragma once
// "quittel check FILE|FOLDER... [--json]": checks received e-invoices (XML or hybrid PDF) with the
// rule pack, running the Schematron stylesheets in the rule engine. One file: the verdict and the
// findings (or, with --json, the check result as JSON). Several files, or a folder (its XML and
// PDF files): one line per file (with --json one JSON object per line) and a summary line, all
// in one process.
#include <string>
#include <vector>

#include "commands/app_state.hpp"

namespace quittel::commands {

// `args` are the words after "check". Exit code: 0 valid, 1 invalid or refused, 2 when the
// check could not run (the error code is printed), 64 for a usage error; for several files the
// code of the worst of them.
int checkFileCommandLine(AppState& state, const std::vector<std::string>& args);

// "quittel view FILE --pdf OUT": writes the reading copy of a received e-invoice (XML or hybrid
// PDF) as a plain PDF to OUT and prints where the stated totals differ from the computed ones.
// `args` are the words after "view". Exit code: 0 written, 2 when the file cannot be shown (the
// error code is printed, for a refused file with the German reason on the next line), 64 for a
// usage error.
int viewFileCommandLine(const std::vector<std::string>& args);

}  // namespace quittel::commands
