#include "commands/registry.hpp"

namespace quittel::commands {

void registerInvoiceCommands(CommandTable&) {}

}  // namespace quittel::commands
