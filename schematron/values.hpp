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

// One node of an input document or of a tree the stylesheet constructs. `order` is the position
// in document order inside its tree; trees are ordered by `Tree::seq`.
struct Node {
  NodeKind kind = NodeKind::Element;
  const QName* name = QName::none();  // element and attribute names; target of a processing instruction
  std::string value;                  // attribute, text, comment and processing-instruction content
  Node* parent = nullptr;
  std::vector<Node*> children, attrs;
  std::uint32_t order = 0;
  std::uint32_t end = 0;  // order of the last node of its subtree (indexed trees only)
  Tree* tree = nullptr;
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
  std::unordered_map<std::string, std::vector<Node*>> byName;
};

enum class Type : std::uint8_t { Node, String, Untyped, AnyUri, Boolean, Integer, Decimal, Double, DateTime, Date };

struct Item {
  Type t = Type::Node;
  Node* n = nullptr;
  bool b = false;
  double d = 0;                          // Double; Date: seconds of its start on the time line (UTC)
  std::string s;                         // String, Untyped, AnyUri, DateTime, Date (lexical form)
  std::shared_ptr<const mpq_class> q;    // Integer, Decimal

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
