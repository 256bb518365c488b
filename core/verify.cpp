/*
 * Checks the register rows and their files against the archive folder, and exports the register as
 * CSV. verifyArchive walks the rows in order, carrying the stored chain hash from one to the next,
 * and hashes each recorded file; for an archive of this register alone it then looks for files
 * that neither a row nor a pending journal entry names. For the export, registerCsv builds the
 * text and writeRegisterCsv stores and shows it. requireInArchive stands apart as the path check
 * for callers that are given a file path.
 */
#include "core/verify.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "core/archive_files.hpp"
#include "core/archive_layout.hpp"
#include "core/archive_location.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/sha256.hpp"

namespace quittel::core {

Json VerifyResult::toJson() const {
  Json j = Json::object();
  j["checked"] = checked;
  j["ok"] = ok();
  j["problems"] = Json::array();
  for (const auto& p : problems) {
    Json item = Json::object();
    item["number"] = p.number;
    item["kind"] = p.kind;
    // A "chain" problem concerns the row and no file, so the key stays present with null.
    item["file"] = p.file ? Json(*p.file) : Json(nullptr);
    j["problems"].push_back(std::move(item));
  }
  return j;
}

std::optional<std::string> sha256OfFile(const stdfs::path& path, std::uint64_t* bytesRead) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Sha256 hash;
  // One buffer of 1 MiB per thread, reused between calls, so a run over many files allocates it
  // once.
  static thread_local std::vector<char> buffer(1 << 20);
  std::uint64_t total = 0;
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      // The interrupted read delivered nothing, so repeating it leaves hash and total correct.
      if (errno == EINTR) continue;
      ok = false;  // also EISDIR for a directory
      break;
    }
    if (n == 0) break;
    hash.update(buffer.data(), static_cast<std::size_t>(n));
    total += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  // Added, not assigned: verifyArchive passes the same counter for every file and gets the sum. A
  // file that fails midway adds nothing.
  if (bytesRead) *bytesRead += total;
  return hash.finishHex();
}

namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The archive-relative paths listed by journal entries of attempts not yet recovered.
std::set<std::string> pendingJournalPaths(const stdfs::path& archiveDir) {
  std::set<std::string> paths;
  std::error_code ec;
  // When the journal folder cannot be opened, ec is set, the loop body never runs and no path
  // counts as pending.
  for (stdfs::directory_iterator it(archiveDir / kJournalFolder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".json") continue;
    const auto text = fs::readFile(it->path(), 1 << 20);
    // With exceptions switched off, malformed JSON gives a value that is no object, so it is
    // skipped just like an unreadable entry.
    const Json entry = text ? Json::parse(*text, nullptr, false) : Json();
    if (!entry.is_object() || !entry.contains("files") || !entry["files"].is_array()) continue;
    for (const auto& item : entry["files"]) {
      if (item.is_string()) paths.insert(item.get<std::string>());
    }
  }
  return paths;
}

// Invoice files in the year folders that no row records, in path order.
std::vector<stdfs::path> unreferencedFiles(const std::vector<store::RegisterRow>& rows, const stdfs::path& archiveDir) {
  std::set<std::string> recorded;
  for (const auto& row : rows) {
    for (const auto& f : row.files) recorded.insert(f.path);
  }
  const std::set<std::string> pending = pendingJournalPaths(archiveDir);
  std::vector<stdfs::path> found;
  std::error_code ec;
  for (stdfs::directory_iterator years(archiveDir, ec), end; !ec && years != end; years.increment(ec)) {
    const std::string year = years->path().filename().string();
    std::error_code typeEc;
    // is_directory follows links, so the separate symlink test is what keeps linked year folders
    // out of the search.
    if (!isValidYearFolder(year) || !years->is_directory(typeEc) || years->is_symlink(typeEc)) continue;
    std::error_code inner;
    for (stdfs::directory_iterator it(years->path(), inner); !inner && it != end; it.increment(inner)) {
      const std::string name = it->path().filename().string();
      if (!isValidArchiveFileName(name) || !(endsWith(name, ".pdf") || endsWith(name, ".xml"))) continue;
      if (name.find(kAbortedMarker) != std::string::npos || it->is_directory(typeEc)) continue;
      // Built with "/" in the form <year>/<name>, because it is compared as text with the recorded
      // and the pending paths.
      const std::string rel = year + "/" + name;
      if (recorded.count(rel) == 0 && pending.count(rel) == 0) found.push_back(it->path());
    }
  }
  // Directory iteration has no defined order; sorting makes repeated runs report the same list.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

VerifyResult verifyArchive(const std::vector<store::RegisterRow>& rows, const stdfs::path& archiveDir,
                           bool ownArchive) {
  VerifyResult result;
  std::string expectedPrev(kGenesisHash);
  for (const auto& row : rows) {
    ++result.checked;
    // The first comparison ties the row to its predecessor, the second ties its own values and
    // files to its stored hash. A row that fails either one gives a single "chain" problem, and
    // its files are still checked.
    const bool linked = row.prevHash == expectedPrev && chainHash(row.prevHash, chainValuesOf(row), row.files) == row.chainHash;
    if (!linked) result.problems.push_back({row.number, "chain", std::nullopt});
    for (const auto& f : row.files) {
      const stdfs::path full = archiveDir / f.path;
      const auto digest = sha256OfFile(full, &result.bytesHashed);
      if (!digest) {
        result.problems.push_back({row.number, "missing", displayText(full)});
      } else if (*digest != f.sha256) {
        result.problems.push_back({row.number, "changed", displayText(full)});
      }
    }
    expectedPrev = row.chainHash;
  }
  if (!ownArchive) return result;
  for (const auto& file : unreferencedFiles(rows, archiveDir)) {
    result.problems.push_back({"", "unreferenced", displayText(file)});
  }
  return result;
}

// The text =1+1 becomes "'=1+1", and a"b becomes "a""b". Empty text gives a pair of quotes.
std::string csvTextField(std::string_view text) {
  std::string out = "\"";
  if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' || text[0] == '\t' ||
                        text[0] == '\r')) {
    out += '\'';
  }
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

