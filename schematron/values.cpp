/*
 * Implements the value layer of the engine: items, the nodes they point to, and the conversions
 * between text, numbers, booleans and dates. Node arrays and copied text live in a tree's arena
 * and stay valid until it is released, while names are interned in a pool. Nodes turn into atoms
 * through atomizeNode, and castTo then parses or formats those atoms with the helpers for each
 * type. Integers and decimals are exact rationals, so rounding enters only where a double is made
 * or a long fraction is printed. Malformed text comes back as an empty optional; a conversion that
 * the types forbid throws.
 */
#include "schematron/values.hpp"

#include "util/utf8.hpp"
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <limits>
#include <locale>

namespace quittel::schematron::detail {

Item makeString(std::string s, Type t) {
  Item it;
  it.t = t;
  it.s = std::move(s);
  return it;
}
Item makeBool(bool b) {
  Item it;
  it.t = Type::Boolean;
  it.b = b;
  return it;
}
// The number sits behind a shared pointer to a constant, so copies of the item share it. Nothing
// here checks that the value is whole; the caller must pass one with denominator 1.
Item makeInteger(const mpq_class& v) {
  Item it;
  it.t = Type::Integer;
  it.q = std::make_shared<const mpq_class>(v);
  return it;
}
Item makeInteger(long v) { return makeInteger(mpq_class(v)); }
Item makeDecimal(const mpq_class& v) {
  Item it;
  it.t = Type::Decimal;
  it.q = std::make_shared<const mpq_class>(v);
  return it;
}
Item makeDouble(double d) {
  Item it;
  it.t = Type::Double;
  it.d = d;
  return it;
}
Item makeNode(Node* n) {
  Item it;
  it.n = n;
  return it;
}

// ---------------------------------------------------------------------------------------------
// Nodes

void* Arena::allocate(std::size_t bytes, std::size_t align) {
  // Small pieces are cut from 256 KiB blocks. A piece above a quarter of that (64 KiB) which does
  // not fit in the current block gets its own.
  constexpr std::size_t kBlock = std::size_t{256} << 10;
  // A request for nothing still takes one byte, so the result is never null and differs from other
  // pieces.
  if (bytes == 0) bytes = 1;
  // Bytes to skip to reach the alignment: an address ending at 13 with alignment 8 gives 8 - 5 =
  // 3, so the piece starts at 16. The outer remainder turns a full step of 8 into 0 when the
  // address is already aligned.
  std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(cur_) % align) % align;
  if (cur_ && pad + bytes <= left_) {
    char* p = cur_ + pad;
    cur_ = p + bytes;
    left_ -= pad + bytes;
    return p;
  }
  // The total counts memory reserved, not memory handed out: a new shared block adds the piece
  // here and the rest of the block below, 256 KiB together.
  total_ += bytes;
  if (bytes > kBlock / 4) {  // a large piece gets a block of its own; the current one stays in use
    blocks_.emplace_back(new char[bytes]);
    return blocks_.back().get();
  }
  // The unused tail of the previous block is given up; the block itself stays owned by the list,
  // so earlier pieces remain valid.
  blocks_.emplace_back(new char[kBlock]);
  total_ += kBlock - bytes;
  char* p = blocks_.back().get();  // new[] of char is aligned for any fundamental type
  cur_ = p + bytes;
  left_ = kBlock - bytes;
  return p;
}

// The copy has no terminating zero and lives as long as the arena's blocks. Empty text takes no
// storage.
std::string_view Arena::copy(std::string_view s) {
  if (s.empty()) return {};
  char* p = static_cast<char*>(allocate(s.size(), 1));
  std::memcpy(p, s.data(), s.size());
  return {p, s.size()};
}

// Frees every block, so all pointers and views handed out before are dead afterwards. The null
// cursor makes the next allocation start a new block.
void Arena::release() {
  std::vector<std::unique_ptr<char[]>>().swap(blocks_);
  cur_ = nullptr;
  left_ = 0;
  total_ = 0;
}

