#pragma once
// Command-line jobs that run without a window.
#include <string>

#include "commands/app_state.hpp"

namespace quittel::commands {

// "--archive-dir <mode> <result file>": runs the archive move and writes its result file.
// Returns the process exit code.
int archiveDirCommandLine(AppState& state, const std::string& mode, const std::string& resultFile);

}  // namespace quittel::commands
