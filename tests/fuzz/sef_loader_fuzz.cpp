// Rule pack stylesheet exports (SEF JSON) through the engine's loader; a stylesheet that loads is
// applied to a small invoice-like document so that the compiled tree is exercised too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "schematron/engine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    auto ss = quittel::schematron::compileStylesheet(text);
    quittel::schematron::Limits limits;
    limits.maxDepth = 200;
    limits.maxOutputBytes = 1 << 20;
    quittel::schematron::transform(*ss, "<r xmlns='urn:x'><a n='1'>1.50</a><b>x</b></r>", {}, limits);
  } catch (const quittel::schematron::LoadError&) {
  } catch (const quittel::schematron::DynamicError&) {
  }
  return 0;
}
