#pragma once
// The installed rule pack: a folder of validation files described by its manifest.json.
//
// Only the manifest's file list is kept in memory (path -> size and digest). A file is handed
// out only when the manifest lists its path (exact string, no normalisation) and the bytes on
// disk still have the listed size and SHA-256 digest. Failures are the error codes
// "rulepack-missing", "rulepack-manifest", "rulepack-forbidden", "rulepack-tampered" and
// "rulepack-encoding" (thrown as CommandError).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/paths.hpp"
#include "util/slot.hpp"

namespace quittel::rulepack {

namespace stdfs = std::filesystem;

struct ListedFile {
  std::uint64_t size = 0;
  std::string sha256;  // lower-case hexadecimal
};

using FileTable = std::unordered_map<std::string, ListedFile>;

// Parses the manifest's file list. Members other than `files` (and other than `path`, `size`,
// `sha256` in an entry) are skipped; a later entry for the same path replaces the earlier.
// Throws "rulepack-manifest" when the text is no such manifest.
FileTable parseManifestFiles(std::string_view text);

class RulePack {
 public:
  RulePack(stdfs::path folder, FileTable files) : folder_(std::move(folder)), files_(std::move(files)) {}

  const stdfs::path& folder() const { return folder_; }
  const FileTable& files() const { return files_; }

  // The manifest text as it is on disk now (not the one the table was built from).
  std::string manifestText() const;
  // A listed file's text after the size and digest checks.
  std::string read(const std::string& path) const;
  // The same checks as read, with the same errors, without keeping the text: the file is read
  // in pieces of a fixed size (for a caller that needs to know that the listed file is intact,
  // not what it says).
  void verify(const std::string& path) const;
  // Where a listed file lies on disk, without reading it; "rulepack-forbidden" when unlisted
  // or when the listed path is absolute or has a ".." component (it would lead out of the pack).
  stdfs::path locate(const std::string& path) const;

 private:
  stdfs::path folder_;
  FileTable files_;
};

// The pack folder: QUITTEL_RULEPACK as it stands (also when empty), else "Regelpaket" beside
// the executable (the relative "Regelpaket" when the executable's path has no parent).
// nullopt when the executable's path cannot be determined.
std::optional<stdfs::path> locateFolder(const platform::EnvLookup& env = platform::processEnv(),
                                        const std::optional<stdfs::path>& executable = std::nullopt);

// The running program's own executable path, when the system tells it.
std::optional<stdfs::path> executablePath();

// Loads the pack from a folder: reads and parses the manifest's file list.
std::shared_ptr<RulePack> load(const stdfs::path& folder);

using PackSlot = Slot<std::shared_ptr<RulePack>>;

// Runs body(const RulePack&) under the slot's lock, loading the pack on first use. A failed
// load leaves the slot empty so that the next call tries again.
template <class Body>
decltype(auto) withPack(PackSlot& slot, Body&& body) {
  return slot.with([&](std::optional<std::shared_ptr<RulePack>>& held) -> decltype(auto) {
    if (!held) {
      auto folder = locateFolder();
      if (!folder) throw CommandError("rulepack-missing");
      held = load(*folder);
    }
    return std::forward<Body>(body)(static_cast<const RulePack&>(**held));
  });
}

// The command bodies.
std::string manifest(PackSlot& slot);
std::string read(PackSlot& slot, const std::string& path);
// read's checks without the text (RulePack::verify).
void verify(PackSlot& slot, const std::string& path);

}  // namespace quittel::rulepack
