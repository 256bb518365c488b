#pragma once
// Items and atomic values of the rule engine: the XPath data model as far as the rule pack's
// stylesheets use it (nodes of a compact tree; strings, untyped atomic values, booleans, exact
// integers and decimals, doubles).
#include <gmpxx.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "schematron/engine.hpp"

namespace quittel::schematron::detail {

enum class NodeKind : std::uint8_t { Document, Element, Attribute, Text, Comment, Pi };

struct Tree;
struct Node;

// A node name, shared by all nodes of that name (names repeat thousands of times in an
// invoice). `key` is the expanded name "{uri}local".
struct QName {
  std::string uri, local, prefix;
  std::string key;
  // The rule list of each mode for elements of this name, looked up once per transform (the
  // transform owns its names); empty until the first lookup.
  mutable std::vector<const void*> rulesByMode;
  static const QName* none();  // the name of nodes without one
};

// Interns names for the nodes of one transform.
class NamePool {
 public:
  const QName* get(std::string_view uri, std::string_view local, std::string_view prefix);

 private:
  std::unordered_map<std::string, std::unique_ptr<QName>> names_;
  std::string probe_;
};

// Storage of one tree: node records, the arrays of their attributes and children, and their
// text. Allocated in large blocks and released together with the tree.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  void* allocate(std::size_t bytes, std::size_t align);
  template <class T>
  T* allocateArray(std::size_t n) {
    return static_cast<T*>(allocate(n * sizeof(T), alignof(T)));
  }
  std::string_view copy(std::string_view s);
  void release();
  std::size_t bytes() const { return total_; }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* cur_ = nullptr;
  std::size_t left_ = 0;
  std::size_t total_ = 0;
};

// A run of nodes in an array of their tree (attributes or children of one node).
struct NodeRange {
  Node* const* b = nullptr;
  Node* const* e = nullptr;
  Node* const* begin() const { return b; }
  Node* const* end() const { return e; }
  std::size_t size() const { return static_cast<std::size_t>(e - b); }
  bool empty() const { return b == e; }
  Node* front() const { return *b; }
  Node* back() const { return e[-1]; }
  Node* operator[](std::size_t i) const { return b[i]; }
};

// One node of an input document or of a tree the stylesheet constructs. `order` is the position
// in document order inside its tree; trees are ordered by `Tree::seq`. Attributes and children
// share one array of the tree's arena, attributes first; a value is a view into the arena.
struct Node {
  NodeKind kind = NodeKind::Element;
  std::uint32_t order = 0;
  std::uint32_t end = 0;  // order of the last node of its subtree (indexed trees only)
  std::uint32_t valueSize = 0;
  std::uint32_t nAttrs = 0;   // the first entries of `rel` are the attributes
  std::uint32_t relSize = 0;  // attributes and children
  std::uint32_t relCap = 0;
  const char* valueData = "";
  const QName* name = QName::none();  // element and attribute names; target of a processing instruction
  Node* parent = nullptr;
  Tree* tree = nullptr;
  Node** rel = nullptr;

  // Attribute, text, comment and processing-instruction content.
  std::string_view value() const { return {valueData, valueSize}; }
  void setValue(std::string_view v);  // copied into the tree
  NodeRange attrs() const { return {rel, rel + nAttrs}; }
  NodeRange children() const { return {rel + nAttrs, rel + relSize}; }
  void addAttr(Node* a);   // only before the first child
  void addChild(Node* c);
  // Sets attributes and children at once (arrays of the tree's arena, not grown afterwards).
  void setRelations(Node** all, std::uint32_t attrCount, std::uint32_t total) {
    rel = all;
    nAttrs = attrCount;
    relSize = relCap = total;
  }
  const std::string& uri() const { return name->uri; }
  const std::string& local() const { return name->local; }
  const std::string& prefix() const { return name->prefix; }
};

struct Tree {
  std::uint32_t seq = 0;
  std::string uri;  // document-uri(); empty for none
  // Parsed documents: their elements by expanded name ("{uri}local") in document order, so that
  // descendant steps with a name test find their nodes by binary search instead of a walk.
  bool indexed = false;
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::vector<Node*>, NameHash, std::equal_to<>> byName;
  // Parsed documents: the element children of a node with many children by expanded name, made
  // on the first child step with a name test from that node (an invoice's lines are hundreds or
  // thousands of children of one element).
  std::unordered_map<const Node*, std::unordered_map<std::string_view, std::vector<Node*>>> childrenByName;
  std::deque<Node> nodes;
  Arena arena;

  Node* newNode(NodeKind k) {
    Node* n = &nodes.emplace_back();
    n->kind = k;
    n->tree = this;
    return n;
  }
  // Frees the nodes; none of them may be used afterwards.
  void release() {
    byName.clear();
    childrenByName.clear();
    std::deque<Node>().swap(nodes);
    arena.release();
  }
};

