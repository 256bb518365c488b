// Office readers on arbitrary bytes: the ZIP container, DOCX, XLSX and CSV. The first byte
// chooses the reader; every reader must end with a document or a finding, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "recognition/grid.hpp"
#include "recognition/readers.hpp"
#include "recognition/zip_reader.hpp"

using namespace quittel::recognition;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  DocumentResult r;
  switch (data[0] % 4) {
    case 0: r = readDocumentFile("f.docx", bytes); break;
    case 1: r = readDocumentFile("f.xlsx", bytes); break;
    case 2: r = readDocumentFile("f.csv", bytes); break;
    default: {
      auto z = readZipParts(bytes, [](const std::string&) { return true; });
      (void)z;
      return 0;
    }
  }
  if (r.ok()) (void)toGrid(*r.document);
  return 0;
}
