#pragma once
// Where the objects and streams of a PDF's bytes are, found in one forward pass: every object
// header "N G obj" and every "endstream" keyword. Lookups afterwards cost a logarithm, so no
// layout of a hostile file (many objects without "endstream", many references to an object
// that does not exist) makes a reader search the file again and again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quittel::pdfread {

struct ObjectHeader {
  std::int64_t number = 0;
  std::int64_t generation = 0;
  std::size_t start = 0;  // the first digit of the number
  std::size_t body = 0;   // right after "obj"
};

class ObjectIndex {
 public:
  explicit ObjectIndex(std::string_view pdf);

  // Every header in file order (a later one of the same number replaces an earlier one, as
  // incremental updates do).
  const std::vector<ObjectHeader>& headers() const { return headers_; }

  // The first header of exactly this number and generation.
  std::optional<ObjectHeader> first(std::int64_t number, std::int64_t generation) const;

  // The position of the first "endstream" at or after `from`.
  std::optional<std::size_t> endstreamFrom(std::size_t from) const;

 private:
  std::vector<ObjectHeader> headers_;
  std::vector<ObjectHeader> byNumber_;  // sorted by number, generation, then position
  std::vector<std::size_t> endstreams_;
};

}  // namespace quittel::pdfread
