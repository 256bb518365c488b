#pragma once
// zlib streams of PDF files (FlateDecode), inflated with bounded output.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quittel::recognition {

// At most `limit` bytes of the inflated stream; data that breaks off yields what came before
// the fault, nothing at all when not even that.
std::optional<std::string> inflateZlib(std::string_view in, std::size_t limit);

}  // namespace quittel::recognition
