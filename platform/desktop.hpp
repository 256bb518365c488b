#pragma once
// What the program asks of the desktop: show a file in the file manager, hand a mail draft to
// the mail program, open a link, let the user pick a folder. Each user-given text travels as
// one argument-vector element or one environment value, never through a shell.
//
// Desktop is an interface so that callers can be tested without a desktop session;
// systemDesktop() is the real one.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quittel::platform {

namespace stdfs = std::filesystem;

struct FolderChoice {
  enum class Outcome { Chosen, Cancelled, Failed };
  Outcome outcome = Outcome::Failed;
  std::string path;  // the chosen folder (Chosen only)
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Shows the item selected in its folder: D-Bus org.freedesktop.FileManager1.ShowItems, else
  // the containing folder is opened. Does not wait for the file manager; failures are ignored.
  virtual void showInFileManager(const stdfs::path& item) = 0;
  // Opens a draft (not sent) with recipient, subject, plain-text body and one attachment in the
  // user's mail program. true only when the attachment is known to reach the draft: the default
  // mail program takes it on its own command line and did not fail within a bounded wait.
  virtual bool composeMailWithAttachment(const std::string& to, const std::string& subject, const std::string& body,
                                         const stdfs::path& attachment) = 0;
  // Opens a URI (a mailto link) with the desktop's handler, without waiting. Failures ignored.
  virtual void openUri(const std::string& uri) = 0;
  // A modal folder picker with title, preselected folder (when it exists) and a button to
  // create a folder. Failed when the picker could not be shown.
  virtual FolderChoice pickFolder(const std::string& title, const stdfs::path& start) = 0;
};

// The desktop of the running session (freedesktop.org conventions).
Desktop& systemDesktop();

// Mail programs whose command line takes an attachment for a new draft. Others (and xdg-email,
// which hands most of them a mailto link whose attachment they drop) get no attachment route.
enum class MailProgram { Unknown, Thunderbird, Evolution };

// The mail program of a desktop entry id as `xdg-mime query default x-scheme-handler/mailto`
// prints it (e.g. "thunderbird.desktop", "org.gnome.Evolution.desktop").
MailProgram mailProgramOf(const std::string& desktopId);

// The argument vector that opens the draft in that program, every user text percent-encoded so
// that none of it can read as an option or as syntax of the program's compose argument.
// nullopt for Unknown.
std::optional<std::vector<std::string>> mailDraftCommand(MailProgram program, const std::string& to,
                                                         const std::string& subject, const std::string& body,
                                                         const stdfs::path& attachment);

// The draft route of the system desktop with its wait bound: asks xdg-mime for the default mail
// program, runs its draft command and waits at most `limit`. true when it ended with 0 or is
// still running (a mail program started by the call keeps running with the draft open).
bool composeMailDraft(const std::string& to, const std::string& subject, const std::string& body,
                      const stdfs::path& attachment, std::chrono::milliseconds limit);

// "file://" URI of an absolute path; every byte except unreserved characters and "/" is
// percent-encoded, so the URI holds no quote, comma or blank.
std::string fileUri(const stdfs::path& absolute);

// Removes every write permission of a file; false on failure.
bool makeReadOnly(const stdfs::path& path);

// True when the path itself is a symbolic link (it is not followed).
bool isSymbolicLink(const stdfs::path& path);

// The folder of the running executable; nullopt when it cannot be read.
std::optional<stdfs::path> executableDirectory();

}  // namespace quittel::platform
