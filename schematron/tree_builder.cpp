// Input documents: the tree built from the XML parser's events, with the engine's bounds.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "schematron/transformer.hpp"

namespace quittel::schematron::detail {

// Builds a tree from the parser's events. The attributes and children of each open element
// wait on one stack (`kids`) and move into the tree's arena as one exact array when the element
// ends; adjacent pieces of text wait in `text` and become one text node.
struct Transformer::TreeBuilder {
  Transformer& tr;
  Tree* tree;
  Node* doc;
  struct Open {
    Node* node;
    std::size_t first;  // its first entry in `kids`
    std::uint32_t attrs;
  };
  std::vector<Open> open;
  std::vector<Node*> kids;
  std::string text;
  std::string scratch;
  std::uint32_t order = 0;
  std::size_t elements = 0;
  bool sawRoot = false;
  bool stopped = false;
  const char* limit = nullptr;    // a bound of the engine was exceeded
  const char* refused = nullptr;  // the document uses what the engine does not accept
  xmlParserCtxtPtr ctxt = nullptr;

  void stop() {
    if (!stopped) {
      stopped = true;
      xmlStopParser(ctxt);
    }
  }
  Node* make(NodeKind k, Node* parent) {
    Node* n = tr.newNode(k, tree);
    n->parent = parent;
    n->order = order++;
    n->end = n->order;
    return n;
  }
  void flushText() {
    if (text.empty()) return;
    Node* t = make(NodeKind::Text, open.back().node);
    t->setValue(text);
    text.clear();
    kids.push_back(t);
  }
  Node* add(NodeKind k) {
    flushText();
    Node* n = make(k, open.back().node);
    kids.push_back(n);
    return n;
  }
  // Moves the waiting attributes and children of the innermost open element into the tree.
  void close() {
    const Open& o = open.back();
    const std::size_t total = kids.size() - o.first;
    if (total > UINT32_MAX) throw DynamicError("QTLIMIT", "the document has too many nodes");
    Node** all = nullptr;
    if (total) {
      all = tree->arena.allocateArray<Node*>(total);
      std::copy(kids.begin() + static_cast<std::ptrdiff_t>(o.first), kids.end(), all);
    }
    o.node->setRelations(all, o.attrs, static_cast<std::uint32_t>(total));
    kids.resize(o.first);
    open.pop_back();
  }
  static std::string_view sv(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

  static void onStart(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int, const xmlChar**,
                      int nbAttributes, int, const xmlChar** attributes) {
    auto* b = static_cast<TreeBuilder*>(ctx);
    if (b->stopped) return;
    if (++b->elements > b->tr.limits_.maxElements) {
      b->limit = "the document has too many elements";
      return b->stop();
    }
    if (b->open.size() > b->tr.limits_.maxDepth) {
      b->limit = "the document is nested too deeply";
      return b->stop();
    }
    if (b->open.size() == 1) b->sawRoot = true;
    Node* n = b->add(NodeKind::Element);
    n->name = b->tr.names_.get(sv(uri), sv(local), sv(prefix));
    b->tree->byName[n->name->key].push_back(n);
    b->open.push_back({n, b->kids.size(), static_cast<std::uint32_t>(nbAttributes > 0 ? nbAttributes : 0)});
    for (int i = 0; i < nbAttributes; ++i) {
      const xmlChar* const* a = attributes + 5 * i;
      Node* an = b->make(NodeKind::Attribute, n);
      an->name = b->tr.names_.get(sv(a[2]), sv(a[0]), sv(a[1]));
      // Without entity substitution the parser hands an "&" (from "&amp;" or "&#38;") over as
      // the text "&#38;"; every other reference is already resolved.
      std::string_view v(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
      if (v.find("&#38;") == std::string_view::npos) {
        an->setValue(v);
      } else {
        std::string& out = b->scratch;
        out.clear();
        for (std::size_t p = 0;;) {
          auto hit = v.find("&#38;", p);
          out.append(v.substr(p, hit == std::string_view::npos ? std::string_view::npos : hit - p));
          if (hit == std::string_view::npos) break;
          out += '&';
          p = hit + 5;
        }
        an->setValue(out);
      }
      an->end = an->order;
      b->kids.push_back(an);
    }
  }
  static void onEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* b = static_cast<TreeBuilder*>(ctx);
    if (b->stopped || b->open.size() < 2) return;
    b->flushText();
    b->open.back().node->end = b->order - 1;
    b->close();
  }
  static void onText(void* ctx, const xmlChar* ch, int len) {
    auto* b = static_cast<TreeBuilder*>(ctx);
    if (b->stopped || len <= 0 || b->open.size() < 2) return;  // no text outside the root
    b->text.append(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len));
  }
  static void onComment(void* ctx, const xmlChar* value) {
    auto* b = static_cast<TreeBuilder*>(ctx);
    if (b->stopped) return;
    b->add(NodeKind::Comment)->setValue(sv(value));
  }
  static void onPi(void* ctx, const xmlChar* target, const xmlChar* data) {
    auto* b = static_cast<TreeBuilder*>(ctx);
    if (b->stopped) return;
    Node* n = b->add(NodeKind::Pi);
    n->name = b->tr.names_.get({}, sv(target), {});
    n->setValue(sv(data));
  }
  static void onReference(void* ctx, const xmlChar*) {
    auto* b = static_cast<TreeBuilder*>(ctx);
    b->refused = "the document uses an entity reference";
    b->stop();
  }
  static void onDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* b = static_cast<TreeBuilder*>(ctx);
    b->refused = "the document has a document type declaration";
    b->stop();
  }
  static void onError(void*, xmlErrorPtr) {}
};

