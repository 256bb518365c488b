// Rule pack manifest file list and SVRL result reading on arbitrary bytes: either parses or
// fails with a CommandError, never crashes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rulepack/rule_pack.hpp"
#include "util/error.hpp"
#include "validation/svrl.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    if (data[0] & 1) {
      quittel::rulepack::parseManifestFiles(text);
    } else {
      quittel::validation::parseSvrl(text, {{"BR-1", "Meldung"}});
    }
  } catch (const quittel::CommandError&) {
  }
  return 0;
}
