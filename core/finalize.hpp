#pragma once
// Issuing an invoice for good: checks of the request and of its files, gap-free numbering,
// archive files created new, the register row linked into the hash chain, and the number
// range moved, all committed together or not at all.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/store.hpp"
#include "util/json.hpp"

namespace quittel::core {

namespace stdfs = std::filesystem;

// The argument `request` of invoice_finalize as received.
struct FinalizeRequest {
  std::string number;
  std::string issueDate;
  std::string buyer;
  std::string total;
  std::string currency;
  std::string format;
  std::string xml;
  std::optional<std::string> pdfBase64;  // absent or null: none

  // Reads the object's members. A missing or non-string required member (or a pdfBase64 that
  // is neither string nor null) is refused with an "invalid args `request` ..." text.
  static FinalizeRequest fromJson(const Json& request);
};

// A request that passed every check that needs neither database nor archive.
struct CheckedRequest {
  FinalizeRequest values;
  std::optional<std::string> pdf;  // decoded bytes
};

// Steps without database or files, in this order, stopping at the first failure:
// "finalize-data" (Base64), "number-invalid", "finalize-date", "finalize-data" (total,
// currency, buyer, format), "finalize-too-large" (XML over 20 MiB), "finalize-number-mismatch",
// "finalize-date-mismatch", then the PDF rule of the format: "finalize-data" (PDF where none
// belongs or missing), "finalize-too-large" (PDF over 50 MiB), "finalize-pdf-mismatch".
CheckedRequest checkFinalizeRequest(FinalizeRequest request);

// The general number checks: not empty, at most 64 characters, no leading or trailing white
// space, no control characters (below U+0020, U+007F to U+009F).
bool isAcceptableInvoiceNumber(std::string_view number);

struct FinalizeResult {
  std::string number;
  std::vector<stdfs::path> files;  // full paths in writing order (PDF first)
  std::string chainHash;
  Json toJson() const;  // {number, files, chainHash}
};

// Runs the whole finalisation against an open store and the archive folder. The caller holds
// the store lock. Errors: those of checkFinalizeRequest, "number-sequence", "number-exists",
// "archive-name", "archive-exists", "archive-write", "store". On any failure the register, the
// number range and the archive are as before (see core/archive_files.hpp for crashes).
FinalizeResult finalizeInvoice(store::Store& store, const stdfs::path& archiveDir, const FinalizeRequest& request);
// The same for a request that already passed checkFinalizeRequest (the command checks before it
// takes the store lock).
FinalizeResult finalizeChecked(store::Store& store, const stdfs::path& archiveDir, const CheckedRequest& checked);
// The same with the archive folder resolved once the database's write lock is held, so that an
// archive move in another process (which holds that lock until its setting has switched) cannot
// leave this invoice in the old folder.
FinalizeResult finalizeChecked(store::Store& store, const std::function<stdfs::path()>& archiveDirOf,
                               const CheckedRequest& checked);

}  // namespace quittel::core
