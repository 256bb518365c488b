// Measures issuing and proving the archive:
//   - finalisation throughput (invoices per second) with the database at synchronous FULL and
//     every archive file flushed before its commit;
//   - archive_verify throughput in MB/s over the resulting archive, beside `sha256sum` over
//     the same files as the physical reference.
// Usage: core_bench [invoices (default 2000)] [work folder (default: a new temporary folder)]
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/finalize.hpp"
#include "core/verify.hpp"
#include "platform/process.hpp"
#include "store/numbering.hpp"
#include "util/base64.hpp"
#include "util/sha256.hpp"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A CII invoice of about 20 KB (40 lines), the size of a typical real one.
std::string invoiceXml(const std::string& number) {
  // The number goes into the XML unescaped, so it must not contain markup characters.
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rsm:CrossIndustryInvoice><rsm:ExchangedDocumentContext>"
      "<ram:GuidelineSpecifiedDocumentContextParameter><ram:ID>urn:cen.eu:en16931:2017</ram:ID>"
      "</ram:GuidelineSpecifiedDocumentContextParameter></rsm:ExchangedDocumentContext><rsm:ExchangedDocument>"
      "<ram:ID>" + number + "</ram:ID><ram:TypeCode>380</ram:TypeCode><ram:IssueDateTime>"
      "<udt:DateTimeString format=\"102\">20250630</udt:DateTimeString></ram:IssueDateTime></rsm:ExchangedDocument>"
      "<rsm:SupplyChainTradeTransaction>";
  for (int line = 1; line <= 40; ++line) {
    xml += "<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument><ram:LineID>" +
           std::to_string(line) +
           "</ram:LineID></ram:AssociatedDocumentLineDocument><ram:SpecifiedTradeProduct><ram:Name>Beratung und "
           "Umsetzung Position " + std::to_string(line) + " laut Angebot vom 12.05.2025</ram:Name>"
           "</ram:SpecifiedTradeProduct><ram:SpecifiedLineTradeAgreement><ram:NetPriceProductTradePrice>"
           "<ram:ChargeAmount>120.00</ram:ChargeAmount></ram:NetPriceProductTradePrice>"
           "</ram:SpecifiedLineTradeAgreement><ram:SpecifiedLineTradeDelivery><ram:BilledQuantity unitCode=\"HUR\">"
           "3</ram:BilledQuantity></ram:SpecifiedLineTradeDelivery><ram:SpecifiedLineTradeSettlement>"
           "<ram:ApplicableTradeTax><ram:TypeCode>VAT</ram:TypeCode><ram:CategoryCode>S</ram:CategoryCode>"
           "<ram:RateApplicablePercent>19</ram:RateApplicablePercent></ram:ApplicableTradeTax>"
           "<ram:SpecifiedTradeSettlementLineMonetarySummation><ram:LineTotalAmount>360.00</ram:LineTotalAmount>"
           "</ram:SpecifiedTradeSettlementLineMonetarySummation></ram:SpecifiedLineTradeSettlement>"
           "</ram:IncludedSupplyChainTradeLineItem>";
  }
  return xml + "</rsm:SupplyChainTradeTransaction></rsm:CrossIndustryInvoice>\n";
}

// Compresses in one pass into a zlib stream, the format that /FlateDecode names in the PDF.
std::string deflate(const std::string& data) {
  // compressBound gives the worst case, so the output always fits. compress2 then replaces size
  // with the bytes actually written, and the string is cut to that.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 6);
  out.resize(size);
  return out;
}

