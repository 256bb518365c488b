#include "pdfread/text_pieces.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "pdfread/inflate.hpp"
#include "pdfread/limits.hpp"

namespace quittel::pdfread {

namespace {

struct StreamCount {
  std::size_t pieces = 0;  // strings shown
  std::size_t draws = 0;   // Do operators
};

bool delimiter(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0' || c == '(' || c == ')' ||
         c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' || c == '%';
}

// Counts in one content stream; linear in its length.
StreamCount countContent(std::string_view s) {
  StreamCount count;
  std::size_t i = 0, arrayStrings = 0, lastArray = 0;
  bool inArray = false, pendingString = false;
  const std::size_t n = s.size();
  while (i < n) {
    char c = s[i];
    if (c == '(') {
      int depth = 1;
      ++i;
      while (i < n && depth > 0) {
        if (s[i] == '\\') {
          i += 2;
          continue;
        }
        if (s[i] == '(') ++depth;
        if (s[i] == ')') --depth;
        ++i;
      }
      if (inArray) ++arrayStrings; else pendingString = true;
    } else if (c == '<' && i + 1 < n && s[i + 1] != '<') {
      std::size_t end = s.find('>', i + 1);
      i = end == std::string_view::npos ? n : end + 1;
      if (inArray) ++arrayStrings; else pendingString = true;
    } else if (c == '[') {
      inArray = true;
      arrayStrings = 0;
      ++i;
    } else if (c == ']') {
      inArray = false;
      lastArray = arrayStrings;
      ++i;
    } else if (c == '%') {
      while (i < n && s[i] != '\n' && s[i] != '\r') ++i;
    } else if (c == '\'' || c == '"') {
      if (pendingString) ++count.pieces;
      pendingString = false;
      ++i;
    } else if (!delimiter(c)) {
      std::size_t start = i;
      while (i < n && !delimiter(s[i]) && s[i] != '\'' && s[i] != '"') ++i;
      std::string_view token = s.substr(start, i - start);
      if (token == "Tj") {
        if (pendingString) ++count.pieces;
      } else if (token == "TJ") {
        count.pieces += std::max<std::size_t>(lastArray, 1);
        lastArray = 0;
      } else if (token == "Do") {
        ++count.draws;
      }
      pendingString = false;
    } else {
      ++i;
    }
  }
  return count;
}

}  // namespace

TextPieces estimateTextPieces(std::string_view pdf, std::size_t stopAt) {
  TextPieces result;
  std::size_t pagePieces = 0, formPieces = 0, draws = 0, inflated = 0, streams = 0;
  std::size_t at = 0;
  while (streams < kMaxContentStreams && inflated < kMaxContentInflatedBytes) {
    std::size_t kw = pdf.find("stream", at);
    if (kw == std::string_view::npos) break;
    // "endstream" is no stream's beginning.
    if (kw >= 3 && pdf.substr(kw - 3, 3) == "end") {
      at = kw + 6;
      continue;
    }
    std::size_t start = kw + 6;
    if (start < pdf.size() && pdf[start] == '\r') ++start;
    if (start < pdf.size() && pdf[start] == '\n') ++start;
    std::size_t end = pdf.find("endstream", start);
    if (end == std::string_view::npos) break;
    at = end + 9;
    ++streams;
    // The stream's dictionary: what lies between the previous "obj" and the keyword, looked for
    // in the 4 KiB before it (a search back to the start of the file for every stream would make
    // a file of many streams and no objects quadratic).
    const std::size_t windowStart = kw > 4096 ? kw - 4096 : 0;
    std::string_view dict = pdf.substr(windowStart, kw - windowStart);
    if (std::size_t obj = dict.rfind("obj"); obj != std::string_view::npos) dict.remove_prefix(obj);
    bool form = dict.find("/Form") != std::string_view::npos;
    bool image = dict.find("/Image") != std::string_view::npos || dict.find("/FontFile") != std::string_view::npos ||
                 dict.find("/Length1") != std::string_view::npos || dict.find("/EmbeddedFile") != std::string_view::npos ||
                 dict.find("/ObjStm") != std::string_view::npos || dict.find("/XRef") != std::string_view::npos ||
                 dict.find("/Metadata") != std::string_view::npos;
    if (image) continue;
    std::string_view raw = pdf.substr(start, end - start);
    std::string content;
    if (dict.find("/FlateDecode") != std::string_view::npos || dict.find("/Fl ") != std::string_view::npos) {
      content = inflatePrefix(raw, std::min(kMaxContentStreamBytes, kMaxContentInflatedBytes - inflated)).value_or("");
      inflated += content.size();
      raw = content;
    } else if (dict.find("/Filter") != std::string_view::npos) {
      continue;  // other filters are left to the library
    }
    StreamCount c = countContent(raw);
    (form ? formPieces : pagePieces) += c.pieces;
    draws += c.draws;
    result.mostInOne = std::max(result.mostInOne, c.pieces);
    result.total = pagePieces + formPieces * std::max<std::size_t>(draws, 1);
    if (result.total > stopAt) break;
  }
  // A form drawn many times lays out all its pieces every time, wherever it is drawn.
  if (formPieces > 0) result.mostInOne = std::max(result.mostInOne, formPieces * std::max<std::size_t>(draws, 1));
  return result;
}

}  // namespace quittel::pdfread
