#include "core/verify.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/finalize.hpp"
#include "fixtures.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"

namespace quittel::core {
namespace {

using testing::ciiRequest;
using testing::TempDir;
using testing::zugferdRequest;

class Verify : public ::testing::Test {
 protected:
  TempDir tmp;
  stdfs::path archive = tmp / "archiv";
  std::shared_ptr<store::Store> store = store::Store::open(tmp / "daten");
  sqlite3* db = nullptr;

  void SetUp() override {
    for (int i = 1; i <= 3; ++i) finalizeInvoice(*store, archive, zugferdRequest("RE-2025-0000" + std::to_string(i)));
    ASSERT_EQ(sqlite3_open(store->databasePath().c_str(), &db), SQLITE_OK);
  }
  void TearDown() override { sqlite3_close(db); }
  void sql(const char* text) { ASSERT_EQ(sqlite3_exec(db, text, nullptr, nullptr, nullptr), SQLITE_OK) << text; }
  VerifyResult verify() { return verifyArchive(store->registerRows(), archive, true); }
  std::string full(const std::string& rel) { return (archive / rel).string(); }
};

// An intact archive of three invoices.
TEST_F(Verify, IntactArchive) {
  const auto r = verify();
  EXPECT_EQ(r.checked, 3u);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.toJson().dump(), R"({"checked":3,"ok":true,"problems":[]})");
}

// A deleted PDF is one "missing" with its full path.
TEST_F(Verify, DeletedPdfIsMissing) {
  stdfs::remove(archive / "2025/RE-2025-00002.pdf");
  const auto r = verify();
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.toJson()["problems"][0].dump(),
            Json({{"number", "RE-2025-00002"}, {"kind", "missing"}, {"file", full("2025/RE-2025-00002.pdf")}}).dump());
}

// One changed byte is one "changed"; the chain stays intact.
TEST_F(Verify, ChangedByteIsChanged) {
  const auto path = archive / "2025/RE-2025-00003.xml";
  stdfs::permissions(path, stdfs::perms::owner_write, stdfs::perm_options::add);
  auto text = *fs::readFile(path);
  text[10] ^= 1;
  ASSERT_TRUE(fs::writeFileAtomic(path, text));
  const auto r = verify();
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].kind, "changed");
  EXPECT_EQ(r.problems[0].file, full("2025/RE-2025-00003.xml"));
}

// An edited buyer is one "chain" for that row only.
TEST_F(Verify, EditedBuyerIsOneChainProblem) {
  sql("UPDATE invoice SET buyer = 'Fremd' WHERE number = 'RE-2025-00002'");
  const auto r = verify();
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].number, "RE-2025-00002");
  EXPECT_EQ(r.problems[0].kind, "chain");
  EXPECT_FALSE(r.problems[0].file.has_value());
  EXPECT_TRUE(r.toJson()["problems"][0]["file"].is_null());
}

// A deleted middle row is one "chain" for its follower; its files are left without a row.
TEST_F(Verify, DeletedMiddleRowBlamesTheFollower) {
  sql("PRAGMA foreign_keys = OFF; DELETE FROM invoice_event WHERE number = 'RE-2025-00002';"
      "DELETE FROM invoice WHERE number = 'RE-2025-00002'");
  const auto r = verify();
  EXPECT_EQ(r.checked, 2u);
  ASSERT_EQ(r.problems.size(), 3u);
  EXPECT_EQ(r.problems[0].number, "RE-2025-00003");
  EXPECT_EQ(r.problems[0].kind, "chain");
  EXPECT_EQ(r.problems[1].kind, "unreferenced");
  EXPECT_EQ(r.problems[1].file, full("2025/RE-2025-00002.pdf"));
  EXPECT_EQ(r.problems[2].file, full("2025/RE-2025-00002.xml"));
}

// Deleting the last row leaves the chain intact, but its files prove the deletion; only files
// named as finalisation names them count, leftovers of interrupted attempts do not.
TEST_F(Verify, DeletedLastRowLeavesUnreferencedFiles) {
  sql("PRAGMA foreign_keys = OFF; DELETE FROM invoice_event WHERE number = 'RE-2025-00003';"
      "DELETE FROM invoice WHERE number = 'RE-2025-00003'");
  stdfs::create_directories(archive / ".quittel-journal");
  ASSERT_TRUE(fs::writeFileAtomic(archive / ".quittel-journal/ab12.json",
                                  R"({"attempt":"ab12","number":"RE-2025-00004","files":["2025/RE-2025-00004.xml"]})"));
  for (const char* name : {"2025/RE-2025-00004.xml", "2025/RE-2025-00005.xml.abgebrochen-ab34", "2025/notiz.txt",
                           "Export/Rechnungsliste-1.csv", "20x5/RE-2025-00006.xml", "2025/.versteckt.xml"}) {
    stdfs::create_directories((archive / name).parent_path());
    ASSERT_TRUE(fs::writeFileAtomic(archive / name, "x"));
  }
  const auto r = verify();
  EXPECT_EQ(r.checked, 2u);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.toJson()["problems"].dump(),
            Json::array({Json({{"number", ""}, {"kind", "unreferenced"}, {"file", full("2025/RE-2025-00003.pdf")}}),
                         Json({{"number", ""}, {"kind", "unreferenced"}, {"file", full("2025/RE-2025-00003.xml")}})})
                .dump());
  // In a folder shared by several registers another register's files are recorded by no row of
  // this one: there the check is left out.
  EXPECT_TRUE(verifyArchive(store->registerRows(), archive, false).ok());
}

