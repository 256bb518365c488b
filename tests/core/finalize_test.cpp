#include "core/finalize.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <set>

#include "core/archive_files.hpp"
#include "core/verify.hpp"
#include "fixtures.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"

namespace quittel::core {
namespace {

using testing::ciiRequest;
using testing::TempDir;
using testing::zugferdRequest;

std::string codeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CommandError& e) {
    return e.code();
  }
  return "";
}

// Every file below a folder, relative, sorted.
std::set<std::string> filesBelow(const stdfs::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  if (!stdfs::exists(root, ec)) return out;
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) out.insert(stdfs::relative(it->path(), root).string());
  }
  return out;
}

class Finalize : public ::testing::Test {
 protected:
  TempDir tmp;
  stdfs::path archive = tmp / "archiv";
  std::shared_ptr<store::Store> store = store::Store::open(tmp / "daten");

  FinalizeResult run(const FinalizeRequest& r) { return finalizeInvoice(*store, archive, r); }
  std::string refused(const FinalizeRequest& r) {
    return codeOf([&] { run(r); });
  }
};

// A ZUGFeRD invoice: PDF then XML in the year folder, register row chained to genesis,
// counter moved, files read-only, digests as recorded.
TEST_F(Finalize, IssuesAHybridInvoice) {
  const auto result = run(zugferdRequest("RE-2025-00001"));
  ASSERT_EQ(result.files.size(), 2u);
  EXPECT_EQ(result.files[0], archive / "2025" / "RE-2025-00001.pdf");
  EXPECT_EQ(result.files[1], archive / "2025" / "RE-2025-00001.xml");
  const auto rows = store->registerRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].prevHash, std::string(kGenesisHash));
  EXPECT_EQ(rows[0].chainHash, result.chainHash);
  EXPECT_EQ(rows[0].files[0].path, "2025/RE-2025-00001.pdf");
  EXPECT_EQ(store->lastNumber("2025"), 1);
  for (const auto& f : result.files) {
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u) << f;  // read-only after success
  }
  EXPECT_TRUE(verifyArchive(rows, archive).ok());
  const Json j = result.toJson();
  EXPECT_EQ(j.dump().rfind("{\"number\":\"RE-2025-00001\",\"files\":[", 0), 0u);
  EXPECT_FALSE(stdfs::exists(archive / kJournalFolder / (std::string("x") + ".json")));
  EXPECT_TRUE(stdfs::is_empty(archive / kJournalFolder));
}

// The next own-form number must follow the counter; a refusal leaves no files.
TEST_F(Finalize, SequenceRefusalLeavesNoFiles) {
  run(ciiRequest("RE-2025-00001"));
  EXPECT_EQ(refused(ciiRequest("RE-2025-00003")), "number-sequence");
  EXPECT_EQ(refused(ciiRequest("RE-2024-00001", "2025-01-02")), "number-sequence");
  EXPECT_EQ(refused(ciiRequest("RE-2025-00001")), "number-sequence");
  EXPECT_EQ(filesBelow(archive / "2025"), (std::set<std::string>{"RE-2025-00001.xml"}));
  EXPECT_EQ(store->lastNumber("2025"), 1);
  run(ciiRequest("RE-2025-00002"));
  EXPECT_EQ(store->registerRows()[1].prevHash, store->registerRows()[0].chainHash);
}

// Custom numbers (also lower-case or four-digit sequences) skip the sequence and the counter.
TEST_F(Finalize, CustomNumbersLeaveTheCounterAlone) {
  const auto r = run(ciiRequest("2025/17"));
  EXPECT_EQ(r.files[0], archive / "2025" / "2025-17.xml");
  EXPECT_EQ(refused(ciiRequest("2025/17")), "number-exists");
  run(ciiRequest("RE-2025-0001"));
  run(ciiRequest("re-2025-00001"));
  EXPECT_EQ(store->lastNumber("2025"), 0);
  EXPECT_EQ(store->registerRows().size(), 3u);
  // "2025-17" has its own row but the same base name as "2025/17": the file is never replaced.
  EXPECT_EQ(refused(ciiRequest("2025-17")), "archive-exists");
  EXPECT_EQ(store->registerRows().size(), 3u);
}

// An "&" in the number is found in the XML escaped as "&amp;".
TEST_F(Finalize, AmpersandIsComparedEscaped) {
  const auto r = run(ciiRequest("A&B <1>"));
  EXPECT_EQ(r.number, "A&B <1>");
  EXPECT_EQ(r.files[0].filename(), "A-B-1.xml");
  auto plain = ciiRequest("C&D");
  plain.xml = testing::ciiXml("X", "2025-03-07");
  std::string::size_type at = plain.xml.find("<ram:ID>X<");
  plain.xml.replace(at, 10, "<ram:ID>C&D<");
  EXPECT_EQ(refused(plain), "finalize-number-mismatch");
}