namespace {

// Makes room for one more entry in the node's array (doubling in the tree's arena).
void growRelations(Node* n) {
  // Capacity runs 0, 2, 4, 8 and so on. The outgrown array is not freed but stays in the arena
  // until release.
  if (n->relSize < n->relCap) return;
  std::uint32_t cap = n->relCap ? n->relCap * 2 : 2;
  Node** fresh = n->tree->arena.allocateArray<Node*>(cap);
  if (n->relSize) std::memcpy(fresh, n->rel, n->relSize * sizeof(Node*));
  n->rel = fresh;
  n->relCap = cap;
}

}  // namespace

// One array holds the attributes first and the children after them, split at nAttrs. An attribute
// added after a child would land on the wrong side of the split, hence the check. Parent link and
// order number are left to the caller.
void Node::addAttr(Node* a) {
  if (relSize != nAttrs) throw DynamicError("XTDE0410", "attribute added after child nodes");
  growRelations(this);
  rel[relSize++] = a;
  ++nAttrs;
}

void Node::addChild(Node* c) {
  growRelations(this);
  rel[relSize++] = c;
}

// Only text nodes contribute, in document order; comments and processing instructions below an
// element are skipped. The recursion goes as deep as the elements are nested.
static void collectText(const Node* n, std::string& out) {
  for (const Node* c : n->children()) {
    if (c->kind == NodeKind::Text)
      out += c->value();
    else if (c->kind == NodeKind::Element)
      collectText(c, out);
  }
}

std::string stringValue(const Node* n) {
  if (n->kind == NodeKind::Element || n->kind == NodeKind::Document) {
    std::string out;
    collectText(n, out);
    return out;
  }
  return std::string(n->value());
}

// A strict order: a node is not before itself. Nodes of different trees are ranked by their trees'
// sequence numbers, which keeps the nodes of one tree together.
bool before(const Node* a, const Node* b) {
  if (a->tree != b->tree) return a->tree->seq < b->tree->seq;
  return a->order < b->order;
}

// Sorts and removes duplicates, but leaves a sequence with any atomic value untouched. Two equal
// neighbours also count as unsorted, because before() is strict, so a sequence that skips the sort
// has no duplicates either.
void sortDocOrder(Seq& s) {
  if (s.size() < 2) return;
  bool allNodes = true, sorted = true;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!s[i].isNode()) {
      allNodes = false;
      break;
    }
    if (i > 0 && !before(s[i - 1].n, s[i].n)) sorted = false;
  }
  if (!allNodes || sorted) return;
  std::stable_sort(s.begin(), s.end(), [](const Item& a, const Item& b) { return before(a.n, b.n); });
  // unique drops only adjacent repeats, so it has to follow the sort.
  s.erase(std::unique(s.begin(), s.end(), [](const Item& a, const Item& b) { return a.n == b.n; }), s.end());
}

const QName* QName::none() {
  static const QName empty;
  return &empty;
}

// Equal triples give the same pointer, which stays valid as the map grows because each name is
// allocated separately. The lookup key is built in a member buffer, so calls on one pool must not
// overlap.
const QName* NamePool::get(std::string_view uri, std::string_view local, std::string_view prefix) {
  if (uri.empty() && local.empty() && prefix.empty()) return QName::none();
  probe_.assign(uri);
  // The zero bytes keep the parts apart: "ab" with "c" and "a" with "bc" would otherwise give the
  // same key.
  probe_ += '\0';
  probe_ += local;
  probe_ += '\0';
  probe_ += prefix;
  auto it = names_.find(probe_);
  if (it != names_.end()) return it->second.get();
  auto q = std::make_unique<QName>();
  q->uri = std::string(uri);
  q->local = std::string(local);
  q->prefix = std::string(prefix);
  // The prefix is left out, so names that differ only in prefix are separate pool entries with
  // equal keys. Compare keys, not pointers, to test whether two names are the same.
  q->key = "{" + q->uri + "}" + q->local;
  return names_.emplace(probe_, std::move(q)).first->second.get();
}

