#pragma once
// Internal to the store library: a thin RAII layer over the SQLite C API. Every SQLite failure
// becomes CommandError("store"). No public header of the store includes this file, so callers
// never see SQLite types.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quittel::store::detail {

// One prepared statement. Values are only ever bound as parameters, never spliced into SQL.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t value);

  // Runs one step: true when a result row is available, false when the statement is done.
  bool step();
  // Runs the statement to completion, ignoring result rows.
  void run();

  bool isNull(int column) const;
  std::int64_t integer(int column) const;
  // The column's bytes as stored (NULL reads as empty).
  std::string text(int column) const;
  // The column as text that must be valid UTF-8; anything else is a store failure, so nothing
  // malformed ever reaches a JSON answer.
  std::string utf8Text(int column) const;

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// An open database connection; closed when destroyed.
class Connection {
 public:
  // Opens (creating if missing) the file for reading and writing. nullptr when that fails.
  static std::unique_ptr<Connection> open(const std::filesystem::path& file);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_; }
  // Runs one or more statements without parameters (fixed SQL of the program only).
  void exec(const char* sql);
  bool readOnly() const;
  // True while a transaction is open on the connection.
  bool inTransaction() const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

}  // namespace quittel::store::detail
