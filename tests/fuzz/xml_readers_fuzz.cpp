// Fuzzes everything that reads a received e-invoice XML: detection on the raw text, safe
// parsing, both readers, the payment terms parser and the summary (which runs calculate).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "xml/dom.hpp"
#include "xml/readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)quittel::xml::detectEInvoiceFormat(text, size % 2 == 0);
  (void)quittel::xml::parsePaymentTermsText(text);
  for (auto* reader : {&quittel::xml::readCii, &quittel::xml::readUbl}) {
    auto r = reader(text);
    if (r.ok) (void)quittel::xml::summarizeInvoice(r.value);
  }
  return 0;
}
