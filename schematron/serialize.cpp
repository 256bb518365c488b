// Serialisation of the principal result as XML text.
#include "schematron/transformer.hpp"

namespace quittel::schematron::detail {

namespace {

// Turns a result sequence into XML text and hands it to the caller's sink in pieces.
// Transformer::serialize walks the items in order: atomic values are escaped as text, while nodes
// go to serializeNode, which recurses through their children. One Writer collects the text and
// enforces the output limit. One NsScope carries the namespace bindings in force, so that an
// element declares only what its ancestors have not.
void escapeText(std::string& out, std::string_view s, bool attribute) {
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"':
        if (attribute)
          out += "&quot;";
        else
          out += c;
        break;
      // A parser reads a literal newline or tab in an attribute value as a space, so there both
      // are written as references.
      case '\n':
        if (attribute)
          out += "&#xA;";
        else
          out += c;
        break;
      case '\r': out += "&#xD;"; break;
      case '\t':
        if (attribute)
          out += "&#x9;";
        else
          out += c;
        break;
      default: out += c;
    }
  }
}

// The text written so far: handed to the sink in pieces of about a megabyte.
struct Writer {
  const OutputSink& sink;
  std::size_t maxBytes;
  std::string out;
  std::size_t handed = 0;  // bytes already given to the sink
  void check() {
    // Counts the bytes already handed over as well as those waiting, since flush empties the
    // buffer.
    if (handed + out.size() > maxBytes) throw DynamicError("QTLIMIT", "the result is too large");
    if (out.size() >= (std::size_t{1} << 20)) flush();
  }
  void flush() {
    if (out.empty()) return;
    sink(out);
    handed += out.size();
    out.clear();
  }
};

struct NsScope {
  std::vector<std::pair<std::string, std::string>> bindings;  // prefix -> uri, innermost last
  const std::string* find(const std::string& prefix) const {
    // Searches from the back, so that an inner declaration hides an outer one of the same prefix.
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
      if (it->first == prefix) return &it->second;
    return nullptr;
  }
};

void serializeNode(Writer& w, const Node* n, NsScope& ns) {
  w.check();
  std::string& out = w.out;
  switch (n->kind) {
    case NodeKind::Text: escapeText(out, n->value(), false); return;
    case NodeKind::Comment:
      out += "<!--";
      out += n->value();
      out += "-->";
      return;
    case NodeKind::Pi:
      out += "<?" + n->local() + " ";
      out += n->value();
      out += "?>";
      return;
    case NodeKind::Document:
      for (const Node* c : n->children()) serializeNode(w, c, ns);
      return;
    case NodeKind::Attribute: return;
    case NodeKind::Element: break;
  }
  std::size_t mark = ns.bindings.size();
  std::string decls;
  auto declare = [&](const std::string& prefix, const std::string& uri) {
    const std::string* cur = ns.find(prefix);
    // Inside xmlns="u", a child element in no namespace finds "u" for the empty prefix and so
    // writes xmlns="" to undo it; with nothing bound, it writes nothing.
    if ((cur && *cur == uri) || (!cur && uri.empty())) return;
    ns.bindings.emplace_back(prefix, uri);
    decls += prefix.empty() ? " xmlns=\"" : " xmlns:" + prefix + "=\"";
    escapeText(decls, uri, true);
    decls += '"';
  };
  declare(n->prefix(), n->uri());
  // Collected apart from the tag, because an attribute's prefix may still add to the declarations,
  // which are written first.
  std::string attrs;
  for (const Node* a : n->attrs()) {
    std::string qname = a->local();
    if (!a->uri().empty()) {
      // The default namespace does not apply to attributes, so one with a namespace needs a
      // prefix.
      std::string p = a->prefix().empty() ? "ns0" : a->prefix();
      declare(p, a->uri());
      qname = p + ":" + a->local();
    }
    attrs += ' ' + qname + "=\"";
    escapeText(attrs, a->value(), true);
    attrs += '"';
  }
  std::string qname = n->prefix().empty() ? n->local() : n->prefix() + ":" + n->local();
  out += '<' + qname + decls + attrs;
  if (n->children().empty()) {
    out += "/>";
  } else {
    out += '>';
    for (const Node* c : n->children()) serializeNode(w, c, ns);
    out += "</" + qname + '>';
  }
  // Drops this element's declarations, which must not be visible to its following siblings.
  ns.bindings.resize(mark);
}

}  // namespace

void Transformer::serialize(const Seq& result, const OutputSink& sink) {
  Writer w{sink, limits_.maxOutputBytes};
  w.out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
  NsScope ns;
  bool prevAtomic = false;
  for (const Item& it : result) {
    if (!it.isNode()) {
      // Only neighbouring atomic values are separated: 1, 2 gives "1 2", but a node between them
      // resets the flag.
      if (prevAtomic) w.out += ' ';
      escapeText(w.out, toString(it), false);
      prevAtomic = true;
      continue;
    }
    prevAtomic = false;
    if (it.n->kind == NodeKind::Attribute) fail("SENR0001", "an attribute node cannot be serialized");
    serializeNode(w, it.n, ns);
  }
  w.flush();
}
}  // namespace quittel::schematron::detail
