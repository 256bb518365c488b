// Writing the image of a compiled stylesheet (the layout is described in image.hpp).
#include <stdexcept>
#include <unordered_map>

#include "schematron/image.hpp"
#include "schematron/image_format.hpp"
#include "schematron/program.hpp"
#include "util/sha256.hpp"

namespace quittel::schematron {

namespace detail {

// Turns a stylesheet into one byte string: a header with size and checksum, then a body.
// ImageWriter numbers every part by its position when it is built, and body() then writes the
// parts one after another, replacing pointers by those numbers. Texts and node tests go into
// shared tables that fill up while the parts are written, so the tables are finished last although
// they stand first in the body. In references to parts and node tests 0 means none and n + 1 means
// entry n, and values out of range throw instead of being cut.
static_assert(static_cast<unsigned>(K::PNodeSet) + 1 == kKindCount);
// Each assertion ties a count to the enumerator named as the last one. Inserting a value before it
// fails the build until the count is raised; a value appended after it needs the name here changed
// as well.
static_assert(static_cast<unsigned>(Axis::Preceding) + 1 == kAxisCount);
static_assert(static_cast<unsigned>(Type::Date) + 1 == kTypeCount);
static_assert(static_cast<unsigned>(CompOp::Ge) + 1 == kCompOpCount);
static_assert(static_cast<unsigned>(ArithOp::Modulo) + 1 == kArithOpCount);

// The length is mixed into the seed, so inputs that differ only in trailing zero bytes start from
// different states. Twenty bytes are taken as two words and four single tail bytes.
std::uint64_t imageChecksum(std::string_view bytes) {
  // Detects damage, not intent: a multiply-xorshift hash over 8-byte words, then the tail.
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    h ^= getU64(bytes.data() + i);
    h *= 0xBF58476D1CE4E5B9ull;
    // Multiplication carries changes only towards the high bits; the shift brings them back down.
    // Both multipliers are odd, so every step is reversible and a change confined to one word or
    // one tail byte cannot cancel out later.
    h ^= h >> 31;
  }
  for (; i < bytes.size(); ++i) {
    h ^= static_cast<unsigned char>(bytes[i]);
    h *= 0x94D049BB133111EBull;
    h ^= h >> 29;
  }
  return h;
}

namespace {

class ImageWriter {
 public:
  // The maps are keyed by address and ss_ is a reference, so the stylesheet must stay alive and
  // unchanged until body() has returned. The numbers follow container order, the order in which
  // body() writes the parts.
  explicit ImageWriter(const Stylesheet& ss) : ss_(ss) {
    // The empty text is entry 0 from the start. Map and table must grow together, since str()
    // takes a new text's number from the table's size: the first other text gets 1.
    strings_.emplace(std::string_view(), 0);
    table_.emplace_back();
    std::uint32_t i = 0;
    for (const Expr& e : ss.exprs) exprIndex_.emplace(&e, i++);
    i = 0;
    for (const Function& f : ss.functions) fnIndex_.emplace(&f, i++);
    i = 0;
    for (const Template& t : ss.templates) tmplIndex_.emplace(&t, i++);
    i = 0;
    for (const Mode& m : ss.modes) modeIndex_.emplace(&m, i++);
    i = 0;
    for (const GlobalVar& g : ss.globals) globalIndex_.emplace(&g, i++);
  }

  // Everything that can add a string or a node test has to run before the table concerned is
  // written, hence the three buffers: first the parts, then the node tests, then the strings.
  std::string body() {
    std::string rest;
    // The numbers of all parts first, so that the reader can make every part before it reads
    // the references between them.
    for (std::size_t n : {ss_.exprs.size(), ss_.functions.size(), ss_.templates.size(), ss_.globals.size(),
                          ss_.modes.size()})
      putU32(rest, count(n));
    // The parts follow in the same order as their counts above, and within each kind in the order
    // the constructor numbered them; changing either order makes references point at the wrong
    // part.
    for (const Expr& e : ss_.exprs) expr(rest, e);
    for (const Function& f : ss_.functions) {
      str(rest, f.name);
      putU32(rest, count(f.arity));
      putU32(rest, slot(f.slots));
      ref(rest, f.body);
    }
    for (const Template& t : ss_.templates) {
      str(rest, t.name);
      putU32(rest, slot(t.slots));
      ref(rest, t.body);
    }
    for (const GlobalVar& g : ss_.globals) {
      str(rest, g.name);
      putU32(rest, slot(g.slots));
      ref(rest, g.select);
    }
    for (const Mode& m : ss_.modes) {
      str(rest, m.name);
      putU32(rest, count(m.rules.size()));
      // A rule's index and the mode's byName and generic lists are not written. They follow from
      // the rules themselves, as indexRules() shows.
      for (const Rule& r : m.rules) {
        ref(rest, r.pattern);
        ref(rest, r.action);
        putU32(rest, slot(r.slots));
        putU64(rest, static_cast<std::uint64_t>(r.rank));
        putU64(rest, static_cast<std::uint64_t>(r.seq));
        putU32(rest, r.kinds);
        rest.push_back(r.hasName ? 1 : 0);
        str(rest, r.uri);
        str(rest, r.local);
      }
    }
    // A mode that is not among the stylesheet's modes makes at() throw std::out_of_range, where
    // the other references throw a runtime_error from indexIn().
    putU32(rest, ss_.initialMode ? modeIndex_.at(ss_.initialMode) + 1 : 0);
    putU32(rest, count(ss_.cacheSlots));

    std::string tests;
    putU32(tests, count(testTable_.size()));
    // Writing a test may still add its uri, local name or key to the string table, so this loop
    // must come before the table's size is taken below.
    for (const NodeTest* t : testTable_) test(tests, *t);

    std::string out;
    putU32(out, count(table_.size()));
    for (std::string_view s : table_) {
      // Each text is preceded by its length, so it may contain any byte, a zero byte included.
      putU32(out, count(s.size()));
      out.append(s);
    }
    out += tests;
    out += rest;
    return out;
  }

