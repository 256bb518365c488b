// Template rules: match patterns, rule choice, apply-templates, next-match, call-template, parameters, xsl:number.
#include "schematron/transformer.hpp"

namespace quittel::schematron::detail {

// Runs a transform by matching nodes to template rules and evaluating the action of the rule
// chosen. run applies the initial mode to the document. applyTemplates asks findRule about each
// node and continues in runRule, or in builtIn when nothing matches, which for documents and
// elements comes back to applyTemplates with the children. Actions reach evalTemplate through
// eval, where apply-templates, next-match and call-template start the next round. The member rc_
// tells them the current mode and rule.
void Transformer::run(const OutputSink& sink) {
  Item ctx = makeNode(doc_);
  Seq result = applyTemplates(ss_.initialMode, Seq{ctx}, {}, 0);
  // The trees the result does not reach are no longer needed: free them before the text of the
  // result is made (the result holds copies, not parts of the input).
  for (Tree& t : trees_) {
    bool reached = false;
    for (const Item& it : result) reached = reached || (it.isNode() && it.n->tree == &t);
    if (!reached) t.release();
  }
  serialize(result, sink);
}

bool Transformer::matchPattern(const Expr* p, Node* n, Frame& fr) {
  switch (p->k) {
    case K::PNodeTest: return p->test->matches(n);
    // The first operand tests the node itself, the second a node above it: for a/b, the node must
    // match b and its parent a.
    case K::PWithUpper: {
      if (!matchPattern(p->c[0], n, fr)) return false;
      if (p->axis == Axis::Parent) return n->parent && matchPattern(p->c[1], n->parent, fr);
      // Goes on upwards after a failed test, since a farther ancestor may still satisfy the upper
      // pattern.
      for (Node* a = p->axis == Axis::AncestorOrSelf ? n : n->parent; a; a = a->parent)
        if (matchPattern(p->c[1], a, fr)) return true;
      return false;
    }
    case K::PWithPredicate: {
      if (!matchPattern(p->c[0], n, fr)) return false;
      Item it = makeNode(n);
      Focus f{&it, 1, 1};
      Seq v = eval(p->c[1], fr, f);
      // The node is the only item of its focus, so its position is 1 and a numeric predicate holds
      // only when it equals 1.
      if (v.size() == 1 && v[0].isNumeric()) return toDouble(v[0]) == 1;
      return effectiveBoolean(v);
    }
    case K::PVenn: return matchPattern(p->c[0], n, fr) || matchPattern(p->c[1], n, fr);
    // Matches by identity: the node itself must be among the selected nodes, and an equal value is
    // not enough.
    case K::PNodeSet: {
      Item it = makeNode(n);
      Focus f{&it, 1, 1};
      Seq v = eval(p->c[0], fr, f);
      for (const Item& x : v)
        if (x.isNode() && x.n == n) return true;
      return false;
    }
    default: fail("XTDE0000", "not a pattern");
  }
}

// Returns the first rule of the list that fits, so the list's order decides between rules matching
// the same node. Rules with an index below `after` are passed over, which lets next-match resume
// behind the current rule; 0 admits them all.
const Rule* Transformer::findRule(const Mode* m, Node* n, std::size_t after) {
  const std::vector<const Rule*>* list = &m->generic;
  if (n->kind == NodeKind::Element && n->name != QName::none()) {  // the shared empty name keeps no lists
    // The list for a name is looked up once per mode and then remembered on the name itself. A
    // name without rules of its own in this mode remembers the generic list.
    auto& known = n->name->rulesByMode;
    if (known.size() <= m->index) known.resize(ss_.modes.size(), nullptr);
    if (!known[m->index]) {
      auto it = m->byName.find(n->name->key);
      known[m->index] = it != m->byName.end() ? &it->second : &m->generic;
    }
    list = static_cast<const std::vector<const Rule*>*>(known[m->index]);
  }
  unsigned bit = kindBit(n->kind);
  for (const Rule* r : *list) {
    charge(1);
    if (r->index < after) continue;
    // A cheap test of the node kind, made before the pattern is evaluated.
    if (!(r->kinds & bit)) continue;
    if (patternMatches(r->pattern, n, patternFrame_)) return r;
  }
  return nullptr;
}

// A dynamic error while a pattern is tested against a node means that the pattern does not
// match that node (as XSLT 3.0 prescribes and the reference processors do); the engine's own
// bounds still end the transform.
bool Transformer::patternMatches(const Expr* p, Node* n, Frame& fr) {
  try {
    return matchPattern(p, n, fr);
  } catch (const DynamicError& e) {
    if (e.code() == "QTLIMIT" || e.code() == "QTBUDGET") throw;
    return false;
  }
}

Transformer::Params Transformer::evalParams(const Expr* e, Frame& fr, const Focus& f) {
  Params ps;
  for (auto& [name, x] : e->links->params) ps.emplace_back(name, eval(x, fr, f));
  return ps;
}

// The action gets a fresh frame without slots, which grow on demand. The frame only points to
// `params`, so the caller must keep them alive until the action is done.
Seq Transformer::runRule(const Mode* m, const Rule* r, const Item& item, std::size_t pos, std::size_t size, const Params& params) {
  DepthGuard g(depth_, limits_.maxDepth);
  Frame fr;
  fr.supplied = &params;
  Focus f{&item, pos, size};
  RuleContext saved = rc_;
  // Nested rules overwrite this context, so it is put back afterwards for the rest of the calling
  // rule.
  rc_ = {m, r};
  Seq out = eval(r->action, fr, f);
  rc_ = saved;
  return out;
}

Seq Transformer::builtIn(const Mode* m, const Item& item, const Params& params) {
  if (!item.isNode()) return Seq{makeString(toString(item))};  // text-only copy of atomic values
  Node* n = item.n;
  switch (n->kind) {
    case NodeKind::Document:
    case NodeKind::Element: {
      Seq kids;
      for (Node* c : n->children()) kids.push_back(makeNode(c));
      // The parameters are passed on, so a rule farther down still receives them through levels
      // without a rule.
      return applyTemplates(m, kids, params, 0);
    }
    case NodeKind::Text:
    case NodeKind::Attribute: {
      Node* t = newBuilt(NodeKind::Text);
      t->setValue(n->value());
      return Seq{makeNode(t)};
    }
    // Other kinds, such as comments and processing instructions, add nothing to the result.
    default: return {};
  }
}

Seq Transformer::applyTemplates(const Mode* m, const Seq& items, const Params& params, std::size_t) {
  Seq out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    const Rule* r = it.isNode() ? findRule(m, it.n, 0) : nullptr;
    // Position and size refer to the whole selection, whichever rule each item gets. Atomic values
    // are not matched against rules and go straight to the built-in handling.
    Seq part = r ? runRule(m, r, it, i + 1, items.size(), params) : builtIn(m, it, params);
    appendSeq(out, std::move(part));
  }
  return out;
}

