/*
 * Moves a single workplace's store into an office store, with the hash chain as the gate on both
 * sides. The source is verified before anything is copied, then the office's own rows are read
 * back and verified again. Problems with archive files do not stop the move; they are only
 * counted.
 */
#include "core/office_import.hpp"

#include <algorithm>

#include "core/verify.hpp"
#include "store/templates.hpp"
#include "util/error.hpp"

namespace quittel::core {

namespace {

bool chainIntact(const VerifyResult& result) {
  return std::none_of(result.problems.begin(), result.problems.end(),
                      [](const VerifyProblem& p) { return p.kind == "chain"; });
}

}  // namespace

OfficeImportResult importIntoOffice(store::Store& office, const std::filesystem::path& singleDataDir,
                                    const std::filesystem::path& archiveDir) {
  std::error_code ec;
  // The error_code overload makes an unreadable path count as missing instead of throwing.
  if (!std::filesystem::is_regular_file(singleDataDir / store::kDatabaseFileName, ec)) fail("office-import-missing");
  auto single = store::Store::open(singleDataDir);
  const VerifyResult before = verifyArchive(single->registerRows(), archiveDir);
  if (!chainIntact(before)) fail("office-import-chain");

  OfficeImportResult result;
  result.invoices = office.importFrom(*single, store::templateFolder(singleDataDir));
  const auto rows = office.registerRows();
  const VerifyResult after = verifyArchive(rows, archiveDir);
  // Rows lost at the end would still leave an intact chain, so the count must match too.
  if (!chainIntact(after) || static_cast<std::int64_t>(rows.size()) != result.invoices) fail("office-import-chain");
  result.fileProblems = std::count_if(after.problems.begin(), after.problems.end(),
                                      [](const VerifyProblem& p) { return p.kind == "missing" || p.kind == "changed"; });
  return result;
}

}  // namespace quittel::core
