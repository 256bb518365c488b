/*
 * Carries out an archive move as a strict sequence in which the setting file is written last, so
 * any earlier failure leaves the current folder in force. chooseArchiveDir and resetArchiveDir
 * only determine the target and hand it to moveArchive, which enters the caller's lock and runs
 * moveLocked there. That function checks the target, tests that it can be written, lets
 * copyArchiveTree fill it recursively, has the result verified and then calls storeSetting. Errors
 * leave as exceptions carrying a code. Files already copied stay in the target, and a repeated
 * move skips them as identical.
 */
#include "core/archive_move.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/archive_files.hpp"
#include "core/archive_location.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/utf8.hpp"

namespace quittel::core {

namespace {

// Owns one descriptor and closes it on every exit path, including exceptions from fail(). Copying
// is deleted because two owners would close the same number twice, and the second close could hit
// a file opened in the meantime. After release() the destructor does nothing, which lets a caller
// check the result of close itself.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Reads up to size bytes; answers the count (short only at the end) or -1.
ssize_t readFull(int fd, char* data, std::size_t size) {
  std::size_t done = 0;
  // read may deliver less than asked before the end of the file. The loop fills the block, because
  // the callers take a short count as the end.
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool writeAll(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Copies a regular file to a new file, flushed, with the source's permission bits.
bool copyFileNew(const stdfs::path& from, const stdfs::path& to, mode_t mode) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return false;
  // O_EXCL makes the open fail if the name already exists, so the unlink below can only remove a
  // file this call created. The mode stays 0600 until the content is complete.
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (out.get() < 0) return false;
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  for (;;) {
    const ssize_t n = readFull(in.get(), buffer.data(), buffer.size());
    // The test for a negative count comes first, so -1 is never cast to a huge size. An empty
    // source gives 0, writes nothing and ends the loop with an empty copy.
    if (n < 0 || !writeAll(out.get(), buffer.data(), static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
    // A full block says nothing about the end: a file of exactly 2 MiB takes two full reads and a
    // third that returns 0.
    if (static_cast<std::size_t>(n) < buffer.size()) break;
  }
  ok = ok && ::fchmod(out.get(), mode & 0777) == 0 && ::fsync(out.get()) == 0;
  // close stands on the left of && so that it runs even after a failure. Its own error counts too,
  // since a write error may be reported only there.
  ok = ::close(out.release()) == 0 && ok;
  if (!ok) ::unlink(to.c_str());
  return ok;
}

// Both files completely equal. Throws "archive-read" when either cannot be read.
bool sameContent(const stdfs::path& a, const stdfs::path& b) {
  Fd fa(::open(a.c_str(), O_RDONLY | O_CLOEXEC));
  Fd fb(::open(b.c_str(), O_RDONLY | O_CLOEXEC));
  if (fa.get() < 0 || fb.get() < 0) fail("archive-read");
  struct stat sa {}, sb {};
  if (::fstat(fa.get(), &sa) != 0 || ::fstat(fb.get(), &sb) != 0) fail("archive-read");
  if (!S_ISREG(sb.st_mode)) fail("archive-conflict");  // a folder or device where a file belongs
  std::vector<char> ba(1 << 20), bb(1 << 20);
  bool equal = sa.st_size == sb.st_size;
  for (;;) {
    const ssize_t na = readFull(fa.get(), ba.data(), ba.size());
    const ssize_t nb = readFull(fb.get(), bb.data(), bb.size());
    if (na < 0 || nb < 0) fail("archive-read");
    // Differing sizes are acted on only after the first blocks were read, so an unreadable file is
    // reported as "archive-read" and not as a difference.
    if (!equal) return false;
    if (na != nb || std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) != 0) return false;
    if (static_cast<std::size_t>(na) < ba.size()) return true;
  }
}

// True for spellings of the root made of slashes and single dots, such as "/", "//" or "/./". Text
// containing ".." is left to hasDotDot, which moveLocked asks first.
bool isRootPath(const stdfs::path& p) {
  const std::string text = p.string();
  return !text.empty() && text.find_first_not_of("/.") == std::string::npos && text.find("..") == std::string::npos;
}

bool hasDotDot(const stdfs::path& p) {
  for (const auto& part : p) {
    if (part == "..") return true;
  }
  return false;
}

// Makes the new folder the one that resolveArchiveDir finds next time. A reset removes the file
// instead of writing the default path into it, and a file that is already absent counts as
// success.
void storeSetting(MoveKind kind, const stdfs::path& target, const platform::EnvLookup& env) {
  const stdfs::path setting = archiveSettingFile(env);
  if (kind == MoveKind::Reset) {
    if (::unlink(setting.c_str()) != 0 && errno != ENOENT) fail("archive-config");
    fs::syncPath(setting.parent_path());
    return;
  }
  // The setting lives in the data folder, which is the owner's alone.
  if (!fs::createPrivateFolders(setting.parent_path())) fail("archive-config");
  if (!fs::writeFileAtomic(setting, displayText(target))) fail("archive-config");
}

}  // namespace

Json ArchiveMoveResult::toJson() const {
  Json j = Json::object();
  j["path"] = path;
  j["copied"] = copied;
  j["skipped"] = skipped;
  return j;
}

// Works on one folder and calls itself for each subfolder, adding to the same counts. The first
// error ends the whole copy by exception, and nothing already copied is removed.
void copyArchiveTree(const stdfs::path& from, const stdfs::path& to, ArchiveMoveResult& counts) {
  if (!createFoldersDurably(to)) fail("archive-write");
  std::error_code ec;
  stdfs::directory_iterator it(from, ec);
  if (ec) fail("archive-read");
  std::vector<stdfs::path> entries;
  for (stdfs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) fail("archive-read");
    entries.push_back(it->path());
  }
  // A failing increment sets the iterator to the end, which leaves the loop before the check
  // inside it runs. Without this second check a partly read folder would pass as complete.
  if (ec) fail("archive-read");
  // Sorting makes the copying order, and so the first conflict reported, independent of the order
  // in which the file system lists entries.
  std::sort(entries.begin(), entries.end());
  bool wrote = false;
  for (const auto& source : entries) {
    const stdfs::path target = to / source.filename();
    struct stat st {};
    // lstat does not follow links, so a link to a folder is seen as a link and cannot lead the
    // copy out of the tree or round in circles.
    if (::lstat(source.c_str(), &st) != 0) fail("archive-read");
    if (S_ISLNK(st.st_mode)) continue;
    if (S_ISDIR(st.st_mode)) {
      copyArchiveTree(source, target, counts);
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;  // sockets, pipes, devices are no archive content
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) != 0) {
      if (!copyFileNew(source, target, st.st_mode)) fail("archive-write");
      ++counts.copied;
      wrote = true;
      continue;
    }
    if (!sameContent(source, target)) fail("archive-conflict");
    ++counts.skipped;
  }
  if (wrote && !fs::syncPath(to)) fail("archive-write");
}

namespace {

ArchiveMoveResult moveLocked(const stdfs::path& target, MoveKind kind, const VerifyFolder& verify,
                             const platform::EnvLookup& env) {
  // Read under the lock, so a move that another process completed while this one waited is taken
  // into account.
  const stdfs::path current = resolveArchiveDir(env);
  if (!target.is_absolute() || hasDotDot(target)) fail("archive-relative");
  if (isRootPath(target)) fail("archive-root");
  // The folder has to exist before canonical can resolve it. Resolving links on both sides lets
  // the comparisons below recognise one folder reached by two different paths.
  if (!createFoldersDurably(target)) fail("archive-write");
  std::error_code ec;
  const stdfs::path canonicalTarget = stdfs::canonical(target, ec);
  if (ec) fail("archive-write");
  const stdfs::path canonicalCurrent = stdfs::canonical(current, ec);
  // The current folder may not exist yet, for example before the first invoice. There is then
  // nothing to compare with and nothing to copy.
  const bool currentExists = !ec;
  if (currentExists) {
    if (sameComponents(canonicalTarget, canonicalCurrent)) fail("archive-same");
    // Checked in both directions: with the archive in /a/b, neither /a/b/c nor /a is accepted.
    // Copying into a subfolder would make the tree contain its own copy.
    if (startsWithComponents(canonicalTarget, canonicalCurrent) ||
        startsWithComponents(canonicalCurrent, canonicalTarget)) {
      fail("archive-nested");
    }
  }

  // An existing folder passes createFoldersDurably without proof that files can be created in it.
  // Writing one byte finds that out before any copying starts.
  const stdfs::path probe = canonicalTarget / kProbeFileName;
  {
    Fd out(::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    const bool ok = out.get() >= 0 && writeAll(out.get(), "x", 1) && ::close(out.release()) == 0;
    if (!ok) {
      ::unlink(probe.c_str());
      fail("archive-write");
    }
    ::unlink(probe.c_str());
  }

  ArchiveMoveResult result;
  result.path = displayText(target);
  struct stat st {};
  if (::lstat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) copyArchiveTree(current, canonicalTarget, result);

  // The copy must be complete and unchanged; files no row records (the trace of a removed
  // row) are copied like any other and reported by the verification at the new place.
  const VerifyResult verified = verify(canonicalTarget);
  const bool copyIntact = std::all_of(verified.problems.begin(), verified.problems.end(),
                                      [](const VerifyProblem& p) { return p.kind == "unreferenced"; });
  if (!copyIntact) fail("archive-verify");
  storeSetting(kind, target, env);
  return result;
}

}  // namespace

ArchiveMoveResult moveArchive(const stdfs::path& target, MoveKind kind, const UnderWriteLock& locked,
                              const platform::EnvLookup& env) {
  if (archiveDirFixed(env)) fail("archive-fixed");
  // Filled from inside the callback. It stays empty only if the lock function returned without
  // running the body, which is treated as an internal error and not as a finished move.
  std::optional<ArchiveMoveResult> result;
  locked([&](const VerifyFolder& verify) { result = moveLocked(target, kind, verify, env); });
  if (!result) fail("internal");
  return *result;
}

std::optional<ArchiveMoveResult> chooseArchiveDir(platform::Desktop& desktop, const UnderWriteLock& locked,
                                                  const platform::EnvLookup& env) {
  if (archiveDirFixed(env)) fail("archive-fixed");
  // The dialog opens before the lock is taken, so other processes are not held up while the user
  // decides. moveLocked therefore resolves the current folder again.
  const auto choice = desktop.pickFolder(kFolderDialogTitle, resolveArchiveDir(env));
  using Outcome = platform::FolderChoice::Outcome;
  if (choice.outcome == Outcome::Failed) fail("archive-dialog");
  const std::string chosen = utf8::trim(utf8::encode(utf8::decode(choice.path)));
  if (choice.outcome == Outcome::Cancelled || chosen.empty()) return std::nullopt;
  return moveArchive(stdfs::path(chosen), MoveKind::Choose, locked, env);
}

ArchiveMoveResult resetArchiveDir(const UnderWriteLock& locked, const platform::EnvLookup& env) {
  if (archiveDirFixed(env)) fail("archive-fixed");
  // If the default folder is already in use, the move ends with "archive-same", even if that
  // folder did not exist before, because moveLocked creates the target before comparing.
  return moveArchive(defaultArchiveDir(env), MoveKind::Reset, locked, env);
}

Json archiveCommandLineResult(bool changed, const std::optional<ArchiveMoveResult>& moved,
                              const std::optional<std::string>& error, const platform::EnvLookup& env) {
  // Resolved at the time of the call, so after a successful move the path is the new folder and
  // after a failed one still the old. Without a move both counts are 0.
  const ArchiveDirInfo info = archiveDirInfo(env);
  Json j = Json::object();
  j["changed"] = changed;
  j["copied"] = moved ? moved->copied : 0;
  j["error"] = error ? Json(*error) : Json(nullptr);
  j["fixed"] = info.fixed;
  j["isDefault"] = info.isDefault;
  j["path"] = displayText(info.path);
  j["skipped"] = moved ? moved->skipped : 0;
  return j;
}

}  // namespace quittel::core
