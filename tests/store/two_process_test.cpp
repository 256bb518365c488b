// Two quittel processes on one data directory: SQLite's locks serialise them, nothing is lost,
// and a writer that cannot get the lock gives up with "store" after the five-second timeout.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"
#include "util/json.hpp"

extern char** environ;

using quittel::Json;
using quittel::testing::RawDb;
using quittel::testing::ScopedEnv;
using quittel::testing::TempDir;
using Clock = std::chrono::steady_clock;

namespace {

// One running `quittel call` process with its standard output on a pipe.
class Quittel {
 public:
  Quittel(const std::string& command, const Json& args) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const std::string exe = QUITTEL_EXE, argsText = args.dump();
    std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>("call"),
                               const_cast<char*>(command.c_str()), const_cast<char*>(argsText.c_str()), nullptr};
    start_ = Clock::now();
    const int rc = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
    if (rc != 0) throw std::runtime_error("spawn " + exe);
  }
  ~Quittel() {
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0 && !done_) ::waitpid(pid_, nullptr, 0);
  }
  // Waits for the end: exit code, printed answer, seconds taken.
  struct Result {
    int exit;
    std::string output;
    double seconds;
  };
  Result wait() {
    std::string output;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out_, buf, sizeof buf)) > 0) output.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    ::waitpid(pid_, &status, 0);
    done_ = true;
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output, seconds};
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool done_ = false;
  Clock::time_point start_;
};

Json saveArgs(const std::string& id) {
  return Json{{"id", id}, {"json", Json{{"id", id}, {"name", "Kunde " + id}}.dump()}};
}

class TwoProcesses : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv data{"QUITTEL_DATA", (dir / "data").string()};
  std::filesystem::path db() const { return dir / "data" / "quittel.db"; }
};

}  // namespace

// Many processes saving at once on a fresh data directory: every save succeeds and every record is kept.
TEST_F(TwoProcesses, ConcurrentSavesAreSerialisedAndNothingIsLost) {
  std::vector<std::unique_ptr<Quittel>> running;
  for (int i = 0; i < 16; ++i) running.push_back(std::make_unique<Quittel>("customer_save", saveArgs("k" + std::to_string(i))));
  for (auto& p : running) {
    const auto r = p->wait();
    EXPECT_EQ(r.exit, 0) << r.output;
    EXPECT_EQ(r.output, "null");
  }
  Quittel list("customer_list", Json::object());
  const auto r = list.wait();
  ASSERT_EQ(r.exit, 0);
  EXPECT_EQ(Json::parse(r.output).size(), 16u);
  RawDb raw(db());
  EXPECT_EQ(raw.integer("PRAGMA user_version"), 1);
}

// A writer waits while another connection holds the write lock and goes on as soon as it is released.
TEST_F(TwoProcesses, WriterWaitsForTheLock) {
  Quittel first("customer_save", saveArgs("first"));
  ASSERT_EQ(first.wait().exit, 0);
  RawDb holder(db());
  holder.mustExec("BEGIN IMMEDIATE");
  holder.mustExec("INSERT INTO customer VALUES ('held', 'Gehalten', '{\"id\":\"held\",\"name\":\"Gehalten\"}', 0)");
  Quittel second("customer_save", saveArgs("second"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  holder.mustExec("COMMIT");
  const auto r = second.wait();
  EXPECT_EQ(r.exit, 0) << r.output;
  EXPECT_GE(r.seconds, 1.4);
  EXPECT_EQ(holder.integer("SELECT count(*) FROM customer"), 3);
}

// When the lock is not released, the writer answers "store" only after the five-second timeout and stores nothing.
TEST_F(TwoProcesses, LoserAnswersStoreAfterTheTimeout) {
  Quittel first("number_next", Json{{"year", "2025"}});
  ASSERT_EQ(first.wait().output, "\"RE-2025-00001\"");
  RawDb holder(db());
  holder.mustExec("BEGIN IMMEDIATE");
  Quittel loser("customer_save", saveArgs("loser"));
  const auto r = loser.wait();
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(r.output, "store");
  EXPECT_GE(r.seconds, 4.9);
  EXPECT_LT(r.seconds, 30.0);
  // Readers are not blocked by the writer (write-ahead log).
  Quittel reader("number_next", Json{{"year", "2025"}});
  const auto read = reader.wait();
  EXPECT_EQ(read.exit, 0);
  EXPECT_LT(read.seconds, 4.0);
  holder.mustExec("ROLLBACK");
  EXPECT_EQ(holder.integer("SELECT count(*) FROM customer"), 0);
}
