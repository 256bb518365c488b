#pragma once
// Which database a seat uses. An office database is named by QUITTEL_DATABASE (a libpq
// connection string or service name) or, when that is unset or empty, by the setting file
// "mehrplatz.conf" in the data directory that the settings screen writes; with neither, the
// single workplace's SQLite file as always. Window state and local paths stay per seat.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "store/store.hpp"

namespace quittel::store {

inline constexpr const char* kOfficeSettingFile = "mehrplatz.conf";

// The office database's connection string, or nullopt for a single workplace.
std::optional<std::string> officeDatabase(const std::filesystem::path& dataDirectory);

// True when QUITTEL_DATABASE names the database (the setting file is then not used).
bool officeDatabaseFromEnvironment();

// Stores the connection string in the setting file (nullopt removes it). Refused with
// "office-password" when it carries a password (libpq's password or service file, or the
// desktop keyring, hold that), "office-setting" when it is empty, longer than 1,000 bytes or
// holds a line break, "office-setting-write" when the file cannot be written.
void saveOfficeDatabase(const std::filesystem::path& dataDirectory, const std::optional<std::string>& conninfo);

// True when a connection string carries a password: a `password` keyword, or a URI with a
// password in its user part (postgresql://user:secret@host/db) or its query (?password=...).
bool carriesPassword(std::string_view conninfo);

// Opens the configured store: the office database when one is named, else the SQLite file.
std::shared_ptr<Store> openConfiguredStore(const std::filesystem::path& dataDirectory);

}  // namespace quittel::store
