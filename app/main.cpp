// Quittel's entry: picks the mode from the command line.
//   --archive-dir choose|reset <result file>   one-shot archive move, no window
//   call <command> [<json args>]               runs one command, prints its result
//   check <file> [--json]                      checks a received e-invoice and prints the verdict
//   --browser [--port N]                       serves the interface on loopback
//   anything else                              the desktop window
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/shell.hpp"
#include "commands/check_cli.hpp"
#include "commands/cli.hpp"
#include "commands/command.hpp"

namespace {

using quittel::Json;

int runCall(quittel::AppState& state, const std::vector<std::string>& args) {
  if (args.size() < 2) {
    std::cerr << "usage: quittel call <command> [<json args>]\n";
    return 64;
  }
  Json parsed = Json::object();
  if (args.size() >= 3) {
    parsed = Json::parse(args[2], nullptr, false);
    if (parsed.is_discarded()) {
      std::cerr << "the arguments are not JSON\n";
      return 64;
    }
  }
  const auto outcome = quittel::commands::call(state, args[1], parsed);
  if (outcome.ok) {
    std::cout << outcome.value.dump() << '\n';
    return 0;
  }
  std::cout << outcome.value.get<std::string>() << '\n';
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  quittel::AppState state;
  state.args = args;

  if (args.size() >= 3 && args[0] == "--archive-dir") {
    return quittel::commands::archiveDirCommandLine(state, args[1], args[2]);
  }
  if (!args.empty() && args[0] == "call") return runCall(state, args);
  if (!args.empty() && args[0] == "check") {
    return quittel::commands::checkFileCommandLine(state, {args.begin() + 1, args.end()});
  }
  if (!args.empty() && args[0] == "view") return quittel::commands::viewFileCommandLine({args.begin() + 1, args.end()});
  if (!args.empty() && args[0] == "--browser") {
    int port = 0;
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
      if (args[i] == "--port") port = std::stoi(args[i + 1]);
    }
    return quittel::app::runBrowserMode(state, port);
  }
  return quittel::app::runDesktopShell(state, argc, argv);
}
