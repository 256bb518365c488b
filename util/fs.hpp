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

// Writes the bytes to "<path>.tmp" beside the target, flushes it and renames it over the target.
// Returns false on any failure (the temporary file is then removed).
bool writeFileAtomic(const stdfs::path& path, std::string_view bytes, bool sync = true);

// Flushes a file or directory to stable storage; false on failure.
bool syncPath(const stdfs::path& path);

}  // namespace quittel::fs
