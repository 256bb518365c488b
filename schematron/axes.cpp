// Axes and paths: axis steps over the tree (name-indexed where they can), path expressions, filters, unions.
#include <algorithm>
#include <cmath>
#include <functional>

#include "schematron/transformer.hpp"

namespace quittel::schematron::detail {

namespace {

// Hands every descendant of `n` (not `n` itself) to `visit`, in document order, without recursion.
template <class Visit>
void forEachDescendant(Node* n, Visit&& visit) {
  // Each stack entry is a node and the index of its next child, so a deep tree costs heap memory
  // and not call stack. For n with children a (which holds b) and c, the visits are a, b, c.
  std::vector<std::pair<Node*, std::size_t>> stack{{n, 0}};
  while (!stack.empty()) {
    auto& [x, i] = stack.back();
    NodeRange kids = x->children();
    if (i == kids.size()) {
      stack.pop_back();
      continue;
    }
    // The index moves on through the reference before anything is pushed: emplace_back may
    // reallocate the stack and leave x and i dangling.
    Node* c = kids[i++];
    visit(c);
    if (!c->children().empty()) stack.emplace_back(c, 0);
  }
}

}  // namespace

// Appends to out without clearing it, so a caller can gather the steps of many nodes in one
// sequence. Forward axes append in document order, reverse axes nearest node first. The cases
// leave the switch with break, not return, so that the charge at the end is reached.
void Transformer::axisStep(Node* n, const Expr* e, Seq& out) {
  const NodeTest& t = e->test;
  std::uint64_t visited = 0;
  // A node counts as visited even when the test rejects it.
  auto push = [&](Node* x) {
    ++visited;
    if (t.matches(x)) out.push_back(makeNode(x));
  };

  switch (e->axis) {
    case Axis::Child: {
      NodeRange kids = n->children();
      constexpr std::size_t kWide = 32;  // from this many children on, named steps use an index
      // The index holds elements under their full name, so a wildcard local name or a test for
      // other kinds has to walk. A parent with 31 children is walked, one with 32 is indexed.
      if (kids.size() >= kWide && n->tree->indexed && t.hasName && !t.anyLocal && t.kinds == kindBit(NodeKind::Element)) {
        auto& index = n->tree->childrenByName[n];
        if (index.empty()) {
          for (Node* c : kids)
            if (c->kind == NodeKind::Element) index[c->name->key].push_back(c);
          visited += kids.size();
          // Without this entry a wide parent that has no element children would be scanned again
          // at each named step. The list under it is empty, so it never yields a node.
          if (index.empty()) index[std::string_view()];  // marks the index as made
        }
        auto it = index.find(t.key);
        if (it == index.end()) break;
        for (Node* c : it->second) {
          ++visited;
          out.push_back(makeNode(c));
        }
        break;
      }
      for (Node* c : kids) push(c);
      break;
    }
    case Axis::Attribute:
      for (Node* a : n->attrs()) push(a);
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
        // order to end is the number range of the subtree, end included. For a node with order 10
        // and end 25 the descendant axis takes listed elements numbered 11 to 25; with self the
        // range starts at 10.
        std::uint32_t from = self ? n->order : n->order + 1;
        auto lo = std::lower_bound(list.begin(), list.end(), from, [](const Node* a, std::uint32_t o) { return a->order < o; });
        for (auto j = lo; j != list.end() && (*j)->order <= n->end; ++j) {
          ++visited;
          out.push_back(makeNode(*j));
        }
        break;
      }
      if (self) push(n);
      forEachDescendant(n, push);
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
      // An attribute has a parent but is not among that parent's children, so it has no siblings.
      if (!n->parent || n->kind == NodeKind::Attribute) break;
      // Siblings are in document order: the node is found by its number, not by a walk.
      NodeRange sib = n->parent->children();
      auto it = std::lower_bound(sib.begin(), sib.end(), n->order, [](const Node* a, std::uint32_t o) { return a->order < o; });
      // Falls back to a linear search when the number does not lead to the node itself.
      if (it == sib.end() || *it != n) it = std::find(sib.begin(), sib.end(), n);
      if (e->axis == Axis::FollowingSibling) {
        for (auto j = it + 1; j < sib.end(); ++j) push(*j);
      } else {
        // Walks backwards from the node: for the fourth of five siblings this gives the third,
        // second, first.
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
        for (Node* c : x->children()) walk(c);
      };
      walk(r);
      visited += all.size();
      Node* anchor = n->kind == NodeKind::Attribute ? n->parent : n;
      if (e->axis == Axis::Following) {
        for (Node* x : all) {
          if (!before(anchor, x)) continue;
          // A node after the anchor may still lie inside it; such descendants do not belong to the
          // following axis.
          bool desc = false;
          for (Node* p = x->parent; p; p = p->parent)
            if (p == anchor) desc = true;
          if (!desc) push(x);
        }
      } else {
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
          Node* x = *it;
          if (!before(x, anchor)) continue;
          // An ancestor starts before the anchor but contains it, so it is left out of the
          // preceding axis.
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

namespace {

bool namedChildStep(const Expr* s) {
  return s->k == K::Axis && s->cacheSlot < 0 && s->axis == Axis::Child && s->test->hasName && !s->test->anyLocal &&
         s->test->kinds == kindBit(NodeKind::Element);
}

// A union of named child steps (child::a | child::b | ...): their names, or false.
bool namedChildUnion(const Expr* s, std::vector<const NodeTest*>& tests) {
  if (namedChildStep(s)) {
    tests.push_back(s->test.get());
    return true;
  }
  // Names are collected while the union is still being checked: for a | @id the result is false,
  // yet a is already in tests. The caller must clear the list then.
  return s->k == K::Union && s->cacheSlot < 0 && namedChildUnion(s->c[0], tests) && namedChildUnion(s->c[1], tests);
}

// The elements with one of the names below `b` (from the document's name index), ordered as
// b//(child steps) lists them: by parent in document order, then in document order.
void namedBelow(const Node* b, const std::vector<const NodeTest*>& tests, std::vector<Node*>& out) {
  for (const NodeTest* t : tests) {
    auto it = b->tree->byName.find(t->key);
    if (it == b->tree->byName.end()) continue;
    const auto& list = it->second;
    // The search starts at order + 1 because a child step from b or from a node below it cannot
    // reach b itself.
    auto lo = std::lower_bound(list.begin(), list.end(), b->order + 1, [](const Node* a, std::uint32_t o) { return a->order < o; });
    for (auto j = lo; j != list.end() && (*j)->order <= b->end; ++j) out.push_back(*j);
  }
  // If b has children x1 and x3, and x1 contains x2, document order is x1, x2, x3, but the walk
  // lists b's children first: x1, x3, x2.
  std::sort(out.begin(), out.end(), [](const Node* x, const Node* y) {
    return x->parent->order != y->parent->order ? x->parent->order < y->parent->order : x->order < y->order;
  });
  // A union that repeats a name, such as a | a, finds each element twice; the sort has put the
  // equal pointers side by side.
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace

// Expects the shape evalPath has checked: e is a slash whose left operand is
// base/descendant-or-self::node(). The result is not sorted here, and base nodes that lie inside
// one another can list a node more than once.
Seq Transformer::slashOverDescendants(const Expr* e, Frame& fr, const Focus& f) {
  const Expr* l = e->c[0];
  const Expr* r = e->c[1];
  charge(2);  // the two steps of the left-hand side
  Seq scratch;
  const Seq& base = evalRef(l->c[0], fr, f, scratch);
  for (const Item& b : base)
    if (!b.isNode()) fail("XPTY0019", "the left operand of '/' is not a node");

  // Child steps by name, alone, as a union, or filtered: answered from the name index of a
  // parsed document, parent by parent, as the walk below would answer them.
  std::vector<const NodeTest*> tests;
  const Expr* filter = nullptr;
  bool indexed = !base.empty();
  for (const Item& b : base) indexed = indexed && b.n->tree->indexed;
  if (indexed && r->cacheSlot < 0) {
    // Loader::shortenDescendantStep already turns a named child step with purely boolean
    // predicates into a descendant step, so a filter seen here may well select by position. Two
    // nested filters, or a filter over a union, take the walk.
    if (r->k == K::Filter && namedChildStep(r->c[0])) {
      filter = r;
      tests.push_back(r->c[0]->test.get());
    } else if (!namedChildUnion(r, tests)) {
      tests.clear();
    }
  }
  if (!tests.empty()) {
    Seq out;
    std::vector<Node*> found;
    for (const Item& b : base) {
      found.clear();
      if (b.n->kind != NodeKind::Attribute) namedBelow(b.n, tests, found);
      // The extra one makes a base node without any match cost something too.
      charge(found.size() + 1);
      if (!filter) {
        for (Node* x : found) out.push_back(makeNode(x));
        continue;
      }
      // The predicate sees the children of one parent at a time, as the filter of a child step.
      Seq group;
      // namedBelow has sorted by parent, so the children of one parent form one run, i up to j.
      // With a, b under one parent and c under the next, the predicate [1] keeps a and c.
      for (std::size_t i = 0; i < found.size();) {
        std::size_t j = i;
        group.clear();
        while (j < found.size() && found[j]->parent == found[i]->parent) group.push_back(makeNode(found[j++]));
        for (std::size_t k = 0; k < group.size(); ++k) {
          Focus g{&group[k], k + 1, group.size()};
          if (predicateKeeps(filter->c[1], fr, g)) out.push_back(group[k]);
        }
        i = j;
      }
    }
    return out;
  }

  std::vector<Node*> nodes;
  for (const Item& b : base) {
    const std::size_t before = nodes.size();
    nodes.push_back(b.n);
    forEachDescendant(b.n, [&](Node* c) { nodes.push_back(c); });
    charge(nodes.size() - before);
  }
  Seq out;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // An axis step needs just the node, so no item or focus is made for it.
    if (r->k == K::Axis) {
      axisStep(nodes[i], r, out);
      continue;
    }
    Item it = makeNode(nodes[i]);
    Focus g{&it, i + 1, nodes.size()};
    appendSeq(out, eval(r, fr, g));
  }
  return out;
}

bool Transformer::predicateKeeps(const Expr* pred, Frame& fr, const Focus& g) {
  Seq ps;
  const Seq& p = evalRef(pred, fr, g, ps);
  // A single number is compared with the position, so [2] keeps the second item and [2.5] keeps
  // none. Any other value is judged by its effective boolean value.
  if (p.size() == 1 && p[0].isNumeric()) return toDouble(p[0]) == static_cast<double>(g.pos);
  return effectiveBoolean(p);
}

Seq Transformer::evalPath(const Expr* e, Frame& fr, const Focus& f) {
  switch (e->k) {
    case K::Filter: {
      Seq scratch;
      const Seq& in = evalRef(e->c[0], fr, f, scratch);
      Seq out;
      for (std::size_t i = 0; i < in.size(); ++i) {
        Focus g{&in[i], i + 1, in.size()};
        if (predicateKeeps(e->c[1], fr, g)) out.push_back(in[i]);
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
      // This test has to come before the cast to an index. With three items, 3 gives the last one,
      // while 4, 0, 1.5 and NaN give the empty sequence.
      if (d != std::floor(d) || d < 1 || d > static_cast<double>(in.size())) return {};
      return Seq{in[static_cast<std::size_t>(d) - 1]};
    }
    case K::Slash: {
      // E//R (E/descendant-or-self::node()/R): the nodes between are walked as plain node
      // pointers, not made into a sequence of items (a large document has hundreds of thousands).
      const Expr* l = e->c[0];
      // When the inner path has a cache slot it is not taken apart here but evaluated as a whole
      // by evalRef below.
      if (l->k == K::Slash && l->cacheSlot < 0 && l->c[1]->k == K::Axis && l->c[1]->axis == Axis::DescendantOrSelf &&
          !l->c[1]->test->hasName && l->c[1]->test->kinds == 0x3F)
        return slashOverDescendants(e, fr, f);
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
      // Both operands are checked before the sort and the removal of duplicates, which compares
      // node pointers.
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
    case K::AttVal: {
      Node* n = contextNode(f, "an attribute value");
      // Gives the value of the first attribute with this key as an untyped string, without making
      // a node item; a missing attribute gives the empty sequence. The key has the form that
      // compileAttVal builds.
      for (Node* a : n->attrs())
        if (a->name->key == e->test->key) return Seq{makeString(std::string(a->value()), Type::Untyped)};
      return {};
    }
    default: break;
  }
  fail("XTDE0000", "not a path");
}

}  // namespace quittel::schematron::detail
