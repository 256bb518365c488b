/*
 * Decides which folder is the archive and compares paths by their text. resolveArchiveDir takes
 * the environment variable first, then the setting file as parsed by parseArchiveSetting, then the
 * default; archiveDirInfo gathers the outcome for display. Nothing is cached here, so each call
 * looks again.
 */
#include "core/archive_location.hpp"

#include <vector>

#include "util/fs.hpp"
#include "util/utf8.hpp"

namespace quittel::core {

namespace {

// Splits by text alone: "/a//b/./c/" gives "/", "a", "b", "c". Links are not resolved and ".."
// stays a component.
std::vector<std::string> components(const stdfs::path& p) {
  std::vector<std::string> out;
  const std::string text = p.string();
  if (!text.empty() && text.front() == '/') out.emplace_back("/");
  std::size_t pos = 0;
  // The last part sets pos to size + 1, which ends the loop.
  while (pos <= text.size()) {
    auto end = text.find('/', pos);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || (part == "." && !out.empty())) continue;
    out.push_back(std::move(part));
  }
  return out;
}

}  // namespace

Json ArchiveDirInfo::toJson() const {
  Json j = Json::object();
  j["path"] = displayText(path);
  j["defaultPath"] = displayText(defaultPath);
  j["isDefault"] = isDefault;
  j["fixed"] = fixed;
  return j;
}

stdfs::path defaultArchiveDir(const platform::EnvLookup& env) {
  if (auto docs = platform::documentsDirectory(env)) return *docs / "Quittel" / "Rechnungen";
  return stdfs::path("Quittel-Rechnungen");
}

stdfs::path archiveSettingFile(const platform::EnvLookup& env) {
  return platform::dataDirectory(env) / "state" / "archive_dir.txt";
}

// Presence alone counts, matching resolveArchiveDir, which uses the variable's value without the
// absolute-path check applied to the setting file.
bool archiveDirFixed(const platform::EnvLookup& env) { return env("QUITTEL_ARCHIVE").has_value(); }

std::optional<stdfs::path> parseArchiveSetting(std::string_view text) {
  if (!utf8::isValid(text)) return std::nullopt;
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  while (text.substr(0, bom.size()) == bom) text.remove_prefix(bom.size());
  const auto lf = text.find('\n');
  if (lf != std::string_view::npos) {
    text = text.substr(0, lf);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  }
  const std::string trimmed = utf8::trim(text);
  if (trimmed.empty()) return std::nullopt;
  stdfs::path p(trimmed);
  // A relative path would depend on the working directory; it is refused, and resolveArchiveDir
  // falls back to the default.
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

stdfs::path resolveArchiveDir(const platform::EnvLookup& env) {
  if (auto fixed = env("QUITTEL_ARCHIVE")) return stdfs::path(*fixed);
  if (auto text = fs::readFile(archiveSettingFile(env), 1 << 20)) {
    if (auto p = parseArchiveSetting(*text)) return *p;
  }
  return defaultArchiveDir(env);
}

ArchiveDirInfo archiveDirInfo(const platform::EnvLookup& env) {
  ArchiveDirInfo info;
  info.path = resolveArchiveDir(env);
  info.defaultPath = defaultArchiveDir(env);
  // Compared by components, so a trailing slash in the setting still counts as the default.
  info.isDefault = sameComponents(info.path, info.defaultPath);
  info.fixed = archiveDirFixed(env);
  return info;
}

bool sameComponents(const stdfs::path& a, const stdfs::path& b) { return components(a) == components(b); }

// Whole components must match: "/a/bc" does not start with "/a/b". Equal paths do match, and an
// empty outer path matches everything.
bool startsWithComponents(const stdfs::path& inner, const stdfs::path& outer) {
  const auto in = components(inner);
  const auto out = components(outer);
  if (out.size() > in.size()) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (in[i] != out[i]) return false;
  }
  return true;
}

std::string displayText(const stdfs::path& path) { return utf8::encode(utf8::decode(path.string())); }

}  // namespace quittel::core
