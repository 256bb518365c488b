/*
 * Reads invoice number and issue date from XML by plain text search, and checks whether a PDF
 * contains a given XML. There is no XML or PDF parser behind it: the presence of kCiiHeader
 * decides between CII and UBL element names, and PDF streams are found by their keywords. The
 * functions keep no state and report a missing or unsuitable piece as nullopt or false, which
 * checkFinalizeRequest turns into its mismatch errors.
 */
#include "core/inspection.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "util/utf8.hpp"

namespace quittel::core {

namespace {
constexpr std::string_view kCiiHeader = "<rsm:ExchangedDocument>";
}  // namespace

// Matches only an opening tag without attributes and returns the trimmed text up to the next '<'.
// Entities stay as written, so "<cbc:ID> A&amp;B </cbc:ID>" gives "A&amp;B".
std::optional<std::string> elementText(std::string_view xml, std::string_view tag, std::size_t from) {
  std::string open;
  open.reserve(tag.size() + 2);
  open += '<';
  open += tag;
  open += '>';
  const auto start = xml.find(open, from);
  if (start == std::string_view::npos) return std::nullopt;
  const auto textStart = start + open.size();
  const auto end = xml.find('<', textStart);
  if (end == std::string_view::npos) return std::nullopt;
  return utf8::trim(xml.substr(textStart, end - textStart));
}

std::optional<std::string> invoiceNumberOf(std::string_view xml) {
  const auto header = xml.find(kCiiHeader);
  // The search starts at the document header because a CII file can carry other ram:ID elements
  // before it, in the document context.
  if (header != std::string_view::npos) return elementText(xml, "ram:ID", header);
  return elementText(xml, "cbc:ID", 0);
}

// UBL already writes the date with hyphens. CII gives eight characters after the format marker, so
// 20250314 becomes 2025-03-14. They are not checked to be digits; the caller compares the result
// with a date whose form it has checked.
std::optional<std::string> issueDateOf(std::string_view xml) {
  const auto header = xml.find(kCiiHeader);
  if (header == std::string_view::npos) return elementText(xml, "cbc:IssueDate", 0);
  const auto issue = xml.find("<ram:IssueDateTime>", header);
  if (issue == std::string_view::npos) return std::nullopt;
  constexpr std::string_view marker = "format=\"102\">";
  const auto at = xml.find(marker, issue);
  if (at == std::string_view::npos) return std::nullopt;
  const auto digits = at + marker.size();
  if (xml.size() - digits < 8) return std::nullopt;
  const auto d = xml.substr(digits, 8);
  std::string out;
  out.reserve(10);
  out.append(d.substr(0, 4)).append("-").append(d.substr(4, 2)).append("-").append(d.substr(6, 2));
  return out;
}

// Compares each block of output as it is produced and stops at the first difference, so a stream
// that expands enormously never has to be held in memory.
bool inflatesTo(std::string_view zlibData, std::string_view expected) {
  z_stream zs{};
  if (inflateInit2(&zs, 15) != Z_OK) return false;  // zlib wrapper: header and Adler-32 checked
  unsigned char buffer[16384];
  std::size_t produced = 0;
  std::size_t consumed = 0;
  bool ok = false;
  for (;;) {
    if (zs.avail_in == 0 && consumed < zlibData.size()) {
      // avail_in is a 32-bit count on common platforms, so longer input is handed over in pieces.
      const std::size_t chunk = std::min<std::size_t>(zlibData.size() - consumed, UINT_MAX);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zlibData.data() + consumed));
      zs.avail_in = static_cast<uInt>(chunk);
      consumed += chunk;
    }
    zs.next_out = buffer;
    zs.avail_out = sizeof buffer;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const std::size_t got = sizeof buffer - zs.avail_out;
    // produced never exceeds expected.size(), because this check precedes the addition, so the
    // subtraction cannot wrap around.
    if (got > expected.size() - produced) break;  // output longer than the XML
    if (got != 0 && std::memcmp(buffer, expected.data() + produced, got) != 0) break;
    produced += got;
    if (rc == Z_STREAM_END) {
      ok = produced == expected.size();
      break;
    }
    // With all input consumed and no end marker, inflate can make no more progress; without this
    // exit the loop would not end.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && consumed == zlibData.size()) break;  // truncated
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
  }
  inflateEnd(&zs);
  return ok;
}

bool pdfCarriesXml(std::string_view pdf, std::string_view xml) {
  constexpr std::string_view kStream = "stream";
  constexpr std::string_view kEnd = "endstream";
  std::size_t pos = 0;
  for (;;) {
    const auto at = pdf.find(kStream, pos);
    if (at == std::string_view::npos || pdf.size() - at < kStream.size()) return false;
    // "endstream" also contains the keyword. Skipping it keeps the text after a finished stream
    // from being taken for stream data.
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
    // For an uncompressed stream only the beginning is compared, because a line end may stand
    // between the data and "endstream".
    if (data.size() >= xml.size() && data.substr(0, xml.size()) == xml) return true;
    if (inflatesTo(data, xml)) return true;
    pos = end + kEnd.size();
  }
}

}  // namespace quittel::core
