/*
 * Finds object headers and stream ends in the constructor, then answers lookups by binary search.
 * Each "obj" hit goes to headerAt, which reads backwards from the keyword to the two numbers
 * before it. Accepted headers are kept both in file order and sorted for first(). Only offsets and
 * numbers are stored, so lookups never touch the PDF's bytes again.
 */
#include "pdfread/object_index.hpp"

#include <algorithm>
#include <tuple>

#include "pdfread/syntax.hpp"

namespace quittel::pdfread {

namespace {

constexpr std::string_view kObj = "obj";
constexpr std::string_view kEndstream = "endstream";

// The header whose "obj" keyword stands at `pos`: "N G obj" with white space between and a
// white space or delimiter (or the file's start) before the number.
std::optional<ObjectHeader> headerAt(std::string_view pdf, std::size_t pos) {
  const std::size_t after = pos + kObj.size();
  if (after < pdf.size() && !isWhite(pdf[after]) && !isDelimiter(pdf[after])) return std::nullopt;
  std::size_t i = pos;
  // This also drops the "obj" inside "endobj", which follows a letter.
  if (i == 0 || !isWhite(pdf[i - 1])) return std::nullopt;
  while (i > 0 && isWhite(pdf[i - 1])) --i;
  const std::size_t genEnd = i;
  while (i > 0 && isDigit(pdf[i - 1]) && genEnd - i < 9) --i;
  // A generation of ten or more digits fails here, since the capped loop stops with another digit
  // before it.
  if (i == genEnd || i == 0 || !isWhite(pdf[i - 1])) return std::nullopt;
  const std::size_t genStart = i;
  while (i > 0 && isWhite(pdf[i - 1])) --i;
  const std::size_t numEnd = i;
  while (i > 0 && isDigit(pdf[i - 1]) && numEnd - i < 10) --i;
  // The loop above takes up to ten digits so that a tenth shows the number is too long; nine
  // always fit the integer.
  if (i == numEnd || numEnd - i > 9) return std::nullopt;
  if (i > 0 && !isWhite(pdf[i - 1]) && !isDelimiter(pdf[i - 1])) return std::nullopt;
  ObjectHeader h;
  for (std::size_t k = i; k < numEnd; ++k) h.number = h.number * 10 + (pdf[k] - '0');
  for (std::size_t k = genStart; k < genEnd; ++k) h.generation = h.generation * 10 + (pdf[k] - '0');
  // For "12 0 obj" at the file's start, `pos` is 5, `start` 0 and `body` 8.
  h.start = i;
  h.body = after;
  return h;
}

}  // namespace

ObjectIndex::ObjectIndex(std::string_view pdf) {
  // One pass: the next "obj" and the next "endstream", whichever comes first.
  std::size_t obj = pdf.find(kObj);
  std::size_t end = pdf.find(kEndstream);
  while (obj != std::string_view::npos || end != std::string_view::npos) {
    if (end != std::string_view::npos && (obj == std::string_view::npos || end < obj)) {
      // Hits arrive in ascending order, which the binary search in endstreamFrom relies on.
      endstreams_.push_back(end);
      end = pdf.find(kEndstream, end + kEndstream.size());
      continue;
    }
    if (auto h = headerAt(pdf, obj)) headers_.push_back(*h);
    obj = pdf.find(kObj, obj + kObj.size());
  }
  byNumber_ = headers_;
  // Stability keeps duplicates in file order, so first() returns the earliest.
  std::stable_sort(byNumber_.begin(), byNumber_.end(), [](const ObjectHeader& a, const ObjectHeader& b) {
    return std::tie(a.number, a.generation) < std::tie(b.number, b.generation);
  });
}

std::optional<ObjectHeader> ObjectIndex::first(std::int64_t number, std::int64_t generation) const {
  auto it = std::lower_bound(byNumber_.begin(), byNumber_.end(), std::pair(number, generation),
                             [](const ObjectHeader& h, const std::pair<std::int64_t, std::int64_t>& key) {
                               return std::tie(h.number, h.generation) < std::tie(key.first, key.second);
                             });
  // The search yields the next larger header when the key is absent.
  if (it == byNumber_.end() || it->number != number || it->generation != generation) return std::nullopt;
  return *it;
}

std::optional<std::size_t> ObjectIndex::endstreamFrom(std::size_t from) const {
  auto it = std::lower_bound(endstreams_.begin(), endstreams_.end(), from);
  if (it == endstreams_.end()) return std::nullopt;
  return *it;
}

}  // namespace quittel::pdfread
