// The loader's handlers of the expression kinds: each export object becomes one compiled expression.
#include "schematron/loader.hpp"

#include <algorithm>
#include <map>

namespace quittel::schematron::detail {

namespace {

// The expression kinds the engine implements: the export's name, the kind, the handler that
// compiles it, and how many operands ("C" children) it takes. A name not listed refuses the
// stylesheet.
struct KindRow {
  const char* name;
  K kind;
  // The handlers share one signature so that compile can call them through the table. The last
  // argument is the export's name for the expression, which several handlers put into their error
  // messages.
  void (Loader::*compile)(Expr*, const SefNode&, const std::string&);
  // The limits count the entries of e->c alone. Parts that a handler stores in select, conversion
  // or the link parameters are not included, so their handlers check them.
  std::size_t minOperands, maxOperands;
};
// The largest size_t, so the comparison with maxOperands can never fail.
constexpr std::size_t kAnyCount = static_cast<std::size_t>(-1);

const KindRow* kindNamed(const std::string& name) {
  static const KindRow rows[] = {
    {"str", K::Str, &Loader::compileStr, 0, kAnyCount},
    {"int", K::Int, &Loader::compileInt, 0, kAnyCount},
    {"dec", K::Dec, &Loader::compileDec, 0, kAnyCount},
    {"true", K::True, &Loader::compilePlain, 0, kAnyCount},
    {"false", K::False, &Loader::compilePlain, 0, kAnyCount},
    {"empty", K::Empty, &Loader::compilePlain, 0, kAnyCount},
    {"sequence", K::Sequence, &Loader::compilePlain, 0, kAnyCount},
    {"dot", K::Dot, &Loader::compilePlain, 0, 0},
    {"root", K::Root, &Loader::compilePlain, 0, 0},
    {"varRef", K::VarRef, &Loader::compileVarRef, 0, kAnyCount},
    {"gVarRef", K::GVarRef, &Loader::compileGVarRef, 0, kAnyCount},
    {"supplied", K::Supplied, &Loader::compileVarRef, 0, kAnyCount},
    {"let", K::Let, &Loader::compileLet, 0, kAnyCount},
    {"forEach", K::ForEach, &Loader::compilePlain, 2, 2},
    {"for", K::For, &Loader::compileLet, 0, kAnyCount},
    {"every", K::Every, &Loader::compileLet, 0, kAnyCount},
    {"some", K::Some, &Loader::compileLet, 0, kAnyCount},
    {"filter", K::Filter, &Loader::compileFilter, 0, kAnyCount},
    {"first", K::First, &Loader::compilePlain, 1, 1},
    {"lastOf", K::LastOf, &Loader::compilePlain, 1, 1},
    {"subscript", K::Subscript, &Loader::compilePlain, 2, 2},
    {"to", K::To, &Loader::compilePlain, 2, 2},
    {"slash", K::Slash, &Loader::compilePlain, 2, 2},
    {"docOrder", K::DocOrder, &Loader::compilePlain, 1, 1},
    {"union", K::Union, &Loader::compileGc, 2, 2},
    {"axis", K::Axis, &Loader::compileAxis, 0, kAnyCount},
    {"att", K::Att, &Loader::compileAtt, 0, kAnyCount},
    {"attVal", K::AttVal, &Loader::compileAttVal, 0, kAnyCount},
    {"elem", K::Elem, &Loader::compileAtt, 0, kAnyCount},
    {"comment", K::Comment, &Loader::compilePlain, 1, 1},
    {"valueOf", K::ValueOf, &Loader::compilePlain, 1, 1},
    {"mergeAdj", K::MergeAdj, &Loader::compilePlain, 1, 1},
    {"data", K::Data, &Loader::compilePlain, 1, 1},
    {"fn", K::Fn, &Loader::compileFn, 0, kAnyCount},
    {"ufCall", K::UfCall, &Loader::compileUfCall, 0, kAnyCount},
    {"choose", K::Choose, &Loader::compilePlain, 0, kAnyCount},
    {"and", K::And, &Loader::compilePlain, 2, 2},
    {"or", K::Or, &Loader::compilePlain, 2, 2},
    {"gc", K::Gc, &Loader::compileGc, 2, 2},
    {"vc", K::Vc, &Loader::compileGc, 2, 2},
    {"compareToInt", K::CompareToInt, &Loader::compileGc, 1, 1},
    {"compareToString", K::CompareToString, &Loader::compileGc, 1, 1},
    {"arith", K::Arith, &Loader::compileGc, 2, 2},
    {"cast", K::Cast, &Loader::compileCast, 1, 1},
    {"castable", K::Castable, &Loader::compileCast, 1, 1},
    {"instance", K::Instance, &Loader::compileInstance, 1, 1},
    {"treat", K::Treat, &Loader::compileTreat, 1, 1},
    {"check", K::Check, &Loader::compileCheck, 1, 1},
    {"cvUntyped", K::CvUntyped, &Loader::compileCvUntyped, 1, 1},
    {"convert", K::Convert, &Loader::compileConvert, 1, 1},
    {"atomSing", K::AtomSing, &Loader::compileCheck, 1, 1},
    {"homCheck", K::HomCheck, &Loader::compilePlain, 1, 1},
    {"applyT", K::ApplyT, &Loader::compileApplyT, 0, kAnyCount},
    {"nextMatch", K::NextMatch, &Loader::compileApplyT, 0, kAnyCount},
    {"callT", K::CallT, &Loader::compileApplyT, 0, kAnyCount},
    {"nodeNum", K::NodeNum, &Loader::compileNodeNum, 0, kAnyCount},
    {"numSeqFmt", K::NumSeqFmt, &Loader::compileNumSeqFmt, 0, kAnyCount},
    {"doc", K::Doc, &Loader::compilePlain, 1, 1},
    {"param", K::Param, &Loader::compileParam, 0, kAnyCount},
    {"p.nodeTest", K::PNodeTest, &Loader::compilePNodeTest, 0, kAnyCount},
    {"p.withUpper", K::PWithUpper, &Loader::compilePWithUpper, 0, kAnyCount},
    {"p.withPredicate", K::PWithPredicate, &Loader::compilePlain, 2, 2},
    {"p.venn", K::PVenn, &Loader::compileGc, 2, 2},
    {"p.nodeSet", K::PNodeSet, &Loader::compilePlain, 1, 1},
  };
  // Built once, on the first call, with pointers into the static rows; a returned row therefore
  // stays valid for the rest of the program. Should a name appear twice in rows, emplace would
  // keep the first.
  static const std::unordered_map<std::string, const KindRow*> byName = [] {
    std::unordered_map<std::string, const KindRow*> m;
    for (const KindRow& r : rows) m.emplace(r.name, &r);
    return m;
  }();
  auto it = byName.find(name);
  return it == byName.end() ? nullptr : it->second;
}

}  // namespace

// Answers from the same limits as compile, but by kind instead of by name. It looks at the count
// alone: the even count of a choose and the counts that single handlers demand are not part of the
// answer.
bool operandCountFits(K k, std::size_t count) {
  static const std::vector<const KindRow*> byKind = [] {
    std::vector<const KindRow*> v;
    for (const char* name : {"str", "int", "dec", "true", "false", "empty", "sequence", "dot", "root", "varRef",
                             "gVarRef", "supplied", "let", "forEach", "for", "every", "some", "filter", "first",
                             "lastOf", "subscript", "to", "slash", "docOrder", "union", "axis", "att", "attVal",
                             "elem", "comment", "valueOf", "mergeAdj", "data", "fn", "ufCall", "choose", "and", "or",
                             "gc", "vc", "compareToInt", "compareToString", "arith", "cast", "castable", "instance",
                             "treat", "check", "cvUntyped", "convert", "atomSing", "homCheck", "applyT", "nextMatch",
                             "callT", "nodeNum", "numSeqFmt", "doc", "param", "p.nodeTest", "p.withUpper",
                             "p.withPredicate", "p.venn", "p.nodeSet"}) {
      const KindRow* r = kindNamed(name);
      // Each name listed above must also have a row in kindNamed, because the row is used without
      // a null check. A kind with a row but no name in this list is reported as not fitting for
      // any count.
      auto i = static_cast<std::size_t>(r->kind);
      if (v.size() <= i) v.resize(i + 1, nullptr);
      v[i] = r;
    }
    return v;
  }();
  auto i = static_cast<std::size_t>(k);
  // Gaps in the table are null pointers and mean that no count fits.
  if (i >= byKind.size() || !byKind[i]) return false;
  return count >= byKind[i]->minOperands && count <= byKind[i]->maxOperands;
}

// Compiles a constant pattern once at load time instead of at each evaluation. It reads the
// operands, so e->fn and e->c must be set before the call.
void attachRegex(Expr* e) {
  if ((e->fn == Fn::Matches || e->fn == Fn::Replace || e->fn == Fn::Tokenize) && e->c.size() >= 2) {
    // The flags are the fourth argument of replace, which has the replacement string before them,
    // and the third of matches and tokenize. For matches($x, 'a+', 'i') the index is 2 and the
    // flags are "i"; without a third argument they are empty.
    std::size_t flagsArg = e->fn == Fn::Replace ? 3 : 2;
    bool constFlags = e->c.size() <= flagsArg || e->c[flagsArg]->k == K::Str;
    if (e->c[1]->k == K::Str && constFlags) {
      std::string flags = e->c.size() > flagsArg ? e->c[flagsArg]->literal->s : std::string();
      try {
        e->links.edit().regex = Regex::compile(e->c[1]->literal->s, flags);
      } catch (const RegexError&) {
        // Left to run time, where the error belongs to the one evaluation that reaches it.
      }
    }
  }
}

// Handlers call back into compile for their parts, so the export's tree is compiled by recursion.
Expr* Loader::compile(const SefNode& j) {
  // The counter falls again in the destructor, so it is also restored when a handler throws. The
  // limit bounds the recursion, which would otherwise grow with the nesting of the export until
  // the call stack ran out.
  struct Nesting {
    std::size_t& d;
    explicit Nesting(std::size_t& depth) : d(depth) {
      if (++d > 1000) throw LoadError("the stylesheet export is nested too deeply");
    }
    ~Nesting() { --d; }
  } nesting(nesting_);
  std::string n = attr(j, "N");
  const KindRow* row = kindNamed(n);
  if (!row) throw LoadError("unsupported expression '" + n + "'");
  // The kind is set before the handler runs, because handlers that serve several kinds, such as
  // compileGc and compileApplyT, branch on e->k.
  Expr* e = make(row->kind);
  e->errCode = diagCode(j);
  (this->*row->compile)(e, j, n);
  // Checked after the handler, when e->c is filled. Later code such as shortenDescendantStep can
  // then index the operands without looking at their number.
  if (e->c.size() < row->minOperands || e->c.size() > row->maxOperands)
    throw LoadError("malformed '" + n + "' with " + std::to_string(e->c.size()) + " operands");
  // The operands of a choose come in pairs, so an odd count means that one half is missing. The
  // table's limits cannot express this.
  if (e->k == K::Choose && e->c.size() % 2 != 0) throw LoadError("malformed 'choose'");
  // Comes last because it reads both operands and the steps below them, and changes the path in
  // place.
  if (e->k == K::Slash) shortenDescendantStep(e);
  return e;
}

void Loader::compileChildren(Expr* e, const SefNode& j) {
  const auto& kids = children(j);
  // The children reserve their own operand lists while they are compiled, so this list is
  // collected locally first and gets its space once all of them are done. The order of the export
  // is kept, and handlers and evaluation rely on it to tell operands apart by index.
  std::vector<Expr*> operands;
  operands.reserve(kids.size());
  for (const SefNode& c : kids) operands.push_back(compile(c));
  e->c = ss_.exprs.operands(operands.size());
  std::copy(operands.begin(), operands.end(), e->c.begin());
}

void Loader::compileStr(Expr* e, const SefNode& j, const std::string&) {
  e->literal = makeString(attr(j, "val"));
}

void Loader::compileInt(Expr* e, const SefNode& j, const std::string&) {
  auto q = parseInteger(attr(j, "val"));
  // A literal that does not parse refuses the whole stylesheet at load time, so evaluation finds a
  // ready value in e->literal.
  if (!q) throw LoadError("bad integer literal");
  e->literal = makeInteger(*q);
}

void Loader::compileDec(Expr* e, const SefNode& j, const std::string&) {
  auto q = parseDecimal(attr(j, "val"));
  if (!q) throw LoadError("bad decimal literal");
  e->literal = makeDecimal(*q);
}

void Loader::compileVarRef(Expr* e, const SefNode& j, const std::string&) {
  e->slot = attrLong(j, "slot");
  e->s = attrView(j, "name");
  // Serves varRef and supplied. A negative slot names no place for a variable, so it is refused
  // before evaluation can use it.
  if (e->slot < 0) throw LoadError("variable reference without slot");
}

void Loader::compileGVarRef(Expr* e, const SefNode& j, const std::string&) {
  long id = bound(attrLong(j, "bSlot"));
  // The lookup needs the global to be entered in globals_ already, so the globals must be
  // registered before the expressions that refer to them are compiled.
  auto g = globals_.find(id);
  if (g == globals_.end()) throw LoadError("global variable reference to a missing component");
  e->links.edit().global = g->second;
}

void Loader::compileLet(Expr* e, const SefNode& j, const std::string& n) {
  e->slot = attrLong(j, "slot");
  compileChildren(e, j);
  // Shared by let, for, every and some. The first operand is the value or sequence that is bound
  // and is evaluated outside the binding; the second is the body, which sees the variable in this
  // slot. The table sets no limit for these kinds, so the count is checked here.
  if (e->c.size() != 2 || e->slot < 0) throw LoadError("malformed '" + n + "'");
}

void Loader::compileAxis(Expr* e, const SefNode& j, const std::string&) {
  static const std::map<std::string, Axis> axes = {
      {"child", Axis::Child}, {"attribute", Axis::Attribute}, {"parent", Axis::Parent}, {"self", Axis::Self},
      {"descendant", Axis::Descendant}, {"descendant-or-self", Axis::DescendantOrSelf},
      {"ancestor", Axis::Ancestor}, {"ancestor-or-self", Axis::AncestorOrSelf},
      {"following-sibling", Axis::FollowingSibling}, {"preceding-sibling", Axis::PrecedingSibling},
      {"following", Axis::Following}, {"preceding", Axis::Preceding}};
  auto a = axes.find(attr(j, "name"));
  if (a == axes.end()) throw LoadError("unsupported axis '" + attr(j, "name") + "'");
  e->axis = a->second;
  std::string_view t = attrView(j, "nodeTest");
  // Drops one leading occurrence character, since parseNodeTest is to get the bare test. Just the
  // first character is looked at: a text that starts with "?" loses that sign and is otherwise
  // passed on unchanged.
  if (!t.empty() && std::string_view("1?*+0").find(t[0]) != std::string_view::npos) t.remove_prefix(1);
  e->test = ss_.tests.keep(parseNodeTest(t, ss_.strings));
}

void Loader::compileAtt(Expr* e, const SefNode& j, const std::string& n) {
  std::string_view name = attrView(j, "name");
  std::string_view nsuri = attrView(j, "nsuri");
  auto colon = name.find(':');
  // A name written as Q{uri}local carries its own namespace, which replaces the nsuri attribute.
  // For "Q{urn:x}line" the brace closes at index 7, so the namespace is the 5 characters from
  // index 2, "urn:x", and the name is "line".
  if (name.substr(0, 2) == "Q{") {
    auto close = name.find('}');
    if (close == std::string_view::npos) throw LoadError("malformed name in '" + n + "'");
    nsuri = name.substr(2, close - 2);
    name = name.substr(close + 1);
    // The colon found earlier may belong to the URI, as in "urn:x", and must not be taken for the
    // end of a prefix.
    colon = std::string_view::npos;
  }
  if (colon != std::string_view::npos) {
    // For "cbc:ID" the prefix "cbc" goes to s2 and the local name "ID" to s.
    e->s2 = name.substr(0, colon);
    e->s = name.substr(colon + 1);
  } else {
    e->s = name;
  }
  // This test has just its uri set: it carries the namespace of the node to be built and is not a
  // test to match nodes with.
  NodeTest ns;
  ns.uri = nsuri;
  e->test = ss_.tests.keep(ns);
  // An attribute without a prefix is in no namespace, so one that has a namespace needs a prefix.
  // An element can do without, because a default namespace applies to it.
  if (!nsuri.empty() && e->s2.empty() && e->k == K::Att) e->s2 = "ns0";
  compileChildren(e, j);
  if (e->c.size() != 1) throw LoadError("malformed '" + n + "'");
}

void Loader::compileAttVal(Expr* e, const SefNode& j, const std::string&) {
  std::string_view name = attrView(j, "name");
  auto close = name.find('}');
  // Only the Q{uri}local form is accepted, so the namespace is always explicit, even when it is
  // empty as in "Q{}id".
  if (name.substr(0, 2) != "Q{" || close == std::string_view::npos)
    throw LoadError("unsupported attribute name '" + std::string(name) + "'");
  NodeTest t;
  t.uri = name.substr(2, close - 2);
  t.local = name.substr(close + 1);
  // "Q{}id" gives the key "{}id", which evalPath compares with the key of each attribute. The
  // joined text is a temporary, so the string store has to keep it.
  t.key = ss_.strings.keep("{" + std::string(t.uri) + "}" + std::string(t.local));
  e->test = ss_.tests.keep(t);
}

void Loader::compileFn(Expr* e, const SefNode& j, const std::string&) {
  std::string name = attr(j, "name");
  const FnInfo* f = functionNamed(name);
  if (!f) throw LoadError("unsupported function '" + name + "'");
  e->fn = f->fn;
  compileChildren(e, j);
  // The table allows any number of operands for fn, since the limits differ from function to
  // function and come from its FnInfo.
  if (e->c.size() < f->minArgs || e->c.size() > f->maxArgs)
    throw LoadError("function '" + name + "' with " + std::to_string(e->c.size()) + " arguments");
  // Must follow compileChildren, because the pattern and the flags are read from the compiled
  // operands.
  attachRegex(e);
}

void Loader::compileUfCall(Expr* e, const SefNode& j, const std::string&) {
  long id = bound(attrLong(j, "bSlot"));
  // The function must be in funcs_ before any call of it is compiled. For a function that calls
  // itself, this means before its own body is compiled.
  auto f = funcs_.find(id);
  if (f == funcs_.end()) throw LoadError("call of a missing function '" + attr(j, "name") + "'");
  e->links.edit().function = f->second;
  e->s = attrView(j, "name");
  compileChildren(e, j);
}

// Serves the comparisons, arithmetic, unions and p.venn, which all carry an "op" attribute. The
// operator is resolved to an enum here, so an unknown one refuses the stylesheet instead of
// failing during evaluation.
void Loader::compileGc(Expr* e, const SefNode& j, const std::string&) {
  e->s = attrView(j, "op");
  if (e->k == K::Gc || e->k == K::Vc || e->k == K::CompareToInt || e->k == K::CompareToString) {
    auto op = compOpNamed(e->s);
    if (!op) throw LoadError("unsupported comparison operator '" + std::string(e->s) + "'");
    e->comp = *op;
  }
  if (e->k == K::Arith) {
    auto op = arithOpNamed(e->s);
    if (!op) throw LoadError("unsupported arithmetic operator '" + std::string(e->s) + "'");
    e->arith = *op;
  }
  // Accepts a missing comparer, the codepoint collation, or a name that starts with CAVC. Any
  // other collation could order or equate strings differently, so it is refused rather than
  // ignored.
  if (e->k == K::Gc || e->k == K::Vc || e->k == K::CompareToString) {
    std::string comp = attr(j, "comp");
    if (!comp.empty() && comp.find("collation/codepoint") == std::string::npos && comp.rfind("CAVC", 0) != 0)
      throw LoadError("unsupported comparer '" + comp + "'");
  }
  // The right-hand side of compareToInt and compareToString is a constant in the "val" attribute.
  // It is kept in e->literal, which is why these kinds take one operand and not two.
  if (e->k == K::CompareToInt) {
    auto q = parseInteger(attr(j, "val"));
    if (!q) throw LoadError("bad integer in comparison");
    e->literal = makeInteger(*q);
  }
  if (e->k == K::CompareToString) e->literal = makeString(attr(j, "val"));
  // The evaluation of a union does not look at the operator, so intersect or except has to be
  // stopped here or it would be computed as a union.
  if ((e->k == K::Union || e->k == K::PVenn) && e->s != "|" && e->s != "union")
    throw LoadError("unsupported set operator '" + std::string(e->s) + "'");
  compileChildren(e, j);
}

void Loader::compileCast(Expr* e, const SefNode& j, const std::string&) {
  e->target = atomicCode(attr(j, "as"));
  e->s = attrView(j, "flags");
  compileChildren(e, j);
}

void Loader::compileInstance(Expr* e, const SefNode& j, const std::string&) {
  e->type = parseSeqType(attrView(j, "of"), ss_.strings);
  compileChildren(e, j);
}

void Loader::compileTreat(Expr* e, const SefNode& j, const std::string&) {
  e->type = parseSeqType(attrView(j, "as"), ss_.strings);
  compileChildren(e, j);
}

void Loader::compileCheck(Expr* e, const SefNode& j, const std::string&) {
  std::string card = attr(j, "card");
  // The length is tested first, so card[0] is read from a string of exactly one character. The
  // handler serves check and atomSing alike.
  if (card.size() != 1 || std::string_view("?1+*0").find(card[0]) == std::string_view::npos)
    throw LoadError("unsupported cardinality '" + card + "'");
  e->card = card[0];
  compileChildren(e, j);
}

void Loader::compileCvUntyped(Expr* e, const SefNode& j, const std::string&) {
  e->target = atomicCode(attr(j, "to"));
  compileChildren(e, j);
}

void Loader::compileConvert(Expr* e, const SefNode& j, const std::string&) {
  e->target = atomicCode(attr(j, "to"));
  // The source type is optional; without a "from" attribute e->from keeps the value it was made
  // with.
  if (!attr(j, "from").empty()) e->from = atomicCode(attr(j, "from"));
  compileChildren(e, j);
}

// Compiles the parts by itself instead of through compileChildren: e->c stays empty, parameters go
// to the links and the selection to e->select.
void Loader::compileApplyT(Expr* e, const SefNode& j, const std::string& n) {
  const auto& kids = children(j);
  if (e->k == K::ApplyT) {
    long b = attrLong(j, "bSlot");
    // -1 stands for the current mode and is tested before bound() sees the number. Any other value
    // has to name a mode that is already registered in modes_.
    if (b == -1) {
      e->currentMode = true;
    } else {
      auto m = modes_.find(bound(b));
      if (m == modes_.end()) throw LoadError("apply-templates to a missing mode");
      e->links.edit().mode = m->second;
    }
  }
  if (e->k == K::CallT) {
    auto t = templates_.find(bound(attrLong(j, "bSlot")));
    if (t == templates_.end()) throw LoadError("call of a missing template '" + attr(j, "name") + "'");
    e->links.edit().tmpl = t->second;
  }
  for (const SefNode& c : kids) {
    std::string cn = attr(c, "N");
    if (cn == "withParam") {
      // Tunnel parameters are marked by a "t" in the flags. They are refused, since passing one on
      // as an ordinary parameter would change what the called templates see.
      if (attr(c, "flags").find('t') != std::string::npos) throw LoadError("unsupported tunnel parameter");
      const auto& v = children(c);
      if (v.size() != 1) throw LoadError("malformed withParam");
      e->links.edit().params.emplace_back(attrView(c, "name"), compile(v[0]));
    } else if (role(c) == "select") {
      e->select = compile(c);
    } else {
      // A part that is neither a parameter nor the selection refuses the stylesheet, so nothing in
      // the export is dropped silently.
      throw LoadError("unsupported '" + cn + "' in '" + n + "'");
    }
  }
  if (e->k == K::ApplyT && !e->select) throw LoadError("apply-templates without select");
}

void Loader::compileParam(Expr* e, const SefNode& j, const std::string&) {
  const auto& kids = children(j);
  e->slot = attrLong(j, "slot");
  e->s = attrView(j, "name");
  for (const SefNode& c : kids) {
    // Both parts are optional and stay null when absent. They are told apart by their role and not
    // by their position.
    if (role(c) == "select")
      e->select = compile(c);
    else if (role(c) == "conversion")
      e->conversion = compile(c);
    else
      throw LoadError("unsupported part of a parameter");
  }
  if (attr(j, "flags").find('t') != std::string::npos) throw LoadError("unsupported tunnel parameter");
  if (e->slot < 0) throw LoadError("parameter without slot");
}

void Loader::compileNodeNum(Expr* e, const SefNode& j, const std::string&) {
  const auto& kids = children(j);
  e->s = attrView(j, "level");
  if (e->s != "single" && e->s != "multi") throw LoadError("unsupported xsl:number level '" + std::string(e->s) + "'");
  Expr* sel = nullptr;
  Expr* count = nullptr;
  for (const SefNode& c : kids) {
    if (role(c) == "select")
      sel = compile(c);
    else if (role(c) == "count")
      checkPattern(count = compile(c));
    else
      throw LoadError("unsupported part of xsl:number '" + role(c) + "'");
  }
  e->select = sel;
  // The count pattern is stored in the conversion field, which has no other use for this kind.
  // Either field may be null when the export leaves the part out.
  e->conversion = count;
}

void Loader::compileNumSeqFmt(Expr* e, const SefNode& j, const std::string&) {
  const auto& kids = children(j);
  Expr* value = nullptr;
  for (const SefNode& c : kids) {
    std::string r = role(c);
    Expr* x = compile(c);
    if (r == "value")
      value = x;
    else if (r == "format" || r == "startAt") {
      // Format and start value are accepted when they are the literal "1" and are then not stored,
      // so evaluation can assume them. Anything else, even an expression that would yield "1", is
      // refused.
      if (x->k != K::Str || x->literal->s != "1") throw LoadError("unsupported xsl:number " + r);
    } else {
      throw LoadError("unsupported part of xsl:number '" + r + "'");
    }
  }
  if (!value) throw LoadError("xsl:number without value");
  e->select = value;
}

void Loader::compilePNodeTest(Expr* e, const SefNode& j, const std::string&) {
  // Unlike the nodeTest of an axis, the text is parsed whole, without removing a leading
  // occurrence character.
  e->test = ss_.tests.keep(parseNodeTest(attrView(j, "test"), ss_.strings));
}

void Loader::compilePWithUpper(Expr* e, const SefNode& j, const std::string&) {
  // Tells where the upper pattern is looked for, seen from the matched node. Only these three
  // upward axes are accepted.
  std::string a = attr(j, "axis");
  if (a == "parent")
    e->axis = Axis::Parent;
  else if (a == "ancestor")
    e->axis = Axis::Ancestor;
  else if (a == "ancestor-or-self")
    e->axis = Axis::AncestorOrSelf;
  else
    throw LoadError("unsupported pattern axis '" + a + "'");
  compileChildren(e, j);
  if (e->c.size() != 2) throw LoadError("malformed pattern");
}

void Loader::compileFilter(Expr* e, const SefNode& j, const std::string&) {
  e->s = attrView(j, "flags");
  compileChildren(e, j);
  // The first operand is the sequence to be filtered and the second the predicate, as evalPath and
  // shortenDescendantStep read them.
  if (e->c.size() != 2) throw LoadError("malformed filter");
}

void Loader::compilePlain(Expr* e, const SefNode& j, const std::string& n) {
  const auto& kids = children(j);
  for (const SefNode& c : kids) {
    // These children are no expressions of their own, so compile would refuse them anyway; caught
    // here, the message also names the expression they stand in. The number of operands is left to
    // the check in compile.
    std::string cn = attr(c, "N");
    if (cn == "withParam" || cn == "arg") throw LoadError("unsupported '" + cn + "' in '" + n + "'");
  }
  compileChildren(e, j);
}

}  // namespace quittel::schematron::detail
