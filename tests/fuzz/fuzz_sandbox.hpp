#pragma once
// A throw-away data and archive folder for the command-level fuzz targets, and the commands they
// leave out because those start other programs (mail program, file manager, folder dialog).
#include <cstdlib>
#include <string>
#include <string_view>

namespace quittel::fuzz {

// Points the program's data, archive and home folders into a fresh temporary folder, once.
inline void useThrowAwayFolders() {
  static const bool done = [] {
    char pattern[] = "/tmp/quittel-fuzz-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (!dir) std::abort();
    const std::string base(dir);
    ::setenv("QUITTEL_DATA", (base + "/daten").c_str(), 1);
    ::setenv("QUITTEL_ARCHIVE", (base + "/archiv").c_str(), 1);
    ::setenv("HOME", base.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (base + "/share").c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QUITTEL_DATABASE");  // never an office server
    return true;
  }();
  (void)done;
}

inline bool startsOtherPrograms(std::string_view command) {
  return command == "mail_compose" || command == "archive_reveal" || command == "archive_export" ||
         command == "archive_dir_choose" ||
         // reaches out to a database server named by its argument
         command == "office_connect";
}

}  // namespace quittel::fuzz
