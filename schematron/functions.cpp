// The function library: names and arities, and the implementation of each function.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <unordered_map>

#include "schematron/transformer.hpp"

namespace quittel::schematron::detail {

static const std::unordered_map<std::string, FnInfo>& functionNames() {
  static const std::unordered_map<std::string, FnInfo> m = {
      {"string-join", {Fn::StringJoin, 1, 2}}, {"string", {Fn::String, 0, 1}}, {"not", {Fn::Not, 1, 1}},
      {"exists", {Fn::Exists, 1, 1}}, {"empty", {Fn::Empty, 1, 1}}, {"document-uri", {Fn::DocumentUri, 0, 1}},
      {"normalize-space", {Fn::NormalizeSpace, 0, 1}}, {"count", {Fn::Count, 1, 1}},
      {"upper-case", {Fn::UpperCase, 1, 1}}, {"string-length", {Fn::StringLength, 0, 1}},
      {"sum", {Fn::Sum, 1, 2}}, {"round", {Fn::Round, 1, 2}}, {"root", {Fn::Root, 0, 1}},
      {"base-uri", {Fn::BaseUri, 0, 1}}, {"name", {Fn::Name, 0, 1}}, {"contains", {Fn::Contains, 2, 3}},
      {"concat", {Fn::Concat, 2, 1000}}, {"reverse", {Fn::Reverse, 1, 1}},
      {"substring-after", {Fn::SubstringAfter, 2, 3}}, {"abs", {Fn::Abs, 1, 1}},
      {"substring", {Fn::Substring, 2, 3}}, {"namespace-uri", {Fn::NamespaceUri, 0, 1}},
      {"local-name", {Fn::LocalName, 0, 1}}, {"boolean", {Fn::Boolean, 1, 1}}, {"number", {Fn::Number, 0, 1}},
      {"string-to-codepoints", {Fn::StringToCodepoints, 1, 1}}, {"matches", {Fn::Matches, 2, 3}},
      {"replace", {Fn::Replace, 3, 4}}, {"ends-with", {Fn::EndsWith, 2, 3}}, {"translate", {Fn::Translate, 3, 3}},
      {"tokenize", {Fn::Tokenize, 1, 3}}, {"substring-before", {Fn::SubstringBefore, 2, 3}},
      {"document", {Fn::Document, 1, 2}}, {"system-property", {Fn::SystemProperty, 1, 1}},
      {"parse-xml", {Fn::ParseXml, 1, 1}}, {"current-dateTime", {Fn::CurrentDateTime, 0, 0}},
      {"starts-with", {Fn::StartsWith, 2, 3}}, {"distinct-values", {Fn::DistinctValues, 1, 2}},
      {"codepoints-to-string", {Fn::CodepointsToString, 1, 1}}, {"true", {Fn::True, 0, 0}},
      {"false", {Fn::False, 0, 0}},
  };
  return m;
}

const FnInfo* functionNamed(const std::string& name) {
  auto it = functionNames().find(name);
  return it == functionNames().end() ? nullptr : &it->second;
}

Seq Transformer::callFunction(const Expr* e, Frame& fr, const Focus& f) {
  std::size_t argc = e->c.size();
  auto ctxOrArg = [&](const char* what) -> std::optional<Item> {
    if (argc == 0) {
      if (!f.item) fail("XPDY0002", std::string("no context item for ") + what);
      return *f.item;
    }
    Seq s = eval(e->c[0], fr, f);
    if (s.empty()) return std::nullopt;
    if (s.size() > 1) fail("XPTY0004", std::string("more than one item for ") + what);
    return s[0];
  };
  auto nodeArg = [&](const char* what) -> Node* {
    auto v = ctxOrArg(what);
    if (!v) return nullptr;
    if (!v->isNode()) fail("XPTY0004", std::string("the argument of ") + what + " is not a node");
    return v->n;
  };
  switch (e->fn) {
    case Fn::True: return Seq{makeBool(true)};
    case Fn::False: return Seq{makeBool(false)};
    case Fn::StringJoin: {
      Seq v = eval(e->c[0], fr, f);
      std::string sep = argc > 1 ? stringArg(e, fr, f, 1) : std::string();
      std::string out;
      bool first = true;
      for (const Item& it : v) {
        if (!first) out += sep;
        first = false;
        out += it.isNode() ? stringValue(it.n) : toString(it);
      }
      return Seq{makeString(std::move(out))};
    }
    case Fn::String: {
      auto v = ctxOrArg("string()");
      return Seq{makeString(v ? toString(*v) : std::string())};
    }
    case Fn::Not: return Seq{makeBool(!truth(e->c[0], fr, f))};
    case Fn::Boolean: return Seq{makeBool(truth(e->c[0], fr, f))};
    case Fn::Exists: {
      Seq scratch;
      return Seq{makeBool(!evalRef(e->c[0], fr, f, scratch).empty())};
    }
    case Fn::Empty: {
      Seq scratch;
      return Seq{makeBool(evalRef(e->c[0], fr, f, scratch).empty())};
    }
    case Fn::Count: {
      Seq scratch;
      return Seq{makeInteger(static_cast<long>(evalRef(e->c[0], fr, f, scratch).size()))};
    }
    case Fn::DocumentUri: {
      Node* n = nodeArg("document-uri()");
      if (!n || n->kind != NodeKind::Document || n->tree->uri.empty()) return {};
      return Seq{makeString(n->tree->uri, Type::AnyUri)};
    }
    case Fn::BaseUri: {
      Node* n = nodeArg("base-uri()");
      if (!n) return {};
      Node* r = rootOf(n);
      if (r->kind != NodeKind::Document || r->tree->uri.empty()) return {};
      return Seq{makeString(r->tree->uri, Type::AnyUri)};
    }
    case Fn::Root: {
      Node* n = nodeArg("root()");
      if (!n) return {};
      return Seq{makeNode(rootOf(n))};
    }
    case Fn::NormalizeSpace: {
      auto v = ctxOrArg("normalize-space()");
      return Seq{makeString(v ? normalizeSpace(toString(*v)) : std::string())};
    }
    case Fn::UpperCase: return Seq{makeString(upperCase(stringArg(e, fr, f, 0)))};
    case Fn::StringLength: {
      auto v = ctxOrArg("string-length()");
      return Seq{makeInteger(static_cast<long>(v ? decodeUtf8(toString(*v)).size() : 0))};
    }
    case Fn::Sum: {
      Seq v0 = eval(e->c[0], fr, f);
      Seq v;
      atomize(v0, v);
      if (v.empty()) {
        if (argc > 1) return eval(e->c[1], fr, f);
        return Seq{makeInteger(0L)};
      }
      Item acc;
      bool first = true;
      for (Item& it : v) {
        if (it.t == Type::Untyped) {
          auto d = parseDouble(it.s);
          if (!d) fail("FORG0001", "cannot convert '" + it.s + "' to xs:double in sum()");
          it = makeDouble(*d);
        }
        if (!it.isNumeric()) fail("FORG0006", "sum() of a value that is not numeric");
        acc = first ? it : arithmetic(acc, it, ArithOp::Add);
        first = false;
      }
      return Seq{acc};
    }
    case Fn::Abs: {
      auto v = atomicArg(e, fr, f, 0);
      if (!v) return {};
      Item x = *v;
      if (x.t == Type::Untyped) x = makeDouble(toDouble(x));
      if (x.t == Type::Double) return Seq{makeDouble(std::fabs(x.d))};
      if (x.t == Type::Integer) return Seq{makeInteger(abs(*x.q))};
      if (x.t == Type::Decimal) return Seq{makeDecimal(abs(*x.q))};
      fail("XPTY0004", "abs() of a value that is not numeric");
    }
    case Fn::Round: {
      auto v = atomicArg(e, fr, f, 0);
      if (!v) return {};
      long prec = 0;
      if (argc > 1) {
        auto p = atomicArg(e, fr, f, 1);
        if (p) prec = static_cast<long>(toDouble(*p));
      }
      Item x = *v;
      if (x.t == Type::Untyped) x = makeDouble(toDouble(x));
      if (x.t == Type::Double) {
        double d = x.d;
        if (std::isnan(d) || std::isinf(d) || d == 0) return Seq{x};
        double scale = std::pow(10.0, static_cast<double>(prec));
        double y = d * scale;
        double r = std::floor(y);
        if (y - r >= 0.5) r += 1;
        r /= scale;
        if (r == 0 && d < 0) r = -0.0;
        return Seq{makeDouble(r)};
      }
      if (x.t == Type::Integer && prec >= 0) return Seq{x};
      if (x.t == Type::Integer || x.t == Type::Decimal) {
        mpz_class p10;
        mpz_ui_pow_ui(p10.get_mpz_t(), 10, static_cast<unsigned long>(prec < 0 ? -prec : prec));
        mpq_class scale = prec >= 0 ? mpq_class(p10) : mpq_class(1) / mpq_class(p10);
        scale.canonicalize();
        mpq_class y = *x.q * scale + mpq_class(1, 2);
        mpz_class fl;
        mpz_fdiv_q(fl.get_mpz_t(), y.get_num_mpz_t(), y.get_den_mpz_t());
        mpq_class r = mpq_class(fl) / scale;
        r.canonicalize();
        return Seq{x.t == Type::Integer ? makeInteger(r) : makeDecimal(r)};
      }
      fail("XPTY0004", "round() of a value that is not numeric");
    }
    case Fn::Name:
    case Fn::LocalName:
    case Fn::NamespaceUri: {
      Node* n = nodeArg("name()");
      if (!n) return Seq{makeString(std::string(), e->fn == Fn::NamespaceUri ? Type::AnyUri : Type::String)};
      if (e->fn == Fn::NamespaceUri)
        return Seq{makeString(n->kind == NodeKind::Element || n->kind == NodeKind::Attribute ? n->uri() : std::string(), Type::AnyUri)};
      if (n->kind != NodeKind::Element && n->kind != NodeKind::Attribute && n->kind != NodeKind::Pi)
        return Seq{makeString(std::string())};
      if (e->fn == Fn::LocalName || n->prefix().empty()) return Seq{makeString(n->local())};
      return Seq{makeString(n->prefix() + ":" + n->local())};
    }
    case Fn::Contains:
    case Fn::StartsWith:
    case Fn::EndsWith:
    case Fn::SubstringAfter:
    case Fn::SubstringBefore: {
      std::string a = stringArg(e, fr, f, 0), b = stringArg(e, fr, f, 1);
      switch (e->fn) {
        case Fn::Contains: return Seq{makeBool(a.find(b) != std::string::npos)};
        case Fn::StartsWith: return Seq{makeBool(a.compare(0, b.size(), b) == 0)};
        case Fn::EndsWith: return Seq{makeBool(a.size() >= b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0)};
        case Fn::SubstringAfter: {
          auto p = a.find(b);
          return Seq{makeString(p == std::string::npos ? std::string() : a.substr(p + b.size()))};
        }
        default: {
          auto p = a.find(b);
          return Seq{makeString(p == std::string::npos ? std::string() : a.substr(0, p))};
        }
      }
    }
    case Fn::Concat: {
      std::string out;
      for (std::size_t i = 0; i < argc; ++i) out += stringArg(e, fr, f, i);
      return Seq{makeString(std::move(out))};
    }
    case Fn::Reverse: {
      Seq v = eval(e->c[0], fr, f);
      std::reverse(v.begin(), v.end());
      return v;
    }
    case Fn::Substring: {
      std::u32string s = decodeUtf8(stringArg(e, fr, f, 0));
      auto st = atomicArg(e, fr, f, 1);
      double start = st ? toDouble(*st) : std::nan("");
      auto xround = [](double d) {
        if (std::isnan(d) || std::isinf(d)) return d;
        double r = std::floor(d);
        if (d - r >= 0.5) r += 1;
        return r;
      };
      double rs = xround(start);
      double end = std::numeric_limits<double>::infinity();
      if (argc > 2) {
        auto ln = atomicArg(e, fr, f, 2);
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
    case Fn::Number: {
      auto v = ctxOrArg("number()");
      if (!v) return Seq{makeDouble(std::nan(""))};
      Item x = v->isNode() ? atomizeNode(v->n) : *v;
      if (x.isStringLike()) {
        auto d = parseDouble(x.s);
        return Seq{makeDouble(d ? *d : std::nan(""))};
      }
      return Seq{makeDouble(toDouble(x))};
    }
    case Fn::StringToCodepoints: {
      Seq out;
      for (char32_t c : decodeUtf8(stringArg(e, fr, f, 0))) out.push_back(makeInteger(static_cast<long>(c)));
      return out;
    }
    case Fn::CodepointsToString: {
      Seq v0 = eval(e->c[0], fr, f);
      Seq v;
      atomize(v0, v);
      std::string out;
      for (const Item& it : v) {
        auto r = castTo(it, Type::Integer);
        if (!r) fail("FORG0001", "not a code point");
        long c = r->q->get_num().get_si();
        if (c <= 0 || c > 0x10FFFF) fail("FOCH0001", "invalid code point");
        appendUtf8(out, static_cast<char32_t>(c));
      }
      return Seq{makeString(std::move(out))};
    }
    case Fn::Translate: {
      std::u32string s = decodeUtf8(stringArg(e, fr, f, 0));
      std::u32string from = decodeUtf8(stringArg(e, fr, f, 1));
      std::u32string to = decodeUtf8(stringArg(e, fr, f, 2));
      std::u32string out;
      for (char32_t c : s) {
        auto p = from.find(c);
        if (p == std::u32string::npos)
          out += c;
        else if (p < to.size())
          out += to[p];
      }
      return Seq{makeString(encodeUtf8(out))};
    }
    case Fn::Matches:
    case Fn::Replace:
    case Fn::Tokenize: {
      std::string input = stringArg(e, fr, f, 0);
      if (e->fn == Fn::Tokenize && argc == 1) {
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
      std::shared_ptr<const Regex> re = e->regex;
      try {
        if (!re) {
          std::size_t flagsArg = e->fn == Fn::Replace ? 3 : 2;
          std::string flags = argc > flagsArg ? stringArg(e, fr, f, flagsArg) : std::string();
          re = Regex::compile(stringArg(e, fr, f, 1), flags);
        }
        if (e->fn == Fn::Matches) return Seq{makeBool(re->matches(input))};
        if (e->fn == Fn::Replace) return Seq{makeString(re->replace(input, stringArg(e, fr, f, 2)))};
        Seq out;
        if (input.empty()) return out;
        for (auto& t : re->tokenize(input)) out.push_back(makeString(t));
        return out;
      } catch (const RegexError& err) {
        fail(err.code(), err.what());
      }
    }
    case Fn::DistinctValues: {
      Seq v0 = eval(e->c[0], fr, f);
      Seq v, out;
      atomize(v0, v);
      for (const Item& it : v) {
        bool dup = false;
        charge(out.size() + 1);
        for (const Item& o : out) {
          try {
            auto c = compareAtomic(it.t == Type::Untyped ? makeString(it.s) : it, o.t == Type::Untyped ? makeString(o.s) : o, false);
            if (c && *c == 0) dup = true;
            if (!c && it.t == Type::Double && o.t == Type::Double && std::isnan(it.d) && std::isnan(o.d)) dup = true;
          } catch (const DynamicError&) {
          }
          if (dup) break;
        }
        if (!dup) out.push_back(it);
      }
      return out;
    }
    case Fn::Document: {
      Seq v = eval(e->c[0], fr, f);
      if (v.empty()) return {};
      // Documents outside the input are never read; without a base URI the reference
      // processor cannot resolve them either.
      fail("FODC0002", "document() cannot read other documents");
    }
    case Fn::SystemProperty: {
      std::string name = stringArg(e, fr, f, 0);
      if (name == "xsl:product-name") return Seq{makeString("SaxonJS")};
      if (name == "xsl:product-version") return Seq{makeString("2.7")};
      if (name == "xsl:version") return Seq{makeString("3.0")};
      if (name == "xsl:vendor") return Seq{makeString("Saxonica")};
      return Seq{makeString(std::string())};
    }
    case Fn::ParseXml: {
      auto v = atomicArg(e, fr, f, 0);
      if (!v) return {};
      return Seq{makeNode(parseTree(toString(*v), std::string(), "FODC0006"))};
    }
    case Fn::CurrentDateTime: {
      if (now_.empty()) {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buf[40];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
        now_ = buf;
      }
      return Seq{makeString(now_, Type::DateTime)};
    }
  }
  fail("XPST0017", "unknown function");
}
}  // namespace quittel::schematron::detail
