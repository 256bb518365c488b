// Fuzzes the browser mode's call handler with raw request bodies ({"command", "args"} as the
// page posts them): the handler must answer a JSON reply for anything, never crash or exhaust
// the stack. Calls of commands that start other programs are not run.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/host.hpp"
#include "commands/app_state.hpp"
#include "tests/fuzz/fuzz_sandbox.hpp"
#include "util/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quittel::fuzz::useThrowAwayFolders();
  static quittel::AppState state;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto request = quittel::Json::parse(body, nullptr, false);
  if (request.is_object() && request.contains("command") && request["command"].is_string() &&
      quittel::fuzz::startsOtherPrograms(request["command"].get<std::string>())) {
    return 0;
  }
  const std::string reply = quittel::app::handleCall(state, body);
  const auto parsed = quittel::Json::parse(reply, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("ok")) __builtin_trap();
  return 0;
}
