#pragma once
// Command-line jobs that run without a window.
#include <string>
#include <vector>

#include "commands/app_state.hpp"

namespace quittel::commands {

// "--archive-dir <mode> <result file>": runs the archive move and writes its result file.
// Returns the process exit code.
int archiveDirCommandLine(AppState& state, const std::string& mode, const std::string& resultFile);

// "office init|import|status ...": sets up an office database, moves a single workplace into
// it, or shows how this seat is connected. `args` are the words after "office". Exit code 0 on
// success, 2 when the job failed (the German message and the code are printed), 64 for a
// usage error.
int officeCommandLine(AppState& state, const std::vector<std::string>& args);

}  // namespace quittel::commands
