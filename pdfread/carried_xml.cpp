/*
 * Scans a PDF's bytes for stream keywords and compares each stream's data with the expected XML,
 * without parsing objects.
 */
#include "pdfread/carried_xml.hpp"

#include "pdfread/inflate.hpp"

namespace quittel::pdfread {

bool pdfCarriesXml(std::string_view pdf, std::string_view xml) {
  constexpr std::string_view kStream = "stream";
  constexpr std::string_view kEnd = "endstream";
  std::size_t pos = 0;
  for (;;) {
    const auto at = pdf.find(kStream, pos);
    if (at == std::string_view::npos || pdf.size() - at < kStream.size()) return false;
    // "endstream" also contains "stream"; without this skip an end keyword would be taken for a
    // start.
    if (at >= 3 && pdf.substr(at - 3, 3) == "end") {
      pos = at + kStream.size();
      continue;
    }
    std::size_t dataStart = at + kStream.size();
    if (dataStart < pdf.size() && pdf[dataStart] == '\r') ++dataStart;
    if (dataStart < pdf.size() && pdf[dataStart] == '\n') ++dataStart;
    if (pdf.size() - dataStart < kEnd.size()) return false;
    const auto end = pdf.find(kEnd, dataStart);
    if (end == std::string_view::npos) return false;
    const auto data = pdf.substr(dataStart, end - dataStart);
    // A prefix is enough, because the slice can still hold the line end written before
    // "endstream".
    if (data.size() >= xml.size() && data.substr(0, xml.size()) == xml) return true;
    if (inflatesTo(data, xml)) return true;
    pos = end + kEnd.size();
  }
}

}  // namespace quittel::pdfread
