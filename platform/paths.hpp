#pragma once
// Where Quittel keeps its files. Everything here is resolved afresh on every call from the
// environment; nothing is cached and nothing is created.
//
// The program was designed around two Windows variables, LOCALAPPDATA (per-user application
// data) and USERPROFILE (the user's home). On systems that set neither, their equivalents are:
//   LOCALAPPDATA -> $XDG_DATA_HOME, else $HOME/.local/share
//   USERPROFILE  -> $HOME (documents folder as xdg-user-dir DOCUMENTS names it)
// Only when no equivalent exists do the relative fallbacks apply.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quittel::platform {

namespace stdfs = std::filesystem;

// Reads an environment variable; unset and empty are both "not set" only where noted.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
EnvLookup processEnv();

// Per-user application data folder (LOCALAPPDATA or its equivalent); nullopt when none.
std::optional<stdfs::path> localAppData(const EnvLookup& env = processEnv());

// The data directory: QUITTEL_DATA unchanged (an empty value counts as unset), else <local app data>/Quittel, else the relative
// folder "Quittel-Daten".
stdfs::path dataDirectory(const EnvLookup& env = processEnv());

// The inbox for hand-overs: <local app data>/Quittel/inbox; nullopt when there is no local
// application data folder. It does not follow QUITTEL_DATA.
std::optional<stdfs::path> inboxDirectory(const EnvLookup& env = processEnv());

// The per-user cache folder, for files the program can always make again (compiled rules):
// LOCALAPPDATA/Quittel/cache, else $XDG_CACHE_HOME/quittel, else $HOME/.cache/quittel; nullopt
// when none of them is set. Deleting it loses nothing.
std::optional<stdfs::path> cacheDirectory(const EnvLookup& env = processEnv());

// The user's documents folder: USERPROFILE/Documents, else the XDG documents folder of $HOME
// (from $XDG_CONFIG_HOME/user-dirs.dirs, default $HOME/Documents); nullopt when neither exists.
std::optional<stdfs::path> documentsDirectory(const EnvLookup& env = processEnv());

}  // namespace quittel::platform
