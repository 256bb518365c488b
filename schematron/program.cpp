// Sequence types and node tests as the export spells them.
#include <string>
#include <string_view>

#include "schematron/program.hpp"

namespace quittel::schematron::detail {

// Parses the export's short type codes into atomic types, node kind masks, node tests and sequence
// types. parseSeqType strips the cardinality, then passes node types to parseNodeTest and looks up
// atomic ones here. Only a test's expanded name is copied into the store; its other views refer to
// the parsed text, which must therefore outlive the result.
Type atomicCode(std::string_view code) {
  if (code == "AS") return Type::String;
  if (code == "AZ") return Type::Untyped;
  if (code == "AU") return Type::AnyUri;
  if (code == "AB") return Type::Boolean;
  if (code == "ADI") return Type::Integer;
  if (code == "AD") return Type::Decimal;
  if (code == "AO" || code == "AF") return Type::Double;
  if (code == "AM") return Type::DateTime;
  if (code == "AA") return Type::Date;
  throw LoadError("unsupported type '" + std::string(code) + "'");
}

unsigned kindBit(NodeKind k) { return 1u << static_cast<unsigned>(k); }

unsigned kindBits(std::string_view code) {
  // Sets the six low bits, the same mask a default NodeTest starts with.
  if (code == "N") return 0x3F;
  if (code == "NE") return kindBit(NodeKind::Element);
  if (code == "NA") return kindBit(NodeKind::Attribute);
  if (code == "NT") return kindBit(NodeKind::Text);
  if (code == "NC") return kindBit(NodeKind::Comment);
  if (code == "NP") return kindBit(NodeKind::Pi);
  if (code == "ND") return kindBit(NodeKind::Document);
  throw LoadError("unsupported node type '" + std::string(code) + "'");
}

static std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Parses "NE nQ{uri}local", "NE", "N u[NT,NP,NC,NE]", "NE nQ{uri}*".
NodeTest parseNodeTest(std::string_view t, StringStore& store) {
  t = trimSpaces(t);
  NodeTest nt;
  auto sp = t.find(' ');
  std::string_view head = t.substr(0, sp);
  nt.kinds = kindBits(head);
  if (sp == std::string_view::npos) return nt;
  std::string_view rest = trimSpaces(t.substr(sp + 1));
  if (rest.size() > 2 && rest[0] == 'u' && rest[1] == '[') {
    // The head "N" has allowed every kind, so the mask is cleared and the list alone decides: "N
    // u[NT,NC]" leaves just the text and comment bits.
    nt.kinds = 0;
    std::string_view list = rest.substr(2, rest.find(']') - 2);
    while (!list.empty()) {
      auto comma = list.find(',');
      nt.kinds |= kindBits(list.substr(0, comma));
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    return nt;
  }
  if (rest.size() > 3 && rest.substr(0, 3) == "nQ{") {
    auto close = rest.find('}');
    nt.hasName = true;
    if (close == std::string_view::npos) throw LoadError("unsupported node test '" + std::string(t) + "'");
    // For "nQ{a}b" the brace closes at 4, so the uri is the one character from 3 and the local
    // name is "b".
    nt.uri = rest.substr(3, close - 3);
    nt.local = rest.substr(close + 1);
    // With a wildcard, NodeTest::matches skips the local name and compares the uri alone.
    if (nt.local == "*") nt.anyLocal = true;
    // The key is assembled in a temporary string, so the store must hold it for the view to stay
    // valid.
    nt.key = store.keep("{" + std::string(nt.uri) + "}" + std::string(nt.local));
    return nt;
  }
  throw LoadError("unsupported node test '" + std::string(t) + "'");
}

SeqType parseSeqType(std::string_view t, StringStore& store) {
  t = trimSpaces(t);
  SeqType st;
  if (!t.empty() && std::string_view("1?*+0").find(t[0]) != std::string_view::npos) {
    st.card = t[0];
    t.remove_prefix(1);
  } else {
    // A missing marker means exactly one, replacing the '*' a new SeqType starts with.
    st.card = '1';
  }
  // A marker alone, such as "*", names no type and so admits any item.
  if (t.empty()) return st;
  // The first letter is enough to decide, as the atomic codes all begin with 'A'.
  if (t[0] == 'N') {
    st.node = true;
    st.test = parseNodeTest(t, store);
    return st;
  }
  if (t == "A") {
    st.anyAtomic = true;
    return st;
  }
  if (t.substr(0, 4) == "A m[") {
    std::string_view list = t.substr(4, t.find(']') - 4);
    while (!list.empty()) {
      auto comma = list.find(',');
      // "A m[AO,AD]" adds Double, then Decimal; an unknown code in the list throws.
      st.atomic.push_back(atomicCode(list.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    return st;
  }
  st.atomic.push_back(atomicCode(t));
  return st;
}

}  // namespace quittel::schematron::detail
