// Reading the image of a compiled stylesheet (the layout is described in image.hpp). The bytes
// are untrusted: every read is bounded by what is left, every count by what it can occupy, every
// reference and enumeration value is checked, and the invariants the compiler guarantees are
// checked again, so that a damaged or forged image is refused rather than run.
#include <cstring>
#include <stdexcept>

#include "schematron/image.hpp"
#include "schematron/image_format.hpp"
#include "schematron/program.hpp"

namespace quittel::schematron {

namespace detail {

namespace {

// Turns the bytes of an image back into a Stylesheet, or into nullptr if anything about them does
// not fit. readImage compares the header, length and checksum and hands the body to readImageBody,
// which runs one ImageReader. The reader takes the sections in their fixed order through a Cursor,
// first making empty components so that expressions can point to them, then filling them in.
// Checks that need whole operands wait until everything is read. Refused, thrown at any depth,
// ends the reading and is turned into nullptr in readImageBody.
struct Refused : std::exception {};

// A place in the bytes that moves forward with each read. It owns nothing, so the bytes must
// outlive it, and a copy can run ahead without moving the original.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}
  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
  void need(std::size_t n) const {
    // Compares lengths instead of forming p_ + n, which for a huge `n` would point outside the
    // bytes before it could be tested.
    if (left() < n) throw Refused();
  }
  std::uint8_t u8() {
    need(1);
    return static_cast<std::uint8_t>(*p_++);
  }
  std::uint32_t u32() {
    need(4);
    std::uint32_t v = getU32(p_);
    p_ += 4;
    return v;
  }
  std::uint64_t u64() {
    need(8);
    std::uint64_t v = getU64(p_);
    p_ += 8;
    return v;
  }
  // A count of entries each at least `minBytes` long: never more than the rest can hold.
  std::uint32_t count(std::size_t minBytes) {
    std::uint32_t n = u32();
    // The product is formed in 64 bits so that a large count cannot wrap to a small one. With 100
    // bytes left and entries of 17 bytes, a count of 5 (85 bytes) passes and 6 (102 bytes) is
    // refused. Callers can therefore reserve room for `n` entries before reading them.
    if (static_cast<std::uint64_t>(n) * minBytes > left()) throw Refused();
    return n;
  }
  const char* at() const { return p_; }
  const char* take(std::size_t n) {
    need(n);
    const char* at = p_;
    p_ += n;
    return at;
  }

 private:
  const char* p_;
  const char* end_;
};

// Reads one body, once. The tables below map the numbers used in the image to the objects made for
// them, and the invariants are checked once these tables are complete.
class ImageReader {
 public:
  ImageReader(std::string_view body, const ReleaseBytes& release) : in_(body), release_(release) {}

