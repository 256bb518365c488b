#pragma once
// Each area of the program registers its commands here; commandTable() calls them all.
#include "commands/command.hpp"

namespace quittel::commands {

void registerAppCommands(CommandTable& table);         // app_info
void registerStoreCommands(CommandTable& table);       // master data, templates, numbering, register
void registerArchiveCommands(CommandTable& table);     // finalisation, archive folder, verify, mail
void registerRulepackCommands(CommandTable& table);    // rule pack files
void registerImportCommands(CommandTable& table);      // pending_import
void registerInvoiceCommands(CommandTable& table);     // model, totals, assembly, pre-checks
void registerValidationCommands(CommandTable& table);  // generation and checking of e-invoices
void registerDocumentCommands(CommandTable& table);    // document reading and recognition
void registerOfficeCommands(CommandTable& table);      // office_info, office_connect, office_disconnect
void registerReviewCommands(CommandTable& table);      // the review editor's derived values

// Declares a command whose body belongs to a later change; routing and arguments are final.
CommandSpec notImplemented(std::string name, std::vector<ArgSpec> args);

}  // namespace quittel::commands
