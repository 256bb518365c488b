// Runs `quittel check` without the desktop program: check_tool FILE [--json].
#include <string>
#include <vector>

#include "commands/check_cli.hpp"

int main(int argc, char** argv) {
  quittel::AppState state;
  return quittel::commands::checkFileCommandLine(state, std::vector<std::string>(argv + 1, argv + argc));
}
