// Translation of XML Schema regular expressions into PCRE2 patterns.
#include "schematron/xsd_regex_translate.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "schematron/unicode_blocks.hpp"
#include "schematron/xsd_regex.hpp"
#include "util/utf8.hpp"

namespace quittel::schematron::regex_detail {

namespace {

// Nesting of groups and subtracted classes in a pattern.
constexpr char32_t kMaxCodePoint = 0x10FFFF;

using Range = std::pair<char32_t, char32_t>;
using Ranges = std::vector<Range>;

}  // namespace

// Always throws, so callers rely on control not coming back, for instance in switch cases that end
// with this call.
void invalid(const std::string& message) {
  throw RegexError("FORX0002", "invalid regular expression: " + message);
}

// Order and repetition of the letters do not matter; one unknown letter rejects the whole string.
Flags parseFlags(std::string_view flags) {
  Flags f;
  for (char c : flags) {
    switch (c) {
      case 's': f.s = true; break;
      case 'm': f.m = true; break;
      case 'i': f.i = true; break;
      case 'x': f.x = true; break;
      case 'q': f.q = true; break;
      default: throw RegexError("FORX0001", "invalid regular expression flags \"" + std::string(flags) + "\"");
    }
  }
  return f;
}

namespace {

// Sorts the ranges and merges those that overlap or touch, which `complement` depends on. In the
// name characters, F8-2FF, 300-36F and 370-37D become the single range F8-37D.
Ranges normalized(Ranges r) {
  std::sort(r.begin(), r.end());
  Ranges out;
  for (const auto& [a, b] : r) {
    if (!out.empty() && a <= out.back().second + 1) {
      out.back().second = std::max(out.back().second, b);
    } else {
      out.emplace_back(a, b);
    }
  }
  return out;
}

Ranges complement(const Ranges& r) {
  Ranges in = normalized(r);
  Ranges out;
  // `next` is the first code point not yet dealt with. For the white space set the gaps are 0-8,
  // B-C, E-1F and 21-10FFFF.
  char32_t next = 0;
  for (const auto& [a, b] : in) {
    // The test also protects `a - 1` from wrapping below zero when a range starts at 0.
    if (a > next) out.emplace_back(next, a - 1);
    next = b + 1;
  }
  // A range that ends at the highest code point leaves `next` one above it, and then there is no
  // last gap.
  if (next <= kMaxCodePoint) out.emplace_back(next, kMaxCodePoint);
  return out;
}

// XML 1.0 (fifth edition) NameStartChar and NameChar.
const Ranges kNameStart = {{':', ':'},         {'A', 'Z'},         {'_', '_'},         {'a', 'z'},
                           {0xC0, 0xD6},       {0xD8, 0xF6},       {0xF8, 0x2FF},      {0x370, 0x37D},
                           {0x37F, 0x1FFF},    {0x200C, 0x200D},   {0x2070, 0x218F},   {0x2C00, 0x2FEF},
                           {0x3001, 0xD7FF},   {0xF900, 0xFDCF},   {0xFDF0, 0xFFFD},   {0x10000, 0xEFFFF}};
Ranges nameChars() {
  Ranges r = kNameStart;
  r.insert(r.end(), {{'-', '.'}, {'0', '9'}, {0xB7, 0xB7}, {0x300, 0x36F}, {0x203F, 0x2040}});
  return normalized(r);
}
const Ranges kSpace = {{'\t', '\n'}, {'\r', '\r'}, {' ', ' '}};

// The general categories XML Schema allows in \p{..}.
constexpr std::string_view kCategories[] = {"L",  "Lu", "Ll", "Lt", "Lm", "Lo", "M",  "Mn", "Mc", "Me",
                                            "N",  "Nd", "Nl", "No", "P",  "Pc", "Pd", "Ps", "Pe", "Pi",
                                            "Pf", "Po", "Z",  "Zs", "Zl", "Zp", "S",  "Sm", "Sc", "Sk",
                                            "So", "C",  "Cc", "Cf", "Co", "Cn"};

// Writes everything but ASCII letters and digits in hexadecimal, so no character of the source can
// act as PCRE2 syntax, inside or outside a class: "." becomes "\x{2E}".
void appendCodePoint(std::string& out, char32_t c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
    out += static_cast<char>(c);
    return;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
  out += buf;
}

// A union of code point ranges and Unicode property escapes ("\p{Lu}", "\P{Nd}").
struct CharSet {
  Ranges ranges;
  std::vector<std::string> properties;

