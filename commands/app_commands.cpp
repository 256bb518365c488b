/*
 * Registers app_info, which takes no arguments and answers with a fixed version and mode.
 */
#include "commands/registry.hpp"

namespace quittel::commands {

void registerAppCommands(CommandTable& t) {
  t.add({"app_info", {}, [](CommandContext&) -> Json {
           Json info = Json::object();
           info["appVersion"] = "2.0.2";
           info["mode"] = "single";
           return info;
         }});
}

}  // namespace quittel::commands
