// The loader's handlers of the expression kinds: each export object becomes one compiled expression.
#include "schematron/loader.hpp"

#include <algorithm>
#include <map>

namespace quittel::schematron::detail {

namespace {

const std::unordered_map<std::string, K>& kindNames() {
  static const std::unordered_map<std::string, K> m = {
      {"str", K::Str}, {"int", K::Int}, {"dec", K::Dec}, {"true", K::True}, {"false", K::False},
      {"empty", K::Empty}, {"sequence", K::Sequence}, {"dot", K::Dot}, {"root", K::Root}, {"varRef", K::VarRef},
      {"gVarRef", K::GVarRef}, {"supplied", K::Supplied}, {"let", K::Let}, {"forEach", K::ForEach},
      {"for", K::For}, {"every", K::Every}, {"some", K::Some}, {"filter", K::Filter}, {"first", K::First},
      {"lastOf", K::LastOf}, {"subscript", K::Subscript}, {"to", K::To}, {"slash", K::Slash},
      {"docOrder", K::DocOrder}, {"union", K::Union}, {"axis", K::Axis}, {"att", K::Att}, {"attVal", K::AttVal},
      {"elem", K::Elem}, {"comment", K::Comment}, {"valueOf", K::ValueOf}, {"mergeAdj", K::MergeAdj},
      {"data", K::Data}, {"fn", K::Fn}, {"ufCall", K::UfCall}, {"choose", K::Choose}, {"and", K::And},
      {"or", K::Or}, {"gc", K::Gc}, {"vc", K::Vc}, {"compareToInt", K::CompareToInt},
      {"compareToString", K::CompareToString}, {"arith", K::Arith}, {"cast", K::Cast}, {"castable", K::Castable},
      {"instance", K::Instance}, {"treat", K::Treat}, {"check", K::Check}, {"cvUntyped", K::CvUntyped},
      {"convert", K::Convert}, {"atomSing", K::AtomSing}, {"homCheck", K::HomCheck}, {"applyT", K::ApplyT},
      {"nextMatch", K::NextMatch}, {"callT", K::CallT}, {"nodeNum", K::NodeNum}, {"numSeqFmt", K::NumSeqFmt},
      {"doc", K::Doc}, {"param", K::Param}, {"p.nodeTest", K::PNodeTest}, {"p.withUpper", K::PWithUpper},
      {"p.withPredicate", K::PWithPredicate}, {"p.venn", K::PVenn}, {"p.nodeSet", K::PNodeSet},
  };
  return m;
}

}  // namespace

Expr* Loader::compile(const SefNode& j) {
  struct Nesting {
    std::size_t& d;
    explicit Nesting(std::size_t& depth) : d(depth) {
      if (++d > 1000) throw LoadError("the stylesheet export is nested too deeply");
    }
    ~Nesting() { --d; }
  } nesting(nesting_);
  std::string n = attr(j, "N");
  auto it = kindNames().find(n);
  if (it == kindNames().end()) throw LoadError("unsupported expression '" + n + "'");
  Expr* e = make(it->second);
  const auto& kids = children(j);
  auto compileKids = [&] {
    for (const SefNode& c : kids) e->c.push_back(compile(c));
  };
  e->errCode = diagCode(j);
  switch (e->k) {
    case K::Str:
      e->literal = makeString(attr(j, "val"));
      break;
    case K::Int: {
      auto q = parseInteger(attr(j, "val"));
      if (!q) throw LoadError("bad integer literal");
      e->literal = makeInteger(*q);
      break;
    }
    case K::Dec: {
      auto q = parseDecimal(attr(j, "val"));
      if (!q) throw LoadError("bad decimal literal");
      e->literal = makeDecimal(*q);
      break;
    }
    case K::VarRef:
    case K::Supplied:
      e->slot = attrLong(j, "slot");
      e->s = attr(j, "name");
      if (e->slot < 0) throw LoadError("variable reference without slot");
      break;
    case K::GVarRef: {
      long id = bound(attrLong(j, "bSlot"));
      auto g = globals_.find(id);
      if (g == globals_.end()) throw LoadError("global variable reference to a missing component");
      e->global = g->second;
      break;
    }
    case K::Let:
    case K::For:
    case K::Every:
    case K::Some:
      e->slot = attrLong(j, "slot");
      compileKids();
      if (e->c.size() != 2 || e->slot < 0) throw LoadError("malformed '" + n + "'");
      break;
    case K::Axis: {
      static const std::map<std::string, Axis> axes = {
          {"child", Axis::Child}, {"attribute", Axis::Attribute}, {"parent", Axis::Parent}, {"self", Axis::Self},
          {"descendant", Axis::Descendant}, {"descendant-or-self", Axis::DescendantOrSelf},
          {"ancestor", Axis::Ancestor}, {"ancestor-or-self", Axis::AncestorOrSelf},
          {"following-sibling", Axis::FollowingSibling}, {"preceding-sibling", Axis::PrecedingSibling},
          {"following", Axis::Following}, {"preceding", Axis::Preceding}};
      auto a = axes.find(attr(j, "name"));
      if (a == axes.end()) throw LoadError("unsupported axis '" + attr(j, "name") + "'");
      e->axis = a->second;
      std::string t = attr(j, "nodeTest");
      if (!t.empty() && std::string_view("1?*+0").find(t[0]) != std::string_view::npos) t.erase(0, 1);
      e->test = parseNodeTest(t);
      break;
    }
    case K::Att:
    case K::Elem: {
      std::string name = attr(j, "name");
      std::string nsuri = attr(j, "nsuri");
      auto colon = name.find(':');
      if (name.rfind("Q{", 0) == 0) {
        auto close = name.find('}');
        nsuri = name.substr(2, close - 2);
        name = name.substr(close + 1);
        colon = std::string::npos;
      }
      if (colon != std::string::npos) {
        e->s2 = name.substr(0, colon);
        e->s = name.substr(colon + 1);
      } else {
        e->s = name;
      }
      e->test.uri = nsuri;
      if (!nsuri.empty() && e->s2.empty() && e->k == K::Att) e->s2 = "ns0";
      compileKids();
      if (e->c.size() != 1) throw LoadError("malformed '" + n + "'");
      break;
    }
    case K::AttVal: {
      std::string name = attr(j, "name");
      if (name.rfind("Q{", 0) != 0) throw LoadError("unsupported attribute name '" + name + "'");
      auto close = name.find('}');
      e->test.uri = name.substr(2, close - 2);
      e->test.local = name.substr(close + 1);
      e->test.key = "{" + e->test.uri + "}" + e->test.local;
      break;
    }
    case K::Fn: {
      std::string name = attr(j, "name");
      const FnInfo* f = functionNamed(name);
      if (!f) throw LoadError("unsupported function '" + name + "'");
      e->fn = f->fn;
      compileKids();
      if (e->c.size() < f->minArgs || e->c.size() > f->maxArgs)
        throw LoadError("function '" + name + "' with " + std::to_string(e->c.size()) + " arguments");
      if ((e->fn == Fn::Matches || e->fn == Fn::Replace || e->fn == Fn::Tokenize) && e->c.size() >= 2) {
        std::size_t flagsArg = e->fn == Fn::Replace ? 3 : 2;
        bool constFlags = e->c.size() <= flagsArg || e->c[flagsArg]->k == K::Str;
        if (e->c[1]->k == K::Str && constFlags) {
          std::string flags = e->c.size() > flagsArg ? e->c[flagsArg]->literal->s : std::string();
          try {
            e->regex = Regex::compile(e->c[1]->literal->s, flags);
          } catch (const RegexError&) {
            // Left to run time, where the error belongs to the one evaluation that reaches it.
          }
        }
      }
      break;
    }
    case K::UfCall: {
      long id = bound(attrLong(j, "bSlot"));
      auto f = funcs_.find(id);
      if (f == funcs_.end()) throw LoadError("call of a missing function '" + attr(j, "name") + "'");
      e->function = f->second;
      e->s = attr(j, "name");
      compileKids();
      break;
    }
    case K::Gc:
    case K::Vc:
    case K::CompareToInt:
    case K::CompareToString:
    case K::Arith:
    case K::Union:
    case K::PVenn:
      e->s = attr(j, "op");
      if (e->k == K::Gc || e->k == K::Vc || e->k == K::CompareToInt || e->k == K::CompareToString) {
        auto op = compOpNamed(e->s);
        if (!op) throw LoadError("unsupported comparison operator '" + e->s + "'");
        e->comp = *op;
      }
      if (e->k == K::Arith) {
        auto op = arithOpNamed(e->s);
        if (!op) throw LoadError("unsupported arithmetic operator '" + e->s + "'");
        e->arith = *op;
      }
      if (e->k == K::Gc || e->k == K::Vc || e->k == K::CompareToString) {
        std::string comp = attr(j, "comp");
        if (!comp.empty() && comp.find("collation/codepoint") == std::string::npos && comp.rfind("CAVC", 0) != 0)
          throw LoadError("unsupported comparer '" + comp + "'");
      }
      if (e->k == K::CompareToInt) {
        auto q = parseInteger(attr(j, "val"));
        if (!q) throw LoadError("bad integer in comparison");
        e->literal = makeInteger(*q);
      }
      if (e->k == K::CompareToString) e->literal = makeString(attr(j, "val"));
      if ((e->k == K::Union || e->k == K::PVenn) && e->s != "|" && e->s != "union")
        throw LoadError("unsupported set operator '" + e->s + "'");
      compileKids();
      break;
    case K::Cast:
    case K::Castable:
      e->target = atomicCode(attr(j, "as"));
      e->s = attr(j, "flags");
      compileKids();
      break;
    case K::Instance:
      e->type = parseSeqType(attr(j, "of"));
      compileKids();
      break;
    case K::Treat:
      e->type = parseSeqType(attr(j, "as"));
      compileKids();
      break;
    case K::Check:
    case K::AtomSing: {
      std::string card = attr(j, "card");
      if (card.size() != 1 || std::string_view("?1+*0").find(card[0]) == std::string_view::npos)
        throw LoadError("unsupported cardinality '" + card + "'");
      e->card = card[0];
      compileKids();
      break;
    }
    case K::CvUntyped:
      e->target = atomicCode(attr(j, "to"));
      compileKids();
      break;
    case K::Convert:
      e->target = atomicCode(attr(j, "to"));
      if (!attr(j, "from").empty()) e->from = atomicCode(attr(j, "from"));
      compileKids();
      break;
    case K::ApplyT:
    case K::NextMatch:
    case K::CallT: {
      if (e->k == K::ApplyT) {
        long b = attrLong(j, "bSlot");
        if (b == -1) {
          e->currentMode = true;
        } else {
          auto m = modes_.find(bound(b));
          if (m == modes_.end()) throw LoadError("apply-templates to a missing mode");
          e->mode = m->second;
        }
      }
      if (e->k == K::CallT) {
        auto t = templates_.find(bound(attrLong(j, "bSlot")));
        if (t == templates_.end()) throw LoadError("call of a missing template '" + attr(j, "name") + "'");
        e->tmpl = t->second;
      }
      for (const SefNode& c : kids) {
        std::string cn = attr(c, "N");
        if (cn == "withParam") {
          if (attr(c, "flags").find('t') != std::string::npos) throw LoadError("unsupported tunnel parameter");
          const auto& v = children(c);
          if (v.size() != 1) throw LoadError("malformed withParam");
          e->params.emplace_back(attr(c, "name"), compile(v[0]));
        } else if (role(c) == "select") {
          e->select = compile(c);
        } else {
          throw LoadError("unsupported '" + cn + "' in '" + n + "'");
        }
      }
      if (e->k == K::ApplyT && !e->select) throw LoadError("apply-templates without select");
      break;
    }
    case K::Param:
      e->slot = attrLong(j, "slot");
      e->s = attr(j, "name");
      for (const SefNode& c : kids) {
        if (role(c) == "select")
          e->select = compile(c);
        else if (role(c) == "conversion")
          e->conversion = compile(c);
        else
          throw LoadError("unsupported part of a parameter");
      }
      if (attr(j, "flags").find('t') != std::string::npos) throw LoadError("unsupported tunnel parameter");
      break;
    case K::NodeNum: {
      e->s = attr(j, "level");
      if (e->s != "single" && e->s != "multi") throw LoadError("unsupported xsl:number level '" + e->s + "'");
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
      e->conversion = count;
      break;
    }
    case K::NumSeqFmt: {
      Expr* value = nullptr;
      for (const SefNode& c : kids) {
        std::string r = role(c);
        Expr* x = compile(c);
        if (r == "value")
          value = x;
        else if (r == "format" || r == "startAt") {
          if (x->k != K::Str || x->literal->s != "1") throw LoadError("unsupported xsl:number " + r);
        } else {
          throw LoadError("unsupported part of xsl:number '" + r + "'");
        }
      }
      if (!value) throw LoadError("xsl:number without value");
      e->select = value;
      break;
    }
    case K::PNodeTest:
      e->test = parseNodeTest(attr(j, "test"));
      break;
    case K::PWithUpper: {
      std::string a = attr(j, "axis");
      if (a == "parent")
        e->axis = Axis::Parent;
      else if (a == "ancestor")
        e->axis = Axis::Ancestor;
      else if (a == "ancestor-or-self")
        e->axis = Axis::AncestorOrSelf;
      else
        throw LoadError("unsupported pattern axis '" + a + "'");
      compileKids();
      if (e->c.size() != 2) throw LoadError("malformed pattern");
      break;
    }
    case K::Filter:
      e->s = attr(j, "flags");
      compileKids();
      if (e->c.size() != 2) throw LoadError("malformed filter");
      break;
    case K::Sequence:
    case K::ValueOf:
    case K::Comment:
    default:
      for (const SefNode& c : kids) {
        std::string cn = attr(c, "N");
        if (cn == "withParam" || cn == "arg") throw LoadError("unsupported '" + cn + "' in '" + n + "'");
      }
      compileKids();
      break;
  }
  static const std::map<K, std::pair<std::size_t, std::size_t>> arity = {
      {K::ForEach, {2, 2}}, {K::Slash, {2, 2}}, {K::Union, {2, 2}}, {K::Gc, {2, 2}}, {K::Vc, {2, 2}},
      {K::Arith, {2, 2}}, {K::And, {2, 2}}, {K::Or, {2, 2}}, {K::First, {1, 1}}, {K::LastOf, {1, 1}},
      {K::Subscript, {2, 2}}, {K::To, {2, 2}}, {K::DocOrder, {1, 1}}, {K::Data, {1, 1}}, {K::MergeAdj, {1, 1}},
      {K::Cast, {1, 1}}, {K::Castable, {1, 1}}, {K::Instance, {1, 1}}, {K::Treat, {1, 1}}, {K::Check, {1, 1}},
      {K::CvUntyped, {1, 1}}, {K::Convert, {1, 1}}, {K::AtomSing, {1, 1}}, {K::HomCheck, {1, 1}},
      {K::CompareToInt, {1, 1}}, {K::CompareToString, {1, 1}}, {K::ValueOf, {1, 1}}, {K::Comment, {1, 1}},
      {K::Doc, {1, 1}}, {K::PWithPredicate, {2, 2}}, {K::PVenn, {2, 2}}, {K::PNodeSet, {1, 1}},
      {K::Root, {0, 0}}, {K::Dot, {0, 0}}};
  auto ar = arity.find(e->k);
  if (ar != arity.end() && (e->c.size() < ar->second.first || e->c.size() > ar->second.second))
    throw LoadError("malformed '" + n + "' with " + std::to_string(e->c.size()) + " operands");
  if (e->k == K::Choose && e->c.size() % 2 != 0) throw LoadError("malformed 'choose'");
  if (e->k == K::Slash) shortenDescendantStep(e);
  return e;
}

}  // namespace quittel::schematron::detail