Node* rootOf(Node* n) {
  while (n->parent) n = n->parent;
  return n;
}

// ---------------------------------------------------------------------------------------------
// Strings

void appendUtf8(std::string& out, char32_t c) { utf8::append(out, c); }

// Texts reach the engine from libxml2 and the SEF reader, both valid UTF-8; a malformed byte
// would become U+FFFD.
std::u32string decodeUtf8(std::string_view s) { return utf8::decode(s); }

std::string encodeUtf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) appendUtf8(out, c);
  return out;
}

static bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string normalizeSpace(std::string_view s) {
  std::string out;
  bool pending = false;
  for (char c : s) {
    if (isXmlSpace(c)) {
      // A space is only noted here and written before the next visible character, so leading and
      // trailing ones vanish: " a  b " becomes "a b".
      pending = !out.empty();
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out += c;
  }
  return out;
}

std::string upperCase(std::string_view s) {
  static const std::locale utf8 = [] {
    try {
      return std::locale("C.UTF-8");
    } catch (...) {
      return std::locale::classic();
    }
  }();
  const auto& ct = std::use_facet<std::ctype<wchar_t>>(utf8);
  std::string out;
  for (char32_t c : decodeUtf8(s)) {
    if (c < 0x80) {
      out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    } else if (c == 0xDF) {
      // The sharp s becomes two letters, which the one-to-one mapping of the locale cannot
      // express.
      out += "SS";
    } else {
      appendUtf8(out, static_cast<char32_t>(ct.toupper(static_cast<wchar_t>(c))));
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Numbers

static std::string_view trimXml(std::string_view s) {
  while (!s.empty() && isXmlSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isXmlSpace(s.back())) s.remove_suffix(1);
  return s;
}

static std::optional<Item> parseDate(std::string_view in);

// Accepts "5." and ".5" but no exponent, and needs at least one digit, so "." and "+" fail. The
// result is exact at any length.
std::optional<mpq_class> parseDecimal(std::string_view in) {
  std::string_view s = trimXml(in);
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s.front() == '+' || s.front() == '-') {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  std::string digits;
  int frac = 0;
  bool dot = false, any = false;
  for (char c : s) {
    if (c == '.') {
      if (dot) return std::nullopt;
      dot = true;
    } else if (c >= '0' && c <= '9') {
      digits += c;
      any = true;
      if (dot) ++frac;
    } else {
      return std::nullopt;
    }
  }
  if (!any) return std::nullopt;
  mpz_class num(digits, 10);
  mpz_class den;
  mpz_ui_pow_ui(den.get_mpz_t(), 10, static_cast<unsigned long>(frac));
  mpq_class q(num, den);
  // "-12.50" gives digits 1250 over 100, reduced to 25/2 and then negated. GMP needs the reduced
  // form for correct comparison, and formatDecimal relies on it to see that 30/10 is the whole
  // number 3.
  q.canonicalize();
  if (neg) q = -q;
  return q;
}

std::optional<mpq_class> parseInteger(std::string_view in) {
  std::string_view s = trimXml(in);
  if (s.empty()) return std::nullopt;
  std::size_t i = (s.front() == '+' || s.front() == '-') ? 1 : 0;
  if (i == s.size()) return std::nullopt;
  for (std::size_t k = i; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return std::nullopt;
  // The sign is cut off first because GMP's parser does not take a leading plus. Base 10 is given
  // explicitly, so leading zeros do not select octal.
  std::string digits(s.substr(i));
  mpq_class q{mpz_class(digits, 10)};
  if (s.front() == '-') q = -q;
  return q;
}

// The form is checked by hand before strtod runs, since strtod alone would also take hexadecimal
// numbers and other spellings of infinity.
std::optional<double> parseDouble(std::string_view in) {
  std::string_view s = trimXml(in);
  if (s == "INF" || s == "+INF") return std::numeric_limits<double>::infinity();
  if (s == "-INF") return -std::numeric_limits<double>::infinity();
  if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (s.empty()) return std::nullopt;
  // Lexical form: sign? (digits ('.' digits?)? | '.' digits) ([eE] sign? digits)?
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  // Counts digits on both sides of the point, so "5." and ".5" pass while "." fails.
  std::size_t mant = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++mant;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++mant;
  }
  if (mant == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
    if (exp == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  std::string text(s.front() == '+' ? s.substr(1) : s);
  // A value too large for a double, such as "1e999", becomes infinity and is not an error.
  return std::strtod(text.c_str(), nullptr);
}

std::string formatDecimal(const mpq_class& q) {
  if (q.get_den() == 1) return q.get_num().get_str();
  mpq_class v = abs(q);
  mpz_class ip = v.get_num() / v.get_den();
  mpq_class frac = v - mpq_class(ip);
  std::string digits;
  // Long division, one digit per round: 1/4 gives 2, then 5, so "0.25". A fraction that never
  // ends, such as 1/3, is cut off after 80 digits without rounding.
  for (int i = 0; i < 80 && frac != 0; ++i) {
    frac *= 10;
    mpz_class d = frac.get_num() / frac.get_den();
    digits += static_cast<char>('0' + d.get_si());
    frac -= mpq_class(d);
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  std::string out = (q < 0 ? "-" : "") + ip.get_str();
  if (!digits.empty()) out += "." + digits;
  return out;
}

std::string formatDouble(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back as the same double.
  // 1234.5 comes out as "1.2345e+03": digits 12345, exponent 3, so four digits before the point.
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  // sci: [-]D[.DDD]e[+-]XX
  bool neg = sci[0] == '-';
  if (neg) sci.erase(0, 1);
  std::size_t e = sci.find('e');
  int exp = std::atoi(sci.c_str() + e + 1);
  std::string digits;
  for (std::size_t i = 0; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = neg ? "-" : "";
  double a = std::fabs(d);
  if (a >= 1e-6 && a < 1e6) {
    // Plain decimal notation.
    int point = exp + 1;  // digits before the decimal point
    if (point <= 0) {
      // For 0.00012 the exponent is -4 and point is -3, so three zeros go between the point and
      // the digits 12.
      out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
      // For 1500 the digits are 15 and point is 4, so two zeros are appended.
      out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
      out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return out;
  }
  // The mantissa keeps at least one digit after the point: a million is written "1.0E6".
  out += digits.substr(0, 1) + "." + (digits.size() > 1 ? digits.substr(1) : "0") + "E" + std::to_string(exp);
  return out;
}

// GMP's conversions truncate; XPath wants the nearest double, which strtod gives.
static double mpqToDouble(const mpq_class& q) {
  // Whole numbers below 2^53 fit a double exactly, so the detour through text is not needed.
  if (q.get_den() == 1 && abs(q.get_num()) < mpz_class(1L << 53)) return q.get_d();
  return std::strtod(formatDecimal(q).c_str(), nullptr);
}

double toDouble(const Item& v) {
  switch (v.t) {
    case Type::Double: return v.d;
    case Type::Integer:
    case Type::Decimal: return mpqToDouble(*v.q);
    case Type::Boolean: return v.b ? 1 : 0;
    default: {
      auto d = parseDouble(v.s);
      // Text that is not a number gives NaN here, where castTo reports a failure. Nodes are not
      // atomized on this path.
      return d ? *d : std::numeric_limits<double>::quiet_NaN();
    }
  }
}

std::string toString(const Item& it) {
  switch (it.t) {
    case Type::Node: return stringValue(it.n);
    case Type::Boolean: return it.b ? "true" : "false";
    case Type::Integer:
    case Type::Decimal: return formatDecimal(*it.q);
    case Type::Double: return formatDouble(it.d);
    default: return it.s;
  }
}

// Comments and processing instructions give strings, the other kinds untyped atoms, so conversions
// that look for untyped values skip the former.
Item atomizeNode(const Node* n) {
  if (n->kind == NodeKind::Comment || n->kind == NodeKind::Pi) return makeString(std::string(n->value()));
  return makeString(stringValue(n), Type::Untyped);
}

// Appends to the output without clearing it. Each item yields exactly one atom.
void atomize(const Seq& in, Seq& out) {
  for (const Item& it : in) {
    if (it.isNode())
      out.push_back(atomizeNode(it.n));
    else
      out.push_back(it);
  }
}

bool effectiveBoolean(const Seq& s) {
  if (s.empty()) return false;
  const Item& f = s[0];
  // Must come before the size test: a sequence that starts with a node is true however many items
  // follow.
  if (f.isNode()) return true;
  if (s.size() > 1) throw DynamicError("FORG0006", "effective boolean value of a sequence of several atomic values");
  switch (f.t) {
    case Type::Boolean: return f.b;
    case Type::String:
    case Type::Untyped:
    // Only the length matters, so the strings "false" and "0" are both true, unlike in castTo.
    case Type::AnyUri: return !f.s.empty();
    case Type::Integer:
    case Type::Decimal: return *f.q != 0;
    case Type::Double: return !(f.d == 0 || std::isnan(f.d));
    default: throw DynamicError("FORG0006", "effective boolean value of this type is not defined");
  }
}

// Uses the printed form where it has no exponent, so 0.1 becomes exactly 1/10 and not its binary
// neighbour. The caller must rule out NaN and infinity first, as castTo does.
static mpq_class doubleToDecimal(double d) {
  auto q = parseDecimal(formatDouble(d).find('E') == std::string::npos ? formatDouble(d) : std::string());
  if (q) return *q;
  // Scientific form: go through the exact binary value.
  mpq_class r(d);
  return r;
}

// An empty result means that the value does not fit the target, such as "abc" to integer; an
// exception means that the pair of types is not allowed. Callers such as castable depend on
// telling these apart or catching both.
std::optional<Item> castTo(const Item& v, Type target) {
  if (v.isNode()) return castTo(atomizeNode(v.n), target);
  if (v.t == target && target != Type::Untyped) return v;
  switch (target) {
    case Type::String:
    case Type::Untyped: return makeString(toString(v), target);
    case Type::AnyUri:
      if (v.isStringLike()) return makeString(std::string(trimXml(v.s)), Type::AnyUri);
      throw DynamicError("XPTY0004", "cannot cast to xs:anyURI");
    case Type::Boolean:
      if (v.isStringLike()) {
        auto s = trimXml(v.s);
        if (s == "true" || s == "1") return makeBool(true);
        if (s == "false" || s == "0") return makeBool(false);
        return std::nullopt;
      }
      if (v.t == Type::Double) return makeBool(!(v.d == 0 || std::isnan(v.d)));
      if (v.t == Type::Integer || v.t == Type::Decimal) return makeBool(*v.q != 0);
      break;
    case Type::Double:
      if (v.isStringLike()) {
        auto d = parseDouble(v.s);
        if (!d) return std::nullopt;
        return makeDouble(*d);
      }
      if (v.t == Type::Boolean) return makeDouble(v.b ? 1 : 0);
      if (v.t == Type::Integer || v.t == Type::Decimal) return makeDouble(mpqToDouble(*v.q));
      break;
    case Type::Decimal:
      if (v.isStringLike()) {
        auto q = parseDecimal(v.s);
        if (!q) return std::nullopt;
        return makeDecimal(*q);
      }
      if (v.t == Type::Boolean) return makeDecimal(mpq_class(v.b ? 1 : 0));
      if (v.t == Type::Integer) return makeDecimal(*v.q);
      if (v.t == Type::Double) {
        if (std::isnan(v.d) || std::isinf(v.d)) return std::nullopt;
        return makeDecimal(doubleToDecimal(v.d));
      }
      break;
    case Type::Date:
      if (v.isStringLike()) return parseDate(v.s);
      if (v.t == Type::DateTime) return parseDate(v.s.substr(0, v.s.find('T')));
      break;
    case Type::Integer:
      if (v.isStringLike()) {
        auto q = parseInteger(v.s);
        if (!q) return std::nullopt;
        return makeInteger(*q);
      }
      if (v.t == Type::Boolean) return makeInteger(mpq_class(v.b ? 1 : 0));
      if (v.t == Type::Decimal) {
        // -7/2 gives -3, not -4.
        mpz_class t = v.q->get_num() / v.q->get_den();  // truncates towards zero
        return makeInteger(mpq_class(t));
      }
      if (v.t == Type::Double) {
        if (std::isnan(v.d) || std::isinf(v.d)) return std::nullopt;
        mpq_class r(std::trunc(v.d));
        return makeInteger(r);
      }
      break;
    default: break;
  }
  throw DynamicError("XPTY0004", "cast between these types is not allowed");
}

// xs:date: [-]YYYY-MM-DD with an optional time zone; the implicit time zone is UTC.
static std::optional<Item> parseDate(std::string_view in) {
  std::string_view s = trimXml(in);
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && s[i] == '-') neg = true, ++i;
  std::size_t ys = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  // The year has at least four digits, and a leading zero only when there are exactly four: "0024"
  // passes, "02024" fails.
  if (i - ys < 4 || (i - ys > 4 && s[ys] == '0')) return std::nullopt;
  // Returns -1 for a missing or non-digit character; the range checks on month, day, hours and
  // minutes then reject it.
  auto num = [&](std::size_t at, std::size_t len) -> long {
    long v = 0;
    for (std::size_t k = at; k < at + len; ++k) {
      if (k >= s.size() || s[k] < '0' || s[k] > '9') return -1;
      v = v * 10 + (s[k] - '0');
    }
    return v;
  };
  // Nine digits keep the year within a 32-bit long.
  if (i - ys > 9) return std::nullopt;
  long year = num(ys, i - ys);
  if (neg) year = -year;
  if (i + 6 > s.size() || s[i] != '-' || s[i + 3] != '-') return std::nullopt;
  long month = num(i + 1, 2), day = num(i + 4, 2);
  i += 6;
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 is a leap year and 1900 is not.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  long maxDay = mdays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > maxDay) return std::nullopt;
  long tz = 0;
  std::string tzText;
  std::size_t dateEnd = i;
  if (i < s.size()) {
    if (s[i] == 'Z' && i + 1 == s.size()) {
      tzText = "Z";
    } else if ((s[i] == '+' || s[i] == '-') && i + 6 == s.size() && s[i + 3] == ':') {
      long h = num(i + 1, 2), m = num(i + 4, 2);
      if (h < 0 || m < 0 || h > 14 || m > 59 || (h == 14 && m != 0)) return std::nullopt;
      // The offset in minutes: "+05:30" gives 330. A zero offset in any spelling is stored as "Z".
      tz = (s[i] == '-' ? -1 : 1) * (h * 60 + m);
      tzText = tz == 0 ? "Z" : std::string(s.substr(i));
    } else {
      return std::nullopt;
    }
  }
  // Days from the civil date (proleptic Gregorian calendar).
  long y = year - (month <= 2 ? 1 : 0);
  // Groups years into 400-year cycles, rounding down for negative years too: -1 falls in cycle -1
  // as year 399.
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  // Months count from March as 0 to February as 11, with January and February belonging to the
  // previous year, so the leap day comes last.
  long mp = (month + 9) % 12;
  long doy = (153 * mp + 2) / 5 + day - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A cycle has 146097 days, and the last constant moves day 0 to 1970-01-01. For that date: cycle
  // 4, year 369, day 306, so 584388 + 135080 - 719468 = 0.
  long days = era * 146097 + doe - 719468;
  Item it;
  it.t = Type::Date;
  it.s = std::string(s.substr(0, dateEnd)) + tzText;
  // Seconds from 1970-01-01 in UTC to the start of the day. Zones east of UTC start earlier, so
  // "1970-01-01+02:00" gives -7200.
  it.d = static_cast<double>(days) * 86400.0 - static_cast<double>(tz) * 60.0;
  return it;
}

}  // namespace quittel::schematron::detail
