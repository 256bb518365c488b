/*
 * Runs the pending_import command against a real inbox folder below the temporary directory. The
 * fixture points LOCALAPPDATA there, and run() passes its arguments through AppState as the
 * command would find them at start-up. The answer is null, the file's text or an error code. Files
 * must be in place before run() is called, since the outcome depends on what is on disk.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "commands/command.hpp"

namespace stdfs = std::filesystem;
using quittel::AppState;
using quittel::Json;
using quittel::commands::call;

namespace {

class PendingImport : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart; remove_all then clears what
    // an aborted run with the same id left.
    root = stdfs::temp_directory_path() / ("quittel-inbox-" + std::to_string(getpid()));
    stdfs::remove_all(root);
    inbox = root / "local" / "Quittel" / "inbox";
    stdfs::create_directories(inbox);
    setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
  }
  void TearDown() override {
    stdfs::remove_all(root);
    unsetenv("LOCALAPPDATA");
  }
  // Binary mode keeps the exact bytes, which the size and encoding cases need. The temporary
  // stream closes at the end of the statement, so the file is complete before the command reads
  // it.
  static void write(const stdfs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  // Each call gets a new state, so a file counts as read because of its marker on disk, not
  // through memory.
  quittel::commands::Outcome run(std::vector<std::string> args) {
    AppState state;
    state.args = std::move(args);
    return call(state, "pending_import", Json::object());
  }
  stdfs::path root, inbox;
};

}  // namespace

// Without a hand-over the answer is null and the inbox is not needed.
TEST_F(PendingImport, NoSwitchMeansNothing) {
  stdfs::remove_all(root);
  EXPECT_TRUE(run({}).value.is_null());
  EXPECT_TRUE(run({"--other", "x"}).value.is_null());
  // The last switch decides: it has no value, so the earlier a.json is not used either.
  EXPECT_TRUE(run({"--import", "a.json", "--import"}).value.is_null());
}

// A file in the inbox is handed over once and then carries the read marker.
TEST_F(PendingImport, ReadsOnceAndMarks) {
  stdfs::create_directories(inbox / "sub");
  write(inbox / "sub" / "rechnung.json", R"({"schema":"quittel-import/1"})");
  auto first = run({"--import", "ignored.json", "--import", (inbox / "sub" / "rechnung.json").string()});
  ASSERT_TRUE(first.ok) << first.value;
  EXPECT_EQ(first.value, R"({"schema":"quittel-import/1"})");
  EXPECT_TRUE(stdfs::exists(inbox / "sub" / "rechnung.gelesen"));
  EXPECT_FALSE(stdfs::exists(inbox / "sub" / "rechnung.json"));
  EXPECT_EQ(run({"--import", (inbox / "sub" / "rechnung.json").string()}).value, "import-missing");
}

// Refusals: outside the inbox (also via ".." and links), wrong extensions, size, encoding, and
// files that exist but cannot be read (a folder, no permission).
TEST_F(PendingImport, Refusals) {
  // This file exists and is readable, so its refusal can only come from where it lies.
  write(root / "outside.json", "{}");
  write(inbox / "upper.JSON", "{}");
  write(inbox / ".json", "{}");
  // C3 opens a two-byte UTF-8 sequence, but 28 cannot continue it.
  write(inbox / "bad.json", "\xC3\x28");
  stdfs::create_symlink(root / "outside.json", inbox / "link.json");
  // The limit is 5 * 1024 * 1024 = 5,242,880 bytes inclusive; one byte more is too large.
  write(inbox / "exact.json", std::string(5'242'880, ' '));
  write(inbox / "big.json", std::string(5'242'881, ' '));
  stdfs::create_directories(inbox / "folder.json");
  write(inbox / "locked.json", "{}");
  stdfs::permissions(inbox / "locked.json", stdfs::perms::none);
  const bool canReadLocked = ::access((inbox / "locked.json").c_str(), R_OK) == 0;  // root reads anyway

  // A null code skips the case. The three ".." climb from inbox over Quittel and local to root,
  // where outside.json really exists.
  struct Case {
    stdfs::path path;
    const char* code;
  } cases[] = {
      {inbox / ".." / ".." / ".." / "outside.json", "import-forbidden"},
      {inbox / "link.json", "import-forbidden"},
      {inbox / "upper.JSON", "import-forbidden"},
      {inbox / ".json", "import-forbidden"},
      {inbox / "missing.json", "import-missing"},
      {inbox / "big.json", "import-too-large"},
      {inbox / "bad.json", "import-read"},
      {inbox / "folder.json", "import-read"},
      {inbox / "locked.json", canReadLocked ? nullptr : "import-read"},
  };
  for (const auto& c : cases) {
    if (c.code == nullptr) continue;
    auto out = run({"--import", c.path.string()});
    EXPECT_FALSE(out.ok) << c.path;
    EXPECT_EQ(out.value, c.code) << c.path;
  }
  EXPECT_TRUE(stdfs::exists(inbox / "big.json"));  // refused files stay untouched
  EXPECT_TRUE(run({"--import", (inbox / "exact.json").string()}).ok);
}

// A missing inbox folder is its own error.
TEST_F(PendingImport, MissingInbox) {
  stdfs::remove_all(inbox);
  write(root / "x.json", "{}");
  // x.json also lies outside the inbox, yet the missing folder is what gets reported.
  EXPECT_EQ(run({"--import", (root / "x.json").string()}).value, "import-inbox");
}
