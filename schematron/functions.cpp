// The function library: names and arities, and the implementation of each function.
#include <algorithm>
#include <functional>
#include <cmath>
#include <ctime>
#include <limits>
#include <unordered_map>

#include "schematron/transformer.hpp"

namespace quittel::schematron::detail {

namespace {

// Implements the XPath functions a stylesheet can call and the table that ties each to its name
// and arities. Control enters at callFunction, which wraps the call in a Call and runs the
// implementation that rowOf finds for the expression's Fn. An implementation draws its arguments
// from the Call by number and returns a sequence; an empty one stands for "no value", while errors
// leave through Transformer::fail with a standard error code. functionNamed and functionInfo
// answer from the same table, so the arity checked beforehand and the code run later agree.
Seq fnTrue(Transformer::Call&) {
  return Seq{makeBool(true)};
}

Seq fnFalse(Transformer::Call&) {
  return Seq{makeBool(false)};
}

// Joins the items with the separator between neighbours only, so ("a", "", "b") with "-" gives
// "a--b": an empty item still counts. An empty sequence gives one empty string, not an empty
// sequence.
Seq fnStringJoin(Transformer::Call& c) {
  Seq v = c.arg(0);
  std::string sep = c.argc > 1 ? c.str(1) : std::string();
  std::string out;
  bool first = true;
  for (const Item& it : v) {
    if (!first) out += sep;
    first = false;
    out += it.isNode() ? stringValue(it.n) : toString(it);
  }
  return Seq{makeString(std::move(out))};
}

// Without an argument the context item is used. An empty argument gives an empty string, whereas a
// missing context item is an error raised by ctxOrArg.
Seq fnString(Transformer::Call& c) {
  auto v = c.ctxOrArg("string()");
  return Seq{makeString(v ? toString(*v) : std::string())};
}

Seq fnNot(Transformer::Call& c) {
  return Seq{makeBool(!c.truth(0))};
}

Seq fnBoolean(Transformer::Call& c) {
  return Seq{makeBool(c.truth(0))};
}

Seq fnExists(Transformer::Call& c) {
  // The room for the argument has to outlive the expression below, since what argRef hands back
  // may refer to it. No copy of the sequence is needed just to look at its size.
  Seq scratch;
  return Seq{makeBool(!c.argRef(0, scratch).empty())};
}

Seq fnEmpty(Transformer::Call& c) {
  Seq scratch;
  return Seq{makeBool(c.argRef(0, scratch).empty())};
}

Seq fnCount(Transformer::Call& c) {
  Seq scratch;
  return Seq{makeInteger(static_cast<long>(c.argRef(0, scratch).size()))};
}

// Has a value just for a document node with a URI; for any other node the result is the empty
// sequence. fnBaseUri differs in that it climbs to the root first, so it also answers for nodes
// inside a document.
Seq fnDocumentUri(Transformer::Call& c) {
  Node* n = c.nodeArg("document-uri()");
  if (!n || n->kind != NodeKind::Document || n->tree->uri.empty()) return {};
  return Seq{makeString(n->tree->uri, Type::AnyUri)};
}

Seq fnBaseUri(Transformer::Call& c) {
  Node* n = c.nodeArg("base-uri()");
  if (!n) return {};
  Node* r = rootOf(n);
  // A tree need not have a document node at its root; one without has no base URI here.
  if (r->kind != NodeKind::Document || r->tree->uri.empty()) return {};
  return Seq{makeString(r->tree->uri, Type::AnyUri)};
}

Seq fnRoot(Transformer::Call& c) {
  Node* n = c.nodeArg("root()");
  if (!n) return {};
  return Seq{makeNode(rootOf(n))};
}

Seq fnNormalizeSpace(Transformer::Call& c) {
  auto v = c.ctxOrArg("normalize-space()");
  return Seq{makeString(v ? normalizeSpace(toString(*v)) : std::string())};
}

Seq fnUpperCase(Transformer::Call& c) {
  return Seq{makeString(upperCase(c.str(0)))};
}

Seq fnStringLength(Transformer::Call& c) {
  auto v = c.ctxOrArg("string-length()");
  // Counts code points, not bytes: "é" takes two bytes in UTF-8 and counts as 1. An empty argument
  // gives 0.
  return Seq{makeInteger(static_cast<long>(v ? decodeUtf8(toString(*v)).size() : 0))};
}

// Adds the atomized values from left to right. Untyped values become doubles first, so text from a
// document sums as floating point, while typed integers and decimals are added by arithmetic as
// they are.
Seq fnSum(Transformer::Call& c) {
  Seq v0 = c.arg(0);
  Seq v;
  atomize(v0, v);
  if (v.empty()) {
    // The second argument is the result for an empty sum and is evaluated only in that case.
    // Without it the result is the integer 0.
    if (c.argc > 1) return c.arg(1);
    return Seq{makeInteger(0L)};
  }
  Item acc;
  bool first = true;
  for (Item& it : v) {
    if (it.t == Type::Untyped) {
      auto d = parseDouble(it.s);
      if (!d) Transformer::fail("FORG0001", "cannot convert '" + it.s + "' to xs:double in sum()");
      it = makeDouble(*d);
    }
    if (!it.isNumeric()) Transformer::fail("FORG0006", "sum() of a value that is not numeric");
    // The first value is taken as it is instead of being added to a zero, so that a sum of one
    // item keeps that item's type.
    acc = first ? it : arithmetic(acc, it, ArithOp::Add);
    first = false;
  }
  return Seq{acc};
}

Seq fnAbs(Transformer::Call& c) {
  auto v = c.atomic(0);
  if (!v) return {};
  Item x = *v;
  // Untyped has to be turned into a double before the type tests, as none of them matches it.
  // Integers and decimals share the exact rational q and differ only in the type of the result.
  if (x.t == Type::Untyped) x = makeDouble(toDouble(x));
  if (x.t == Type::Double) return Seq{makeDouble(std::fabs(x.d))};
  if (x.t == Type::Integer) return Seq{makeInteger(abs(*x.q))};
  if (x.t == Type::Decimal) return Seq{makeDecimal(abs(*x.q))};
  Transformer::fail("XPTY0004", "abs() of a value that is not numeric");
}

// Rounds halves towards positive infinity: 2.5 gives 3 and -2.5 gives -2. The second argument is
// the number of decimal places and may be negative; when absent or empty it is 0. Doubles are
// scaled in floating point, integers and decimals in exact rationals.
Seq fnRound(Transformer::Call& c) {
  auto v = c.atomic(0);
  if (!v) return {};
  long prec = 0;
  if (c.argc > 1) {
    auto p = c.atomic(1);
    if (p) prec = static_cast<long>(toDouble(*p));
  }
  Item x = *v;
  if (x.t == Type::Untyped) x = makeDouble(toDouble(x));
  if (x.t == Type::Double) {
    double d = x.d;
    // NaN, the infinities and both zeros are their own result; returning them here keeps the sign
    // of a negative zero and keeps them out of the scaling.
    if (std::isnan(d) || std::isinf(d) || d == 0) return Seq{x};
    double scale = std::pow(10.0, static_cast<double>(prec));
    double y = d * scale;
    double r = std::floor(y);
    if (y - r >= 0.5) r += 1;
    r /= scale;
    // A small negative value such as -0.3 rounds to negative zero: the floor is -1, the difference
    // 0.7, and adding 1 gives a plain 0 whose sign is restored here.
    if (r == 0 && d < 0) r = -0.0;
    return Seq{makeDouble(r)};
  }
  if (x.t == Type::Integer && prec >= 0) return Seq{x};
  if (x.t == Type::Integer || x.t == Type::Decimal) {
    mpz_class p10;
    // The power takes an unsigned exponent, so a negative precision is negated here and turned
    // into a division by the power on the next line.
    mpz_ui_pow_ui(p10.get_mpz_t(), 10, static_cast<unsigned long>(prec < 0 ? -prec : prec));
    mpq_class scale = prec >= 0 ? mpq_class(p10) : mpq_class(1) / mpq_class(p10);
    scale.canonicalize();
    // Adding one half and taking the floor rounds halves upwards without any loss. For 1234 at
    // precision -2 the scale is 1/100, y is 12.34 + 0.5 = 12.84, the floor is 12, and dividing by
    // the scale gives 1200.
    mpq_class y = *x.q * scale + mpq_class(1, 2);
    mpz_class fl;
    mpz_fdiv_q(fl.get_mpz_t(), y.get_num_mpz_t(), y.get_den_mpz_t());
    mpq_class r = mpq_class(fl) / scale;
    r.canonicalize();
    return Seq{x.t == Type::Integer ? makeInteger(r) : makeDecimal(r)};
  }
  Transformer::fail("XPTY0004", "round() of a value that is not numeric");
}

// Serves name(), local-name() and namespace-uri(), told apart by the Fn of the calling expression.
// With an empty argument the result is an empty string, typed as a URI for namespace-uri(). Only
// elements and attributes have a namespace; processing instructions have a name too, and other
// kinds of node give an empty string.
Seq fnNames(Transformer::Call& c) {
  Node* n = c.nodeArg("name()");
  if (!n) return Seq{makeString(std::string(), c.e->fn == Fn::NamespaceUri ? Type::AnyUri : Type::String)};
  if (c.e->fn == Fn::NamespaceUri)
    return Seq{makeString(n->kind == NodeKind::Element || n->kind == NodeKind::Attribute ? n->uri() : std::string(), Type::AnyUri)};
  if (n->kind != NodeKind::Element && n->kind != NodeKind::Attribute && n->kind != NodeKind::Pi)
    return Seq{makeString(std::string())};
  if (c.e->fn == Fn::LocalName || n->prefix().empty()) return Seq{makeString(n->local())};
  return Seq{makeString(n->prefix() + ":" + n->local())};
}

// The first occurrence of `b` in `a` (code points compare as their UTF-8 bytes). A skipping
// search: std::string::find stops at every occurrence of the first byte, which in a
// space-separated code list is every few bytes.
std::size_t findIn(const std::string& a, const std::string& b) {
  // The searcher prepares a skip table from `b` before it starts and can skip at most the length
  // of `b` at a time, so short input gains little from it. Both ways return the first occurrence,
  // so these limits affect speed and not results. An empty `b` goes to find and is found at 0.
  if (b.size() < 3 || a.size() < 64) return a.find(b);
  auto hit = std::search(a.begin(), a.end(), std::boyer_moore_horspool_searcher(b.begin(), b.end()));
  return hit == a.end() ? std::string::npos : static_cast<std::size_t>(hit - a.begin());
}

Seq fnSubstringTests(Transformer::Call& c) {
  // Two buffers, one for each argument: with a shared one, fetching the second string could
  // overwrite the first while `a` still refers to it.
  std::string sa, sb;
  const std::string& a = c.strRef(0, sa);
  const std::string& b = c.strRef(1, sb);
  switch (c.e->fn) {
    case Fn::Contains: return Seq{makeBool(findIn(a, b) != std::string::npos)};
    // compare cuts the range at the end of `a`, so a text shorter than the prefix compares unequal
    // instead of being read past its end.
    case Fn::StartsWith: return Seq{makeBool(a.compare(0, b.size(), b) == 0)};
    // The length test has to come first: the sizes are unsigned, and the subtraction would wrap
    // for a suffix longer than the text.
    case Fn::EndsWith: return Seq{makeBool(a.size() >= b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0)};
    case Fn::SubstringAfter: {
      auto p = findIn(a, b);
      return Seq{makeString(p == std::string::npos ? std::string() : a.substr(p + b.size()))};
    }
    // This is substring-before, the remaining function whose row leads here. Like substring-after
    // it returns an empty string when `b` does not occur.
    default: {
      auto p = findIn(a, b);
      return Seq{makeString(p == std::string::npos ? std::string() : a.substr(0, p))};
    }
  }
}

Seq fnConcat(Transformer::Call& c) {
  std::string out;
  for (std::size_t i = 0; i < c.argc; ++i) out += c.str(i);
  return Seq{makeString(std::move(out))};
}

Seq fnReverse(Transformer::Call& c) {
  Seq v = c.arg(0);
  std::reverse(v.begin(), v.end());
  return v;
}

// Positions count code points from 1, and a character is kept when its position p satisfies
// round(start) <= p < round(start) + round(length). For "12345" with start 1.5 and length 2.6 the
// bounds are 2 and 5, which gives "234". Starts before 1 and lengths past the end need no special
// case.
Seq fnSubstring(Transformer::Call& c) {
  std::u32string s = decodeUtf8(c.str(0));
  auto st = c.atomic(1);
  // An empty argument becomes NaN. Every comparison with NaN is false, so the loop below then
  // keeps no character and the result is an empty string.
  double start = st ? toDouble(*st) : std::nan("");
  auto xround = [](double d) {
    if (std::isnan(d) || std::isinf(d)) return d;
    double r = std::floor(d);
    if (d - r >= 0.5) r += 1;
    return r;
  };
  double rs = xround(start);
  double end = std::numeric_limits<double>::infinity();
  if (c.argc > 2) {
    auto ln = c.atomic(2);
    double len = ln ? toDouble(*ln) : std::nan("");
    end = rs + xround(len);
  }
  std::u32string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    double p = static_cast<double>(i + 1);
    if (p >= rs && p < end) out += s[i];
  }
  return Seq{makeString(encodeUtf8(out))};
}

// Conversion failures give NaN instead of an error, as does an empty argument. A node is atomized
// first, so its text takes the same path as a string.
Seq fnNumber(Transformer::Call& c) {
  auto v = c.ctxOrArg("number()");
  if (!v) return Seq{makeDouble(std::nan(""))};
  Item x = v->isNode() ? atomizeNode(v->n) : *v;
  if (x.isStringLike()) {
    auto d = parseDouble(x.s);
    return Seq{makeDouble(d ? *d : std::nan(""))};
  }
  return Seq{makeDouble(toDouble(x))};
}

Seq fnStringToCodepoints(Transformer::Call& c) {
  Seq out;
  // The loop variable hides the call `c` only inside the body; the range expression is evaluated
  // before it is declared and still means the call.
  for (char32_t c : decodeUtf8(c.str(0))) out.push_back(makeInteger(static_cast<long>(c)));
  return out;
}

Seq fnCodepointsToString(Transformer::Call& c) {
  Seq v0 = c.arg(0);
  Seq v;
  atomize(v0, v);
  std::string out;
  for (const Item& it : v) {
    auto r = castTo(it, Type::Integer);
    if (!r) Transformer::fail("FORG0001", "not a code point");
    long c = r->q->get_num().get_si();
    // Zero is refused along with negative numbers, since XML has no character with that code, and
    // 0x10FFFF is the last code point of Unicode.
    if (c <= 0 || c > 0x10FFFF) Transformer::fail("FOCH0001", "invalid code point");
    appendUtf8(out, static_cast<char32_t>(c));
  }
  return Seq{makeString(std::move(out))};
}

Seq fnTranslate(Transformer::Call& c) {
  std::u32string s = decodeUtf8(c.str(0));
  std::u32string from = decodeUtf8(c.str(1));
  std::u32string to = decodeUtf8(c.str(2));
  std::u32string out;
  for (char32_t c : s) {
    // The first occurrence in `from` decides when a character is listed twice. A character without
    // a partner in `to` is dropped: "cab" with "abc" and "AB" gives "AB", because c stands at
    // place 2 and `to` has only places 0 and 1.
    auto p = from.find(c);
    if (p == std::u32string::npos)
      out += c;
    else if (p < to.size())
      out += to[p];
  }
  return Seq{makeString(encodeUtf8(out))};
}

Seq fnRegex(Transformer::Call& c) {
  std::string input = c.str(0);
  // Tokenize with one argument splits at white space. normalizeSpace has trimmed the ends and left
  // single spaces, so "  a  b " becomes "a b" and yields "a" and "b", with no empty tokens. A text
  // of white space alone yields none.
  if (c.e->fn == Fn::Tokenize && c.argc == 1) {
    Seq out;
    std::string n = normalizeSpace(input);
    std::size_t pos = 0;
    while (!n.empty() && pos <= n.size()) {
      auto sp = n.find(' ', pos);
      out.push_back(makeString(n.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos)));
      if (sp == std::string::npos) break;
      pos = sp + 1;
    }
    return out;
  }
  // A pattern already compiled and attached to the expression is used as it is; otherwise pattern
  // and flags are evaluated and compiled for this call.
  std::shared_ptr<const Regex> re = c.e->links->regex;
  try {
    if (!re) {
      // The flags follow the other arguments: replace has its replacement at place 2, so its flags
      // stand at 3, and at 2 for matches and tokenize.
      std::size_t flagsArg = c.e->fn == Fn::Replace ? 3 : 2;
      std::string flags = c.argc > flagsArg ? c.str(flagsArg) : std::string();
      re = Regex::compile(c.str(1), flags);
    }
    if (c.e->fn == Fn::Matches) return Seq{makeBool(re->matches(input))};
    if (c.e->fn == Fn::Replace) return Seq{makeString(re->replace(input, c.str(2)))};
    Seq out;
    if (input.empty()) return out;
    for (auto& t : re->tokenize(input)) out.push_back(makeString(t));
    return out;
  } catch (const RegexError& err) {
    // Errors from compiling and from applying the pattern both arrive here and are passed on as
    // dynamic errors under the code they carry.
    Transformer::fail(err.code(), err.what());
  }
}

