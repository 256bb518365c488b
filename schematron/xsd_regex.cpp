/*
 * Compiles a translated XPath regular expression with PCRE2 and uses it to test, replace and
 * tokenize UTF-8 text. `compile` takes the PCRE2 pattern, group count and flags from `translate`,
 * builds the code and a match context carrying the limits, then probes whether the pattern matches
 * an empty subject. `replace` and `tokenize` refuse to start if it does. Matching goes through
 * `Impl::find`, which turns PCRE2's return codes into a boolean or an exception. Each operation
 * creates its own `MatchData`, so a finished `Impl` is only read.
 */
#include "schematron/xsd_regex.hpp"

// Must come before the include: pcre2.h maps its generic names to the functions of this code unit
// width.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "schematron/xsd_regex_translate.hpp"
#include "util/utf8.hpp"

namespace quittel::schematron {

namespace {

// Bounds of one match call. The backtracking budget is far above what the rule pack's
// expressions need on any field and stops nested repetitions like "^(a+)+$" on a bad
// subject within a fraction of a second.
constexpr std::uint32_t kMatchLimit = 2'000'000;
constexpr std::uint32_t kDepthLimit = 250'000;
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;
using namespace regex_detail;

// One element of a parsed replacement string: literal text or a group reference.
struct ReplacementPart {
  std::string text;
  // From 0 up it selects a group, 0 being the whole match; below 0 the part outputs `text`.
  int group = -1;
};

std::vector<ReplacementPart> parseReplacement(std::string_view r, int groups, bool literal) {
  std::vector<ReplacementPart> parts;
  // Joins adjacent literal pieces into one part. A part with group -2 takes them too: with two
  // groups, "$9x" gives a single part that outputs "x".
  auto text = [&](std::string_view s) {
    if (parts.empty() || parts.back().group >= 0) parts.push_back({});
    parts.back().text += s;
  };
  if (literal) {
    text(r);
    return parts;
  }
  for (std::size_t i = 0; i < r.size(); ++i) {
    char c = r[i];
    if (c == '\\') {
      if (i + 1 < r.size() && (r[i + 1] == '\\' || r[i + 1] == '$')) {
        text(r.substr(++i, 1));
        continue;
      }
      throw RegexError("FORX0004", "in a replacement string '\\' must be followed by '\\' or '$'");
    }
    if (c != '$') {
      text(r.substr(i, 1));
      continue;
    }
    std::size_t start = i + 1, end = start;
    while (end < r.size() && r[end] >= '0' && r[end] <= '9') ++end;
    if (end == start) throw RegexError("FORX0004", "in a replacement string '$' must be followed by a digit");
    // The longest prefix of the digits that names a group; digits after it are literal.
    // A single digit above the group count stands for an empty string.
    auto value = [&](std::size_t len) {
      // The cap keeps a long run of digits from overflowing; it only has to stay above the group
      // count.
      long n = 0;
      for (std::size_t k = start; k < start + len; ++k) n = std::min(n * 10 + (r[k] - '0'), 1'000'000L);
      return n;
    };
    // With one group, "$12" shrinks from 12 to 1, so it means group 1 followed by a literal "2".
    std::size_t len = end - start;
    while (len > 1 && value(len) > groups) --len;
    long n = value(len);
    parts.push_back({{}, n <= groups ? static_cast<int>(n) : -2});
    // Stops on the last digit used, since the loop's increment moves on to the first literal one.
    i = start + len - 1;
  }
  return parts;
}

}  // namespace

struct Regex::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  int groups = 0;
  Flags flags;
  bool matchesEmpty = false;

  // `compile` fills the object step by step and may throw in between, so either pointer can still
  // be null here.
  ~Impl() {
    if (context) pcre2_match_context_free(context);
    if (code) pcre2_code_free(code);
  }

  // Finds the next match at or after `offset`; false when there is none.
  bool find(std::string_view subject, std::size_t offset, pcre2_match_data* data, bool checked) const {
    // PCRE2 validates the subject's UTF-8 unless told otherwise. Pass `checked` only after a call
    // from offset 0 on the same subject has succeeded, because skipping the check on malformed
    // text is undefined behaviour.
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset,
                         checked ? PCRE2_NO_UTF_CHECK : 0, data, context);
    if (rc >= 0) return true;
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
        rc == PCRE2_ERROR_NOMEMORY) {
      throw RegexLimitError("the regular expression needs too much backtracking on this text");
    }
    // The error codes are negative and count downwards, so ERR1 is the upper end of the range.
    if (rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21) {
      throw RegexError("FOCH0001", "the text is not well-formed UTF-8");
    }
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(rc, message, sizeof message);
    throw RegexError("FORX0002", "matching failed: " + std::string(reinterpret_cast<const char*>(message)));
  }
};

