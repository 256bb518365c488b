#include "platform/desktop.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fixtures.hpp"
#include "platform/process.hpp"
#include "util/fs.hpp"

namespace quittel::platform {
namespace {

// Arguments reach the program as they are: shell syntax in them stays plain text.
TEST(Process, ArgumentsAndEnvironmentAreData) {
  const std::string hostile = "a b; echo pwned $(id) `id` \"' | > /tmp/x";
  const auto r = runAndWait({"printf", "%s|%s", hostile, "$QTL_X"}, {{"QTL_X", "$(id)"}}, true);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, hostile + "|$QTL_X");
  const auto env = runAndWait({"printenv", "QTL_X"}, {{"QTL_X", "x; y"}}, true);
  EXPECT_EQ(env.output, "x; y\n");
  const auto limited = runAndWait({"printf", "123456"}, {}, true, 4);
  EXPECT_EQ(limited.output, "1234");
}

// Missing programs are not started; exit codes are reported.
TEST(Process, StartFailuresAndExitCodes) {
  EXPECT_FALSE(runAndWait({"quittel-gibt-es-nicht"}).started);
  EXPECT_FALSE(runAndWait({}).started);
  const auto r = runAndWait({"false"});
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(launchDetached({"quittel-gibt-es-nicht"}));
  EXPECT_TRUE(launchDetached({"true"}));
}

// File URIs carry no quote, comma or blank, whatever the path holds.
TEST(Desktop, FileUriEncoding) {
  EXPECT_EQ(fileUri("/home/anna/Rechnungen/2025/RE-1.pdf"), "file:///home/anna/Rechnungen/2025/RE-1.pdf");
  EXPECT_EQ(fileUri("/a b/c',\"d\xC3\xBC"), "file:///a%20b/c%27%2C%22d%C3%BC");
}

// Read-only removes every write permission; links are recognised without being followed.
TEST(Desktop, ReadOnlyAndLinks) {
  testing::TempDir tmp;
  ASSERT_TRUE(fs::writeFileAtomic(tmp / "a.xml", "x"));
  ASSERT_TRUE(makeReadOnly(tmp / "a.xml"));
  struct stat st {};
  ASSERT_EQ(::stat((tmp / "a.xml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_NE(st.st_mode & 0400, 0u);
  EXPECT_FALSE(makeReadOnly(tmp / "none"));
  stdfs::create_symlink(tmp / "a.xml", tmp / "link");
  stdfs::create_directory_symlink(tmp.path(), tmp / "dirlink");
  EXPECT_TRUE(isSymbolicLink(tmp / "link"));
  EXPECT_TRUE(isSymbolicLink(tmp / "dirlink"));
  EXPECT_FALSE(isSymbolicLink(tmp / "a.xml"));
  EXPECT_FALSE(isSymbolicLink(tmp / "none"));
}

// Without a picker program beside the executable, or without a display, the picker fails
// (the command then answers "archive-dialog") instead of reporting a cancel.
TEST(Desktop, PickerFailsWithoutDisplay) {
  EXPECT_EQ(systemDesktop().pickFolder("Titel", "/").outcome, FolderChoice::Outcome::Failed);
#ifdef QUITTEL_FOLDER_PICKER
  const auto r = runAndWait({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", QUITTEL_FOLDER_PICKER}, {}, true);
  EXPECT_TRUE(r.started);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.output, "");
#endif
}

}  // namespace
}  // namespace quittel::platform