// Keeps the first of each group of equal values, in input order and with its own type. Each value
// is compared with those kept so far, so the work grows with the square of the number of distinct
// values.
Seq fnDistinctValues(Transformer::Call& c) {
  Seq v0 = c.arg(0);
  Seq v, out;
  atomize(v0, v);
  for (const Item& it : v) {
    bool dup = false;
    // The amount charged follows the scan below, which makes up to out.size() comparisons, so long
    // lists of distinct values are accounted for at their real cost.
    c.charge(out.size() + 1);
    for (const Item& o : out) {
      try {
        // Untyped values are compared as strings, so untyped "a" and the string "a" count as one.
        // Values whose types cannot be compared raise an error, which is swallowed below: they are
        // simply different.
        auto c = compareAtomic(it.t == Type::Untyped ? makeString(it.s) : it, o.t == Type::Untyped ? makeString(o.s) : o, false);
        if (c && *c == 0) dup = true;
        // NaN equals nothing under an ordinary comparison, but this function treats two NaN values
        // as the same, so that at most one is kept.
        if (!c && it.t == Type::Double && o.t == Type::Double && std::isnan(it.d) && std::isnan(o.d)) dup = true;
      } catch (const DynamicError&) {
      }
      if (dup) break;
    }
    if (!dup) out.push_back(it);
  }
  return out;
}

