#pragma once
// Internal to the store library: the state behind a Store, shared by the backend-neutral
// operations (store.cpp) and the office ones (office.cpp).
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "store/database.hpp"
#include "store/store.hpp"

namespace quittel::store {

struct Store::Impl {
  std::unique_ptr<detail::Connection> db;
  std::filesystem::path file;  // the SQLite file; empty for an office
  std::string registerId;
  bool office = false;
  // Office only: the row version of each record as this seat last read or wrote it, keyed
  // "<kind>:<id>" ("seller" for the seller).
  std::map<std::string, std::int64_t> seen;
};

// The office code's way in to a Store's state.
struct StoreAccess {
  static Store::Impl& impl(Store& store) { return *store.impl_; }
  static std::shared_ptr<Store> make(std::unique_ptr<Store::Impl> impl) {
    return std::shared_ptr<Store>(new Store(std::move(impl)));
  }
};

// One row-versioned save in an office database (see Store::sellerSave).
struct VersionedSave {
  const char* table;       // "seller", "customer", "article" or "template"
  std::string word;        // the kind's word of the error codes
  std::string_view id;     // the row's id ("1" for the seller)
  std::string_view name;   // display name for tables that keep one
  std::string_view json;   // the text to store
  bool hasName = false;    // the table has a `name` column
};
// Inserts the row (version 1, refusing a new customer or article at the record limit) or
// updates it (version + 1) when this seat saw its current version; a text equal to the stored
// one is accepted without change. Otherwise "<word>-changed".
void saveVersioned(Store& store, const VersionedSave& save);

}  // namespace quittel::store
