#include "core/archive_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "platform/desktop.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/sha256.hpp"

namespace quittel::core {

namespace {

// Writes all bytes to a new file `name` in the open folder `dir` and flushes it. The file must
// not exist; links are not followed. Answers 0 or the errno of the failing step (EEXIST when the
// name is taken).
int writeNewFileAt(int dir, const std::string& name, std::string_view bytes, bool* created, mode_t mode) {
  *created = false;
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return errno == 0 ? EIO : errno;
  *created = true;
  int err = 0;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  return err == 0 ? 0 : (err ? err : EIO);
}

// An open folder of the archive, -1 when it cannot be opened or its last component is a
// symbolic link: a link planted as a year or journal folder would send issued files anywhere
// its owner likes, and opening once and writing relative to that descriptor leaves no moment in
// which the name could be swapped for one.
class FolderFd {
 public:
  explicit FolderFd(const stdfs::path& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}
  ~FolderFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;
  int get() const { return fd_; }
  bool sync() const { return fd_ >= 0 && ::fsync(fd_) == 0; }

 private:
  int fd_;
};

bool isHexId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// "<year>/<file name>" with both parts acceptable archive names.
bool isArchiveRelativePath(std::string_view path) {
  const auto slash = path.find('/');
  if (slash == std::string_view::npos) return false;
  return isValidYearFolder(path.substr(0, slash)) && isValidArchiveFileName(path.substr(slash + 1));
}

bool entryExists(const stdfs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Renames without ever replacing an existing target.
bool renameNoReplace(const stdfs::path& from, const stdfs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // File systems without the flag: a hard link never replaces either.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

// An entry being written: "<register>-<attempt>.part". Only the register that owns it may remove
// a leftover one (its own attempts are serialised by its database lock).
std::string partialEntryName(std::string_view registerId, std::string_view attempt) {
  return std::string(registerId) + "-" + std::string(attempt) + ".part";
}

std::string newAttemptId() {
  unsigned char raw[8];
  randomBytes(raw, sizeof raw);
  return toHex(raw, sizeof raw);
}

}  // namespace

bool createFoldersDurably(const stdfs::path& folder, unsigned mode) {
  std::error_code ec;
  if (stdfs::is_directory(folder, ec)) return true;
  std::vector<stdfs::path> missing;
  for (stdfs::path p = folder; !p.empty(); p = p.parent_path()) {
    if (entryExists(p)) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
    const stdfs::path parent = it->has_parent_path() ? it->parent_path() : stdfs::path(".");
    fs::syncPath(parent.empty() ? stdfs::path(".") : parent);
  }
  return stdfs::is_directory(folder, ec);
}

ArchiveWriteAttempt::ArchiveWriteAttempt(stdfs::path archiveDir, std::string number, std::string registerId,
                                         bool shared)
    : archiveDir_(std::move(archiveDir)),
      number_(std::move(number)),
      registerId_(std::move(registerId)),
      shared_(shared),
      id_(newAttemptId()) {}

ArchiveWriteAttempt::~ArchiveWriteAttempt() {
  if (!finished_) rollback();
}

std::vector<stdfs::path> ArchiveWriteAttempt::write(const std::vector<ArchiveFileSpec>& files) {
  for (const auto& f : files) {
    if (!isValidYearFolder(f.year) || !isValidArchiveFileName(f.name)) fail("archive-name");
  }

  // The journal entry must be on disk before the first archive file exists. It is written under
  // a name of its own register and renamed into place, so recovery never meets half an entry.
  const unsigned folderMode = shared_ ? 0755 : 0700;
  const mode_t fileMode = shared_ ? 0644 : 0600;
  const stdfs::path journal = archiveDir_ / kJournalFolder;
  if (!createFoldersDurably(journal, folderMode)) fail("archive-write");
  Json entry = Json::object();
  entry["attempt"] = id_;
  entry["register"] = registerId_;
  entry["number"] = number_;
  entry["files"] = Json::array();
  for (const auto& f : files) entry["files"].push_back(f.year + "/" + f.name);
  const FolderFd journalFd(journal);
  if (journalFd.get() < 0) fail("archive-write");
  const std::string partName = partialEntryName(registerId_, id_);
  const std::string entryName = id_ + ".json";
  bool partCreated = false;
  if (writeNewFileAt(journalFd.get(), partName, entry.dump(), &partCreated, fileMode) != 0 ||
      ::renameat2(journalFd.get(), partName.c_str(), journalFd.get(), entryName.c_str(), RENAME_NOREPLACE) != 0) {
    if (partCreated) ::unlinkat(journalFd.get(), partName.c_str(), 0);
    fail("archive-write");
  }
  journalEntry_ = journal / entryName;
  journalFd.sync();

  std::vector<stdfs::path> written;
  std::vector<std::pair<std::string, std::unique_ptr<FolderFd>>> folders;
  for (const auto& f : files) {
    auto open = std::find_if(folders.begin(), folders.end(), [&](const auto& e) { return e.first == f.year; });
    if (open == folders.end()) {
      const stdfs::path folder = archiveDir_ / f.year;
      auto fd = createFoldersDurably(folder, folderMode) ? std::make_unique<FolderFd>(folder) : nullptr;
      if (!fd || fd->get() < 0) {
        rollback();
        fail("archive-write");
      }
      folders.emplace_back(f.year, std::move(fd));
      open = std::prev(folders.end());
    }
    const stdfs::path path = archiveDir_ / f.year / f.name;
    bool created = false;
    const int err = writeNewFileAt(open->second->get(), f.name, f.bytes, &created, fileMode);
    if (created) created_.push_back(path);
    if (err != 0) {
      rollback();
      fail(err == EEXIST ? "archive-exists" : "archive-write");
    }
    written.push_back(path);
  }
  // The new directory entries must be durable before the register refers to them.
  for (const auto& [year, fd] : folders) {
    if (!fd->sync()) {
      rollback();
      fail("archive-write");
    }
  }
  return written;
}

void ArchiveWriteAttempt::markCommitted() {
  finished_ = true;
  for (const auto& p : created_) platform::makeReadOnly(p);
  if (!journalEntry_.empty()) ::unlink(journalEntry_.c_str());
}

void ArchiveWriteAttempt::rollback() noexcept {
  if (finished_) return;
  finished_ = true;
  // Files first, then the entry: should the process die in between, the entry still names
  // whatever is left, and recovery sets it aside.
  for (auto it = created_.rbegin(); it != created_.rend(); ++it) ::unlink(it->c_str());
  created_.clear();
  if (!journalEntry_.empty()) ::unlink(journalEntry_.c_str());
}

RecoveryReport recoverInterruptedAttempts(const stdfs::path& archiveDir, const std::string& registerId,
                                          const std::function<std::set<std::string>()>& referenced) {
  RecoveryReport report;
  const stdfs::path journal = archiveDir / kJournalFolder;
  std::error_code ec;
  if (!stdfs::is_directory(journal, ec)) return report;

  const std::string ownPartPrefix = registerId + "-";
  std::vector<stdfs::path> candidates;
  for (stdfs::directory_iterator it(journal, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& p = it->path();
    if (!it->is_regular_file(ec)) continue;
    if (p.extension() == ".json") candidates.push_back(p);
    // A dead attempt of this register that never finished its entry created no archive file.
    const std::string name = p.filename().string();
    if (p.extension() == ".part" && !registerId.empty() && name.rfind(ownPartPrefix, 0) == 0) ::unlink(p.c_str());
  }
  std::sort(candidates.begin(), candidates.end());

  // Entries of other registers are theirs to recover, whatever their state.
  std::vector<std::pair<stdfs::path, Json>> entries;
  for (const auto& entryPath : candidates) {
    const auto text = fs::readFile(entryPath, 1 << 20);
    if (!text) continue;  // not readable now (another user's, or gone): try again next time
    Json entry = Json::parse(*text, nullptr, false);
    const auto owner = entry.is_object() ? entry.find("register") : entry.end();
    if (entry.is_object() && owner != entry.end() && !(owner->is_string() && owner->get<std::string>() == registerId)) {
      ++report.foreign;
      continue;
    }
    entries.emplace_back(entryPath, std::move(entry));
  }
  if (entries.empty()) return report;
  report.entries = entries.size();

  std::set<std::string> refs;
  try {
    refs = referenced();
  } catch (...) {
    return report;  // without the register nothing can be judged; try again next time
  }

  for (const auto& [entryPath, entry] : entries) {
    const bool readable = entry.is_object() && entry.contains("attempt") && entry["attempt"].is_string() &&
                          isHexId(entry["attempt"].get<std::string>()) && entry.contains("files") &&
                          entry["files"].is_array();
    if (!readable) {
      // Entries appear complete (renamed into place), and earlier editions flushed theirs
      // before any archive file: an unreadable entry names no file this register could own.
      ::unlink(entryPath.c_str());
      continue;
    }
    const std::string attempt = entry["attempt"].get<std::string>();
    bool allHandled = true;
    std::vector<stdfs::path> touchedFolders;
    for (const auto& item : entry["files"]) {
      if (!item.is_string() || !isArchiveRelativePath(item.get<std::string>())) continue;
      const std::string rel = item.get<std::string>();
      const stdfs::path path = archiveDir / rel;
      if (refs.count(rel) != 0) {
        // Committed, and the attempt died before it could mark the file: only the missing
        // read-only attribute is added; the file itself is never touched.
        platform::makeReadOnly(path);
        continue;
      }
      if (!entryExists(path)) continue;
      stdfs::path aside = path;
      aside += std::string(kAbortedMarker) + attempt;
      for (int n = 2; entryExists(aside) && n < 1000; ++n) {
        aside = path;
        aside += std::string(kAbortedMarker) + attempt + "-" + std::to_string(n);
      }
      if (!renameNoReplace(path, aside)) {
        allHandled = false;
        continue;
      }
      report.movedAside.push_back(aside);
      touchedFolders.push_back(path.parent_path());
    }
    for (const auto& folder : touchedFolders) fs::syncPath(folder);
    if (allHandled) ::unlink(entryPath.c_str());
  }
  return report;
}

}  // namespace quittel::core
