// Issues invoices in an endless loop until it is killed: crash_child <data dir> <archive dir>.
// Used by the crash test, which kills it with SIGKILL at random moments.
#include <cstdio>
#include <string>

#include "core/finalize.hpp"
#include "crash_request.hpp"
#include "util/error.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  auto store = quittel::store::Store::open(argv[1]);
  // Tell the test that start-up is over, so that its kills land while invoices are issued.
  std::fputc('r', stdout);
  std::fflush(stdout);
  for (;;) {
    const std::string number = store->nextNumber("2025");
    try {
      quittel::core::finalizeInvoice(*store, argv[2], quittel::testing::crashRequest(number));
    } catch (const quittel::CommandError& e) {
      std::fprintf(stderr, "%s: %s\n", number.c_str(), e.code().c_str());
      return 1;
    }
  }
}