  bool empty() const { return ranges.empty() && properties.empty(); }
  // Only concatenates; overlapping or unsorted ranges are put in order by `classBody`.
  void add(const CharSet& o) {
    ranges.insert(ranges.end(), o.ranges.begin(), o.ranges.end());
    properties.insert(properties.end(), o.properties.begin(), o.properties.end());
  }
};

// Body of a PCRE2 class for the set. Surrogates cannot occur in UTF-8 subjects and PCRE2
// refuses them in patterns, so ranges skip them.
std::string classBody(const CharSet& set) {
  std::string out;
  for (auto [a, b] : normalized(set.ranges)) {
    Ranges parts;
    if (b < 0xD800 || a > 0xDFFF) {
      parts.emplace_back(a, b);
    } else {
      // The range 21-10FFFF of "\S" is written as 21-D7FF and E000-10FFFF. A range wholly inside
      // the surrogates yields no parts, which can leave the body empty.
      if (a < 0xD800) parts.emplace_back(a, 0xD7FF);
      if (b > 0xDFFF) parts.emplace_back(0xE000, b);
    }
    for (auto [x, y] : parts) {
      appendCodePoint(out, x);
      if (y != x) {
        // Two neighbouring code points need no hyphen, as in tab and LF.
        if (y != x + 1) out += '-';
        appendCodePoint(out, y);
      }
    }
  }
  for (const auto& p : set.properties) out += p;
  return out;
}

std::string setPattern(const CharSet& set, bool negated) {
  std::string body = classBody(set);
  // An empty body must not reach PCRE2 as "[]", which would take the bracket as a member of the
  // class. The empty set becomes a pattern that always fails, its negation one that matches any
  // code point.
  if (body.empty()) return negated ? "(?s:.)" : "(?!)";
  return (negated ? "[^" : "[") + body + "]";
}

// A character class expression: a set, possibly negated, minus another class expression.
struct ClassExpr {
  CharSet set;
  bool negated = false;
  std::unique_ptr<ClassExpr> minus;
};

// "[a-z-[aeiou]]" becomes "(?:(?![aeiou])[a-z])". The outer group makes a following quantifier
// repeat the test together with the character. Nested subtractions are handled by recursion, and a
// negation applies to its own set before anything is subtracted.
std::string classPattern(const ClassExpr& c) {
  std::string base = setPattern(c.set, c.negated);
  if (!c.minus) return base;
  // One code point that the base matches and the subtracted class does not.
  return "(?:(?!" + classPattern(*c.minus) + ")" + base + ")";
}

// Removes white space outside character classes (the x flag); an escaped character stays
// escaped even when white space separated it from its backslash.
std::u32string stripWhiteSpace(const std::u32string& p) {
  auto isSpace = [](char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::u32string out;
  // Depth of open brackets, counted because a subtracted class nests; white space is kept while it
  // is above zero.
  int depth = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char32_t c = p[i];
    if (c == '\\') {
      // Copies the backslash and its character together, so that an escaped bracket does not
      // change `depth`. A backslash at the very end is kept and rejected later by `escape`.
      out += c;
      if (depth == 0) {
        while (i + 1 < p.size() && isSpace(p[i + 1])) ++i;
      }
      if (i + 1 < p.size()) out += p[++i];
      continue;
    }
    if (c == '[') ++depth;
    if (c == ']' && depth > 0) --depth;
    if (depth == 0 && isSpace(c)) continue;
    out += c;
  }
  return out;
}

// Recursive descent over the code points, writing PCRE2 syntax to `out_` as it reads: `regExp`
// splits at "|", `branch` strings pieces together, `piece` reads an atom with its quantifier, and
// `group` re-enters `regExp`. Errors leave by exception, so an object serves for one `run`.
class Translator {
 public:
  Translator(std::u32string pattern, const Flags& flags) : p_(std::move(pattern)), flags_(flags) {}

  std::string run() {
    if (flags_.q) {
      // With q each character stands for itself. This comes before the x flag is looked at, so
      // white space is kept, and no group is counted.
      for (char32_t c : p_) appendCodePoint(out_, c);
      return out_;
    }
    if (flags_.x) p_ = stripWhiteSpace(p_);
    regExp();
    // `branch` stops at ")" without consuming it. Inside a group `group` takes it; at the top
    // level nobody does, so it is left over here.
    if (pos_ < p_.size()) invalid(p_[pos_] == ')' ? "unmatched ')'" : "unexpected character");
    return out_;
  }

