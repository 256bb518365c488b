// Load-time analysis: shorter descendant steps, and the subexpressions that depend on the document alone.
#include "schematron/loader.hpp"

#include <algorithm>

namespace quittel::schematron::detail {

// A predicate whose value is always a boolean, so that it does not select by position.
bool Loader::booleanValued(const Expr* p) {
  switch (p->k) {
    case K::Gc:
    case K::Vc:
    case K::And:
    case K::Or:
    case K::CompareToInt:
    case K::CompareToString:
    case K::True:
    case K::False:
    case K::Instance:
    case K::Castable:
    case K::Every:
    case K::Some: return true;
    case K::Fn:
      switch (p->fn) {
        case Fn::Not:
        case Fn::Exists:
        case Fn::Empty:
        case Fn::Boolean:
        case Fn::Contains:
        case Fn::StartsWith:
        case Fn::EndsWith:
        case Fn::Matches:
        case Fn::True:
        case Fn::False: return true;
        default: return false;
      }
    default: return false;
  }
}

// "A//name[p]" is exported as A/descendant-or-self::node()/child::name[p], which visits every
// node below A; when no predicate selects by position it is A/descendant::name[p], which the
// document's name index answers directly.
void Loader::shortenDescendantStep(Expr* e) {
  Expr* lhs = e->c[0];
  if (lhs->k != K::Slash || lhs->c[1]->k != K::Axis || lhs->c[1]->axis != Axis::DescendantOrSelf ||
      lhs->c[1]->test->kinds != 0x3F || lhs->c[1]->test->hasName)
    return;
  Expr* step = e->c[1];
  while (step->k == K::Filter) {
    if (!booleanValued(step->c[1])) return;
    step = step->c[0];
  }
  if (step->k != K::Axis || step->axis != Axis::Child || !step->test->hasName || step->test->anyLocal ||
      step->test->kinds != kindBit(NodeKind::Element))
    return;
  step->axis = Axis::Descendant;
  e->c[0] = lhs->c[0];
}

const Loader::Deps& Loader::depsOf(const Expr* e) {
  auto it = deps_.find(e);
  if (it != deps_.end()) return it->second;
  Deps d;
  auto all = [&](bool ownFocus) {
    for (const Expr* c : e->c) d.merge(depsOf(c), ownFocus);
    for (const auto& p : e->links->params) d.merge(depsOf(p.second), false);
    if (e->select) d.merge(depsOf(e->select), false);
    if (e->conversion) d.merge(depsOf(e->conversion), false);
  };
  switch (e->k) {
    case K::Dot:
    case K::AttVal:
    case K::PNodeTest:
    case K::PWithUpper:
    case K::PWithPredicate:
    case K::PVenn:
    case K::PNodeSet:
    case K::NodeNum:
      d.focus = true;
      all(false);
      break;
    case K::Axis:
      d.focus = d.costly = true;
      break;
    case K::Root: d.root = true; break;
    case K::VarRef: d.slots.push_back(e->slot); break;
    case K::Supplied:
    case K::Param:
    case K::Elem:
    case K::Att:
    case K::Doc:
    case K::Comment:
    case K::ValueOf:
    case K::MergeAdj:
    case K::ApplyT:
    case K::NextMatch:
    case K::CallT:
      d.impure = d.focus = true;
      all(false);
      break;
    case K::Let:
    case K::For:
    case K::Every:
    case K::Some: {
      d.merge(depsOf(e->c[0]), false);
      Deps body = depsOf(e->c[1]);
      body.bind(e->slot);
      d.merge(body, false);
      break;
    }
    case K::Slash:
    case K::Filter:
    case K::ForEach:
      d.merge(depsOf(e->c[0]), false);
      d.merge(depsOf(e->c[1]), true);
      d.costly = true;
      break;
    case K::UfCall:
      all(false);
      d.costly = true;
      if (!functionPure(e->links->function)) d.impure = true;
      break;
    case K::Fn:
      all(false);
      if (e->fn == Fn::ParseXml) d.impure = true;
      if (e->c.empty()) {
        switch (e->fn) {
          case Fn::String:
          case Fn::NormalizeSpace:
          case Fn::StringLength:
          case Fn::Name:
          case Fn::LocalName:
          case Fn::NamespaceUri:
          case Fn::Number:
          case Fn::DocumentUri:
          case Fn::BaseUri: d.focus = true; break;
          case Fn::Root: d.root = true; break;
          default: break;
        }
      }
      break;
    default: all(false); break;
  }
  return deps_.emplace(e, std::move(d)).first->second;
}

bool Loader::functionPure(const Function* f) {
  auto it = pure_.find(f);
  if (it != pure_.end()) return it->second;
  pure_[f] = true;  // a recursive call builds nothing by itself
  bool pure = !depsOf(f->body).impure;
  pure_[f] = pure;
  return pure;
}

// Gives each largest subexpression whose value depends on the document alone, inside an
// expression that is evaluated once per context node, a cache slot: e.g. the sum over all
// lines inside a rule that is tested for every line.
void Loader::markDocumentConstants() {
  std::vector<std::pair<const Expr*, bool>> todo;
  for (const Function& f : ss_.functions) todo.emplace_back(f.body, false);
  for (const Template& t : ss_.templates)
    if (t.body) todo.emplace_back(t.body, false);
  for (const Mode& m : ss_.modes)
    for (const Rule& r : m.rules) {
      todo.emplace_back(r.pattern, false);
      todo.emplace_back(r.action, false);
    }
  for (const GlobalVar& g : ss_.globals) todo.emplace_back(g.select, true);  // evaluated once anyway
  while (!todo.empty()) {
    auto [e, inConstant] = todo.back();
    todo.pop_back();
    const Deps& d = depsOf(e);
    bool constant = d.constantPerDocument();
    if (constant && !inConstant && d.costly) {
      Expr* m = const_cast<Expr*>(e);
      m->cacheSlot = static_cast<long>(ss_.cacheSlots++);
      m->rootKeyed = d.root;
      continue;
    }
    for (const Expr* c : e->c) todo.emplace_back(c, inConstant || constant);
    for (const auto& p : e->links->params) todo.emplace_back(p.second, inConstant || constant);
    if (e->select) todo.emplace_back(e->select, inConstant || constant);
    if (e->conversion) todo.emplace_back(e->conversion, inConstant || constant);
  }
  deps_.clear();
  pure_.clear();
}

}  // namespace quittel::schematron::detail
