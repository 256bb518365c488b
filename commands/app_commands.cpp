#include "commands/registry.hpp"
#include "platform/paths.hpp"
#include "store/office_setting.hpp"

namespace quittel::commands {

void registerAppCommands(CommandTable& t) {
  t.add({"app_info", {}, [](CommandContext&) -> Json {
           Json info = Json::object();
           info["appVersion"] = "2.0.2";
           // "office" when the seat works on an office database (store/office_setting.hpp).
           info["mode"] = store::officeDatabase(platform::dataDirectory()) ? "office" : "single";
           return info;
         }});
}

}  // namespace quittel::commands