// Parses XML text into a new tree, straight from the parser's events (no intermediate DOM).
// No network, no document type declaration (the parse stops at one, so no entity is ever
// declared) and no entity expansion: a document that needs either is unusable (`errCode`).
Node* Transformer::parseTree(std::string_view xml, const std::string& uri, const char* errCode) {
  if (xml.size() > limits_.maxDocumentBytes) throw DynamicError("QTLIMIT", "the document is too large");
  Tree* t = newTree();
  t->uri = uri;
  Node* d = newNode(NodeKind::Document, t);
  TreeBuilder b{*this, t, d};
  b.open.push_back({d, 0, 0});
  d->order = b.order++;

  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof(sax));
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = TreeBuilder::onStart;
  sax.endElementNs = TreeBuilder::onEnd;
  sax.characters = TreeBuilder::onText;
  sax.ignorableWhitespace = TreeBuilder::onText;
  sax.cdataBlock = TreeBuilder::onText;
  sax.comment = TreeBuilder::onComment;
  sax.processingInstruction = TreeBuilder::onPi;
  sax.reference = TreeBuilder::onReference;
  sax.internalSubset = TreeBuilder::onDoctype;
  sax.serror = TreeBuilder::onError;
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, &b, nullptr, 0, nullptr);
  if (!ctxt) throw std::bad_alloc();
  b.ctxt = ctxt;
  // The text is UTF-8 whatever its declaration says: what reaches the engine has been decoded.
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC);
  xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
  ctxt->replaceEntities = 0;
  ctxt->loadsubset = 0;
  ctxt->validate = 0;
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  std::size_t pos = 0;
  do {
    std::size_t n = std::min(kChunk, xml.size() - pos);
    bool last = pos + n >= xml.size();
    int rc = xmlParseChunk(ctxt, xml.data() + pos, static_cast<int>(n), last ? 1 : 0);
    pos += n;
    if (rc != 0 || b.stopped) break;
  } while (pos < xml.size());
  const bool wellFormed = ctxt->wellFormed != 0;
  xmlFreeParserCtxt(ctxt);
  if (b.limit) throw DynamicError("QTLIMIT", b.limit);
  if (b.refused) throw DynamicError(errCode, b.refused);
  if (!wellFormed || b.open.size() != 1 || !b.sawRoot) throw DynamicError(errCode, "the document is not well-formed XML");
  d->end = b.order - 1;
  b.close();
  t->indexed = true;
  // Elements were filed as they opened, which is document order.
  return d;
}

}  // namespace quittel::schematron::detail
