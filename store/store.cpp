#include "store/store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "store/database.hpp"
#include "store/store_impl.hpp"
#include "store/numbering.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/sha256.hpp"
#include "util/time.hpp"
#include "util/utf8.hpp"

namespace quittel::store {

namespace stdfs = std::filesystem;
using detail::Connection;
using detail::Statement;

namespace {

// Schema version 1. Table and column names are part of the file format: other editions of
// the program open the same file.
constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE seller (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  data TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE customer (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  data TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE article (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  data TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE setting (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE number_range (
  year TEXT PRIMARY KEY,
  prefix TEXT NOT NULL DEFAULT 'RE',
  last INTEGER NOT NULL
);
CREATE TABLE invoice (
  seq INTEGER PRIMARY KEY,
  number TEXT NOT NULL UNIQUE,
  issue_date TEXT NOT NULL,
  buyer TEXT NOT NULL,
  total TEXT NOT NULL,
  currency TEXT NOT NULL,
  format TEXT NOT NULL,
  files TEXT NOT NULL,
  prev_hash TEXT NOT NULL,
  chain_hash TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'final',
  created_at INTEGER NOT NULL
);
CREATE TABLE invoice_event (
  id INTEGER PRIMARY KEY,
  number TEXT NOT NULL REFERENCES invoice(number),
  kind TEXT NOT NULL,
  detail TEXT NOT NULL DEFAULT '',
  at INTEGER NOT NULL
);
CREATE INDEX invoice_date ON invoice(issue_date);
CREATE INDEX customer_name ON customer(name);
CREATE INDEX article_name ON article(name);
PRAGMA user_version = 1;
)sql";

// Set on every connection after the journal mode (sqliteUseWal).
constexpr const char* kConnectionSettings = "PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;";

// The table of a customer or article kind. Table names come only from this fixed mapping.
const char* tableOf(Kind kind) {
  switch (kind) {
    case Kind::Customer: return "customer";
    case Kind::Article: return "article";
    case Kind::Seller: break;
  }
  fail("internal");
}

// SQLite's BINARY collation: bytes compared as unsigned, then the shorter value first.
// (std::string_view compares its chars as unsigned char.)
int compareBinary(std::string_view a, std::string_view b) { return a.compare(b); }

// SQLite's NOCASE collation: like BINARY with only the ASCII letters A-Z folded to lower case.
// As in SQLite, a NUL byte in the first value ends the character comparison.
int compareNocase(std::string_view a, std::string_view b) {
  const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (fold(ca) != fold(cb)) return fold(ca) - fold(cb);
    if (ca == 0) break;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::int64_t readUserVersion(Connection& db) { return detail::sqliteUserVersion(db); }

// Number ranges of an earlier edition: state/numbers.json maps four-digit years to the last
// number issued. Taken over at every open; each row only ever grows to the larger value, so
// repeating it changes nothing. A file that is missing, unreadable or of another shape is
// ignored; a negative number for a year is refused.
void takeOverLegacyNumbers(Connection& db, const stdfs::path& dataDirectory) {
  const stdfs::path file = dataDirectory / "state" / "numbers.json";
  std::error_code ec;
  if (!stdfs::is_regular_file(file, ec)) return;  // a folder or device is "unreadable" too
  const std::optional<std::string> text = fs::readFile(file);
  if (!text || !utf8::isValid(*text)) return;
  const std::optional<Json> value = parseJsonText(*text);
  if (!value || !value->is_object()) return;
  std::vector<std::pair<std::string, std::int64_t>> years;
  for (const auto& [name, number] : value->items()) {
    if (!number.is_number_integer()) return;
    if (number.is_number_unsigned() &&
        number.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return;
    }
    if (isYearText(name)) years.emplace_back(name, number.get<std::int64_t>());
  }
  if (years.empty()) return;
  std::sort(years.begin(), years.end());

  db.beginWrite();
  try {
    for (const auto& [year, last] : years) {
      if (last < 0) fail("number-invalid");
      Statement(db,
                "INSERT INTO number_range (year, last) VALUES ($1, $2) "
                "ON CONFLICT (year) DO UPDATE SET last = max(last, excluded.last)")
          .bind(1, year)
          .bind(2, last)
          .run();
    }
    db.commit();
  } catch (...) {
    db.rollback();
    throw;
  }
}

// The register's identity: a random id kept in the setting table, made once per database and
// committed on its own, so that it exists before any finalisation records it in the archive's
// journal. Two data folders that share one archive folder tell their attempts apart by it.
constexpr const char* kRegisterIdKey = "register_id";

std::optional<std::string> readRegisterId(Connection& db) {
  Statement st(db, "SELECT value FROM setting WHERE key = $1");
  st.bind(1, kRegisterIdKey);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

std::string ensureRegisterId(Connection& db) {
  if (auto id = readRegisterId(db)) return *id;
  std::uint8_t raw[16];
  randomBytes(raw, sizeof raw);
  db.beginWrite();
  try {
    Statement(db, "INSERT OR IGNORE INTO setting (key, value) VALUES ($1, $2)")
        .bind(1, kRegisterIdKey)
        .bind(2, toHex(raw, sizeof raw))
        .run();
    db.commit();
  } catch (...) {
    db.rollback();
    throw;
  }
  if (auto id = readRegisterId(db)) return *id;
  fail("store");
}

// The database holds the business's customers and invoices: a new file is created for the
// owner only (SQLite gives its journal files the same permissions).
void createPrivateFile(const stdfs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace


std::int64_t storeTimestamp() { return std::max<std::int64_t>(0, unixSeconds()); }

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Store::~Store() = default;

const stdfs::path& Store::databasePath() const { return impl_->file; }

const std::string& Store::registerId() const { return impl_->registerId; }

std::shared_ptr<Store> Store::open(const stdfs::path& dataDirectory) {
  auto impl = std::make_unique<Impl>();
  impl->file = dataDirectory / kDatabaseFileName;

  if (!fs::createPrivateFolders(dataDirectory)) fail("store-open");
  createPrivateFile(impl->file);
  impl->db = detail::openSqlite(impl->file, kBusyTimeoutMs);
  if (!impl->db) fail("store-open");
  Connection& db = *impl->db;

  // The version is read before anything else touches the file: a database of a newer edition
  // is refused byte for byte unchanged (even its journal mode stays as it was).
  if (readUserVersion(db) > kSchemaVersion) fail("store-newer");
  detail::sqliteUseWal(db, kBusyTimeoutMs);
  db.exec(kConnectionSettings);

  if (readUserVersion(db) < kSchemaVersion) {
    // Two processes may meet a new file at once: the write lock is taken first and the version
    // read again under it, so only one of them creates the schema.
    db.beginWrite();
    try {
      const std::int64_t version = readUserVersion(db);
      if (version > kSchemaVersion) fail("store-newer");
      if (version < kSchemaVersion) db.exec(kSchemaV1);
      db.commit();
    } catch (...) {
      db.rollback();
      throw;
    }
  }

  takeOverLegacyNumbers(db, dataDirectory);
  impl->registerId = ensureRegisterId(db);
  return std::shared_ptr<Store>(new Store(std::move(impl)));
}

bool Store::isOffice() const { return impl_->office; }

std::optional<std::string> Store::sellerGet() {
  if (impl_->office) {
    Statement st(*impl_->db, "SELECT data, version FROM seller WHERE id = 1");
    if (!st.step()) return std::nullopt;
    impl_->seen["seller"] = st.integer(1);
    return st.utf8Text(0);
  }
  Statement st(*impl_->db, "SELECT data FROM seller WHERE id = 1");
  if (!st.step()) return std::nullopt;
  return st.utf8Text(0);
}

void Store::sellerSave(std::string_view json) {
  validateRecord(Kind::Seller, std::nullopt, json);
  if (impl_->office) {
    saveVersioned(*this, {"seller", "seller", "1", "", json, false});
    return;
  }
  Statement(*impl_->db,
            "INSERT INTO seller (id, data, updated_at) VALUES (1, $1, $2) "
            "ON CONFLICT (id) DO UPDATE SET data = excluded.data, updated_at = excluded.updated_at")
      .bind(1, json)
      .bind(2, storeTimestamp())
      .run();
}

std::vector<std::string> Store::listRecords(Kind kind) {
  // The rows are read in table order and sorted here: letting SQLite sort carries every
  // record's full text through its sorter, which costs ten times the plain scan at 100,000
  // rows. The comparison is exactly SQLite's: NOCASE on the name, then BINARY on the id.
  struct Row {
    std::string name, id, data;
  };
  std::vector<Row> rows;
  rows.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, countRecords(kind))));
  const bool office = impl_->office;
  Statement st(*impl_->db, std::string(office ? "SELECT name, id, data, version FROM " : "SELECT name, id, data FROM ") +
                               tableOf(kind));
  while (st.step()) {
    rows.push_back({st.text(0), st.text(1), st.utf8Text(2)});
    if (office) impl_->seen[std::string(kindWord(kind)) + ":" + rows.back().id] = st.integer(3);
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (const int r = compareNocase(a.name, b.name); r != 0) return r < 0;
    return compareBinary(a.id, b.id) < 0;
  });
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (Row& row : rows) out.push_back(std::move(row.data));
  return out;
}

std::int64_t Store::countRecords(Kind kind) {
  Statement st(*impl_->db, std::string("SELECT count(*) FROM ") + tableOf(kind));
  if (!st.step()) fail("store");
  return st.integer(0);
}

void Store::saveRecord(Kind kind, std::string_view id, std::string_view json) {
  const std::string word = kindWord(kind);
  const char* table = tableOf(kind);
  if (!isValidId(id)) fail(word + "-id");
  const std::string name = validateRecord(kind, id, json);
  if (impl_->office) {
    saveVersioned(*this, {table, word, id, name, json, true});
    return;
  }

  // The existence check, the count and the upsert form one unit, so that two processes cannot
  // both take the last free place.
  Transaction tx(*this);
  bool exists = false;
  {
    Statement st(*impl_->db, std::string("SELECT EXISTS (SELECT 1 FROM ") + table + " WHERE id = $1)");
    st.bind(1, id);
    exists = st.step() && st.integer(0) != 0;
  }
  if (!exists && countRecords(kind) >= kMaxRecords) fail(word + "-limit");
  Statement(*impl_->db, std::string("INSERT INTO ") + table +
                                     " (id, name, data, updated_at) VALUES ($1, $2, $3, $4) "
                                     "ON CONFLICT (id) DO UPDATE SET name = excluded.name, data = excluded.data, "
                                     "updated_at = excluded.updated_at")
      .bind(1, id)
      .bind(2, name)
      .bind(3, json)
      .bind(4, storeTimestamp())
      .run();
  tx.commit();
}

void Store::deleteRecord(Kind kind, std::string_view id) {
  if (!isValidId(id)) fail(std::string(kindWord(kind)) + "-id");
  Statement(*impl_->db, std::string("DELETE FROM ") + tableOf(kind) + " WHERE id = $1").bind(1, id).run();
  impl_->seen.erase(std::string(kindWord(kind)) + ":" + std::string(id));
}

std::int64_t Store::lastNumber(std::string_view year) {
  Statement st(*impl_->db, "SELECT last FROM number_range WHERE year = $1");
  st.bind(1, year);
  if (!st.step() || st.isNull(0)) return 0;
  return std::max<std::int64_t>(0, st.integer(0));
}

std::string Store::nextNumber(std::string_view year) {
  if (!isYearText(year)) fail("number-year");
  return proposeInvoiceNumber(year, lastNumber(year));
}

std::vector<RegisterRow> Store::registerRows() {
  Statement st(*impl_->db,
               "SELECT seq, number, issue_date, buyer, total, currency, format, status, files, created_at, "
               "prev_hash, chain_hash FROM invoice ORDER BY seq");
  std::vector<RegisterRow> rows;
  while (st.step()) {
    RegisterRow row;
    row.seq = st.integer(0);
    row.number = st.text(1);
    row.issueDate = st.text(2);
    row.buyer = st.text(3);
    row.total = st.text(4);
    row.currency = st.text(5);
    row.format = st.text(6);
    row.status = st.text(7);
    std::optional<std::vector<StoredFile>> files = parseStoredFiles(st.text(8));
    row.filesReadable = files.has_value();
    if (files) row.files = std::move(*files);
    row.createdAt = st.integer(9);
    row.prevHash = st.text(10);
    row.chainHash = st.text(11);
    rows.push_back(std::move(row));
  }
  return rows;
}

bool Store::invoiceExists(std::string_view number) {
  Statement st(*impl_->db, "SELECT EXISTS (SELECT 1 FROM invoice WHERE number = $1)");
  st.bind(1, number);
  return st.step() && st.integer(0) != 0;
}

std::string Store::lastChainHash() {
  Statement st(*impl_->db, "SELECT chain_hash FROM invoice ORDER BY seq DESC LIMIT 1");
  if (!st.step()) return kGenesisHash;
  return st.text(0);
}

Transaction::Transaction(Store& store) : store_(store) {
  Connection& db = *store_.impl_->db;
  if (db.inTransaction()) fail("store");
  db.beginWrite();
  open_ = true;
}

Transaction::~Transaction() {
  if (open_) store_.impl_->db->rollback();
}

std::int64_t Transaction::lastNumber(std::string_view year) { return store_.lastNumber(year); }
bool Transaction::invoiceExists(std::string_view number) { return store_.invoiceExists(number); }
std::string Transaction::lastChainHash() { return store_.lastChainHash(); }

void Transaction::insertInvoice(const NewInvoice& invoice) {
  Connection& db = *store_.impl_->db;
  Statement(db,
            "INSERT INTO invoice (number, issue_date, buyer, total, currency, format, files, prev_hash, chain_hash, "
            "created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)")
      .bind(1, invoice.number)
      .bind(2, invoice.issueDate)
      .bind(3, invoice.buyer)
      .bind(4, invoice.total)
      .bind(5, invoice.currency)
      .bind(6, invoice.format)
      .bind(7, serializeStoredFiles(invoice.files))
      .bind(8, invoice.prevHash)
      .bind(9, invoice.chainHash)
      .bind(10, invoice.createdAt)
      .run();
  Statement(db, "INSERT INTO invoice_event (number, kind, at) VALUES ($1, 'created', $2)")
      .bind(1, invoice.number)
      .bind(2, invoice.createdAt)
      .run();
}

void Transaction::setLastNumber(std::string_view year, std::int64_t sequence) {
  Statement(*store_.impl_->db,
            "INSERT INTO number_range (year, last) VALUES ($1, $2) ON CONFLICT (year) DO UPDATE SET last = excluded.last")
      .bind(1, year)
      .bind(2, sequence)
      .run();
}

void Transaction::commit() {
  if (!open_) fail("store");
  store_.impl_->db->commit();
  open_ = false;
}

}  // namespace quittel::store
