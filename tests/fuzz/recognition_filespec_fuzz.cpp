// The search for an embedded file's relationship on arbitrary bytes (file body and compressed
// object streams).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "recognition/pdf_filespec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)quittel::recognition::embeddedFileRelationship(bytes, "factur-x.xml");
  return 0;
}