  // Complete only after `run`, as entries are added when groups open.
  int groups() const { return static_cast<int>(closed_.size()); }

 private:
  bool atEnd() const { return pos_ >= p_.size(); }
  // Answers 0 beyond the end, which equals none of the syntax characters it is compared with.
  char32_t peek(std::size_t ahead = 0) const { return pos_ + ahead < p_.size() ? p_[pos_ + ahead] : 0; }

  void regExp() {
    branch();
    while (!atEnd() && peek() == '|') {
      ++pos_;
      out_ += '|';
      branch();
    }
  }

  // May read nothing at all, so empty alternatives such as in "(a|)" are accepted.
  void branch() {
    while (!atEnd() && peek() != '|' && peek() != ')') piece();
  }

  void piece() {
    bool quantifiable = atom();
    if (atEnd()) return;
    char32_t c = peek();
    if (c != '?' && c != '*' && c != '+' && c != '{') return;
    if (!quantifiable) invalid("a quantifier must follow a character, class or group");
    quantifier();
    // Only "?" may follow a quantifier. In "a++" the second "+" starts a new piece and is refused
    // by `atom`, so PCRE2's possessive quantifiers cannot slip through.
    if (peek() == '?') {
      ++pos_;
      out_ += '?';
    }
  }

  void quantifier() {
    char32_t c = p_[pos_++];
    if (c != '{') {
      out_ += static_cast<char>(c);
      return;
    }
    auto number = [&]() -> std::optional<unsigned long> {
      std::size_t start = pos_;
      unsigned long n = 0;
      while (!atEnd() && peek() >= '0' && peek() <= '9') {
        // The cap prevents overflow on long digit strings and still lies above the limit of 65535
        // tested below.
        n = std::min<unsigned long>(n * 10 + (peek() - '0'), 1'000'000);
        ++pos_;
      }
      if (pos_ == start) return std::nullopt;
      return n;
    };
    auto min = number();
    if (!min) invalid("a quantifier needs a number after '{'");
    std::optional<unsigned long> max = min;
    bool open = false;
    if (peek() == ',') {
      ++pos_;
      max = number();
      // "{2,}" has a comma but no second number, so `max` is empty and there is no upper bound.
      open = !max;
    }
    if (atEnd() || peek() != '}') invalid("unterminated quantifier");
    ++pos_;
    if (max && *max < *min) invalid("quantifier {n,m} with m smaller than n");
    if (*min > 65535 || (max && *max > 65535)) invalid("quantifier too large");
    out_ += '{' + std::to_string(*min);
    if (open) {
      out_ += ',';
    } else if (*max != *min) {
      out_ += ',' + std::to_string(*max);
    }
    out_ += '}';
  }

  // Answers whether a quantifier may follow.
  bool atom() {
    char32_t c = p_[pos_];
    switch (c) {
      case '(': group(); return true;
      case '[': {
        ++pos_;
        ClassExpr expr = charClass(1);
        out_ += classPattern(expr);
        return true;
      }
      case '.':
        ++pos_;
        // Without m, the compiled pattern treats CR, LF and CRLF as newlines, so PCRE2's own "."
        // is exactly this and keeps its optimisations (a leading ".*" only starts at lines).
        out_ += flags_.s ? "(?s:.)" : flags_.m ? "[^\\n\\r]" : ".";
        return true;
      case '^':
      case '$':
        ++pos_;
        out_ += static_cast<char>(c);
        // An anchor matches a position, so `piece` rejects a quantifier after it.
        return false;
      case '\\': escape(); return true;
      case '?':
      case '*':
      case '+':
      case '{': invalid("quantifier without anything to repeat");
      case '}':
      case ']': invalid(std::string("unescaped '") + static_cast<char>(c) + "'");
      default:
        ++pos_;
        appendCodePoint(out_, c);
        return true;
    }
  }

