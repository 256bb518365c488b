/*
 * Compiles a pattern once with PCRE2 and runs it over UTF-8 text, after translate has rewritten
 * its white space escapes. The constructor reports malformed patterns; search does the matching
 * and copies offsets and groups into a RegexMatch that no longer needs the subject. searchAll
 * repeats search along the subject, and test and replaceAll build on these two, so a change in
 * search reaches them all.
 */
#include "recognition/regex.hpp"

// Must come before pcre2.h, which uses it to map the plain function names to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace quittel::recognition {

namespace {

// ECMAScript WhiteSpace and LineTerminator code points, as the body of a character class.
constexpr std::string_view kJsSpace =
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}";

// Rewrites "\s"/"\S" into explicit classes of JavaScript white space.
std::string translate(std::string_view pattern) {
  std::string out;
  bool inClass = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // An escape is consumed as a pair, so an escaped "[" or "]" leaves inClass alone and the "s"
    // after an escaped backslash stays a letter. Inside a class only the bare list is inserted,
    // since "[\s,]" already has its brackets.
    if (c == '\\' && i + 1 < pattern.size()) {
      char n = pattern[i + 1];
      ++i;
      if (n == 's') {
        if (inClass) {
          out += kJsSpace;
        } else {
          out += '[';
          out += kJsSpace;
          out += ']';
        }
      } else if (n == 'S' && !inClass) {
        out += "[^";
        out += kJsSpace;
        out += ']';
      } else {
        out += '\\';
        out += n;
      }
      continue;
    }
    if (c == '[' && !inClass) {
      inClass = true;
      out += c;
      // A leading "^" or "]" belongs to the class itself.
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') {
        out += '^';
        ++i;
      }
      continue;
    }
    if (c == ']' && inClass) inClass = false;
    out += c;
  }
  return out;
}

const std::string kEmpty;

}  // namespace

const std::string& RegexMatch::str(std::size_t i) const {
  if (i < groups.size() && groups[i]) return *groups[i];
  return kEmpty;
}

struct Regex::Impl {
  pcre2_code* code = nullptr;
  ~Impl() {
    if (code) pcre2_code_free(code);
  }
};

Regex::Regex(std::string_view pattern, bool ignoreCase) : impl_(std::make_unique<Impl>()) {
  std::string translated = translate(pattern);
  // PCRE2_MATCH_INVALID_UTF lets a subject with broken UTF-8 be searched around the bad bytes
  // instead of ending in an error.
  uint32_t options = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF;
  if (ignoreCase) options |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(), options, &error,
                              &offset, nullptr);
  if (!impl_->code) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error, buffer, sizeof buffer);
    throw std::logic_error("bad pattern " + std::string(pattern) + ": " + reinterpret_cast<const char*>(buffer));
  }
  // The result is ignored because pcre2_match falls back to interpreting the pattern when there is
  // no JIT code.
  pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);
}

// Defaulted here, where Impl is complete, because unique_ptr needs that to delete it.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<RegexMatch> Regex::search(std::string_view subject, std::size_t from) const {
  if (from > subject.size()) return std::nullopt;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
  if (!data) throw std::bad_alloc();
  // Passing the whole subject with an offset, not a shortened view, keeps "^", "\b" and lookbehind
  // aware of the text before from.
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0, data,
                       nullptr);
  std::optional<RegexMatch> result;
  if (rc > 0) {
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    uint32_t count = pcre2_get_ovector_count(data);
    RegexMatch m;
    m.start = ov[0];
    m.end = ov[1];
    m.groups.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      // rc is one above the highest group set. For "(a)|(b)" on "a" it is 2, so group 2 stays
      // unset without a look at its offsets; on "b" it is 3 and group 1 holds PCRE2_UNSET.
      if (static_cast<int>(i) < rc && ov[2 * i] != PCRE2_UNSET) {
        m.groups[i] = std::string(subject.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]));
      }
    }
    result = std::move(m);
  }
  pcre2_match_data_free(data);
  return result;
}

bool Regex::test(std::string_view subject) const { return search(subject).has_value(); }

std::vector<RegexMatch> Regex::searchAll(std::string_view subject) const {
  std::vector<RegexMatch> out;
  std::size_t pos = 0;
  while (pos <= subject.size()) {
    auto m = search(subject, pos);
    if (!m) break;
    std::size_t next = m->end;
    // Searching again from the same place would find the same empty match for ever. "a*" on "ba"
    // gives an empty match at 0, "a" at 1 and an empty match at 2.
    if (m->end == m->start) {
      // Empty match: step over one whole UTF-8 character.
      next = m->end + 1;
      while (next < subject.size() && (static_cast<unsigned char>(subject[next]) & 0xC0) == 0x80) ++next;
    }
    out.push_back(std::move(*m));
    pos = next;
  }
  return out;
}

std::string Regex::replaceAll(std::string_view subject, std::string_view replacement) const {
  std::string out;
  std::size_t last = 0;
  for (const auto& m : searchAll(subject)) {
    out.append(subject.substr(last, m.start - last));
    out.append(replacement);
    last = m.end;
  }
  out.append(subject.substr(last));
  return out;
}

}  // namespace quittel::recognition
