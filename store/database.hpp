#pragma once
// Internal to the store library: one connection interface over the two database backends, the
// embedded SQLite file of a single workplace and the PostgreSQL server of an office. Every
// failure becomes CommandError: "store" for a refused or failed statement, "office-offline" when
// the server cannot be reached. No public header of the store includes this file, so callers
// never see SQLite or libpq types.
//
// SQL is written once for both backends: parameters as $1, $2, ... (SQLite reads them as ?1,
// ?2, ...), and only constructs both understand (ON CONFLICT upserts, CASE instead of max/
// GREATEST, EXISTS wrapped in CASE so that both answer 1 or 0).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quittel::store::detail {

// One prepared statement's execution state. Values are only ever bound as parameters, never
// spliced into SQL.
class Cursor {
 public:
  virtual ~Cursor() = default;
  virtual void bind(int index, std::string_view text) = 0;
  virtual void bind(int index, std::int64_t value) = 0;
  // Runs one step: true when a result row is available, false when the statement is done.
  virtual bool step() = 0;
  virtual bool isNull(int column) const = 0;
  virtual std::int64_t integer(int column) const = 0;
  // The column's bytes as stored (NULL reads as empty).
  virtual std::string text(int column) const = 0;
};

// An open database connection; closed when destroyed.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual std::unique_ptr<Cursor> prepare(std::string_view sql) = 0;
  // Runs one or more statements without parameters (fixed SQL of the program only).
  virtual void exec(const char* sql) = 0;
  // Begins a transaction that holds the register's write lock until it ends: SQLite's
  // IMMEDIATE lock on the file, PostgreSQL's transaction-scoped advisory lock of the register.
  virtual void beginWrite() = 0;
  virtual void commit() = 0;
  // Rolls back an open transaction; failures are ignored (the transaction may be gone already).
  virtual void rollback() noexcept = 0;
  // True while a transaction is open on the connection.
  virtual bool inTransaction() const = 0;
};

// A statement on a connection, used like a value: bind, step, read columns.
class Statement {
 public:
  Statement(Connection& db, std::string_view sql) : cursor_(db.prepare(sql)) {}

  Statement& bind(int index, std::string_view text) {
    cursor_->bind(index, text);
    return *this;
  }
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, std::int64_t value) {
    cursor_->bind(index, value);
    return *this;
  }

  bool step() { return cursor_->step(); }
  // Runs the statement to completion, ignoring result rows.
  void run() {
    while (step()) {
    }
  }

  bool isNull(int column) const { return cursor_->isNull(column); }
  std::int64_t integer(int column) const { return cursor_->integer(column); }
  std::string text(int column) const { return cursor_->text(column); }
  // The column as text that must be valid UTF-8; anything else is a store failure, so nothing
  // malformed ever reaches a JSON answer.
  std::string utf8Text(int column) const;

 private:
  std::unique_ptr<Cursor> cursor_;
};

// The SQLite file of a single workplace. nullptr when it cannot be opened for writing.
std::unique_ptr<Connection> openSqlite(const std::filesystem::path& file, int busyTimeoutMs);
// Switches a SQLite connection (from openSqlite) to write-ahead logging. While another process
// reads a file whose journal mode is being changed, SQLite answers "busy" at once instead of
// waiting (two processes meeting a new file), so the switch is tried again until the busy
// timeout has passed.
void sqliteUseWal(Connection& db, int busyTimeoutMs);

// The user_version header field of a SQLite connection (a Connection from openSqlite).
std::int64_t sqliteUserVersion(Connection& db);

// An office database on a PostgreSQL server, by a libpq connection string or service name
// ("postgresql://kasse@server/quittel", "service=quittel"). The password comes from libpq's
// password or service file, never from Quittel. Fails with "office-offline" when the server
// cannot be reached and "office-login" when it refuses the login.
std::unique_ptr<Connection> openPostgres(const std::string& conninfo);
// For a Connection from openPostgres: the server's address as the user knows it (host and
// database, no password), and whether the connection is up.
std::string postgresServerName(Connection& db);

// The advisory lock key that stands for the register of an office database.
inline constexpr std::int64_t kRegisterLockKey = 0x5175697474656C01;  // "Quittel" + 1

}  // namespace quittel::store::detail
