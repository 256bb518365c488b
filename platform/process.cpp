#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace quittel::platform {

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Owns the strings behind a char* array for execve.
struct CArray {
  std::vector<std::string> items;
  std::vector<char*> ptrs;
  void finish() {
    ptrs.clear();
    for (auto& s : items) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
};

CArray makeEnv(const EnvAdditions& additions) {
  CArray env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    const auto eq = entry.find('=');
    const std::string name = entry.substr(0, eq);
    bool replaced = false;
    for (const auto& [k, v] : additions) replaced = replaced || k == name;
    if (!replaced) env.items.push_back(std::move(entry));
  }
  for (const auto& [k, v] : additions) env.items.push_back(k + "=" + v);
  env.finish();
  return env;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In a forked child: the program with standard input and output on /dev/null, in place of the
// child. Only async-signal-safe calls, as between fork and exec.
[[noreturn]] void execQuietly(const std::string& program, const CArray& args, const CArray& env) {
  const int devnull = ::open("/dev/null", O_RDWR);
  if (devnull >= 0) {
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
  }
  ::execve(program.c_str(), args.ptrs.data(), env.ptrs.data());
  ::_exit(127);
}

}  // namespace

std::optional<std::string> findProgram(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (isExecutableFile(name)) return name;
    return std::nullopt;
  }
  const char* pathEnv = std::getenv("PATH");
  const std::string path = pathEnv ? pathEnv : "/usr/local/bin:/usr/bin:/bin";
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find(':', pos);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(pos, end - pos);
    pos = end + 1;
    if (dir.empty()) continue;  // an empty entry would mean the working directory: never searched
    std::string candidate = dir + "/" + name;
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

ProcessResult runAndWait(const std::vector<std::string>& argv, const EnvAdditions& envAdd, bool captureOutput,
                         std::size_t outputLimit) {
  ProcessResult result;
  if (argv.empty()) return result;
  const auto program = findProgram(argv[0]);
  if (!program) return result;

  CArray args;
  args.items = argv;
  args.finish();
  CArray env = makeEnv(envAdd);

  int pipeFds[2] = {-1, -1};
  if (captureOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) return result;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (captureOutput) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program->c_str(), &actions, nullptr, args.ptrs.data(), env.ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  if (captureOutput) ::close(pipeFds[1]);
  if (rc != 0) {
    if (captureOutput) ::close(pipeFds[0]);
    return result;
  }
  result.started = true;
  if (captureOutput) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      const std::size_t room = outputLimit - std::min(outputLimit, result.output.size());
      result.output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
    ::close(pipeFds[0]);
  }
  result.exitCode = waitFor(pid);
  return result;
}

ProcessResult runWithin(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  ProcessResult result;
  if (argv.empty()) return result;
  const auto program = findProgram(argv[0]);
  if (!program) return result;
  CArray args;
  args.items = argv;
  args.finish();
  CArray env = makeEnv({});
  int report[2] = {-1, -1};
  if (::pipe2(report, O_CLOEXEC) != 0) return result;
  const long steps = std::max<long>(1, static_cast<long>(limit.count() / 20));

  // An intermediate child starts the program and watches it for the allowed time, then reports
  // one status word and ends; a program that runs on is adopted by init and reaped there. Only
  // async-signal-safe calls happen between fork and exec (the parent may have threads).
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return result;
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    int word = -2;  // not started
    const pid_t grandchild = ::fork();
    if (grandchild == 0) execQuietly(*program, args, env);
    if (grandchild > 0) {
      word = -3;  // still running
      const timespec pause{0, 20'000'000};
      for (long i = 0; i < steps; ++i) {
        int status = 0;
        const pid_t done = ::waitpid(grandchild, &status, WNOHANG);
        if (done == grandchild) {
          word = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          break;
        }
        ::nanosleep(&pause, nullptr);
      }
    }
    ssize_t ignored = ::write(report[1], &word, sizeof word);
    (void)ignored;
    ::_exit(0);
  }
  ::close(report[1]);
  int word = -2;
  ssize_t n = 0;
  do {
    n = ::read(report[0], &word, sizeof word);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  waitFor(child);
  if (n != static_cast<ssize_t>(sizeof word) || word == -2) return result;
  result.started = true;
  if (word == -3) {
    result.stillRunning = true;
    return result;
  }
  // 127 from the child itself means execve failed; a program may use 127 too, but then it ran.
  result.exitCode = word;
  return result;
}

bool launchDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  const auto program = findProgram(argv[0]);
  if (!program) return false;
  CArray args;
  args.items = argv;
  args.finish();
  CArray env = makeEnv({});

  // The intermediate child starts the program and ends at once; the program is then adopted
  // by init and reaped there. Only async-signal-safe calls happen between fork and exec.
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild == 0) execQuietly(*program, args, env);
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  return waitFor(child) == 0;
}

}  // namespace quittel::platform
