// The evaluator: dispatch by expression kind, values kept per document, variables, comparisons, arithmetic.
#include <algorithm>
#include <cmath>

#include "schematron/transformer.hpp"

namespace quittel::schematron::detail {

// Evaluates argument i to at most one atomic value. The empty sequence gives nullopt, which
// callers use to answer empty or false; more than one item raises XPTY0004, checked before a node
// is atomized.
std::optional<Item> Transformer::atomicArg(const Expr* e, Frame& fr, const Focus& f, std::size_t i) {
  Seq scratch;
  const Seq& s = evalRef(e->c[i], fr, f, scratch);
  if (s.empty()) return std::nullopt;
  if (s.size() > 1) fail("XPTY0004", "a sequence of more than one item is not allowed as an argument");
  if (s[0].isNode()) return atomizeNode(s[0].n);
  // Only the local scratch may be moved from. When evalRef answers a sequence stored elsewhere,
  // such as a kept value, the item is copied, since later readers still need it.
  if (&s == &scratch) return std::move(scratch[0]);
  return s[0];
}

// An empty argument becomes the empty string, so a caller that must tell the two apart has to use
// atomicArg.
std::string Transformer::stringArg(const Expr* e, Frame& fr, const Focus& f, std::size_t i) {
  auto v = atomicArg(e, fr, f, i);
  return v ? toString(*v) : std::string();
}

// Evaluates a global variable on first use and then answers the stored value. The state is 1 while
// the select expression runs and 2 once the value is there. If $a reads $b and $b reads $a, the
// second entry for $a finds state 1 and raises XTDE0640 instead of recursing without end.
const Seq& Transformer::globalValue(const GlobalVar* g) {
  std::size_t i = g->index;
  if (globalState_[i] == 2) return globalValues_[i];
  if (globalState_[i] == 1) fail("XTDE0640", "circular definition of global variable " + g->name);
  globalState_[i] = 1;
  // A frame of its own and the document node as context, at position 1 of 1, make the value
  // independent of whichever expression asks first; that is what allows it to be shared.
  Frame fr;
  fr.slots.resize(g->slots + 1);
  Item ctx = makeNode(doc_);
  Focus f{&ctx, 1, 1};
  globalValues_[i] = eval(g->select, fr, f);
  globalState_[i] = 2;
  return globalValues_[i];
}

// The value of an expression that depends on the document alone: computed on first use and
// kept for the transform (for one that reads the root of the context node: for the first root
// it is evaluated with); nullptr when it is to be evaluated afresh. A dynamic error is not kept: the next
// evaluation raises it again.
const Seq* Transformer::keptValue(const Expr* e, Frame& fr, const Focus& f) {
  // Stays null for an expression that is not rootKeyed, so the root comparison below then succeeds
  // on every later use.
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

// True as soon as one pair of atomized items compares true, hence false when either side is empty.
// For (1, 2) = (2, 3), item 1 matches nothing and item 2 matches the first item on the right.
bool Transformer::generalCompare(const Expr* e, Frame& fr, const Focus& f) {
  Seq s0, s1;
  const Seq& a0 = evalRef(e->c[0], fr, f, s0);
  const Seq& b0 = evalRef(e->c[1], fr, f, s1);
  Seq a, b;
  atomize(a0, a);
  atomize(b0, b);
  // Charged for all pairs up front, even if the first one matches: 200 items against 300 cost
  // 60,000 steps. The cast makes the product 64 bits wide.
  charge(static_cast<std::uint64_t>(a.size()) * b.size());
  for (const Item& x : a)
    for (const Item& y : b)
      if (compareOp(compareAtomic(x, y, true), e->comp)) return true;
  return false;
}

// Nullopt means that an operand was empty. The callers differ in what they make of it: evalKind
// answers the empty sequence for Vc, while truth and the two kinds that compare with a literal
// take it as false.
std::optional<bool> Transformer::valueCompare(const Expr* e, Frame& fr, const Focus& f) {
  auto a = atomicArg(e, fr, f, 0);
  if (!a) return std::nullopt;
  if (e->k != K::Vc) return compareOp(compareAtomic(*a, e->literal, false), e->comp);
  auto b = atomicArg(e, fr, f, 1);
  if (!b) return std::nullopt;
  return compareOp(compareAtomic(*a, *b, false), e->comp);
}

// Computes a condition without building a sequence for the kinds handled in the switch, which
// charge their step here because they return before evalRef is reached. Everything else is
// evaluated and reduced to its effective boolean value. The results must agree with those of
// evalKind for the same kinds.
bool Transformer::truth(const Expr* e, Frame& fr, const Focus& f) {
  if (e->cacheSlot < 0) {  // a kept value is read as such, below
    switch (e->k) {
      case K::True: charge(1); return true;
      case K::False: charge(1); return false;
      case K::And: charge(1); return truth(e->c[0], fr, f) && truth(e->c[1], fr, f);
      case K::Or: charge(1); return truth(e->c[0], fr, f) || truth(e->c[1], fr, f);
      case K::Gc: charge(1); return generalCompare(e, fr, f);
      case K::Vc:
      case K::CompareToInt:
      case K::CompareToString: charge(1); return valueCompare(e, fr, f).value_or(false);
      case K::Fn:
        if (e->fn == Fn::Not) {
          charge(1);
          return !truth(e->c[0], fr, f);
        }
        if (e->fn == Fn::Boolean) {
          charge(1);
          return truth(e->c[0], fr, f);
        }
        break;
      default: break;
    }
  }
  Seq scratch;
  return effectiveBoolean(evalRef(e, fr, f, scratch));
}

// Computes the value afresh from the kind of the expression, without consulting the cache;
// keptValue relies on this to fill its slot. A kind with no case leaves the switch and fails at
// the end.
Seq Transformer::evalKind(const Expr* e, Frame& fr, const Focus& f) {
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
    case K::GVarRef: return globalValue(e->links->global);
    case K::Let: {
      // The slot must exist before it is written, and the binding must be in place before the
      // body, the second operand, is evaluated.
      ensureSlot(fr, e->slot);
      fr.slots[static_cast<std::size_t>(e->slot)] = eval(e->c[0], fr, f);
      return eval(e->c[1], fr, f);
    }
    case K::ForEach: {
      Seq scratch;
      const Seq& in = evalRef(e->c[0], fr, f, scratch);
      Seq out;
      for (std::size_t i = 0; i < in.size(); ++i) {
        // Each item becomes the context item, with a position counted from 1: the second of three
        // items gets position 2 and size 3. The focus points into the input, which therefore has
        // to outlive the loop.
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
        // Unlike ForEach, this binds the item to a slot and leaves the focus as it was, so the
        // body still sees the outer context item.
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
      // The first deciding item ends the loop: a false one for Every, a true one for Some. With no
      // deciding item the answer is the flag itself, so over an empty input Every is true and Some
      // is false.
      bool every = e->k == K::Every;
      for (const Item& it : in) {
        fr.slots[static_cast<std::size_t>(e->slot)] = Seq{it};
        bool b = effectiveBoolean(eval(e->c[1], fr, f));
        if (every && !b) return Seq{makeBool(false)};
        if (!every && b) return Seq{makeBool(true)};
      }
      return Seq{makeBool(every)};
    }
    case K::To: {
      auto a = atomicArg(e, fr, f, 0), b = atomicArg(e, fr, f, 1);
      if (!a || !b) return {};
      auto x = castTo(*a, Type::Integer), y = castTo(*b, Type::Integer);
      if (!x || !y) fail("FORG0001", "range bounds are not integers");
      long lo = x->q->get_num().get_si(), hi = y->q->get_num().get_si();
      // A difference of exactly 1,000,000 still passes, so 1 to 1000001 is accepted. A range whose
      // start exceeds its end, such as 3 to 1, gives the empty sequence.
      if (hi - lo > 1'000'000) fail("QTLIMIT", "range too large");
      Seq out;
      for (long i = lo; i <= hi; ++i) out.push_back(makeInteger(i));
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
      nf.slots.resize(std::max<std::size_t>(e->links->function->slots, e->c.size()) + 1);
      // Arguments are evaluated in the caller's frame and focus, but stored in the first slots of
      // the new frame, where argument i is slot i. The body runs only after all of them are set.
      for (std::size_t i = 0; i < e->c.size(); ++i) nf.slots[i] = eval(e->c[i], fr, f);
      // A function body starts without a context item, so a Dot evaluated directly in it raises
      // XPDY0002.
      Focus none{};
      return eval(e->links->function->body, nf, none);
    }
    case K::Choose:
      // Children come in pairs of condition and result: with four children, 0 and 2 are
      // conditions, 1 and 3 their results. Only the result of the first true condition is
      // evaluated.
      for (std::size_t i = 0; i + 1 < e->c.size(); i += 2)
        if (truth(e->c[i], fr, f)) return eval(e->c[i + 1], fr, f);
      return {};
    case K::And: return Seq{makeBool(truth(e->c[0], fr, f) && truth(e->c[1], fr, f))};
    case K::Or: return Seq{makeBool(truth(e->c[0], fr, f) || truth(e->c[1], fr, f))};
    case K::Gc: return Seq{makeBool(generalCompare(e, fr, f))};
    case K::Vc: {
      auto v = valueCompare(e, fr, f);
      if (!v) return {};
      return Seq{makeBool(*v)};
    }
    case K::CompareToInt:
    case K::CompareToString: return Seq{makeBool(valueCompare(e, fr, f).value_or(false))};
    case K::Arith: {
      auto a = atomicArg(e, fr, f, 0);
      // An empty operand makes the result empty; if it is the first, the second is not evaluated
      // at all.
      if (!a) return {};
      auto b = atomicArg(e, fr, f, 1);
      if (!b) return {};
      return Seq{arithmetic(*a, *b, e->arith)};
    }
    case K::Filter:
    case K::First:
    case K::LastOf:
    case K::Subscript:
    case K::Slash:
    case K::DocOrder:
    case K::Union:
    case K::Axis:
    case K::AttVal:
      return evalPath(e, fr, f);
    case K::Cast:
    case K::Castable:
    case K::Instance:
    case K::Treat:
    case K::Check:
    case K::AtomSing:
    case K::CvUntyped:
    case K::Convert:
    case K::HomCheck:
      return evalType(e, fr, f);
    case K::Att:
    case K::Elem:
    case K::Doc:
    case K::Comment:
    case K::ValueOf:
    case K::MergeAdj:
      return evalConstruct(e, fr, f);
    case K::Supplied:
    case K::Param:
    case K::ApplyT:
    case K::NextMatch:
    case K::CallT:
    case K::NodeNum:
    case K::NumSeqFmt:
    case K::PNodeTest:
    case K::PWithUpper:
    case K::PWithPredicate:
    case K::PVenn:
    case K::PNodeSet:
      return evalTemplate(e, fr, f);
  }
  fail("XTDE0000", "unknown expression");
}

}  // namespace quittel::schematron::detail
