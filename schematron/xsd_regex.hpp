#pragma once
// Regular expressions of XPath's matches(), replace() and tokenize(): the XML Schema regex
// language with XPath's additions (anchors, reluctant quantifiers, back-references) and the
// flags s, m, i, x and q, executed by PCRE2 on code points.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quittel::schematron {

// An invalid expression ("FORX0002"), invalid flags ("FORX0001"), a pattern matching the empty
// string in replace/tokenize ("FORX0003") or an invalid replacement string ("FORX0004").
class RegexError : public std::runtime_error {
 public:
  RegexError(std::string code, const std::string& message)
      : std::runtime_error(code + ": " + message), code_(std::move(code)) {}
  const std::string& code() const noexcept { return code_; }

 private:
  std::string code_;
};

// A compiled expression; immutable and safe to use from several threads.
class Regex {
 public:
  // Throws RegexError.
  static std::shared_ptr<const Regex> compile(std::string_view pattern, std::string_view flags);
  ~Regex();

  bool matches(std::string_view subject) const;
  // Throws RegexError("FORX0003"/"FORX0004").
  std::string replace(std::string_view input, std::string_view replacement) const;
  // Throws RegexError("FORX0003").
  std::vector<std::string> tokenize(std::string_view input) const;

  struct Impl;

 private:
  explicit Regex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The PCRE2 pattern (UTF mode) that an XSD/XPath expression with these flags translates to.
// Throws RegexError. Exposed for tests.
std::string translateXsdRegex(std::string_view pattern, std::string_view flags);

}  // namespace quittel::schematron
