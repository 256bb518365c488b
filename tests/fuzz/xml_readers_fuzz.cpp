// Fuzzes everything that reads a received e-invoice XML: the decoding of its bytes to UTF-8,
// detection on the raw text, safe parsing, both readers, the payment terms parser and the
// summary (which runs calculate). The readers get the raw bytes and, where it differs, the
// decoded text the program gives them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/xml_policy.hpp"
#include "xml/dom.hpp"
#include "xml/readers.hpp"

namespace {

void readBoth(std::string_view text) {
  for (auto* reader : {&quittel::xml::readCii, &quittel::xml::readUbl}) {
    auto r = reader(text);
    if (r.ok) (void)quittel::xml::summarizeInvoice(r.value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)quittel::xml::detectEInvoiceFormat(text, size % 2 == 0);
  (void)quittel::xml::parsePaymentTermsText(text);
  readBoth(text);
  const std::string decoded = quittel::xmlpolicy::decodeXmlBytes(text);
  if (quittel::xmlpolicy::isDecodedXml(text) && decoded != text) __builtin_trap();
  if (decoded != text) readBoth(decoded);
  return 0;
}
