#pragma once
// Writing issued files into the archive so that a crash can neither lose an issued invoice nor
// block its number.
//
// Invariants:
//  - An archive file is created only new (O_EXCL): an existing file is never overwritten,
//    truncated or followed through a link. Its year folder and the journal folder are opened
//    once without following a link (a symbolic link there is refused: "archive-write") and the
//    files are created relative to that open folder.
//  - Before the register row that references them is committed, the files and their year
//    folder are flushed to stable storage (fsync), so a committed row never points at a file
//    that is not completely on disk.
//  - Each attempt first records its intent durably in the journal folder ".quittel-journal" of
//    the archive: its register's identity and the relative paths it is about to create. The
//    entry appears complete or not at all (written under a temporary name, then renamed).
//    Without a commit the attempt removes what it created and its journal entry.
//  - If the process dies in between, the entry stays. The next attempt of the same register
//    (under that database's write lock, so no other attempt of it is running) recovers: every
//    file listed there that no register row references is renamed to
//    "<name>.abgebrochen-<attempt id>" in its folder, and the entry is dropped. A file a row
//    references is never renamed, overwritten or deleted; nothing a crashed attempt wrote is
//    deleted; and the invoice number is free again.
//  - Several data folders (several users on one computer) may share one archive folder that an
//    administrator fixed. Their databases lock independently, so an attempt of one register may
//    run while another register recovers: recovery therefore handles only entries that carry
//    its own register's identity, and leaves every other entry and file alone. Entries without
//    an identity come from earlier editions, which knew a single register per archive.
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive_layout.hpp"

namespace quittel::core {

namespace stdfs = std::filesystem;

inline constexpr const char* kJournalFolder = ".quittel-journal";
inline constexpr const char* kAbortedMarker = ".abgebrochen-";

struct ArchiveFileSpec {
  std::string year;        // year folder, four digits
  std::string name;        // file name
  std::string_view bytes;  // content (must outlive the write)
};

// One attempt to write an invoice's files. Not copyable; the destructor removes everything the
// attempt created unless markCommitted() was called.
class ArchiveWriteAttempt {
 public:
  // registerId: the identity of the register the row will go to (Store::registerId). shared:
  // the archive is a folder fixed for several users; its new folders and files are then
  // readable by all (0755/0644), otherwise they are the owner's alone (0700/0600).
  ArchiveWriteAttempt(stdfs::path archiveDir, std::string number, std::string registerId, bool shared = false);
  ~ArchiveWriteAttempt();
  ArchiveWriteAttempt(const ArchiveWriteAttempt&) = delete;
  ArchiveWriteAttempt& operator=(const ArchiveWriteAttempt&) = delete;

  // Checks every name ("archive-name"), records the journal entry, then creates, writes and
  // flushes the files in order, and flushes their folders. Errors "archive-name",
  // "archive-exists" (a file of that name exists; it is left untouched), "archive-write"; on
  // error the files this attempt created are already removed. Answers the full paths.
  std::vector<stdfs::path> write(const std::vector<ArchiveFileSpec>& files);

  // The register row is committed: drop the journal entry and make the files read-only
  // (failures of either are harmless and ignored).
  void markCommitted();

  // Removes the created files and the journal entry now (also done by the destructor).
  void rollback() noexcept;

  // The outcome of the commit is unknown (the commit itself failed): the files and the journal
  // entry stay, and the next attempt's recovery keeps them if a row references them and sets
  // them aside otherwise. Deleting here could remove files of a row that did reach the disk.
  void abandon() noexcept { finished_ = true; }

  const std::string& id() const { return id_; }

 private:
  stdfs::path archiveDir_;
  std::string number_;
  std::string registerId_;
  bool shared_ = false;
  std::string id_;
  stdfs::path journalEntry_;
  std::vector<stdfs::path> created_;
  bool finished_ = false;
};

struct RecoveryReport {
  std::size_t entries = 0;                // journal entries of this register (or of none) found
  std::size_t foreign = 0;                // entries of other registers, left alone
  std::vector<stdfs::path> movedAside;    // leftovers renamed to *.abgebrochen-*
};

// Recovers the journal entries of this register's attempts that died (see above). `referenced`
// answers the set of archive-relative paths that this register's rows reference; it is called
// only when there is an entry to handle. Call only while no other attempt of this register can
// run: inside its database write transaction. Never fails: anything that cannot be handled now
// stays for the next time.
RecoveryReport recoverInterruptedAttempts(const stdfs::path& archiveDir, const std::string& registerId,
                                          const std::function<std::set<std::string>()>& referenced);

// Creates a folder and its missing parents, flushing each parent whose entries changed; new
// folders get `mode` (less the umask): 0700 for a private archive, 0755 for a shared one.
// false when that fails.
bool createFoldersDurably(const stdfs::path& folder, unsigned mode = 0700);

}  // namespace quittel::core
