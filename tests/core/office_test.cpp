// Office mode with a real server: a single workplace moved in, four seats issuing at once,
// seats killed in the middle of finalisation, and the server restarted while seats issue.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "core/archive_files.hpp"
#include "core/finalize.hpp"
#include "core/office_import.hpp"
#include "core/verify.hpp"
#include "crash_request.hpp"
#include "fixtures.hpp"
#include "pg_support.hpp"
#include "store/numbering.hpp"
#include "store/templates.hpp"
#include "util/error.hpp"

namespace quittel::core {
namespace {

template <class F>
std::string codeOf(F&& f) {
  try {
    f();
    return "";
  } catch (const CommandError& e) {
    return e.code();
  }
}

// One office_seat process with its standard output on a pipe.
class Seat {
 public:
  Seat(const std::string& conninfo, const stdfs::path& archive, const std::string& count, const std::string& kind) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execl(QUITTEL_OFFICE_SEAT, QUITTEL_OFFICE_SEAT, conninfo.c_str(), archive.c_str(), count.c_str(), kind.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    fd_ = out[0];
  }
  ~Seat() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  // Waits until the seat is connected ("r").
  bool ready() {
    char byte = 0;
    return ::read(fd_, &byte, 1) == 1 && byte == 'r';
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // Waits for the end: the exit status and the summary line (issued, taken meanwhile, away).
  struct Summary {
    int exit = -1;
    long issued = 0, taken = 0, away = 0;
  };
  Summary finish() {
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd_, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    Summary s;
    s.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream in(text.substr(text.find('\n') == std::string::npos ? text.size() : text.find('\n')));
    in >> s.issued >> s.taken >> s.away;
    return s;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

// The register as a fifth process reads it: gap-free numbers in issue order, the chain and every file verified.
void expectCleanRegister(const std::string& conninfo, const stdfs::path& archive, std::size_t atLeast) {
  auto store = store::Store::openOffice(conninfo);
  const auto rows = store->registerRows();
  ASSERT_GE(rows.size(), atLeast);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].number, store::formatInvoiceNumber("2025", i + 1)) << "row " << i;
    if (i > 0) {
      EXPECT_LT(rows[i - 1].seq, rows[i].seq);
    }
  }
  EXPECT_EQ(store->lastNumber("2025"), static_cast<std::int64_t>(rows.size()));
  const auto verified = verifyArchive(rows, archive, true);
  EXPECT_TRUE(verified.ok()) << verified.toJson().dump();
}

class OfficeFinalize : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto server = testing::testServer();
    if (!server) GTEST_SKIP() << testing::kNoTestServer;
    db.emplace(*server);
    store::Store::initOffice(db->conninfo(), "Muster GmbH");
  }
  testing::TempDir tmp;
  std::optional<testing::PgDatabase> db;
};

}  // namespace

// A single workplace moves in: register, chain, numbering, master data and templates continue in the office.
TEST_F(OfficeFinalize, ImportContinuesTheSingleRegister) {
  const auto single = tmp / "einzelplatz";
  const auto archive = tmp / "archiv";
  std::string singleId;
  {
    auto s = store::Store::open(single);
    singleId = s->registerId();
    for (int i = 1; i <= 3; ++i) finalizeInvoice(*s, archive, testing::ciiRequest(store::formatInvoiceNumber("2025", i)));
    finalizeInvoice(*s, archive, testing::ciiRequest("2025/17"));
    s->sellerSave(R"({"name":"Muster GmbH"})");
    s->saveRecord(store::Kind::Customer, "k1", R"({"id":"k1","name":"Anna"})");
    s->saveRecord(store::Kind::Article, "a1", R"({"id":"a1","name":"Schraube"})");
    store::saveTemplate(store::templateFolder(single), "t1", R"({"id":"t1"})");
  }
  auto office = store::Store::openOffice(db->conninfo());
  const auto result = importIntoOffice(*office, single, archive);
  EXPECT_EQ(result.invoices, 4);
  EXPECT_EQ(result.fileProblems, 0u);
  EXPECT_EQ(office->registerId(), singleId);
  EXPECT_EQ(office->nextNumber("2025"), "RE-2025-00004");
  EXPECT_EQ(finalizeInvoice(*office, archive, testing::ciiRequest("RE-2025-00004")).number, "RE-2025-00004");
  auto seat = store::Store::openOffice(db->conninfo());
  const auto rows = seat->registerRows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[3].number, "2025/17");
  EXPECT_EQ(rows[4].prevHash, rows[3].chainHash);
  EXPECT_TRUE(verifyArchive(rows, archive, true).ok());
  EXPECT_EQ(seat->sellerGet(), R"({"name":"Muster GmbH"})");
  EXPECT_EQ(seat->listRecords(store::Kind::Customer), std::vector<std::string>{R"({"id":"k1","name":"Anna"})"});
  EXPECT_EQ(seat->listRecords(store::Kind::Article).size(), 1u);
  EXPECT_EQ(seat->listTemplates(), std::vector<std::string>{R"({"id":"t1"})"});
  // Only into an empty office database.
  EXPECT_EQ(codeOf([&] { importIntoOffice(*seat, single, archive); }), "office-not-empty");
  EXPECT_EQ(codeOf([&] { importIntoOffice(*seat, tmp / "nichts", archive); }), "office-import-missing");
}