namespace {
// Splits at each dash and joins the parts in reverse with points: 2024-03-05 gives 05.03.2024.
// Text without a dash comes back unchanged.
std::string germanDate(std::string_view iso) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  for (;;) {
    const auto dash = iso.find('-', pos);
    parts.push_back(iso.substr(pos, dash == std::string_view::npos ? std::string_view::npos : dash - pos));
    if (dash == std::string_view::npos) break;
    pos = dash + 1;
  }
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it != parts.rbegin()) out += '.';
    out.append(*it);
  }
  return out;
}
}  // namespace

std::string registerCsv(const std::vector<store::RegisterRow>& rows, const stdfs::path& archiveDir) {
  std::string csv = "\xEF\xBB\xBF";
  csv += "Rechnungsnummer;Rechnungsdatum;Kunde;Betrag;W\xC3\xA4hrung;Format;Status;Dateien\r\n";
  for (const auto& row : rows) {
    std::string total = row.total;
    // 1234.50 is written as 1234,50. Fields are separated by semicolons, so the comma does not
    // split the amount.
    for (char& c : total) c = c == '.' ? ',' : c;
    std::string files;
    for (const auto& f : row.files) {
      if (!files.empty()) files += " | ";
      files += displayText(archiveDir / f.path);
    }
    csv += csvTextField(row.number) + ";" + csvTextField(germanDate(row.issueDate)) + ";" + csvTextField(row.buyer) +
           ";" + total + ";" + csvTextField(row.currency) + ";" + csvTextField(row.format) + ";" +
           csvTextField(row.status) + ";" + csvTextField(files) + "\r\n";
  }
  return csv;
}

stdfs::path writeRegisterCsv(const std::string& csv, const stdfs::path& archiveDir, std::int64_t now,
                             platform::Desktop& desktop) {
  const stdfs::path folder = archiveDir / "Export";
  std::error_code ec;
  stdfs::create_directories(folder, ec);
  // The second test also refuses an "Export" that exists but is not a folder.
  if (ec || !stdfs::is_directory(folder, ec)) fail("archive-write");
  const stdfs::path file = folder / ("Rechnungsliste-" + std::to_string(now) + ".csv");
  if (!fs::writeFileAtomic(file, csv)) fail("archive-write");
  desktop.showInFileManager(stdfs::absolute(file, ec));
  return file;
}

stdfs::path requireInArchive(const stdfs::path& archiveDir, const stdfs::path& path) {
  std::error_code ec;
  // canonical needs an existing path and resolves ".." and links, so both sides are compared by
  // where they really lie. Comparing components keeps /data/archive2 from passing as part of
  // /data/archive, which a plain text prefix would allow.
  const stdfs::path archive = stdfs::canonical(archiveDir, ec);
  if (ec) fail("archive-path");
  const stdfs::path target = stdfs::canonical(path, ec);
  if (ec) fail("archive-path");
  if (!startsWithComponents(target, archive)) fail("archive-path");
  return target;
}

}  // namespace quittel::core
