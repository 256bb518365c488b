#include "validation/schematron.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "util/error.hpp"

extern char** environ;

namespace quittel::validation {

namespace stdfs = std::filesystem;

SuppliedResults::SuppliedResults(const Json& results) {
  if (results.is_null()) return;
  if (!results.is_object()) throw CommandError("validation-results");
  for (const auto& [path, value] : results.items()) {
    if (!value.is_object() || !value.contains("sha256") || !value["sha256"].is_string() || !value.contains("svrl") ||
        !value["svrl"].is_string()) {
      throw CommandError("validation-results");
    }
    std::string digest = value["sha256"].get<std::string>();
    for (char& c : digest) {
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    results_[path] = Entry{std::move(digest), value["svrl"].get<std::string>()};
  }
}

std::optional<std::string> SuppliedResults::svrl(const StylesheetRef& stylesheet, const std::string&,
                                                 const std::string& xmlSha256) {
  const auto it = results_.find(stylesheet.sef);
  if (it == results_.end() || it->second.sha256 != xmlSha256) return std::nullopt;
  return it->second.svrl;
}

namespace {

// Answers larger than this are no SVRL of an invoice; the worker is then considered broken.
constexpr std::size_t kMaxAnswer = 256u << 20;
constexpr int kAnswerTimeoutMs = 300000;

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<stdfs::path> SchematronWorker::locate() {
  if (const char* env = std::getenv("QUITTEL_SCHEMATRON_WORKER"); env != nullptr && *env != '\0') {
    return stdfs::path(env);
  }
  std::error_code ec;
  const stdfs::path exe = stdfs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  stdfs::path beside = exe.parent_path() / "schematron-worker" / "worker.js";
  if (stdfs::exists(beside, ec)) return beside;
  return std::nullopt;
}

SchematronWorker::SchematronWorker(const stdfs::path& script) {
  // Socket pairs rather than pipes: writing to a worker that died must not raise SIGPIPE.
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) throw CommandError("validation-worker");
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    throw CommandError("validation-worker");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const char* node = std::getenv("QUITTEL_NODE");
  if (node == nullptr || *node == '\0') node = "node";
  const std::string scriptText = script.string();
  std::vector<char*> argv = {const_cast<char*>(node), const_cast<char*>(scriptText.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, node, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[1]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[0]);
    ::close(out[0]);
    throw CommandError("validation-worker");
  }
  pid_ = pid;
  toWorker_ = in[0];
  fromWorker_ = out[0];
}

SchematronWorker::~SchematronWorker() { stop(); }

void SchematronWorker::stop() {
  if (toWorker_ >= 0) ::close(toWorker_);
  toWorker_ = -1;
  if (pid_ > 0) {
    // End of input makes the worker finish; wait briefly, then end it.
    int status = 0;
    for (int i = 0; i < 100; ++i) {
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_ || r < 0) {
        pid_ = -1;
        break;
      }
      ::usleep(10000);
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }
  if (fromWorker_ >= 0) ::close(fromWorker_);
  fromWorker_ = -1;
}

Json SchematronWorker::roundTrip(const Json& request) {
  if (toWorker_ < 0) throw CommandError("validation-worker");
  if (!sendAll(toWorker_, request.dump() + "\n")) {
    stop();
    throw CommandError("validation-worker");
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
  while (true) {
    const auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      Json answer = Json::parse(line, nullptr, false);
      if (answer.is_discarded() || !answer.is_object()) {
        stop();
        throw CommandError("validation-worker");
      }
      return answer;
    }
    if (buffer_.size() > kMaxAnswer) {
      stop();
      throw CommandError("validation-worker");
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      stop();
      throw CommandError("validation-worker");
    }
    pollfd p{fromWorker_, POLLIN, 0};
    const int pr = ::poll(&p, 1, static_cast<int>(left.count()));
    if (pr < 0 && errno == EINTR) continue;
    if (pr <= 0) continue;
    char chunk[65536];
    const ssize_t n = ::recv(fromWorker_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      stop();
      throw CommandError("validation-worker");
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string SchematronWorker::transform(const std::string& path, const std::string& xml,
                                        const std::function<std::string()>& sefText, double* millis) {
  const long id = nextId_++;
  Json request = {{"id", id}, {"path", path}, {"xml", xml}};
  if (!loaded_.count(path)) request["sef"] = sefText();
  Json answer = roundTrip(request);
  if (answer.value("need", "") == "sef") {
    request["sef"] = sefText();
    answer = roundTrip(request);
  }
  if (!answer.contains("id") || answer["id"] != id) {
    stop();
    throw CommandError("validation-worker");
  }
  loaded_.insert(path);
  if (answer.contains("svrl") && answer["svrl"].is_string()) {
    if (millis != nullptr && answer.contains("ms") && answer["ms"].is_number()) *millis = answer["ms"].get<double>();
    return answer["svrl"].get<std::string>();
  }
  throw CommandError("validation-stylesheet");
}

std::optional<std::string> WorkerResults::svrl(const StylesheetRef& stylesheet, const std::string& xml,
                                               const std::string&) {
  double ms = 0;
  std::string out = worker_.transform(stylesheet.sef, xml, [&] { return reader_(stylesheet.sef); }, &ms);
  millis_ += ms;
  return out;
}

}  // namespace quittel::validation

namespace quittel::validation {

namespace {
std::mutex gSharedMutex;
std::unique_ptr<SchematronWorker> gShared;
}  // namespace

std::optional<std::string> SharedWorkerResults::svrl(const StylesheetRef& stylesheet, const std::string& xml,
                                                     const std::string&) {
  std::lock_guard lock(gSharedMutex);
  if (!gShared) {
    const auto script = SchematronWorker::locate();
    if (!script) throw CommandError("validation-worker");
    gShared = std::make_unique<SchematronWorker>(*script);
  }
  double ms = 0;
  try {
    std::string out = gShared->transform(stylesheet.sef, xml, [&] { return reader_(stylesheet.sef); }, &ms);
    millis_ += ms;
    return out;
  } catch (const CommandError& e) {
    // A worker that went away is replaced on the next call.
    if (e.code() == "validation-worker") gShared.reset();
    throw;
  }
}

}  // namespace quittel::validation
