#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quittel {

// Standard alphabet with "=" padding.
std::string base64Encode(std::string_view bytes);

// Strict decoding: standard alphabet only, length a multiple of four, padding only at the end
// and the unused bits of the last group zero. No white space is skipped. nullopt when not valid.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace quittel
