/*
 * Works out the program's folders from environment variables read through a lookup function, so a
 * caller can supply its own values instead of the process environment. Each resolver tries its
 * candidates in a fixed order and takes the first that is set and not empty. The data and inbox
 * folders share one base; the cache and documents folders have lookups of their own. Paths are
 * only put together, not checked for existence.
 */
#include "platform/paths.hpp"

#include <cstdlib>

#include "util/fs.hpp"
#include "util/utf8.hpp"

namespace quittel::platform {

// Copies the value at once, since a later change to the environment may invalidate the pointer
// getenv returns.
EnvLookup processEnv() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

namespace {
std::optional<std::string> nonEmpty(const EnvLookup& env, const char* name) {
  auto v = env(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

// Parses XDG_DOCUMENTS_DIR="$HOME/..." from user-dirs.dirs as xdg-user-dir does.
std::optional<stdfs::path> xdgDocuments(const EnvLookup& env, const std::string& home) {
  stdfs::path config = nonEmpty(env, "XDG_CONFIG_HOME").value_or(home + "/.config");
  auto text = fs::readFile(config / "user-dirs.dirs", 65536);
  if (!text) return std::nullopt;
  std::size_t pos = 0;
  // A last line without a line end stops at the text's size; pos then moves one past it, which
  // ends the loop.
  while (pos <= text->size()) {
    std::size_t end = text->find('\n', pos);
    if (end == std::string::npos) end = text->size();
    std::string line = utf8::trim(std::string_view(*text).substr(pos, end - pos));
    pos = end + 1;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    // A lone quote would count as both front and back, and size() - 2 would wrap around, so the
    // length is tested first.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    // 5 is the length of "$HOME": with home "/home/a", "$HOME/Texte" becomes "/home/a/Texte".
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (value.empty() || value.front() != '/') continue;
    // xdg-user-dir falls back to $HOME when the folder is $HOME itself.
    return stdfs::path(value);
  }
  return std::nullopt;
}
}  // namespace

std::optional<stdfs::path> localAppData(const EnvLookup& env) {
  if (auto v = nonEmpty(env, "LOCALAPPDATA")) return stdfs::path(*v);
  if (auto v = nonEmpty(env, "XDG_DATA_HOME")) return stdfs::path(*v);
  if (auto home = nonEmpty(env, "HOME")) return stdfs::path(*home) / ".local" / "share";
  return std::nullopt;
}

stdfs::path dataDirectory(const EnvLookup& env) {
  // An empty value counts as unset, as for LOCALAPPDATA: "QUITTEL_DATA=" in a launcher or a
  // service file means no choice, not the working directory.
  if (auto v = nonEmpty(env, "QUITTEL_DATA")) return stdfs::path(*v);
  if (auto base = localAppData(env)) return *base / "Quittel";
  return stdfs::path("Quittel-Daten");
}

// With only QUITTEL_DATA=/srv/q and HOME=/home/a set, the data directory is /srv/q but the inbox
// is /home/a/.local/share/Quittel/inbox.
std::optional<stdfs::path> inboxDirectory(const EnvLookup& env) {
  if (auto base = localAppData(env)) return *base / "Quittel" / "inbox";
  return std::nullopt;
}

std::optional<stdfs::path> cacheDirectory(const EnvLookup& env) {
  if (auto v = nonEmpty(env, "LOCALAPPDATA")) return stdfs::path(*v) / "Quittel" / "cache";
  if (auto v = nonEmpty(env, "XDG_CACHE_HOME")) return stdfs::path(*v) / "quittel";
  if (auto home = nonEmpty(env, "HOME")) return stdfs::path(*home) / ".cache" / "quittel";
  return std::nullopt;
}

std::optional<stdfs::path> documentsDirectory(const EnvLookup& env) {
  if (auto profile = nonEmpty(env, "USERPROFILE")) return stdfs::path(*profile) / "Documents";
  auto home = nonEmpty(env, "HOME");
  if (!home) return std::nullopt;
  if (auto docs = xdgDocuments(env, *home)) return docs;
  return stdfs::path(*home) / "Documents";
}

}  // namespace quittel::platform
