/*
 * Builds the table of commands from the register functions of all areas and hands out that one
 * table. It also supplies placeholder commands that can be routed but throw when run.
 */
#include "commands/registry.hpp"

#include "util/error.hpp"

namespace quittel::commands {

CommandSpec notImplemented(std::string name, std::vector<ArgSpec> args) {
  return {std::move(name), std::move(args), [](CommandContext&) -> Json { throw CommandError("not-implemented"); }};
}

const CommandTable& commandTable() {
  // Filled on the first call only; later calls get the same constant table.
  static const CommandTable table = [] {
    CommandTable t;
    registerAppCommands(t);
    registerStoreCommands(t);
    registerArchiveCommands(t);
    registerRulepackCommands(t);
    registerImportCommands(t);
    registerInvoiceCommands(t);
    registerValidationCommands(t);
    registerDocumentCommands(t);
    registerReviewCommands(t);
    registerOfficeCommands(t);
    return t;
  }();
  return table;
}

}  // namespace quittel::commands
