#include "store/database.hpp"

#include <sqlite3.h>

#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "util/error.hpp"
#include "util/utf8.hpp"

namespace quittel::store::detail {

namespace {

[[noreturn]] void storeFailure() { fail("store"); }

// $N parameters become ?N. The program's SQL holds no "$" inside a literal.
std::string sqliteParameters(std::string_view sql) {
  std::string out(sql);
  for (char& c : out) {
    if (c == '$') c = '?';
  }
  return out;
}

class SqliteCursor final : public Cursor {
 public:
  SqliteCursor(sqlite3* db, std::string_view sql) : db_(db) {
    const std::string text = sqliteParameters(sql);
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) storeFailure();
    if (sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), &stmt_, nullptr) != SQLITE_OK ||
        stmt_ == nullptr) {
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
      storeFailure();
    }
  }
  ~SqliteCursor() override { sqlite3_finalize(stmt_); }
  SqliteCursor(const SqliteCursor&) = delete;
  SqliteCursor& operator=(const SqliteCursor&) = delete;

  void bind(int index, std::string_view text) override {
    // SQLITE_TRANSIENT: SQLite copies the bytes, so the caller's buffer may go away.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
      storeFailure();
    }
  }
  void bind(int index, std::int64_t value) override {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) storeFailure();
  }
  bool step() override {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    storeFailure();
  }
  bool isNull(int column) const override { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::int64_t integer(int column) const override { return sqlite3_column_int64(stmt_, column); }
  std::string text(int column) const override {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr) {
      if (sqlite3_errcode(db_) == SQLITE_NOMEM) storeFailure();
      return {};
    }
    return std::string(data, static_cast<std::size_t>(size));
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  ~SqliteConnection() override { sqlite3_close_v2(db_); }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  std::unique_ptr<Cursor> prepare(std::string_view sql) override { return std::make_unique<SqliteCursor>(db_, sql); }
  void exec(const char* sql) override {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) storeFailure();
  }
  void beginWrite() override { exec("BEGIN IMMEDIATE"); }
  // The result code of one run, for the callers that treat "busy" themselves.
  int execCode(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  void commit() override { exec("COMMIT"); }
  void rollback() noexcept override {
    // SQLite may already have rolled back by itself after some errors (a full disk, for one).
    if (inTransaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  bool inTransaction() const override { return sqlite3_get_autocommit(db_) == 0; }

 private:
  sqlite3* db_;
};

}  // namespace

std::string Statement::utf8Text(int column) const {
  std::string out = text(column);
  if (!utf8::isValid(out)) storeFailure();
  return out;
}

std::unique_ptr<Connection> openSqlite(const std::filesystem::path& file, int busyTimeoutMs) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK || sqlite3_db_readonly(db, "main") == 1 || sqlite3_busy_timeout(db, busyTimeoutMs) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  return std::make_unique<SqliteConnection>(db);
}

void sqliteUseWal(Connection& db, int busyTimeoutMs) {
  auto* sqlite = dynamic_cast<SqliteConnection*>(&db);
  if (sqlite == nullptr) storeFailure();
  constexpr int kPauseMs = 5;
  for (int waited = 0;; waited += kPauseMs) {
    const int rc = sqlite->execCode("PRAGMA journal_mode = WAL");
    if (rc == SQLITE_OK) return;
    if ((rc & 0xFF) != SQLITE_BUSY || waited >= busyTimeoutMs) storeFailure();
    std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
  }
}

std::int64_t sqliteUserVersion(Connection& db) {
  Statement st(db, "PRAGMA user_version");
  if (!st.step()) storeFailure();
  return st.integer(0);
}

}  // namespace quittel::store::detail
