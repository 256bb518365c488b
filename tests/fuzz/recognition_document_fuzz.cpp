// Documents handed over as JSON, then recognised and fingerprinted: the add-in's hand-over is
// outside input, and recognition must cope with any text that passes the record check. A
// stored template text is parsed from the same input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "recognition/fields.hpp"
#include "recognition/templates.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quittel::recognition;
  std::string text(reinterpret_cast<const char*>(data), size);
  quittel::Json j = quittel::Json::parse(text, nullptr, false);
  if (j.is_discarded()) return 0;
  if (auto t = parseTemplate(j)) (void)toJson(*t);
  auto r = parseSourceDocument(j);
  if (!r.ok()) return 0;
  auto rec = recognizeInvoice(*r.document);
  (void)checkStatedTotals(rec.invoice, rec.stated);
  (void)fingerprintOf(*r.document);
  return 0;
}