// An XML already in the archive: the PDF written first is removed again, the XML untouched.
TEST_F(Finalize, ExistingXmlRemovesThePdfItWrote) {
  stdfs::create_directories(archive / "2025");
  ASSERT_TRUE(fs::writeFileAtomic(archive / "2025" / "RE-2025-00001.xml", "fremd"));
  EXPECT_EQ(refused(zugferdRequest("RE-2025-00001")), "archive-exists");
  EXPECT_EQ(filesBelow(archive / "2025"), (std::set<std::string>{"RE-2025-00001.xml"}));
  EXPECT_EQ(fs::readFile(archive / "2025" / "RE-2025-00001.xml"), "fremd");
  EXPECT_TRUE(store->registerRows().empty());
  EXPECT_EQ(store->lastNumber("2025"), 0);
  EXPECT_TRUE(filesBelow(archive / kJournalFolder).empty());
  // A later attempt does not take the foreign file for a leftover of its own.
  EXPECT_EQ(refused(zugferdRequest("RE-2025-00001")), "archive-exists");
  EXPECT_EQ(fs::readFile(archive / "2025" / "RE-2025-00001.xml"), "fremd");
}

// A year folder or journal folder planted as a symbolic link is refused; nothing is written
// where it points, and the number stays free.
TEST_F(Finalize, SymlinkedFoldersAreRefused) {
  for (const char* planted : {kJournalFolder, "2025"}) {
    SCOPED_TRACE(planted);
    const stdfs::path elsewhere = tmp / (std::string("anderswo-") + (planted[0] == '.' ? "journal" : planted));
    stdfs::create_directories(elsewhere);
    stdfs::create_directories(archive);
    stdfs::create_directory_symlink(elsewhere, archive / planted);
    EXPECT_EQ(refused(zugferdRequest("RE-2025-00001")), "archive-write");
    EXPECT_TRUE(filesBelow(elsewhere).empty());
    EXPECT_TRUE(store->registerRows().empty());
    EXPECT_EQ(store->lastNumber("2025"), 0);
    stdfs::remove(archive / planted);
  }
  EXPECT_EQ(run(zugferdRequest("RE-2025-00001")).files.size(), 2u);
}