  // Reads the sections in the order the image holds them. The components' counts come before the
  // expressions and their contents after, so both can refer to each other: an expression finds its
  // function already made, and a function's body is already read when its record is reached.
  std::shared_ptr<const Stylesheet> read() {
    auto ss = std::make_shared<Stylesheet>();
    ss_ = ss.get();
    readStrings();
    release();
    const std::uint32_t nTests = in_.count(kTestBytes);
    tests_.reserve(nTests);
    for (std::uint32_t i = 0; i < nTests; ++i) tests_.push_back(ss_->tests.add(test()));
    const std::uint32_t nExprs = in_.count(kMinExprBytes);
    // The least size of a function record is four numbers of 4 bytes: name, arity, slots and body.
    // Templates and globals have three such numbers, and a mode has its name and its count of
    // rules.
    const std::uint32_t nFunctions = in_.count(16);
    const std::uint32_t nTemplates = in_.count(12);
    const std::uint32_t nGlobals = in_.count(12);
    const std::uint32_t nModes = in_.count(8);
    // The room must be reserved in full before the addresses are taken: growing later would move
    // the expressions away from the pointers computed below.
    ss_->exprs.reserve(nExprs);
    exprs_.reserve(nExprs);
    // The expressions' places are known at once (operands refer to later expressions); each is
    // made when it is read, so that the image's bytes read so far can be let go meanwhile.
    Expr* const first = ss_->exprs.upcoming();
    // These point to places where no expression exists yet. They may be stored as operands but not
    // followed until the loop below has made the expression they lead to.
    for (std::uint32_t i = 0; i < nExprs; ++i) exprs_.push_back(first + i);
    // Pointers to the components are kept while more are added, which relies on these containers
    // leaving their elements where they are.
    for (std::uint32_t i = 0; i < nFunctions; ++i) functions_.push_back(&ss_->functions.emplace_back());
    for (std::uint32_t i = 0; i < nTemplates; ++i) templates_.push_back(&ss_->templates.emplace_back());
    for (std::uint32_t i = 0; i < nGlobals; ++i) {
      globals_.push_back(&ss_->globals.emplace_back());
      globals_.back()->index = i;
    }
    for (std::uint32_t i = 0; i < nModes; ++i) {
      modes_.push_back(&ss_->modes.emplace_back());
      modes_.back()->index = i;
    }
    for (std::size_t i = 0; i < exprs_.size(); ++i) {
      Expr& e = ss_->exprs.emplace_back();
      if (&e != exprs_[i]) throw Refused();  // cannot happen: the room was reserved above
      expr(e, i);
      // Gives bytes back after every 8192 expressions, for the first time after number 8191,
      // instead of calling out for each one.
      if (i % 8192 == 8191) release();
    }
    release();
    for (Function* f : functions_) {
      f->name = std::string(str());
      f->arity = in_.u32();
      if (f->arity > kMaxSlot) throw Refused();  // each argument has a slot
      f->slots = slotCount();
      f->body = rootRef();
    }
    for (Template* t : templates_) {
      t->name = std::string(str());
      t->slots = slotCount();
      // Only a template may lack a body; functions, global variables and the two parts of a rule
      // need an expression and are read with rootRef.
      t->body = optionalRootRef();
    }
    for (GlobalVar* g : globals_) {
      g->name = std::string(str());
      g->slots = slotCount();
      g->select = rootRef();
    }
    for (Mode* m : modes_) {
      m->name = std::string(str());
      const std::uint32_t nRules = in_.count(kMinRuleBytes);
      m->rules.resize(nRules);
      long rank = 0;
      for (Rule& r : m->rules) {
        r.pattern = rootRef();
        r.action = rootRef();
        r.slots = slotCount();
        r.rank = static_cast<long>(in_.u64());
        r.seq = static_cast<long>(in_.u64());
        // Ranks may repeat but not fall: 1, 1, 3 passes, while 3, 2 is refused. The first rule has
        // no predecessor and may have any rank, including a negative one.
        if (&r != &m->rules.front() && r.rank < rank) throw Refused();  // kept best first
        rank = r.rank;
        r.kinds = in_.u32();
        // A set of bits of which six are in use, so 0x3F is the largest value; the same limit
        // holds for the kinds of a node test.
        if (r.kinds > 0x3F) throw Refused();
        std::uint8_t named = in_.u8();
        if (named > 1) throw Refused();
        r.hasName = named;
        r.uri = std::string(str());
        r.local = std::string(str());
      }
      indexRules(*m);
    }
    std::uint32_t initial = in_.u32();
    // Numbered from 1, so 0 would mean no mode at all, which is refused. The initial mode has to
    // be the unnamed one.
    if (initial == 0 || initial > modes_.size() || !modes_[initial - 1]->name.empty()) throw Refused();
    ss_->initialMode = modes_[initial - 1];
    ss_->cacheSlots = in_.u32();
    if (ss_->cacheSlots > exprs_.size()) throw Refused();  // each belongs to one expression
    // Bytes left over mean that the sections were not read as they were written, even if each
    // value passed by itself.
    if (in_.left() != 0) throw Refused();
    release();
    // The nesting is checked before the rules' patterns, so that checkPattern is given only trees
    // whose depth has been bounded.
    checkExpressions();
    for (const Mode* m : modes_)
      for (const Rule& r : m->rules) checkPattern(r.pattern);
    return ss;
  }

