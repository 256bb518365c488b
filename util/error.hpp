#pragma once
#include <stdexcept>
#include <string>

namespace quittel {

// The one exception type of the program: an operation that cannot go on ends with a stable,
// lower-case, hyphenated error code ("store", "archive-write", ...). It is caught at the
// command boundary and sent to the caller as the error value. See docs/commands.md.
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(std::string code);
  const std::string& code() const noexcept { return code_; }

 private:
  std::string code_;
};

[[noreturn]] void fail(const std::string& code);

}  // namespace quittel