Seq fnDocument(Transformer::Call& c) {
  Seq v = c.arg(0);
  if (v.empty()) return {};
  // Documents outside the input are never read; without a base URI the reference
  // processor cannot resolve them either.
  Transformer::fail("FODC0002", "document() cannot read other documents");
}

Seq fnSystemProperty(Transformer::Call& c) {
  std::string name = c.str(0);
  if (name == "xsl:product-name") return Seq{makeString("SaxonJS")};
  if (name == "xsl:product-version") return Seq{makeString("2.7")};
  if (name == "xsl:version") return Seq{makeString("3.0")};
  if (name == "xsl:vendor") return Seq{makeString("Saxonica")};
  return Seq{makeString(std::string())};
}

Seq fnParseXml(Transformer::Call& c) {
  auto v = c.atomic(0);
  if (!v) return {};
  return Seq{makeNode(c.parse(toString(*v), std::string(), "FODC0006"))};
}

Seq fnCurrentDateTime(Transformer::Call& c) {
  // The time is taken at the first call and kept as text, so later calls that share this string
  // return the same moment even if the clock has moved on. It is given in UTC, hence the fixed Z.
  if (c.now().empty()) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    c.now() = buf;
  }
  return Seq{makeString(c.now(), Type::DateTime)};
}

// The library: one row per function, with its name, its arities and its implementation.
struct FnRow {
  const char* name;
  Fn fn;
  std::size_t minArgs, maxArgs;
  Seq (*run)(Transformer::Call&);
};

