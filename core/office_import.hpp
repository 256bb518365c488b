#pragma once
// Moving a single workplace into an office database: its register (chain verified before and
// after), number ranges, master data and templates.
#include <cstdint>
#include <filesystem>

#include "store/store.hpp"

namespace quittel::core {

struct OfficeImportResult {
  std::int64_t invoices = 0;      // register rows moved
  std::uint64_t fileProblems = 0;  // archive files missing or changed (reported, not refused)
};

// Opens the SQLite store of `singleDataDir` (error "office-import-missing" when it holds no
// database), verifies its chain ("office-import-chain" on any broken link), copies everything
// into the empty office store (Store::importFrom: "office-not-empty"), and verifies the chain as
// the office reads it back ("office-import-chain"). The archive files are checked against
// `archiveDir` and their problems counted; they stay where they are.
OfficeImportResult importIntoOffice(store::Store& office, const std::filesystem::path& singleDataDir,
                                    const std::filesystem::path& archiveDir);

}  // namespace quittel::core
