#pragma once
// Inspection of the files about to be issued: does the XML state the expected number and issue
// date? (Whether the PDF carries exactly that XML is pdfread/carried_xml.hpp.) Plain substring
// searches over raw text, relying on the conventions of the program's own writers (prefixes
// rsm/ram for CII, cbc for UBL). Pure functions; every input is treated as hostile and every
// search is bounded by the input size.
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

}  // namespace quittel::core
