/*
 * Turns a request to issue an invoice into archived files and one register row, so that both exist
 * or neither counts. The JSON is first read for shape, then checked against the XML and PDF it
 * carries, without touching the store. Everything after that runs inside one write transaction:
 * number checks, recovery of dead attempts, file writing, hashing, insert and commit. The files
 * must be on disk before the commit, and the write attempt is told afterwards whether to keep
 * them, remove them or leave them to recovery.
 */
#include "core/finalize.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "core/archive_files.hpp"
#include "core/archive_layout.hpp"
#include "core/archive_location.hpp"
#include "core/inspection.hpp"
#include "pdfread/carried_xml.hpp"
#include "store/numbering.hpp"
#include "util/base64.hpp"
#include "util/error.hpp"
#include "util/utf8.hpp"

namespace quittel::core {

namespace {

constexpr std::size_t kMaxXmlBytes = 20 * 1024 * 1024;
constexpr std::size_t kMaxPdfBytes = 50 * 1024 * 1024;
constexpr std::array<std::string_view, 5> kFormats = {"xrechnung-cii", "xrechnung-ubl", "zugferd-en16931",
                                                      "zugferd-extended", "zugferd-xrechnung"};

[[noreturn]] void invalidRequest(const std::string& detail) {
  throw CommandError("invalid args `request` for command `invoice_finalize`: " + detail);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Checks the shape only, not the calendar. The digits in the first four places matter later,
// because they become the year folder.
bool isIssueDateForm(std::string_view d) {
  if (d.size() != 10) return false;
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (i == 4 || i == 7) {
      if (d[i] != '-') return false;
    } else if (!isDigit(d[i])) {
      return false;
    }
  }
  return true;
}

// Accepts an optional minus, digits and an optional fraction; the limit of 30 characters does not
// count the sign. "-12.50" passes, while "12.", ".5" and "+1" fail.
bool isTotalForm(std::string_view t) {
  if (!t.empty() && t.front() == '-') t.remove_prefix(1);
  if (t.empty() || t.size() > 30) return false;
  std::size_t i = 0;
  while (i < t.size() && isDigit(t[i])) ++i;
  if (i == 0) return false;
  if (i == t.size()) return true;
  if (t[i] != '.') return false;
  // Remembers where the fraction starts: for "12." both positions are 3, so the final comparison
  // rejects it.
  const std::size_t fraction = ++i;
  while (i < t.size() && isDigit(t[i])) ++i;
  return i == t.size() && i > fraction;
}

bool isCurrencyForm(std::string_view c) {
  return c.size() == 3 && std::all_of(c.begin(), c.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; });
}

bool formatTakesPdf(std::string_view format) { return format == "zugferd-en16931" || format == "zugferd-extended"; }

// Needed to compare a plain number with the XML's text: the number "A&B" has to appear there as
// "A&amp;B". Quotes stay as they are.
std::string escapeXmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// Checks presence and JSON type only; the first problem in field order is the one reported. A
// missing or null `pdfBase64` both mean no PDF.
FinalizeRequest FinalizeRequest::fromJson(const Json& request) {
  if (!request.is_object()) invalidRequest("invalid type: expected struct FinalizeRequest");
  FinalizeRequest r;
  const auto required = [&](const char* name, std::string& out) {
    const auto it = request.find(name);
    if (it == request.end()) invalidRequest(std::string("missing field `") + name + "`");
    if (!it->is_string()) invalidRequest(std::string("invalid type for field `") + name + "`: expected a string");
    out = it->get<std::string>();
  };
  required("number", r.number);
  required("issueDate", r.issueDate);
  required("buyer", r.buyer);
  required("total", r.total);
  required("currency", r.currency);
  required("format", r.format);
  required("xml", r.xml);
  if (const auto it = request.find("pdfBase64"); it != request.end() && !it->is_null()) {
    if (!it->is_string()) invalidRequest("invalid type for field `pdfBase64`: expected a string or null");
    r.pdfBase64 = it->get<std::string>();
  }
  return r;
}

// Length is counted in code points, not bytes, so 64 umlauts pass although they take 128 bytes.
// Validity is tested before decoding, and blanks are refused only at the ends.
bool isAcceptableInvoiceNumber(std::string_view number) {
  if (number.empty() || !utf8::isValid(number)) return false;
  const std::u32string chars = utf8::decode(number);
  if (chars.size() > 64) return false;
  if (utf8::isWhiteSpace(chars.front()) || utf8::isWhiteSpace(chars.back())) return false;
  return std::none_of(chars.begin(), chars.end(), [](char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}

// The order of the checks decides which error code a request with several problems gets. Taking
// the request by value lets the large texts be moved on instead of copied.
CheckedRequest checkFinalizeRequest(FinalizeRequest request) {
  CheckedRequest checked;
  if (request.pdfBase64) {
    checked.pdf = base64Decode(*request.pdfBase64);
    if (!checked.pdf) fail("finalize-data");
    request.pdfBase64.reset();  // the decoded bytes are kept instead
  }
  const auto& r = request;
  if (!isAcceptableInvoiceNumber(r.number)) fail("number-invalid");
  if (!isIssueDateForm(r.issueDate)) fail("finalize-date");
  if (!isTotalForm(r.total)) fail("finalize-data");
  if (!isCurrencyForm(r.currency)) fail("finalize-data");
  if (utf8::countScalars(r.buyer) > 300) fail("finalize-data");
  if (std::find(kFormats.begin(), kFormats.end(), r.format) == kFormats.end()) fail("finalize-data");
  if (r.xml.size() > kMaxXmlBytes) fail("finalize-too-large");
  const auto written = invoiceNumberOf(r.xml);
  if (!written || *written != escapeXmlText(r.number)) fail("finalize-number-mismatch");
  const auto date = issueDateOf(r.xml);
  if (!date || *date != r.issueDate) fail("finalize-date-mismatch");
  if (!formatTakesPdf(r.format)) {
    if (checked.pdf) fail("finalize-data");
  } else {
    if (!checked.pdf) fail("finalize-data");
    if (checked.pdf->size() > kMaxPdfBytes) fail("finalize-too-large");
    // The PDF must carry the same XML that is archived beside it, otherwise the two files could
    // state different invoices.
    if (checked.pdf->compare(0, 5, "%PDF-") != 0 || !pdfread::pdfCarriesXml(*checked.pdf, r.xml)) {
      fail("finalize-pdf-mismatch");
    }
  }
  // Has to stay last, since `r` refers to the request that is emptied here.
  checked.values = std::move(request);
  return checked;
}

Json FinalizeResult::toJson() const {
  Json j = Json::object();
  j["number"] = number;
  j["files"] = Json::array();
  for (const auto& f : files) j["files"].push_back(displayText(f));
  j["chainHash"] = chainHash;
  return j;
}

FinalizeResult finalizeInvoice(store::Store& store, const stdfs::path& archiveDir, const FinalizeRequest& request) {
  return finalizeChecked(store, archiveDir, checkFinalizeRequest(request));
}

// For callers whose folder is already settled; the other overload asks for it only once the lock
// is held.
FinalizeResult finalizeChecked(store::Store& store, const stdfs::path& archiveDir, const CheckedRequest& checked) {
  return finalizeChecked(store, [&archiveDir] { return archiveDir; }, checked);
}

FinalizeResult finalizeChecked(store::Store& store, const std::function<stdfs::path()>& archiveDirOf,
                               const CheckedRequest& checked) {
  const FinalizeRequest& r = checked.values;
  const std::string year = r.issueDate.substr(0, 4);

  // From here on one write transaction holds the database's write lock, so no other process
  // can issue an invoice, move the counter or run recovery until it ends.
  store::Transaction tx(store);
  // Asked for under the lock because moving the archive holds the same lock; a folder read earlier
  // could be the old one by now.
  const stdfs::path archiveDir = archiveDirOf();
  const auto own = store::parseOwnNumber(r.number);
  // With 41 as the last number of 2025, only sequence 42 with an issue date in 2025 passes.
  // Numbers not in the program's own form skip this test.
  if (own && (own->year != year || own->sequence != tx.lastNumber(own->year) + 1)) fail("number-sequence");
  if (tx.invoiceExists(r.number)) fail("number-exists");
  // Read under the lock, so two invoices cannot be chained to the same predecessor.
  const std::string prevHash = tx.lastChainHash();

  // Must come before writing: leftovers of a dead attempt under the same number would otherwise
  // make the new files fail with "archive-exists".
  recoverInterruptedAttempts(archiveDir, store.registerId(), [&store] {
    std::set<std::string> paths;
    for (const auto& row : store.registerRows()) {
      for (const auto& f : row.files) paths.insert(f.path);
    }
    return paths;
  });

  // Different numbers can share a base name: "A/1" and "A 1" both give "A-1". Within one year the
  // second then stops with "archive-exists".
  const std::string base = archiveBaseName(r.number);
  std::vector<ArchiveFileSpec> specs;
  if (checked.pdf) specs.push_back({year, base + ".pdf", *checked.pdf});
  specs.push_back({year, base + ".xml", r.xml});

  // A folder the administrator fixed may serve several users, and an office's archive serves
  // every seat; any other archive is private.
  ArchiveWriteAttempt attempt(archiveDir, r.number, store.registerId(), archiveDirFixed() || store.isOffice());
  FinalizeResult result;
  result.number = r.number;
  result.files = attempt.write(specs);

  std::vector<StoredFile> files;
  // The path has the same "year/name" form as in the journal entry, because recovery compares the
  // two as text.
  for (const auto& s : specs) files.push_back(storedFileOf(s.year + "/" + s.name, s.bytes));

  const std::int64_t createdAt = store::storeTimestamp();
  // The row inserted below must hold exactly these values, including this one timestamp, or its
  // chain hash no longer matches.
  const ChainValues values{r.number, r.issueDate, r.buyer, r.total, r.currency, r.format, createdAt};
  result.chainHash = chainHash(prevHash, values, files);

  // A failing insert never reached the database: the attempt's destructor removes its files.
  tx.insertInvoice(store::NewInvoice{r.number, r.issueDate, r.buyer, r.total, r.currency, r.format, files, prevHash,
                                     result.chainHash, createdAt});
  // Part of the same transaction as the row, so the counter advances only together with the
  // invoice.
  if (own) tx.setLastNumber(own->year, own->sequence);
  try {
    tx.commit();
  } catch (...) {
    attempt.abandon();
    throw;
  }
  // Only now may the journal entry go; dropped before the commit, a crash would leave files that
  // no entry names.
  attempt.markCommitted();
  return result;
}

}  // namespace quittel::core
