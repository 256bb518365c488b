#include "util/fs.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "util/sha256.hpp"

namespace quittel::fs {

std::optional<std::string> readFile(const stdfs::path& path, std::optional<std::uintmax_t> limit, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  // A folder opens as a stream on Linux and reports a nonsense size; only regular files are read.
  std::error_code ec;
  if (!stdfs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const auto end = in.tellg();
  if (end < 0) return std::nullopt;
  const auto size = static_cast<std::uintmax_t>(end);
  if (limit && size > *limit) {
    if (tooLarge) *tooLarge = true;
    return std::nullopt;
  }
  in.seekg(0, std::ios::beg);
  std::string data(static_cast<std::size_t>(size), '\0');
  if (size != 0 && !in.read(data.data(), static_cast<std::streamsize>(size))) return std::nullopt;
  return data;
}

bool syncPath(const stdfs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool writeFileAtomic(const stdfs::path& path, std::string_view bytes, bool sync, unsigned mode) {
  // A fresh name that nobody can have prepared: created exclusively and never through a link,
  // in the target's folder so that the rename stays on one file system.
  const stdfs::path folder = path.has_parent_path() ? path.parent_path() : stdfs::path(".");
  stdfs::path tmp;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 8; ++tries) {
    std::uint8_t raw[8];
    randomBytes(raw, sizeof raw);
    tmp = folder / ("." + path.filename().string() + "." + toHex(raw, sizeof raw) + ".tmp");
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (ok && sync) ok = ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  // rename() replaces a link at the target itself, never the file it points to.
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  if (sync) syncPath(folder);
  return true;
}

bool createPrivateFolders(const stdfs::path& folder) {
  std::error_code ec;
  if (stdfs::is_directory(folder, ec)) return true;
  std::vector<stdfs::path> missing;
  for (stdfs::path p = folder; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return stdfs::is_directory(folder, ec);
}

}  // namespace quittel::fs
