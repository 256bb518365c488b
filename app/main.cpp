// Quittel's entry: picks the mode from the command line.
//   --archive-dir choose|reset <result file>   one-shot archive move, no window
//   call <command> [<json args> | -]           runs one command, prints its result; "-" reads
//                                              the arguments from standard input
//   check <file|folder>... [--json]            checks received e-invoices and prints the verdicts
//   office init|import|status ...              sets up or joins an office database
//   --browser [--port N]                       serves the interface on loopback
//   anything else                              the desktop window
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/shell.hpp"
#include "commands/check_cli.hpp"
#include "commands/cli.hpp"
#include "commands/command.hpp"

namespace {

using quittel::Json;

constexpr int kUsage = 64;  // sysexits' EX_USAGE, like every command-line refusal here
// Arguments on standard input exist for documents too large for the argument list; a finalisation
// request carries its PDF as Base64, so the bound is generous.
constexpr std::size_t kMaxStandardInput = std::size_t{256} << 20;

std::optional<std::string> readStandardInput() {
  std::string text;
  char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
    text.append(buf, n);
    if (text.size() > kMaxStandardInput) return std::nullopt;
  }
  if (std::ferror(stdin)) return std::nullopt;
  return text;
}

int runCall(quittel::AppState& state, const std::vector<std::string>& args) {
  if (args.size() < 2) {
    std::cerr << "usage: quittel call <command> [<json args> | -]\n";
    return kUsage;
  }
  Json parsed = Json::object();
  if (args.size() >= 3) {
    std::string text = args[2];
    if (text == "-") {
      auto input = readStandardInput();
      if (!input) {
        std::cerr << "the arguments on standard input cannot be read or exceed 256 MiB\n";
        return kUsage;
      }
      text = std::move(*input);
    }
    parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
      std::cerr << "the arguments are not JSON\n";
      return kUsage;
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

// A port number 0..65535 written in decimal digits only.
std::optional<int> parsePort(const std::string& text) {
  int port = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || text.front() == '-' || port > 65535) {
    return std::nullopt;
  }
  return port;
}

// Ends a command-line check or view once its output is written. What it built for the check
// (compiled stylesheets and schema sets, tens of megabytes in millions of small objects) is left
// to the operating system instead of being taken apart object by object, which costs a cold check
// several milliseconds. Both modes have nothing else to finish: they keep no database or file
// open, and whatever they write (a view's PDF, the compiled-rule cache) is complete when the
// command returns.
[[noreturn]] void endAfterOutput(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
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
    endAfterOutput(quittel::commands::checkFileCommandLine(state, {args.begin() + 1, args.end()}));
  }
  if (!args.empty() && args[0] == "office") return quittel::commands::officeCommandLine(state, {args.begin() + 1, args.end()});
  if (!args.empty() && args[0] == "view") endAfterOutput(quittel::commands::viewFileCommandLine({args.begin() + 1, args.end()}));
  if (!args.empty() && args[0] == "--browser") {
    int port = 0;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] != "--port") continue;
      const auto given = i + 1 < args.size() ? parsePort(args[i + 1]) : std::nullopt;
      if (!given) {
        std::cerr << "usage: quittel --browser [--port <0..65535>]\n";
        return kUsage;
      }
      port = *given;
      ++i;
    }
    return quittel::app::runBrowserMode(state, port);
  }
  return quittel::app::runDesktopShell(state, argc, argv);
}
