#include "schematron/engine.hpp"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <cstring>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

#include "schematron/values.hpp"
#include "schematron/xsd_regex.hpp"

namespace quittel::schematron {

using namespace detail;

namespace {

// ---------------------------------------------------------------------------------------------
// The compiled tree

enum class K : std::uint8_t {
  Str, Int, Dec, True, False, Empty, Sequence, Dot, Root, VarRef, GVarRef, Supplied, Let, ForEach, For, Every,
  Some, Filter, First, LastOf, Subscript, To, Slash, DocOrder, Union, Axis, Att, AttVal, Elem, Comment, ValueOf,
  MergeAdj, Data, Fn, UfCall, Choose, And, Or, Gc, Vc, CompareToInt, CompareToString, Arith, Cast, Castable,
  Instance, Treat, Check, CvUntyped, Convert, AtomSing, HomCheck, ApplyT, NextMatch, CallT, NodeNum, NumSeqFmt,
  Doc, Param,
  // patterns
  PNodeTest, PWithUpper, PWithPredicate, PVenn, PNodeSet,
};

enum class Axis : std::uint8_t {
  Child, Attribute, Parent, Self, Descendant, DescendantOrSelf, Ancestor, AncestorOrSelf, FollowingSibling,
  PrecedingSibling, Following, Preceding
};

// A node test: kinds allowed (bit per NodeKind) and an optional name.
struct NodeTest {
  unsigned kinds = 0x3F;
  bool hasName = false;
  bool anyLocal = false;
  std::string uri, local;
  std::string key;  // "{uri}local", for the name index
  bool matches(const Node* n) const {
    if (!(kinds & (1u << static_cast<unsigned>(n->kind)))) return false;
    if (!hasName) return true;
    if (!anyLocal) return n->name->key == key;
    return n->uri() == uri;
  }
};

// Sequence types as the export writes them ("AS", "ADI", "N", "A m[AO,AD,AF]", "1NE", ...).
struct SeqType {
  char card = '*';          // '1', '?', '*', '+', '0'
  bool node = false;        // a node type
  NodeTest test;            // for node types
  std::vector<Type> atomic; // allowed atomic types (empty with !node: any item)
  bool anyAtomic = false;
};

enum class Fn : std::uint8_t {
  StringJoin, String, Not, Exists, Empty, DocumentUri, NormalizeSpace, Count, UpperCase, StringLength, Sum, Round,
  Root, BaseUri, Name, Contains, Concat, Reverse, SubstringAfter, Abs, Substring, NamespaceUri, LocalName, Boolean,
  Number, StringToCodepoints, Matches, Replace, EndsWith, Translate, Tokenize, SubstringBefore, Document,
  SystemProperty, ParseXml, CurrentDateTime, StartsWith, DistinctValues, CodepointsToString, True, False
};

// A member most expressions leave empty, kept out of line so that the expression stays small
// (a large stylesheet has a quarter of a million of them). Reads as the value, or as a default.
template <class T>
class Boxed {
 public:
  Boxed& operator=(T v) {
    p_ = std::make_unique<const T>(std::move(v));
    return *this;
  }
  const T& get() const {
    static const T empty{};
    return p_ ? *p_ : empty;
  }
  operator const T&() const { return get(); }
  const T* operator->() const { return &get(); }

