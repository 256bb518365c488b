#pragma once
// Starting auxiliary programs. Arguments always travel as an argument vector straight to
// execve; no shell ever sees them, so user text cannot become syntax.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quittel::platform {

struct ProcessResult {
  bool started = false;  // false: the program could not be found or started
  int exitCode = -1;     // exit status; -1 when it ended by a signal or was not started
  std::string output;    // standard output when captured (at most the limit)
  bool stillRunning = false;  // runWithin only: the program had not ended when the wait ran out
};

using EnvAdditions = std::vector<std::pair<std::string, std::string>>;

// Full path of a program: names containing "/" are taken as they stand, others are looked up
// in PATH. nullopt when no executable file is found.
std::optional<std::string> findProgram(const std::string& name);

// Runs the program with argv (argv[0] is the program name or path), the process environment
// plus the additions, standard input from /dev/null, standard error discarded, and waits for
// it to end. With captureOutput the first outputLimit bytes of standard output are kept.
ProcessResult runAndWait(const std::vector<std::string>& argv, const EnvAdditions& env = {},
                         bool captureOutput = false, std::size_t outputLimit = 1 << 20);

// Runs the program like launchDetached (standard streams on /dev/null, not a child of this
// process once it outlives the wait) and waits at most `limit` for it to end. A program still
// running then is left running and reported with stillRunning; it never blocks the caller longer.
ProcessResult runWithin(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

// Starts the program and does not wait for it; it is detached so that no zombie stays behind.
// false when it could not be started.
bool launchDetached(const std::vector<std::string>& argv);

}  // namespace quittel::platform
