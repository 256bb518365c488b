/*
 * Turns a finished Element tree into XML text by appending to one shared string. serializeXml
 * writes the declaration and hands the root to writeElement, which calls itself for child
 * elements. Text and attribute values pass through appendValue, which first cleans them with
 * removeInvalidXmlCharacters and then escapes them, whereas escapeXml only escapes. The builders
 * in the header use isBlank to drop text without content.
 */
#include "xml/xml_writer.hpp"

#include "util/utf8.hpp"

namespace quittel::xml {

namespace detail {

bool isBlank(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto c = utf8::next(text, pos);
    if (!c) return false;  // a malformed byte is content, not white space
    if (!utf8::isJsWhiteSpace(*c)) return false;
  }
  return true;
}

}  // namespace detail

namespace {

bool isRemoved(char32_t c) {
  return (c <= 0x08) || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || c == 0xFFFE || c == 0xFFFF;
}

// Working byte by byte does not damage UTF-8, since the bytes of a multi-byte character are all
// 0x80 or higher and match none of the cases.
void appendEscaped(std::string& out, std::string_view text, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) {
          out += "&quot;";
        } else {
          out += c;
        }
        break;
      default: out += c;
    }
  }
}

void appendValue(std::string& out, std::string_view text, bool attribute) {
  appendEscaped(out, removeInvalidXmlCharacters(text), attribute);
}

void appendStartTag(std::string& out, const Element& e, const std::vector<Namespace>* namespaces) {
  out += '<';
  out += e.name;
  if (namespaces) {
    for (const auto& ns : *namespaces) {
      out += ns.prefix.empty() ? " xmlns" : " xmlns:";
      out += ns.prefix;
      out += "=\"";
      appendValue(out, ns.uri, true);
      out += '"';
    }
  }
  for (const auto& a : e.attributes) {
    out += ' ';
    out += a.name;
    out += "=\"";
    appendValue(out, a.value, true);
    out += '"';
  }
}

void writeElement(std::string& out, const Element& e, std::size_t level, const std::vector<Namespace>* namespaces) {
  out.append(level * 2, ' ');
  appendStartTag(out, e, namespaces);
  if (e.children.empty()) {
    out += "/>\n";
    return;
  }
  // Text-only content stays on the line of its tags, because added line breaks or indentation
  // would become part of the value. Mixed content is indented instead.
  bool allText = true;
  for (const auto& child : e.children) {
    if (!std::holds_alternative<std::string>(child)) {
      allText = false;
      break;
    }
  }
  if (allText) {
    out += '>';
    for (const auto& child : e.children) appendValue(out, std::get<std::string>(child), false);
  } else {
    out += ">\n";
    for (const auto& child : e.children) {
      if (const auto* text = std::get_if<std::string>(&child)) {
        out.append((level + 1) * 2, ' ');
        appendValue(out, *text, false);
        out += '\n';
      } else {
        // Passing null keeps the namespace declarations on the root; descendants inherit them.
        writeElement(out, std::get<Element>(child), level + 1, nullptr);
      }
    }
    out.append(level * 2, ' ');
  }
  out += "</";
  out += e.name;
  out += ">\n";
}

}  // namespace

std::string removeInvalidXmlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {  // ASCII: only the C0 controls other than tab, line feed and carriage return go
      if (byte >= 0x20 || byte == 0x09 || byte == 0x0A || byte == 0x0D) out += static_cast<char>(byte);
      ++pos;
      continue;
    }
    std::size_t start = pos;
    auto c = utf8::next(text, pos);
    if (!c) {
      out += "\xEF\xBF\xBD";  // U+FFFD for the offending byte
      // Decoding resumes one byte after the bad one, so valid characters behind it survive: the
      // bytes 41 FF 42 become A, U+FFFD, B.
      pos = start + 1;
      continue;
    }
    if (isRemoved(*c)) continue;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

std::string escapeXml(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text, attribute);
  return out;
}

std::string serializeXml(const Element& root, const std::vector<Namespace>& namespaces) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  writeElement(out, root, 0, &namespaces);
  return out;
}

}  // namespace quittel::xml
