#pragma once
// JSON as used across Quittel: insertion-ordered objects, so records are written with their
// members in the order the code adds them.
#include <nlohmann/json.hpp>

namespace quittel {
using Json = nlohmann::ordered_json;
}  // namespace quittel
