#pragma once
// Inspection of the files about to be issued: does the XML state the expected number and issue
// date, and does the PDF carry exactly that XML? Plain substring searches over raw text and
// bytes, relying on the conventions of the program's own writers (prefixes rsm/ram for CII,
// cbc for UBL; the XML stored as one PDF stream, plain or zlib-compressed). Pure functions;
// every input is treated as hostile and every search is bounded by the input size.
#include <optional>
#include <string>
#include <string_view>

namespace quittel::core {

// Text of the first element "<tag>" at or after `from`: up to the next "<", trimmed of Unicode
// white space. nullopt when the opening tag or the following "<" is missing.
std::optional<std::string> elementText(std::string_view xml, std::string_view tag, std::size_t from = 0);

// Invoice number as written (entities not resolved): CII ram:ID after <rsm:ExchangedDocument>,
// else UBL cbc:ID from the start.
std::optional<std::string> invoiceNumberOf(std::string_view xml);

// Issue date as YYYY-MM-DD: CII the eight bytes after format="102"> following
// <ram:IssueDateTime> after <rsm:ExchangedDocument>; UBL the text of cbc:IssueDate.
std::optional<std::string> issueDateOf(std::string_view xml);

// True when some stream of the PDF holds the XML: either its data begin with the XML bytes,
// or they are a zlib stream (Adler-32 checked) that inflates to exactly the XML. Streams are
// tried in file order; inflation stops at the first byte that differs from the XML or would
// exceed its length, so a hostile stream costs at most the XML's size.
bool pdfCarriesXml(std::string_view pdf, std::string_view xml);

// Inflates a zlib stream (RFC 1950) and compares it with `expected` as it goes; true only for
// a complete stream with a valid Adler-32 check whose output equals `expected` byte for byte.
bool inflatesTo(std::string_view zlibData, std::string_view expected);

}  // namespace quittel::core
