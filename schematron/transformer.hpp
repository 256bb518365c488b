#pragma once
// One transform: the input tree, the values kept while it runs, and the evaluation of the
// compiled program (program.hpp) against them. Its parts are defined by concern in the files
// named below; a Transformer lives for one transform and is used by one thread.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "schematron/engine.hpp"
#include "schematron/program.hpp"
#include "schematron/values.hpp"

namespace quittel::schematron::detail {

struct Frame {
  std::vector<Seq> slots;
  const std::vector<std::pair<std::string, Seq>>* supplied = nullptr;
};

struct Focus {
  const Item* item = nullptr;
  std::size_t pos = 0, size = 0;
};

struct RuleContext {
  const Mode* mode = nullptr;
  const Rule* rule = nullptr;
};
class Transformer {
 public:
  Transformer(const Stylesheet& ss, const Limits& limits) : ss_(ss), limits_(limits) {
    globalValues_.resize(ss.globals.size());
    globalState_.assign(ss.globals.size(), 0);
    cache_.resize(ss.cacheSlots);
  }

  Node* newNode(NodeKind k, Tree* t) {
    ++nodeCount_;
    return t->newNode(k);
  }
  // A node the stylesheet constructs. All constructed nodes share one tree, numbered in the
  // order they are made, so that a constructed subtree is in document order and distinct
  // constructed nodes stay distinct; a parentless one is the root of its own subtree.
  Node* newBuilt(NodeKind k);
  Tree* newTree() {
    trees_.emplace_back();
    trees_.back().seq = static_cast<std::uint32_t>(trees_.size());
    return &trees_.back();
  }

  void loadDocument(std::string_view xml, const std::string& uri) { doc_ = parseTree(xml, uri, "FODC0002"); }

  // Parses XML text into a new tree, straight from the parser's events (no intermediate DOM).
  // No network, no document type declaration (the parse stops at one, so no entity is ever
  // declared) and no entity expansion: a document that needs either is unusable (`errCode`).
  Node* parseTree(std::string_view xml, const std::string& uri, const char* errCode);

  struct TreeBuilder;  // tree_builder.cpp

  void run(const OutputSink& sink);

 private:
  // ---- helpers
  // Counts `n` steps of work against the budget.
  void charge(std::uint64_t n) {
    steps_ += n;
    if (steps_ > limits_.maxSteps) [[unlikely]]
      overBudget();
  }
  [[noreturn]] void overBudget() const {
    fail("QTBUDGET", "the transform exceeded its work budget of " + std::to_string(limits_.maxSteps) + " steps");
  }

 public:
  std::uint64_t steps() const { return steps_; }

 private:

  struct DepthGuard {
    std::size_t& d;
    DepthGuard(std::size_t& depth, std::size_t max) : d(depth) {
      if (++d > max) throw DynamicError("QTLIMIT", "the stylesheet recursed too deeply");
    }
    ~DepthGuard() { --d; }
  };

  Node* contextNode(const Focus& f, const char* what) {
    if (!f.item) fail("XPDY0002", std::string("no context item for ") + what);
    if (!f.item->isNode()) fail("XPTY0020", std::string("the context item is not a node in ") + what);
    return f.item->n;
  }

  std::optional<Item> atomicArg(const Expr* e, Frame& fr, const Focus& f, std::size_t i);

  std::string stringArg(const Expr* e, Frame& fr, const Focus& f, std::size_t i);

  const Seq& globalValue(const GlobalVar* g);

  // ---- axes
  void axisStep(Node* n, const Expr* e, Seq& out);

  // ---- patterns
  bool matchPattern(const Expr* p, Node* n, Frame& fr);

  const Rule* findRule(const Mode* m, Node* n, std::size_t after);

  // A dynamic error while a pattern is tested against a node means that the pattern does not
  // match that node (as XSLT 3.0 prescribes and the reference processors do); the engine's own
  // bounds still end the transform.
  bool patternMatches(const Expr* p, Node* n, Frame& fr);

  using Params = std::vector<std::pair<std::string, Seq>>;

  Params evalParams(const Expr* e, Frame& fr, const Focus& f);

  Seq runRule(const Mode* m, const Rule* r, const Item& item, std::size_t pos, std::size_t size, const Params& params);

  Seq builtIn(const Mode* m, const Item& item, const Params& params);

  Seq applyTemplates(const Mode* m, const Seq& items, const Params& params, std::size_t);

  static void appendSeq(Seq& out, Seq&& part) {
    if (out.empty()) {
      out = std::move(part);
      return;
    }
    out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }

  // ---- constructed trees

  // Copies `src` (and its subtree) under `parent`, numbering the copies in `t`.
  Node* copyNode(const Node* src, Node* parent, Tree* t, std::uint32_t& order);

  // Fills a new element or document node with the content sequence of a constructor.
  void fillContent(Node* target, Seq& content, Tree* t, std::uint32_t& order);
  struct ContentFill {
    bool prevAtomic = false;
    std::string text;  // adjacent texts, waiting to become one text node
    std::uint32_t textOrder = 0;
  };
  void fillPart(Node* target, Seq& content, Tree* t, std::uint32_t& order, ContentFill& st);
  void flushText(Node* target, Tree* t, ContentFill& st);
  Seq elementByParts(const Expr* e, Frame& fr, const Focus& f);

  // ---- evaluation

 public:
  Seq eval(const Expr* e, Frame& fr, const Focus& f) {
    charge(1);
    DepthGuard nested(nesting_, limits_.maxNesting);
    if (e->cacheSlot >= 0)
      if (const Seq* kept = keptValue(e, fr, f)) {
        charge(kept->size());  // a copy
        return *kept;
      }
    return evalKind(e, fr, f);
  }

