/*
 * Fixtures put files, database rows and environment variables in place before the code under test
 * runs, then read the results back from outside it. TempDir supplies the root folder under which
 * writeText and the database paths are placed. RawDb opens its own SQLite connection, so its locks
 * compete with those of other connections to the same file, and bulkInsertCustomers runs on top of
 * it. Cleanup is tied to scope: folders, connections and variables are released or restored by
 * destructors.
 */
#pragma once
// Helpers shared by the store tests: a scratch data directory and direct SQLite access to the
// database file, for fixtures the program itself would never write.
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <iterator>
#include <utility>

namespace quittel::testing {

namespace stdfs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (stdfs::temp_directory_path() / "quittel-store-XXXXXX").string();
    // mkdtemp replaces the six X characters in the buffer itself, so the path is taken from
    // pattern only after the call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // Gives the owner full rights back first, since a folder without write permission could not be
    // emptied. Both calls report through ec, so the destructor does not throw.
    stdfs::permissions(path_, stdfs::perms::owner_all, stdfs::perm_options::add, ec);
    stdfs::remove_all(path_, ec);
  }
  // A copy would delete the same folder a second time, possibly while the other object still uses
  // it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const stdfs::path& path() const { return path_; }
  stdfs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  stdfs::path path_;
};

inline void writeText(const stdfs::path& file, const std::string& text) {
  stdfs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("write " + file.string());
}

inline std::string readText(const stdfs::path& file) {
  // A file that cannot be opened reads as an empty string, without an exception.
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A raw connection to a database file, independent of the program's store.
class RawDb {
 public:
  // With busyMs 0 a locked database answers SQLITE_BUSY at once; a positive value lets SQLite keep
  // retrying for about that many milliseconds.
  explicit RawDb(const stdfs::path& file, int busyMs = 0) {
    if (sqlite3_open_v2(file.string().c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      throw std::runtime_error("open " + file.string());
    sqlite3_busy_timeout(db_, busyMs);
  }
  ~RawDb() { sqlite3_close_v2(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;
  sqlite3* handle() const { return db_; }

  // Runs fixed SQL; returns SQLite's result code.
  int exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
  void mustExec(const std::string& sql) {
    if (exec(sql) != SQLITE_OK) throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
  }
  // First column of the first row as integer / text, with one optional text parameter.
  std::int64_t integer(const std::string& sql, const std::string* param = nullptr) {
    sqlite3_stmt* st = prepare(sql, param);
    // No row or a failed step gives -1, while an SQL NULL in the first column gives 0.
    std::int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return v;
  }
  std::string text(const std::string& sql, const std::string* param = nullptr) {
    sqlite3_stmt* st = prepare(sql, param);
    std::string v;
    // A missing row and an SQL NULL both give an empty string. The length comes from SQLite, so
    // text with embedded zero bytes is kept whole.
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) != nullptr)
      v.assign(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
               static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
    sqlite3_finalize(st);
    return v;
  }

 private:
  // The caller must finalize the returned statement. Only the first statement in sql is compiled.
  sqlite3_stmt* prepare(const std::string& sql, const std::string* param) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    if (param) sqlite3_bind_text(st, 1, param->data(), static_cast<int>(param->size()), SQLITE_TRANSIENT);
    return st;
  }
  sqlite3* db_ = nullptr;
};

// Inserts `count` customers (ids c000000, c000001, ...) in one transaction: a fast fixture
// for the record limit and the benchmark.
inline void bulkInsertCustomers(const stdfs::path& dbFile, int count, const std::string& table = "customer") {
  RawDb db(dbFile, 5000);
  db.mustExec("BEGIN IMMEDIATE");
  sqlite3_stmt* st = nullptr;
  const std::string sql = "INSERT INTO " + table + " (id, name, data, updated_at) VALUES (?1, ?2, ?3, 0)";
  sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &st, nullptr);
  for (int i = 0; i < count; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "c%06d", i);
    // While count is not a multiple of the prime 7919, the names are distinct but out of id order:
    // with count 99999, i = 1 gives 7919 and i = 13 gives 102947 - 99999 = 2948.
    const std::string name = "Kunde " + std::to_string((i * 7919) % count);
    const std::string data = std::string("{\"id\":\"") + id + "\",\"name\":\"" + name + "\"}";
    sqlite3_bind_text(st, 1, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, data.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error("bulk insert");
    // A stepped statement must be reset before new values can be bound for the next row.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  db.mustExec("COMMIT");
}

// Sets an environment variable for the lifetime of the object, restoring the old value.
class ScopedEnv {
 public:
  // A null value removes the variable for the lifetime of the object. The old text is copied
  // before the change, because setenv may invalidate the pointer from getenv.
  ScopedEnv(std::string name, const std::string* value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) old_ = old, hadOld_ = true;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ScopedEnv(std::string name, const std::string& value) : ScopedEnv(std::move(name), &value) {}
  ~ScopedEnv() {
    if (hadOld_) ::setenv(name_.c_str(), old_.c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_, old_;
  // Tells a variable that was unset from one that was set to an empty string, so each is restored
  // as it was.
  bool hadOld_ = false;
};

}  // namespace quittel::testing