// A register whose chain was altered is not moved in; nothing reaches the office database.
TEST_F(OfficeFinalize, ImportRefusesABrokenChain) {
  const auto single = tmp / "einzelplatz";
  const auto archive = tmp / "archiv";
  {
    auto s = store::Store::open(single);
    for (int i = 1; i <= 2; ++i) finalizeInvoice(*s, archive, testing::ciiRequest(store::formatInvoiceNumber("2025", i)));
  }
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((single / "quittel.db").c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "UPDATE invoice SET total = '1.00' WHERE seq = 1", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
  auto office = store::Store::openOffice(db->conninfo());
  EXPECT_EQ(codeOf([&] { importIntoOffice(*office, single, archive); }), "office-import-chain");
  EXPECT_TRUE(office->registerRows().empty());
}

// Four seats issue 50 invoices each at once: 200 consecutive numbers, no duplicate, the chain verifies from a fifth process.
TEST_F(OfficeFinalize, FourSeatsIssueConcurrently) {
  const auto archive = tmp / "archiv";
  std::vector<std::unique_ptr<Seat>> seats;
  for (int i = 0; i < 4; ++i) seats.push_back(std::make_unique<Seat>(db->conninfo(), archive, "50", "xml"));
  long issued = 0, taken = 0;
  for (auto& seat : seats) {
    const auto s = seat->finish();
    EXPECT_EQ(s.exit, 0);
    EXPECT_EQ(s.issued, 50);
    issued += s.issued;
    taken += s.taken;
  }
  EXPECT_EQ(issued, 200);
  expectCleanRegister(db->conninfo(), archive, 200);
  std::printf("[ office   ] 4 seats x 50: 200 issued, %ld numbers taken meanwhile and issued anew\n", taken);
}

// Seats killed with SIGKILL at random points of finalisation while another seat issues: no gap, no duplicate, no block.
TEST_F(OfficeFinalize, KilledSeatsLeaveNoGap) {
  const auto archive = tmp / "archiv";
  std::mt19937 rng(20251215);
  Seat steady(db->conninfo(), archive, "forever", "pdf");
  ASSERT_TRUE(steady.ready());
  int kills = 0;
  for (int round = 0; round < 60; ++round) {
    Seat victim(db->conninfo(), archive, "forever", "pdf");
    ASSERT_TRUE(victim.ready());
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 150000)(rng)));
    victim.kill();
    ++kills;
  }
  steady.kill();
  ++kills;
  // The next seat recovers what the killed ones left and its number follows the last one.
  auto store = store::Store::openOffice(db->conninfo());
  const auto next = store->nextNumber("2025");
  EXPECT_EQ(finalizeInvoice(*store, archive, testing::crashRequest(next)).number, next);
  expectCleanRegister(db->conninfo(), archive, 2);
  EXPECT_TRUE(stdfs::is_empty(archive / kJournalFolder));
  std::printf("[ office   ] %d kills, %zu invoices issued\n", kills, store->registerRows().size());
}

// The server restarted while two seats issue: they meet "office-offline", try again, and nothing is lost.
TEST(OfficeRestart, SeatsCarryOnAfterAServerRestart) {
  if (!testing::testServer()) GTEST_SKIP() << testing::kNoTestServer;
  // A server of its own: the restart must not disturb the other tests' server.
  testing::TempDir tmp;
  const std::string script = std::string(QUITTEL_SOURCE_DIR) + "/scripts/pg-server";
  const std::string dir = (stdfs::temp_directory_path() / ("quittel-pg-restart-" + std::to_string(::getpid()))).string();
  FILE* p = ::popen((script + " start " + dir).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[512] = {0};
  const bool started = std::fgets(line, sizeof line, p) != nullptr;
  ::pclose(p);
  ASSERT_TRUE(started) << "scripts/pg-server could not start a server";
  std::string server(line);
  while (!server.empty() && server.back() == '\n') server.pop_back();
  struct Stop {
    std::string script, dir;
    ~Stop() { std::system((script + " stop " + dir).c_str()); }
  } stop{script, dir};

  store::Store::initOffice(server, "");
  const auto archive = tmp / "archiv";
  Seat a(server, archive, "100", "xml"), b(server, archive, "100", "xml");
  ASSERT_TRUE(a.ready());
  ASSERT_TRUE(b.ready());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(std::system((script + " restart " + dir).c_str()), 0);
  const auto sa = a.finish(), sb = b.finish();
  EXPECT_EQ(sa.exit, 0);
  EXPECT_EQ(sb.exit, 0);
  EXPECT_EQ(sa.issued + sb.issued, 200);
  EXPECT_GT(sa.away + sb.away, 0) << "the restart went unnoticed";
  expectCleanRegister(server, archive, 200);
  std::printf("[ office   ] restart: %ld failed tries while the server was away, 200 issued\n", sa.away + sb.away);
}

}  // namespace quittel::core
