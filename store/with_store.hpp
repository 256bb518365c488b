#pragma once
// The preamble of every command that uses the database:
//   1. lock the store slot; a slot poisoned by an earlier fault answers "internal";
//   2. when the slot is empty, open the store: the office database when one is configured
//      (store/office_setting.hpp), else the SQLite file in the data directory (resolved afresh
//      from the environment); a failed open answers its code ("store-open", "store",
//      "store-newer", "number-invalid", "office-offline", "office-login", "office-empty") and
//      leaves the slot empty, so the next command tries again;
//   3. run the body with the open store and unlock.
// The body runs entirely under the lock, so the store's work of one process never interleaves.
//
//   Json r = store::withStore(ctx.state().store, [&](store::Store& s) { return Json(s.nextNumber(y)); });
#include <memory>
#include <optional>
#include <utility>

#include "platform/paths.hpp"
#include "store/office_setting.hpp"
#include "store/store.hpp"
#include "util/slot.hpp"

namespace quittel::store {

using StoreSlot = Slot<std::shared_ptr<Store>>;

template <class Body>
decltype(auto) withStore(StoreSlot& slot, Body&& body) {
  return slot.with([&](std::optional<std::shared_ptr<Store>>& value) -> decltype(auto) {
    if (!value) value = openConfiguredStore(platform::dataDirectory());
    return std::forward<Body>(body)(**value);
  });
}

}  // namespace quittel::store