 private:
  std::unique_ptr<const T> p_;
};

struct Function;
struct Mode;
struct Template;
struct GlobalVar;

struct Expr {
  K k{};
  std::vector<Expr*> c;
  std::string s, s2;           // values, names, operators
  long slot = -1;
  Axis axis = Axis::Child;
  NodeTest test;
  Boxed<SeqType> type;          // Instance/Treat
  Type target = Type::String;
  Fn fn{};
  std::string errCode;         // from "diag"
  CompOp comp = CompOp::Eq;    // Gc, Vc, CompareTo*
  ArithOp arith = ArithOp::Add;  // Arith
  char card = '*';             // Check, AtomSing: '?', '1', '+', '*' or '0'
  std::optional<Type> from;    // Convert: the one type converted (else untyped, and numbers to double)
  Boxed<Item> literal;         // Str/Int/Dec and the constant of compareTo*
  std::shared_ptr<const Regex> regex;  // constant pattern of matches/replace/tokenize
  // Resolved references.
  const Function* function = nullptr;
  const Mode* mode = nullptr;
  const Template* tmpl = nullptr;
  const GlobalVar* global = nullptr;
  bool currentMode = false;
  // Parameters (withParam children): names and value expressions.
  std::vector<std::pair<std::string, Expr*>> params;
  Expr* select = nullptr;  // role="select" child of applyT, param default, etc.
  Expr* conversion = nullptr;
  // Set for an expression whose value depends on nothing but the document (the root of the
  // context node, when `rootKeyed`): it is evaluated once per transform and then reused.
  long cacheSlot = -1;
  bool rootKeyed = false;
};

struct Function {
  std::string name;
  std::size_t arity = 0;
  std::size_t slots = 0;
  Expr* body = nullptr;
};

struct Template {
  std::string name;
  std::size_t slots = 0;
  Expr* body = nullptr;
};

struct Rule {
  Expr* pattern = nullptr;
  Expr* action = nullptr;
  std::size_t slots = 0;
  long rank = 0;
  long seq = 0;
  unsigned kinds = 0x3F;
  bool hasName = false;
  std::string uri, local;
  std::size_t index = 0;  // position in the mode's rank order
};

struct Mode {
  std::string name;
  std::vector<Rule> rules;  // best first
  // Element rules by expanded name ("{uri}local"), each list best first and including the
  // rules that match any element; `generic` serves all other nodes and unknown names.
  std::unordered_map<std::string, std::vector<const Rule*>> byName;
  std::vector<const Rule*> generic;
};

struct GlobalVar {
  std::string name;
  std::size_t index = 0;
  std::size_t slots = 0;
  Expr* select = nullptr;
};

}  // namespace

class Stylesheet {
 public:
  std::deque<Expr> exprs;
  std::deque<Function> functions;
  std::deque<Template> templates;
  std::deque<Mode> modes;
  std::deque<GlobalVar> globals;
  const Mode* initialMode = nullptr;
  std::size_t cacheSlots = 0;
};

namespace {

// ---------------------------------------------------------------------------------------------
// Loader

const std::unordered_map<std::string, K>& kindNames() {
  static const std::unordered_map<std::string, K> m = {
      {"str", K::Str}, {"int", K::Int}, {"dec", K::Dec}, {"true", K::True}, {"false", K::False},
      {"empty", K::Empty}, {"sequence", K::Sequence}, {"dot", K::Dot}, {"root", K::Root}, {"varRef", K::VarRef},
      {"gVarRef", K::GVarRef}, {"supplied", K::Supplied}, {"let", K::Let}, {"forEach", K::ForEach},
      {"for", K::For}, {"every", K::Every}, {"some", K::Some}, {"filter", K::Filter}, {"first", K::First},
      {"lastOf", K::LastOf}, {"subscript", K::Subscript}, {"to", K::To}, {"slash", K::Slash},
      {"docOrder", K::DocOrder}, {"union", K::Union}, {"axis", K::Axis}, {"att", K::Att}, {"attVal", K::AttVal},
      {"elem", K::Elem}, {"comment", K::Comment}, {"valueOf", K::ValueOf}, {"mergeAdj", K::MergeAdj},
      {"data", K::Data}, {"fn", K::Fn}, {"ufCall", K::UfCall}, {"choose", K::Choose}, {"and", K::And},
      {"or", K::Or}, {"gc", K::Gc}, {"vc", K::Vc}, {"compareToInt", K::CompareToInt},
      {"compareToString", K::CompareToString}, {"arith", K::Arith}, {"cast", K::Cast}, {"castable", K::Castable},
      {"instance", K::Instance}, {"treat", K::Treat}, {"check", K::Check}, {"cvUntyped", K::CvUntyped},
      {"convert", K::Convert}, {"atomSing", K::AtomSing}, {"homCheck", K::HomCheck}, {"applyT", K::ApplyT},
      {"nextMatch", K::NextMatch}, {"callT", K::CallT}, {"nodeNum", K::NodeNum}, {"numSeqFmt", K::NumSeqFmt},
      {"doc", K::Doc}, {"param", K::Param}, {"p.nodeTest", K::PNodeTest}, {"p.withUpper", K::PWithUpper},
      {"p.withPredicate", K::PWithPredicate}, {"p.venn", K::PVenn}, {"p.nodeSet", K::PNodeSet},
  };
  return m;
}

struct FnInfo {
  Fn fn;
  std::size_t minArgs, maxArgs;
};

const std::unordered_map<std::string, FnInfo>& functionNames() {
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

Type atomicCode(std::string_view code) {
  if (code == "AS") return Type::String;
  if (code == "AZ") return Type::Untyped;
  if (code == "AU") return Type::AnyUri;
  if (code == "AB") return Type::Boolean;
  if (code == "ADI") return Type::Integer;
  if (code == "AD") return Type::Decimal;
  if (code == "AO" || code == "AF") return Type::Double;
  if (code == "AM") return Type::DateTime;
  if (code == "AA") return Type::Date;
  throw LoadError("unsupported type '" + std::string(code) + "'");
}

unsigned kindBit(NodeKind k) { return 1u << static_cast<unsigned>(k); }

unsigned kindBits(std::string_view code) {
  if (code == "N") return 0x3F;
  if (code == "NE") return kindBit(NodeKind::Element);
  if (code == "NA") return kindBit(NodeKind::Attribute);
  if (code == "NT") return kindBit(NodeKind::Text);
  if (code == "NC") return kindBit(NodeKind::Comment);
  if (code == "NP") return kindBit(NodeKind::Pi);
  if (code == "ND") return kindBit(NodeKind::Document);
  throw LoadError("unsupported node type '" + std::string(code) + "'");
}

std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Parses "NE nQ{uri}local", "NE", "N u[NT,NP,NC,NE]", "NE nQ{uri}*".
NodeTest parseNodeTest(std::string_view t) {
  t = trimSpaces(t);
  NodeTest nt;
  auto sp = t.find(' ');
  std::string_view head = t.substr(0, sp);
  nt.kinds = kindBits(head);
  if (sp == std::string_view::npos) return nt;
  std::string_view rest = trimSpaces(t.substr(sp + 1));
  if (rest.size() > 2 && rest[0] == 'u' && rest[1] == '[') {
    nt.kinds = 0;
    std::string_view list = rest.substr(2, rest.find(']') - 2);
    while (!list.empty()) {
      auto comma = list.find(',');
      nt.kinds |= kindBits(list.substr(0, comma));
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    return nt;
  }
  if (rest.size() > 3 && rest.substr(0, 3) == "nQ{") {
    auto close = rest.find('}');
    nt.hasName = true;
    nt.uri = std::string(rest.substr(3, close - 3));
    nt.local = std::string(rest.substr(close + 1));
    if (nt.local == "*") nt.anyLocal = true;
    nt.key = "{" + nt.uri + "}" + nt.local;
    return nt;
  }
  throw LoadError("unsupported node test '" + std::string(t) + "'");
}

SeqType parseSeqType(std::string_view t) {
  t = trimSpaces(t);
  SeqType st;
  if (!t.empty() && std::string_view("1?*+0").find(t[0]) != std::string_view::npos) {
    st.card = t[0];
    t.remove_prefix(1);
  } else {
    st.card = '1';
  }
  if (t.empty()) return st;
  if (t[0] == 'N') {
    st.node = true;
    st.test = parseNodeTest(t);
    return st;
  }
  if (t == "A") {
    st.anyAtomic = true;
    return st;
  }
  if (t.substr(0, 4) == "A m[") {
    std::string_view list = t.substr(4, t.find(']') - 4);
    while (!list.empty()) {
      auto comma = list.find(',');
      st.atomic.push_back(atomicCode(list.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    return st;
  }
  st.atomic.push_back(atomicCode(t));
  return st;
}

// The stylesheet export as the loader reads it: every object with its string members and its
// "C" children. The export is read with a streaming parser into this compact form (strings are
// interned, since names, namespaces and types repeat thousands of times); members that are not
// strings and values nested outside "C" are never used and are not kept. The whole form lives
// only while the stylesheet is compiled, and each component's part is released once compiled.
struct SefNode {
  std::vector<std::pair<std::string_view, std::string_view>> attrs;
  std::vector<SefNode> kids;
  SefNode() = default;
  SefNode(SefNode&&) noexcept = default;
  SefNode& operator=(SefNode&&) noexcept = default;
  ~SefNode() = default;
};

// Deeper nesting is refused while reading, so that neither the loader nor the form's destruction
// recurses without bound (the loader refuses expressions nested deeper than 1000 anyway).
constexpr std::size_t kMaxSefNesting = 1100;
constexpr const char* kTooDeep = "the stylesheet export is nested too deeply";

class SefReader final : public nlohmann::json::json_sax_t {
 public:
  using Base = nlohmann::json::json_sax_t;

  SefNode root;
  std::string error;  // set when the text is valid JSON of a shape the loader cannot take

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(Base::number_integer_t) override { return scalar(); }
  bool number_unsigned(Base::number_unsigned_t) override { return scalar(); }
  bool number_float(Base::number_float_t, const Base::string_t&) override { return scalar(); }
  bool binary(Base::binary_t&) override { return scalar(); }

  bool string(Base::string_t& val) override {
    if (skip_) return true;
    if (stack_.empty()) return fail("the stylesheet export has no package");
    Frame& f = stack_.back();
    if (f.inChildren) return fail("malformed stylesheet export: a child that is not an object");
    if (key_ == "C") return fail("malformed stylesheet export: children that are not a list");
    std::string_view k = intern(key_), v = intern(val);
    for (auto& a : f.node->attrs)
      if (a.first == k) {  // a repeated member: the last one counts
        a.second = v;
        return true;
      }
    f.node->attrs.emplace_back(k, v);
    return true;
  }

  bool key(Base::string_t& val) override {
    if (!skip_) key_ = val;
    return true;
  }

  bool start_object(std::size_t) override {
    if (skip_) return enterSkipped();
    if (stack_.size() >= kMaxSefNesting) return fail(kTooDeep);
    if (stack_.empty()) {
      if (started_) return fail("the stylesheet export has no package");
      started_ = true;
      stack_.push_back({&root, false});
      return true;
    }
    Frame& f = stack_.back();
    if (!f.inChildren) {
      if (key_ == "C") return fail("malformed stylesheet export: children that are not a list");
      return enterSkipped();
    }
    SefNode* child = &f.node->kids.emplace_back();
    stack_.push_back({child, false});  // invalidates f
    return true;
  }

  bool end_object() override {
    if (skip_) {
      --skip_;
      return true;
    }
    SefNode* n = stack_.back().node;
    n->attrs.shrink_to_fit();
    n->kids.shrink_to_fit();
    stack_.pop_back();
    return true;
  }

  bool start_array(std::size_t) override {
    if (skip_) return enterSkipped();
    if (stack_.empty()) return fail("the stylesheet export has no package");
    Frame& f = stack_.back();
    if (f.inChildren) return fail("malformed stylesheet export: a child that is not an object");
    if (key_ != "C") return enterSkipped();
    f.node->kids.clear();  // a repeated "C": the last one counts
    SefNode* node = f.node;
    stack_.push_back({node, true});  // invalidates f
    return true;
  }

  bool end_array() override {
    if (skip_) {
      --skip_;
      return true;
    }
    stack_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Frame {
    SefNode* node;
    bool inChildren;  // the frame of a "C" list rather than of an object
  };

  bool scalar() {
    if (skip_) return true;
    if (stack_.empty()) return fail("the stylesheet export has no package");
    Frame& f = stack_.back();
    if (f.inChildren) return fail("malformed stylesheet export: a child that is not an object");
    if (key_ == "C") return fail("malformed stylesheet export: children that are not a list");
    auto& attrs = f.node->attrs;  // a member that is not a string reads as absent
    attrs.erase(std::remove_if(attrs.begin(), attrs.end(), [&](const auto& a) { return a.first == key_; }), attrs.end());
    return true;
  }

  bool enterSkipped() {
    if (stack_.size() + ++skip_ > kMaxSefNesting) return fail(kTooDeep);
    return true;
  }

  bool fail(const char* message) {
    error = message;
    return false;
  }

  std::string_view intern(const std::string& s) { return *strings_.insert(s).first; }

  std::vector<Frame> stack_;
  std::size_t skip_ = 0;
  bool started_ = false;
  std::string key_;
  std::unordered_set<std::string> strings_;  // what the form's string views point into
};

std::string attr(const SefNode& j, const char* name) {
  for (const auto& a : j.attrs)
    if (a.first == name) return std::string(a.second);
  return {};
}

long attrLong(const SefNode& j, const char* name, long dflt = -1) {
  auto s = attr(j, name);
  if (s.empty()) return dflt;
  return std::strtol(s.c_str(), nullptr, 10);
}

std::string role(const SefNode& j) { return attr(j, "role"); }

const std::vector<SefNode>& children(const SefNode& j) { return j.kids; }

std::string diagCode(const SefNode& j) {
  std::string d = attr(j, "diag");
  // "kind|position|code|context"
  auto a = d.find('|');
  if (a == std::string::npos) return {};
  auto b = d.find('|', a + 1);
  if (b == std::string::npos) return {};
  auto c = d.find('|', b + 1);
  return d.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
}

struct Component {
  std::vector<long> binds;
  const SefNode* decl = nullptr;
  SefNode* owner = nullptr;  // the component's node, released once compiled
  std::string kind;
};

class Loader {
 public:
  explicit Loader(Stylesheet& s) : ss_(s) {}

  // Compiles the form, releasing each component's part of it once compiled.
  void load(SefNode& root) {
    if (attr(root, "N") != "package") throw LoadError("the stylesheet export has no package");
    // First pass: components and their declarations.
    for (SefNode& co : root.kids) {
      std::string n = attr(co, "N");
      if (n == "co") {
        Component comp;
        long id = attrLong(co, "id");
        std::string binds = attr(co, "binds");
        std::size_t pos = 0;
        while (pos < binds.size()) {
          auto sp = binds.find(' ', pos);
          std::string tok = binds.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos);
          if (!tok.empty()) comp.binds.push_back(std::strtol(tok.c_str(), nullptr, 10));
          if (sp == std::string::npos) break;
          pos = sp + 1;
        }
        const auto& kids = children(co);
        if (kids.empty()) throw LoadError("empty component");
        comp.decl = &kids[0];
        comp.owner = &co;
        comp.kind = attr(kids[0], "N");
        comps_[id] = comp;
      } else if (n == "overridden" || n == "output" || n == "decimalFormat") {
        continue;
      } else {
        throw LoadError("unsupported declaration '" + n + "'");
      }
    }
    // Allocate the objects components refer to.
    for (auto& [id, comp] : comps_) {
      const SefNode& d = *comp.decl;
      if (comp.kind == "function") {
        ss_.functions.emplace_back();
        funcs_[id] = &ss_.functions.back();
      } else if (comp.kind == "template") {
        ss_.templates.emplace_back();
        templates_[id] = &ss_.templates.back();
      } else if (comp.kind == "mode") {
        ss_.modes.emplace_back();
        modes_[id] = &ss_.modes.back();
        modes_[id]->name = attr(d, "name");
        if (modes_[id]->name.empty()) ss_.initialMode = modes_[id];
      } else if (comp.kind == "globalVariable" || comp.kind == "globalParam") {
        ss_.globals.emplace_back();
        globals_[id] = &ss_.globals.back();
        globals_[id]->index = ss_.globals.size() - 1;
      } else {
        throw LoadError("unsupported component '" + comp.kind + "'");
      }
    }
    for (auto& [id, comp] : comps_) {
      cur_ = &comp;
      const SefNode& d = *comp.decl;
      if (comp.kind == "function") {
        Function& f = *funcs_[id];
        f.name = attr(d, "name");
        f.slots = static_cast<std::size_t>(attrLong(d, "slots", 0));
        for (const SefNode& c : children(d)) {
          if (attr(c, "N") == "arg")
            ++f.arity;
          else
            f.body = compile(c);
        }
        if (!f.body) throw LoadError("function without body");
      } else if (comp.kind == "template") {
        Template& t = *templates_[id];
        t.name = attr(d, "name");
        t.slots = static_cast<std::size_t>(attrLong(d, "slots", 0));
        for (const SefNode& c : children(d)) t.body = compile(c);
      } else if (comp.kind == "mode") {
        loadMode(*modes_[id], d);
      } else {
        GlobalVar& g = *globals_[id];
        g.name = attr(d, "name");
        g.slots = static_cast<std::size_t>(attrLong(d, "slots", 0));
        const auto& kids = children(d);
        if (kids.empty()) throw LoadError("global variable without value");
        g.select = compile(kids[0]);
      }
      std::vector<SefNode>().swap(comp.owner->kids);
      comp.decl = nullptr;
    }
    if (!ss_.initialMode) throw LoadError("the stylesheet has no unnamed mode");
    markDocumentConstants();
  }

 private:
  long bound(long bSlot) const {
    if (bSlot < 0 || static_cast<std::size_t>(bSlot) >= cur_->binds.size()) throw LoadError("component binding out of range");
    return cur_->binds[static_cast<std::size_t>(bSlot)];
  }

  void loadMode(Mode& m, const SefNode& d) {
    if (attr(d, "onNo") != "TC" && !attr(d, "onNo").empty())
      throw LoadError("unsupported mode behaviour '" + attr(d, "onNo") + "'");
    for (const SefNode& tr : children(d)) {
      if (attr(tr, "N") != "templateRule") throw LoadError("unsupported mode member '" + attr(tr, "N") + "'");
      Rule r;
      r.rank = attrLong(tr, "rank", 0);
      r.seq = attrLong(tr, "seq", 0);
      r.slots = static_cast<std::size_t>(attrLong(tr, "slots", 0));
      for (const SefNode& c : children(tr)) {
        std::string ro = role(c);
        if (ro == "match")
          r.pattern = compile(c);
        else if (ro == "action")
          r.action = compile(c);
      }
      if (!r.pattern || !r.action) throw LoadError("template rule without match or action");
      checkPattern(r.pattern);
      patternInfo(r.pattern, r.kinds, r.hasName, r.uri, r.local);
      m.rules.push_back(std::move(r));
    }
    std::stable_sort(m.rules.begin(), m.rules.end(), [](const Rule& a, const Rule& b) { return a.rank < b.rank; });
    for (std::size_t i = 0; i < m.rules.size(); ++i) m.rules[i].index = i;
    for (const Rule& r : m.rules)
      if (r.hasName) m.byName.try_emplace("{" + r.uri + "}" + r.local);
    for (const Rule& r : m.rules) {
      if (r.hasName) {
        m.byName["{" + r.uri + "}" + r.local].push_back(&r);
        continue;
      }
      m.generic.push_back(&r);
      if (r.kinds & kindBit(NodeKind::Element))
        for (auto& [key, list] : m.byName) list.push_back(&r);
    }
    for (auto& [key, list] : m.byName)
      std::stable_sort(list.begin(), list.end(), [](const Rule* a, const Rule* b) { return a->index < b->index; });
  }

  // A match pattern must consist of pattern parts only (a predicate may hold any expression).
  static void checkPattern(const Expr* p) {
    switch (p->k) {
      case K::PNodeTest:
      case K::PNodeSet: return;
      case K::PWithPredicate: checkPattern(p->c[0]); return;
      case K::PWithUpper:
      case K::PVenn:
        checkPattern(p->c[0]);
        checkPattern(p->c[1]);
        return;
      default: throw LoadError("unsupported pattern 'kind " + std::to_string(static_cast<int>(p->k)) + "'");
    }
  }

  // Which nodes a pattern can match at all, for the rule index.
  static void patternInfo(const Expr* p, unsigned& kinds, bool& hasName, std::string& uri, std::string& local) {
    switch (p->k) {
      case K::PNodeTest:
        kinds = p->test.kinds;
        hasName = p->test.hasName && !p->test.anyLocal && p->test.kinds == kindBit(NodeKind::Element);
        uri = p->test.uri;
        local = p->test.local;
        return;
      case K::PWithUpper:
      case K::PWithPredicate: patternInfo(p->c[0], kinds, hasName, uri, local); return;
      case K::PVenn: {
        unsigned k1, k2;
        bool h1, h2;
        std::string u1, l1, u2, l2;
        patternInfo(p->c[0], k1, h1, u1, l1);
        patternInfo(p->c[1], k2, h2, u2, l2);
        kinds = k1 | k2;
        hasName = h1 && h2 && u1 == u2 && l1 == l2;
        uri = u1;
        local = l1;
        return;
      }
      default:
        kinds = 0x3F;
        hasName = false;
        return;
    }
  }

  Expr* make(K k) {
    ss_.exprs.emplace_back();
    ss_.exprs.back().k = k;
    return &ss_.exprs.back();
  }

  Expr* compile(const SefNode& j) {
    struct Nesting {
      std::size_t& d;
      explicit Nesting(std::size_t& depth) : d(depth) {
        if (++d > 1000) throw LoadError("the stylesheet export is nested too deeply");
      }
      ~Nesting() { --d; }
    } nesting(nesting_);
    std::string n = attr(j, "N");
    auto it = kindNames().find(n);
    if (it == kindNames().end()) throw LoadError("unsupported expression '" + n + "'");
    Expr* e = make(it->second);
    const auto& kids = children(j);
    auto compileKids = [&] {
      for (const SefNode& c : kids) e->c.push_back(compile(c));
    };
    e->errCode = diagCode(j);
    switch (e->k) {
      case K::Str:
        e->literal = makeString(attr(j, "val"));
        break;
      case K::Int: {
        auto q = parseInteger(attr(j, "val"));
        if (!q) throw LoadError("bad integer literal");
        e->literal = makeInteger(*q);
        break;
      }
      case K::Dec: {
        auto q = parseDecimal(attr(j, "val"));
        if (!q) throw LoadError("bad decimal literal");
        e->literal = makeDecimal(*q);
        break;
      }
      case K::VarRef:
      case K::Supplied:
        e->slot = attrLong(j, "slot");
        e->s = attr(j, "name");
        if (e->slot < 0) throw LoadError("variable reference without slot");
        break;
      case K::GVarRef: {
        long id = bound(attrLong(j, "bSlot"));
        auto g = globals_.find(id);
        if (g == globals_.end()) throw LoadError("global variable reference to a missing component");
        e->global = g->second;
        break;
      }
      case K::Let:
      case K::For:
      case K::Every:
      case K::Some:
        e->slot = attrLong(j, "slot");
        compileKids();
        if (e->c.size() != 2 || e->slot < 0) throw LoadError("malformed '" + n + "'");
        break;
      case K::Axis: {
        static const std::map<std::string, Axis> axes = {
            {"child", Axis::Child}, {"attribute", Axis::Attribute}, {"parent", Axis::Parent}, {"self", Axis::Self},
            {"descendant", Axis::Descendant}, {"descendant-or-self", Axis::DescendantOrSelf},
            {"ancestor", Axis::Ancestor}, {"ancestor-or-self", Axis::AncestorOrSelf},
            {"following-sibling", Axis::FollowingSibling}, {"preceding-sibling", Axis::PrecedingSibling},
            {"following", Axis::Following}, {"preceding", Axis::Preceding}};
        auto a = axes.find(attr(j, "name"));
        if (a == axes.end()) throw LoadError("unsupported axis '" + attr(j, "name") + "'");
        e->axis = a->second;
        std::string t = attr(j, "nodeTest");
        if (!t.empty() && std::string_view("1?*+0").find(t[0]) != std::string_view::npos) t.erase(0, 1);
        e->test = parseNodeTest(t);
        break;
      }
      case K::Att:
      case K::Elem: {
        std::string name = attr(j, "name");
        std::string nsuri = attr(j, "nsuri");
        auto colon = name.find(':');
        if (name.rfind("Q{", 0) == 0) {
          auto close = name.find('}');
          nsuri = name.substr(2, close - 2);
          name = name.substr(close + 1);
          colon = std::string::npos;
        }
        if (colon != std::string::npos) {
          e->s2 = name.substr(0, colon);
          e->s = name.substr(colon + 1);
        } else {
          e->s = name;
        }
        e->test.uri = nsuri;
        if (!nsuri.empty() && e->s2.empty() && e->k == K::Att) e->s2 = "ns0";
        compileKids();
        if (e->c.size() != 1) throw LoadError("malformed '" + n + "'");
        break;
      }
      case K::AttVal: {
        std::string name = attr(j, "name");
        if (name.rfind("Q{", 0) != 0) throw LoadError("unsupported attribute name '" + name + "'");
        auto close = name.find('}');
        e->test.uri = name.substr(2, close - 2);
        e->test.local = name.substr(close + 1);
        e->test.key = "{" + e->test.uri + "}" + e->test.local;
        break;
      }
      case K::Fn: {
        std::string name = attr(j, "name");
        auto f = functionNames().find(name);
        if (f == functionNames().end()) throw LoadError("unsupported function '" + name + "'");
        e->fn = f->second.fn;
        compileKids();
        if (e->c.size() < f->second.minArgs || e->c.size() > f->second.maxArgs)
          throw LoadError("function '" + name + "' with " + std::to_string(e->c.size()) + " arguments");
        if ((e->fn == Fn::Matches || e->fn == Fn::Replace || e->fn == Fn::Tokenize) && e->c.size() >= 2) {
          std::size_t flagsArg = e->fn == Fn::Replace ? 3 : 2;
          bool constFlags = e->c.size() <= flagsArg || e->c[flagsArg]->k == K::Str;
          if (e->c[1]->k == K::Str && constFlags) {
            std::string flags = e->c.size() > flagsArg ? e->c[flagsArg]->literal->s : std::string();
            try {
              e->regex = Regex::compile(e->c[1]->literal->s, flags);
            } catch (const RegexError&) {
              // Left to run time, where the error belongs to the one evaluation that reaches it.
            }
          }
        }
        break;
      }
      case K::UfCall: {
        long id = bound(attrLong(j, "bSlot"));
        auto f = funcs_.find(id);
        if (f == funcs_.end()) throw LoadError("call of a missing function '" + attr(j, "name") + "'");
        e->function = f->second;
        e->s = attr(j, "name");
        compileKids();
        break;
      }
      case K::Gc:
      case K::Vc:
      case K::CompareToInt:
      case K::CompareToString:
      case K::Arith:
      case K::Union:
      case K::PVenn:
        e->s = attr(j, "op");
        if (e->k == K::Gc || e->k == K::Vc || e->k == K::CompareToInt || e->k == K::CompareToString) {
          auto op = compOpNamed(e->s);
          if (!op) throw LoadError("unsupported comparison operator '" + e->s + "'");
          e->comp = *op;
        }
        if (e->k == K::Arith) {
          auto op = arithOpNamed(e->s);
          if (!op) throw LoadError("unsupported arithmetic operator '" + e->s + "'");
          e->arith = *op;
        }
        if (e->k == K::Gc || e->k == K::Vc || e->k == K::CompareToString) {
          std::string comp = attr(j, "comp");
          if (!comp.empty() && comp.find("collation/codepoint") == std::string::npos && comp.rfind("CAVC", 0) != 0)
            throw LoadError("unsupported comparer '" + comp + "'");
        }
        if (e->k == K::CompareToInt) {
          auto q = parseInteger(attr(j, "val"));
          if (!q) throw LoadError("bad integer in comparison");
          e->literal = makeInteger(*q);
        }
        if (e->k == K::CompareToString) e->literal = makeString(attr(j, "val"));
        if ((e->k == K::Union || e->k == K::PVenn) && e->s != "|" && e->s != "union")
          throw LoadError("unsupported set operator '" + e->s + "'");
        compileKids();
        break;
      case K::Cast:
      case K::Castable:
        e->target = atomicCode(attr(j, "as"));
        e->s = attr(j, "flags");
        compileKids();
        break;
      case K::Instance:
        e->type = parseSeqType(attr(j, "of"));
        compileKids();
        break;
      case K::Treat:
        e->type = parseSeqType(attr(j, "as"));
        compileKids();
        break;
      case K::Check:
      case K::AtomSing: {
        std::string card = attr(j, "card");
        if (card.size() != 1 || std::string_view("?1+*0").find(card[0]) == std::string_view::npos)
          throw LoadError("unsupported cardinality '" + card + "'");
        e->card = card[0];
        compileKids();
        break;
      }
      case K::CvUntyped:
        e->target = atomicCode(attr(j, "to"));
        compileKids();
        break;
      case K::Convert:
        e->target = atomicCode(attr(j, "to"));
        if (!attr(j, "from").empty()) e->from = atomicCode(attr(j, "from"));
        compileKids();
        break;
      case K::ApplyT:
      case K::NextMatch:
      case K::CallT: {
        if (e->k == K::ApplyT) {
          long b = attrLong(j, "bSlot");
          if (b == -1) {
            e->currentMode = true;
          } else {
            auto m = modes_.find(bound(b));
            if (m == modes_.end()) throw LoadError("apply-templates to a missing mode");
            e->mode = m->second;
          }
        }
        if (e->k == K::CallT) {
          auto t = templates_.find(bound(attrLong(j, "bSlot")));
          if (t == templates_.end()) throw LoadError("call of a missing template '" + attr(j, "name") + "'");
          e->tmpl = t->second;
        }
        for (const SefNode& c : kids) {
          std::string cn = attr(c, "N");
          if (cn == "withParam") {
            if (attr(c, "flags").find('t') != std::string::npos) throw LoadError("unsupported tunnel parameter");
            const auto& v = children(c);
            if (v.size() != 1) throw LoadError("malformed withParam");
            e->params.emplace_back(attr(c, "name"), compile(v[0]));
          } else if (role(c) == "select") {
            e->select = compile(c);
          } else {
            throw LoadError("unsupported '" + cn + "' in '" + n + "'");
          }
        }
        if (e->k == K::ApplyT && !e->select) throw LoadError("apply-templates without select");
        break;
      }
      case K::Param:
        e->slot = attrLong(j, "slot");
        e->s = attr(j, "name");
        for (const SefNode& c : kids) {
          if (role(c) == "select")
            e->select = compile(c);
          else if (role(c) == "conversion")
            e->conversion = compile(c);
          else
            throw LoadError("unsupported part of a parameter");
        }
        if (attr(j, "flags").find('t') != std::string::npos) throw LoadError("unsupported tunnel parameter");
        break;
      case K::NodeNum: {
        e->s = attr(j, "level");
        if (e->s != "single" && e->s != "multi") throw LoadError("unsupported xsl:number level '" + e->s + "'");
        Expr* sel = nullptr;
        Expr* count = nullptr;
        for (const SefNode& c : kids) {
          if (role(c) == "select")
            sel = compile(c);
          else if (role(c) == "count")
            checkPattern(count = compile(c));
          else
            throw LoadError("unsupported part of xsl:number '" + role(c) + "'");
        }
        e->select = sel;
        e->conversion = count;
        break;
      }
      case K::NumSeqFmt: {
        Expr* value = nullptr;
        for (const SefNode& c : kids) {
          std::string r = role(c);
          Expr* x = compile(c);
          if (r == "value")
            value = x;
          else if (r == "format" || r == "startAt") {
            if (x->k != K::Str || x->literal->s != "1") throw LoadError("unsupported xsl:number " + r);
          } else {
            throw LoadError("unsupported part of xsl:number '" + r + "'");
          }
        }
        if (!value) throw LoadError("xsl:number without value");
        e->select = value;
        break;
      }
      case K::PNodeTest:
        e->test = parseNodeTest(attr(j, "test"));
        break;
      case K::PWithUpper: {
        std::string a = attr(j, "axis");
        if (a == "parent")
          e->axis = Axis::Parent;
        else if (a == "ancestor")
          e->axis = Axis::Ancestor;
        else if (a == "ancestor-or-self")
          e->axis = Axis::AncestorOrSelf;
        else
          throw LoadError("unsupported pattern axis '" + a + "'");
        compileKids();
        if (e->c.size() != 2) throw LoadError("malformed pattern");
        break;
      }
      case K::Filter:
        e->s = attr(j, "flags");
        compileKids();
        if (e->c.size() != 2) throw LoadError("malformed filter");
        break;
      case K::Sequence:
      case K::ValueOf:
      case K::Comment:
      default:
        for (const SefNode& c : kids) {
          std::string cn = attr(c, "N");
          if (cn == "withParam" || cn == "arg") throw LoadError("unsupported '" + cn + "' in '" + n + "'");
        }
        compileKids();
        break;
    }
    static const std::map<K, std::pair<std::size_t, std::size_t>> arity = {
        {K::ForEach, {2, 2}}, {K::Slash, {2, 2}}, {K::Union, {2, 2}}, {K::Gc, {2, 2}}, {K::Vc, {2, 2}},
        {K::Arith, {2, 2}}, {K::And, {2, 2}}, {K::Or, {2, 2}}, {K::First, {1, 1}}, {K::LastOf, {1, 1}},
        {K::Subscript, {2, 2}}, {K::To, {2, 2}}, {K::DocOrder, {1, 1}}, {K::Data, {1, 1}}, {K::MergeAdj, {1, 1}},
        {K::Cast, {1, 1}}, {K::Castable, {1, 1}}, {K::Instance, {1, 1}}, {K::Treat, {1, 1}}, {K::Check, {1, 1}},
        {K::CvUntyped, {1, 1}}, {K::Convert, {1, 1}}, {K::AtomSing, {1, 1}}, {K::HomCheck, {1, 1}},
        {K::CompareToInt, {1, 1}}, {K::CompareToString, {1, 1}}, {K::ValueOf, {1, 1}}, {K::Comment, {1, 1}},
        {K::Doc, {1, 1}}, {K::PWithPredicate, {2, 2}}, {K::PVenn, {2, 2}}, {K::PNodeSet, {1, 1}},
        {K::Root, {0, 0}}, {K::Dot, {0, 0}}};
    auto ar = arity.find(e->k);
    if (ar != arity.end() && (e->c.size() < ar->second.first || e->c.size() > ar->second.second))
      throw LoadError("malformed '" + n + "' with " + std::to_string(e->c.size()) + " operands");
    if (e->k == K::Choose && e->c.size() % 2 != 0) throw LoadError("malformed 'choose'");
    if (e->k == K::Slash) shortenDescendantStep(e);
    return e;
  }

  // A predicate whose value is always a boolean, so that it does not select by position.
  static bool booleanValued(const Expr* p) {
    switch (p->k) {
      case K::Gc:
      case K::Vc:
      case K::And:
      case K::Or:
      case K::CompareToInt:
      case K::CompareToString:
      case K::True:
      case K::False:
      case K::Instance:
      case K::Castable:
      case K::Every:
      case K::Some: return true;
      case K::Fn:
        switch (p->fn) {
          case Fn::Not:
          case Fn::Exists:
          case Fn::Empty:
          case Fn::Boolean:
          case Fn::Contains:
          case Fn::StartsWith:
          case Fn::EndsWith:
          case Fn::Matches:
          case Fn::True:
          case Fn::False: return true;
          default: return false;
        }
      default: return false;
    }
  }

  // "A//name[p]" is exported as A/descendant-or-self::node()/child::name[p], which visits every
  // node below A; when no predicate selects by position it is A/descendant::name[p], which the
  // document's name index answers directly.
  static void shortenDescendantStep(Expr* e) {
    Expr* lhs = e->c[0];
    if (lhs->k != K::Slash || lhs->c[1]->k != K::Axis || lhs->c[1]->axis != Axis::DescendantOrSelf ||
        lhs->c[1]->test.kinds != 0x3F || lhs->c[1]->test.hasName)
      return;
    Expr* step = e->c[1];
    while (step->k == K::Filter) {
      if (!booleanValued(step->c[1])) return;
      step = step->c[0];
    }
    if (step->k != K::Axis || step->axis != Axis::Child || !step->test.hasName || step->test.anyLocal ||
        step->test.kinds != kindBit(NodeKind::Element))
      return;
    step->axis = Axis::Descendant;
    e->c[0] = lhs->c[0];
  }

  // ---- expressions that depend on the document only

  // What an expression's value depends on besides its operands' values.
  struct Deps {
    bool focus = false;   // the context item
    bool root = false;    // the root of the context node
    bool impure = false;  // builds nodes, calls templates or reads a caller's parameters
    bool costly = false;  // walks the tree or calls a function
    std::vector<long> slots;  // local variables read and not bound inside
    void merge(const Deps& o, bool ownFocus) {
      // `ownFocus`: the operand is evaluated with a focus of its own (a path step, a predicate),
      // so the context it reads is not this expression's.
      if (!ownFocus) {
        focus |= o.focus;
        root |= o.root;
      }
      impure |= o.impure;
      costly |= o.costly;
      for (long v : o.slots)
        if (std::find(slots.begin(), slots.end(), v) == slots.end()) slots.push_back(v);
    }
    void bind(long slot) { slots.erase(std::remove(slots.begin(), slots.end(), slot), slots.end()); }
    bool constantPerDocument() const { return !focus && !impure && slots.empty(); }
  };

  const Deps& depsOf(const Expr* e) {
    auto it = deps_.find(e);
    if (it != deps_.end()) return it->second;
    Deps d;
    auto all = [&](bool ownFocus) {
      for (const Expr* c : e->c) d.merge(depsOf(c), ownFocus);
      for (const auto& p : e->params) d.merge(depsOf(p.second), false);
      if (e->select) d.merge(depsOf(e->select), false);
      if (e->conversion) d.merge(depsOf(e->conversion), false);
    };
    switch (e->k) {
      case K::Dot:
      case K::AttVal:
      case K::PNodeTest:
      case K::PWithUpper:
      case K::PWithPredicate:
      case K::PVenn:
      case K::PNodeSet:
      case K::NodeNum:
        d.focus = true;
        all(false);
        break;
      case K::Axis:
        d.focus = d.costly = true;
        break;
      case K::Root: d.root = true; break;
      case K::VarRef: d.slots.push_back(e->slot); break;
      case K::Supplied:
      case K::Param:
      case K::Elem:
      case K::Att:
      case K::Doc:
      case K::Comment:
      case K::ValueOf:
      case K::MergeAdj:
      case K::ApplyT:
      case K::NextMatch:
      case K::CallT:
        d.impure = d.focus = true;
        all(false);
        break;
      case K::Let:
      case K::For:
      case K::Every:
      case K::Some: {
        d.merge(depsOf(e->c[0]), false);
        Deps body = depsOf(e->c[1]);
        body.bind(e->slot);
        d.merge(body, false);
        break;
      }
      case K::Slash:
      case K::Filter:
      case K::ForEach:
        d.merge(depsOf(e->c[0]), false);
        d.merge(depsOf(e->c[1]), true);
        d.costly = true;
        break;
      case K::UfCall:
        all(false);
        d.costly = true;
        if (!functionPure(e->function)) d.impure = true;
        break;
      case K::Fn:
        all(false);
        if (e->fn == Fn::ParseXml) d.impure = true;
        if (e->c.empty()) {
          switch (e->fn) {
            case Fn::String:
            case Fn::NormalizeSpace:
            case Fn::StringLength:
            case Fn::Name:
            case Fn::LocalName:
            case Fn::NamespaceUri:
            case Fn::Number:
            case Fn::DocumentUri:
            case Fn::BaseUri: d.focus = true; break;
            case Fn::Root: d.root = true; break;
            default: break;
          }
        }
        break;
      default: all(false); break;
    }
    return deps_.emplace(e, std::move(d)).first->second;
  }

  bool functionPure(const Function* f) {
    auto it = pure_.find(f);
    if (it != pure_.end()) return it->second;
    pure_[f] = true;  // a recursive call builds nothing by itself
    bool pure = !depsOf(f->body).impure;
    pure_[f] = pure;
    return pure;
  }

  // Gives each largest subexpression whose value depends on the document alone, inside an
  // expression that is evaluated once per context node, a cache slot: e.g. the sum over all
  // lines inside a rule that is tested for every line.
  void markDocumentConstants() {
    std::vector<std::pair<const Expr*, bool>> todo;
    for (const Function& f : ss_.functions) todo.emplace_back(f.body, false);
    for (const Template& t : ss_.templates)
      if (t.body) todo.emplace_back(t.body, false);
    for (const Mode& m : ss_.modes)
      for (const Rule& r : m.rules) {
        todo.emplace_back(r.pattern, false);
        todo.emplace_back(r.action, false);
      }
    for (const GlobalVar& g : ss_.globals) todo.emplace_back(g.select, true);  // evaluated once anyway
    while (!todo.empty()) {
      auto [e, inConstant] = todo.back();
      todo.pop_back();
      const Deps& d = depsOf(e);
      bool constant = d.constantPerDocument();
      if (constant && !inConstant && d.costly) {
        Expr* m = const_cast<Expr*>(e);
        m->cacheSlot = static_cast<long>(ss_.cacheSlots++);
        m->rootKeyed = d.root;
        continue;
      }
      for (const Expr* c : e->c) todo.emplace_back(c, inConstant || constant);
      for (const auto& p : e->params) todo.emplace_back(p.second, inConstant || constant);
      if (e->select) todo.emplace_back(e->select, inConstant || constant);
      if (e->conversion) todo.emplace_back(e->conversion, inConstant || constant);
    }
    deps_.clear();
    pure_.clear();
  }

  std::unordered_map<const Expr*, Deps> deps_;
  std::unordered_map<const Function*, bool> pure_;

  Stylesheet& ss_;
  std::map<long, Component> comps_;
  std::map<long, Function*> funcs_;
  std::map<long, Template*> templates_;
  std::map<long, Mode*> modes_;
  std::map<long, GlobalVar*> globals_;
  const Component* cur_ = nullptr;
  std::size_t nesting_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Input documents


// ---------------------------------------------------------------------------------------------
// Evaluation

struct Frame {
  std::vector<Seq> slots;
  const std::vector<std::pair<std::string, Seq>>* supplied = nullptr;
};

struct Focus {
  const Item* item = nullptr;
  std::size_t pos = 0, size = 0;
};

struct RuleContext {
  const Mode* mode = nullptr;
  const Rule* rule = nullptr;
};

class Transformer {
 public:
  Transformer(const Stylesheet& ss, const Limits& limits) : ss_(ss), limits_(limits) {
    globalValues_.resize(ss.globals.size());
    globalState_.assign(ss.globals.size(), 0);
    cache_.resize(ss.cacheSlots);
  }

  Node* newNode(NodeKind k, Tree* t) {
    nodes_.emplace_back();
    Node* n = &nodes_.back();
    n->kind = k;
    n->tree = t;
    return n;
  }
  // A node the stylesheet constructs. All constructed nodes share one tree, numbered in the
  // order they are made, so that a constructed subtree is in document order and distinct
  // constructed nodes stay distinct; a parentless one is the root of its own subtree.
  Node* newBuilt(NodeKind k) {
    if (!built_) built_ = newTree();
    Node* n = newNode(k, built_);
    n->order = builtOrder_++;
    return n;
  }
  Tree* newTree() {
    trees_.emplace_back();
    trees_.back().seq = static_cast<std::uint32_t>(trees_.size());
    return &trees_.back();
  }

  void loadDocument(std::string_view xml, const std::string& uri) { doc_ = parseTree(xml, uri, "FODC0002"); }

  // Parses XML text into a new tree, straight from the parser's events (no intermediate DOM).
  // No network, no document type declaration (the parse stops at one, so no entity is ever
  // declared) and no entity expansion: a document that needs either is unusable (`errCode`).
  Node* parseTree(std::string_view xml, const std::string& uri, const char* errCode) {
    if (xml.size() > limits_.maxDocumentBytes) throw DynamicError("QTLIMIT", "the document is too large");
    Tree* t = newTree();
    t->uri = uri;
    Node* d = newNode(NodeKind::Document, t);
    TreeBuilder b{*this, t, d};
    b.open.push_back(d);
    d->order = b.order++;

    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof(sax));
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = TreeBuilder::onStart;
    sax.endElementNs = TreeBuilder::onEnd;
    sax.characters = TreeBuilder::onText;
    sax.ignorableWhitespace = TreeBuilder::onText;
    sax.cdataBlock = TreeBuilder::onText;
    sax.comment = TreeBuilder::onComment;
    sax.processingInstruction = TreeBuilder::onPi;
    sax.reference = TreeBuilder::onReference;
    sax.internalSubset = TreeBuilder::onDoctype;
    sax.serror = TreeBuilder::onError;
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, &b, nullptr, 0, nullptr);
    if (!ctxt) throw std::bad_alloc();
    b.ctxt = ctxt;
    // The text is UTF-8 whatever its declaration says: what reaches the engine has been decoded.
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC);
    xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
    ctxt->replaceEntities = 0;
    ctxt->loadsubset = 0;
    ctxt->validate = 0;
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::size_t pos = 0;
    do {
      std::size_t n = std::min(kChunk, xml.size() - pos);
      bool last = pos + n >= xml.size();
      int rc = xmlParseChunk(ctxt, xml.data() + pos, static_cast<int>(n), last ? 1 : 0);
      pos += n;
      if (rc != 0 || b.stopped) break;
    } while (pos < xml.size());
    const bool wellFormed = ctxt->wellFormed != 0;
    xmlFreeParserCtxt(ctxt);
    if (b.limit) throw DynamicError("QTLIMIT", b.limit);
    if (b.refused) throw DynamicError(errCode, b.refused);
    if (!wellFormed || b.open.size() != 1 || !b.sawRoot) throw DynamicError(errCode, "the document is not well-formed XML");
    d->end = b.order - 1;
    t->indexed = true;
    // Elements were filed as they opened, which is document order.
    return d;
  }

  // Builds a tree from the parser's events.
  struct TreeBuilder {
    Transformer& tr;
    Tree* tree;
    Node* doc;
    std::vector<Node*> open;
    std::uint32_t order = 0;
    std::size_t elements = 0;
    bool sawRoot = false;
    bool stopped = false;
    const char* limit = nullptr;    // a bound of the engine was exceeded
    const char* refused = nullptr;  // the document uses what the engine does not accept
    xmlParserCtxtPtr ctxt = nullptr;

    void stop() {
      if (!stopped) {
        stopped = true;
        xmlStopParser(ctxt);
      }
    }
    Node* add(NodeKind k) {
      Node* parent = open.back();
      Node* n = tr.newNode(k, tree);
      n->parent = parent;
      n->order = order++;
      n->end = n->order;
      parent->children.push_back(n);
      return n;
    }
    static std::string_view sv(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

    static void onStart(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int, const xmlChar**,
                        int nbAttributes, int, const xmlChar** attributes) {
      auto* b = static_cast<TreeBuilder*>(ctx);
      if (b->stopped) return;
      if (++b->elements > b->tr.limits_.maxElements) {
        b->limit = "the document has too many elements";
        return b->stop();
      }
      if (b->open.size() > b->tr.limits_.maxDepth) {
        b->limit = "the document is nested too deeply";
        return b->stop();
      }
      if (b->open.size() == 1) b->sawRoot = true;
      Node* n = b->add(NodeKind::Element);
      n->name = b->tr.names_.get(sv(uri), sv(local), sv(prefix));
      b->tree->byName[n->name->key].push_back(n);
      for (int i = 0; i < nbAttributes; ++i) {
        const xmlChar* const* a = attributes + 5 * i;
        Node* an = b->tr.newNode(NodeKind::Attribute, b->tree);
        an->name = b->tr.names_.get(sv(a[2]), sv(a[0]), sv(a[1]));
        // Without entity substitution the parser hands an "&" (from "&amp;" or "&#38;") over as
        // the text "&#38;"; every other reference is already resolved.
        std::string_view v(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
        for (std::size_t p = 0;;) {
          auto hit = v.find("&#38;", p);
          an->value.append(v.substr(p, hit == std::string_view::npos ? std::string_view::npos : hit - p));
          if (hit == std::string_view::npos) break;
          an->value += '&';
          p = hit + 5;
        }
        an->parent = n;
        an->order = b->order++;
        n->attrs.push_back(an);
      }
      b->open.push_back(n);
    }
    static void onEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
      auto* b = static_cast<TreeBuilder*>(ctx);
      if (b->stopped || b->open.size() < 2) return;
      b->open.back()->end = b->order - 1;
      b->open.pop_back();
    }
    static void onText(void* ctx, const xmlChar* ch, int len) {
      auto* b = static_cast<TreeBuilder*>(ctx);
      if (b->stopped || len <= 0 || b->open.size() < 2) return;  // no text outside the root
      Node* parent = b->open.back();
      std::string_view v(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len));
      if (!parent->children.empty() && parent->children.back()->kind == NodeKind::Text) {
        parent->children.back()->value += v;
        return;
      }
      b->add(NodeKind::Text)->value = std::string(v);
    }
    static void onComment(void* ctx, const xmlChar* value) {
      auto* b = static_cast<TreeBuilder*>(ctx);
      if (b->stopped) return;
      b->add(NodeKind::Comment)->value = std::string(sv(value));
    }
    static void onPi(void* ctx, const xmlChar* target, const xmlChar* data) {
      auto* b = static_cast<TreeBuilder*>(ctx);
      if (b->stopped) return;
      Node* n = b->add(NodeKind::Pi);
      n->name = b->tr.names_.get({}, sv(target), {});
      n->value = std::string(sv(data));
    }
    static void onReference(void* ctx, const xmlChar*) {
      auto* b = static_cast<TreeBuilder*>(ctx);
      b->refused = "the document uses an entity reference";
      b->stop();
    }
    static void onDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
      auto* b = static_cast<TreeBuilder*>(ctx);
      b->refused = "the document has a document type declaration";
      b->stop();
    }
    static void onError(void*, xmlErrorPtr) {}
  };

  std::string run() {
    Item ctx = makeNode(doc_);
    Seq result = applyTemplates(ss_.initialMode, Seq{ctx}, {}, 0);
    return serialize(result);
  }

 private:
  // ---- helpers
  [[noreturn]] static void fail(const std::string& code, const std::string& msg) { throw DynamicError(code, msg); }

  // Counts `n` steps of work against the budget.
  void charge(std::uint64_t n) {
    steps_ += n;
    if (steps_ > limits_.maxSteps) [[unlikely]]
      fail("QTBUDGET", "the transform exceeded its work budget of " + std::to_string(limits_.maxSteps) + " steps");
  }

 public:
  std::uint64_t steps() const { return steps_; }

 private:

  struct DepthGuard {
    std::size_t& d;
    DepthGuard(std::size_t& depth, std::size_t max) : d(depth) {
      if (++d > max) throw DynamicError("QTLIMIT", "the stylesheet recursed too deeply");
    }
    ~DepthGuard() { --d; }
  };

  Node* contextNode(const Focus& f, const char* what) {
    if (!f.item) fail("XPDY0002", std::string("no context item for ") + what);
    if (!f.item->isNode()) fail("XPTY0020", std::string("the context item is not a node in ") + what);
    return f.item->n;
  }

  Seq evalArgs(const Expr* e, Frame& fr, const Focus& f, std::size_t i) { return eval(e->c[i], fr, f); }

  std::optional<Item> atomicArg(const Expr* e, Frame& fr, const Focus& f, std::size_t i) {
    Seq s = eval(e->c[i], fr, f);
    if (s.empty()) return std::nullopt;
    if (s.size() > 1) fail("XPTY0004", "a sequence of more than one item is not allowed as an argument");
    if (s[0].isNode()) return atomizeNode(s[0].n);
    return s[0];
  }

  std::string stringArg(const Expr* e, Frame& fr, const Focus& f, std::size_t i) {
    auto v = atomicArg(e, fr, f, i);
    return v ? toString(*v) : std::string();
  }

  const Seq& globalValue(const GlobalVar* g) {
    std::size_t i = g->index;
    if (globalState_[i] == 2) return globalValues_[i];
    if (globalState_[i] == 1) fail("XTDE0640", "circular definition of global variable " + g->name);
    globalState_[i] = 1;
    Frame fr;
    fr.slots.resize(g->slots + 1);
    Item ctx = makeNode(doc_);
    Focus f{&ctx, 1, 1};
    globalValues_[i] = eval(g->select, fr, f);
    globalState_[i] = 2;
    return globalValues_[i];
  }

  // ---- axes
  void axisStep(Node* n, const Expr* e, Seq& out) {
    const NodeTest& t = e->test;
    std::uint64_t visited = 0;
    auto push = [&](Node* x) {
      ++visited;
      if (t.matches(x)) out.push_back(makeNode(x));
    };

    switch (e->axis) {
      case Axis::Child:
        for (Node* c : n->children) push(c);
        break;
      case Axis::Attribute:
        for (Node* a : n->attrs) push(a);
        break;
      case Axis::Parent:
        if (n->parent) push(n->parent);
        break;
      case Axis::Self: push(n); break;
      case Axis::DescendantOrSelf:
      case Axis::Descendant: {
        bool self = e->axis == Axis::DescendantOrSelf;
        if (n->tree->indexed && t.hasName && !t.anyLocal && t.kinds == kindBit(NodeKind::Element) &&
            n->kind != NodeKind::Attribute) {
          auto it = n->tree->byName.find(t.key);
          if (it == n->tree->byName.end()) break;
          const auto& list = it->second;
          std::uint32_t from = self ? n->order : n->order + 1;
          auto lo = std::lower_bound(list.begin(), list.end(), from, [](const Node* a, std::uint32_t o) { return a->order < o; });
          for (auto j = lo; j != list.end() && (*j)->order <= n->end; ++j) {
            ++visited;
            out.push_back(makeNode(*j));
          }
          break;
        }
        if (self) push(n);
        std::vector<std::pair<Node*, std::size_t>> stack{{n, 0}};
        while (!stack.empty()) {
          auto& [x, i] = stack.back();
          if (i == x->children.size()) {
            stack.pop_back();
            continue;
          }
          Node* c = x->children[i++];
          push(c);
          if (!c->children.empty()) stack.emplace_back(c, 0);
        }
        break;
      }
      case Axis::AncestorOrSelf:
        push(n);
        [[fallthrough]];
      case Axis::Ancestor:
        for (Node* p = n->parent; p; p = p->parent) push(p);
        break;
      case Axis::FollowingSibling:
      case Axis::PrecedingSibling: {
        if (!n->parent || n->kind == NodeKind::Attribute) break;
        auto& sib = n->parent->children;
        auto it = std::find(sib.begin(), sib.end(), n);
        if (e->axis == Axis::FollowingSibling) {
          for (auto j = it + 1; j < sib.end(); ++j) push(*j);
        } else {
          for (auto j = it; j != sib.begin();) push(*--j);
        }
        break;
      }
      case Axis::Following:
      case Axis::Preceding: {
        // Through the whole tree: the axes are rare in the rule pack.
        Node* r = rootOf(n);
        std::vector<Node*> all;
        std::function<void(Node*)> walk = [&](Node* x) {
          all.push_back(x);
          for (Node* c : x->children) walk(c);
        };
        walk(r);
        visited += all.size();
        Node* anchor = n->kind == NodeKind::Attribute ? n->parent : n;
        if (e->axis == Axis::Following) {
          for (Node* x : all) {
            if (!before(anchor, x)) continue;
            bool desc = false;
            for (Node* p = x->parent; p; p = p->parent)
              if (p == anchor) desc = true;
            if (!desc) push(x);
          }
        } else {
          for (auto it = all.rbegin(); it != all.rend(); ++it) {
            Node* x = *it;
            if (!before(x, anchor)) continue;
            bool anc = false;
            for (Node* p = anchor->parent; p; p = p->parent)
              if (p == x) anc = true;
            if (!anc) push(x);
          }
        }
        break;
      }
    }
    charge(visited);  // every node visited counts against the budget
  }

  // ---- patterns
  bool matchPattern(const Expr* p, Node* n, Frame& fr) {
    switch (p->k) {
      case K::PNodeTest: return p->test.matches(n);
      case K::PWithUpper: {
        if (!matchPattern(p->c[0], n, fr)) return false;
        if (p->axis == Axis::Parent) return n->parent && matchPattern(p->c[1], n->parent, fr);
        for (Node* a = p->axis == Axis::AncestorOrSelf ? n : n->parent; a; a = a->parent)
          if (matchPattern(p->c[1], a, fr)) return true;
        return false;
      }
      case K::PWithPredicate: {
        if (!matchPattern(p->c[0], n, fr)) return false;
        Item it = makeNode(n);
        Focus f{&it, 1, 1};
        Seq v = eval(p->c[1], fr, f);
        if (v.size() == 1 && v[0].isNumeric()) return toDouble(v[0]) == 1;
        return effectiveBoolean(v);
      }
      case K::PVenn: return matchPattern(p->c[0], n, fr) || matchPattern(p->c[1], n, fr);
      case K::PNodeSet: {
        Item it = makeNode(n);
        Focus f{&it, 1, 1};
        Seq v = eval(p->c[0], fr, f);
        for (const Item& x : v)
          if (x.isNode() && x.n == n) return true;
        return false;
      }
      default: fail("XTDE0000", "not a pattern");
    }
  }

  const Rule* findRule(const Mode* m, Node* n, std::size_t after) {
    const std::vector<const Rule*>* list = &m->generic;
    if (n->kind == NodeKind::Element) {
      auto it = m->byName.find(n->name->key);
      if (it != m->byName.end()) list = &it->second;
    }
    unsigned bit = kindBit(n->kind);
    for (const Rule* r : *list) {
      charge(1);
      if (r->index < after) continue;
      if (!(r->kinds & bit)) continue;
      if (patternMatches(r->pattern, n, patternFrame_)) return r;
    }
    return nullptr;
  }

  // A dynamic error while a pattern is tested against a node means that the pattern does not
  // match that node (as XSLT 3.0 prescribes and the reference processors do); the engine's own
  // bounds still end the transform.
  bool patternMatches(const Expr* p, Node* n, Frame& fr) {
    try {
      return matchPattern(p, n, fr);
    } catch (const DynamicError& e) {
      if (e.code() == "QTLIMIT" || e.code() == "QTBUDGET") throw;
      return false;
    }
  }

  using Params = std::vector<std::pair<std::string, Seq>>;

  Params evalParams(const Expr* e, Frame& fr, const Focus& f) {
    Params ps;
    for (auto& [name, x] : e->params) ps.emplace_back(name, eval(x, fr, f));
    return ps;
  }

  Seq runRule(const Mode* m, const Rule* r, const Item& item, std::size_t pos, std::size_t size, const Params& params) {
    DepthGuard g(depth_, limits_.maxDepth);
    Frame fr;
    fr.supplied = &params;
    Focus f{&item, pos, size};
    RuleContext saved = rc_;
    rc_ = {m, r};
    Seq out = eval(r->action, fr, f);
    rc_ = saved;
    return out;
  }

  Seq builtIn(const Mode* m, const Item& item, const Params& params) {
    if (!item.isNode()) return Seq{makeString(toString(item))};  // text-only copy of atomic values
    Node* n = item.n;
    switch (n->kind) {
      case NodeKind::Document:
      case NodeKind::Element: {
        Seq kids;
        for (Node* c : n->children) kids.push_back(makeNode(c));
        return applyTemplates(m, kids, params, 0);
      }
      case NodeKind::Text:
      case NodeKind::Attribute: {
        Node* t = newBuilt(NodeKind::Text);
        t->value = n->value;
        return Seq{makeNode(t)};
      }
      default: return {};
    }
  }

  Seq applyTemplates(const Mode* m, const Seq& items, const Params& params, std::size_t) {
    Seq out;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Item& it = items[i];
      const Rule* r = it.isNode() ? findRule(m, it.n, 0) : nullptr;
      Seq part = r ? runRule(m, r, it, i + 1, items.size(), params) : builtIn(m, it, params);
      appendSeq(out, std::move(part));
    }
    return out;
  }

  static void appendSeq(Seq& out, Seq&& part) {
    if (out.empty()) {
      out = std::move(part);
      return;
    }
    out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }

  // ---- constructed trees

  // Copies `src` (and its subtree) under `parent`, numbering the copies in `t`.
  Node* copyNode(const Node* src, Node* parent, Tree* t, std::uint32_t& order) {
    Node* n = newNode(src->kind, t);
    n->name = src->name;
    n->value = src->value;
    n->parent = parent;
    n->order = order++;
    for (const Node* a : src->attrs) {
      Node* an = copyNode(a, n, t, order);
      n->attrs.push_back(an);
    }
    for (const Node* c : src->children) n->children.push_back(copyNode(c, n, t, order));
    return n;
  }

  // Fills a new element or document node with the content sequence of a constructor.
  void fillContent(Node* target, const Seq& content, Tree* t, std::uint32_t& order) {
    bool prevAtomic = false;
    auto addText = [&](const std::string& v) {
      if (v.empty()) return;
      if (!target->children.empty() && target->children.back()->kind == NodeKind::Text) {
        target->children.back()->value += v;
        return;
      }
      Node* tn = newNode(NodeKind::Text, t);
      tn->value = v;
      tn->parent = target;
      tn->order = order++;
      target->children.push_back(tn);
    };
    for (const Item& it : content) {
      if (!it.isNode()) {
        std::string v = toString(it);
        if (prevAtomic) v = " " + v;
        addText(v);
        prevAtomic = true;
        continue;
      }
      prevAtomic = false;
      const Node* n = it.n;
      switch (n->kind) {
        case NodeKind::Attribute: {
          if (target->kind != NodeKind::Element) fail("XTDE0420", "attribute node added to a document node");
          if (!target->children.empty()) fail("XTDE0410", "attribute added after child nodes");
          Node* existing = nullptr;
          for (Node* a : target->attrs)
            if (a->name->key == n->name->key) existing = a;
          if (existing) {
            existing->value = n->value;
          } else {
            Node* an = copyNode(n, target, t, order);
            target->attrs.push_back(an);
          }
          break;
        }
        case NodeKind::Text: addText(n->value); break;
        case NodeKind::Document:
          for (const Node* c : n->children) {
            if (c->kind == NodeKind::Text)
              addText(c->value);
            else
              target->children.push_back(copyNode(c, target, t, order));
          }
          break;
        default: target->children.push_back(copyNode(n, target, t, order)); break;
      }
    }
  }

  // ---- evaluation

 public:
  Seq eval(const Expr* e, Frame& fr, const Focus& f) {
    charge(1);
    if (e->cacheSlot >= 0)
      if (const Seq* kept = keptValue(e, fr, f)) {
        charge(kept->size());  // a copy
        return *kept;
      }
    return evalKind(e, fr, f);
  }

  // Like eval, for a caller that only reads the value: a value kept for the transform is lent
  // out instead of copied; any other value is left in `scratch`.
  const Seq& evalRef(const Expr* e, Frame& fr, const Focus& f, Seq& scratch) {
    charge(1);
    if (e->cacheSlot >= 0)
      if (const Seq* kept = keptValue(e, fr, f)) return *kept;
    scratch = evalKind(e, fr, f);
    return scratch;
  }

 private:
  struct Cached {
    bool filled = false;
    const Node* root = nullptr;
    Seq value;
  };

  // The value of an expression that depends on the document alone: computed on first use and
  // kept for the transform (for one that reads the root of the context node: for the first root
  // it is evaluated with); nullptr when it is to be evaluated afresh. A dynamic error is not kept: the next
  // evaluation raises it again.
  const Seq* keptValue(const Expr* e, Frame& fr, const Focus& f) {
    const Node* root = nullptr;
    if (e->rootKeyed) {
      if (!f.item || !f.item->isNode()) return nullptr;
      root = rootOf(f.item->n);
    }
    Cached& c = cache_[static_cast<std::size_t>(e->cacheSlot)];
    if (c.filled) return c.root == root ? &c.value : nullptr;  // kept for its first root only: lent values stay valid
    Seq v = evalKind(e, fr, f);
    if (c.filled) return nullptr;  // filled meanwhile, by a recursive evaluation for another root
    c.filled = true;
    c.root = root;
    c.value = std::move(v);
    return &c.value;
  }

  bool truth(const Expr* e, Frame& fr, const Focus& f) {
    Seq scratch;
    return effectiveBoolean(evalRef(e, fr, f, scratch));
  }

  Seq evalKind(const Expr* e, Frame& fr, const Focus& f) {
    switch (e->k) {
      case K::Str:
      case K::Int:
      case K::Dec: return Seq{e->literal};
      case K::True: return Seq{makeBool(true)};
      case K::False: return Seq{makeBool(false)};
      case K::Empty: return {};
      case K::Sequence: {
        Seq out;
        for (const Expr* c : e->c) appendSeq(out, eval(c, fr, f));
        return out;
      }
      case K::Dot:
        if (!f.item) fail("XPDY0002", "the context item is absent");
        return Seq{*f.item};
      case K::Root: {
        Node* n = contextNode(f, "root()");
        Node* r = rootOf(n);
        if (r->kind != NodeKind::Document) fail("XPDY0050", "the root of the context node is not a document node");
        return Seq{makeNode(r)};
      }
      case K::VarRef: return slotValue(fr, e->slot);
      case K::GVarRef: return globalValue(e->global);
      case K::Supplied: {
        // The value of the parameter as the caller supplied it (checked by the param beside it).
        return suppliedValue_ ? *suppliedValue_ : Seq{};
      }
      case K::Param: {
        ensureSlot(fr, e->slot);
        const Seq* sup = nullptr;
        if (fr.supplied)
          for (auto& [name, v] : *fr.supplied)
            if (name == e->s) sup = &v;
        if (sup) {
          const Seq* saved = suppliedValue_;
          suppliedValue_ = sup;
          Seq v = e->conversion ? eval(e->conversion, fr, f) : *sup;
          suppliedValue_ = saved;
          fr.slots[static_cast<std::size_t>(e->slot)] = std::move(v);
        } else {
          fr.slots[static_cast<std::size_t>(e->slot)] = e->select ? eval(e->select, fr, f) : Seq{};
        }
        return {};
      }
      case K::Let: {
        ensureSlot(fr, e->slot);
        fr.slots[static_cast<std::size_t>(e->slot)] = eval(e->c[0], fr, f);
        return eval(e->c[1], fr, f);
      }
      case K::ForEach: {
        Seq scratch;
        const Seq& in = evalRef(e->c[0], fr, f, scratch);
        Seq out;
        for (std::size_t i = 0; i < in.size(); ++i) {
          Focus g{&in[i], i + 1, in.size()};
          appendSeq(out, eval(e->c[1], fr, g));
        }
        return out;
      }
      case K::For: {
        Seq scratch;
        const Seq& in = evalRef(e->c[0], fr, f, scratch);
        Seq out;
        ensureSlot(fr, e->slot);
        for (const Item& it : in) {
          fr.slots[static_cast<std::size_t>(e->slot)] = Seq{it};
          appendSeq(out, eval(e->c[1], fr, f));
        }
        return out;
      }
      case K::Every:
      case K::Some: {
        Seq scratch;
        const Seq& in = evalRef(e->c[0], fr, f, scratch);
        ensureSlot(fr, e->slot);
        bool every = e->k == K::Every;
        for (const Item& it : in) {
          fr.slots[static_cast<std::size_t>(e->slot)] = Seq{it};
          bool b = effectiveBoolean(eval(e->c[1], fr, f));
          if (every && !b) return Seq{makeBool(false)};
          if (!every && b) return Seq{makeBool(true)};
        }
        return Seq{makeBool(every)};
      }
      case K::Filter: {
        Seq scratch;
        const Seq& in = evalRef(e->c[0], fr, f, scratch);
        Seq out;
        for (std::size_t i = 0; i < in.size(); ++i) {
          Focus g{&in[i], i + 1, in.size()};
          Seq ps;
          const Seq& p = evalRef(e->c[1], fr, g, ps);
          bool keep;
          if (p.size() == 1 && p[0].isNumeric())
            keep = toDouble(p[0]) == static_cast<double>(i + 1);
          else
            keep = effectiveBoolean(p);
          if (keep) out.push_back(in[i]);
        }
        return out;
      }
      case K::First: {
        Seq in = eval(e->c[0], fr, f);
        if (in.size() > 1) in.resize(1);
        return in;
      }
      case K::LastOf: {
        Seq in = eval(e->c[0], fr, f);
        if (in.empty()) return in;
        return Seq{in.back()};
      }
      case K::Subscript: {
        Seq in = eval(e->c[0], fr, f);
        Seq idx = eval(e->c[1], fr, f);
        if (idx.size() != 1 || !idx[0].isNumeric()) fail("XPTY0004", "subscript is not a single number");
        double d = toDouble(idx[0]);
        if (d != std::floor(d) || d < 1 || d > static_cast<double>(in.size())) return {};
        return Seq{in[static_cast<std::size_t>(d) - 1]};
      }
      case K::To: {
        auto a = atomicArg(e, fr, f, 0), b = atomicArg(e, fr, f, 1);
        if (!a || !b) return {};
        auto x = castTo(*a, Type::Integer), y = castTo(*b, Type::Integer);
        if (!x || !y) fail("FORG0001", "range bounds are not integers");
        long lo = x->q->get_num().get_si(), hi = y->q->get_num().get_si();
        if (hi - lo > 1'000'000) fail("QTLIMIT", "range too large");
        Seq out;
        for (long i = lo; i <= hi; ++i) out.push_back(makeInteger(i));
        return out;
      }
      case K::Slash: {
        Seq scratch;
        const Seq& lhs = evalRef(e->c[0], fr, f, scratch);
        Seq out;
        for (std::size_t i = 0; i < lhs.size(); ++i) {
          if (!lhs[i].isNode()) fail("XPTY0019", "the left operand of '/' is not a node");
          Focus g{&lhs[i], i + 1, lhs.size()};
          if (e->c[1]->k == K::Axis) {
            axisStep(lhs[i].n, e->c[1], out);
            continue;
          }
          appendSeq(out, eval(e->c[1], fr, g));
        }
        return out;
      }
      case K::DocOrder: {
        Seq s = eval(e->c[0], fr, f);
        charge(s.size());
        sortDocOrder(s);
        return s;
      }
      case K::Union: {
        Seq a = eval(e->c[0], fr, f);
        Seq b = eval(e->c[1], fr, f);
        for (const Item& x : a)
          if (!x.isNode()) fail("XPTY0004", "union of values that are not nodes");
        for (const Item& x : b)
          if (!x.isNode()) fail("XPTY0004", "union of values that are not nodes");
        appendSeq(a, std::move(b));
        charge(a.size());
        sortDocOrder(a);
        if (a.size() > 1) {
          // sortDocOrder leaves sorted input alone; duplicates may remain then.
          a.erase(std::unique(a.begin(), a.end(), [](const Item& x, const Item& y) { return x.n == y.n; }), a.end());
        }
        return a;
      }
      case K::Axis: {
        Node* n = contextNode(f, "an axis step");
        Seq out;
        axisStep(n, e, out);
        return out;
      }
      case K::Att: {
        Seq v = eval(e->c[0], fr, f);
        Seq at;
        atomize(v, at);
        std::string val;
        for (std::size_t i = 0; i < at.size(); ++i) {
          if (i) val += ' ';
          val += toString(at[i]);
        }
        Node* n = newBuilt(NodeKind::Attribute);
        n->name = names_.get(e->test.uri, e->s, e->s2);
        n->value = std::move(val);
        return Seq{makeNode(n)};
      }
      case K::AttVal: {
        Node* n = contextNode(f, "an attribute value");
        for (Node* a : n->attrs)
          if (a->name->key == e->test.key) return Seq{makeString(a->value, Type::Untyped)};
        return {};
      }
      case K::Elem: {
        Seq content = eval(e->c[0], fr, f);
        Node* n = newBuilt(NodeKind::Element);
        n->name = names_.get(e->test.uri, e->s, e->s2);
        fillContent(n, content, built_, builtOrder_);
        checkOutput(content.size());
        return Seq{makeNode(n)};
      }
      case K::Doc: {
        Seq content = eval(e->c[0], fr, f);
        Node* n = newBuilt(NodeKind::Document);
        fillContent(n, content, built_, builtOrder_);
        return Seq{makeNode(n)};
      }
      case K::Comment: {
        Seq v = eval(e->c[0], fr, f);
        Seq at;
        atomize(v, at);
        std::string val;
        for (std::size_t i = 0; i < at.size(); ++i) {
          if (i) val += ' ';
          val += toString(at[i]);
        }
        Node* n = newBuilt(NodeKind::Comment);
        n->value = std::move(val);
        return Seq{makeNode(n)};
      }
      case K::ValueOf: {
        Seq v = eval(e->c[0], fr, f);
        Seq at;
        atomize(v, at);
        std::string val;
        for (std::size_t i = 0; i < at.size(); ++i) {
          if (i) val += ' ';
          val += toString(at[i]);
        }
        Node* n = newBuilt(NodeKind::Text);
        n->value = std::move(val);
        return Seq{makeNode(n)};
      }
      case K::MergeAdj: {
        Seq in = eval(e->c[0], fr, f);
        Seq out;
        for (Item& it : in) {
          if (it.isNode() && it.n->kind == NodeKind::Text) {
            if (it.n->value.empty()) continue;
            if (!out.empty() && out.back().isNode() && out.back().n->kind == NodeKind::Text) {
              Node* m = newBuilt(NodeKind::Text);
              m->value = out.back().n->value + it.n->value;
              out.back() = makeNode(m);
              continue;
            }
          }
          out.push_back(std::move(it));
        }
        return out;
      }
      case K::Data: {
        Seq in = eval(e->c[0], fr, f);
        Seq out;
        atomize(in, out);
        return out;
      }
      case K::Fn: return callFunction(e, fr, f);
      case K::UfCall: {
        DepthGuard g(depth_, limits_.maxDepth);
        Frame nf;
        nf.slots.resize(std::max<std::size_t>(e->function->slots, e->c.size()) + 1);
        for (std::size_t i = 0; i < e->c.size(); ++i) nf.slots[i] = eval(e->c[i], fr, f);
        Focus none{};
        return eval(e->function->body, nf, none);
      }
      case K::Choose:
        for (std::size_t i = 0; i + 1 < e->c.size(); i += 2)
          if (truth(e->c[i], fr, f)) return eval(e->c[i + 1], fr, f);
        return {};
      case K::And: return Seq{makeBool(truth(e->c[0], fr, f) && truth(e->c[1], fr, f))};
      case K::Or: return Seq{makeBool(truth(e->c[0], fr, f) || truth(e->c[1], fr, f))};
      case K::Gc: {
        Seq s0, s1;
        const Seq& a0 = evalRef(e->c[0], fr, f, s0);
        const Seq& b0 = evalRef(e->c[1], fr, f, s1);
        Seq a, b;
        atomize(a0, a);
        atomize(b0, b);
        charge(static_cast<std::uint64_t>(a.size()) * b.size());
        for (const Item& x : a)
          for (const Item& y : b)
            if (compareOp(compareAtomic(x, y, true), e->comp)) return Seq{makeBool(true)};
        return Seq{makeBool(false)};
      }
      case K::Vc: {
        auto a = atomicArg(e, fr, f, 0);
        if (!a) return {};
        auto b = atomicArg(e, fr, f, 1);
        if (!b) return {};
        return Seq{makeBool(compareOp(compareAtomic(*a, *b, false), e->comp))};
      }
      case K::CompareToInt: {
        auto a = atomicArg(e, fr, f, 0);
        if (!a) return Seq{makeBool(false)};
        return Seq{makeBool(compareOp(compareAtomic(*a, e->literal, false), e->comp))};
      }
      case K::CompareToString: {
        auto a = atomicArg(e, fr, f, 0);
        if (!a) return Seq{makeBool(false)};
        return Seq{makeBool(compareOp(compareAtomic(*a, e->literal, false), e->comp))};
      }
      case K::Arith: {
        auto a = atomicArg(e, fr, f, 0);
        if (!a) return {};
        auto b = atomicArg(e, fr, f, 1);
        if (!b) return {};
        return Seq{arithmetic(*a, *b, e->arith)};
      }
      case K::Cast: {
        Seq v = eval(e->c[0], fr, f);
        Seq at;
        atomize(v, at);
        if (at.empty()) {
          if (e->s.find('e') != std::string::npos) return {};
          fail("XPTY0004", "empty sequence cast to a type that does not allow it");
        }
        if (at.size() > 1) fail("XPTY0004", "cast of a sequence of several items");
        auto r = castTo(at[0], e->target);
        if (!r) fail("FORG0001", "cannot cast '" + toString(at[0]) + "'");
        return Seq{*r};
      }
      case K::Castable: {
        Seq v = eval(e->c[0], fr, f);
        Seq at;
        atomize(v, at);
        if (at.empty()) return Seq{makeBool(e->s.find('e') != std::string::npos)};
        if (at.size() > 1) return Seq{makeBool(false)};
        try {
          return Seq{makeBool(castTo(at[0], e->target).has_value())};
        } catch (const DynamicError&) {
          return Seq{makeBool(false)};
        }
      }
      case K::Instance: {
        Seq v = eval(e->c[0], fr, f);
        return Seq{makeBool(instanceOf(v, e->type))};
      }
      case K::Treat: {
        Seq v = eval(e->c[0], fr, f);
        for (const Item& it : v)
          if (!itemMatches(it, e->type))
            fail(e->errCode.empty() ? "XPDY0050" : e->errCode, "a value does not have the required type");
        return v;
      }
      case K::Check: {
        Seq v = eval(e->c[0], fr, f);
        checkCard(v.size(), e->card, e->errCode);
        return v;
      }
      case K::AtomSing: {
        Seq v = eval(e->c[0], fr, f);
        Seq at;
        atomize(v, at);
        checkCard(at.size(), e->card, e->errCode);
        return at;
      }
      case K::CvUntyped: {
        Seq v = eval(e->c[0], fr, f);
        for (Item& it : v) {
          if (it.t != Type::Untyped) continue;
          auto r = castTo(it, e->target);
          if (!r) fail(e->errCode.empty() || e->errCode.rfind("XTTE", 0) == 0 ? "FORG0001" : e->errCode, "cannot convert '" + it.s + "'");
          it = *r;
        }
        return v;
      }
      case K::Convert: {
        Seq v = eval(e->c[0], fr, f);
        for (Item& it : v) {
          if (it.isNode()) it = atomizeNode(it.n);
          bool convert = !e->from ? (it.t == Type::Untyped || (e->target == Type::Double && it.isNumeric()))
                                  : it.t == *e->from;
          if (!convert) continue;
          auto r = castTo(it, e->target);
          if (!r) fail("FORG0001", "cannot convert '" + toString(it) + "'");
          it = *r;
        }
        return v;
      }
      case K::HomCheck: {
        Seq v = eval(e->c[0], fr, f);
        bool nodes = false, atoms = false;
        for (const Item& it : v) (it.isNode() ? nodes : atoms) = true;
        if (nodes && atoms) fail("XPTY0018", "a path result mixes nodes and atomic values");
        return v;
      }
      case K::ApplyT: {
        Seq sel = eval(e->select, fr, f);
        Params ps = evalParams(e, fr, f);
        const Mode* m = e->currentMode ? rc_.mode : e->mode;
        if (!m) m = ss_.initialMode;
        return applyTemplates(m, sel, ps, 0);
      }
      case K::NextMatch: {
        if (!rc_.rule || !f.item || !f.item->isNode()) fail("XTDE0560", "next-match without a current template rule");
        Params ps = evalParams(e, fr, f);
        const Mode* m = rc_.mode;
        const Rule* r = findRule(m, f.item->n, rc_.rule->index + 1);
        if (r) return runRule(m, r, *f.item, f.pos, f.size, ps);
        return builtIn(m, *f.item, ps);
      }
      case K::CallT: {
        DepthGuard g(depth_, limits_.maxDepth);
        Params ps = evalParams(e, fr, f);
        Frame nf;
        nf.slots.resize(e->tmpl->slots + 1);
        nf.supplied = &ps;
        return eval(e->tmpl->body, nf, f);
      }
      case K::NodeNum: {
        Node* n = nullptr;
        Seq sel;
        if (e->select) {
          sel = eval(e->select, fr, f);
          if (sel.size() != 1 || !sel[0].isNode()) fail("XTTE1000", "xsl:number select is not a single node");
          n = sel[0].n;
        } else {
          n = contextNode(f, "xsl:number");
        }
        auto countMatch = [&](Node* x, Node* like) {
          if (e->conversion) return patternMatches(e->conversion, x, fr);
          return x->kind == like->kind && x->name->key == like->name->key;
        };
        auto number = [&](Node* x, Node* like) {
          long c = 1;
          if (x->parent && x->kind != NodeKind::Attribute)
            for (Node* s : x->parent->children) {
              if (s == x) break;
              if (countMatch(s, like)) ++c;
            }
          return c;
        };
        if (e->s == "single") {
          for (Node* a = n; a; a = a->parent)
            if (countMatch(a, n)) return Seq{makeInteger(number(a, n))};
          return {};
        }
        Seq out;
        std::vector<long> nums;
        for (Node* a = n; a; a = a->parent)
          if (countMatch(a, n)) nums.push_back(number(a, n));
        for (auto it = nums.rbegin(); it != nums.rend(); ++it) out.push_back(makeInteger(*it));
        return out;
      }
      case K::NumSeqFmt: {
        Seq v = eval(e->select, fr, f);
        std::string s;
        for (std::size_t i = 0; i < v.size(); ++i) {
          if (i) s += '.';
          Item it = v[i].isNode() ? atomizeNode(v[i].n) : v[i];
          auto r = castTo(it, Type::Integer);
          if (!r) fail("XTDE0980", "xsl:number value is not an integer");
          s += toString(*r);
        }
        return Seq{makeString(s)};
      }
      case K::PNodeTest:
      case K::PWithUpper:
      case K::PWithPredicate:
      case K::PVenn:
      case K::PNodeSet: {
        Node* n = contextNode(f, "a pattern");
        return Seq{makeBool(matchPattern(e, n, fr))};
      }
    }
    fail("XTDE0000", "unknown expression");
  }

 private:
  void checkOutput(std::size_t) {
    if (nodes_.size() > 40'000'000) fail("QTLIMIT", "the result is too large");
  }

  static void ensureSlot(Frame& fr, long slot) {
    if (fr.slots.size() <= static_cast<std::size_t>(slot)) fr.slots.resize(static_cast<std::size_t>(slot) + 1);
  }
  static const Seq& slotValue(Frame& fr, long slot) {
    ensureSlot(fr, slot);
    return fr.slots[static_cast<std::size_t>(slot)];
  }

  static void checkCard(std::size_t n, char card, const std::string& code) {
    bool ok = true;
    if (card == '?')
      ok = n <= 1;
    else if (card == '1')
      ok = n == 1;
    else if (card == '+')
      ok = n >= 1;
    else if (card == '0')
      ok = n == 0;
    if (!ok)
      throw DynamicError(code.empty() ? "XPTY0004" : code,
                         "a sequence of " + std::to_string(n) + " items does not have the required cardinality");
  }

  static bool itemMatches(const Item& it, const SeqType& t) {
    if (t.node) return it.isNode() && t.test.matches(it.n);
    if (t.anyAtomic) return !it.isNode();
    if (t.atomic.empty()) return true;
    if (it.isNode()) return false;
    for (Type a : t.atomic) {
      if (a == it.t) return true;
      if (a == Type::Decimal && it.t == Type::Integer) return true;
      if (a == Type::String && it.t == Type::String) return true;
    }
    return false;
  }

  static bool instanceOf(const Seq& v, const SeqType& t) {
    std::size_t n = v.size();
    if (t.card == '1' && n != 1) return false;
    if (t.card == '?' && n > 1) return false;
    if (t.card == '+' && n < 1) return false;
    if (t.card == '0' && n != 0) return false;
    for (const Item& it : v)
      if (!itemMatches(it, t)) return false;
    return true;
  }

  Seq callFunction(const Expr* e, Frame& fr, const Focus& f);

  std::string serialize(const Seq& result);

  const Stylesheet& ss_;
  const Limits& limits_;
  std::deque<Node> nodes_;
  std::deque<Tree> trees_;
  Node* doc_ = nullptr;
  std::vector<Seq> globalValues_;
  std::vector<int> globalState_;
  std::size_t depth_ = 0;
  RuleContext rc_;
  const Seq* suppliedValue_ = nullptr;
  std::string now_;
  NamePool names_;
  Tree* built_ = nullptr;
  std::uint32_t builtOrder_ = 0;
  std::uint64_t steps_ = 0;
  std::vector<Cached> cache_;
  Frame patternFrame_;  // predicates of match patterns bind no variables of their own
};

// ---------------------------------------------------------------------------------------------
// Functions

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

// ---------------------------------------------------------------------------------------------
// Serialization

void escapeText(std::string& out, std::string_view s, bool attribute) {
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"':
        if (attribute)
          out += "&quot;";
        else
          out += c;
        break;
      case '\n':
        if (attribute)
          out += "&#xA;";
        else
          out += c;
        break;
      case '\r': out += "&#xD;"; break;
      case '\t':
        if (attribute)
          out += "&#x9;";
        else
          out += c;
        break;
      default: out += c;
    }
  }
}

struct NsScope {
  std::vector<std::pair<std::string, std::string>> bindings;  // prefix -> uri, innermost last
  const std::string* find(const std::string& prefix) const {
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
      if (it->first == prefix) return &it->second;
    return nullptr;
  }
};

void serializeNode(std::string& out, const Node* n, NsScope& ns, std::size_t maxBytes) {
  if (out.size() > maxBytes) throw DynamicError("QTLIMIT", "the result is too large");
  switch (n->kind) {
    case NodeKind::Text: escapeText(out, n->value, false); return;
    case NodeKind::Comment:
      out += "<!--";
      out += n->value;
      out += "-->";
      return;
    case NodeKind::Pi:
      out += "<?" + n->local() + " " + n->value + "?>";
      return;
    case NodeKind::Document:
      for (const Node* c : n->children) serializeNode(out, c, ns, maxBytes);
      return;
    case NodeKind::Attribute: return;
    case NodeKind::Element: break;
  }
  std::size_t mark = ns.bindings.size();
  std::string decls;
  auto declare = [&](const std::string& prefix, const std::string& uri) {
    const std::string* cur = ns.find(prefix);
    if ((cur && *cur == uri) || (!cur && uri.empty())) return;
    ns.bindings.emplace_back(prefix, uri);
    decls += prefix.empty() ? " xmlns=\"" : " xmlns:" + prefix + "=\"";
    escapeText(decls, uri, true);
    decls += '"';
  };
  declare(n->prefix(), n->uri());
  std::string attrs;
  for (const Node* a : n->attrs) {
    std::string qname = a->local();
    if (!a->uri().empty()) {
      std::string p = a->prefix().empty() ? "ns0" : a->prefix();
      declare(p, a->uri());
      qname = p + ":" + a->local();
    }
    attrs += ' ' + qname + "=\"";
    escapeText(attrs, a->value, true);
    attrs += '"';
  }
  std::string qname = n->prefix().empty() ? n->local() : n->prefix() + ":" + n->local();
  out += '<' + qname + decls + attrs;
  if (n->children.empty()) {
    out += "/>";
  } else {
    out += '>';
    for (const Node* c : n->children) serializeNode(out, c, ns, maxBytes);
    out += "</" + qname + '>';
  }
  ns.bindings.resize(mark);
}

std::string Transformer::serialize(const Seq& result) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
  NsScope ns;
  bool prevAtomic = false;
  for (const Item& it : result) {
    if (!it.isNode()) {
      if (prevAtomic) out += ' ';
      escapeText(out, toString(it), false);
      prevAtomic = true;
      continue;
    }
    prevAtomic = false;
    if (it.n->kind == NodeKind::Attribute) fail("SENR0001", "an attribute node cannot be serialized");
    serializeNode(out, it.n, ns, limits_.maxOutputBytes);
  }
  return out;
}

}  // namespace

std::shared_ptr<const Stylesheet> compileStylesheet(std::string_view sefJson) {
  SefReader reader;
  if (!nlohmann::json::sax_parse(sefJson.begin(), sefJson.end(), &reader)) {
    if (!reader.error.empty()) throw LoadError(reader.error);
    throw LoadError("the stylesheet export is not valid JSON");
  }
  auto ss = std::make_shared<Stylesheet>();
  try {
    Loader(*ss).load(reader.root);
  } catch (const LoadError&) {
    throw;
  } catch (const std::exception& e) {
    throw LoadError(std::string("malformed stylesheet export: ") + e.what());
  }
  return ss;
}

std::string transform(const Stylesheet& stylesheet, std::string_view xml, const std::string& documentUri,
                      const Limits& limits, TransformStats* stats) {
  Transformer t(stylesheet, limits);
  struct Report {
    const Transformer& t;
    TransformStats* stats;
    ~Report() {
      if (stats) stats->steps = t.steps();
    }
  } report{t, stats};
  t.loadDocument(xml, documentUri);
  return t.run();
}

}  // namespace quittel::schematron
