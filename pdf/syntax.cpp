/*
 * Turns plain values into the byte sequences of PDF tokens and compresses stream data. The
 * functions keep no state, and each returns a complete token, delimiters included. textString
 * chooses between two notations and hands its plain case to literalString. A non-finite number or
 * a zlib error surfaces as PdfError.
 */
#include "pdf/syntax.hpp"

#include <zlib.h>

#include <cmath>
#include <cstdio>

#include "util/time.hpp"
#include "util/utf8.hpp"

namespace quittel::pdf {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool isDelimiterOrSpace(unsigned char c) {
  switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
    case ' ': case '\t': case '\r': case '\n': case '\f': case '#':
      return true;
    default:
      return false;
  }
}

void appendUtf16Unit(std::string& out, std::uint16_t unit) {
  out += kHex[(unit >> 12) & 0xF];
  out += kHex[(unit >> 8) & 0xF];
  out += kHex[(unit >> 4) & 0xF];
  out += kHex[unit & 0xF];
}

}  // namespace

std::string nameToken(std::string_view name) {
  std::string out = "/";
  for (const unsigned char c : name) {
    // The range test catches blanks, control bytes and everything from 0x7F up. The helper adds
    // the delimiters and '#', which has to be escaped because it starts an escape itself: "A B#"
    // becomes "/A#20B#23".
    if (c < 0x21 || c > 0x7E || isDelimiterOrSpace(c)) {
      out += '#';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string literalString(std::string_view bytes) {
  std::string out = "(";
  for (const unsigned char c : bytes) {
    switch (c) {
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      // A raw carriage return inside a literal string is read back as a line feed, so it has to be
      // escaped to survive.
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[6];
          // Three octal digits are always written, so a digit that follows cannot be taken into
          // the escape: byte 0x01 before '7' gives "\0017". Bytes from 0x80 up go out raw below.
          std::snprintf(buf, sizeof buf, "\\%03o", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += ')';
  return out;
}

std::string hexString(std::string_view bytes) {
  std::string out = "<";
  out.reserve(bytes.size() * 2 + 2);
  for (const unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  out += '>';
  return out;
}

std::string textString(std::string_view utf8Text) {
  bool plain = true;
  for (const unsigned char c : utf8Text) {
    // Tabs and line breaks also count as not plain, so a multi-line ASCII text takes the UTF-16
    // form.
    if (c < 0x20 || c > 0x7E) {
      plain = false;
      break;
    }
  }
  if (plain) return literalString(utf8Text);
  std::string out = "<FEFF";
  for (const char32_t c : utf8::decode(utf8Text)) {
    if (c >= 0x10000) {
      // Code points above U+FFFF need a surrogate pair. U+1F600 leaves v = 0xF600, whose upper
      // bits 0x3D give D83D and lower ten bits 0x200 give DE00.
      const char32_t v = c - 0x10000;
      appendUtf16Unit(out, static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      appendUtf16Unit(out, static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      appendUtf16Unit(out, static_cast<std::uint16_t>(c));
    }
  }
  out += '>';
  return out;
}

std::string number(double value) {
  if (!std::isfinite(value)) throw PdfError("ungültige Zahl in der Seitenbeschreibung");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", value);
  std::string out = buf;
  while (!out.empty() && out.back() == '0') out.pop_back();
  // The point stops the zero trimming before it reaches the integer part: "100.000" shrinks to
  // "100." and then to "100". A tiny negative such as -0.0004 ends as "-0" and is normalised
  // below.
  if (!out.empty() && out.back() == '.') out.pop_back();
  if (out == "-0") out = "0";
  return out;
}

std::string dateString(std::int64_t unixSeconds) {
  const UtcTime t = toUtc(unixSeconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02dZ", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

std::string deflate(std::string_view data) {
  // compressBound gives the worst-case length, so the buffer is large enough even for
  // incompressible data. compress2 then overwrites size with the real length, which the resize
  // below relies on.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  const int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                           static_cast<uLong>(data.size()), Z_BEST_COMPRESSION);
  if (rc != Z_OK) throw PdfError("Datenstrom konnte nicht komprimiert werden");
  out.resize(size);
  return out;
}

}  // namespace quittel::pdf
