// The loader's first part: components, modes with their rules, and the match patterns.
#include "schematron/loader.hpp"

#include <algorithm>

namespace quittel::schematron::detail {

// Compiles the form, releasing each component's part of it once compiled.
void Loader::load(SefNode& root) {
  // Components refer to each other by id, in any order. So the work goes in three passes: collect
  // the declarations, allocate an object for each, and only then compile the bodies, when every
  // object has its address.
  if (attr(root, "N") != "package") throw LoadError("the stylesheet export has no package");
  // First pass: components and their declarations.
  for (SefNode& co : root.kids) {
    std::string n = attr(co, "N");
    if (n == "co") {
      Component comp;
      long id = attrLong(co, "id");
      std::string binds = attr(co, "binds");
      std::size_t pos = 0;
      // Repeated blanks give empty tokens, which are skipped: "4  9" yields 4 and 9. The order
      // matters, since bound() picks an entry by its position.
      while (pos < binds.size()) {
        auto sp = binds.find(' ', pos);
        std::string tok = binds.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos);
        if (!tok.empty()) comp.binds.push_back(std::strtol(tok.c_str(), nullptr, 10));
        if (sp == std::string::npos) break;
        pos = sp + 1;
      }
      const auto& kids = children(co);
      if (kids.empty()) throw LoadError("empty component");
      // Points into the export's tree, so the tree must stay as it is until this component has
      // been compiled.
      comp.decl = &kids[0];
      comp.owner = &co;
      comp.kind = attr(kids[0], "N");
      comps_[id] = comp;
    } else if (n == "overridden" || n == "output" || n == "decimalFormat") {
      continue;
    } else {
      throw LoadError("unsupported declaration '" + n + "'");
    }
  }
  // Allocate the objects components refer to.
  for (auto& [id, comp] : comps_) {
    const SefNode& d = *comp.decl;
    if (comp.kind == "function") {
      ss_.functions.emplace_back();
      // Addresses of elements are kept while more are added, so the stylesheet's containers must
      // not move their elements as they grow.
      funcs_[id] = &ss_.functions.back();
    } else if (comp.kind == "template") {
      ss_.templates.emplace_back();
      templates_[id] = &ss_.templates.back();
    } else if (comp.kind == "mode") {
      ss_.modes.emplace_back();
      ss_.modes.back().index = ss_.modes.size() - 1;
      modes_[id] = &ss_.modes.back();
      modes_[id]->name = attr(d, "name");
      // The mode without a name is the one processing starts in; its absence is reported after the
      // last pass.
      if (modes_[id]->name.empty()) ss_.initialMode = modes_[id];
    } else if (comp.kind == "globalVariable" || comp.kind == "globalParam") {
      ss_.globals.emplace_back();
      globals_[id] = &ss_.globals.back();
      globals_[id]->index = ss_.globals.size() - 1;
    } else {
      throw LoadError("unsupported component '" + comp.kind + "'");
    }
  }
  for (auto& [id, comp] : comps_) {
    // bound() resolves binding slots against cur_, so it has to be set before anything of this
    // component is compiled.
    cur_ = &comp;
    const SefNode& d = *comp.decl;
    if (comp.kind == "function") {
      Function& f = *funcs_[id];
      f.name = attr(d, "name");
      f.slots = static_cast<std::size_t>(attrLong(d, "slots", 0));
      for (const SefNode& c : children(d)) {
        // Each arg child only raises the arity; any other child is compiled as the body. Two args
        // and an expression give arity 2.
        if (attr(c, "N") == "arg")
          ++f.arity;
        else
          f.body = compile(c);
      }
      if (!f.body) throw LoadError("function without body");
    } else if (comp.kind == "template") {
      Template& t = *templates_[id];
      t.name = attr(d, "name");
      t.slots = static_cast<std::size_t>(attrLong(d, "slots", 0));
      for (const SefNode& c : children(d)) t.body = compile(c);
    } else if (comp.kind == "mode") {
      loadMode(*modes_[id], d);
    } else {
      GlobalVar& g = *globals_[id];
      g.name = attr(d, "name");
      g.slots = static_cast<std::size_t>(attrLong(d, "slots", 0));
      const auto& kids = children(d);
      if (kids.empty()) throw LoadError("global variable without value");
      g.select = compile(kids[0]);
    }
    // Swapping with an empty vector frees the memory, which clear() need not do. It destroys the
    // node d refers to, so it must stay after the last use of d, and decl is reset for the same
    // reason.
    std::vector<SefNode>().swap(comp.owner->kids);
    comp.decl = nullptr;
  }
  if (!ss_.initialMode) throw LoadError("the stylesheet has no unnamed mode");
  markDocumentConstants();
}

long Loader::bound(long bSlot) const {
  // The sign is tested before the cast. With binds 4 and 9, slot 1 gives 9, the id of the
  // component meant.
  if (bSlot < 0 || static_cast<std::size_t>(bSlot) >= cur_->binds.size()) throw LoadError("component binding out of range");
  return cur_->binds[static_cast<std::size_t>(bSlot)];
}

