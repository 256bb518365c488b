// Type tests and conversions: cast, castable, instance of, treat as, cardinality checks, untyped conversion.
#include "schematron/transformer.hpp"

namespace quittel::schematron::detail {

// Each of the four codes allows its own range of counts, and any other code accepts every count.
// With '?' a count of 1 passes and 2 throws, as XPTY0004 when no code is given.
void Transformer::checkCard(std::size_t n, char card, std::string_view code) {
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
    throw DynamicError(code.empty() ? std::string("XPTY0004") : std::string(code),
                       "a sequence of " + std::to_string(n) + " items does not have the required cardinality");
}

// The tests run in a fixed order: node test, any atomic value, then the list of types. An empty
// list accepts every item that gets that far, nodes included.
bool Transformer::itemMatches(const Item& it, const SeqType& t) {
  if (t.node) return it.isNode() && t.test.matches(it.n);
  if (t.anyAtomic) return !it.isNode();
  if (t.atomic.empty()) return true;
  if (it.isNode()) return false;
  for (Type a : t.atomic) {
    if (a == it.t) return true;
    // An integer also counts as a decimal, so an integer 5 matches a decimal test, but a decimal 5
    // does not match an integer test.
    if (a == Type::Decimal && it.t == Type::Integer) return true;
    if (a == Type::String && it.t == Type::String) return true;
  }
  return false;
}

// An empty sequence that passes the cardinality tests matches whatever the item test is, since the
// loop has nothing to reject.
bool Transformer::instanceOf(const Seq& v, const SeqType& t) {
  std::size_t n = v.size();
  if (t.card == '1' && n != 1) return false;
  if (t.card == '?' && n > 1) return false;
  if (t.card == '+' && n < 1) return false;
  if (t.card == '0' && n != 0) return false;
  for (const Item& it : v)
    if (!itemMatches(it, t)) return false;
  return true;
}

Seq Transformer::evalType(const Expr* e, Frame& fr, const Focus& f) {
  switch (e->k) {
    case K::Cast: {
      Seq v = eval(e->c[0], fr, f);
      Seq at;
      atomize(v, at);
      if (at.empty()) {
        // An 'e' in this string marks a target that allows the empty sequence; castable reads the
        // same mark.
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
      // castTo reports a bad value as an empty result and a forbidden pair of types as an
      // exception; both mean false here. Errors from evaluating the operand arise outside this try
      // and still propagate.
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
          fail(e->errCode.empty() ? std::string("XPDY0050") : std::string(e->errCode), "a value does not have the required type");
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
        // A code starting with XTTE is replaced by FORG0001 when the text cannot be converted;
        // other given codes are kept.
        if (!r)
          fail(e->errCode.empty() || e->errCode.substr(0, 4) == "XTTE" ? std::string("FORG0001") : std::string(e->errCode),
               "cannot convert '" + it.s + "'");
        it = *r;
      }
      return v;
    }
    case K::Convert: {
      Seq v = eval(e->c[0], fr, f);
      for (Item& it : v) {
        if (it.isNode()) it = atomizeNode(it.n);
        // Without a source type, untyped atoms are converted, and so are numbers when the target
        // is double: integer 3 becomes double 3. With one, only atoms of exactly that type change.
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
    default: break;
  }
  fail("XTDE0000", "not a type test");
}

}  // namespace quittel::schematron::detail