 private:
  // The least bytes an expression record and a rule record take.
  static constexpr std::size_t kTestBytes = 4 + 1 + 12;
  // In order: nine single bytes, two slots, three strings, the node test, four component numbers,
  // two counts, then select and conversion, 65 bytes together. The type and the literal are left
  // out because a flag decides whether they are there. A figure above the true least size would
  // refuse intact images, so it must follow any change to expr.
  static constexpr std::size_t kMinExprBytes = 9 + 8 + 12 + 4 + 16 + 8 + 8;
  static constexpr std::size_t kMinRuleBytes = 4 + 4 + 4 + 8 + 8 + 4 + 1 + 8;

  // Copies the strings into a single block and keeps a view of each. For "", "ab" and "c" the
  // lengths add up to 3 and the views start at places 0, 0 and 2.
  void readStrings() {
    const std::uint32_t n = in_.count(4);
    if (n == 0) throw Refused();  // entry 0 is the empty string
    std::size_t total = 0;
    {
      // A copy of the cursor runs over the table first to add up the lengths. It also finds a
      // length that exceeds the bytes left before any room is allocated.
      Cursor probe = in_;
      for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t len = probe.u32();
        probe.take(len);
        total += len;
      }
    }
    auto block = std::make_unique<char[]>(total + 1);
    char* at = block.get();
    strings_.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint32_t len = in_.u32();
      std::memcpy(at, in_.take(len), len);
      strings_.emplace_back(at, len);
      at += len;
    }
    if (!strings_[0].empty()) throw Refused();
    // Handing over the block moves its ownership, not its bytes, so the views taken above stay
    // valid for as long as the stylesheet keeps it.
    ss_->strings.adopt(std::move(block));
  }

  // Strings are numbered from 0, with entry 0 as the empty one, unlike expressions and components,
  // whose numbers start at 1 so that 0 can mean none.
  std::string_view str() {
    std::uint32_t i = in_.u32();
    if (i >= strings_.size()) throw Refused();
    return strings_[i];
  }
  // An operand of expression `from`: operands always come after the expression that holds them
  // (the compiler makes an expression before its operands), so references only point forward,
  // there are no cycles, and the nesting is measured in one backward pass.
  Expr* ref(std::size_t from) {
    std::uint32_t i = in_.u32();
    if (i == 0) return nullptr;
    // The stored number is one higher than the index. For expression 4 the value 5 would be the
    // expression itself and is refused, while 6 means expression 5 and is accepted.
    if (i - 1 <= from || i - 1 >= exprs_.size()) throw Refused();
    // Remembered for the nesting check, which finds the operands of an expression here instead of
    // walking its different fields.
    operands_.push_back(i - 1);
    return exprs_[i - 1];
  }
  // A reference from outside the expressions may name any of them, so there is no order to keep,
  // and it is not recorded as an operand.
  Expr* optionalRootRef() {
    std::uint32_t i = in_.u32();
    if (i == 0) return nullptr;
    if (i - 1 >= exprs_.size()) throw Refused();
    return exprs_[i - 1];
  }
  Expr* rootRef() {
    Expr* e = optionalRootRef();
    if (!e) throw Refused();
    return e;
  }
  template <class T>
  T* component(const std::vector<T*>& all) {
    std::uint32_t i = in_.u32();
    if (i == 0) return nullptr;
    if (i > all.size()) throw Refused();
    return all[i - 1];
  }
  // Stored one higher than the slot, so that 0 stands for "no slot" and becomes -1. The largest
  // value, 1024, gives slot 1023.
  long optionalSlot() {
    std::uint32_t v = in_.u32();
    if (v > kMaxSlot) throw Refused();
    return static_cast<long>(v) - 1;
  }
  // A count is stored as it is, without the shift that optionalSlot undoes, and has to stay below
  // the bound.
  std::size_t slotCount() {
    std::uint32_t v = in_.u32();
    if (v >= kMaxSlot) throw Refused();
    return v;
  }
  NodeTest test() {
    NodeTest t;
    t.kinds = in_.u32();
    if (t.kinds > 0x3F) throw Refused();
    std::uint8_t f = in_.u8();
    // Two flag bits are defined, so values above 3 are refused.
    if (f > 3) throw Refused();
    t.hasName = f & 1;
    t.anyLocal = f & 2;
    t.uri = str();
    t.local = str();
    t.key = str();
    return t;
  }
  // The number is tested before the cast, so that no Type without an enumerator gets into the
  // program.
  static Type type(std::uint8_t v) {
    if (v >= kTypeCount) throw Refused();
    return static_cast<Type>(v);
  }
  static bool cardinality(char c) { return c == '?' || c == '1' || c == '+' || c == '*' || c == '0'; }

