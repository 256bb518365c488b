// Compiled stylesheet images (files in the user's cache folder that anyone may have damaged)
// through the image reader: the input as an image body (past the header's checksum, so that the
// reader's own checks are what refuses) and as a whole image. A body the reader takes is applied
// to a small document, and its image written again must be taken again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "schematron/engine.hpp"
#include "schematron/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quittel::schematron;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ImageKey key{};
  (void)readImage(bytes, key);
  auto ss = detail::readImageBody(bytes);
  if (!ss) return 0;
  if (!readImage(writeImage(*ss, key), key)) std::abort();  // what was read can be written and read
  try {
    Limits limits;
    limits.maxDepth = 200;
    limits.maxNesting = 300;
    limits.maxOutputBytes = 1 << 20;
    limits.maxSteps = 200'000;
    transform(*ss, "<r xmlns='urn:x'><a n='1'>1.50</a><a>2.00</a><b>x</b></r>", {}, limits);
  } catch (const DynamicError&) {
  }
  return 0;
}
