// Fuzzes the reading of hand-over records (inbox payloads) and the number and unit parsers
// that see text from documents: nothing may crash, and a payload that reads must write back
// and read again to the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "invoice/identifiers.hpp"
#include "invoice/model.hpp"
#include "invoice/totals.hpp"
#include "invoice/value_parsers.hpp"
#include "util/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace quittel::invoice;
  (void)parseGermanDecimal(text);
  (void)normalizeUnit(text);
  (void)parseDecimal(text);
  (void)isValidIban(text);
  (void)checkVatId(text);
  (void)isValidLeitwegId(text);
  (void)isValidEmail(text);
  try {
    ImportPayload payload = parseImportPayload(text);
    ImportPayload again = importPayloadFromJson(toJson(payload));
    if (!(again == payload)) __builtin_trap();
    (void)calculate(payload.request.invoice);
  } catch (const quittel::CommandError&) {
  }
  return 0;
}
