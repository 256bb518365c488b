// The PDF text reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "recognition/grid.hpp"
#include "recognition/readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quittel::recognition;
  auto r = readPdfText("f.pdf", std::string_view(reinterpret_cast<const char*>(data), size));
  if (r.ok()) (void)toGrid(*r.document);
  return 0;
}
