#pragma once
// Compiles the export's form (sef_reader.hpp) into a Stylesheet (program.hpp): components first,
// then every expression with the handler of its kind (compile.cpp), then the analysis that marks
// what a transform may evaluate once per document (analysis.cpp). Anything the engine does not
// implement throws LoadError, so an unknown construct can never make a rule pass silently.
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "schematron/program.hpp"
#include "schematron/sef_reader.hpp"

namespace quittel::schematron::detail {

struct Component {
  std::vector<long> binds;
  const SefNode* decl = nullptr;
  SefNode* owner = nullptr;  // the component's node, released once compiled
  std::string kind;
};
class Loader {
 public:
  explicit Loader(Stylesheet& s) : ss_(s) {}

  // Compiles the form, releasing each component's part of it once compiled.
  void load(SefNode& root);

 private:
  long bound(long bSlot) const;

  void loadMode(Mode& m, const SefNode& d);

  // Which nodes a pattern can match at all, for the rule index.
  static void patternInfo(const Expr* p, unsigned& kinds, bool& hasName, std::string& uri, std::string& local);

  Expr* make(K k);

  Expr* compile(const SefNode& j);
  void compileChildren(Expr* e, const SefNode& j);

 public:
  // One handler per kind of expression (compile.cpp), chosen by the table of kinds there.
  void compileStr(Expr* e, const SefNode& j, const std::string& n);
  void compileInt(Expr* e, const SefNode& j, const std::string& n);
  void compileDec(Expr* e, const SefNode& j, const std::string& n);
  void compileVarRef(Expr* e, const SefNode& j, const std::string& n);
  void compileGVarRef(Expr* e, const SefNode& j, const std::string& n);
  void compileLet(Expr* e, const SefNode& j, const std::string& n);
  void compileAxis(Expr* e, const SefNode& j, const std::string& n);
  void compileAtt(Expr* e, const SefNode& j, const std::string& n);
  void compileAttVal(Expr* e, const SefNode& j, const std::string& n);
  void compileFn(Expr* e, const SefNode& j, const std::string& n);
  void compileUfCall(Expr* e, const SefNode& j, const std::string& n);
  void compileGc(Expr* e, const SefNode& j, const std::string& n);
  void compileCast(Expr* e, const SefNode& j, const std::string& n);
  void compileInstance(Expr* e, const SefNode& j, const std::string& n);
  void compileTreat(Expr* e, const SefNode& j, const std::string& n);
  void compileCheck(Expr* e, const SefNode& j, const std::string& n);
  void compileCvUntyped(Expr* e, const SefNode& j, const std::string& n);
  void compileConvert(Expr* e, const SefNode& j, const std::string& n);
  void compileApplyT(Expr* e, const SefNode& j, const std::string& n);
  void compileParam(Expr* e, const SefNode& j, const std::string& n);
  void compileNodeNum(Expr* e, const SefNode& j, const std::string& n);
  void compileNumSeqFmt(Expr* e, const SefNode& j, const std::string& n);
  void compilePNodeTest(Expr* e, const SefNode& j, const std::string& n);
  void compilePWithUpper(Expr* e, const SefNode& j, const std::string& n);
  void compileFilter(Expr* e, const SefNode& j, const std::string& n);
  void compilePlain(Expr* e, const SefNode& j, const std::string& n);

 private:

  // A predicate whose value is always a boolean, so that it does not select by position.
  static bool booleanValued(const Expr* p);

  // "A//name[p]" is exported as A/descendant-or-self::node()/child::name[p], which visits every
  // node below A; when no predicate selects by position it is A/descendant::name[p], which the
  // document's name index answers directly.
  static void shortenDescendantStep(Expr* e);

  // ---- expressions that depend on the document only

  // What an expression's value depends on besides its operands' values.
  struct Deps {
    bool focus = false;   // the context item
    bool root = false;    // the root of the context node
    bool impure = false;  // builds nodes, calls templates or reads a caller's parameters
    bool costly = false;  // walks the tree or calls a function
    std::vector<long> slots;  // local variables read and not bound inside
    void merge(const Deps& o, bool ownFocus) {
      // `ownFocus`: the operand is evaluated with a focus of its own (a path step, a predicate),
      // so the context it reads is not this expression's.
      if (!ownFocus) {
        focus |= o.focus;
        root |= o.root;
      }
      impure |= o.impure;
      costly |= o.costly;
      for (long v : o.slots)
        if (std::find(slots.begin(), slots.end(), v) == slots.end()) slots.push_back(v);
    }
    void bind(long slot) { slots.erase(std::remove(slots.begin(), slots.end(), slot), slots.end()); }
    bool constantPerDocument() const { return !focus && !impure && slots.empty(); }
  };

  const Deps& depsOf(const Expr* e);

  bool functionPure(const Function* f);

  // Gives each largest subexpression whose value depends on the document alone, inside an
  // expression that is evaluated once per context node, a cache slot: e.g. the sum over all
  // lines inside a rule that is tested for every line.
  void markDocumentConstants();

  std::unordered_map<const Expr*, Deps> deps_;
  std::unordered_map<const Function*, bool> pure_;

  Stylesheet& ss_;
  std::map<long, Component> comps_;
  std::map<long, Function*> funcs_;
  std::map<long, Template*> templates_;
  std::map<long, Mode*> modes_;
  std::map<long, GlobalVar*> globals_;
  const Component* cur_ = nullptr;
  std::size_t nesting_ = 0;
};

}  // namespace quittel::schematron::detail
