// Fuzzes the inspection of files about to be issued: number and date search in an XML text and
// the search for the XML among the streams of a PDF (with bounded zlib inflation).
// The input is split at the first 0x00 byte into the XML and the PDF.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/inspection.hpp"
#include "pdfread/carried_xml.hpp"
#include "pdfread/inflate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\0');
  const std::string_view xml = input.substr(0, split);
  const std::string_view pdf = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  (void)quittel::core::invoiceNumberOf(xml);
  (void)quittel::core::issueDateOf(xml);
  (void)quittel::pdfread::pdfCarriesXml(pdf, xml);
  (void)quittel::pdfread::inflatesTo(pdf, xml);
  return 0;
}