Seq Transformer::evalTemplate(const Expr* e, Frame& fr, const Focus& f) {
  switch (e->k) {
    case K::Supplied: {
      // The value of the parameter as the caller supplied it (checked by the param beside it).
      return suppliedValue_ ? *suppliedValue_ : Seq{};
    }
    case K::Param: {
      // The frame of a rule starts without slots, so the slot must exist before it is assigned
      // below.
      ensureSlot(fr, e->slot);
      const Seq* sup = nullptr;
      if (fr.supplied)
        for (auto& [name, v] : *fr.supplied)
          if (name == e->s) sup = &v;
      if (sup) {
        // The conversion reads the value through K::Supplied. The previous pointer is restored
        // because conversions may nest.
        const Seq* saved = suppliedValue_;
        suppliedValue_ = sup;
        Seq v = e->conversion ? eval(e->conversion, fr, f) : *sup;
        suppliedValue_ = saved;
        fr.slots[static_cast<std::size_t>(e->slot)] = std::move(v);
      } else {
        // The default is evaluated only when the caller supplied no value; without a default the
        // parameter is empty.
        fr.slots[static_cast<std::size_t>(e->slot)] = e->select ? eval(e->select, fr, f) : Seq{};
      }
      return {};
    }
    case K::ApplyT: {
      Seq sel = eval(e->select, fr, f);
      Params ps = evalParams(e, fr, f);
      const Mode* m = e->currentMode ? rc_.mode : e->links->mode;
      if (!m) m = ss_.initialMode;
      return applyTemplates(m, sel, ps, 0);
    }
    case K::NextMatch: {
      if (!rc_.rule || !f.item || !f.item->isNode()) fail("XTDE0560", "next-match without a current template rule");
      Params ps = evalParams(e, fr, f);
      const Mode* m = rc_.mode;
      // If the current rule has index 4, the search starts at 5. The item, position and size stay
      // the same for the rule found.
      const Rule* r = findRule(m, f.item->n, rc_.rule->index + 1);
      if (r) return runRule(m, r, *f.item, f.pos, f.size, ps);
      return builtIn(m, *f.item, ps);
    }
    case K::CallT: {
      DepthGuard g(depth_, limits_.maxDepth);
      // Evaluated in the caller's frame, before the called template gets its own, whose variables
      // are separate. The focus and rc_ stay as they are, so a next-match inside continues from
      // the caller's rule.
      Params ps = evalParams(e, fr, f);
      Frame nf;
      nf.slots.resize(e->links->tmpl->slots + 1);
      nf.supplied = &ps;
      if (!e->links->tmpl->body) return {};  // a template without content
      return eval(e->links->tmpl->body, nf, f);
    }
    case K::NodeNum: {
      Node* n = nullptr;
      Seq sel;
      if (e->select) {
        sel = eval(e->select, fr, f);
        if (sel.size() != 1 || !sel[0].isNode()) fail("XTTE1000", "xsl:number select is not a single node");
        n = sel[0].n;
      } else {
        n = contextNode(f, "xsl:number");
      }
      auto countMatch = [&](Node* x, Node* like) {
        // Without a count pattern, nodes of the same kind and name as the starting node are
        // counted.
        if (e->conversion) return patternMatches(e->conversion, x, fr);
        return x->kind == like->kind && x->name->key == like->name->key;
      };
      // One more than the number of counted siblings before the node: after two that match, it is
      // 3. Attributes are not among their parent's children and get 1.
      auto number = [&](Node* x, Node* like) {
        long c = 1;
        if (x->parent && x->kind != NodeKind::Attribute)
          for (Node* s : x->parent->children()) {
            if (s == x) break;
            if (countMatch(s, like)) ++c;
          }
        return c;
      };
      if (e->s == "single") {
        // Numbers the nearest node that counts, beginning with the starting node itself.
        for (Node* a = n; a; a = a->parent)
          if (countMatch(a, n)) return Seq{makeInteger(number(a, n))};
        return {};
      }
      Seq out;
      std::vector<long> nums;
      for (Node* a = n; a; a = a->parent)
        if (countMatch(a, n)) nums.push_back(number(a, n));
      // The walk went from the inside out, so the numbers are reversed: 3 then 2 becomes 2, 3.
      for (auto it = nums.rbegin(); it != nums.rend(); ++it) out.push_back(makeInteger(*it));
      return out;
    }
    // Joins the numbers with dots, so 2, 3 becomes "2.3"; an empty sequence gives an empty string.
    case K::NumSeqFmt: {
      Seq v = eval(e->select, fr, f);
      std::string s;
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) s += '.';
        Item it = v[i].isNode() ? atomizeNode(v[i].n) : v[i];
        auto r = castTo(it, Type::Integer);
        if (!r) fail("XTDE0980", "xsl:number value is not an integer");
        s += toString(*r);
      }
      return Seq{makeString(s)};
    }
    case K::PNodeTest:
    case K::PWithUpper:
    case K::PWithPredicate:
    case K::PVenn:
    case K::PNodeSet: {
      Node* n = contextNode(f, "a pattern");
      // Calls matchPattern directly, so a dynamic error is raised here instead of counting as no
      // match.
      return Seq{makeBool(matchPattern(e, n, fr))};
    }
    default: break;
  }
  fail("XTDE0000", "not a template instruction");
}

}  // namespace quittel::schematron::detail