  // Like eval, for a caller that only reads the value: a value kept for the transform is lent
  // out instead of copied; any other value is left in `scratch`.
  const Seq& evalRef(const Expr* e, Frame& fr, const Focus& f, Seq& scratch) {
    charge(1);
    DepthGuard nested(nesting_, limits_.maxNesting);
    if (e->cacheSlot >= 0)
      if (const Seq* kept = keptValue(e, fr, f)) return *kept;
    scratch = evalKind(e, fr, f);
    return scratch;
  }

 private:
  struct Cached {
    bool filled = false;
    const Node* root = nullptr;
    Seq value;
  };

  // The value of an expression that depends on the document alone: computed on first use and
  // kept for the transform (for one that reads the root of the context node: for the first root
  // it is evaluated with); nullptr when it is to be evaluated afresh. A dynamic error is not kept: the next
  // evaluation raises it again.
  const Seq* keptValue(const Expr* e, Frame& fr, const Focus& f);

  // The effective boolean value of an expression; comparisons and logic answer it without
  // building a sequence (evaluator.cpp).
  bool truth(const Expr* e, Frame& fr, const Focus& f);
  bool generalCompare(const Expr* e, Frame& fr, const Focus& f);
  std::optional<bool> valueCompare(const Expr* e, Frame& fr, const Focus& f);  // empty for an empty operand

  Seq evalKind(const Expr* e, Frame& fr, const Focus& f);

 private:
  void checkOutput(std::size_t) {
    if (nodeCount_ > 40'000'000) fail("QTLIMIT", "the result is too large");
  }

  static void ensureSlot(Frame& fr, long slot) {
    if (fr.slots.size() <= static_cast<std::size_t>(slot)) fr.slots.resize(static_cast<std::size_t>(slot) + 1);
  }
  static const Seq& slotValue(Frame& fr, long slot) {
    ensureSlot(fr, slot);
    return fr.slots[static_cast<std::size_t>(slot)];
  }

  static void checkCard(std::size_t n, char card, std::string_view code);

  static bool itemMatches(const Item& it, const SeqType& t);

  static bool instanceOf(const Seq& v, const SeqType& t);

  // The kinds of expressions, by concern: paths (axes.cpp), type tests and conversions
  // (types.cpp), node constructors (construct.cpp), templates and patterns (templates.cpp),
  // function calls (functions.cpp); evalKind (evaluator.cpp) does the rest and dispatches.
  Seq evalPath(const Expr* e, Frame& fr, const Focus& f);
  Seq slashOverDescendants(const Expr* e, Frame& fr, const Focus& f);  // E//R
  Seq evalType(const Expr* e, Frame& fr, const Focus& f);
  Seq evalConstruct(const Expr* e, Frame& fr, const Focus& f);
  Seq evalTemplate(const Expr* e, Frame& fr, const Focus& f);
  Seq callFunction(const Expr* e, Frame& fr, const Focus& f);
  // Whether a predicate keeps the focus item: a single number selects by position, anything
  // else by its effective boolean value (axes.cpp).
  bool predicateKeeps(const Expr* pred, Frame& fr, const Focus& g);
  // The atomised value of `e` as one text, items separated by a space, as attribute, text and
  // comment constructors make it (construct.cpp).
  std::string spacedText(const Expr* e, Frame& fr, const Focus& f);

 public:
  // One call of a library function (functions.cpp): its arguments, evaluated on demand with the
  // conversions function signatures ask for (atomised, empty as absent, one item at most).
  struct Call {
    Transformer& t;
    const Expr* e;
    Frame& fr;
    const Focus& f;
    std::size_t argc;
    Seq arg(std::size_t i) { return t.eval(e->c[i], fr, f); }
    const Seq& argRef(std::size_t i, Seq& scratch) { return t.evalRef(e->c[i], fr, f, scratch); }
    bool truth(std::size_t i) { return t.truth(e->c[i], fr, f); }
    std::optional<Item> atomic(std::size_t i) { return t.atomicArg(e, fr, f, i); }
    std::string str(std::size_t i) { return t.stringArg(e, fr, f, i); }
    // The same, lent out without a copy when the argument is a string literal (code lists are
    // literals of many kilobytes that rules search once per line).
    const std::string& strRef(std::size_t i, std::string& scratch) {
      const Expr* a = e->c[i];
      if (a->k == K::Str && a->cacheSlot < 0) {
        t.charge(1);
        return a->literal->s;
      }
      return scratch = str(i);
    }
    std::optional<Item> ctxOrArg(const char* what);  // the argument, or the context item without one
    Node* nodeArg(const char* what);                 // the same, which must be a node
    void charge(std::uint64_t n) { t.charge(n); }
    Node* parse(std::string_view xml, const std::string& uri, const char* errCode) { return t.parseTree(xml, uri, errCode); }
    std::string& now() { return t.now_; }
  };
  [[noreturn]] static void fail(const std::string& code, const std::string& msg) { throw DynamicError(code, msg); }

 private:

  void serialize(const Seq& result, const OutputSink& sink);

  const Stylesheet& ss_;
  const Limits& limits_;
  std::size_t nodeCount_ = 0;
  std::deque<Tree> trees_;
  Node* doc_ = nullptr;
  std::vector<Seq> globalValues_;
  std::vector<int> globalState_;
  std::size_t depth_ = 0;
  std::size_t nesting_ = 0;  // expressions being evaluated
  RuleContext rc_;
  const Seq* suppliedValue_ = nullptr;
  std::string now_;
  NamePool names_;
  Tree* built_ = nullptr;
  std::uint32_t builtOrder_ = 0;
  std::uint64_t steps_ = 0;
  std::vector<Cached> cache_;
  Frame patternFrame_;  // predicates of match patterns bind no variables of their own
};

}  // namespace quittel::schematron::detail
