#include "core/archive_move.hpp"

#include <gtest/gtest.h>

#include "core/archive_location.hpp"
#include "core/finalize.hpp"
#include "env.hpp"
#include "fixtures.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"

namespace quittel::core {
namespace {

using testing::TempDir;

struct PickerDesktop : platform::Desktop {
  platform::FolderChoice choice;
  int shown = 0;
  void showInFileManager(const stdfs::path&) override {}
  bool composeMailWithAttachment(const std::string&, const std::string&, const std::string&,
                                 const stdfs::path&) override {
    return false;
  }
  void openUri(const std::string&) override {}
  platform::FolderChoice pickFolder(const std::string& title, const stdfs::path&) override {
    EXPECT_EQ(title, "Ordner f\xC3\xBCr Ihre Rechnungen w\xC3\xA4hlen");
    ++shown;
    return choice;
  }
};

class Move : public ::testing::Test {
 protected:
  TempDir tmp;
  std::map<std::string, std::string> vars{{"QUITTEL_DATA", (tmp / "daten").string()},
                                          {"USERPROFILE", (tmp / "profil").string()}};
  platform::EnvLookup env = testing::envOf(vars);
  std::shared_ptr<store::Store> store = store::Store::open(tmp / "daten");
  VerifyFolder verifyFolder = [this](const stdfs::path& folder) {
    return verifyArchive(store->registerRows(), folder, true);
  };
  // As the command does it: the write lock of the store's own connection around the move.
  int locks = 0;
  std::function<void()> whileLocked = [] {};
  UnderWriteLock verify = [this](const std::function<void(const VerifyFolder&)>& body) {
    store::Transaction hold(*store);
    ++locks;
    body(verifyFolder);
    whileLocked();
  };

