// Time of `calculate` per invoice line for invoices of 10, 1,000 and 100,000 lines.
// The figure per line should stay about the same: the calculation is linear in the lines.
#include <chrono>
#include <ctime>
#include <cstdio>
#include <string>

#include "invoice/totals.hpp"

using namespace quittel::invoice;

namespace {

Invoice makeInvoice(std::size_t lines) {
  Invoice inv;
  static const char* const kRates[] = {"19", "7", "19.00", "0"};
  for (std::size_t i = 0; i < lines; ++i) {
    InvoiceLine l;
    l.id = std::to_string(i + 1);
    l.name = "Position";
    l.quantity = std::to_string(1 + i % 17) + "." + std::to_string(i % 1000);
    l.netPrice = std::to_string(3 + i % 997) + ".4" + std::to_string(i % 10);
    l.vatRate = kRates[i % 4];
    l.vatCategory = i % 4 == 3 ? "Z" : "S";
    if (i % 5 == 0) l.priceBaseQuantity = "3";
    if (i % 7 == 0) {
      AllowanceCharge discount;
      discount.percent = "2.5";
      l.allowances.push_back(discount);
    }
    inv.lines.push_back(std::move(l));
  }
  AllowanceCharge allowance;
  allowance.percent = "3";
  allowance.vatCategory = "S";
  allowance.vatRate = "19";
  inv.allowances.push_back(allowance);
  inv.prepaidAmount = "100.005";
  return inv;
}

}  // namespace

int main() {
  for (std::size_t lines : {std::size_t{10}, std::size_t{1000}, std::size_t{100000}}) {
    Invoice inv = makeInvoice(lines);
    // Repeat small invoices so every figure covers at least about 200,000 lines.
    std::size_t repeats = lines >= 200000 ? 1 : 200000 / lines;
    auto start = std::chrono::steady_clock::now();
    std::clock_t cpuStart = std::clock();
    std::string payable;
    for (std::size_t r = 0; r < repeats; ++r) {
      auto result = calculate(inv);
      if (!result.ok) {
        std::fprintf(stderr, "calculation failed\n");
        return 1;
      }
      payable = result.value.totals.payable;
    }
    auto elapsed = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    double cpu = static_cast<double>(std::clock() - cpuStart) * 1e9 / CLOCKS_PER_SEC;
    double total = static_cast<double>(repeats * lines);
    // CPU time is the figure to compare; wall time also counts waiting on a busy machine.
    std::printf("calculate %7zu lines: %8.0f ns CPU per line, %8.0f ns wall per line (%zu runs, payable %s)\n", lines,
                cpu / total, elapsed / total, repeats, payable.c_str());
  }
  return 0;
}