 private:
  static std::uint32_t count(std::size_t n) {
    // The largest 32-bit value is refused too, because references are stored as number + 1:
    // 0xFFFFFFFE still fits as 0xFFFFFFFF, while one more would wrap to 0 and read as none.
    if (n >= 0xFFFFFFFFu) throw std::runtime_error("too large for a compiled image");
    return static_cast<std::uint32_t>(n);
  }
  static std::uint32_t slot(std::size_t n) {
    // Also stops a negative count that the loader's cast to size_t has turned into a huge one.
    if (n >= kMaxSlot) throw std::runtime_error("a slot number beyond the image's bounds");
    return static_cast<std::uint32_t>(n);
  }
  // -1 (none) as 0, else the number + 1.
  static std::uint32_t optionalSlot(long n) {
    // Slot 7 is stored as 8. Anything below -1 is an error, not another way of saying none.
    if (n < -1 || n >= static_cast<long>(kMaxSlot)) throw std::runtime_error("a slot number beyond the image's bounds");
    return static_cast<std::uint32_t>(n + 1);
  }
  // Both tables keep only a view of s, so its characters must live until body() has copied them
  // out. Fields of the stylesheet do; a text made on the way has to go through keep() first. A
  // text seen before gets its old number.
  void str(std::string& out, std::string_view s) {
    auto it = strings_.find(s);
    if (it == strings_.end()) {
      it = strings_.emplace(s, count(table_.size())).first;
      table_.push_back(s);
    }
    putU32(out, it->second);
  }
  template <class T>
  static std::uint32_t indexIn(const std::unordered_map<const T*, std::uint32_t>& m, const T* p) {
    // Null is a valid "none", but a pointer to something that is not in the stylesheet's own
    // containers is an error, as no number could stand for it.
    if (!p) return 0;
    auto it = m.find(p);
    if (it == m.end()) throw std::runtime_error("a reference outside the stylesheet");
    return it->second + 1;
  }
  void ref(std::string& out, const Expr* e) { putU32(out, indexIn(exprIndex_, e)); }
  // The second field packs two flags: 1 for hasName, 2 for anyLocal, so 3 means both.
  void test(std::string& out, const NodeTest& t) {
    putU32(out, t.kinds);
    out.push_back(static_cast<char>((t.hasName ? 1 : 0) | (t.anyLocal ? 2 : 0)));
    str(out, t.uri);
    str(out, t.local);
    str(out, t.key);
  }

  // An expression's node test: 0 for none, else its place in the table + 1.
  void testRef(std::string& out, const TestRef& t) {
    if (t.isNone()) {
      putU32(out, 0);
      return;
    }
    // Tests are shared by address, not by content: two equal tests held in different objects get
    // two entries. Only the pointer is stored here; the test itself is written at the end of
    // body().
    auto it = testIndex_.find(t.get());
    if (it == testIndex_.end()) {
      it = testIndex_.emplace(t.get(), count(testTable_.size())).first;
      testTable_.push_back(t.get());
    }
    putU32(out, it->second + 1);
  }

