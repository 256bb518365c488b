#include "commands/registry.hpp"

namespace quittel::commands {

void registerRulepackCommands(CommandTable& t) {
  t.add(notImplemented("rulepack_manifest", {}));
  t.add(notImplemented("rulepack_read", {{"path"}}));
}

}  // namespace quittel::commands