// A PDF of about 120 KB: a font-sized binary stream, then the compressed XML stream.
std::string invoicePdf(const std::string& xml, unsigned seed) {
  std::string font(110 * 1024, '\0');
  // A linear congruential generator fills the stream with noise that hardly compresses, as a font
  // would. The arithmetic wraps modulo 2^32, and bits 16 to 23 are used because the lowest bits of
  // such a generator repeat after short periods. The same seed gives the same bytes, so runs are
  // comparable.
  for (auto& c : font) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
  return "%PDF-1.7\n1 0 obj\n<< /Length " + std::to_string(font.size()) + " >>\nstream\n" + font +
         "\nendstream\nendobj\n2 0 obj\n<< /Type /EmbeddedFile /Filter /FlateDecode >>\nstream\n" + deflate(xml) +
         "\nendstream\nendobj\ntrailer\n<< >>\n%%EOF\n";
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::stoi(argv[1]) : 2000;
  unsigned char raw[6];
  quittel::randomBytes(raw, sizeof raw);
  // Six random bytes become twelve hex digits, so runs without a folder argument do not collide.
  const stdfs::path work =
      argc > 2 ? stdfs::path(argv[2]) : stdfs::temp_directory_path() / ("quittel-bench-" + quittel::toHex(raw, 6));
  stdfs::create_directories(work);
  const auto archive = work / "archiv";
  auto store = quittel::store::Store::open(work / "daten");

  // Requests are prepared beforehand so that only finalisation is timed.
  std::vector<quittel::core::FinalizeRequest> requests;
  // All requests stay in memory: the 112,640 font bytes alone grow to about 150 KB of Base64, so
  // the default 2000 invoices take at least 300 MB.
  for (int i = 0; i < count; ++i) {
    // The loop counts from 0 but invoice numbers from 1, hence the + 1.
    const std::string number = quittel::store::formatInvoiceNumber("2025", static_cast<std::uint64_t>(i) + 1);
    quittel::core::FinalizeRequest r;
    r.number = number;
    r.issueDate = "2025-06-30";
    r.buyer = "Muster GmbH";
    // Matches the XML: 40 lines of 3 x 120.00 are 14400.00 net, and 19 % VAT adds 2736.00.
    r.total = "17136.00";
    r.currency = "EUR";
    r.format = "zugferd-en16931";
    r.xml = invoiceXml(number);
    // The index serves as seed, so each invoice gets a different PDF and no two archive files are
    // alike.
    r.pdfBase64 = quittel::base64Encode(invoicePdf(r.xml, static_cast<unsigned>(i)));
    requests.push_back(std::move(r));
  }

  const auto start = Clock::now();
  // One call after another, in ascending number order; the rate is that of a single caller.
  for (const auto& r : requests) quittel::core::finalizeInvoice(*store, archive, r);
  const double finalizeSeconds = secondsSince(start);
  std::printf("finalisation: %d invoices in %.2f s = %.1f invoices/s (synchronous FULL, files flushed)\n", count,
              finalizeSeconds, count / finalizeSeconds);

  // The file list comes from the register, so sha256sum reads the files the rows name.
  const auto rows = store->registerRows();
  // The first element is the program name, which is why the report prints size() - 1 as the number
  // of files.
  std::vector<std::string> sumArgs{"sha256sum"};
  for (const auto& row : rows) {
    for (const auto& f : row.files) sumArgs.push_back((archive / f.path).string());
  }
  // Warm both runs the same way: the files were just written and are in the page cache.
  for (int round = 0; round < 2; ++round) {
    const auto v0 = Clock::now();
    // Reading the register rows falls inside the timed span, so verifySeconds covers the database
    // query as well as the hashing.
    const auto verified = quittel::core::verifyArchive(store->registerRows(), archive);
    const double verifySeconds = secondsSince(v0);
    // Decimal megabytes: 250,000,000 hashed bytes count as 250 MB. The same figure is divided by
    // both times, which makes the two rates directly comparable.
    const double mb = static_cast<double>(verified.bytesHashed) / 1e6;
    const auto s0 = Clock::now();
    // The measured time includes starting the process, which weighs more the smaller the archive
    // is.
    const auto sum = quittel::platform::runAndWait(sumArgs, {}, true, 64u << 20);
    const double sumSeconds = secondsSince(s0);
    std::printf("archive_verify: %zu rows, %zu files, %.1f MB in %.3f s = %.0f MB/s (ok=%s); "
                "sha256sum same files: %.3f s = %.0f MB/s (exit %d)\n",
                rows.size(), sumArgs.size() - 1, mb, verifySeconds, mb / verifySeconds,
                verified.ok() ? "true" : "false", sumSeconds, mb / sumSeconds, sum.exitCode);
  }
  // Only the temporary folder is removed; one named on the command line is kept with its database
  // and archive.
  if (argc <= 2) {
    std::error_code ec;
    for (auto it = stdfs::recursive_directory_iterator(work, ec); !ec && it != stdfs::recursive_directory_iterator();
         it.increment(ec)) {
      // Entries cannot be deleted from a directory its owner may not write to, so owner rights are
      // added first. The iterator reports a directory before descending into it, so its rights are
      // in place by then.
      stdfs::permissions(it->path(), stdfs::perms::owner_all, stdfs::perm_options::add, ec);
    }
    // The error code overload does not throw for file system errors, so a failed cleanup leaves
    // the exit code at 0.
    stdfs::remove_all(work, ec);
  }
  return 0;
}
