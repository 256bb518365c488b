#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "core/archive_files.hpp"
#include "core/finalize.hpp"
#include "core/verify.hpp"
#include "store/numbering.hpp"
#include "crash_request.hpp"
#include "util/fs.hpp"

namespace quittel::core {
namespace {

// A child issues invoices in a loop and is killed with SIGKILL at random moments, 220 times.
// Afterwards: verification is clean, every row has its files, numbers have no gap, the next
// number can be issued, and every file a killed attempt wrote is still there, set aside under
// a clear name, holding a prefix of what that attempt was writing.
TEST(CrashSafety, RandomKillsLoseNothing) {
  testing::TempDir tmp;
  const auto data = tmp / "daten";
  const auto archive = tmp / "archiv";
  store::Store::open(data);  // create the database before the first kill
  std::mt19937 rng(20251214);
  int killedWhileRunning = 0;
  for (int round = 0; round < 220; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(ready[1], 1);
      ::close(ready[0]);
      ::close(ready[1]);
      ::execl(QUITTEL_CRASH_CHILD, QUITTEL_CRASH_CHILD, data.c_str(), archive.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 120000)(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);
    ++killedWhileRunning;
  }
  EXPECT_EQ(killedWhileRunning, 220);

  auto store = store::Store::open(data);
  const auto next = store->nextNumber("2025");
  const auto last = finalizeInvoice(*store, archive, testing::crashRequest(next));  // also recovers
  EXPECT_EQ(last.number, next);

  const auto rows = store->registerRows();
  ASSERT_GE(rows.size(), 2u);
  const auto verified = verifyArchive(rows, archive);
  EXPECT_TRUE(verified.ok()) << verified.toJson().dump();
  std::set<std::string> referenced;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].number, store::formatInvoiceNumber("2025", i + 1));  // gap-free
    for (const auto& f : rows[i].files) {
      referenced.insert(f.path);
      EXPECT_EQ(stdfs::status(archive / f.path).permissions() & stdfs::perms::all &
                    (stdfs::perms::owner_write | stdfs::perms::group_write | stdfs::perms::others_write),
                stdfs::perms::none)
          << f.path << " is not read-only";
    }
  }
  EXPECT_EQ(store->lastNumber("2025"), static_cast<std::int64_t>(rows.size()));

  // Every file in the year folder is referenced or a set-aside leftover of a killed attempt.
  std::size_t asideCount = 0;
  for (const auto& entry : stdfs::directory_iterator(archive / "2025")) {
    const std::string name = entry.path().filename().string();
    if (referenced.count("2025/" + name)) continue;
    const auto marker = name.find(kAbortedMarker);
    ASSERT_NE(marker, std::string::npos) << "unexplained file " << name;
    ++asideCount;
    const std::string original = name.substr(0, marker);  // e.g. RE-2025-00017.pdf
    const std::string number = original.substr(0, original.size() - 4);
    const auto request = testing::crashRequest(number);
    const std::string expected = original.ends_with(".pdf") ? testing::crashPdf(number, request.xml) : request.xml;
    const auto got = fs::readFile(entry.path());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(expected.compare(0, got->size(), *got), 0) << name << " is not a prefix of its attempt's bytes";
  }
  EXPECT_TRUE(stdfs::is_empty(archive / kJournalFolder));
  std::printf("[ crash    ] %zu invoices issued, %zu leftovers set aside, 220 kills\n", rows.size(), asideCount);
}

}  // namespace
}  // namespace quittel::core