  // Fills one expression, whose index is `at`. What can be judged from the value alone is refused
  // here; what depends on the kind of expression or on its operands, which are not made yet, is
  // left to checkExpression.
  void expr(Expr& e, std::size_t at) {
    // Has to come before the first ref, so that the operands added from here until the next
    // expression starts are exactly this one's.
    operandsFrom_.push_back(static_cast<std::uint32_t>(operands_.size()));
    // The declarators of one declaration are initialized from left to right, so the bytes are
    // taken in the order written here. The same calls as arguments of a function would have no
    // fixed order.
    const std::uint8_t k = in_.u8(), axis = in_.u8(), target = in_.u8(), fn = in_.u8(), comp = in_.u8(),
                       arith = in_.u8(), card = in_.u8(), flags = in_.u8(), from = in_.u8();
    // The six flags together make 63, so from 64 on an undefined bit is set.
    if (k >= kKindCount || axis >= kAxisCount || comp >= kCompOpCount || arith >= kArithOpCount ||
        !cardinality(static_cast<char>(card)) || flags >= 64)
      throw Refused();
    e.k = static_cast<K>(k);
    e.axis = static_cast<Axis>(axis);
    e.target = type(target);
    e.fn = static_cast<Fn>(fn);
    // Holds for every expression, not just for function calls: the number must belong to a row of
    // the function library. The arity check in checkExpression can then use functionInfo's result
    // without testing for nullptr.
    if (!functionInfo(e.fn)) throw Refused();
    e.comp = static_cast<CompOp>(comp);
    e.arith = static_cast<ArithOp>(arith);
    e.card = static_cast<char>(card);
    if (flags & kHasFrom) e.from = type(from);
    e.currentMode = flags & kCurrentMode;
    e.rootKeyed = flags & kRootKeyed;
    e.slot = optionalSlot();
    e.cacheSlot = optionalSlot();
    e.s = str();
    e.s2 = str();
    e.errCode = str();
    const std::uint32_t t = in_.u32();
    if (t > tests_.size()) throw Refused();
    if (t > 0) e.test = tests_[t - 1];
    if (flags & kHasType) {
      SeqType st;
      st.card = static_cast<char>(in_.u8());
      if (!cardinality(st.card)) throw Refused();
      std::uint8_t f = in_.u8();
      if (f > 3) throw Refused();
      st.node = f & 1;
      st.anyAtomic = f & 2;
      st.test = test();
      const std::uint32_t n = in_.count(1);
      st.atomic.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) st.atomic.push_back(type(in_.u8()));
      e.type = std::move(st);
    }
    if (flags & kHasLiteral) e.literal = literal();
    // Only noted for now. The pattern is compiled in checkExpressions, since the operands it comes
    // from lie further on in the image.
    wantsRegex_.push_back(flags & kHasRegex);
    const Function* function = component(functions_);
    const Mode* mode = component(modes_);
    const Template* tmpl = component(templates_);
    const GlobalVar* global = component(globals_);
    // An expression without any reference to a component leaves its links unedited.
    if (function || mode || tmpl || global) {
      Links& links = e.links.edit();
      links.function = function;
      links.mode = mode;
      links.tmpl = tmpl;
      links.global = global;
    }
    // Each operand takes 4 bytes in the image, so the count is bounded by the bytes left before
    // room for the pointers is requested.
    const std::uint32_t nc = in_.count(4);
    e.c = ss_->exprs.operands(nc);
    for (Expr*& c : e.c) {
      c = ref(at);
      // A 0 is a valid way to leave out select or conversion, but the operand list may have no
      // gaps.
      if (!c) throw Refused();
    }
    const std::uint32_t np = in_.count(8);
    if (np > 0) e.links.edit().params.reserve(np);
    for (std::uint32_t i = 0; i < np; ++i) {
      std::string_view name = str();
      Expr* v = ref(at);
      if (!v) throw Refused();
      e.links.edit().params.emplace_back(name, v);
    }
    // Both may be absent here; checkExpression demands select for the kinds of expression that
    // need it.
    e.select = ref(at);
    e.conversion = ref(at);
  }

  Item literal() {
    const Type t = type(in_.u8());
    std::string_view text = str();
    switch (t) {
      case Type::String:
      case Type::Untyped:
      case Type::AnyUri: return makeString(std::string(text), t);
      case Type::Integer:
      case Type::Decimal: {
        // The exact rational as GMP writes it ("n" or "n/d"), canonical (denominator positive,
        // no common factor): any other text is refused, so the value is the one written.
        std::string s(text);
        mpq_class q;
        // The denominator must be tested before canonicalize, which would divide by zero for a
        // text such as "5/0".
        if (s.empty() || q.set_str(s, 10) != 0 || q.get_den() == 0) throw Refused();
        q.canonicalize();
        // Writing the number out again and comparing shows whether the text was canonical: "3/4"
        // comes back unchanged, while "6/8" comes back as "3/4" and is refused. An integer must
        // also have the denominator 1.
        if (q.get_str() != s || (t == Type::Integer && q.get_den() != 1)) throw Refused();
        return t == Type::Integer ? makeInteger(q) : makeDecimal(q);
      }
      default: throw Refused();
    }
  }

  // The compiler's invariants of each expression, which the evaluator relies on; and the
  // nesting, which bounds every recursion over the tree.
  void checkExpressions() {
    std::vector<std::uint32_t> depth(exprs_.size(), 1);
    // A closing entry, so that the range of the last expression also ends at the entry after its
    // own.
    operandsFrom_.push_back(static_cast<std::uint32_t>(operands_.size()));
    // Operands have higher indices than the expression that holds them, so going backwards each
    // depth is known when it is needed. An expression without operands has depth 1, and one level
    // is added above the deepest operand: a chain of three gets 1, 2 and 3 from the end.
    for (std::size_t i = exprs_.size(); i-- > 0;) {
      std::uint32_t d = 0;
      for (std::uint32_t j = operandsFrom_[i]; j < operandsFrom_[i + 1]; ++j) d = std::max(d, depth[operands_[j]]);
      if (d + 1 > kMaxImageNesting) throw Refused();
      depth[i] = d + 1;
      checkExpression(*exprs_[i]);
    }
    // A second pass, because a pattern may be compiled only when its expression and operands have
    // passed the checks above.
    for (std::size_t i = 0; i < exprs_.size(); ++i)
      if (wantsRegex_[i]) {
        attachRegex(exprs_[i]);
        if (!exprs_[i]->links->regex) throw Refused();  // it compiled when the image was made
      }
  }

  // Checks what the kind of an expression requires of its fields, beyond the ranges tested while
  // reading. A new kind that relies on a slot, a link or an operand needs its case here.
  void checkExpression(const Expr& e) {
    if (!operandCountFits(e.k, e.c.size())) throw Refused();
    // -1 means that the expression has no cache slot; any other number has to lie below the
    // stylesheet's count.
    if (e.cacheSlot >= 0 && static_cast<std::size_t>(e.cacheSlot) >= ss_->cacheSlots) throw Refused();
    if ((e.k == K::Str || e.k == K::Int || e.k == K::Dec || e.k == K::CompareToInt || e.k == K::CompareToString) &&
        !e.literal.has())
      throw Refused();
    switch (e.k) {
      case K::VarRef:
      case K::Supplied:
      case K::Param:
        if (e.slot < 0) throw Refused();
        break;
      case K::Let:
      case K::For:
      case K::Every:
      case K::Some:
        if (e.c.size() != 2 || e.slot < 0) throw Refused();
        break;
      case K::GVarRef:
        if (!e.links->global) throw Refused();
        break;
      case K::UfCall:
        if (!e.links->function) throw Refused();
        break;
      case K::CallT:
        if (!e.links->tmpl) throw Refused();
        break;
      case K::ApplyT:
        // The target mode is either named by a link or taken from the current one at run time; at
        // least one of the two must be given.
        if (!e.select || (!e.links->mode && !e.currentMode)) throw Refused();
        break;
      case K::Choose:
        // The operands come in pairs, so an odd number would leave half a pair at the end.
        if (e.c.size() % 2 != 0) throw Refused();
        break;
      case K::Filter:
      case K::PWithUpper:
        if (e.c.size() != 2) throw Refused();
        break;
      case K::Att:
      case K::Elem:
        if (e.c.size() != 1) throw Refused();
        break;
      case K::Fn: {
        const FnInfo* f = functionInfo(e.fn);
        // Implementations in the function library read their required arguments by number without
        // testing the count, so the arity has to be settled before the expression can run.
        if (e.c.size() < f->minArgs || e.c.size() > f->maxArgs) throw Refused();
        break;
      }
      case K::NodeNum:
        if (e.s != "single" && e.s != "multi") throw Refused();
        // The conversion has a higher index, so its whole tree has already passed this pass when
        // it is looked at as a pattern.
        if (e.conversion) checkPattern(e.conversion);
        break;
      case K::NumSeqFmt:
        if (!e.select) throw Refused();
        break;
      case K::Instance:
      case K::Treat:
        if (!e.type.has()) throw Refused();
        break;
      default: break;
    }
  }

  // The bytes before the cursor are read for good (strings are copied, nothing points into them).
  void release() {
    // The callback is optional, and calling an empty std::function would throw.
    if (release_) release_(in_.at());
  }

  Cursor in_;
  // Refers to the caller's object, which must live until read() returns.
  const ReleaseBytes& release_;
  // Does not own the stylesheet: the shared pointer in read() does, so a refusal midway also frees
  // what was built so far.
  Stylesheet* ss_ = nullptr;
  std::vector<std::string_view> strings_;
  std::vector<Expr*> exprs_;
  std::vector<TestRef> tests_;
  std::vector<std::uint32_t> operands_;      // the operand indices of all expressions, in order
  std::vector<std::uint32_t> operandsFrom_;  // where each expression's operands begin there
  std::vector<bool> wantsRegex_;
  std::vector<Function*> functions_;
  std::vector<Template*> templates_;
  std::vector<GlobalVar*> globals_;
  std::vector<Mode*> modes_;
};

}  // namespace