// A register insert that fails leaves neither files nor rows and answers "store".
TEST_F(Finalize, FailingInsertLeavesNothing) {
  run(ciiRequest("RE-2025-00001"));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(store->databasePath().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TRIGGER refuse BEFORE INSERT ON invoice_event BEGIN SELECT RAISE(ABORT, 'no'); END;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(refused(zugferdRequest("RE-2025-00002")), "store");
  EXPECT_EQ(filesBelow(archive / "2025"), (std::set<std::string>{"RE-2025-00001.xml"}));
  EXPECT_EQ(store->registerRows().size(), 1u);
  EXPECT_EQ(store->lastNumber("2025"), 1);
  ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER refuse;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  run(zugferdRequest("RE-2025-00002"));
  EXPECT_TRUE(verifyArchive(store->registerRows(), archive).ok());
}

// The request checks, each with its code, in the specified order.
TEST_F(Finalize, RequestChecks) {
  struct Case {
    const char* name;
    std::function<void(FinalizeRequest&)> change;
    const char* code;
  } cases[] = {
      {"bad base64 before everything", [](auto& r) { r.pdfBase64 = "@@@"; r.number = ""; }, "finalize-data"},
      {"empty number", [](auto& r) { r.number = ""; }, "number-invalid"},
      {"trailing blank", [](auto& r) { r.number = "RE-1 "; }, "number-invalid"},
      {"leading no-break space", [](auto& r) { r.number = "\xC2\xA0RE"; }, "number-invalid"},
      {"65 characters", [](auto& r) { r.number = std::string(65, 'a'); }, "number-invalid"},
      {"C1 control", [](auto& r) { r.number = "A\xC2\x85" "B"; }, "number-invalid"},
      {"tab", [](auto& r) { r.number = "A\tB"; }, "number-invalid"},
      {"date form", [](auto& r) { r.issueDate = "2025-3-07"; }, "finalize-date"},
      {"date digits", [](auto& r) { r.issueDate = "2025-0a-07"; }, "finalize-date"},
      {"total comma", [](auto& r) { r.total = "1,00"; }, "finalize-data"},
      {"total dot only", [](auto& r) { r.total = "1."; }, "finalize-data"},
      {"total 31 digits", [](auto& r) { r.total = std::string(31, '1'); }, "finalize-data"},
      {"currency", [](auto& r) { r.currency = "eur"; }, "finalize-data"},
      {"buyer 301", [](auto& r) { r.buyer = std::string(301, 'b'); }, "finalize-data"},
      {"format", [](auto& r) { r.format = "pdf"; }, "finalize-data"},
      {"xml too large", [](auto& r) { r.xml = std::string(20 * 1024 * 1024 + 1, ' '); }, "finalize-too-large"},
      {"number mismatch", [](auto& r) { r.number = "RE-2025-00002"; }, "finalize-number-mismatch"},
      {"date mismatch", [](auto& r) { r.issueDate = "2025-03-08"; }, "finalize-date-mismatch"},
      {"pdf for xrechnung", [](auto& r) { r.pdfBase64 = base64Encode("%PDF-"); }, "finalize-data"},
      {"no pdf for zugferd", [](auto& r) { r.format = "zugferd-extended"; }, "finalize-data"},
      {"pdf without header",
       [](auto& r) {
         r.format = "zugferd-en16931";
         r.pdfBase64 = base64Encode("%PDX-" + r.xml);
       },
       "finalize-pdf-mismatch"},
      {"pdf without the xml",
       [](auto& r) {
         r.format = "zugferd-en16931";
         r.pdfBase64 = base64Encode(testing::hybridPdf("<other/>"));
       },
       "finalize-pdf-mismatch"},
  };
  for (const auto& c : cases) {
    auto r = ciiRequest("RE-2025-00001");
    c.change(r);
    EXPECT_EQ(codeOf([&] { checkFinalizeRequest(r); }), c.code) << c.name;
  }
  auto ok = ciiRequest("RE-2025-00001");
  ok.total = "-0.5";
  ok.buyer = std::string(300, 'b');
  EXPECT_NO_THROW(checkFinalizeRequest(ok));
  EXPECT_TRUE(filesBelow(archive).empty());
}

// Members of the request object: a missing or mistyped one is an "invalid args" refusal.
TEST_F(Finalize, RequestObjectMembers) {
  Json j = {{"number", "1"}, {"issueDate", "2025-01-01"}, {"buyer", ""}, {"total", "0"},
            {"currency", "EUR"}, {"format", "xrechnung-ubl"}, {"xml", "<x/>"}, {"pdfBase64", nullptr}};
  EXPECT_FALSE(FinalizeRequest::fromJson(j).pdfBase64.has_value());
  j.erase("buyer");
  EXPECT_EQ(codeOf([&] { FinalizeRequest::fromJson(j); }).rfind("invalid args `request`", 0), 0u);
  j["buyer"] = 5;
  EXPECT_EQ(codeOf([&] { FinalizeRequest::fromJson(j); }).rfind("invalid args `request`", 0), 0u);
}

// A leftover of an attempt that died before its commit is set aside, never deleted, and the
// same number can be issued.
TEST_F(Finalize, LeftoverOfADeadAttemptIsSetAside) {
  run(ciiRequest("RE-2025-00001"));
  stdfs::create_directories(archive / kJournalFolder);
  ASSERT_TRUE(fs::writeFileAtomic(archive / "2025" / "RE-2025-00002.pdf", "%PDF-halb"));
  ASSERT_TRUE(fs::writeFileAtomic(
      archive / kJournalFolder / "00ff00ff00ff00ff.json",
      R"({"attempt":"00ff00ff00ff00ff","number":"RE-2025-00002","files":["2025/RE-2025-00002.pdf","2025/RE-2025-00002.xml","2025/RE-2025-00001.xml"]})"));
  const auto before = fs::readFile(archive / "2025" / "RE-2025-00001.xml");
  run(zugferdRequest("RE-2025-00002"));
  EXPECT_EQ(fs::readFile(archive / "2025" / "RE-2025-00002.pdf.abgebrochen-00ff00ff00ff00ff"), "%PDF-halb");
  EXPECT_EQ(fs::readFile(archive / "2025" / "RE-2025-00001.xml"), before);  // referenced: untouched
  EXPECT_TRUE(filesBelow(archive / kJournalFolder).empty());
  EXPECT_TRUE(verifyArchive(store->registerRows(), archive).ok());
}

}  // namespace
}  // namespace quittel::core

