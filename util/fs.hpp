#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quittel::fs {

namespace stdfs = std::filesystem;

// Reads a whole regular file (links followed); nullopt when it is no regular file or cannot be
// opened or read. With a limit, a file larger
// than the limit is not read (nullopt, and *tooLarge set when given).
std::optional<std::string> readFile(const stdfs::path& path, std::optional<std::uintmax_t> limit = std::nullopt,
                                    bool* tooLarge = nullptr);

// Writes the bytes to a new temporary file beside the target (a random hidden name, created
// exclusively with O_EXCL|O_NOFOLLOW, permissions `mode` less the umask), flushes it and renames
// it over the target. A link or file planted under any name cannot redirect or truncate
// anything. Returns false on any failure (the temporary file is then removed).
bool writeFileAtomic(const stdfs::path& path, std::string_view bytes, bool sync = true, unsigned mode = 0600);

// Creates a folder and its missing parents for the owner only (0700); existing ones are left as
// they are. false when the folder does not exist afterwards.
bool createPrivateFolders(const stdfs::path& folder);

// Flushes a file or directory to stable storage; false on failure.
bool syncPath(const stdfs::path& path);

}  // namespace quittel::fs