// Skips the header and checksum, so the reader's own checks are the only ones that apply here.
// Running out of memory counts as a refusal too; other exceptions pass through to the caller.
std::shared_ptr<const Stylesheet> readImageBody(std::string_view body, const ReleaseBytes& release) {
  try {
    return ImageReader(body, release).read();
  } catch (const Refused&) {
  } catch (const LoadError&) {  // a pattern of parts that are no pattern parts
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

}  // namespace detail

using namespace detail;

std::shared_ptr<const Stylesheet> readImage(std::string_view bytes, const ImageKey& key, const ReleaseBytes& release) {
  // The least size comes first because the header fields below are read from raw pointers without
  // a further test of the length.
  if (bytes.size() < kImageHeaderSize || bytes.size() > kMaxImageBytes) return nullptr;
  const char* p = bytes.data();
  if (std::memcmp(p, kImageMagic, sizeof kImageMagic) != 0) return nullptr;
  p += sizeof kImageMagic;
  if (getU32(p) != kImageFormat || getU32(p + 4) != kByteOrderMark) return nullptr;
  p += 8;
  // The field has a fixed width of 32 bytes: a longer id is cut and a shorter one filled up with
  // zero bytes, and the comparison covers the filling as well.
  std::string id(imageEngineId().substr(0, kEngineIdSize));
  id.resize(kEngineIdSize, '\0');
  if (std::memcmp(p, id.data(), kEngineIdSize) != 0) return nullptr;
  p += kEngineIdSize;
  if (std::memcmp(p, key.data(), key.size()) != 0) return nullptr;
  p += key.size();
  const std::uint64_t length = getU64(p), checksum = getU64(p + 8);
  std::string_view body = bytes.substr(kImageHeaderSize);
  // The checksum goes over the whole body before any of it is parsed. It could not be done
  // afterwards, since `release` may have given the bytes back by then. The length is compared
  // first, which spares a cut-off file the sum.
  if (length != body.size() || checksum != imageChecksum(body)) return nullptr;
  return readImageBody(body, release);
}

}  // namespace quittel::schematron
