#pragma once
// The compiled form of a stylesheet: an immutable tree of expressions and the components that
// hold them (functions, named templates, modes with their rules, global variables). Built once
// by the loader (loader.hpp), then shared by every transform.
#include <algorithm>
#include <deque>
#include <stdexcept>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

// The strings of a compiled stylesheet: every name, value and operator an expression holds is a
// view into the stylesheet's own storage (program text read from the export, or the string
// table of a compiled image), so that expressions hold no strings of their own.
class StringStore {
 public:
  // A view of a copy kept here (one copy per distinct text).
  std::string_view keep(std::string_view s) {
    auto it = kept_.find(s);
    if (it == kept_.end()) it = kept_.emplace(s).first;
    return *it;
  }
  // Takes over a set of strings whose views the caller already holds.
  void adopt(std::unordered_set<std::string> strings) { adopted_.push_back(std::move(strings)); }
  // Takes over a block of text (an image's string table) that views point into.
  void adopt(std::unique_ptr<char[]> block) { blocks_.push_back(std::move(block)); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_set<std::string, Hash, std::equal_to<>> kept_;
  std::vector<std::unordered_set<std::string>> adopted_;
  std::vector<std::unique_ptr<char[]>> blocks_;
};

// A node test: kinds allowed (bit per NodeKind) and an optional name.
struct NodeTest {
  unsigned kinds = 0x3F;
  bool hasName = false;
  bool anyLocal = false;
  std::string_view uri, local;
  std::string_view key;  // "{uri}local", for the name index
  bool matches(const Node* n) const {
    if (!(kinds & (1u << static_cast<unsigned>(n->kind)))) return false;
    if (!hasName) return true;
    if (!anyLocal && n->local() != local) return false;  // local names differ early, namespaces late
    return n->uri() == uri;
  }
};

// A node test of the stylesheet's table (NodeTestPool), or the test of any node.
class TestRef {
 public:
  TestRef() = default;
  explicit TestRef(const NodeTest* p) : p_(p) {}
  const NodeTest* get() const { return p_ ? p_ : &none(); }
  const NodeTest* operator->() const { return get(); }
  operator const NodeTest&() const { return *get(); }
  bool isNone() const { return p_ == nullptr; }
  static const NodeTest& none() {
    static const NodeTest t;
    return t;
  }

 private:
  const NodeTest* p_ = nullptr;
};

// The node tests of a stylesheet, each distinct test once (the same names are tested thousands
// of times).
class NodeTestPool {
 public:
  TestRef keep(const NodeTest& t) {
    std::string k = std::to_string(t.kinds) + (t.hasName ? "n" : "-") + (t.anyLocal ? "*" : "-");
    k.append(t.uri).push_back('\0');
    k.append(t.local).push_back('\0');
    k.append(t.key);
    auto it = index_.find(k);
    if (it == index_.end()) it = index_.emplace(std::move(k), &all_.emplace_back(t)).first;
    return TestRef(it->second);
  }
  // A test of an image's table, which holds each once already.
  TestRef add(const NodeTest& t) { return TestRef(&all_.emplace_back(t)); }

 private:
  std::deque<NodeTest> all_;
  std::unordered_map<std::string, const NodeTest*> index_;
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
    p_ = std::make_unique<T>(std::move(v));
    return *this;
  }
  const T& get() const {
    static const T empty{};
    return p_ ? *p_ : empty;
  }
  operator const T&() const { return get(); }
  bool has() const { return p_ != nullptr; }
  const T* operator->() const { return &get(); }
  // The value to fill in, made on first use (while the stylesheet is built).
  T& edit() {
    if (!p_) p_ = std::make_unique<T>();
    return *p_;
  }

 private:
  std::unique_ptr<T> p_;
};

struct Function;
struct Mode;
struct Template;
struct GlobalVar;

struct Expr;

// The operands of an expression: a run of pointers kept by the stylesheet (ExprPool).
class Operands {
 public:
  Operands() = default;
  Operands(Expr** p, std::uint32_t n) : p_(p), n_(n) {}
  Expr** begin() const { return p_; }
  Expr** end() const { return p_ + n_; }
  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  Expr*& operator[](std::size_t i) const { return p_[i]; }
  Expr* front() const { return p_[0]; }
  Expr* back() const { return p_[n_ - 1]; }

 private:
  Expr** p_ = nullptr;
  std::uint32_t n_ = 0;
};

// The references and parameters of the few expressions that have any (calls, variables of
// the stylesheet, template calls, constant regular expressions), kept out of line.
struct Links {
  const Function* function = nullptr;
  const Mode* mode = nullptr;
  const Template* tmpl = nullptr;
  const GlobalVar* global = nullptr;
  // Parameters (withParam children): names and value expressions.
  std::vector<std::pair<std::string_view, Expr*>> params;
  std::shared_ptr<const Regex> regex;  // constant pattern of matches/replace/tokenize
};

