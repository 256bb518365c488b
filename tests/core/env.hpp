#pragma once
#include <map>
#include <string>

#include "platform/paths.hpp"

namespace quittel::testing {

// An environment made of a fixed map.
inline platform::EnvLookup envOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace quittel::testing
