#pragma once
// Whether a PDF the program wrote carries exactly the XML it is about to issue: a check of the
// program's own output before it is archived, relying on its writer's convention (the XML
// stored as one PDF stream, plain or zlib-compressed). Every input is still treated as hostile
// and the work is bounded by the input's size.
#include <string_view>

namespace quittel::pdfread {

// True when some stream of the PDF holds the XML: either its data begin with the XML bytes,
// or they are a zlib stream (Adler-32 checked) that inflates to exactly the XML. Streams are
// tried in file order; inflation stops at the first byte that differs from the XML or would
// exceed its length, so a hostile stream costs at most the XML's size.
bool pdfCarriesXml(std::string_view pdf, std::string_view xml);

}  // namespace quittel::pdfread
