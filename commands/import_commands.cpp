// pending_import: hands a file that another program dropped into the inbox over to the
// interface, once. Only files inside the inbox with the extension "json" are read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "commands/registry.hpp"
#include "platform/paths.hpp"
#include "util/error.hpp"
#include "util/utf8.hpp"

namespace quittel::commands {
namespace {

namespace stdfs = std::filesystem;
constexpr std::uintmax_t kMaxHandOverBytes = 5'242'880;

// The path after the last "--import"; a final "--import" without a path means none.
std::optional<std::string> handOverPath(const std::vector<std::string>& args) {
  std::optional<std::string> path;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--import") continue;
    path = i + 1 < args.size() ? std::optional<std::string>(args[i + 1]) : std::nullopt;
  }
  return path;
}

bool isInside(const stdfs::path& file, const stdfs::path& folder) {
  auto f = file.begin();
  for (auto it = folder.begin(); it != folder.end(); ++it, ++f) {
    if (it->empty()) continue;  // a trailing separator
    if (f == file.end() || *f != *it) return false;
  }
  return f != file.end();
}

bool hasJsonExtension(const stdfs::path& file) {
  const std::string name = file.filename().string();
  const auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "json";
}

// Reads the canonical file without following a link that may have replaced it since the check.
// A file that has vanished since it was resolved is missing; one that exists but cannot be
// opened (no permission, a link put in its place) or is no regular file cannot be read.
std::string readHandOver(const stdfs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) fail(errno == ENOENT ? "import-missing" : "import-read");
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    fail("import-missing");
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    fail("import-read");
  }
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxHandOverBytes) {
    ::close(fd);
    fail("import-too-large");
  }
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      ::close(fd);
      fail("import-read");
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > kMaxHandOverBytes) {
      ::close(fd);
      fail("import-too-large");
    }
  }
  ::close(fd);
  if (!utf8::isValid(text)) fail("import-read");
  return text;
}

Json pendingImport(const AppState& state) {
  const auto given = handOverPath(state.args);
  if (!given) return nullptr;
  const auto inbox = platform::inboxDirectory();
  if (!inbox) fail("import-inbox");
  std::error_code ec;
  const stdfs::path canonicalInbox = stdfs::canonical(*inbox, ec);
  if (ec) fail("import-inbox");
  const stdfs::path file = stdfs::canonical(*given, ec);
  if (ec) fail("import-missing");
  if (!isInside(file, canonicalInbox) || !hasJsonExtension(file)) fail("import-forbidden");
  std::string text = readHandOver(file);
  stdfs::path marked = file;
  marked.replace_extension("gelesen");
  stdfs::rename(file, marked, ec);  // a failed marker only means the file could be offered again
  return text;
}

}  // namespace

void registerImportCommands(CommandTable& t) {
  t.add({"pending_import", {}, [](CommandContext& ctx) -> Json { return pendingImport(ctx.state()); }});
}

}  // namespace quittel::commands