namespace quittel::core {
namespace {

std::string modeOf(const stdfs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return "none";
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return text;
}

// Two data folders (two users) share one archive folder fixed by the administrator. Each
// register's recovery handles only its own journal entries: the other register's attempt in
// flight (or dead) keeps its files until that register recovers them itself.
TEST(SharedArchive, RecoveryHandlesOnlyItsOwnRegister) {
  TempDir tmp;
  const stdfs::path archive = tmp / "archiv";
  auto anna = store::Store::open(tmp / "anna");
  auto bert = store::Store::open(tmp / "bert");
  ASSERT_EQ(anna->registerId().size(), 32u);
  EXPECT_NE(anna->registerId(), bert->registerId());
  EXPECT_EQ(store::Store::open(tmp / "anna")->registerId(), anna->registerId());  // kept for good

  finalizeInvoice(*anna, archive, ciiRequest("RE-2025-00001"));
  // Bert's attempt has written its file and is about to commit (or died there).
  ArchiveWriteAttempt bertsAttempt(archive, "B-2025-7", bert->registerId());
  bertsAttempt.write({{"2025", "B-2025-7.xml", "<bert/>"}});
  bertsAttempt.abandon();
  // Anna's own dead attempt.
  ArchiveWriteAttempt annasAttempt(archive, "A-2025-9", anna->registerId());
  annasAttempt.write({{"2025", "A-2025-9.xml", "<anna/>"}});
  annasAttempt.abandon();

  finalizeInvoice(*anna, archive, ciiRequest("RE-2025-00002"));
  EXPECT_EQ(fs::readFile(archive / "2025" / "B-2025-7.xml"), "<bert/>");
  EXPECT_TRUE(stdfs::exists(archive / kJournalFolder / (bertsAttempt.id() + ".json")));
  EXPECT_FALSE(stdfs::exists(archive / "2025" / "A-2025-9.xml"));
  EXPECT_EQ(fs::readFile(archive / "2025" / ("A-2025-9.xml" + std::string(kAbortedMarker) + annasAttempt.id())),
            "<anna/>");
  EXPECT_TRUE(verifyArchive(anna->registerRows(), archive).ok());

  // Bert's next issue recovers his own leftover; Anna's files are referenced by no row of his
  // and stay untouched all the same.
  finalizeInvoice(*bert, archive, ciiRequest("B-2025-8"));
  EXPECT_EQ(fs::readFile(archive / "2025" / ("B-2025-7.xml" + std::string(kAbortedMarker) + bertsAttempt.id())),
            "<bert/>");
  EXPECT_TRUE(stdfs::exists(archive / "2025" / "RE-2025-00001.xml"));
  EXPECT_TRUE(stdfs::exists(archive / "2025" / "RE-2025-00002.xml"));
  EXPECT_TRUE(filesBelow(archive / kJournalFolder).empty());
  EXPECT_TRUE(verifyArchive(bert->registerRows(), archive).ok());
  EXPECT_TRUE(verifyArchive(anna->registerRows(), archive).ok());
}

// The data folder and the database are the owner's alone; a private archive too, while a folder
// fixed for several users stays readable by them. Issued files lose every write permission.
TEST(ArchivePermissions, PrivateUnlessTheAdministratorFixedTheFolder) {
  TempDir tmp;
  const mode_t old = ::umask(022);
  auto store = store::Store::open(tmp / "neu" / "daten");
  EXPECT_EQ(modeOf(tmp / "neu"), "0700");
  EXPECT_EQ(modeOf(tmp / "neu" / "daten"), "0700");
  EXPECT_EQ(modeOf(store->databasePath()), "0600");

  finalizeInvoice(*store, tmp / "privat", ciiRequest("RE-2025-00001"));
  EXPECT_EQ(modeOf(tmp / "privat"), "0700");
  EXPECT_EQ(modeOf(tmp / "privat" / "2025"), "0700");
  EXPECT_EQ(modeOf(tmp / "privat" / kJournalFolder), "0700");
  EXPECT_EQ(modeOf(tmp / "privat" / "2025" / "RE-2025-00001.xml"), "0400");

  ::setenv("QUITTEL_ARCHIVE", (tmp / "geteilt").c_str(), 1);
  finalizeInvoice(*store, tmp / "geteilt", ciiRequest("RE-2025-00002"));
  ::unsetenv("QUITTEL_ARCHIVE");
  EXPECT_EQ(modeOf(tmp / "geteilt"), "0755");
  EXPECT_EQ(modeOf(tmp / "geteilt" / "2025"), "0755");
  EXPECT_EQ(modeOf(tmp / "geteilt" / "2025" / "RE-2025-00002.xml"), "0444");
  ::umask(old);
}

}  // namespace
}  // namespace quittel::core
