// Finalisations per second: a single workplace on its SQLite file beside an office on a
// PostgreSQL server with 1, 2 and 4 seats issuing at once (each seat its own process and
// connection, one shared archive folder). Every finalisation is the whole thing: number check
// under the register's lock, archive file created and flushed, chain link, commit.
// Usage: office_bench <server connection string> [invoices per run (default 400)] [work folder]
// (bench/office/run starts a throw-away server with fsync on and calls this.)
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/finalize.hpp"
#include "core/verify.hpp"
#include "store/numbering.hpp"
#include "util/error.hpp"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A CII invoice of about 20 KB (40 lines), the size of a typical real one.
std::string invoiceXml(const std::string& number) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rsm:CrossIndustryInvoice><rsm:ExchangedDocumentContext>"
      "<ram:GuidelineSpecifiedDocumentContextParameter><ram:ID>urn:cen.eu:en16931:2017</ram:ID>"
      "</ram:GuidelineSpecifiedDocumentContextParameter></rsm:ExchangedDocumentContext><rsm:ExchangedDocument>"
      "<ram:ID>" + number + "</ram:ID><ram:TypeCode>380</ram:TypeCode><ram:IssueDateTime>"
      "<udt:DateTimeString format=\"102\">20250630</udt:DateTimeString></ram:IssueDateTime></rsm:ExchangedDocument>"
      "<rsm:SupplyChainTradeTransaction>";
  // Each line carries its own number in LineID and in the product name, so the 40 blocks are not
  // identical.
  for (int line = 1; line <= 40; ++line) {
    xml += "<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument><ram:LineID>" +
           std::to_string(line) +
           "</ram:LineID></ram:AssociatedDocumentLineDocument><ram:SpecifiedTradeProduct><ram:Name>Beratung und "
           "Umsetzung Position " + std::to_string(line) + " laut Angebot vom 12.05.2025</ram:Name>"
           "</ram:SpecifiedTradeProduct><ram:SpecifiedLineTradeAgreement><ram:NetPriceProductTradePrice>"
           "<ram:ChargeAmount>120.00</ram:ChargeAmount></ram:NetPriceProductTradePrice>"
           "</ram:SpecifiedLineTradeAgreement></ram:IncludedSupplyChainTradeLineItem>";
  }
  return xml + "</rsm:SupplyChainTradeTransaction></rsm:CrossIndustryInvoice>\n";
}

// Only the number differs between requests. It goes into both the record and the XML, and the
// issue date matches the 20250630 written there.
quittel::core::FinalizeRequest request(const std::string& number) {
  quittel::core::FinalizeRequest r;
  r.number = number;
  r.issueDate = "2025-06-30";
  r.buyer = "Muster GmbH";
  r.total = "428.40";
  r.currency = "EUR";
  r.format = "xrechnung-cii";
  r.xml = invoiceXml(number);
  return r;
}

// Issues `count` invoices on the store; a number another seat took meanwhile is replaced by
// the next proposal. Answers the number of refused tries.
long issue(quittel::store::Store& store, const stdfs::path& archive, long count) {
  long taken = 0;
  // done advances only on success, so a refused try asks for a fresh proposal. If two seats are
  // both offered the same number, one issues it and the other adds 1 to taken and tries again.
  for (long done = 0; done < count;) {
    try {
      quittel::core::finalizeInvoice(store, archive, request(store.nextNumber("2025")));
      ++done;
    } catch (const quittel::CommandError& e) {
      // Only these two codes mean that the number was lost to another seat. Any other error would
      // recur or spoil the figures, so it ends the run.
      if (e.code() != "number-sequence" && e.code() != "number-exists") throw;
      ++taken;
    }
  }
  return taken;
}

// Opens a connection of its own for one statement. Only PGRES_COMMAND_OK counts as success, so a
// query that returns rows would answer false. A failed connection also ends up here as false,
// since libpq reports a missing result as a fatal error.
bool pgExec(const std::string& conninfo, const std::string& sql) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);  // "does not exist, skipping"
  PGresult* r = PQexec(conn, sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  if (!ok) std::fprintf(stderr, "%s: %s", sql.c_str(), PQerrorMessage(conn));
  PQclear(r);
  PQfinish(conn);
  return ok;
}

// A default Run stands for a failed one: print shows it with 0 invoices and NOT VERIFIED.
struct Run {
  double seconds = 0;
  long invoices = 0, taken = 0;
  bool verified = false;
};