void Loader::loadMode(Mode& m, const SefNode& d) {
  // Only "TC" or a missing attribute is accepted; any other value stops the load.
  if (attr(d, "onNo") != "TC" && !attr(d, "onNo").empty())
    throw LoadError("unsupported mode behaviour '" + attr(d, "onNo") + "'");
  for (const SefNode& tr : children(d)) {
    if (attr(tr, "N") != "templateRule") throw LoadError("unsupported mode member '" + attr(tr, "N") + "'");
    Rule r;
    r.rank = attrLong(tr, "rank", 0);
    r.seq = attrLong(tr, "seq", 0);
    r.slots = static_cast<std::size_t>(attrLong(tr, "slots", 0));
    for (const SefNode& c : children(tr)) {
      std::string ro = role(c);
      if (ro == "match")
        r.pattern = compile(c);
      else if (ro == "action")
        r.action = compile(c);
    }
    // Must come before the next two calls, which follow the pattern pointer without a null check.
    if (!r.pattern || !r.action) throw LoadError("template rule without match or action");
    checkPattern(r.pattern);
    patternInfo(r.pattern, r.kinds, r.hasName, r.uri, r.local);
    m.rules.push_back(std::move(r));
  }
  // Only after the last rule is added: the index keeps pointers into m.rules, which further growth
  // could invalidate.
  indexRules(m);
}

void indexRules(Mode& m) {
  // Lowest rank first; rules of equal rank keep their order. Expects byName and generic to be
  // empty, since a second call would add every rule again.
  std::stable_sort(m.rules.begin(), m.rules.end(), [](const Rule& a, const Rule& b) { return a.rank < b.rank; });
  for (std::size_t i = 0; i < m.rules.size(); ++i) m.rules[i].index = i;
  // All names are entered before any rule is listed, so that a rule without a name also reaches
  // the lists of names that first occur in later rules.
  for (const Rule& r : m.rules)
    if (r.hasName) m.byName.try_emplace("{" + r.uri + "}" + r.local);
  for (const Rule& r : m.rules) {
    if (r.hasName) {
      m.byName["{" + r.uri + "}" + r.local].push_back(&r);
      continue;
    }
    // With rule 0 matching any element and rule 1 matching a, the list for a holds 0 and 1, while
    // generic holds only 0. An element's name list is thus complete by itself.
    m.generic.push_back(&r);
    if (r.kinds & kindBit(NodeKind::Element))
      for (auto& [key, list] : m.byName) list.push_back(&r);
  }
  for (auto& [key, list] : m.byName)
    std::stable_sort(list.begin(), list.end(), [](const Rule* a, const Rule* b) { return a->index < b->index; });
}

void checkPattern(const Expr* p) {
  switch (p->k) {
    case K::PNodeTest:
    case K::PNodeSet: return;
    // Only the first child is checked as a pattern here.
    case K::PWithPredicate: checkPattern(p->c[0]); return;
    case K::PWithUpper:
    case K::PVenn:
      checkPattern(p->c[0]);
      checkPattern(p->c[1]);
      return;
    default: throw LoadError("unsupported pattern 'kind " + std::to_string(static_cast<int>(p->k)) + "'");
  }
}

// Which nodes a pattern can match at all, for the rule index.
void Loader::patternInfo(const Expr* p, unsigned& kinds, bool& hasName, std::string& uri, std::string& local) {
  switch (p->k) {
    case K::PNodeTest:
      kinds = p->test->kinds;
      // The name index serves elements only, so a named test for another kind, or one for any
      // local name, counts as having no name.
      hasName = p->test->hasName && !p->test->anyLocal && p->test->kinds == kindBit(NodeKind::Element);
      uri = p->test->uri;
      local = p->test->local;
      return;
    case K::PWithUpper:
    // Only the first child is consulted. The result may be too wide but must never be too narrow,
    // or the index would hide a matching rule.
    case K::PWithPredicate: patternInfo(p->c[0], kinds, hasName, uri, local); return;
    case K::PVenn: {
      unsigned k1, k2;
      bool h1, h2;
      std::string u1, l1, u2, l2;
      patternInfo(p->c[0], k1, h1, u1, l1);
      patternInfo(p->c[1], k2, h2, u2, l2);
      kinds = k1 | k2;
      // A name survives only if both sides have the same one: a pattern for a or b has none and
      // goes to the generic rules. uri and local mean something only when hasName is true.
      hasName = h1 && h2 && u1 == u2 && l1 == l2;
      uri = u1;
      local = l1;
      return;
    }
    default:
      // All six low kind bits and no name, the widest answer. After checkPattern() only PNodeSet
      // gets here.
      kinds = 0x3F;
      hasName = false;
      return;
  }
}

// The stylesheet owns the expression; callers hold only its address.
Expr* Loader::make(K k) {
  Expr& e = ss_.exprs.emplace_back();
  e.k = k;
  return &e;
}

}  // namespace quittel::schematron::detail
