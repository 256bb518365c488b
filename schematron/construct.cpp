// Node constructors: elements, attributes, texts, comments and documents the stylesheet builds.
#include <exception>

#include "schematron/transformer.hpp"

namespace quittel::schematron::detail {

// A node the stylesheet constructs. All constructed nodes share one tree, numbered in the
// order they are made, so that a constructed subtree is in document order and distinct
// constructed nodes stay distinct; a parentless one is the root of its own subtree.
Node* Transformer::newBuilt(NodeKind k) {
  if (!built_) built_ = newTree();
  Node* n = newNode(k, built_);
  n->order = builtOrder_++;
  return n;
}

// Copies `src` (and its subtree) under `parent`, numbering the copies in `t`.
Node* Transformer::copyNode(const Node* src, Node* parent, Tree* t, std::uint32_t& order) {
  Node* n = newNode(src->kind, t);
  n->name = src->name;
  if (src->tree == t) {  // same storage: the text is shared
    n->valueData = src->valueData;
    n->valueSize = src->valueSize;
  } else if (src->valueSize) {
    n->setValue(src->value());
  }
  n->parent = parent;
  n->order = order++;
  if (src->relSize) {
    Node** all = t->arena.allocateArray<Node*>(src->relSize);
    std::uint32_t i = 0;
    for (const Node* a : src->attrs()) all[i++] = copyNode(a, n, t, order);
    for (const Node* c : src->children()) all[i++] = copyNode(c, n, t, order);
    n->setRelations(all, src->nAttrs, src->relSize);
  }
  return n;
}

namespace {

// Numbers a subtree in document order from `order` on, as copyNode numbers a copy.
void renumber(Node* n, std::uint32_t& order) {
  n->order = order++;
  for (Node* a : n->attrs()) a->order = order++;
  for (Node* c : n->children()) renumber(c, order);
}

// The only handle of a node a constructor has just made.
Seq freshNode(Node* n) {
  Seq out;
  Item it = makeNode(n);
  it.fresh = true;
  out.push_back(std::move(it));
  return out;
}

}  // namespace

// Fills a new element or document node with the content sequence of a constructor. Adjacent
// texts wait in `text` and become one text node before the next node is added. A node that
// only the content holds (a fresh item, see values.hpp) becomes the child itself, numbered anew
// as a copy would be; any other node is copied.
void Transformer::fillContent(Node* target, Seq& content, Tree* t, std::uint32_t& order) {
  ContentFill st;
  fillPart(target, content, t, order, st);
  flushText(target, t, st);
}

void Transformer::flushText(Node* target, Tree* t, ContentFill& st) {
  if (st.text.empty()) return;
  Node* tn = newNode(NodeKind::Text, t);
  tn->setValue(st.text);
  tn->parent = target;
  tn->order = st.textOrder;
  target->addChild(tn);
  st.text.clear();
}

// One part of the content; `st` carries what joins parts (waiting text, a preceding atomic value).
void Transformer::fillPart(Node* target, Seq& content, Tree* t, std::uint32_t& order, ContentFill& st) {
  bool& prevAtomic = st.prevAtomic;
  std::string& text = st.text;
  auto addText = [&](std::string_view v) {
    if (v.empty()) return;
    if (text.empty()) st.textOrder = order++;  // numbered where it starts, as the nodes after it
    text += v;
  };
  auto flushText = [&] { this->flushText(target, t, st); };
  for (Item& it : content) {
    const bool own = it.fresh && it.isNode() && it.n->parent == nullptr && it.n->tree == t;
    it.fresh = false;
    if (!it.isNode()) {
      std::string v = toString(it);
      if (prevAtomic) v = " " + v;
      addText(v);
      prevAtomic = true;
      continue;
    }
    prevAtomic = false;
    Node* n = it.n;
    switch (n->kind) {
      case NodeKind::Attribute: {
        if (target->kind != NodeKind::Element) fail("XTDE0420", "attribute node added to a document node");
        if (!target->children().empty() || !text.empty()) fail("XTDE0410", "attribute added after child nodes");
        Node* existing = nullptr;
        for (Node* a : target->attrs())
          if (a->name->key == n->name->key) existing = a;
        if (existing) {
          existing->setValue(n->value());
        } else if (own) {
          n->parent = target;
          n->order = order++;
          target->addAttr(n);
        } else {
          target->addAttr(copyNode(n, target, t, order));
        }
        break;
      }
      case NodeKind::Text: addText(n->value()); break;
      case NodeKind::Document:
        for (const Node* c : n->children()) {
          if (c->kind == NodeKind::Text) {
            addText(c->value());
          } else {
            flushText();
            target->addChild(copyNode(c, target, t, order));
          }
        }
        break;
      default:
        flushText();
        if (own) {
          n->parent = target;
          renumber(n, order);
          target->addChild(n);
        } else {
          target->addChild(copyNode(n, target, t, order));
        }
        break;
    }
  }
}

// An element whose content is a sequence of parts (a literal result element with several
// instructions): each part is evaluated and filled in before the next, so that the items of all
// parts (the whole result of a rule set, say) are never held at once. The element and its
// subtree are numbered when it is complete, after every node made meanwhile, as if it had been
// made then; a fault of the content is raised after all parts were evaluated, as it would be
// if the content were evaluated first.
Seq Transformer::elementByParts(const Expr* e, Frame& fr, const Focus& f) {
  charge(1);  // the sequence
  Node* n = newBuilt(NodeKind::Element);
  n->name = names_.get(e->test->uri, e->s, e->s2);
  ContentFill st;
  std::exception_ptr fault;
  std::size_t items = 0;
  for (const Expr* c : e->c[0]->c) {
    Seq part = eval(c, fr, f);
    items += part.size();
    if (fault) continue;
    try {
      fillPart(n, part, built_, builtOrder_, st);
    } catch (const DynamicError&) {
      fault = std::current_exception();
    }
  }
  if (fault) std::rethrow_exception(fault);
  flushText(n, built_, st);
  renumber(n, builtOrder_);
  checkOutput(items);
  return freshNode(n);
}

std::string Transformer::spacedText(const Expr* e, Frame& fr, const Focus& f) {
  Seq v = eval(e, fr, f);
  Seq at;
  atomize(v, at);
  std::string val;
  for (std::size_t i = 0; i < at.size(); ++i) {
    if (i) val += ' ';
    val += toString(at[i]);
  }
  return val;
}

Seq Transformer::evalConstruct(const Expr* e, Frame& fr, const Focus& f) {
  switch (e->k) {
    case K::Att: {
      const std::string val = spacedText(e->c[0], fr, f);
      Node* n = newBuilt(NodeKind::Attribute);
      n->name = names_.get(e->test->uri, e->s, e->s2);
      n->setValue(val);
      return freshNode(n);
    }
    case K::Elem: {
      if (e->c[0]->k == K::Sequence && e->c[0]->cacheSlot < 0) return elementByParts(e, fr, f);
      Seq content = eval(e->c[0], fr, f);
      Node* n = newBuilt(NodeKind::Element);
      n->name = names_.get(e->test->uri, e->s, e->s2);
      fillContent(n, content, built_, builtOrder_);
      checkOutput(content.size());
      return freshNode(n);
    }
    case K::Doc: {
      Seq content = eval(e->c[0], fr, f);
      Node* n = newBuilt(NodeKind::Document);
      fillContent(n, content, built_, builtOrder_);
      return freshNode(n);
    }
    case K::Comment: {
      const std::string val = spacedText(e->c[0], fr, f);
      Node* n = newBuilt(NodeKind::Comment);
      n->setValue(val);
      return freshNode(n);
    }
    case K::ValueOf: {
      const std::string val = spacedText(e->c[0], fr, f);
      Node* n = newBuilt(NodeKind::Text);
      n->setValue(val);
      return freshNode(n);
    }
    case K::MergeAdj: {
      Seq in = eval(e->c[0], fr, f);
      Seq out;
      for (Item& it : in) {
        if (it.isNode() && it.n->kind == NodeKind::Text) {
          if (it.n->value().empty()) continue;
          if (!out.empty() && out.back().isNode() && out.back().n->kind == NodeKind::Text) {
            Node* m = newBuilt(NodeKind::Text);
            std::string joined(out.back().n->value());
            joined += it.n->value();
            m->setValue(joined);
            out.back() = makeNode(m);
            continue;
          }
        }
        out.push_back(std::move(it));
      }
      return out;
    }
    default: break;
  }
  fail("XTDE0000", "not a node constructor");
}

}  // namespace quittel::schematron::detail
