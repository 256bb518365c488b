#include "schematron/xsd_regex.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quittel::schematron {
namespace {

struct MatchCase {
  const char* pattern;
  const char* flags;
  const char* input;
  bool expected;
};

// What fn:matches answers, per the XML Schema regex language and XPath's additions.
const MatchCase kMatchCases[] = {
    // Search, not anchored; anchors only where written.
    {"b", "", "abc", true},
    {"^b", "", "abc", false},
    {"^abc$", "", "abc", true},
    {"^abc$", "", "abc\n", false},  // "$" is the very end, not before a final newline
    {"", "", "abc", true},
    // "." excludes only CR and LF; s makes it match them too.
    {"^.$", "", "\xC3\xA4", true},
    {"^.$", "", "\xF0\x9F\x98\x80", true},  // one code point outside the BMP
    {"a.b", "", "a\nb", false},
    {"a.b", "", "a\rb", false},
    {"a.b", "s", "a\nb", true},
    {"^.$", "", "\xE2\x80\xA8", true},  // U+2028 is an ordinary character here
    // \d is any decimal digit, \w excludes punctuation, separators and others.
    {R"(^\d+$)", "", "0123456789", true},
    {R"(^\d$)", "", "\xD9\xA3", true},  // ARABIC-INDIC DIGIT THREE
    {R"(^\d$)", "", "\xC2\xB2", false},  // SUPERSCRIPT TWO is No, not Nd
    {R"(^\w+$)", "", "Stra\xC3\x9F" "e1", true},
    {R"(\w)", "", "_", false},  // the underscore is punctuation (Pc)
    {R"(\w)", "", "+", true},   // symbols are word characters
    {R"(^\W+$)", "", " -_.", true},
    {R"(^[\w]$)", "", "\xE2\x82\xAC", true},  // EURO SIGN (Sc)
    // \s is exactly space, tab, CR and LF.
    {R"(^\s+$)", "", " \t\r\n", true},
    {R"(\s)", "", "a\xC2\xA0" "b", false},  // NO-BREAK SPACE
    {R"(\s)", "", "a\x0B" "b", false},
    {R"(\s)", "", "a\x0C" "b", false},
    {R"(^\S+$)", "", "a\xC2\xA0" "b", true},
    {R"(^[\S]+$)", "", "a\xC2\xA0" "b", true},
    {R"([^\s])", "", " \t", false},
    // \i and \c: XML name characters.
    {R"(^\i\c*$)", "", "ram:ID", true},
    {R"(^\i\c*$)", "", "_a-1.b\xC2\xB7", true},
    {R"(^\i)", "", "1a", false},
    {R"(^\i)", "", "-a", false},
    {R"(^\I\C$)", "", "1 ", true},
    {R"(^[\i-[:]][\c-[:]]*$)", "", "NCName", true},
    {R"(^[\i-[:]][\c-[:]]*$)", "", "pre:fix", false},
    // Categories and blocks.
    {R"(^\p{Lu}+$)", "", "\xC3\x84" "B", true},
    {R"(\p{Lu})", "", "abc", false},
    {R"(^\P{L}+$)", "", "12 !", true},
    {R"(^\p{Sc}$)", "", "\xE2\x82\xAC", true},
    {R"(^\p{IsBasicLatin}+$)", "", "Rechnung", true},
    {R"(\p{IsBasicLatin})", "", "\xC3\xA4", false},
    {R"(^\p{IsLatin-1Supplement}$)", "", "\xC3\xA4", true},
    {R"(^\P{IsBasicLatin}$)", "", "\xC3\xA4", true},
    {R"(^\p{IsGreek}$)", "", "\xCE\xB1", true},
    {R"(^\p{IsPrivateUse}$)", "", "\xF3\xB0\x80\x80", true},  // U+F0000
    {R"(^[\p{IsBasicLatin}-[a-z]]+$)", "", "ABC", true},
    {R"(^[\p{IsBasicLatin}-[a-z]]+$)", "", "AbC", false},
    {R"(^\p{IsHighSurrogates}?$)", "", "", true},
    // Classes: ranges, negation, hyphens, escapes, subtraction.
    {"^[a-z]+$", "", "rechnung", true},
    {"[^a-z]", "", "rechnung", false},
    {"^[a-z-[aeiou]]+$", "", "rchnng", true},
    {"^[a-z-[aeiou]]+$", "", "rechnung", false},
    {"^[a-z-[aeiou-[e]]]+$", "", "rechnng", true},
    {"^[^a-z-[0-9]]$", "", "5", false},
    {"^[^a-z-[0-9]]$", "", "A", true},
    {"^[a-]$", "", "-", true},
    {"^[-a]$", "", "-", true},
    {"^[a-c-e]+$", "", "a-e", true},
    {R"(^[\-\[\]\\^]+$)", "", "-[]\\^", true},
    {"^[a^]+$", "", "^a", true},
    {R"(^[\d.,]+$)", "", "1.234,50", true},
    {R"(^[ \n\r\t\s]$)", "", "\t", true},
    {"^[$]$", "", "$", true},
    // Quantifiers, greedy and reluctant.
    {"^a{2}$", "", "aa", true},
    {"^a{2}$", "", "aaa", false},
    {"^a{2,}$", "", "aaaa", true},
    {"^a{2,3}$", "", "aaaa", false},
    {"^a{0}b$", "", "b", true},
    {"^a+?$", "", "aaa", true},
    {"^a{1,2}?b$", "", "aab", true},
    {"^(ab)*$", "", "abab", true},
    // Groups, alternatives, back-references.
    {"^(?:ab|cd)+$", "", "abcd", true},
    {"^(a|b)\\1$", "", "aa", true},
    {"^(a|b)\\1$", "", "ab", false},
    {"^(a)?b\\1$", "", "b", true},  // an unmatched group's reference matches ""
    {"^(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10$", "", "abcdefghijj", true},
    {"^(a)\\10$", "", "aa0", true},  // only group 1 exists: "\10" is \1 then "0"
    {"^(a|)$", "", "", true},
    // Escapes of metacharacters.
    {R"(^\.\*\+\?\(\)\{\}\|\$\^$)", "", ".*+?(){}|$^", true},
    {R"(^\n\r\t$)", "", "\n\r\t", true},
    // Flags.
    {"^rechnung$", "i", "RECHNUNG", true},
    {"^[a-z]+$", "i", "ABC", true},
    {"^stra\xC3\x9F" "e$", "i", "STRA\xC3\x9F" "E", true},
    {R"(^\p{Lu}$)", "i", "a", false},  // category escapes ignore the i flag
    {"^b$", "m", "a\nb\nc", true},
    {"^b$", "", "a\nb\nc", false},
    {"a$", "m", "a\r\nb", false},  // lines end at LF only
    {"^a b c$", "x", "abc", true},
    {"^[a b]+$", "x", "a b", true},  // white space in a class stays
    {R"(^a\ .$)", "x", "a.", true},  // the escape applies to the next non-space character
    {R"(^a\ .$)", "x", "ab", false},
    {"^\\d{2} $", "x", "12", true},
    {"a.b", "q", "a.b", true},
    {"a.b", "q", "axb", false},
    {"^a$", "q", "^a$", true},
    {"[A]", "qi", "x[a]y", true},
    {"(", "q", "(", true},
    {"", "smixq", "", true},
};

TEST(XsdRegex, MatchesAsXPathDefines) {
  for (const auto& c : kMatchCases) {
    SCOPED_TRACE(std::string("pattern ") + c.pattern + " flags " + c.flags + " input " + c.input);
    auto re = Regex::compile(c.pattern, c.flags);
    EXPECT_EQ(re->matches(c.input), c.expected) << translateXsdRegex(c.pattern, c.flags);
  }
}

struct ReplaceCase {
  const char* pattern;
  const char* flags;
  const char* input;
  const char* replacement;
  const char* expected;
};

const ReplaceCase kReplaceCases[] = {
    {"a", "", "banana", "o", "bonono"},
    {"(an)+", "", "banana", "[$1]", "b[an]a"},
    {"(a)(n)", "", "banana", "$2$1", "bnanaa"},
    {"(a)", "", "banana", "$0$0", "baanaanaa"},
    {"(a)", "", "banana", "$2", "bnn"},           // single digit beyond the groups: empty
    {"(a)", "", "banana", "$12", "ba2na2na2"},    // $1 followed by a literal 2
    {"a", "", "banana", "\\$\\\\", "b$\\n$\\n$\\"},
    {"(a)|(b)", "", "ab", "[$1|$2]", "[a|][|b]"},  // unmatched groups give ""
    {"a+?", "", "aaa", "x", "xxx"},
    {"^\\s+|\\s+$", "", "  Rechnung  ", "", "Rechnung"},
    {R"(([ \n\r\t\s]))", "", " DE 12\t34\n", "", "DE1234"},
    {"a", "", "", "x", ""},
    {"\xC3\xA4", "", "B\xC3\xA4r", "ae", "Baer"},
    {".", "", "\xC3\xA4\xF0\x9F\x98\x80", "x", "xx"},
    {"A", "i", "aAa", "b", "bbb"},
    {"^", "qm", "a^b", "$1", "a$1b"},  // q: pattern and replacement are literal
    {"a", "q", "aa", "\\", "\\\\"},
};

TEST(XsdRegex, ReplaceSubstitutesGroupsAndLiterals) {
  for (const auto& c : kReplaceCases) {
    SCOPED_TRACE(std::string("pattern ") + c.pattern + " input " + c.input + " replacement " + c.replacement);
    EXPECT_EQ(Regex::compile(c.pattern, c.flags)->replace(c.input, c.replacement), c.expected);
  }
}

struct TokenizeCase {
  const char* pattern;
  const char* flags;
  const char* input;
  std::vector<std::string> expected;
};

const TokenizeCase kTokenizeCases[] = {
    {",", "", "a,b,c", {"a", "b", "c"}},
    {",", "", ",a,,b,", {"", "a", "", "b", ""}},  // leading and trailing empty tokens are kept
    {",", "", "", {}},
    {",", "", "abc", {"abc"}},
    {R"(\s+)", "", " a  b ", {"", "a", "b", ""}},
    {R"(\s)", "", "a\xC2\xA0" "b c", {"a\xC2\xA0" "b", "c"}},
    {R"((\r?\n))", "", "l1\r\nl2\nl3", {"l1", "l2", "l3"}},
    {"#.+#", "", "#SKONTO#TAGE=7#", {"", ""}},
    {":", "", "urn:cen.eu:en16931:2017", {"urn", "cen.eu", "en16931", "2017"}},
    {"a|ab", "", "xabx", {"x", "bx"}},  // the first alternative that matches wins
    {"A", "i", "xay", {"x", "y"}},
};

TEST(XsdRegex, TokenizeKeepsEmptyTokensAtTheEnds) {
  for (const auto& c : kTokenizeCases) {
    SCOPED_TRACE(std::string("pattern ") + c.pattern + " input " + c.input);
    EXPECT_EQ(Regex::compile(c.pattern, c.flags)->tokenize(c.input), c.expected);
  }
}

struct ErrorCase {
  const char* pattern;
  const char* flags;
  const char* code;
};

// Patterns and flags that compile() refuses.
const ErrorCase kErrorCases[] = {
    {"a", "g", "FORX0001"},
    {"a", "I", "FORX0001"},
    {"a", "j", "FORX0001"},
    {"a", " ", "FORX0001"},
    {"(", "", "FORX0002"},
    {")", "", "FORX0002"},
    {"a)", "", "FORX0002"},
    {"[", "", "FORX0002"},
    {"]", "", "FORX0002"},
    {"[]", "", "FORX0002"},
    {"[^]", "", "FORX0002"},
    {"[a", "", "FORX0002"},
    {"[[a]]", "", "FORX0002"},
    {"[a[]", "", "FORX0002"},
    {"[a-[b]c]", "", "FORX0002"},  // a subtraction must end the class
    {"[z-a]", "", "FORX0002"},
    {R"([\d-z])", "", "FORX0002"},
    {R"([a-\d])", "", "FORX0002"},
    {"{", "", "FORX0002"},
    {"}", "", "FORX0002"},
    {"a{", "", "FORX0002"},
    {"a{,2}", "", "FORX0002"},
    {"a{2,1}", "", "FORX0002"},
    {"a{x}", "", "FORX0002"},
    {"*", "", "FORX0002"},
    {"a**", "", "FORX0002"},
    {"a*+", "", "FORX0002"},  // no possessive quantifiers
    {"a??+", "", "FORX0002"},
    {"a{2}{3}", "", "FORX0002"},
    {"(*a)", "", "FORX0002"},
    {"a|*", "", "FORX0002"},
    {"^*", "", "FORX0002"},
    {"$+", "", "FORX0002"},
    {"(?i)a", "", "FORX0002"},
    {"(?=a)", "", "FORX0002"},
    {"(?<n>a)", "", "FORX0002"},
    {R"(\)", "", "FORX0002"},
    {R"(\/)", "", "FORX0002"},
    {R"(\a)", "", "FORX0002"},
    {R"(\b)", "", "FORX0002"},
    {R"(\x41)", "", "FORX0002"},
    {R"(\u0041)", "", "FORX0002"},
    {R"(\0)", "", "FORX0002"},
    {R"(\1)", "", "FORX0002"},          // no such group
    {R"((a\1))", "", "FORX0002"},       // group not closed yet
    {R"((a)[\1])", "", "FORX0002"},     // no back-references in classes
    {R"(\p{Foo})", "", "FORX0002"},
    {R"(\p{Cs})", "", "FORX0002"},
    {R"(\p{IsFoo})", "", "FORX0002"},
    {R"(\p{isBasicLatin})", "", "FORX0002"},
    {R"(\p{Lu)", "", "FORX0002"},
    {R"(\pL)", "", "FORX0002"},
    {"\xC3", "", "FORX0002"},  // not UTF-8
};

TEST(XsdRegex, InvalidPatternsAndFlagsAreRefused) {
  for (const auto& c : kErrorCases) {
    SCOPED_TRACE(std::string("pattern ") + c.pattern + " flags " + c.flags);
    try {
      Regex::compile(c.pattern, c.flags);
      ADD_FAILURE() << "compiled to " << translateXsdRegex(c.pattern, c.flags);
    } catch (const RegexError& e) {
      EXPECT_EQ(e.code(), c.code) << e.what();
    }
  }
}

// Patterns matching "" cannot separate tokens or be replaced; bad replacements are refused
// even when nothing matches.
TEST(XsdRegex, ReplaceAndTokenizeRefuseEmptyMatchesAndBadReplacements) {
  for (const char* pattern : {"", "a*", "^", "$", "(a)?\\1", "x?|y", "\\s*"}) {
    SCOPED_TRACE(pattern);
    auto re = Regex::compile(pattern, "");
    try {
      re->replace("abc", "x");
      ADD_FAILURE() << "replace accepted";
    } catch (const RegexError& e) {
      EXPECT_EQ(e.code(), "FORX0003");
    }
    try {
      re->tokenize("abc");
      ADD_FAILURE() << "tokenize accepted";
    } catch (const RegexError& e) {
      EXPECT_EQ(e.code(), "FORX0003");
    }
    EXPECT_TRUE(re->matches("abc"));
  }
  auto re = Regex::compile("z", "");
  for (const char* replacement : {"$", "a$b", "\\", "\\n", "a\\", "$$1"}) {
    SCOPED_TRACE(replacement);
    try {
      re->replace("abc", replacement);
      ADD_FAILURE() << "replacement accepted";
    } catch (const RegexError& e) {
      EXPECT_EQ(e.code(), "FORX0004");
    }
  }
  EXPECT_EQ(Regex::compile("b", "q")->replace("abc", "$\\"), "a$\\c");
}

struct PackCase {
  const char* pattern;
  const char* input;
  bool expected;
};

// The expressions the rule pack's stylesheets pass to matches(), with values of the kind
// invoices carry.
const PackCase kPackCases[] = {
    {"^[A-Z]{2}[0-9]{2}[a-zA-Z0-9]{0,30}$", "DE02120300000000202051", true},
    {"^[A-Z]{2}[0-9]{2}[a-zA-Z0-9]{0,30}$", "DE02 1203 0000 0000 2020 51", false},
    {"^[A-Z]{2}[0-9]{2}[a-zA-Z0-9]{0,30}$", "de02120300000000202051", false},
    {R"(^\d+$)", "4000001123452", true},
    {R"(^\d+$)", "40000-01", false},
    {R"(^\s*(\d{4})(1[0-2]|0[1-9])(3[01]|[12][0-9]|0[1-9])([01][0-9]|2[0-3])[0-5][0-9]\s*$)", " 202412312359 ", true},
    {R"(^\s*(\d{4})(1[0-2]|0[1-9])(3[01]|[12][0-9]|0[1-9])([01][0-9]|2[0-3])[0-5][0-9]\s*$)", "202412312459", false},
    {R"(^\s*(\d{4})(1[0-2]|0[1-9]){1}(3[01]|[12][0-9]|0[1-9]){1}\s*$)", "20241231", true},
    {R"(^\s*(\d{4})(1[0-2]|0[1-9]){1}(3[01]|[12][0-9]|0[1-9]){1}\s*$)", "20241301", false},
    {R"(^\s*(\d{4})(1[0-2]|0[1-9]){1}(3[01]|[12][0-9]|0[1-9]){1}\s*$)", "2024-12-31", false},
    {R"(^\s*(\d{8})\s*$)", "\n  20240101\n", true},
    {R"(^\s*\n)", "  \nSKONTO", true},
    {R"(^\s*\n)", "#SKONTO#", false},
    {"urn:fdc:peppol.eu:2017:poacc:billing:([0-9]{2}):1.0", "urn:fdc:peppol.eu:2017:poacc:billing:01:1.0", true},
    {"urn:fdc:peppol.eu:2017:poacc:billing:([0-9]{2}):1.0", "urn:fdc:peppol.eu:2017:poacc:billing:1:1.0", false},
    {R"(#(SKONTO|VERZUG)#TAGE=([0-9]+#PROZENT=[0-9]+\.[0-9]{2})(#BASISBETRAG=-?[0-9]+\.[0-9]{2})?#$)",
     "#SKONTO#TAGE=14#PROZENT=2.00#", true},
    {R"(#(SKONTO|VERZUG)#TAGE=([0-9]+#PROZENT=[0-9]+\.[0-9]{2})(#BASISBETRAG=-?[0-9]+\.[0-9]{2})?#$)",
     "#SKONTO#TAGE=14#PROZENT=2#", false},
    {R"((^|\r?\n)#(SKONTO)#TAGE=([0-9]+#PROZENT=[0-9]+\.[0-9]{2})(#BASISBETRAG=-?[0-9]+\.[0-9]{2})?#$)",
     "#SKONTO#TAGE=7#PROZENT=2.00#BASISBETRAG=-100.00#", true},
    {R"((^|\r?\n)#(SKONTO)#TAGE=([0-9]+#PROZENT=[0-9]+\.[0-9]{2})(#BASISBETRAG=-?[0-9]+\.[0-9]{2})?#$)",
     "#SKONTO#TAGE=7#PROZENT=2.00#\n", false},
    {R"(^[a-zA-Z0-9!#\$%&"*+/=?^_`{|}~-]+(\.[a-zA-Z0-9!#\$%&"*+/=?^_`{|}~-]+)*@([a-zA-Z0-9]([a-zA-Z0-9-]*[a-zA-Z0-9])?\.)+[a-zA-Z0-9]([a-zA-Z0-9-]*[a-zA-Z0-9])?$)",
     "rechnung+2024@example-shop.de", true},
    {R"(^[a-zA-Z0-9!#\$%&"*+/=?^_`{|}~-]+(\.[a-zA-Z0-9!#\$%&"*+/=?^_`{|}~-]+)*@([a-zA-Z0-9]([a-zA-Z0-9-]*[a-zA-Z0-9])?\.)+[a-zA-Z0-9]([a-zA-Z0-9-]*[a-zA-Z0-9])?$)",
     "rechnung@example", false},
    {R"(^[^@\s]+@([^@.\s]+\.)+[^@.\s]+$)", "info@m\xC3\xBCller.de", true},
    {R"(^[^@\s]+@([^@.\s]+\.)+[^@.\s]+$)", "info @example.de", false},
    {".*([0-9].*){3,}.*", "+49 30 1234567", true},
    {".*([0-9].*){3,}.*", "Tel. 12", false},
    {"^([a-zA-Z])([a-zA-Z0-9+.-])+:.*", "https://example.de", true},
    {"^([a-zA-Z])([a-zA-Z0-9+.-])+:.*", "www.example.de", false},
};

