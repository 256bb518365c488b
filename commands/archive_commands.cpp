#include <optional>

#include "commands/cli.hpp"
#include "commands/registry.hpp"
#include "core/archive_location.hpp"
#include "core/archive_move.hpp"
#include "core/finalize.hpp"
#include "core/mail.hpp"
#include "core/verify.hpp"
#include "platform/desktop.hpp"
#include "platform/paths.hpp"
#include "store/office_setting.hpp"
#include "store/with_store.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace quittel::commands {

namespace {

// The archive move's lock: the store lock and the database's write lock (an IMMEDIATE
// transaction that writes nothing and is rolled back), held across copy, verification and the
// switch of the setting; the verification reads the register through the same connection.
core::UnderWriteLock underWriteLock(AppState& state) {
  return [&state](const std::function<void(const core::VerifyFolder&)>& body) {
    store::withStore(state.store, [&](store::Store& s) {
      store::Transaction hold(s);
      body([&s](const std::filesystem::path& folder) {
        return core::verifyArchive(s.registerRows(), folder, !core::archiveDirFixed());
      });
      return 0;
    });
  };
}

Json invoiceFinalize(CommandContext& ctx) {
  const auto checked = core::checkFinalizeRequest(core::FinalizeRequest::fromJson(ctx.arg("request")));
  return store::withStore(ctx.state().store, [&](store::Store& s) {
    // Resolved once the database's write lock is held, before any file is written.
    return core::finalizeChecked(s, [] { return core::resolveArchiveDir(); }, checked).toJson();
  });
}

Json archiveVerify(CommandContext& ctx) {
  return store::withStore(ctx.state().store, [&](store::Store& s) {
    return core::verifyArchive(s.registerRows(), core::resolveArchiveDir(), !core::archiveDirFixed()).toJson();
  });
}

Json archiveExport(CommandContext& ctx) {
  const auto archiveDir = core::resolveArchiveDir();
  // The lock is held only while the register is read; the file is written after.
  const std::string csv = store::withStore(
      ctx.state().store, [&](store::Store& s) { return core::registerCsv(s.registerRows(), archiveDir); });
  const auto file = core::writeRegisterCsv(csv, archiveDir, unixSeconds(), platform::systemDesktop());
  return core::displayText(file);
}

Json archiveReveal(CommandContext& ctx) {
  const auto canonical = core::requireInArchive(core::resolveArchiveDir(), ctx.str("path"));
  platform::systemDesktop().showInFileManager(canonical);
  return nullptr;
}

Json mailCompose(CommandContext& ctx) {
  return core::composeMail(core::resolveArchiveDir(), ctx.str("to"), ctx.str("subject"), ctx.str("body"),
                           ctx.str("attachment"), platform::systemDesktop());
}

// In an office every seat writes into one shared archive folder; one seat moving it would leave
// the others writing into the old one. The folder is set for all seats (QUITTEL_ARCHIVE).
void refuseMoveInOffice() {
  if (store::officeDatabase(platform::dataDirectory())) fail("office-archive-move");
}

Json archiveDirChoose(CommandContext& ctx) {
  refuseMoveInOffice();
  const auto moved = core::chooseArchiveDir(platform::systemDesktop(), underWriteLock(ctx.state()));
  return moved ? moved->toJson() : Json(nullptr);
}

Json archiveDirReset(CommandContext& ctx) {
  refuseMoveInOffice();
  return core::resetArchiveDir(underWriteLock(ctx.state())).toJson();
}

}  // namespace

void registerArchiveCommands(CommandTable& t) {
  t.add({"invoice_finalize", {{"request", ArgType::Object}}, invoiceFinalize});
  t.add({"archive_dir_info", {}, [](CommandContext&) { return core::archiveDirInfo().toJson(); }});
  t.add({"archive_dir_choose", {}, archiveDirChoose});
  t.add({"archive_dir_reset", {}, archiveDirReset});
  t.add({"archive_verify", {}, archiveVerify});
  t.add({"archive_export", {}, archiveExport});
  t.add({"archive_reveal", {{"path"}}, archiveReveal});
  t.add({"mail_compose", {{"to"}, {"subject"}, {"body"}, {"attachment"}}, mailCompose});
}

int archiveDirCommandLine(AppState& state, const std::string& mode, const std::string& resultFile) {
  bool changed = false;
  std::optional<core::ArchiveMoveResult> moved;
  std::optional<std::string> error;
  if (mode == "choose" || mode == "reset") {
    try {
      if (mode == "choose") {
        moved = core::chooseArchiveDir(platform::systemDesktop(), underWriteLock(state));
        if (!moved) error = "cancelled";
      } else {
        moved = core::resetArchiveDir(underWriteLock(state));
      }
      changed = moved.has_value();
    } catch (const CommandError& e) {
      error = e.code();
    } catch (...) {
      error = "internal";
    }
  }
  // A result file that cannot be written changes nothing about the move itself.
  fs::writeFileAtomic(resultFile, core::archiveCommandLineResult(changed, moved, error).dump());
  if (changed) return 0;
  return error ? 1 : 64;
}

}  // namespace quittel::commands
