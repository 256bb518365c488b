#pragma once
// The office tests' server: QUITTEL_TEST_DATABASE names a PostgreSQL server (scripts/test
// starts a throw-away one and sets it). Each test gets a database of its own, created empty and
// dropped afterwards, so tests never see each other's rows.
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace quittel::testing {

// The server's connection string, or nullopt when none is given.
inline std::optional<std::string> testServer() {
  const char* env = std::getenv("QUITTEL_TEST_DATABASE");
  if (env == nullptr || *env == '\0') return std::nullopt;
  return std::string(env);
}

inline constexpr const char* kNoTestServer =
    "no PostgreSQL server given: set QUITTEL_TEST_DATABASE to a libpq connection string "
    "(scripts/test starts a throw-away server and sets it)";

// Runs fixed SQL on a connection string; throws with the server's message on failure.
inline void pgExec(const std::string& conninfo, const std::string& sql) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    const std::string message = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error("connect: " + message);
  }
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);  // "does not exist, skipping"
  PGresult* r = PQexec(conn, sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  const std::string message = PQerrorMessage(conn);
  PQclear(r);
  PQfinish(conn);
  if (!ok) throw std::runtime_error(sql + ": " + message);
}

// First column of the first row as text.
inline std::string pgText(const std::string& conninfo, const std::string& sql) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  PGresult* r = PQexec(conn, sql.c_str());
  std::string out;
  if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) out = PQgetvalue(r, 0, 0);
  PQclear(r);
  PQfinish(conn);
  return out;
}

// A fresh, empty database on the test server for the lifetime of the object.
class PgDatabase {
 public:
  explicit PgDatabase(std::string server) : server_(std::move(server)) {
    static std::atomic<int> counter{0};
    name_ = "quittel_t_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    pgExec(server_, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    pgExec(server_, "CREATE DATABASE " + name_);
  }
  ~PgDatabase() {
    try {
      pgExec(server_, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (...) {
    }
  }
  PgDatabase(const PgDatabase&) = delete;
  PgDatabase& operator=(const PgDatabase&) = delete;

  // The database's connection string (a later keyword overrides the server string's dbname).
  std::string conninfo() const { return server_ + " dbname=" + name_; }

 private:
  std::string server_;
  std::string name_;
};

}  // namespace quittel::testing
