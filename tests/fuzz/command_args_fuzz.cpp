// Command-level fuzzing of `quittel call`: the first byte picks a command of the program's
// table, the rest is decoded as its JSON arguments and run as the headless entry runs it. Every
// command must answer a result or an error code, never crash, leak or hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/app_state.hpp"
#include "commands/command.hpp"
#include "tests/fuzz/fuzz_sandbox.hpp"
#include "util/json.hpp"

namespace {

const std::vector<std::string>& fuzzedCommands() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& name : quittel::commands::commandTable().names()) {
      if (!quittel::fuzz::startsOtherPrograms(name)) out.push_back(name);
    }
    return out;
  }();
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quittel::fuzz::useThrowAwayFolders();
  static quittel::AppState state;
  if (size < 1) return 0;
  const auto& names = fuzzedCommands();
  const std::string& command = names[data[0] % names.size()];
  const quittel::Json args =
      quittel::Json::parse(reinterpret_cast<const char*>(data) + 1, reinterpret_cast<const char*>(data) + size, nullptr, false);
  if (args.is_discarded()) return 0;
  const auto outcome = quittel::commands::call(state, command, args);
  (void)outcome.value.dump(-1, ' ', false, quittel::Json::error_handler_t::replace);
  return 0;
}