  void expr(std::string& out, const Expr& e) {
    // The flags are gathered before anything is written, because they tell which optional parts
    // follow: a missing type or literal leaves no bytes at all.
    std::uint8_t flags = 0;
    if (e.from) flags |= kHasFrom;
    if (e.currentMode) flags |= kCurrentMode;
    if (e.rootKeyed) flags |= kRootKeyed;
    const SeqType& type = e.type.get();
    const bool hasType = e.type.has();
    if (hasType) flags |= kHasType;
    const Item& lit = e.literal.get();
    const bool hasLiteral = e.literal.has();
    if (hasLiteral) flags |= kHasLiteral;
    // Only the presence of a regex is recorded; the regex itself is not written.
    if (e.links->regex) flags |= kHasRegex;
    // Nine bytes for every expression. The last is always there, filled with String when from is
    // empty, so only kHasFrom tells that filler from a real String.
    for (std::uint8_t b : {static_cast<std::uint8_t>(e.k), static_cast<std::uint8_t>(e.axis),
                           static_cast<std::uint8_t>(e.target), static_cast<std::uint8_t>(e.fn),
                           static_cast<std::uint8_t>(e.comp), static_cast<std::uint8_t>(e.arith),
                           static_cast<std::uint8_t>(e.card), flags,
                           static_cast<std::uint8_t>(e.from ? *e.from : Type::String)})
      out.push_back(static_cast<char>(b));
    putU32(out, optionalSlot(e.slot));
    putU32(out, optionalSlot(e.cacheSlot));
    str(out, e.s);
    str(out, e.s2);
    str(out, e.errCode);
    testRef(out, e.test);
    if (hasType) {
      out.push_back(type.card);
      out.push_back(static_cast<char>((type.node ? 1 : 0) | (type.anyAtomic ? 2 : 0)));
      // A type's own node test is written in place and not through the shared table.
      test(out, type.test);
      putU32(out, count(type.atomic.size()));
      for (Type t : type.atomic) out.push_back(static_cast<char>(t));
    }
    if (hasLiteral) literal(out, lit);
    const Links& links = e.links.get();
    putU32(out, indexIn(fnIndex_, links.function));
    putU32(out, indexIn(modeIndex_, links.mode));
    putU32(out, indexIn(tmplIndex_, links.tmpl));
    putU32(out, indexIn(globalIndex_, links.global));
    // Children are written as numbers, not nested, so an expression used from several places is
    // written once and deep trees need no recursion.
    putU32(out, count(e.c.size()));
    for (const Expr* c : e.c) ref(out, c);
    putU32(out, count(links.params.size()));
    for (const auto& [name, value] : links.params) {
      str(out, name);
      ref(out, value);
    }
    ref(out, e.select);
    ref(out, e.conversion);
  }

  // The type byte comes first, then the value as a string table entry, numbers included. An
  // Integer or Decimal without q, and any other type, throws.
  void literal(std::string& out, const Item& it) {
    out.push_back(static_cast<char>(it.t));
    if (it.isStringLike()) {
      str(out, keep(it.s));
    } else if ((it.t == Type::Integer || it.t == Type::Decimal) && it.q) {
      str(out, keep(it.q->get_str()));
    } else {
      throw std::runtime_error("a literal the image cannot hold");
    }
  }
  // Literal texts are made here, so they are kept until the image is written.
  std::string_view keep(std::string s) { return made_.keep(s); }

  const Stylesheet& ss_;
  std::unordered_map<const Expr*, std::uint32_t> exprIndex_;
  std::unordered_map<const Function*, std::uint32_t> fnIndex_;
  std::unordered_map<const Template*, std::uint32_t> tmplIndex_;
  std::unordered_map<const Mode*, std::uint32_t> modeIndex_;
  std::unordered_map<const GlobalVar*, std::uint32_t> globalIndex_;
  std::unordered_map<std::string_view, std::uint32_t> strings_;
  // Position is the text's number; strings_ is the way back from text to number.
  std::vector<std::string_view> table_;
  std::unordered_map<const NodeTest*, std::uint32_t> testIndex_;
  std::vector<const NodeTest*> testTable_;
  // Owns the literal texts that views in strings_ and table_ point to, so it has to live as long
  // as they are read.
  StringStore made_;
};

}  // namespace
}  // namespace detail

using namespace detail;

std::string writeImage(const Stylesheet& stylesheet, const ImageKey& key) {
  // The body is built first because the header states its size and checksum. The checksum covers
  // the body only, not the header fields.
  std::string body = ImageWriter(stylesheet).body();
  std::string out(kImageMagic, sizeof kImageMagic);
  putU32(out, kImageFormat);
  putU32(out, kByteOrderMark);
  std::string_view id = imageEngineId();
  // The id is cut or padded with zero bytes to exactly kEngineIdSize, so the fields after it have
  // a fixed place whatever its length.
  out.append(id.substr(0, kEngineIdSize));
  out.append(kEngineIdSize - std::min(id.size(), kEngineIdSize), '\0');
  out.append(reinterpret_cast<const char*>(key.data()), key.size());
  putU64(out, body.size());
  putU64(out, imageChecksum(body));
  out += body;
  return out;
}

// Hashes the text byte for byte, so even a change in white space gives another key.
ImageKey imageKeyOf(std::string_view sefText) {
  Sha256 h;
  h.update(sefText);
  return h.finish();
}

// Takes exactly 64 digits of either case, two for each of the 32 bytes and the high one first:
// "1f" becomes 1 * 16 + 15 = 31. A prefix, a space or any other character gives nullopt.
std::optional<ImageKey> imageKeyFromHex(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  ImageKey key{};
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < 32; ++i) {
    int hi = digit(hex[2 * i]), lo = digit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    key[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return key;
}

}  // namespace quittel::schematron
