#pragma once
// Which folder is the archive: QUITTEL_ARCHIVE (then "fixed"), else the absolute path in the
// setting file state/archive_dir.txt of the data directory, else the default folder
// <documents>/Quittel/Rechnungen (relative "Quittel-Rechnungen" without a documents folder).
// Resolved afresh on every call; resolution never fails.
#include <filesystem>
#include <string>

#include "platform/paths.hpp"
#include "util/json.hpp"

namespace quittel::core {

namespace stdfs = std::filesystem;

struct ArchiveDirInfo {
  stdfs::path path;
  stdfs::path defaultPath;
  bool isDefault = false;
  bool fixed = false;
  Json toJson() const;  // {path, defaultPath, isDefault, fixed}
};

stdfs::path defaultArchiveDir(const platform::EnvLookup& env = platform::processEnv());
stdfs::path archiveSettingFile(const platform::EnvLookup& env = platform::processEnv());
bool archiveDirFixed(const platform::EnvLookup& env = platform::processEnv());
stdfs::path resolveArchiveDir(const platform::EnvLookup& env = platform::processEnv());
ArchiveDirInfo archiveDirInfo(const platform::EnvLookup& env = platform::processEnv());

// Folder named by the setting text: BOMs dropped, first line only (without CR), trimmed;
// nullopt when the result is empty or not absolute.
std::optional<stdfs::path> parseArchiveSetting(std::string_view text);

// Path components compared one by one (a trailing separator, doubled separators and "."
// components make no difference), not as text.
bool sameComponents(const stdfs::path& a, const stdfs::path& b);
// True when `inner` equals `outer` or lies below it, component by component.
bool startsWithComponents(const stdfs::path& inner, const stdfs::path& outer);

// Display text of a path; bytes that are not UTF-8 become U+FFFD.
std::string displayText(const stdfs::path& path);

}  // namespace quittel::core
