/*
 * Pulls the invoice number and issue date out of raw XML by text search, without parsing it. If
 * the CII header element is present the CII paths are searched from there on, so a same-named
 * element further up cannot match; otherwise the UBL names are searched from the start.
 */
#include "core/inspection.hpp"

#include <algorithm>

#include "util/utf8.hpp"

namespace quittel::core {

namespace {
constexpr std::string_view kCiiHeader = "<rsm:ExchangedDocument>";
}  // namespace

// The tag must stand without attributes: "<cbc:ID>" matches, "<cbc:ID schemeID=...>" does not. An
// empty element yields an empty string, not nullopt.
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
  if (header != std::string_view::npos) return elementText(xml, "ram:ID", header);
  return elementText(xml, "cbc:ID", 0);
}

std::optional<std::string> issueDateOf(std::string_view xml) {
  const auto header = xml.find(kCiiHeader);
  if (header == std::string_view::npos) return elementText(xml, "cbc:IssueDate", 0);
  const auto issue = xml.find("<ram:IssueDateTime>", header);
  if (issue == std::string_view::npos) return std::nullopt;
  constexpr std::string_view marker = "format=\"102\">";
  const auto at = xml.find(marker, issue);
  if (at == std::string_view::npos) return std::nullopt;
  const auto digits = at + marker.size();
  // The marker was found, so digits is at most xml.size() and the subtraction cannot wrap. The
  // eight bytes are not checked to be digits: "20240131" becomes "2024-01-31".
  if (xml.size() - digits < 8) return std::nullopt;
  const auto d = xml.substr(digits, 8);
  std::string out;
  out.reserve(10);
  out.append(d.substr(0, 4)).append("-").append(d.substr(4, 2)).append("-").append(d.substr(6, 2));
  return out;
}

}  // namespace quittel::core
