// Serialisation of the principal result as XML text.
#include "schematron/transformer.hpp"

namespace quittel::schematron::detail {

namespace {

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

struct NsScope {
  std::vector<std::pair<std::string, std::string>> bindings;  // prefix -> uri, innermost last
  const std::string* find(const std::string& prefix) const {
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
      if (it->first == prefix) return &it->second;
    return nullptr;
  }
};

void serializeNode(std::string& out, const Node* n, NsScope& ns, std::size_t maxBytes) {
  if (out.size() > maxBytes) throw DynamicError("QTLIMIT", "the result is too large");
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
      for (const Node* c : n->children()) serializeNode(out, c, ns, maxBytes);
      return;
    case NodeKind::Attribute: return;
    case NodeKind::Element: break;
  }
  std::size_t mark = ns.bindings.size();
  std::string decls;
  auto declare = [&](const std::string& prefix, const std::string& uri) {
    const std::string* cur = ns.find(prefix);
    if ((cur && *cur == uri) || (!cur && uri.empty())) return;
    ns.bindings.emplace_back(prefix, uri);
    decls += prefix.empty() ? " xmlns=\"" : " xmlns:" + prefix + "=\"";
    escapeText(decls, uri, true);
    decls += '"';
  };
  declare(n->prefix(), n->uri());
  std::string attrs;
  for (const Node* a : n->attrs()) {
    std::string qname = a->local();
    if (!a->uri().empty()) {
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
    for (const Node* c : n->children()) serializeNode(out, c, ns, maxBytes);
    out += "</" + qname + '>';
  }
  ns.bindings.resize(mark);
}

}  // namespace

std::string Transformer::serialize(const Seq& result) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
  NsScope ns;
  bool prevAtomic = false;
  for (const Item& it : result) {
    if (!it.isNode()) {
      if (prevAtomic) out += ' ';
      escapeText(out, toString(it), false);
      prevAtomic = true;
      continue;
    }
    prevAtomic = false;
    if (it.n->kind == NodeKind::Attribute) fail("SENR0001", "an attribute node cannot be serialized");
    serializeNode(out, it.n, ns, limits_.maxOutputBytes);
  }
  return out;
}
}  // namespace quittel::schematron::detail
