#include "core/archive_location.hpp"

#include <gtest/gtest.h>

#include "env.hpp"
#include "fixtures.hpp"
#include "util/fs.hpp"

namespace quittel::core {
namespace {

using testing::envOf;

// QUITTEL_ARCHIVE fixes the folder, whatever it holds.
TEST(ArchiveLocation, FixedByEnvironment) {
  const auto env = envOf({{"QUITTEL_ARCHIVE", "/srv/rechnungen"}, {"USERPROFILE", "/home/u"}});
  const auto info = archiveDirInfo(env);
  EXPECT_EQ(info.toJson().dump(),
            R"({"path":"/srv/rechnungen","defaultPath":"/home/u/Documents/Quittel/Rechnungen","isDefault":false,"fixed":true})");
  EXPECT_TRUE(archiveDirInfo(envOf({{"QUITTEL_ARCHIVE", "/home/u/Documents/Quittel/Rechnungen/"},
                                    {"USERPROFILE", "/home/u"}}))
                  .isDefault);
}

// The setting file: BOMs, first line, CR, trimming; relative or empty yields the default.
TEST(ArchiveLocation, SettingFile) {
  testing::TempDir tmp;
  const auto env = envOf({{"QUITTEL_DATA", (tmp / "daten").string()}, {"USERPROFILE", "/home/u"}});
  stdfs::create_directories(tmp / "daten/state");
  const auto setting = tmp / "daten/state/archive_dir.txt";
  EXPECT_EQ(archiveSettingFile(env), setting);
  ASSERT_TRUE(fs::writeFileAtomic(setting, "\xEF\xBB\xBF\xEF\xBB\xBF  /daten/archiv \r\nzweite Zeile"));
  EXPECT_EQ(resolveArchiveDir(env), "/daten/archiv");
  EXPECT_FALSE(archiveDirInfo(env).isDefault);
  for (const char* bad : {"relativ/ordner", "   ", "", "\xFF/x"}) {
    ASSERT_TRUE(fs::writeFileAtomic(setting, bad));
    EXPECT_EQ(resolveArchiveDir(env), "/home/u/Documents/Quittel/Rechnungen") << bad;
  }
}

// Without USERPROFILE, HOME or a setting the archive is the relative "Quittel-Rechnungen".
TEST(ArchiveLocation, RelativeFallback) {
  const auto env = envOf({{"QUITTEL_DATA", "/nicht/vorhanden"}});
  EXPECT_EQ(resolveArchiveDir(env), "Quittel-Rechnungen");
  EXPECT_TRUE(archiveDirInfo(env).isDefault);
}

// Components, not text: separators and "." make no difference; prefixes need whole components.
TEST(ArchiveLocation, ComponentComparison) {
  EXPECT_TRUE(sameComponents("/a/b/", "/a//b"));
  EXPECT_TRUE(sameComponents("/a/./b", "/a/b"));
  EXPECT_FALSE(sameComponents("/a/b", "/a/B"));
  EXPECT_FALSE(sameComponents("/a/b", "a/b"));
  EXPECT_TRUE(startsWithComponents("/a/b/c", "/a/b"));
  EXPECT_TRUE(startsWithComponents("/a/b", "/a/b/"));
  EXPECT_FALSE(startsWithComponents("/a/bc", "/a/b"));
  EXPECT_FALSE(startsWithComponents("/a", "/a/b"));
}

}  // namespace
}  // namespace quittel::core