// Forks one process per seat on a fresh database, times them from a common start and checks the
// archive afterwards.
Run office(const std::string& server, const stdfs::path& work, int seats, long total) {
  const std::string name = "quittel_bench_" + std::to_string(seats);
  pgExec(server, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
  if (!pgExec(server, "CREATE DATABASE " + name)) return {};
  // Appending dbname works only if server is in libpq's keyword=value form, not a URI.
  const std::string conninfo = server + " dbname=" + name;
  quittel::store::Store::initOffice(conninfo, "Bench");
  const stdfs::path archive = work / ("office-" + std::to_string(seats));
  // The pipe is the starting gate. Nothing is ever written to it: a read returns 0 once every
  // write end is closed, so each child closes its own copy first and the parent's close releases
  // them all.
  int go[2];
  if (::pipe(go) != 0) return {};
  std::vector<pid_t> children;
  for (int s = 0; s < seats; ++s) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      // The store is opened after the fork because a libpq connection must not be shared between
      // processes.
      auto store = quittel::store::Store::openOffice(conninfo);
      char byte;
      if (::read(go[0], &byte, 1) < 0) ::_exit(3);  // all seats start together
      try {
        // The refused count travels back as the exit status, which holds 8 bits. It is capped at
        // 250 to stay apart from 255, the mark of a failed seat. _exit also keeps a child from
        // flushing output buffered by the parent a second time.
        const long taken = issue(*store, archive, total / seats);
        ::_exit(static_cast<int>(std::min<long>(taken, 250)));
      } catch (const quittel::CommandError& e) {
        std::fprintf(stderr, "seat: %s\n", e.code().c_str());
        ::_exit(255);
      }
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::usleep(300000);  // let every seat connect first
  Run run;
  // The clock starts just before the gate opens and stops after the last seat is reaped, so the
  // slowest seat sets the time.
  const auto start = Clock::now();
  ::close(go[1]);
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return {};
    run.taken += WEXITSTATUS(status);
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  auto reader = quittel::store::Store::openOffice(conninfo);
  const auto rows = reader->registerRows();
  // Counted from the register, not taken from total, because total / seats rounds down: 401
  // invoices on 4 seats give 100 each, 400 in all.
  run.invoices = static_cast<long>(rows.size());
  run.verified = quittel::core::verifyArchive(rows, archive, true).ok();
  reader.reset();
  pgExec(server, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
  return run;
}

Run single(const stdfs::path& work, long total) {
  auto store = quittel::store::Store::open(work / "einzelplatz");
  const stdfs::path archive = work / "archiv-einzelplatz";
  Run run;
  // Opening the store before this and verifying the archive after it stay outside the measured
  // time.
  const auto start = Clock::now();
  issue(*store, archive, total);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const auto rows = store->registerRows();
  run.invoices = static_cast<long>(rows.size());
  run.verified = quittel::core::verifyArchive(rows, archive, true).ok();
  return run;
}

// A run of zero seconds prints a rate of 0 instead of dividing by it. The temporary string behind
// the last argument lives until printf returns.
void print(const char* label, const Run& run) {
  std::printf("%-28s %6ld invoices %8.2f s %9.1f /s   %s%s\n", label, run.invoices, run.seconds,
              run.seconds > 0 ? static_cast<double>(run.invoices) / run.seconds : 0.0,
              run.verified ? "verified" : "NOT VERIFIED",
              run.taken > 0 ? (", " + std::to_string(run.taken) + " numbers taken meanwhile").c_str() : "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: office_bench <server connection string> [invoices] [work folder]\n");
    return 64;
  }
  const std::string server = argv[1];
  const long total = argc > 2 ? std::stol(argv[2]) : 400;
  stdfs::path work = argc > 3 ? stdfs::path(argv[3]) : stdfs::temp_directory_path() / ("quittel-office-bench-" + std::to_string(::getpid()));
  stdfs::create_directories(work);
  std::printf("Finalisations per second, %ld invoices per run (XRechnung CII, ~12 KB each)\n", total);
  print("single seat, SQLite", single(work, total));
  for (const int seats : {1, 2, 4}) {
    const std::string label = "office, " + std::to_string(seats) + (seats == 1 ? " seat" : " seats") + ", PostgreSQL";
    print(label.c_str(), office(server, work, seats, total));
  }
  // Only the default folder is removed; one named on the command line stays for inspection.
  if (argc <= 3) {
    std::error_code ec;
    // Entries in a directory without owner write permission cannot be deleted, so the owner's
    // rights are added first. A directory is handled before the iterator steps into it. Errors go
    // to ec and do not change the exit code.
    for (auto it = stdfs::recursive_directory_iterator(work, ec); !ec && it != stdfs::recursive_directory_iterator();
         it.increment(ec)) {
      stdfs::permissions(it->path(), stdfs::perms::owner_all, stdfs::perm_options::add, ec);
    }
    stdfs::remove_all(work, ec);
  }
  return 0;
}
