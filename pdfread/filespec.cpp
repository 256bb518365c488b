#include "pdfread/filespec.hpp"

#include <algorithm>
#include <vector>

#include "pdfread/inflate.hpp"
#include "pdfread/limits.hpp"
#include "pdfread/object_index.hpp"

namespace quittel::pdfread {

namespace {

// The contents of the object streams ("/Type /ObjStm"): where PDF 1.5 writers keep dictionaries.
std::vector<std::string> objectStreams(std::string_view pdf, const ObjectIndex& index) {
  std::vector<std::string> out;
  std::size_t total = 0;
  std::size_t at = 0;
  while (out.size() < kMaxFileSpecObjectStreams && total < kMaxFileSpecInflatedBytes) {
    at = pdf.find("/ObjStm", at);
    if (at == std::string_view::npos) break;
    std::size_t kw = pdf.find("stream", at);
    if (kw == std::string_view::npos) break;
    // "endstream" of a previous object cannot come before: the keyword follows the dictionary.
    std::size_t start = kw + 6;
    if (start < pdf.size() && pdf[start] == '\r') ++start;
    if (start < pdf.size() && pdf[start] == '\n') ++start;
    const auto end = index.endstreamFrom(start);
    if (!end) break;
    at = *end;
    const std::size_t limit = std::min(kMaxFileSpecStreamBytes, kMaxFileSpecInflatedBytes - total);
    if (auto text = inflatePrefix(pdf.substr(start, *end - start), limit)) {
      total += text->size();
      out.push_back(std::move(*text));
    }
  }
  return out;
}

// The dictionary ("<<" to its matching ">>") that encloses position `at`, or nothing.
std::optional<std::string_view> enclosingDictionary(std::string_view text, std::size_t at) {
  std::size_t lowest = at > kMaxDictionary ? at - kMaxDictionary : 0;
  int depth = 0;
  std::optional<std::size_t> open;
  // Walks back over pairs of characters: p is the first of the pair.
  std::size_t p = std::min(at, text.size() >= 2 ? text.size() - 2 : 0);
  while (p > lowest && !open) {
    --p;
    if (text[p] == '>' && text[p + 1] == '>') {
      ++depth;
      if (p > lowest) --p;
    } else if (text[p] == '<' && text[p + 1] == '<') {
      if (depth == 0) {
        open = p;
      } else {
        --depth;
        if (p > lowest) --p;
      }
    }
  }
  if (!open) return std::nullopt;
  depth = 0;
  std::size_t highest = std::min(text.size(), *open + kMaxDictionary);
  for (std::size_t i = *open; i + 1 < highest; ++i) {
    if (text[i] == '<' && text[i + 1] == '<') {
      ++depth;
      ++i;
    } else if (text[i] == '>' && text[i + 1] == '>') {
      if (--depth == 0) return text.substr(*open, i + 2 - *open);
      ++i;
    }
  }
  return std::nullopt;
}

bool isDelimiter(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '/' || c == '<' || c == '>' ||
         c == '[' || c == ']' || c == '(' || c == ')' || c == '\0';
}

// The name after the key "/AFRelationship", "" when the dictionary has none.
std::string relationshipIn(std::string_view dict) {
  std::size_t at = dict.find("/AFRelationship");
  while (at != std::string_view::npos) {
    std::size_t p = at + 15;
    if (p < dict.size() && !isDelimiter(dict[p])) {
      at = dict.find("/AFRelationship", p);
      continue;
    }
    while (p < dict.size() && (dict[p] == ' ' || dict[p] == '\n' || dict[p] == '\r' || dict[p] == '\t')) ++p;
    if (p >= dict.size() || dict[p] != '/') return "";
    std::size_t q = p + 1;
    while (q < dict.size() && !isDelimiter(dict[q])) ++q;
    return std::string(dict.substr(p + 1, q - p - 1));
  }
  return "";
}

// The file name as it may stand in a PDF string: as is, and in UTF-16BE.
std::vector<std::string> spellings(std::string_view name) {
  std::string wide;
  for (char c : name) {
    wide += '\0';
    wide += c;
  }
  return {"(" + std::string(name) + ")", wide};
}

void search(std::string_view text, std::string_view name, FileRelationship& result) {
  for (const auto& s : spellings(name)) {
    std::size_t at = text.find(s);
    while (at != std::string_view::npos) {
      if (auto dict = enclosingDictionary(text, at)) {
        if (dict->find("/EF") != std::string_view::npos) {
          std::string rel = relationshipIn(*dict);
          if (!result.found || result.relationship.empty()) {
            result.found = true;
            result.relationship = rel;
          }
          if (!rel.empty()) return;
        }
      }
      at = text.find(s, at + s.size());
    }
  }
}

// The specification the embedded-files name tree points to ("(factur-x.xml) 12 0 R"), when it
// stands as a numbered object in the file body. A file whose specification was replaced keeps
// the old one as well; only the one the name tree names counts.
std::optional<FileRelationship> byNameTree(std::string_view pdf, const ObjectIndex& index, std::string_view text,
                                           std::string_view name) {
  std::string key = "(" + std::string(name) + ")";
  for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + key.size())) {
    std::size_t p = at + key.size();
    auto skip = [&] {
      while (p < text.size() && (text[p] == ' ' || text[p] == '\n' || text[p] == '\r' || text[p] == '\t')) ++p;
    };
    auto number = [&]() -> std::optional<std::string> {
      skip();
      std::size_t q = p;
      while (q < text.size() && q - p < 10 && text[q] >= '0' && text[q] <= '9') ++q;
      if (q == p) return std::nullopt;
      std::string n(text.substr(p, q - p));
      p = q;
      return n;
    };
    auto object = number();
    auto generation = number();
    skip();
    if (!object || !generation || p >= text.size() || text[p] != 'R') continue;
    // The object is looked up in the index of the file's objects, built once for all
    // references: a search of the file for every reference would make many references to a
    // missing object quadratic.
    const auto header = index.first(std::stoll(*object), std::stoll(*generation));
    if (!header) continue;
    const std::size_t headerSize = header->body - header->start;
    std::size_t open = pdf.find("<<", header->start);
    if (open == std::string_view::npos || open - header->start > headerSize + 8) continue;
    if (auto dict = enclosingDictionary(pdf, open + 2)) {
      if (dict->find("/EF") == std::string_view::npos) continue;
      return FileRelationship{true, relationshipIn(*dict)};
    }
  }
  return std::nullopt;
}

}  // namespace

FileRelationship embeddedFileRelationship(std::string_view pdf, std::string_view fileName) {
  FileRelationship result;
  if (fileName.empty()) return result;
  const ObjectIndex index(pdf);
  if (auto named = byNameTree(pdf, index, pdf, fileName)) return *named;
  const auto streams = objectStreams(pdf, index);
  for (const auto& stream : streams) {
    if (auto named = byNameTree(pdf, index, stream, fileName)) return *named;
  }
  search(pdf, fileName, result);
  if (result.found && !result.relationship.empty()) return result;
  for (const auto& stream : streams) {
    search(stream, fileName, result);
    if (result.found && !result.relationship.empty()) break;
  }
  return result;
}

}  // namespace quittel::pdfread
