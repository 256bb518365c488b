#include "pdfread/text_pieces.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "pdfread/filters.hpp"
#include "pdfread/limits.hpp"
#include "pdfread/syntax.hpp"

namespace quittel::pdfread {

namespace {

struct StreamCount {
  std::size_t pieces = 0;  // strings shown
  std::size_t draws = 0;   // Do operators
};

bool delimiter(char c) { return isWhite(c) || isDelimiter(c); }

// The dictionary text with the escapes of its names decoded ("/Fl#61teDecode" is
// "/FlateDecode"), so that no spelling hides a key or a filter.
std::string decodeNames(std::string_view dict) {
  std::string out;
  out.reserve(dict.size());
  bool inName = false;
  for (std::size_t i = 0; i < dict.size(); ++i) {
    const char c = dict[i];
    if (c == '/') {
      inName = true;
    } else if (inName && delimiter(c)) {
      inName = false;
    } else if (inName && c == '#' && i + 2 < dict.size() && hexValue(dict[i + 1]) >= 0 && hexValue(dict[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(dict[i + 1]) * 16 + hexValue(dict[i + 2]));
      i += 2;
      continue;
    }
    out += c;
  }
  return out;
}

// The filters of a (decoded) dictionary text in the order they apply: the name after "/Filter",
// or the names of the array after it.
std::vector<std::string> filtersOf(std::string_view dict) {
  std::vector<std::string> out;
  std::size_t at = dict.find("/Filter");
  while (at != std::string_view::npos && at + 7 < dict.size() && !delimiter(dict[at + 7])) {
    at = dict.find("/Filter", at + 7);
  }
  if (at == std::string_view::npos) return out;
  std::size_t i = at + 7;
  while (i < dict.size() && isWhite(dict[i])) ++i;
  const bool array = i < dict.size() && dict[i] == '[';
  if (array) ++i;
  for (;;) {
    while (i < dict.size() && isWhite(dict[i])) ++i;
    if (i >= dict.size() || dict[i] != '/') break;
    const std::size_t start = ++i;
    while (i < dict.size() && !delimiter(dict[i])) ++i;
    out.emplace_back(dict.substr(start, i - start));
    if (!array) break;
  }
  return out;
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
    std::string_view window = pdf.substr(windowStart, kw - windowStart);
    if (std::size_t obj = window.rfind("obj"); obj != std::string_view::npos) window.remove_prefix(obj);
    const std::string dict = decodeNames(window);
    const bool form = dict.find("/Form") != std::string::npos;
    const bool image = dict.find("/Image") != std::string::npos || dict.find("/FontFile") != std::string::npos ||
                       dict.find("/Length1") != std::string::npos || dict.find("/EmbeddedFile") != std::string::npos ||
                       dict.find("/ObjStm") != std::string::npos || dict.find("/XRef") != std::string::npos ||
                       dict.find("/Metadata") != std::string::npos;
    if (image) continue;
    std::string_view raw = pdf.substr(start, end - start);
    // Counted through every filter the reader decodes; a stream with another filter is left to
    // the library. Decoded output is bounded per stream and in all; a stream that decodes to
    // more is counted as far as it was decoded.
    std::string content;
    bool supported = true;
    for (const auto& filter : filtersOf(dict)) {
      std::string next;
      const std::size_t limit = std::min(kMaxContentStreamBytes, kMaxContentInflatedBytes - inflated);
      if (applyFilter(filter, raw, limit, next) == FilterResult::Unsupported) {
        supported = false;
        break;
      }
      inflated += next.size();
      content = std::move(next);
      raw = content;
      if (inflated >= kMaxContentInflatedBytes) break;
    }
    if (!supported) continue;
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