namespace {

struct MatchData {
  // Sized from the pattern, so the offset vector has room for the whole match and each capturing
  // group.
  explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {
    if (!data) throw std::bad_alloc();
  }
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* data;
};

// Offset just after the code point at `pos` of valid UTF-8.
std::size_t nextCodePoint(std::string_view s, std::size_t pos) {
  ++pos;
  while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

}  // namespace

Regex::Regex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Regex::~Regex() = default;

std::shared_ptr<const Regex> Regex::compile(std::string_view pattern, std::string_view flags) {
  Translation t = translate(pattern, flags);
  auto impl = std::make_unique<Impl>();
  impl->groups = t.groups;
  impl->flags = t.flags;

  // A back-reference to a group that took no part in the match matches the empty string instead of
  // failing.
  std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;
  if (t.flags.i) options |= PCRE2_CASELESS;
  // With q the pattern is pure literal text without anchors, so m has nothing to act on.
  if (t.flags.m && !t.flags.q) {
    options |= PCRE2_MULTILINE;
  } else {
    options |= PCRE2_DOLLAR_ENDONLY;
  }
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  if (!cc) throw std::bad_alloc();
  // "^" and "$" of the m flag see lines ended by LF only; otherwise newlines only matter to ".".
  pcre2_set_newline(cc, t.flags.m ? PCRE2_NEWLINE_LF : PCRE2_NEWLINE_ANYCRLF);
  pcre2_set_bsr(cc, PCRE2_BSR_ANYCRLF);
  // The translation nests deeper than its source: a subtracted class alone adds two levels of
  // parentheses.
  pcre2_set_parens_nest_limit(cc, 2 * kMaxNesting + 50);
  int error = 0;
  PCRE2_SIZE offset = 0;
  impl->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(t.pattern.data()), t.pattern.size(), options, &error,
                             &offset, cc);
  pcre2_compile_context_free(cc);
  if (!impl->code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    invalid(reinterpret_cast<const char*>(message));
  }
  impl->context = pcre2_match_context_create(nullptr);
  if (!impl->context) throw std::bad_alloc();
  pcre2_set_match_limit(impl->context, kMatchLimit);
  pcre2_set_depth_limit(impl->context, kDepthLimit);
  pcre2_set_heap_limit(impl->context, kHeapLimitKiB);

  // The empty subject is trivially valid UTF-8, so the check is skipped.
  MatchData md(impl->code);
  impl->matchesEmpty = impl->find("", 0, md.data, true);
  return std::shared_ptr<const Regex>(new Regex(std::move(impl)));
}

int Regex::groupCount() const { return impl_->groups; }

bool Regex::matches(std::string_view subject) const {
  MatchData md(impl_->code);
  return impl_->find(subject, 0, md.data, false);
}

std::string Regex::replace(std::string_view input, std::string_view replacement) const {
  if (impl_->matchesEmpty) throw RegexError("FORX0003", "the regular expression matches the empty string");
  auto parts = parseReplacement(replacement, impl_->groups, impl_->flags.q);
  MatchData md(impl_->code);
  std::string out;
  std::size_t offset = 0;
  bool checked = false;
  // The first round validates the whole input; later rounds skip that, which avoids rescanning the
  // text for each match.
  while (offset <= input.size() && impl_->find(input, offset, md.data, checked)) {
    checked = true;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
    out.append(input.substr(offset, ov[0] - offset));
    for (const auto& part : parts) {
      if (part.group < 0) {
        out += part.text;
        continue;
      }
      PCRE2_SIZE s = ov[2 * part.group], e = ov[2 * part.group + 1];
      // A group in an alternative that was not taken has no offsets and contributes nothing.
      if (s != PCRE2_UNSET) out.append(input.substr(s, e - s));
    }
    if (ov[1] == ov[0]) {
      // Cannot happen for patterns that do not match "", kept so the loop always advances.
      if (ov[0] >= input.size()) {
        offset = input.size() + 1;
        break;
      }
      std::size_t next = nextCodePoint(input, ov[0]);
      out.append(input.substr(ov[0], next - ov[0]));
      offset = next;
      continue;
    }
    offset = ov[1];
  }
  // Copies the text after the last match, or the entire input when nothing matched.
  if (offset <= input.size()) out.append(input.substr(offset));
  return out;
}

std::vector<std::string> Regex::tokenize(std::string_view input) const {
  if (impl_->matchesEmpty) throw RegexError("FORX0003", "the regular expression matches the empty string");
  std::vector<std::string> tokens;
  if (input.empty()) return tokens;
  MatchData md(impl_->code);
  // `start` is where the current token begins, `offset` where the next search begins; they differ
  // only after an empty match was stepped over.
  std::size_t start = 0, offset = 0;
  bool checked = false;
  while (offset <= input.size() && impl_->find(input, offset, md.data, checked)) {
    checked = true;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
    if (ov[1] == ov[0]) {
      if (ov[0] >= input.size()) break;
      offset = nextCodePoint(input, ov[0]);
      continue;
    }
    tokens.emplace_back(input.substr(start, ov[0] - start));
    start = offset = ov[1];
  }
  // Added even when empty: "a,b," split at "," gives "a", "b" and "".
  tokens.emplace_back(input.substr(start));
  return tokens;
}

std::string translateXsdRegex(std::string_view pattern, std::string_view flags) {
  return translate(pattern, flags).pattern;
}

}  // namespace quittel::schematron