  void group() {
    ++pos_;
    bool capturing = true;
    if (peek() == '?') {
      if (peek(1) != ':') invalid("'(?' must be followed by ':'");
      capturing = false;
      pos_ += 2;
    }
    if (++depth_ > kMaxNesting) invalid("groups nested too deeply");
    std::size_t number = 0;
    if (capturing) {
      closed_.push_back(false);
      // Taken before the recursion, since inner groups append their own entries. In "(a(b))" the
      // outer group is 1 and the inner one 2, the order PCRE2 numbers them in.
      number = closed_.size();
      out_ += '(';
    } else {
      out_ += "(?:";
    }
    regExp();
    if (atEnd() || peek() != ')') invalid("missing ')'");
    ++pos_;
    out_ += ')';
    // Set only now, so that a reference from inside the group to itself, as in "(a\1)", is
    // refused.
    if (capturing) closed_[number - 1] = true;
    --depth_;
  }

  void escape() {
    ++pos_;
    if (atEnd()) invalid("'\\' at the end");
    char32_t c = peek();
    if (c >= '1' && c <= '9') {
      backReference();
      return;
    }
    // "\0" is neither a reference nor a single escape; it ends as an unknown escape in
    // `multiEscape`.
    auto single = singleEscape(c);
    if (single) {
      ++pos_;
      appendCodePoint(out_, *single);
      return;
    }
    out_ += setPattern(multiEscape(), false);
  }

  // "\N": further digits belong to the number while a group of that number has been opened.
  void backReference() {
    std::size_t number = p_[pos_++] - '0';
    while (!atEnd() && peek() >= '0' && peek() <= '9') {
      std::size_t longer = number * 10 + (peek() - '0');
      // Compares with the groups opened so far: after one group "\12" is "\1" and a literal "2",
      // after twelve it is group 12.
      if (longer > closed_.size()) break;
      number = longer;
      ++pos_;
    }
    // A longer number is not shortened again when its group turns out to be still open; the
    // pattern is rejected.
    if (number > closed_.size() || !closed_[number - 1]) {
      invalid("back-reference \\" + std::to_string(number) + " to a group that is not closed before it");
    }
    // The braces keep a literal digit that follows from being read as part of the number: "(a)\12"
    // becomes "(a)\g{1}2".
    out_ += "\\g{" + std::to_string(number) + "}";
  }

  static std::optional<char32_t> singleEscape(char32_t c) {
    switch (c) {
      case 'n': return U'\n';
      case 'r': return U'\r';
      case 't': return U'\t';
      case '\\':
      case '|':
      case '.':
      case '-':
      case '^':
      case '?':
      case '*':
      case '+':
      case '{':
      case '}':
      case '(':
      case ')':
      case '[':
      case ']':
      case '$': return c;
      default: return std::nullopt;
    }
  }

  // A multi-character or category escape at pos_ (after the backslash).
  CharSet multiEscape() {
    char32_t c = p_[pos_++];
    CharSet set;
    switch (c) {
      case 's': set.ranges = kSpace; break;
      case 'S': set.ranges = complement(kSpace); break;
      case 'i': set.ranges = kNameStart; break;
      case 'I': set.ranges = complement(kNameStart); break;
      case 'c': set.ranges = nameChars(); break;
      case 'C': set.ranges = complement(nameChars()); break;
      case 'd': set.properties = {"\\p{Nd}"}; break;
      case 'D': set.properties = {"\\P{Nd}"}; break;
      // Every code point is in exactly one of the categories L, M, N, P, S, Z and C.
      case 'w': set.properties = {"\\p{L}", "\\p{M}", "\\p{N}", "\\p{S}"}; break;
      case 'W': set.properties = {"\\p{P}", "\\p{Z}", "\\p{C}"}; break;
      case 'p':
      case 'P': set = property(c == 'P'); break;
      default: {
        std::string shown;
        utf8::append(shown, c);
        invalid("unknown escape \\" + shown);
      }
    }
    return set;
  }

  // Entered with `pos_` on the "{" and left just after the "}".
  CharSet property(bool complemented) {
    if (peek() != '{') invalid("\\p must be followed by '{'");
    std::size_t close = p_.find(U'}', pos_);
    if (close == std::u32string::npos) invalid("unterminated \\p{");
    std::string name = utf8::encode(std::u32string_view(p_).substr(pos_ + 1, close - pos_ - 1));
    pos_ = close + 1;
    CharSet set;
    // A block is resolved to code point ranges, so "\P" has to complement them here, whereas a
    // category leaves the negation to PCRE2. The bare name "Is" falls through and fails as an
    // unknown category.
    if (name.size() > 2 && name.compare(0, 2, "Is") == 0) {
      Ranges block = unicodeBlockRanges(std::string_view(name).substr(2));
      if (block.empty()) invalid("unknown Unicode block " + name);
      set.ranges = complemented ? complement(block) : block;
      return set;
    }
    // Only names from the list are copied into the output, so other property names PCRE2 knows are
    // refused and no pattern text gets through unescaped.
    if (std::find(std::begin(kCategories), std::end(kCategories), name) == std::end(kCategories)) {
      invalid("unknown character category " + name);
    }
    set.properties.push_back((complemented ? "\\P{" : "\\p{") + name + "}");
    return set;
  }

