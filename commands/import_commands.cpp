#include "commands/registry.hpp"

namespace quittel::commands {

void registerImportCommands(CommandTable& t) { t.add(notImplemented("pending_import", {})); }

}  // namespace quittel::commands