inline void Node::setValue(std::string_view v) {
  if (v.size() > UINT32_MAX) throw DynamicError("QTLIMIT", "a value is too large");
  std::string_view kept = tree->arena.copy(v);
  valueData = kept.data();
  valueSize = static_cast<std::uint32_t>(kept.size());
}

enum class Type : std::uint8_t { Node, String, Untyped, AnyUri, Boolean, Integer, Decimal, Double, DateTime, Date };

struct Item {
  Type t = Type::Node;
  // The item is the only handle of a node a constructor has just made (parentless, in the tree
  // of constructed nodes), so that an element constructor may take the node in as its child
  // instead of copying it. A copy of the item is never fresh; only moving passes it on. A value
  // kept in a variable, a parameter or for the transform is read by copying, so a node that can
  // be reached again is always copied.
  bool fresh = false;
  Node* n = nullptr;
  bool b = false;
  double d = 0;                          // Double; Date: seconds of its start on the time line (UTC)
  std::string s;                         // String, Untyped, AnyUri, DateTime, Date (lexical form)
  std::shared_ptr<const mpq_class> q;    // Integer, Decimal

  Item() = default;
  Item(const Item& o) : t(o.t), n(o.n), b(o.b), d(o.d), s(o.s), q(o.q) {}
  Item(Item&& o) noexcept : t(o.t), fresh(o.fresh), n(o.n), b(o.b), d(o.d), s(std::move(o.s)), q(std::move(o.q)) {
    o.fresh = false;
  }
  Item& operator=(const Item& o) {
    if (this != &o) {
      t = o.t;
      fresh = false;
      n = o.n;
      b = o.b;
      d = o.d;
      s = o.s;
      q = o.q;
    }
    return *this;
  }
  Item& operator=(Item&& o) noexcept {
    if (this != &o) {
      t = o.t;
      fresh = o.fresh;
      o.fresh = false;
      n = o.n;
      b = o.b;
      d = o.d;
      s = std::move(o.s);
      q = std::move(o.q);
    }
    return *this;
  }

  bool isNode() const { return t == Type::Node; }
  bool isNumeric() const { return t == Type::Integer || t == Type::Decimal || t == Type::Double; }
  bool isStringLike() const { return t == Type::String || t == Type::Untyped || t == Type::AnyUri; }
};
using Seq = std::vector<Item>;

Item makeString(std::string s, Type t = Type::String);
Item makeBool(bool b);
Item makeInteger(const mpq_class& v);
Item makeInteger(long v);
Item makeDecimal(const mpq_class& v);
Item makeDouble(double d);
Item makeNode(Node* n);

// Node helpers.
std::string stringValue(const Node* n);
bool before(const Node* a, const Node* b);  // document order
void sortDocOrder(Seq& s);                   // sorts nodes and removes duplicates (atomic values left in place)
Node* rootOf(Node* n);

// Atomic values.
std::string toString(const Item& it);   // string() of one item
Item atomizeNode(const Node* n);
void atomize(const Seq& in, Seq& out);
bool effectiveBoolean(const Seq& s);    // throws DynamicError FORG0006
std::string formatDouble(double d);
std::string formatDecimal(const mpq_class& q);

// Casts following XPath's rules; nullopt when the value is not castable (the caller raises
// FORG0001); XPTY0004 thrown for casts not allowed between the types.
std::optional<Item> castTo(const Item& v, Type target);
std::optional<double> parseDouble(std::string_view s);  // xs:double lexical space, white space trimmed
std::optional<mpq_class> parseDecimal(std::string_view s);
std::optional<mpq_class> parseInteger(std::string_view s);
double toDouble(const Item& v);   // numeric value as double

// Operators, read from their spelling in the export when a stylesheet is loaded; a spelling
// without an operator is refused there, never at run time.
enum class ArithOp : std::uint8_t { Add, Subtract, Multiply, Divide, IntegerDivide, Modulo };
enum class CompOp : std::uint8_t { Eq, Ne, Lt, Le, Gt, Ge };
std::optional<ArithOp> arithOpNamed(std::string_view op);  // + - * div idiv mod
std::optional<CompOp> compOpNamed(std::string_view op);    // = != < <= > >= eq ne lt le gt ge

// Arithmetic of two atomic values after untyped promotion.
Item arithmetic(const Item& a, const Item& b, ArithOp op);
// Compares two atomic values; answers <0, 0, >0, or nullopt for NaN. Throws XPTY0004 for
// incomparable types. `general` applies the promotion of general comparisons to untyped values.
std::optional<int> compareAtomic(const Item& a, const Item& b, bool general);
bool compareOp(std::optional<int> c, CompOp op);

// Code point helpers.
std::u32string decodeUtf8(std::string_view s);
std::string encodeUtf8(std::u32string_view s);
void appendUtf8(std::string& out, char32_t c);
std::string normalizeSpace(std::string_view s);
std::string upperCase(std::string_view s);

}  // namespace quittel::schematron::detail