TEST(XsdRegex, RulePackExpressionsBehave) {
  for (const auto& c : kPackCases) {
    SCOPED_TRACE(std::string("pattern ") + c.pattern + " input " + c.input);
    EXPECT_EQ(Regex::compile(c.pattern, "")->matches(c.input), c.expected);
  }
}

// Runaway backtracking ends with the limit error; the pack's telephone expression stays
// usable on long values.
TEST(XsdRegex, BacktrackingIsBounded) {
  auto re = Regex::compile("^(a+)+$", "");
  try {
    re->matches(std::string(40, 'a') + "b");
    ADD_FAILURE() << "matched without hitting the limit";
  } catch (const RegexLimitError& e) {
    EXPECT_EQ(e.code(), "QTLIMIT");
  }
  EXPECT_TRUE(re->matches(std::string(40, 'a')));
  auto phone = Regex::compile(".*([0-9].*){3,}.*", "");
  EXPECT_FALSE(phone->matches(std::string(100000, 'a') + "1 2"));
  EXPECT_TRUE(phone->matches(std::string(100000, 'a') + "1 2 3"));
}

// Subjects that are not UTF-8 are refused rather than matched byte-wise.
TEST(XsdRegex, MalformedSubjectIsRefused) {
  auto re = Regex::compile("a", "");
  try {
    re->matches("a\xFF");
    ADD_FAILURE() << "matched";
  } catch (const RegexError& e) {
    EXPECT_EQ(e.code(), "FOCH0001");
  }
}

TEST(XsdRegex, GroupCountIgnoresNonCapturingGroups) {
  EXPECT_EQ(Regex::compile("(a)(?:b)((c))", "")->groupCount(), 3);
  EXPECT_EQ(Regex::compile("(a)", "q")->groupCount(), 0);
}

}  // namespace
}  // namespace quittel::schematron
