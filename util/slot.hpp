#pragma once
// A lock around an optional value that is filled on first use. When a body fails abnormally
// (anything but a CommandError) while holding the lock, the slot is poisoned: the value may be
// half-changed, so every later user gets "internal" until the process ends.
#include <mutex>
#include <optional>
#include <utility>

#include "util/error.hpp"

namespace quittel {

template <class T>
class Slot {
 public:
  // Runs body(std::optional<T>&) under the lock. CommandErrors pass through unchanged; any
  // other exception poisons the slot and is rethrown.
  template <class Body>
  decltype(auto) with(Body&& body) {
    std::lock_guard lock(mutex_);
    if (poisoned_) throw CommandError("internal");
    try {
      return std::forward<Body>(body)(value_);
    } catch (const CommandError&) {
      throw;
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  bool poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
  bool poisoned_ = false;
};

}  // namespace quittel
