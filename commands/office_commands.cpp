// Office mode: the settings screen's "Mehrplatz" part (office_info, office_connect,
// office_disconnect) and the command line "quittel office init|import|status".
#include <iostream>

#include "commands/cli.hpp"
#include "commands/registry.hpp"
#include "core/archive_location.hpp"
#include "core/office_import.hpp"
#include "platform/paths.hpp"
#include "store/office_setting.hpp"
#include "store/with_store.hpp"
#include "util/error.hpp"

namespace quittel::commands {

namespace {

// Exit status for a command line that cannot be understood, kept apart from 2, which stands for a
// job that failed or an office that did not answer.
constexpr int kUsage = 64;

// The German sentences of the office codes, for the command line (the interface has its own
// catalogue with the same texts).
std::string officeMessage(const std::string& code) {
  if (code == "office-offline")
    return "Der Quittel-Server ist nicht erreichbar. Es wurde nichts ausgestellt oder gespeichert; bitte versuchen Sie "
           "es erneut, sobald die Verbindung wieder besteht.";
  if (code == "office-login")
    return "Der Quittel-Server hat die Anmeldung abgelehnt. Bitte prüfen Sie Benutzername und Passwortdatei.";
  if (code == "office-empty")
    return "Die Mehrplatz-Datenbank ist noch nicht eingerichtet. Bitte richten Sie sie mit „quittel office init“ ein.";
  if (code == "office-not-empty")
    return "Die Mehrplatz-Datenbank enthält bereits Daten. Ein Einzelplatz kann nur in eine leere Datenbank "
           "übernommen werden.";
  if (code == "office-import-missing") return "Im angegebenen Datenordner liegt keine Quittel-Datenbank.";
  if (code == "office-import-chain")
    return "Die Prüfkette des Einzelplatz-Registers ist unterbrochen. Es wurde nichts übernommen.";
  if (code == "office-none")
    return "Es ist keine Mehrplatz-Datenbank angegeben. Bitte setzen Sie QUITTEL_DATABASE oder verwenden Sie "
           "--database.";
  if (code == "office-password")
    return "Die Verbindungsangabe enthält ein Passwort. Quittel speichert keine Passwörter; bitte hinterlegen Sie es "
           "in der Passwortdatei von PostgreSQL.";
  if (code == "store-newer")
    return "Die Datenbank stammt aus einer neueren Quittel-Version. Bitte aktualisieren Sie Quittel.";
  // Codes without a sentence of their own end here. printFailure adds the code in brackets, so the
  // cause can still be told apart.
  return "Der Vorgang ist fehlgeschlagen.";
}

// Empties the slot under its lock, so the next withStore has to open a store again. The slot holds
// a shared_ptr: code that still has a copy keeps its store alive until it lets go.
void forgetStore(AppState& state) {
  state.store.with([](std::optional<std::shared_ptr<store::Store>>& value) { value.reset(); });
}

// Tells the mode and, in an office, whether the server answers. A CommandError from the store is
// not passed on but becomes connected = false with its code, so the caller can still show the
// state when the server is down. A single workplace gets the mode alone, without "connected";
// officeCommandLine relies on that.
Json officeInfo(CommandContext& ctx) {
  const auto database = store::officeDatabase(platform::dataDirectory());
  Json info = Json::object();
  info["mode"] = database ? "office" : "single";
  if (!database) return info;
  // Set before the connection is tried, so it is part of the answer even when the server cannot be
  // reached.
  info["fromEnvironment"] = store::officeDatabaseFromEnvironment();
  try {
    const store::OfficeInfo office = store::withStore(ctx.state().store, [](store::Store& s) { return s.officeInfo(); });
    info["connected"] = true;
    info["server"] = office.server;
    info["owner"] = office.owner;
    info["schemaVersion"] = office.schemaVersion;
  } catch (const CommandError& e) {
    // The store is opened again by the next command once the server answers.
    forgetStore(ctx.state());
    info["connected"] = false;
    info["error"] = e.code();
  }
  return info;
}

// The order keeps the old state on failure: the password check comes before anything is opened or
// written, the database is opened before the setting is saved, and the slot changes last. If
// opening throws, both the setting and the current store stay as they were.
Json officeConnect(CommandContext& ctx) {
  const std::string database = ctx.str("database");
  if (store::carriesPassword(database)) fail("office-password");
  auto opened = store::Store::openOffice(database);  // refuses what a seat could not use
  store::saveOfficeDatabase(platform::dataDirectory(), database);
  ctx.state().store.with([&](std::optional<std::shared_ptr<store::Store>>& value) { value = std::move(opened); });
  return officeInfo(ctx);
}

Json officeDisconnect(CommandContext& ctx) {
  // The setting goes first. If the store were dropped first, a command running in between could
  // open the office database again from the old setting.
  store::saveOfficeDatabase(platform::dataDirectory(), std::nullopt);
  forgetStore(ctx.state());
  return officeInfo(ctx);
}

// --database X or the configured database.
std::optional<std::string> databaseOf(const std::vector<std::string>& args, std::size_t& i) {
  // With args {"init", "--database", "X"} and i = 1, i moves to 3 and args[2] is returned. A final
  // "--database" without a value leaves i alone; the caller then finds no branch for it and prints
  // the usage.
  if (i + 1 < args.size() && args[i] == "--database") {
    i += 2;
    return args[i - 1];
  }
  return std::nullopt;
}

int printFailure(const CommandError& e) {
  std::cerr << officeMessage(e.code()) << " (" << e.code() << ")\n";
  return 2;
}

}  // namespace

void registerOfficeCommands(CommandTable& t) {
  t.add({"office_info", {}, officeInfo});
  t.add({"office_connect", {{"database"}}, officeConnect});
  t.add({"office_disconnect", {}, officeDisconnect});
}

// Expects the words after "office", the job first. Returns 0 on success, 2 when a job fails or the
// office is unreachable, and kUsage for a command line that does not fit. Only CommandError is
// turned into a status; other exceptions leave the function.
int officeCommandLine(AppState& state, const std::vector<std::string>& args) {
  static const char* usage =
      "usage: quittel office init [--database CONNINFO] [--owner NAME]\n"
      "       quittel office import [--database CONNINFO] DATA_DIR\n"
      "       quittel office status\n";
  if (args.empty()) {
    std::cerr << usage;
    return kUsage;
  }
  const std::string& job = args[0];
  std::optional<std::string> database;
  std::string owner, dataDir;
  // The loop has no step of its own: each branch that accepts a word must move i past it, or the
  // loop would not end.
  for (std::size_t i = 1; i < args.size();) {
    if (auto d = databaseOf(args, i)) {
      database = d;
    } else if (args[i] == "--owner" && i + 1 < args.size()) {
      owner = args[i + 1];
      i += 2;
    } else if (job == "import" && dataDir.empty() && !args[i].starts_with("--")) {
      dataDir = args[i++];
    } else {
      std::cerr << usage;
      return kUsage;
    }
  }
  // A database named on the command line wins; the configured one is looked up only when there is
  // none.
  if (!database) database = store::officeDatabase(platform::dataDirectory());
  try {
    // Handled before the check for a missing database, because a single workplace is a valid
    // answer here and not a failure.
    if (job == "status") {
      const Json noArgs = Json::object();
      CommandContext ctx(state, noArgs);
      const Json info = officeInfo(ctx);
      std::cout << info.dump() << '\n';
      // Without "connected" the default applies, which is true for mode "single", so a single
      // workplace exits with 0. In an office the stored value decides: 0 when connected, 2 when
      // not.
      return info.value("connected", info["mode"] == "single") ? 0 : 2;
    }
    if (!database) fail("office-none");
    if (job == "init") {
      // A database that is already set up is no failure: only the sentence differs, and the status
      // is 0 both times, so init can be repeated.
      const bool created = store::Store::initOffice(*database, owner);
      std::cout << (created ? "Die Mehrplatz-Datenbank wurde eingerichtet.\n"
                            : "Die Mehrplatz-Datenbank ist bereits eingerichtet und auf dem neuesten Stand.\n");
      return 0;
    }
    if (job == "import") {
      if (dataDir.empty()) {
        std::cerr << usage;
        return kUsage;
      }
      auto office = store::Store::openOffice(*database);
      const auto result = core::importIntoOffice(*office, dataDir, core::resolveArchiveDir());
      // Reached only when importIntoOffice has not thrown, so the words about the chain are fixed
      // text. File problems are added to the sentence but leave the status at 0.
      std::cout << result.invoices << " Rechnungen übernommen, Prüfkette in Ordnung";
      if (result.fileProblems > 0) std::cout << "; " << result.fileProblems << " Archivdateien fehlen oder sind verändert";
      std::cout << ".\n";
      return 0;
    }
  } catch (const CommandError& e) {
    return printFailure(e);
  }
  std::cerr << usage;
  return kUsage;
}

}  // namespace quittel::commands
