/*
 * Wraps SQLite connections and prepared statements in owning classes that turn SQLite errors into
 * one store failure. A connection is opened first; a statement is then prepared on its handle,
 * bound, stepped row by row and read by column.
 */
#include "store/database.hpp"

#include <limits>

#include "util/error.hpp"
#include "util/utf8.hpp"

namespace quittel::store::detail {

namespace {
[[noreturn]] void storeFailure() { fail("store"); }
}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) storeFailure();
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK ||
      stmt_ == nullptr) {
    // The destructor does not run when a constructor throws, so cleanup happens here. A null
    // statement with SQLITE_OK means the SQL was empty or only a comment.
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    storeFailure();
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Parameter indexes start at 1, column indexes at 0.
Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT: SQLite copies the bytes, so the caller's buffer may go away.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
    storeFailure();
  }
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) storeFailure();
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  storeFailure();
}

// Executes to the end and discards any rows.
void Statement::run() {
  while (step()) {
  }
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text(int column) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // Must follow sqlite3_column_text, whose conversion can change the byte count.
  const int size = sqlite3_column_bytes(stmt_, column);
  if (data == nullptr) {
    // A null pointer means SQL NULL or exhausted memory; only the error code tells them apart.
    if (sqlite3_errcode(db_) == SQLITE_NOMEM) storeFailure();
    return {};
  }
  return std::string(data, static_cast<std::size_t>(size));
}

std::string Statement::utf8Text(int column) const {
  std::string out = text(column);
  if (!utf8::isValid(out)) storeFailure();
  return out;
}

std::unique_ptr<Connection> Connection::open(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it must be closed.
    sqlite3_close(db);
    return nullptr;
  }
  return std::unique_ptr<Connection>(new Connection(db));
}

// The v2 form defers closing until remaining statements are finalized.
Connection::~Connection() { sqlite3_close_v2(db_); }

void Connection::exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) storeFailure();
}

bool Connection::readOnly() const { return sqlite3_db_readonly(db_, "main") == 1; }

// SQLite turns autocommit off between BEGIN and COMMIT or ROLLBACK.
bool Connection::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

}  // namespace quittel::store::detail