// Several rows may share an implementation, which then looks at the expression's Fn to tell them
// apart. minArgs must not exceed maxArgs in a row, because functionInfo takes such a pair as the
// mark of a missing function.
const FnRow kLibrary[] = {
    {"string-join", Fn::StringJoin, 1, 2, fnStringJoin},
    {"string", Fn::String, 0, 1, fnString},
    {"not", Fn::Not, 1, 1, fnNot},
    {"exists", Fn::Exists, 1, 1, fnExists},
    {"empty", Fn::Empty, 1, 1, fnEmpty},
    {"document-uri", Fn::DocumentUri, 0, 1, fnDocumentUri},
    {"normalize-space", Fn::NormalizeSpace, 0, 1, fnNormalizeSpace},
    {"count", Fn::Count, 1, 1, fnCount},
    {"upper-case", Fn::UpperCase, 1, 1, fnUpperCase},
    {"string-length", Fn::StringLength, 0, 1, fnStringLength},
    {"sum", Fn::Sum, 1, 2, fnSum},
    {"round", Fn::Round, 1, 2, fnRound},
    {"root", Fn::Root, 0, 1, fnRoot},
    {"base-uri", Fn::BaseUri, 0, 1, fnBaseUri},
    {"name", Fn::Name, 0, 1, fnNames},
    {"contains", Fn::Contains, 2, 3, fnSubstringTests},
    {"concat", Fn::Concat, 2, 1000, fnConcat},
    {"reverse", Fn::Reverse, 1, 1, fnReverse},
    {"substring-after", Fn::SubstringAfter, 2, 3, fnSubstringTests},
    {"abs", Fn::Abs, 1, 1, fnAbs},
    {"substring", Fn::Substring, 2, 3, fnSubstring},
    {"namespace-uri", Fn::NamespaceUri, 0, 1, fnNames},
    {"local-name", Fn::LocalName, 0, 1, fnNames},
    {"boolean", Fn::Boolean, 1, 1, fnBoolean},
    {"number", Fn::Number, 0, 1, fnNumber},
    {"string-to-codepoints", Fn::StringToCodepoints, 1, 1, fnStringToCodepoints},
    {"matches", Fn::Matches, 2, 3, fnRegex},
    {"replace", Fn::Replace, 3, 4, fnRegex},
    {"ends-with", Fn::EndsWith, 2, 3, fnSubstringTests},
    {"translate", Fn::Translate, 3, 3, fnTranslate},
    {"tokenize", Fn::Tokenize, 1, 3, fnRegex},
    {"substring-before", Fn::SubstringBefore, 2, 3, fnSubstringTests},
    {"document", Fn::Document, 1, 2, fnDocument},
    {"system-property", Fn::SystemProperty, 1, 1, fnSystemProperty},
    {"parse-xml", Fn::ParseXml, 1, 1, fnParseXml},
    {"current-dateTime", Fn::CurrentDateTime, 0, 0, fnCurrentDateTime},
    {"starts-with", Fn::StartsWith, 2, 3, fnSubstringTests},
    {"distinct-values", Fn::DistinctValues, 1, 2, fnDistinctValues},
    {"codepoints-to-string", Fn::CodepointsToString, 1, 1, fnCodepointsToString},
    {"true", Fn::True, 0, 0, fnTrue},
    {"false", Fn::False, 0, 0, fnFalse},
};

