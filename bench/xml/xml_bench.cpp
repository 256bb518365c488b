// Speed and memory of the e-invoice writers and readers.
//
// Prints one figure per line: writing and reading an invoice with 1,000 lines (CII and UBL),
// reading the largest instances of the corpus, and the bounded reading of a 20 MiB XML and a
// 50 MiB PDF (time and peak resident memory of this process).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "invoice/totals.hpp"
#include "xml/dom.hpp"
#include "xml/readers.hpp"
#include "xml/writers.hpp"

using namespace quittel;
using Clock = std::chrono::steady_clock;

namespace {

// Gives the mean, not the median: 20 runs in 50 ms give 2.5 ms. runs must be above zero, as it is
// the divisor.
double millis(const std::function<void()>& f, int runs) {
  auto start = Clock::now();
  for (int i = 0; i < runs; ++i) f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / runs;
}

long peakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in KiB, so dividing by 1024 gives MiB. It is a high-water mark that
  // never falls, so a later figure includes the peaks of earlier steps.
  return usage.ru_maxrss / 1024;
}

// Binary mode keeps the bytes as they are, which PDF offsets depend on. A file that cannot be
// opened gives an empty string.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Builds the same invoice for the same count, so that runs can be compared; the lines vary by the
// index alone.
invoice::Invoice bigInvoice(std::size_t lines) {
  invoice::Invoice inv;
  inv.number = "RE-BENCH";
  inv.issueDate = "2025-03-31";
  inv.seller.name = "Muster GmbH";
  inv.seller.vatId = "DE123456789";
  inv.seller.address.city = "Berlin";
  inv.buyer.name = "Kunde AG";
  inv.buyer.address.city = "Wien";
  inv.buyer.address.countryCode = "AT";
  inv.payment = invoice::Payment{"58", std::nullopt, {invoice::CreditTransfer{"DE02120300000000202051", std::nullopt, std::nullopt}}, std::nullopt};
  for (std::size_t i = 0; i < lines; ++i) {
    invoice::InvoiceLine l;
    l.id = std::to_string(i + 1);
    l.name = "Artikel Nummer " + std::to_string(i + 1) + " mit einer etwas längeren Bezeichnung";
    l.description = "Beschreibung der Position " + std::to_string(i + 1);
    l.sellerItemId = "ART-" + std::to_string(i);
    // The remainders cycle through the quantities 1 to 7 and, below, the prices 10.95 to 99.95.
    // Index 0 gives quantity 1 at 10.95, index 8 gives quantity 2 at 18.95.
    l.quantity = std::to_string(1 + i % 7);
    l.unitCode = "C62";
    l.netPrice = std::to_string(10 + i % 90) + ".95";
    l.vatCategory = "S";
    // Two rates in one invoice make the totals keep two VAT groups: of 1000 lines, 334 have 7 and
    // 666 have 19.
    l.vatRate = i % 3 == 0 ? "7" : "19";
    // Every tenth line carries an allowance, 100 of 1000, so that this path of writers and readers
    // is measured too.
    if (i % 10 == 0) l.allowances = {invoice::AllowanceCharge{std::nullopt, std::nullopt, "5", "Rabatt", "95", std::nullopt, std::nullopt}};
    inv.lines.push_back(std::move(l));
  }
  return inv;
}

const xml::FormatSpec kCii{"xrechnung-cii", "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0",
                           "urn:fdc:peppol.eu:2017:poacc:billing:01:1.0"};
// Reuses the identifiers of kCii, which must be defined first, because constants in one source
// file are initialised in order.
const xml::FormatSpec kUbl{"xrechnung-ubl", kCii.guidelineId, kCii.businessProcessId};

}  // namespace

