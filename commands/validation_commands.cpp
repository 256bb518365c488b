#include "commands/registry.hpp"

namespace quittel::commands {

void registerValidationCommands(CommandTable&) {}

}  // namespace quittel::commands
