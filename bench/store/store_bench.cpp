// Store benchmarks: customer_list with 100,000 customers and the latency of number_next and
// customer_save, each through the command table as the interface calls them. Prints one line
// per figure. Usage: store_bench [customers]   (default 100000)
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "commands/command.hpp"
#include "store/store.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using quittel::Json;

// The floating-point duration keeps fractions of a millisecond: 1,500,000 ns gives 1.5, where an
// integer cast would give 1.
double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Processor time of this process in milliseconds: on a busy machine the wall time mostly
// measures the other processes.
double cpuMillis() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  // Seconds and nanoseconds are joined into one figure: 2 s and 500,000,000 ns give 2000 + 500 =
  // 2500 ms.
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A customer record of realistic size (about 400 bytes).
std::string customerJson(int i, const std::string& id) {
  static const char* kNames[] = {"Bäckerei", "autohaus", "Zahnarztpraxis", "elektro", "Müller", "schmidt & Söhne"};
  // The record depends on i alone, so runs are comparable. Multiplying by 7919 scatters the
  // numbers, so insertion order is not name order: i = 1 gives "autohaus 7919", while i = 13 gives
  // "autohaus 2947".
  Json c = {{"id", id},
            {"name", std::string(kNames[i % 6]) + " " + std::to_string((i * 7919) % 100000)},
            {"street", "Hauptstraße " + std::to_string(i % 200)},
            {"zip", "10115"},
            {"city", "Berlin"},
            {"country", "DE"},
            {"vatId", "DE123456789"},
            {"email", "kunde" + std::to_string(i) + "@example.de"},
            {"leitwegId", "991-12345-67"},
            {"note", "Zahlung innerhalb von 14 Tagen ohne Abzug."}};
  return c.dump();
}

// Writes the rows straight through SQLite, not through customer_save, with one prepared statement
// in one transaction, so that filling costs a single commit. The customer table must exist
// already.
void fill(const std::filesystem::path& db, int count) {
  sqlite3* h = nullptr;
  sqlite3_open(db.string().c_str(), &h);
  sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(h, "INSERT INTO customer (id, name, data, updated_at) VALUES (?1, ?2, ?3, 0)", -1, &st, nullptr);
  for (int i = 0; i < count; ++i) {
    const std::string id = "kunde-" + std::to_string(i);
    const std::string data = customerJson(i, id);
    // The name column is read back from the record, so that column and JSON hold the same name.
    const std::string name = Json::parse(data)["name"].get<std::string>();
    // SQLITE_TRANSIENT makes SQLite copy the text during the bind; -1 lets it find the length by
    // the terminating zero.
    sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, data.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    // A statement that has been stepped must be reset before new values can be bound for the next
    // row.
    sqlite3_reset(st);
  }
  // Must precede sqlite3_close, which refuses to close a connection that still has statements.
  sqlite3_finalize(st);
  sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(h);
}

struct Stats {
  double min, median, p99, max;
};
// Sorts its own copy, so the caller's samples keep their order; v must not be empty. With 200
// samples the median is index 100 and p99 is index 198; with 5 samples p99 is index 4, the same as
// the maximum.
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  const int customers = argc > 1 ? std::atoi(argv[1]) : 100000;
  std::string pattern = (std::filesystem::temp_directory_path() / "quittel-bench-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs the writable buffer; afterwards
  // pattern holds the name of the new directory.
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path dir = pattern;
  ::setenv("QUITTEL_DATA", dir.string().c_str(), 1);

  // The handle is dropped at once, because fill needs just the tables and opens a connection of
  // its own.
  quittel::store::Store::open(dir).reset();  // schema
  fill(dir / "quittel.db", customers);

  quittel::AppState state;
  // Ends the process at the first failed command, so that the time of a failure never enters the
  // figures.
  auto call = [&](const char* name, const Json& args) {
    auto o = quittel::commands::call(state, name, args);
    if (!o.ok) {
      std::fprintf(stderr, "%s failed: %s\n", name, o.value.dump().c_str());
      std::exit(1);
    }
    return std::move(o.value);
  };
  // Runs outside the timed loops, so the cost of opening is in none of the figures.
  call("number_next", {{"year", "2025"}});  // opens the store once, as the first command would

  std::vector<double> listWall, listCpu, dumpWall, dumpCpu;
  std::size_t bytes = 0;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = Clock::now();
    const double c0 = cpuMillis();
    const Json r = call("customer_list", Json::object());
    // t1 and c1 end the command's span and begin that of the serialisation, so the two figures do
    // not overlap.
    const auto t1 = Clock::now();
    const double c1 = cpuMillis();
    const std::string wire = r.dump();  // what the shell then sends to the interface
    listWall.push_back(millis(t1 - t0));
    listCpu.push_back(c1 - c0);
    dumpWall.push_back(millis(Clock::now() - t1));
    dumpCpu.push_back(cpuMillis() - c1);
    bytes = wire.size();
    // A list of another length would make the timing meaningless, so the run stops.
    if (r.size() != static_cast<std::size_t>(customers)) return 1;
  }
  std::printf("customer_list, %d customers: command median %.0f ms wall / %.0f ms cpu (min %.0f ms wall)\n", customers,
              stats(listWall).median, stats(listCpu).median, stats(listWall).min);
  std::printf("customer_list answer serialised as JSON (%.1f MB): median %.0f ms wall / %.0f ms cpu\n", bytes / 1e6,
              stats(dumpWall).median, stats(dumpCpu).median);

  std::vector<double> next;
  for (int i = 0; i < 10000; ++i) {
    const auto t0 = Clock::now();
    call("number_next", {{"year", "2025"}});
    // Milliseconds times 1000 are microseconds: 0.012 ms is kept as 12. Building the arguments is
    // part of the measured time.
    next.push_back(millis(Clock::now() - t0) * 1000.0);
  }
  const Stats n = stats(next);
  std::printf("number_next, 10000 calls: median %.1f us, p99 %.1f us, max %.1f us\n", n.median, n.p99, n.max);

  std::vector<double> save;
  for (int i = 0; i < 200; ++i) {
    // The step of 97 spreads the 200 ids over the table, from kunde-0 to kunde-19303, so the rows
    // exist when at least 19,304 customers were filled in.
    const std::string id = "kunde-" + std::to_string(i * 97);  // updates: the table is full
    const auto t0 = Clock::now();
    call("customer_save", {{"id", id}, {"json", customerJson(i, id)}});
    save.push_back(millis(Clock::now() - t0));
  }
  const Stats s = stats(save);
  std::printf("customer_save update (committed, synchronous FULL), 200 calls, %d rows: median %.2f ms, p99 %.2f ms\n",
              customers, s.median, s.p99);

  std::error_code ec;
  // The overload with an error code does not throw, so a failed clean-up leaves the exit code at
  // 0.
  std::filesystem::remove_all(dir, ec);
  return 0;
}
