#pragma once
// The per-process state that the shell hands to every command.
#include <memory>
#include <string>
#include <vector>

#include "util/slot.hpp"

namespace quittel {
namespace store {
class Store;
}
namespace rulepack {
class RulePack;
}

struct AppState {
  // The command line after the program path (read by pending_import).
  std::vector<std::string> args;
  // The open database, filled by the first store command and kept for the process.
  Slot<std::shared_ptr<store::Store>> store;
  // The loaded rule pack, filled by the first rule-pack command.
  Slot<std::shared_ptr<rulepack::RulePack>> rulepack;
};

}  // namespace quittel
