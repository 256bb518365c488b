#include "util/fs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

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

bool writeFileAtomic(const stdfs::path& path, std::string_view bytes, bool sync) {
  stdfs::path tmp = path;
  tmp += ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
  std::error_code ec;
  if (ok) {
    stdfs::rename(tmp, path, ec);
    ok = !ec;
  }
  if (!ok) {
    stdfs::remove(tmp, ec);
    return false;
  }
  if (sync && path.has_parent_path()) syncPath(path.parent_path());
  return true;
}

}  // namespace quittel::fs
