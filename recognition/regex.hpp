#pragma once
// Regular expressions with the matching behaviour of the interface's JavaScript patterns.
//
// Patterns are written in JavaScript syntax and compiled with PCRE2 in UTF-8 mode. Before
// compiling, "\s" and "\S" are widened to ECMAScript white space (which includes no-break
// spaces and the other Unicode space separators), "$" only matches at the very end, and
// "\d", "\w" and "\b" stay ASCII as in JavaScript. Offsets are byte offsets into the UTF-8
// subject.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quittel::recognition {

struct RegexMatch {
  std::size_t start = 0;  // byte offset of the whole match
  std::size_t end = 0;
  // Captured groups (index 0 is the whole match); an unset group is nullopt.
  std::vector<std::optional<std::string>> groups;

  const std::string& str(std::size_t i = 0) const;  // empty text for an unset group
  bool has(std::size_t i) const { return i < groups.size() && groups[i].has_value(); }
};

class Regex {
 public:
  // Compiles a pattern; throws std::logic_error for a malformed pattern (a program fault).
  explicit Regex(std::string_view pattern, bool ignoreCase = false);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  bool test(std::string_view subject) const;
  std::optional<RegexMatch> search(std::string_view subject, std::size_t from = 0) const;
  std::vector<RegexMatch> searchAll(std::string_view subject) const;
  // Replaces every match by the literal replacement.
  std::string replaceAll(std::string_view subject, std::string_view replacement) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quittel::recognition
