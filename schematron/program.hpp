#pragma once
// The compiled form of a stylesheet: an immutable tree of expressions and the components that
// hold them (functions, named templates, modes with their rules, global variables). Built once
// by the loader (loader.hpp), then shared by every transform.
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "schematron/engine.hpp"
#include "schematron/values.hpp"
#include "schematron/xsd_regex.hpp"

namespace quittel::schematron::detail {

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
    if (!anyLocal && n->local() != local) return false;  // local names differ early, namespaces late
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
  std::size_t index = 0;  // position among the stylesheet's modes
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


// Sequence types and node tests as the export spells them; unknown spellings throw LoadError.
Type atomicCode(std::string_view code);
unsigned kindBit(NodeKind k);
unsigned kindBits(std::string_view code);
NodeTest parseNodeTest(std::string_view t);
SeqType parseSeqType(std::string_view t);

// The function library: what a name in the export refers to, with its arities.
struct FnInfo {
  Fn fn;
  std::size_t minArgs, maxArgs;
};
const FnInfo* functionNamed(const std::string& name);

}  // namespace quittel::schematron::detail

namespace quittel::schematron {

class Stylesheet {
 public:
  std::deque<detail::Expr> exprs;
  std::deque<detail::Function> functions;
  std::deque<detail::Template> templates;
  std::deque<detail::Mode> modes;
  std::deque<detail::GlobalVar> globals;
  const detail::Mode* initialMode = nullptr;
  std::size_t cacheSlots = 0;
};

}  // namespace quittel::schematron
