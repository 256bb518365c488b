#pragma once
// Regular expressions of XPath's matches(), replace() and tokenize(): the XML Schema regex
// language with XPath's additions (anchors, reluctant quantifiers, back-references, non-capturing
// groups) and the flags s, m, i, x and q, executed by PCRE2 on code points.
//
// The translation follows the XML Schema definitions rather than PCRE's: "\d" is \p{Nd}, "\w"
// excludes punctuation, separators and other characters, "\s" is only space, tab, CR and LF,
// "." excludes CR and LF, "\i"/"\c" are XML name characters, "\p{IsBlock}" names a Unicode
// block (an unknown block is an error), "[a-z-[aeiou]]" subtracts classes, "$" matches only at
// the very end unless the m flag is given.
//
// Matching is bounded: a pattern and subject that would need more than a fixed amount of
// backtracking, recursion depth or matcher memory end with RegexLimitError (code "QTLIMIT"),
// never by running away. The engine maps that, like its other bounds, to a dynamic error
// "QTLIMIT". Subjects must be well-formed UTF-8; others raise RegexError("FOCH0001").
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

// A pattern and subject exceeded the matcher's bounds (code "QTLIMIT"); see above.
class RegexLimitError : public RegexError {
 public:
  explicit RegexLimitError(const std::string& message) : RegexError("QTLIMIT", message) {}
};

// A compiled expression; immutable and safe to use from several threads.
class Regex {
 public:
  // Throws RegexError.
  static std::shared_ptr<const Regex> compile(std::string_view pattern, std::string_view flags);
  // Number of capturing groups.
  int groupCount() const;
  ~Regex();

  // Whether any substring matches (the pattern is not implicitly anchored). Throws
  // RegexLimitError, RegexError("FOCH0001").
  bool matches(std::string_view subject) const;
  // "$N" in the replacement is group N (empty when N exceeds the group count and is a single
  // digit), "\$" and "\\" are literal; with the q flag the replacement is literal.
  // Throws RegexError("FORX0003"/"FORX0004"), RegexLimitError.
  std::string replace(std::string_view input, std::string_view replacement) const;
  // The substrings between matches, with an empty token before a leading and after a trailing
  // separator; no tokens for an empty input. Throws RegexError("FORX0003"), RegexLimitError.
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
