/*
 * Registers two commands that hand the rule pack held in the shared application state to the
 * rulepack functions and answer with their result.
 */
#include "commands/registry.hpp"
#include "rulepack/rule_pack.hpp"

namespace quittel::commands {

void registerRulepackCommands(CommandTable& t) {
  t.add({"rulepack_manifest", {}, [](CommandContext& ctx) -> Json {
           return rulepack::manifest(ctx.state().rulepack);
         }});
  t.add({"rulepack_read", {{"path"}}, [](CommandContext& ctx) -> Json {
           return rulepack::read(ctx.state().rulepack, ctx.str("path"));
         }});
}

}  // namespace quittel::commands