// An unreadable files column is one "chain" and no file problems.
TEST_F(Verify, UnreadableFilesColumn) {
  sql("UPDATE invoice SET files = '[{\"path\":1}' WHERE number = 'RE-2025-00001'");
  stdfs::remove(archive / "2025/RE-2025-00001.pdf");
  const auto r = verify();
  ASSERT_EQ(r.problems.size(), 2u);
  EXPECT_EQ(r.problems[0].number, "RE-2025-00001");
  EXPECT_EQ(r.problems[0].kind, "chain");
  EXPECT_EQ(r.problems[1].kind, "unreferenced");
  EXPECT_EQ(r.problems[1].file, full("2025/RE-2025-00001.xml"));
}

// An empty register is fine whatever the folder holds; a folder at a file's place is missing.
TEST(VerifyEmpty, EmptyRegisterAndUnreadableFiles) {
  TempDir tmp;
  EXPECT_EQ(verifyArchive({}, tmp.path()).toJson().dump(), R"({"checked":0,"ok":true,"problems":[]})");
  stdfs::create_directories(tmp / "2025/x.xml");
  EXPECT_EQ(sha256OfFile(tmp / "2025/x.xml"), std::nullopt);
  EXPECT_EQ(sha256OfFile(tmp / "none"), std::nullopt);
}

// The CSV list: BOM, header, CRLF, quoted text fields, formula escape, German date and total.
TEST(RegisterCsv, Format) {
  store::RegisterRow row;
  row.number = "RE-1";
  row.issueDate = "2025-03-07";
  row.buyer = "=SUM(A1) \"X\"";
  row.total = "1234.50";
  row.currency = "EUR";
  row.format = "xrechnung-cii";
  row.status = "final";
  row.files = {{"2025/a.pdf", ""}, {"2025/a.xml", ""}};
  const auto csv = registerCsv({row}, "/arch");
  EXPECT_EQ(csv,
            "\xEF\xBB\xBFRechnungsnummer;Rechnungsdatum;Kunde;Betrag;W\xC3\xA4hrung;Format;Status;Dateien\r\n"
            "\"RE-1\";\"07.03.2025\";\"'=SUM(A1) \"\"X\"\"\";1234,50;\"EUR\";\"xrechnung-cii\";\"final\";"
            "\"/arch/2025/a.pdf | /arch/2025/a.xml\"\r\n");
  for (const char* lead : {"+", "-", "@", "\t", "\r"}) {
    EXPECT_EQ(csvTextField(std::string(lead) + "x"), "\"'" + std::string(lead) + "x\"");
  }
  EXPECT_EQ(csvTextField(""), "\"\"");
}

// Containment: inside (also the folder itself) passes canonically; outside, "..", relative
// missing paths and links leading out are refused.
TEST(RequireInArchive, Containment) {
  TempDir tmp;
  const auto archive = tmp / "archiv";
  stdfs::create_directories(archive / "2025");
  stdfs::create_directories(tmp / "archiv-nebenan");
  ASSERT_TRUE(fs::writeFileAtomic(archive / "2025/a.xml", "x"));
  ASSERT_TRUE(fs::writeFileAtomic(tmp / "archiv-nebenan/b.xml", "x"));
  stdfs::create_symlink(tmp / "archiv-nebenan/b.xml", archive / "2025/link.xml");
  EXPECT_EQ(requireInArchive(archive, archive / "2025/./a.xml"), stdfs::canonical(archive / "2025/a.xml"));
  EXPECT_EQ(requireInArchive(archive, archive), stdfs::canonical(archive));
  for (const auto& bad : {tmp / "archiv-nebenan/b.xml", archive / "../archiv-nebenan/b.xml",
                          stdfs::path("gibt-es-nicht.xml"), archive / "2025/link.xml", stdfs::path("/")}) {
    try {
      requireInArchive(archive, bad);
      ADD_FAILURE() << bad;
    } catch (const CommandError& e) {
      EXPECT_EQ(e.code(), "archive-path") << bad;
    }
  }
}

}  // namespace
}  // namespace quittel::core
