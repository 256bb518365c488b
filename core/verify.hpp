#pragma once
// Proving the archive: every register row's chain link and every recorded file's digest;
// the register as a CSV list; the check that a path lies inside the archive.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.hpp"
#include "store/store.hpp"
#include "util/json.hpp"

namespace quittel::core {

namespace stdfs = std::filesystem;

struct VerifyProblem {
  std::string number;
  std::string kind;                 // "chain", "missing", "changed" or "unreferenced"
  std::optional<std::string> file;  // full path for "missing", "changed" and "unreferenced"
};

struct VerifyResult {
  std::uint64_t checked = 0;
  std::vector<VerifyProblem> problems;
  bool ok() const { return problems.empty(); }
  std::uint64_t bytesHashed = 0;  // not part of the answer; for measurements
  Json toJson() const;            // {checked, ok, problems:[{number, kind, file}]}
};

// Checks the rows (ascending seq) against the archive folder: a "chain" problem when a row's
// prev_hash is not the previous row's stored chain_hash (genesis for the first) or its
// recomputed chain hash differs; "missing" for a recorded file that cannot be read; "changed"
// for one whose SHA-256 differs. One altered row is reported once: the next row is compared
// with the stored, not the recomputed, hash. Then "unreferenced" (with an empty number) for
// every invoice file in a year folder (<year>/<name>.pdf or .xml, named as finalisation names
// them) that no row records: the trace of a deleted register row, also of the last one, which
// the chain alone cannot show. Leftovers of interrupted attempts ("*.abgebrochen-*" and the
// files of journal entries still pending) are not counted.
// The "unreferenced" check needs an archive of this register alone (`ownArchive`): in a folder
// the administrator fixed for several users, the other registers' files are recorded by no row
// of this one, so there it is left out.
VerifyResult verifyArchive(const std::vector<store::RegisterRow>& rows, const stdfs::path& archiveDir,
                           bool ownArchive = false);

// SHA-256 of a whole file as 64 lower-case hex digits, read in blocks; nullopt when it cannot
// be opened or read (also for a directory).
std::optional<std::string> sha256OfFile(const stdfs::path& path, std::uint64_t* bytesRead = nullptr);

// The CSV list of the register (UTF-8 with BOM, CRLF, ";"), rows in issue order.
std::string registerCsv(const std::vector<store::RegisterRow>& rows, const stdfs::path& archiveDir);
// One text field of the list: a leading "=", "+", "-", "@", tab or CR gets an apostrophe in
// front (no formula in a spreadsheet), quotes are doubled, the whole is quoted.
std::string csvTextField(std::string_view text);

// Writes the list to <archive>/Export/Rechnungsliste-<seconds>.csv (replacing a list of the
// same second) and shows it in the file manager. Error "archive-write". Answers the path.
stdfs::path writeRegisterCsv(const std::string& csv, const stdfs::path& archiveDir, std::int64_t now,
                             platform::Desktop& desktop);

// The canonical form of `path` when it lies in the archive folder (or is the folder itself),
// both resolved with links followed and compared component by component; "archive-path" when
// either cannot be resolved or the path lies outside.
stdfs::path requireInArchive(const stdfs::path& archiveDir, const stdfs::path& path);

}  // namespace quittel::core
