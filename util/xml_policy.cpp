/*
 * Turns received bytes into UTF-8 text and looks through that text for things refused before
 * parsing. Decoding first settles whether the bytes are UTF-16, then either converts them and
 * corrects their declaration or drops a byte order mark and repairs bad sequences. Screening
 * expects that decoded text: it checks the declared encoding, then walks the markup once from tag
 * to tag and stops at the first refusal. Both halves read the declaration through the same two
 * functions, so they agree on what it names. Nothing is kept between calls.
 */
#include "util/xml_policy.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

#include "util/utf8.hpp"

namespace quittel::xmlpolicy {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// `upper` must be given in capitals, since only the text's side is folded. `pos` must not lie
// beyond the end of the text, or the unsigned subtraction wraps to a huge length.
bool startsWithIgnoringCase(std::string_view text, std::size_t pos, std::string_view upper) {
  if (text.size() - pos < upper.size()) return false;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    char c = text[pos + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

std::string_view stripBom(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

// Position after `terminator` at or after `from`; npos when it does not occur.
std::size_t skipPast(std::string_view text, std::size_t from, std::string_view terminator) {
  auto hit = text.find(terminator, from);
  return hit == std::string_view::npos ? hit : hit + terminator.size();
}

// The length test leaves out a bare "xmlns:" with no prefix after the colon.
bool isNamespaceDeclaration(std::string_view name) {
  return name == "xmlns" || (name.size() > 6 && name.substr(0, 6) == "xmlns:");
}

// Bytes above ASCII count as name bytes, so a name with multi-byte UTF-8 characters stays in one
// piece.
bool isNameByte(char c) { return !isSpace(c) && c != '=' && c != '"' && c != '\'' && c != '<' && c != '>' && c != '/'; }

Refusal refusal(std::string_view id, std::string message) { return Refusal{std::string(id), std::move(message)}; }

}  // namespace

std::string encodingMessage(std::string_view declared) {
  std::string shown;
  for (char c : declared.substr(0, 40)) {
    // Bytes from 0x80 up fail this test whether `char` is signed (they are negative) or unsigned
    // (they are above 0x7F).
    if (c >= 0x20 && c < 0x7F) shown += c;
  }
  return "Die Datei gibt die Zeichenkodierung „" + shown +
         "“ an. E-Rechnungen sind in UTF-8 kodiert; Dateien in anderen Kodierungen werden aus Sicherheitsgründen "
         "nicht verarbeitet.";
}

std::string attributesMessage() {
  // The sentence spells the limit out as text; changing the constant stops the build here until
  // the wording is changed too.
  static_assert(kMaxAttributesPerElement == 256, "the message names the limit");
  return "Die Datei enthält ein Element mit mehr als 256 Attributen oder Namensraum-Deklarationen. Das kommt in "
         "E-Rechnungen nicht vor; die Datei wird aus Sicherheitsgründen nicht verarbeitet.";
}

std::string namespacesMessage() {
  static_assert(kMaxNamespacesInScope == 256, "the message names the limit");
  return "Die Datei deklariert mehr als 256 gleichzeitig gültige Namensräume. Das kommt in E-Rechnungen nicht vor; "
         "die Datei wird aus Sicherheitsgründen nicht verarbeitet.";
}

std::optional<std::string> declaredEncoding(std::string_view text) {
  text = stripBom(text);
  // White space must follow "<?xml", so that another processing instruction such as
  // "<?xml-stylesheet" is not read as the declaration.
  if (text.substr(0, 5) != "<?xml" || text.size() < 6 || !isSpace(text[5])) return std::nullopt;
  const auto end = text.find("?>");
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view decl = text.substr(0, end);
  const auto key = decl.find("encoding");
  if (key == std::string_view::npos) return std::nullopt;
  std::size_t i = key + 8;
  while (i < decl.size() && isSpace(decl[i])) ++i;
  if (i >= decl.size() || decl[i] != '=') return std::nullopt;
  ++i;
  while (i < decl.size() && isSpace(decl[i])) ++i;
  if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return std::nullopt;
  const char quote = decl[i++];
  const auto close = decl.find(quote, i);
  if (close == std::string_view::npos) return std::nullopt;
  // An empty name comes back as an empty string, not as nullopt; isAllowedEncoding rejects it, so
  // encoding="" is refused.
  return std::string(decl.substr(i, close - i));
}

bool isAllowedEncoding(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    key += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return key == "UTF8" || key == "UTF16" || key == "UTF16LE" || key == "UTF16BE";
}

std::optional<Refusal> screenXml(std::string_view text) {
  if (auto encoding = declaredEncoding(text); encoding && !isAllowedEncoding(*encoding)) {
    return refusal(kEncodingId, encodingMessage(*encoding));
  }
  // Namespace declarations of each open element; their sum is what is in scope.
  std::vector<std::uint16_t> openDeclarations;
  // Equals the sum of `openDeclarations` at each turn of the loop; the two must change together.
  std::size_t inScope = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const void* lt = std::memchr(text.data() + pos, '<', text.size() - pos);
    if (lt == nullptr) break;
    pos = static_cast<std::size_t>(static_cast<const char*>(lt) - text.data());
    // Comments and CDATA sections come before the general "<!" case, which would end them at their
    // first '>' and read the rest of their content as markup. An unterminated one gives npos,
    // which ends the loop.
    if (text.compare(pos, 4, "<!--") == 0) {
      pos = skipPast(text, pos + 4, "-->");
    } else if (text.compare(pos, 9, "<![CDATA[") == 0) {
      pos = skipPast(text, pos + 9, "]]>");
    } else if (text.compare(pos, 2, "<?") == 0) {
      pos = skipPast(text, pos + 2, "?>");
    } else if (startsWithIgnoringCase(text, pos, "<!DOCTYPE")) {
      // Text that merely mentions a DOCTYPE inside a comment, CDATA section or processing
      // instruction does not get here, because the branches above have skipped past it.
      return refusal(kDoctypeId, std::string(kDoctypeMessage));
    } else if (text.compare(pos, 2, "<!") == 0) {
      pos = skipPast(text, pos + 2, ">");
    } else if (text.compare(pos, 2, "</") == 0) {
      // Names are not matched, each end tag just closes the innermost open element. A surplus end
      // tag is ignored, which keeps the sum from falling below zero.
      if (!openDeclarations.empty()) {
        inScope -= openDeclarations.back();
        openDeclarations.pop_back();
      }
      pos = skipPast(text, pos + 2, ">");
    } else {
      // A start tag: count the attributes ('=' outside quoted values) and which of them declare
      // namespaces, up to the '>' that closes the tag.
      std::size_t attributes = 0;
      std::size_t declarations = 0;
      std::size_t nameBegin = std::string_view::npos;
      std::size_t nameEnd = std::string_view::npos;
      char quote = 0;
      bool closed = false;
      bool selfClosing = false;
      std::size_t i = pos + 1;
      for (; i < text.size(); ++i) {
        const char c = text[i];
        // Inside a quoted value '>' and '=' are plain text; only the same kind of quote ends it.
        if (quote != 0) {
          if (c == quote) quote = 0;
          continue;
        }
        if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          closed = true;
          // In `<a b="x/">` the byte before '>' is the quote, so a value ending in a slash does
          // not make the tag self-closing.
          selfClosing = text[i - 1] == '/';
          break;
        } else if (c == '=') {
          ++attributes;
          // For `<p:Invoice xmlns:a="u" id="1">` the first '=' finds the name "xmlns:a", giving
          // one attribute and one declaration; the second finds "id", giving two and one. Spaces
          // before '=' do no harm, since they leave the remembered name alone.
          if (nameBegin != std::string_view::npos && isNamespaceDeclaration(text.substr(nameBegin, nameEnd - nameBegin))) {
            ++declarations;
          }
          nameBegin = std::string_view::npos;
          if (attributes > kMaxAttributesPerElement) return refusal(kMarkupId, attributesMessage());
        } else if (isNameByte(c)) {
          // A gap since the last name byte means a new name begins, so the element's own name is
          // replaced by the first attribute's.
          if (nameBegin == std::string_view::npos || nameEnd != i) nameBegin = i;
          nameEnd = i + 1;
        }
      }
      if (!closed) break;  // unterminated: the parser reports it
      if (!selfClosing) {
        inScope += declarations;
        if (inScope > kMaxNamespacesInScope) return refusal(kMarkupId, namespacesMessage());
        // Pushed even when zero, so that the matching end tag takes off this element's count and
        // not its parent's. The count fits 16 bits because it cannot exceed the attribute limit of
        // 256.
        openDeclarations.push_back(static_cast<std::uint16_t>(declarations));
      }
      pos = i + 1;
    }
  }
  return std::nullopt;
}

namespace {

enum class Utf16 { No, LittleEndian, BigEndian };

// UTF-16 by its byte order mark, or by an XML declaration's "<?" in 16-bit units. A UTF-32
// byte order mark (FF FE 00 00) is not UTF-16.
Utf16 utf16Order(std::string_view b, std::size_t& skip) {
  skip = 0;
  if (b.size() >= 2 && b[0] == '\xFF' && b[1] == '\xFE' && !(b.size() >= 4 && b[2] == '\0' && b[3] == '\0')) {
    skip = 2;
    return Utf16::LittleEndian;
  }
  if (b.size() >= 2 && b[0] == '\xFE' && b[1] == '\xFF') {
    skip = 2;
    return Utf16::BigEndian;
  }
  // The explicit length is needed because the literal holds zero bytes, at which a plain
  // conversion would stop. `skip` stays 0 here: these bytes are text, not a mark.
  if (b.size() >= 4 && b.substr(0, 4) == std::string_view("<\0?\0", 4)) return Utf16::LittleEndian;
  if (b.size() >= 4 && b.substr(0, 4) == std::string_view("\0<\0?", 4)) return Utf16::BigEndian;
  return Utf16::No;
}

std::string decodeUtf16(std::string_view b, Utf16 order) {
  const auto unit = [&](std::size_t i) -> char32_t {
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended into the
    // combined unit. The caller must make sure that i + 1 is inside the text.
    const auto hi = static_cast<unsigned char>(b[order == Utf16::BigEndian ? i : i + 1]);
    const auto lo = static_cast<unsigned char>(b[order == Utf16::BigEndian ? i + 1 : i]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  std::string out;
  out.reserve(b.size());
  std::size_t i = 0;
  for (; i + 1 < b.size(); i += 2) {
    char32_t u = unit(i);
    // A pair needs four bytes left. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and
    // the extra step of 2 passes over the second unit. A high surrogate without its partner uses
    // up just its own unit, and the next one is read afresh.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = 0xFFFD;
    }
    utf8::append(out, u);
  }
  if (i < b.size()) utf8::append(out, 0xFFFD);  // an odd last byte
  return out;
}

// The declaration's encoding "UTF-16..." rewritten as "UTF-8".
void relabelUtf16(std::string& text) {
  const auto declared = declaredEncoding(text);
  if (!declared || !isAllowedEncoding(*declared)) return;
  std::string key;
  for (char c : *declared) {
    if (c != '-' && c != '_') key += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (key.rfind("UTF16", 0) != 0) return;
  // declaredEncoding returns a copy of the name, not its place, so the place is searched again,
  // bounded by the end of the declaration. Replacing just the name leaves the quotes as they were.
  const std::size_t end = text.find("?>");
  const std::size_t at = text.find("encoding", 0);
  if (end == std::string::npos || at == std::string::npos || at > end) return;
  const std::size_t value = text.find(*declared, at);
  if (value == std::string::npos || value > end) return;
  text.replace(value, declared->size(), "UTF-8");
}

}  // namespace

std::string decodeXmlBytes(std::string_view bytes) {
  std::size_t skip = 0;
  if (const Utf16 order = utf16Order(bytes, skip); order != Utf16::No) {
    std::string text = decodeUtf16(bytes.substr(skip), order);
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.erase(0, 3);  // a mark after the mark
    relabelUtf16(text);
    return text;
  }
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (utf8::isValid(bytes)) return std::string(bytes);
  return utf8::encode(utf8::decode(bytes));
}

bool isDecodedXml(std::string_view bytes) {
  std::size_t skip = 0;
  // This test cannot be left to isValid: "<" and "?" each followed by a zero byte are valid UTF-8,
  // yet decodeXmlBytes would convert them. Both functions have to keep the same conditions.
  if (utf16Order(bytes, skip) != Utf16::No) return false;
  return bytes.substr(0, 3) != "\xEF\xBB\xBF" && utf8::isValid(bytes);
}

}  // namespace quittel::xmlpolicy
