#pragma once
// Moving the archive to another folder, or back to the default. The old folder is never
// changed: its tree is copied (identical files already present are skipped, a different file of
// the same name stops the move), the copy is verified against the register, and only then does
// the setting file switch over. Copy, verification and switch run while the database's write
// lock is held, so no process can issue an invoice into the old folder in between (they wait
// for the lock as they do for one another's finalisation).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/verify.hpp"
#include "platform/desktop.hpp"
#include "platform/paths.hpp"
#include "util/json.hpp"

namespace quittel::core {

namespace stdfs = std::filesystem;

inline constexpr const char* kFolderDialogTitle = "Ordner f\xC3\xBCr Ihre Rechnungen w\xC3\xA4hlen";
inline constexpr const char* kProbeFileName = ".quittel-schreibtest";

struct ArchiveMoveResult {
  std::string path;  // the new folder as requested
  std::uint64_t copied = 0;
  std::uint64_t skipped = 0;
  Json toJson() const;  // {path, copied, skipped}
};

// Verifies the register against a folder. The caller supplies it so that it runs under the
// store lock with the open store (errors "internal" and the store-opening codes pass through).
using VerifyFolder = std::function<VerifyResult(const stdfs::path& folder)>;

// Runs `body` while the database's write lock (and this process's store lock) is held, handing
// it the verification of a folder against the register as read under that lock. Failures to
// take the lock pass through ("store" and the store-opening codes).
using UnderWriteLock = std::function<void(const std::function<void(const VerifyFolder&)>& body)>;

enum class MoveKind { Choose, Reset };

// The move to `target`; everything after the "archive-fixed" check runs under `locked`, the
// folder dialog of chooseArchiveDir before it. Errors in order: "archive-fixed", the lock's
// errors, "archive-relative", "archive-root",
// "archive-write", "archive-same", "archive-nested", "archive-write" (probe), the copy's
// "archive-write", "archive-read", "archive-conflict", the verification's own errors,
// "archive-verify", "archive-config". A failed move leaves the setting unchanged.
ArchiveMoveResult moveArchive(const stdfs::path& target, MoveKind kind, const UnderWriteLock& locked,
                              const platform::EnvLookup& env = platform::processEnv());

// archive_dir_choose: "archive-fixed" before any dialog; "archive-dialog" when the picker cannot
// be shown; nullopt when the user cancels; otherwise the move to the chosen folder.
std::optional<ArchiveMoveResult> chooseArchiveDir(platform::Desktop& desktop, const UnderWriteLock& locked,
                                                  const platform::EnvLookup& env = platform::processEnv());

// archive_dir_reset: the move to the default folder; the setting file is deleted.
ArchiveMoveResult resetArchiveDir(const UnderWriteLock& locked,
                                  const platform::EnvLookup& env = platform::processEnv());

// Copies the tree of `from` into `to` (see above); links and special files are skipped.
void copyArchiveTree(const stdfs::path& from, const stdfs::path& to, ArchiveMoveResult& counts);

// The result file of the command line: {changed, copied, error, fixed, isDefault, path,
// skipped}, members in alphabetical order.
Json archiveCommandLineResult(bool changed, const std::optional<ArchiveMoveResult>& moved,
                              const std::optional<std::string>& error,
                              const platform::EnvLookup& env = platform::processEnv());

}  // namespace quittel::core
