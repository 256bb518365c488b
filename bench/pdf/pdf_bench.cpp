// Time and size of the hybrid invoice PDF (layout, font subsetting, packaging, saving) for
// invoices of 1, 10 and 100 lines. Prints one line per figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "invoice/model.hpp"
#include "pdf/assets.hpp"
#include "pdf/hybrid.hpp"

using namespace quittel;

namespace {

// Builds the same invoice for a given count on each run, so timings can be compared. Values vary
// with the index: i = 0 gives quantity 1 at 5.90 with 19 % VAT, i = 9 gives quantity 1 again at
// 14.90 with 7 %.
invoice::Invoice invoiceWithLines(int count) {
  invoice::Invoice inv;
  inv.number = "RE-2025-00001";
  inv.issueDate = "2025-03-01";
  inv.seller.name = "Müller & Söhne GmbH";
  inv.seller.vatId = "DE123456789";
  inv.seller.address.line1 = "Hauptstraße 5";
  inv.seller.address.postCode = "50667";
  inv.seller.address.city = "Köln";
  inv.buyer.name = "Beispiel AG";
  inv.buyer.address.line1 = "Am Markt 1";
  inv.buyer.address.postCode = "80331";
  inv.buyer.address.city = "München";
  invoice::Payment payment;
  payment.meansCode = "58";
  payment.creditTransfers = {{"DE02120300000000202051", std::nullopt, "BYLADEM1001"}};
  inv.payment = payment;
  for (int i = 0; i < count; ++i) {
    invoice::InvoiceLine line;
    line.id = std::to_string(i + 1);
    line.name = "Artikel " + std::to_string(i + 1);
    // i = 0 qualifies, so even the one-line invoice has a description to lay out; with 10 lines, i
    // = 0, 4 and 8 have one.
    if (i % 4 == 0) line.description = "Lieferung, Aufbau und Einweisung des Personals vor Ort gemäß Angebot";
    line.quantity = std::to_string(i % 9 + 1);
    line.netPrice = std::to_string(5 + i) + ".90";
    line.vatRate = i % 2 == 0 ? "19" : "7";
    inv.lines.push_back(line);
  }
  return inv;
}

// The XML grows with the line count but carries just the line names. These read "Artikel n", so
// nothing here needs escaping; the seller name with its "&" stays out.
std::string xmlOf(const invoice::Invoice& inv) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rsm:CrossIndustryInvoice>";
  for (const auto& line : inv.lines) xml += "<ram:IncludedSupplyChainTradeLineItem><ram:Name>" + line.name + "</ram:Name></ram:IncludedSupplyChainTradeLineItem>";
  return xml + "</rsm:CrossIndustryInvoice>\n";
}

}  // namespace

int main() {
  const pdf::PdfAssets assets = pdf::pdfAssets();
  for (const int lines : {1, 10, 100}) {
    const invoice::Invoice inv = invoiceWithLines(lines);
    // Built before the clock starts, so the cost of making the XML and loading the assets is not
    // part of the figures.
    const pdf::InvoicePdfOptions options{"zugferd-en16931", xmlOf(inv), assets, 1740830400};
    std::vector<double> ms;
    std::size_t size = 0;
    const int runs = lines >= 100 ? 10 : 20;
    for (int r = 0; r < runs; ++r) {
      const auto start = std::chrono::steady_clock::now();
      const auto result = pdf::createInvoicePdf(inv, options);
      const auto end = std::chrono::steady_clock::now();
      if (!result.ok) {
        std::fprintf(stderr, "createInvoicePdf failed: %s\n", result.error.front().message.c_str());
        return 1;
      }
      size = result.value.pdf.size();
      ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(ms.begin(), ms.end());
    // The median needs the sorted list: 20 runs take index 10, the eleventh smallest, and 10 runs
    // take index 5. front() is then the minimum.
    std::printf("hybrid pdf %3d lines: median %.1f ms, min %.1f ms, size %zu bytes\n", lines, ms[ms.size() / 2], ms.front(),
                size);
  }
  return 0;
}
