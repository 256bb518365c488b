// The office backend: a PostgreSQL server reached through libpq. Values travel as bound text
// parameters of PQexecParams, never inside the SQL.
#include <libpq-fe.h>

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "store/database.hpp"
#include "util/error.hpp"

namespace quittel::store::detail {

namespace {

// Session settings of every office connection. A seat that holds the register's lock and then
// vanishes (machine switched off, network gone) must not block the others for long: the server
// probes idle connections and ends a transaction that stays idle; a seat waiting for the lock
// gives up after half a minute instead of hanging.
constexpr const char* kSessionSettings =
    "SET lock_timeout = '30s'; SET idle_in_transaction_session_timeout = '5min'; "
    "SET tcp_keepalives_idle = 30; SET tcp_keepalives_interval = 10; SET tcp_keepalives_count = 3";

bool isConnectionString(const std::string& text) {
  return text.find('=') != std::string::npos || text.starts_with("postgresql://") || text.starts_with("postgres://");
}

class PgConnection;

class PgCursor final : public Cursor {
 public:
  PgCursor(PgConnection& owner, std::string_view sql) : owner_(owner), sql_(sql) {}
  ~PgCursor() override { PQclear(result_); }
  PgCursor(const PgCursor&) = delete;
  PgCursor& operator=(const PgCursor&) = delete;

  void bind(int index, std::string_view text) override { set(index, std::string(text)); }
  void bind(int index, std::int64_t value) override { set(index, std::to_string(value)); }
  bool step() override;
  bool isNull(int column) const override { return PQgetisnull(result_, row_, column) == 1; }
  std::int64_t integer(int column) const override {
    const char* v = PQgetvalue(result_, row_, column);
    const std::string_view s(v, static_cast<std::size_t>(PQgetlength(result_, row_, column)));
    if (s == "t") return 1;
    if (s == "f") return 0;
    std::int64_t out = 0;
    std::from_chars(s.data(), s.data() + s.size(), out);
    return out;
  }
  std::string text(int column) const override {
    if (isNull(column)) return {};
    return std::string(PQgetvalue(result_, row_, column), static_cast<std::size_t>(PQgetlength(result_, row_, column)));
  }

 private:
  void set(int index, std::string value) {
    if (index < 1 || index > 64) fail("store");
    if (params_.size() < static_cast<std::size_t>(index)) params_.resize(static_cast<std::size_t>(index));
    params_[static_cast<std::size_t>(index) - 1] = std::move(value);
  }

  PgConnection& owner_;
  std::string sql_;
  std::vector<std::optional<std::string>> params_;
  PGresult* result_ = nullptr;
  bool executed_ = false;
  int row_ = -1;
};

class PgConnection final : public Connection {
 public:
  explicit PgConnection(PGconn* conn) : conn_(conn) {}
  ~PgConnection() override { PQfinish(conn_); }
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  PGconn* handle() { return conn_; }

  // Before a statement: a connection lost outside a transaction is opened again (the server is
  // back after a restart); lost inside one, the transaction is gone and nothing may run until
  // it has ended.
  void ensureConnected() {
    if (PQstatus(conn_) == CONNECTION_OK) return;
    if (txOpen_) fail("office-offline");
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK) fail("office-offline");
    applySessionSettings();
  }

  void applySessionSettings() {
    if (PQsetClientEncoding(conn_, "UTF8") != 0) failFromConnection();
    PGresult* r = PQexec(conn_, kSessionSettings);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok) failFromConnection();
  }

  [[noreturn]] void failFromConnection() {
    if (PQstatus(conn_) != CONNECTION_OK) fail("office-offline");
    fail("store");
  }

  std::unique_ptr<Cursor> prepare(std::string_view sql) override { return std::make_unique<PgCursor>(*this, sql); }

  void exec(const char* sql) override {
    ensureConnected();
    PGresult* r = PQexec(conn_, sql);
    const ExecStatusType status = PQresultStatus(r);
    PQclear(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) failFromConnection();
  }

  void beginWrite() override {
    if (txOpen_) fail("store");
    exec("BEGIN ISOLATION LEVEL READ COMMITTED");
    txOpen_ = true;
    const std::string lock = "SELECT pg_advisory_xact_lock(" + std::to_string(kRegisterLockKey) + ")";
    try {
      exec(lock.c_str());
    } catch (...) {
      rollback();
      throw;
    }
  }

  void commit() override {
    if (!txOpen_) fail("store");
    PGresult* r = PQexec(conn_, "COMMIT");
    const ExecStatusType status = PQresultStatus(r);
    PQclear(r);
    txOpen_ = false;
    if (status != PGRES_COMMAND_OK) failFromConnection();
  }

  void rollback() noexcept override {
    if (txOpen_ && PQstatus(conn_) == CONNECTION_OK) PQclear(PQexec(conn_, "ROLLBACK"));
    txOpen_ = false;
  }

  bool inTransaction() const override { return txOpen_; }

 private:
  PGconn* conn_;
  bool txOpen_ = false;
};

bool PgCursor::step() {
  if (!executed_) {
    executed_ = true;
    owner_.ensureConnected();
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const auto& p : params_) {
      values.push_back(p ? p->c_str() : nullptr);
      lengths.push_back(p ? static_cast<int>(p->size()) : 0);
    }
    result_ = PQexecParams(owner_.handle(), sql_.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                           lengths.data(), nullptr, 0);
    const ExecStatusType status = PQresultStatus(result_);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) owner_.failFromConnection();
  }
  if (PQresultStatus(result_) != PGRES_TUPLES_OK) return false;
  if (row_ + 1 >= PQntuples(result_)) return false;
  ++row_;
  return true;
}

}  // namespace

std::unique_ptr<Connection> openPostgres(const std::string& conninfo) {
  const std::string expanded = isConnectionString(conninfo) ? conninfo : "service=" + conninfo;
  // Quittel's defaults come first: whatever the connection string says overrides them.
  const char* keys[] = {"connect_timeout", "application_name", "keepalives_idle", "keepalives_interval",
                        "keepalives_count", "dbname", nullptr};
  const char* values[] = {"5", "quittel", "30", "10", "3", expanded.c_str(), nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 1);
  if (conn == nullptr) fail("office-offline");
  if (PQstatus(conn) != CONNECTION_OK) {
    const bool login = PQconnectionNeedsPassword(conn) || PQconnectionUsedPassword(conn);
    PQfinish(conn);
    fail(login ? "office-login" : "office-offline");
  }
  // Server notices ("terminating connection due to administrator command") are not the user's
  // business on standard error; what matters reaches the caller as an error code.
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  auto db = std::make_unique<PgConnection>(conn);
  db->applySessionSettings();
  return db;
}

std::string postgresServerName(Connection& db) {
  PGconn* conn = static_cast<PgConnection&>(db).handle();
  std::string host = PQhost(conn) ? PQhost(conn) : "";
  if (host.starts_with("/")) host = "localhost";
  const std::string port = PQport(conn) ? PQport(conn) : "";
  const std::string name = PQdb(conn) ? PQdb(conn) : "";
  return host + (port.empty() ? "" : ":" + port) + "/" + name;
}

}  // namespace quittel::store::detail
