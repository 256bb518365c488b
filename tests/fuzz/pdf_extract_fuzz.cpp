// Fuzzes the extraction of the invoice XML from a hybrid PDF.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "xml/readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto r = quittel::xml::extractPdfInvoiceXml(std::string_view(reinterpret_cast<const char*>(data), size));
  if (r.ok) (void)quittel::xml::detectEInvoiceFormat(r.value.xml, true);
  return 0;
}