int main() {
  const auto inv = bigInvoice(1000);
  // Both texts are made once outside the timers and then serve as input for the reader figures.
  std::string cii = xml::writeCii(inv, kCii).value;
  std::string ubl = xml::writeUbl(inv, kUbl).value;
  std::printf("invoice with 1000 lines: CII %zu bytes, UBL %zu bytes\n", cii.size(), ubl.size());
  std::printf("calculate, 1000 lines: %.2f ms\n", millis([&] { (void)invoice::calculate(inv); }, 20));
  std::printf("writeCii, 1000 lines: %.2f ms\n", millis([&] { (void)xml::writeCii(inv, kCii); }, 20));
  std::printf("writeUbl, 1000 lines: %.2f ms\n", millis([&] { (void)xml::writeUbl(inv, kUbl); }, 20));
  std::printf("readCii, 1000 lines: %.2f ms\n", millis([&] { (void)xml::readCii(cii); }, 20));
  std::printf("readUbl, 1000 lines: %.2f ms\n", millis([&] { (void)xml::readUbl(ubl); }, 20));

  const std::filesystem::path corpus = std::string(QUITTEL_SHARED_DIR) + "/corpus/einvoices";
  std::filesystem::path largestXml;
  std::filesystem::path largestPdf;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    // Anything that is not a PDF gets the XML slot at first; the next line skips other extensions
    // before the slot is used.
    auto& slot = entry.path().extension() == ".pdf" ? largestPdf : largestXml;
    if (entry.path().extension() != ".pdf" && entry.path().extension() != ".xml") continue;
    // The strict comparison keeps the first of two files of equal size. A path that stays empty
    // means no such file, and its figures are left out below.
    if (slot.empty() || entry.file_size() > std::filesystem::file_size(slot)) slot = entry.path();
  }
  if (!largestXml.empty()) {
    std::string text = readFile(largestXml);
    std::printf("detect + read largest corpus XML (%s, %zu bytes): %.3f ms\n", largestXml.filename().c_str(), text.size(),
                millis([&] {
                  // Detection is inside the measured span, and its answer picks the reader: "ubl"
                  // goes to readUbl, any other syntax to readCii.
                  auto d = xml::detectEInvoiceFormat(text, false);
                  (void)(d.syntax == "ubl" ? xml::readUbl(text) : xml::readCii(text));
                }, 200));
  }
  if (!largestPdf.empty()) {
    std::string bytes = readFile(largestPdf);
    // Extraction and reading are timed together; the file itself was loaded before the timer
    // starts.
    std::printf("extract + read largest corpus PDF (%s, %zu bytes): %.3f ms\n", largestPdf.filename().c_str(), bytes.size(),
                millis([&] { (void)xml::readCii(xml::extractPdfInvoiceXml(bytes).value.xml); }, 50));
  }

  // Bounded reading: a 20 MiB CII (many lines) and a 50 MiB PDF (the corpus PDF with padding).
  std::string big = xml::writeCii(bigInvoice(22000), kCii).value;
  std::printf("20 MiB class CII (%.1f MiB): readCii %.0f ms, peak RSS so far %ld MiB\n", big.size() / 1048576.0,
              millis([&] { (void)xml::readCii(big); }, 1), peakRssMiB());
  // Many tiny elements stress the number of nodes rather than the length of text: at 4 bytes each,
  // 5,242,880 elements are needed to pass 20 MiB.
  std::string flood = "<r>";
  while (flood.size() < 20u * 1024 * 1024) flood += "<a/>";
  flood += "</r>";
  // An extra parse outside the timer, to learn whether the text is accepted; the timed run
  // discards its result.
  auto floodResult = xml::parseXmlSafely(flood);
  std::printf("20 MiB of empty elements: parse %.0f ms (%s), peak RSS so far %ld MiB\n",
              millis([&] { (void)xml::parseXmlSafely(flood); }, 1), floodResult.ok ? "accepted" : "refused", peakRssMiB());
  if (!largestPdf.empty()) {
    std::string bytes = readFile(largestPdf);
    // Inserts a PDF comment, from % to the line end, after the first 9 bytes, the length of a
    // header such as %PDF-1.7 with its line end. Everything behind it moves by 52,428,802 bytes,
    // so the stored offsets no longer match.
    std::string padded = bytes.substr(0, 9) + "%" + std::string(50u * 1024 * 1024, 'x') + "\n" + bytes.substr(9);
    std::printf("50 MiB PDF (offsets broken, xref rebuilt): extract %.0f ms, peak RSS so far %ld MiB\n",
                millis([&] { (void)xml::extractPdfInvoiceXml(padded); }, 1), peakRssMiB());
  }
  return 0;
}
