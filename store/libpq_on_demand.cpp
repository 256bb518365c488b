// libpq is opened when the office database is first used, not at process start: with its
// Kerberos, LDAP and TLS libraries it is a sixth of the shared libraries the program maps, and
// every start of `quittel check`, `call` or the window paid for them (some 4 ms) though only an
// office workplace ever connects.
//
// The libpq functions the store calls are defined here (hidden in the program, so libpq's own
// calls never reach them) and forward to the library, opened on the first call. Without the
// library no connection comes about: PQconnectdbParams answers null, which the store reports as
// "office-offline"; the functions on a connection or result then behave as libpq does for null.
#include <dlfcn.h>
#include <libpq-fe.h>

namespace {

void* library() {
  static void* const handle = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
  return handle;
}

template <class Fn>
Fn resolve(const char* name) {
  void* handle = library();
  return handle != nullptr ? reinterpret_cast<Fn>(dlsym(handle, name)) : nullptr;
}

}  // namespace

#define QUITTEL_PQ_VALUE(Ret, name, params, args, absent)     \
  extern "C" __attribute__((visibility("hidden"))) Ret name params { \
    static const auto fn = resolve<Ret(*) params>(#name);      \
    return fn != nullptr ? fn args : absent;                   \
  }
#define QUITTEL_PQ_VOID(name, params, args)                       \
  extern "C" __attribute__((visibility("hidden"))) void name params { \
    static const auto fn = resolve<void(*) params>(#name);         \
    if (fn != nullptr) fn args;                                    \
  }

QUITTEL_PQ_VALUE(PGconn*, PQconnectdbParams,
                 (const char* const* keywords, const char* const* values, int expand_dbname),
                 (keywords, values, expand_dbname), nullptr)
QUITTEL_PQ_VOID(PQfinish, (PGconn * conn), (conn))
QUITTEL_PQ_VOID(PQreset, (PGconn * conn), (conn))
QUITTEL_PQ_VALUE(ConnStatusType, PQstatus, (const PGconn* conn), (conn), CONNECTION_BAD)
QUITTEL_PQ_VALUE(char*, PQdb, (const PGconn* conn), (conn), nullptr)
QUITTEL_PQ_VALUE(char*, PQhost, (const PGconn* conn), (conn), nullptr)
QUITTEL_PQ_VALUE(char*, PQport, (const PGconn* conn), (conn), nullptr)
QUITTEL_PQ_VALUE(int, PQconnectionNeedsPassword, (const PGconn* conn), (conn), 0)
QUITTEL_PQ_VALUE(int, PQconnectionUsedPassword, (const PGconn* conn), (conn), 0)
QUITTEL_PQ_VALUE(int, PQsetClientEncoding, (PGconn * conn, const char* encoding), (conn, encoding), -1)
QUITTEL_PQ_VALUE(PQnoticeProcessor, PQsetNoticeProcessor, (PGconn * conn, PQnoticeProcessor proc, void* arg),
                 (conn, proc, arg), nullptr)
QUITTEL_PQ_VALUE(PGresult*, PQexec, (PGconn * conn, const char* query), (conn, query), nullptr)
QUITTEL_PQ_VALUE(PGresult*, PQexecParams,
                 (PGconn * conn, const char* command, int nParams, const Oid* paramTypes,
                  const char* const* paramValues, const int* paramLengths, const int* paramFormats, int resultFormat),
                 (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat), nullptr)
QUITTEL_PQ_VALUE(ExecStatusType, PQresultStatus, (const PGresult* res), (res), PGRES_FATAL_ERROR)
QUITTEL_PQ_VOID(PQclear, (PGresult * res), (res))
QUITTEL_PQ_VALUE(int, PQntuples, (const PGresult* res), (res), 0)
QUITTEL_PQ_VALUE(char*, PQgetvalue, (const PGresult* res, int tup_num, int field_num), (res, tup_num, field_num),
                 nullptr)
QUITTEL_PQ_VALUE(int, PQgetlength, (const PGresult* res, int tup_num, int field_num), (res, tup_num, field_num), 0)
QUITTEL_PQ_VALUE(int, PQgetisnull, (const PGresult* res, int tup_num, int field_num), (res, tup_num, field_num), 1)