// Finds the row by the number of its Fn in a table built once, on first use. `fn` must have a row:
// a number inside the table without one has only a null entry. functionInfo is the lookup that
// answers for any number.
const FnRow& rowOf(Fn fn) {
  static const std::vector<const FnRow*> byFn = [] {
    std::vector<const FnRow*> v;
    for (const FnRow& r : kLibrary) {
      auto i = static_cast<std::size_t>(r.fn);
      if (v.size() <= i) v.resize(i + 1, nullptr);
      v[i] = &r;
    }
    return v;
  }();
  return *byFn.at(static_cast<std::size_t>(fn));
}

}  // namespace

// The pointer stays valid for the rest of the run, as the map is not changed once it is built.
// Unknown names give nullptr.
const FnInfo* functionNamed(const std::string& name) {
  static const std::unordered_map<std::string, FnInfo> byName = [] {
    std::unordered_map<std::string, FnInfo> m;
    for (const FnRow& r : kLibrary) m.emplace(r.name, FnInfo{r.fn, r.minArgs, r.maxArgs});
    return m;
  }();
  auto it = byName.find(name);
  return it == byName.end() ? nullptr : &it->second;
}

const FnInfo* functionInfo(Fn fn) {
  static const std::vector<FnInfo> byFn = [] {
    std::vector<FnInfo> v;
    for (const FnRow& r : kLibrary) {
      auto i = static_cast<std::size_t>(r.fn);
      if (v.size() <= i) v.resize(i + 1, FnInfo{Fn{}, 1, 0});  // no such function: no count fits
      v[i] = FnInfo{r.fn, r.minArgs, r.maxArgs};
    }
    return v;
  }();
  auto i = static_cast<std::size_t>(fn);
  // A gap in the table holds the counts 1 and 0, and as 1 <= 0 is false it gives nullptr, just
  // like a number past the end. This makes the lookup usable for an Fn read from an image, where
  // any byte may turn up.
  return i < byFn.size() && byFn[i].minArgs <= byFn[i].maxArgs ? &byFn[i] : nullptr;
}

// The one argument of functions that fall back to the context item. nullopt means that an argument
// was given and is empty, which callers answer with their own default; a missing context item or
// more than one item is an error.
std::optional<Item> Transformer::Call::ctxOrArg(const char* what) {
  if (argc == 0) {
    if (!f.item) fail("XPDY0002", std::string("no context item for ") + what);
    return *f.item;
  }
  Seq s = arg(0);
  if (s.empty()) return std::nullopt;
  if (s.size() > 1) fail("XPTY0004", std::string("more than one item for ") + what);
  return s[0];
}

// nullptr stands for an empty argument only; an item that is not a node is an error.
Node* Transformer::Call::nodeArg(const char* what) {
  auto v = ctxOrArg(what);
  if (!v) return nullptr;
  if (!v->isNode()) fail("XPTY0004", std::string("the argument of ") + what + " is not a node");
  return v->n;
}

// The argument count is taken from the operands and not compared with the row's arities here.
// Implementations read their required arguments without asking, so the expression must have passed
// that check before it is run.
Seq Transformer::callFunction(const Expr* e, Frame& fr, const Focus& f) {
  Call c{*this, e, fr, f, e->c.size()};
  return rowOf(e->fn).run(c);
}
}  // namespace quittel::schematron::detail
