#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/paths.hpp"

using namespace quittel::platform;

namespace {
EnvLookup envOf(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}
}  // namespace

// The data directory follows QUITTEL_DATA, then local app data (or its equivalents), then the
// relative fallback; empty values count as unset.
TEST(Paths, DataDirectoryResolution) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;
  } cases[] = {
      {{{"QUITTEL_DATA", "/q"}, {"LOCALAPPDATA", "/l"}}, "/q"},
      {{{"QUITTEL_DATA", ""}, {"LOCALAPPDATA", "/l"}}, "/l/Quittel"},
      {{{"QUITTEL_DATA", ""}, {"LOCALAPPDATA", ""}}, "Quittel-Daten"},
      {{{"LOCALAPPDATA", "/l"}, {"XDG_DATA_HOME", "/x"}}, "/l/Quittel"},
      {{{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x/Quittel"},
      {{{"HOME", "/h"}}, "/h/.local/share/Quittel"},
      {{}, "Quittel-Daten"},
  };
  for (const auto& c : cases) EXPECT_EQ(dataDirectory(envOf(c.env)), c.expected);
}

// The inbox ignores QUITTEL_DATA and is absent without any local app data folder.
TEST(Paths, InboxDirectory) {
  EXPECT_EQ(inboxDirectory(envOf({{"QUITTEL_DATA", "/q"}, {"LOCALAPPDATA", "/l"}})), "/l/Quittel/inbox");
  EXPECT_EQ(inboxDirectory(envOf({{"HOME", "/h"}})), "/h/.local/share/Quittel/inbox");
  EXPECT_FALSE(inboxDirectory(envOf({{"QUITTEL_DATA", "/q"}})).has_value());
}

// The cache folder: local app data first, then the XDG cache folder, then $HOME; empty values
// count as unset, and QUITTEL_DATA does not move it.
TEST(Paths, CacheDirectory) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> expected;
  } cases[] = {
      {{{"LOCALAPPDATA", "/l"}, {"XDG_CACHE_HOME", "/x"}, {"HOME", "/h"}}, "/l/Quittel/cache"},
      {{{"LOCALAPPDATA", ""}, {"XDG_CACHE_HOME", "/x"}, {"HOME", "/h"}}, "/x/quittel"},
      {{{"XDG_CACHE_HOME", ""}, {"HOME", "/h"}, {"QUITTEL_DATA", "/q"}}, "/h/.cache/quittel"},
      {{{"QUITTEL_DATA", "/q"}, {"HOME", ""}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto dir = cacheDirectory(envOf(c.env));
    if (c.expected)
      EXPECT_EQ(dir, stdfs::path(*c.expected));
    else
      EXPECT_FALSE(dir.has_value());
  }
}

// The documents folder comes from USERPROFILE, else from the XDG user-dirs file, else $HOME/Documents.
TEST(Paths, DocumentsDirectory) {
  EXPECT_EQ(documentsDirectory(envOf({{"USERPROFILE", "/u"}, {"HOME", "/h"}})), "/u/Documents");
  EXPECT_EQ(documentsDirectory(envOf({{"HOME", "/nonexistent-home"}})), "/nonexistent-home/Documents");
  EXPECT_FALSE(documentsDirectory(envOf({})).has_value());

  const auto home = std::filesystem::temp_directory_path() / "quittel-home-test";
  std::filesystem::create_directories(home / ".config");
  std::ofstream(home / ".config" / "user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                                      << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  EXPECT_EQ(documentsDirectory(envOf({{"HOME", home.string()}})), home / "Dokumente");
  std::filesystem::remove_all(home);
}