struct Expr {
  Operands c;
  std::string_view s, s2;      // values, names, operators
  std::string_view errCode;    // from "diag"
  TestRef test;                // Axis, AttVal, PNodeTest; Att and Elem keep their namespace in it
  Boxed<SeqType> type;         // Instance/Treat
  Boxed<Item> literal;         // Str/Int/Dec and the constant of compareTo*
  Boxed<Links> links;          // resolved references, parameters, regular expression
  Expr* select = nullptr;      // role="select" child of applyT, param default, etc.
  Expr* conversion = nullptr;
  long slot = -1;
  // Set for an expression whose value depends on nothing but the document (the root of the
  // context node, when `rootKeyed`): it is evaluated once per transform and then reused.
  long cacheSlot = -1;
  K k{};
  Axis axis = Axis::Child;
  Type target = Type::String;
  Fn fn{};
  CompOp comp = CompOp::Eq;      // Gc, Vc, CompareTo*
  ArithOp arith = ArithOp::Add;  // Arith
  char card = '*';               // Check, AtomSing: '?', '1', '+', '*' or '0'
  std::optional<Type> from;      // Convert: the one type converted (else untyped, and numbers to double)
  bool currentMode = false;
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
// The views of a node test point into `t` and into `store` (its expanded name).
NodeTest parseNodeTest(std::string_view t, StringStore& store);
SeqType parseSeqType(std::string_view t, StringStore& store);

// The function library: what a name in the export refers to, with its arities.
struct FnInfo {
  Fn fn;
  std::size_t minArgs, maxArgs;
};
const FnInfo* functionNamed(const std::string& name);
const FnInfo* functionInfo(Fn fn);  // nullptr for a value that is no function of the library

// How many operands ("C" children) an expression of the kind takes; false for a value that is no kind.
bool operandCountFits(K k, std::size_t count);

// The constant regular expression of matches/replace/tokenize, compiled once at load time when
// pattern and flags are literals; a pattern that does not compile is left to run time.
void attachRegex(Expr* e);

// A match pattern must consist of pattern parts only (a predicate may hold any expression);
// throws LoadError.
void checkPattern(const Expr* p);

// Orders a mode's rules best first and builds its index by element name.
void indexRules(Mode& m);

}  // namespace quittel::schematron::detail

namespace quittel::schematron::detail {

// The expressions of a stylesheet and their operand lists, allocated in large blocks (a large
// stylesheet has tens of thousands of expressions; one allocation each made loading slow).
class ExprPool {
 public:
  ExprPool() = default;
  ExprPool(const ExprPool&) = delete;
  ExprPool& operator=(const ExprPool&) = delete;
  // Room for this many expressions in one block (an image knows its count). An expression is
  // made only when it is added, so the room takes memory as it fills.
  void reserve(std::size_t n) {
    if (n > exprLeft_) newExprBlock(n);
  }
  // Where the next expressions added will be, one after the other, as far as the room reserved
  // reaches (an image refers to expressions before it reads them).
  Expr* upcoming() const { return exprLeft_ == 0 ? nullptr : exprBlocks_.back().at + exprBlocks_.back().made; }
  Expr& emplace_back() {
    if (exprLeft_ == 0) newExprBlock(kBlock);
    Block& b = exprBlocks_.back();
    Expr* e = new (b.at + b.made) Expr();
    ++b.made;
    --exprLeft_;
    all_.push_back(e);
    return *e;
  }
  std::size_t size() const { return all_.size(); }
  Expr& operator[](std::size_t i) const { return *all_[i]; }
  // A run of `n` operand slots, set to null.
  Operands operands(std::size_t n) {
    if (n == 0) return {};
    if (n > std::uint32_t(-1)) throw std::length_error("too many operands");
    if (n > slotsLeft_) {
      std::size_t size = std::max(n, kSlotBlock);
      slotBlocks_.push_back(std::make_unique<Expr*[]>(size));
      slotsUsed_ = 0;
      slotsLeft_ = size;
    }
    Expr** p = slotBlocks_.back().get() + slotsUsed_;
    slotsUsed_ += n;
    slotsLeft_ -= n;
    return {p, static_cast<std::uint32_t>(n)};
  }
  class Iter {
   public:
    explicit Iter(Expr* const* p) : p_(p) {}
    Expr& operator*() const { return **p_; }
    Iter& operator++() {
      ++p_;
      return *this;
    }
    bool operator!=(const Iter& o) const { return p_ != o.p_; }

   private:
    Expr* const* p_;
  };
  Iter begin() const { return Iter(all_.data()); }
  Iter end() const { return Iter(all_.data() + all_.size()); }

 private:
  static constexpr std::size_t kBlock = 1024, kSlotBlock = 16384;
  // Room for expressions, the first `made` of them made.
  struct Block {
    Expr* at = nullptr;
    std::size_t made = 0, room = 0;
    Block(std::size_t n) : at(std::allocator<Expr>().allocate(n)), room(n) {}
    Block(Block&& o) noexcept : at(std::exchange(o.at, nullptr)), made(o.made), room(o.room) {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    Block& operator=(Block&&) = delete;
    ~Block() {
      if (!at) return;
      std::destroy_n(at, made);
      std::allocator<Expr>().deallocate(at, room);
    }
  };
  void newExprBlock(std::size_t n) {
    exprBlocks_.emplace_back(n);
    exprLeft_ = n;
  }
  std::vector<Block> exprBlocks_;
  std::size_t exprLeft_ = 0;
  std::vector<std::unique_ptr<Expr*[]>> slotBlocks_;
  std::size_t slotsUsed_ = 0, slotsLeft_ = 0;
  std::vector<Expr*> all_;
};

}  // namespace quittel::schematron::detail

namespace quittel::schematron {

class Stylesheet {
 public:
  detail::ExprPool exprs;
  std::deque<detail::Function> functions;
  std::deque<detail::Template> templates;
  std::deque<detail::Mode> modes;
  std::deque<detail::GlobalVar> globals;
  const detail::Mode* initialMode = nullptr;
  std::size_t cacheSlots = 0;
  detail::StringStore strings;  // what the expressions' views point into
  detail::NodeTestPool tests;
};

}  // namespace quittel::schematron
