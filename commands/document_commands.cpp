#include "commands/registry.hpp"

namespace quittel::commands {

void registerDocumentCommands(CommandTable&) {}

}  // namespace quittel::commands