  stdfs::path current() { return resolveArchiveDir(env); }
  void issue(int n) {
    finalizeInvoice(*store, current(), testing::zugferdRequest("RE-2025-0000" + std::to_string(n)));
  }
  std::string code(const stdfs::path& target, MoveKind kind = MoveKind::Choose) {
    try {
      moveArchive(target, kind, verify, env);
    } catch (const CommandError& e) {
      return e.code();
    }
    return "";
  }
};

// A move copies the tree, verifies it, switches the setting; the old folder stays as it was.
TEST_F(Move, MovesAndSwitches) {
  issue(1);
  issue(2);
  const auto old = current();
  const auto r = moveArchive(tmp / "neu", MoveKind::Choose, verify, env);
  EXPECT_EQ(r.toJson().dump(), Json({{"path", (tmp / "neu").string()}, {"copied", 4}, {"skipped", 0}}).dump());
  EXPECT_EQ(current(), tmp / "neu");
  EXPECT_EQ(fs::readFile(tmp / "daten/state/archive_dir.txt"), (tmp / "neu").string());
  EXPECT_TRUE(stdfs::exists(old / "2025/RE-2025-00001.pdf"));
  EXPECT_FALSE(stdfs::exists(tmp / "neu" / kProbeFileName));
  EXPECT_TRUE(verifyArchive(store->registerRows(), current()).ok());
}

// Copy, verification and the switch of the setting all happen inside the lock; the checks too.
TEST_F(Move, CopiesVerifiesAndSwitchesUnderTheWriteLock) {
  issue(1);
  bool copiedInside = false;
  whileLocked = [&] { copiedInside = stdfs::exists(tmp / "neu" / "2025/RE-2025-00001.pdf") && current() == tmp / "neu"; };
  moveArchive(tmp / "neu", MoveKind::Choose, verify, env);
  EXPECT_EQ(locks, 1);
  EXPECT_TRUE(copiedInside);
  EXPECT_EQ(code(tmp / "neu"), "archive-same");
  EXPECT_EQ(locks, 2);
}

// Files that no row records do not stop a move: they are copied and reported at the new place.
TEST_F(Move, UnreferencedFilesAreCopiedNotRefused) {
  issue(1);
  fs::writeFileAtomic(current() / "2025/RE-2025-00009.xml", "<x/>");
  moveArchive(tmp / "neu", MoveKind::Choose, verify, env);
  EXPECT_EQ(current(), tmp / "neu");
  const auto verified = verifyArchive(store->registerRows(), current(), true);
  ASSERT_EQ(verified.problems.size(), 1u);
  EXPECT_EQ(verified.problems[0].kind, "unreferenced");
}

// The current folder under another spelling is "archive-same"; inside either way "archive-nested".
TEST_F(Move, SameAndNested) {
  issue(1);
  const auto cur = current();
  EXPECT_EQ(code(cur.string() + "/."), "archive-same");
  stdfs::create_directory_symlink(cur, tmp / "verweis");
  EXPECT_EQ(code(tmp / "verweis"), "archive-same");
  EXPECT_EQ(code(cur / "innen"), "archive-nested");
  EXPECT_TRUE(stdfs::is_directory(cur / "innen"));  // created before the check, as specified
  EXPECT_EQ(code(cur.parent_path()), "archive-nested");
  EXPECT_EQ(code("relativ"), "archive-relative");
  EXPECT_EQ(code(tmp / "a/../b"), "archive-relative");
  EXPECT_EQ(code("/"), "archive-root");
  EXPECT_FALSE(stdfs::exists(tmp / "daten/state/archive_dir.txt"));
}

// A target with an identical copy skips every file; one differing file is a conflict.
TEST_F(Move, IdenticalCopyAndConflict) {
  issue(1);
  const auto old = current();
  stdfs::copy(old, tmp / "kopie", stdfs::copy_options::recursive);
  const auto r = moveArchive(tmp / "kopie", MoveKind::Choose, verify, env);
  EXPECT_EQ(r.copied, 0u);
  EXPECT_EQ(r.skipped, 2u);

  stdfs::create_directories(tmp / "konflikt/2025");
  ASSERT_TRUE(fs::writeFileAtomic(tmp / "konflikt/2025/RE-2025-00001.xml", "anders"));
  EXPECT_EQ(code(tmp / "konflikt"), "archive-conflict");
  EXPECT_EQ(current(), tmp / "kopie");
  EXPECT_EQ(fs::readFile(tmp / "konflikt/2025/RE-2025-00001.xml"), "anders");
}

// A missing current folder: empty register moves with zero counts, a non-empty one fails.
TEST_F(Move, MissingCurrentFolder) {
  EXPECT_FALSE(stdfs::exists(current()));
  const auto r = moveArchive(tmp / "leer", MoveKind::Choose, verify, env);
  EXPECT_EQ(r.copied + r.skipped, 0u);
  issue(1);
  stdfs::remove_all(tmp / "leer");
  EXPECT_EQ(code(tmp / "anderswo"), "archive-verify");
  EXPECT_EQ(current(), tmp / "leer");
}

// Reset moves back to the default and deletes the setting; a missing setting file is fine.
TEST_F(Move, ResetDeletesTheSetting) {
  issue(1);
  moveArchive(tmp / "neu", MoveKind::Choose, verify, env);
  const auto r = resetArchiveDir(verify, env);
  EXPECT_EQ(r.path, defaultArchiveDir(env).string());
  EXPECT_EQ(r.skipped, 2u);  // the default folder still holds the original files
  EXPECT_FALSE(stdfs::exists(tmp / "daten/state/archive_dir.txt"));
  EXPECT_EQ(code(tmp / "wieder"), "");
  EXPECT_TRUE(stdfs::exists(tmp / "daten/state/archive_dir.txt"));
  EXPECT_EQ(code(defaultArchiveDir(env), MoveKind::Reset), "");
  EXPECT_FALSE(stdfs::exists(tmp / "daten/state/archive_dir.txt"));
}

// Fixed folder: no dialog, no move; the dialog's outcomes map to null, a move or "archive-dialog".
TEST_F(Move, DialogAndFixedFolder) {
  PickerDesktop d;
  auto fixedVars = vars;
  fixedVars["QUITTEL_ARCHIVE"] = (tmp / "fest").string();
  const auto fixedEnv = testing::envOf(fixedVars);
  try {
    chooseArchiveDir(d, verify, fixedEnv);
    ADD_FAILURE();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.code(), "archive-fixed");
  }
  EXPECT_EQ(d.shown, 0);
  d.choice.outcome = platform::FolderChoice::Outcome::Cancelled;
  EXPECT_FALSE(chooseArchiveDir(d, verify, env).has_value());
  d.choice = {platform::FolderChoice::Outcome::Chosen, (tmp / "gewaehlt").string() + "\n"};
  EXPECT_EQ(chooseArchiveDir(d, verify, env)->path, (tmp / "gewaehlt").string());
  d.choice.outcome = platform::FolderChoice::Outcome::Failed;
  try {
    chooseArchiveDir(d, verify, env);
    ADD_FAILURE();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.code(), "archive-dialog");
  }
  // The command-line result: members in alphabetical order.
  EXPECT_EQ(archiveCommandLineResult(false, std::nullopt, std::string("cancelled"), env).dump(),
            Json({{"changed", false}, {"copied", 0}, {"error", "cancelled"}, {"fixed", false}, {"isDefault", false},
                  {"path", (tmp / "gewaehlt").string()}, {"skipped", 0}})
                .dump());
}

}  // namespace
}  // namespace quittel::core
