// Compiled stylesheet images (files in the user's cache folder that anyone may have damaged)
// through the image reader: the input as an image body (past the header's checksum, so that the
// reader's own checks are what refuses) and as a whole image. A body the reader takes is applied
// to a small document, and its image written again must be taken again. The reader never looks
// again at bytes it said it was done with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "schematron/engine.hpp"
#include "schematron/image.hpp"

// The bytes the reader says it is done with are poisoned under AddressSanitizer, so that a read
// of them afterwards is caught.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define QUITTEL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QUITTEL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#endif
#endif
#ifndef QUITTEL_POISON
#define QUITTEL_POISON(p, n) ((void)(p), (void)(n))
#define QUITTEL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quittel::schematron;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ImageKey key{};
  (void)readImage(bytes, key);
  std::vector<char> body(bytes.begin(), bytes.end());
  std::size_t released = 0;
  auto ss = detail::readImageBody(std::string_view(body.data(), body.size()), [&](const char* before) {
    const std::size_t upTo = static_cast<std::size_t>(before - body.data());
    if (upTo < released || upTo > body.size()) std::abort();  // only ever forward, within the bytes
    QUITTEL_POISON(body.data() + released, upTo - released);
    released = upTo;
  });
  QUITTEL_UNPOISON(body.data(), body.size());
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
