// Fuzzes the store's readers of stored and received texts: the register's `files` column, the
// master-data record validation (JSON, id, name trimming and cutting) and own-number parsing.
// Invariants: no crash; a parsed files column serialises back to a text that parses equal; a
// display name is valid UTF-8 of at most 300 scalar values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/master_data.hpp"
#include "store/numbering.hpp"
#include "store/stored_file.hpp"
#include "util/error.hpp"
#include "util/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace quittel::store;

  if (auto files = parseStoredFiles(text)) {
    const auto again = parseStoredFiles(serializeStoredFiles(*files));
    if (!again || *again != *files) std::abort();
  }
  try {
    const std::string name = validateRecord(Kind::Customer, std::string_view("k1"), text);
    if (name.empty() || !quittel::utf8::isValid(name) || quittel::utf8::countScalars(name) > kDisplayNameScalars)
      std::abort();
  } catch (const quittel::CommandError&) {
  }
  if (auto own = parseOwnNumber(text)) {
    if (formatInvoiceNumber(own->year, static_cast<std::uint64_t>(own->sequence)).size() > text.size()) std::abort();
  }
  return 0;
}
