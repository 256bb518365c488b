// The PDF text reader on arbitrary bytes, and the recognition of what it reads: the columns of
// PDF line tables and the address runs come from the positions the reader takes over.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "recognition/fields.hpp"
#include "recognition/readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quittel::recognition;
  auto r = readPdfText("f.pdf", std::string_view(reinterpret_cast<const char*>(data), size));
  if (r.ok()) (void)recognizeInvoice(*r.document);
  return 0;
}
