#include "platform/desktop.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/process.hpp"

namespace quittel::platform {

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string percentEncode(const std::string& bytes, bool keepSlash) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (isUnreserved(c) || (keepSlash && c == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The picker runs in its own small GTK program so that the core stays free of GUI libraries.
// It reads the title and start folder from QTL_TITLE and QTL_START, prints the chosen folder
// without a line end, prints nothing when cancelled, and ends non-zero when it cannot show.
constexpr const char* kPickerName = "quittel-folder-picker";

// A mail program that is already running takes the draft over and ends at once; one started by
// the call runs on with the draft. Either way the caller is not held longer than this.
constexpr std::chrono::milliseconds kMailWait{15'000};

std::string lowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

class SystemDesktop final : public Desktop {
 public:
  void showInFileManager(const stdfs::path& item) override {
    const std::string uri = fileUri(item);
    const auto shown = runAndWait({"gdbus", "call", "--session", "--timeout", "5", "--dest",
                                   "org.freedesktop.FileManager1", "--object-path", "/org/freedesktop/FileManager1",
                                   "--method", "org.freedesktop.FileManager1.ShowItems", "['" + uri + "']", "''"});
    if (shown.started && shown.exitCode == 0) return;
    const stdfs::path folder = item.has_parent_path() ? item.parent_path() : item;
    launchDetached({"xdg-open", fileUri(folder)});
  }

  bool composeMailWithAttachment(const std::string& to, const std::string& subject, const std::string& body,
                                 const stdfs::path& attachment) override {
    return composeMailDraft(to, subject, body, attachment, kMailWait);
  }

  void openUri(const std::string& uri) override { launchDetached({"xdg-open", uri}); }

  FolderChoice pickFolder(const std::string& title, const stdfs::path& start) override {
    FolderChoice choice;
    auto dir = executableDirectory();
    if (!dir) return choice;
    const auto picker = (*dir / kPickerName).string();
    const auto result =
        runAndWait({picker}, {{"QTL_TITLE", title}, {"QTL_START", start.string()}}, true, 64 * 1024);
    if (!result.started || result.exitCode != 0) return choice;
    choice.path = result.output;
    choice.outcome = choice.path.empty() ? FolderChoice::Outcome::Cancelled : FolderChoice::Outcome::Chosen;
    return choice;
  }
};

}  // namespace

Desktop& systemDesktop() {
  static SystemDesktop desktop;
  return desktop;
}

std::string fileUri(const stdfs::path& absolute) { return "file://" + percentEncode(absolute.string(), true); }

MailProgram mailProgramOf(const std::string& desktopId) {
  const std::string id = lowerAscii(desktopId);
  if (id.find("thunderbird") != std::string::npos || id.find("icedove") != std::string::npos) {
    return MailProgram::Thunderbird;
  }
  if (id.find("evolution") != std::string::npos) return MailProgram::Evolution;
  return MailProgram::Unknown;
}

std::optional<std::vector<std::string>> mailDraftCommand(MailProgram program, const std::string& to,
                                                         const std::string& subject, const std::string& body,
                                                         const stdfs::path& attachment) {
  const std::string file = fileUri(attachment);
  switch (program) {
    case MailProgram::Thunderbird: {
      // Its compose argument is a comma-separated list of name=value; percent-encoded values
      // contain neither commas nor quotes, and Thunderbird decodes them.
      std::string compose;
      if (!to.empty()) compose += "to=" + percentEncode(to, false) + ",";
      compose += "subject=" + percentEncode(subject, false) + ",body=" + percentEncode(body, false) +
                 ",attachment='" + file + "'";
      return std::vector<std::string>{"thunderbird", "-compose", compose};
    }
    case MailProgram::Evolution:
      // Evolution reads attach= of a mailto link (xdg-email's generic link is not passed on to it).
      return std::vector<std::string>{"evolution", "mailto:" + percentEncode(to, false) +
                                                       "?subject=" + percentEncode(subject, false) +
                                                       "&body=" + percentEncode(body, false) +
                                                       "&attach=" + percentEncode(file, false)};
    case MailProgram::Unknown:
      break;
  }
  return std::nullopt;
}

bool composeMailDraft(const std::string& to, const std::string& subject, const std::string& body,
                      const stdfs::path& attachment, std::chrono::milliseconds limit) {
  const auto query = runAndWait({"xdg-mime", "query", "default", "x-scheme-handler/mailto"}, {}, true, 4096);
  if (!query.started || query.exitCode != 0) return false;
  std::string id = query.output;
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
  const auto argv = mailDraftCommand(mailProgramOf(id), to, subject, body, attachment);
  if (!argv || !findProgram(argv->front())) return false;
  const auto result = runWithin(*argv, limit);
  return result.started && (result.stillRunning || result.exitCode == 0);
}

bool makeReadOnly(const stdfs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return ::chmod(path.c_str(), st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool isSymbolicLink(const stdfs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<stdfs::path> executableDirectory() {
  std::error_code ec;
  const auto exe = stdfs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

}  // namespace quittel::platform