  // After '['. `nesting` counts subtracted classes.
  ClassExpr charClass(int nesting) {
    if (nesting > kMaxNesting) invalid("character classes nested too deeply");
    ClassExpr expr;
    if (peek() == '^') {
      expr.negated = true;
      ++pos_;
    }
    if (peek() == ']') invalid("empty character class");
    // Whether a member has been read; "[-[a]]" has nothing to subtract from.
    bool any = false;
    for (;;) {
      if (atEnd()) invalid("missing ']'");
      char32_t c = peek();
      if (c == ']') {
        ++pos_;
        return expr;
      }
      // Tested before the hyphen can be taken as an ordinary member. After the inner class the
      // outer one must close at once.
      if (c == '-' && peek(1) == '[') {
        if (!any) invalid("class subtraction without a class to subtract from");
        pos_ += 2;
        expr.minus = std::make_unique<ClassExpr>(charClass(nesting + 1));
        if (atEnd() || peek() != ']') invalid("a subtracted class must end the character class");
        ++pos_;
        return expr;
      }
      if (c == '[') invalid("'[' inside a character class must be escaped");
      any = true;
      auto first = classChar();
      if (!first) {
        CharSet set = multiEscape();
        // "[\d-z]" is an error, but the hyphen is allowed right before "]" as a literal and before
        // "[" as the start of a subtraction.
        if (peek() == '-' && peek(1) != ']' && peek(1) != '[' && !atEnd()) {
          invalid("a multi-character escape cannot start a range");
        }
        expr.set.add(set);
        continue;
      }
      // In "[a-]" the hyphen does not form a range; the next round reads it as a member of its
      // own. In "[a-[b]]" it is left for the subtraction test.
      if (peek() == '-' && peek(1) != ']' && peek(1) != '[' && pos_ + 1 < p_.size()) {
        ++pos_;
        if (peek() == '[') invalid("'[' inside a character class must be escaped");
        auto last = classChar();
        if (!last) invalid("a multi-character escape cannot end a range");
        // Equal ends are fine: "[a-a]" is just "a".
        if (*last < *first) invalid("character range out of order");
        expr.set.ranges.emplace_back(*first, *last);
        continue;
      }
      expr.set.ranges.emplace_back(*first, *first);
    }
  }

  // One character of a class; nullopt (pos_ on the escape letter) for a multi-character or
  // category escape.
  std::optional<char32_t> classChar() {
    char32_t c = p_[pos_];
    if (c != '\\') {
      ++pos_;
      return c;
    }
    ++pos_;
    if (atEnd()) invalid("'\\' at the end");
    char32_t e = peek();
    // Checked first to give a clearer message than an unknown escape would.
    if (e >= '0' && e <= '9') invalid("back-reference inside a character class");
    auto single = singleEscape(e);
    if (single) {
      ++pos_;
      return single;
    }
    // The letter stays unread so that `multiEscape` can take over; `charClass` either calls it or
    // rejects the escape as the end of a range.
    return std::nullopt;
  }

  std::u32string p_;
  Flags flags_;
  std::size_t pos_ = 0;
  std::string out_;
  std::vector<bool> closed_;  // per capturing group, whether its ')' has been read
  int depth_ = 0;
};

// Decoding up front lets the translator treat one element as one character, so a range bound
// outside ASCII is never split into bytes.
std::u32string decodePattern(std::string_view pattern) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    auto c = utf8::next(pattern, pos);
    if (!c) invalid("not well-formed UTF-8");
    out += *c;
  }
  return out;
}

}  // namespace

Translation translate(std::string_view pattern, std::string_view flags) {
  Translation t;
  // Flags are parsed first, so when both arguments are bad the error is FORX0001, not FORX0002.
  t.flags = parseFlags(flags);
  Translator tr(decodePattern(pattern), t.flags);
  t.pattern = tr.run();
  t.groups = tr.groups();
  return t;
}



}  // namespace quittel::schematron::regex_detail
