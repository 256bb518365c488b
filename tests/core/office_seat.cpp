// One office seat issuing invoices: office_seat <conninfo> <archive dir> <count | forever> <xml | pdf>.
// Proposes the next number and finalises it; a number another seat took meanwhile is replaced
// by the next proposal (the invoice is made again with it), a lost server is waited for and the
// invoice tried again. Writes "r" once connected; at the end one line
// "<issued> <numbers taken meanwhile> <failed tries while the server was away>".
// The office tests run several at once and kill some of them with SIGKILL.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "core/finalize.hpp"
#include "crash_request.hpp"
#include "util/error.hpp"

int main(int argc, char** argv) {
  if (argc != 5) return 64;
  const std::string conninfo = argv[1], archive = argv[2];
  const bool forever = std::strcmp(argv[3], "forever") == 0;
  const long count = forever ? 0 : std::stol(argv[3]);
  const bool pdf = std::strcmp(argv[4], "pdf") == 0;
  std::shared_ptr<quittel::store::Store> store;
  long issued = 0, taken = 0, away = 0;
  bool announced = false;
  while (forever || issued < count) {
    try {
      if (!store) store = quittel::store::Store::openOffice(conninfo);
      if (!announced) {
        std::fputc('r', stdout);
        std::fflush(stdout);
        announced = true;
      }
      const std::string number = store->nextNumber("2025");
      const auto request = pdf ? quittel::testing::crashRequest(number)
                               : quittel::testing::ciiRequest(number, "2025-06-30");
      quittel::core::finalizeInvoice(*store, archive, request);
      ++issued;
    } catch (const quittel::CommandError& e) {
      if (e.code() == "number-sequence" || e.code() == "number-exists") {
        ++taken;
        continue;
      }
      if (e.code() == "office-offline" && away < 600) {
        ++away;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      std::fprintf(stderr, "seat: %s\n", e.code().c_str());
      return 1;
    }
  }
  std::printf("\n%ld %ld %ld\n", issued, taken, away);
  return 0;
}
