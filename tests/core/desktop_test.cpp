#include "platform/desktop.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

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

// The bounded run reports the exit code, a program that runs on, and one that cannot start,
// and never waits longer than allowed.
TEST(Process, RunWithinIsBounded) {
  using namespace std::chrono_literals;
  const auto ended = runWithin({"sh", "-c", "exit 3"}, 5000ms);
  EXPECT_TRUE(ended.started);
  EXPECT_FALSE(ended.stillRunning);
  EXPECT_EQ(ended.exitCode, 3);
  EXPECT_EQ(runWithin({"true"}, 5000ms).exitCode, 0);
  const auto began = std::chrono::steady_clock::now();
  const auto running = runWithin({"sleep", "3"}, 200ms);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
  EXPECT_TRUE(running.started);
  EXPECT_TRUE(running.stillRunning);
  EXPECT_FALSE(runWithin({"quittel-gibt-es-nicht"}, 200ms).started);
}

// Only mail programs that take an attachment on their command line get a draft command; user
// text in it is percent-encoded, so it can neither be an option nor break the compose syntax.
TEST(Desktop, MailDraftCommands) {
  EXPECT_EQ(mailProgramOf("thunderbird.desktop"), MailProgram::Thunderbird);
  EXPECT_EQ(mailProgramOf("net.thunderbird.Thunderbird.desktop"), MailProgram::Thunderbird);
  EXPECT_EQ(mailProgramOf("org.gnome.Evolution.desktop"), MailProgram::Evolution);
  EXPECT_EQ(mailProgramOf("org.kde.kmail2.desktop"), MailProgram::Unknown);
  EXPECT_EQ(mailProgramOf(""), MailProgram::Unknown);

  const std::string subject = "--version', body='x";
  const auto tb = mailDraftCommand(MailProgram::Thunderbird, "a@b.de", subject, "Zeile 1,\nü", "/a r/RE-1.pdf");
  ASSERT_TRUE(tb.has_value());
  EXPECT_EQ(*tb, (std::vector<std::string>{
                     "thunderbird", "-compose",
                     "to=a%40b.de,subject=--version%27%2C%20body%3D%27x,body=Zeile%201%2C%0A%C3%BC,"
                     "attachment='file:///a%20r/RE-1.pdf'"}));
  const auto noRecipient = mailDraftCommand(MailProgram::Thunderbird, "", "S", "B", "/r.pdf");
  EXPECT_EQ(noRecipient->back(), "subject=S,body=B,attachment='file:///r.pdf'");

  const auto evo = mailDraftCommand(MailProgram::Evolution, "a@b.de", "--help", "B", "/a r/RE-1.pdf");
  ASSERT_TRUE(evo.has_value());
  EXPECT_EQ(*evo, (std::vector<std::string>{
                      "evolution", "mailto:a%40b.de?subject=--help&body=B&attach=file%3A%2F%2F%2Fa%2520r%2FRE-1.pdf"}));
  EXPECT_FALSE(mailDraftCommand(MailProgram::Unknown, "a@b.de", "S", "B", "/r.pdf").has_value());
}

// The draft route on a desktop whose programs are stand-ins on PATH: success only when the
// default mail program takes the attachment and does not fail; a mail program that stays
// open is not waited for; any other default mail program gets no draft route at all.
TEST(Desktop, MailDraftRouteJudgesWhatHappened) {
  using namespace std::chrono_literals;
  testing::TempDir tmp;
  const auto bin = tmp / "bin";
  stdfs::create_directories(bin);
  const auto script = [&](const std::string& name, const std::string& text) {
    std::ofstream(bin / name) << "#!/bin/sh\n" << text << "\n";
    stdfs::permissions(bin / name, stdfs::perms::owner_all);
  };
  const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  const auto handler = [&](const std::string& id) { script("xdg-mime", "echo " + id); };
  const auto args = tmp / "args";

  handler("thunderbird.desktop");
  script("thunderbird", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args.string() + "'");
  EXPECT_TRUE(composeMailDraft("a@b.de", "--version", "B", "/r/RE-1.pdf", 5000ms));
  std::ifstream recorded(args);
  const std::string text((std::istreambuf_iterator<char>(recorded)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "-compose\nto=a%40b.de,subject=--version,body=B,attachment='file:///r/RE-1.pdf'\n");

  script("thunderbird", "exit 1");
  EXPECT_FALSE(composeMailDraft("", "S", "B", "/r/RE-1.pdf", 5000ms));

  script("thunderbird", "exec sleep 3");
  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(composeMailDraft("", "S", "B", "/r/RE-1.pdf", 300ms));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);

  // xdg-email would "succeed" for these while the attachment is dropped: no draft route.
  handler("org.kde.kmail2.desktop");
  EXPECT_FALSE(composeMailDraft("", "S", "B", "/r/RE-1.pdf", 5000ms));
  script("xdg-mime", "exit 4");
  EXPECT_FALSE(composeMailDraft("", "S", "B", "/r/RE-1.pdf", 5000ms));
  setenv("PATH", oldPath.c_str(), 1);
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
