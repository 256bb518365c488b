#include "core/inspection.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "pdfread/carried_xml.hpp"
#include "pdfread/inflate.hpp"

namespace quittel::core {
namespace {

using testing::ciiXml;
using testing::pdfWithStream;
using testing::ublXml;
using testing::zlibCompress;
using pdfread::inflatesTo;
using pdfread::pdfCarriesXml;

// The guideline ID of the CII context comes before the header and is not the number.
TEST(Inspection, CiiNumberIsSearchedFromTheDocumentHeader) {
  EXPECT_EQ(invoiceNumberOf(ciiXml("RE-2025-00001", "2025-01-31")), "RE-2025-00001");
  EXPECT_EQ(issueDateOf(ciiXml("RE-2025-00001", "2025-01-31")), "2025-01-31");
}

// UBL: CustomizationID and ProfileID do not match the exact opening tag "<cbc:ID>".
TEST(Inspection, UblNumberNeedsTheExactOpeningTag) {
  const std::string xml = ublXml("A&B", "2025-02-03");
  EXPECT_EQ(invoiceNumberOf(xml), "A&amp;B");  // entities stay as written
  EXPECT_EQ(issueDateOf(xml), "2025-02-03");
}

// Element texts are compared trimmed; missing markers give no value.
TEST(Inspection, ElementTextEdgeCases) {
  EXPECT_EQ(invoiceNumberOf("<cbc:ID>\n   X-1 \t</cbc:ID>"), "X-1");
  EXPECT_EQ(invoiceNumberOf("<cbc:ID>no closing"), std::nullopt);
  EXPECT_EQ(invoiceNumberOf("<cbc:IDx>1</cbc:IDx>"), std::nullopt);
  EXPECT_EQ(issueDateOf("<cbc:IssueDate> 2025-01-02 </cbc:IssueDate>"), "2025-01-02");
  EXPECT_EQ(invoiceNumberOf(""), std::nullopt);
}

// A date element with another format code makes the search run on to the next format="102">.
TEST(Inspection, CiiDateTakesTheNextFormat102) {
  const std::string head = "<rsm:ExchangedDocument><ram:ID>1</ram:ID><ram:IssueDateTime>"
                           "<udt:DateTimeString format=\"610\">202501</udt:DateTimeString></ram:IssueDateTime>";
  EXPECT_EQ(issueDateOf(head + "<x format=\"102\">20250215</x>"), "2025-02-15");
  EXPECT_EQ(issueDateOf(head), std::nullopt);
  EXPECT_EQ(issueDateOf(head + "<x format=\"102\">2025021"), std::nullopt);  // fewer than eight bytes
  EXPECT_EQ(issueDateOf("<rsm:ExchangedDocument><ram:ID>1</ram:ID>"), std::nullopt);
}

// Which PDFs carry the XML: plain or zlib streams that match exactly, nothing else.
TEST(Inspection, PdfCarriesXmlCases) {
  const std::string xml = ciiXml("RE-2025-00001", "2025-01-31");
  std::string badAdler = zlibCompress(xml);
  badAdler.back() = static_cast<char>(badAdler.back() ^ 1);
  std::string truncated = zlibCompress(xml);
  truncated.resize(truncated.size() - 4);  // no Adler-32 check at all
  struct Case {
    const char* name;
    std::string pdf;
    bool carries;
  } cases[] = {
      {"plain stream with line feed before endstream", pdfWithStream(xml), true},
      {"compressed stream", pdfWithStream(zlibCompress(xml)), true},
      {"inflates to the XML plus one byte", pdfWithStream(zlibCompress(xml + " ")), false},
      {"inflates to a prefix of the XML", pdfWithStream(zlibCompress(xml.substr(0, xml.size() - 1))), false},
      {"corrupt Adler-32", pdfWithStream(badAdler), false},
      {"missing Adler-32", pdfWithStream(truncated), false},
      {"only as a literal string", "%PDF-1.7\n1 0 obj\n(" + xml + ")\nendobj\n", false},
      {"stream without endstream", "%PDF-1.7\nstream\n" + xml, false},
      {"endstream alone is no stream", "%PDF-1.7\nendstream " + xml + " endstream\n", false},
      {"raw deflate without zlib header", pdfWithStream(zlibCompress(xml).substr(2)), false},
  };
  for (const auto& c : cases) EXPECT_EQ(pdfCarriesXml(c.pdf, xml), c.carries) << c.name;
}

// A hostile stream that inflates far beyond the XML is cut off at the XML's length.
TEST(Inspection, InflationIsBoundedByTheXml) {
  const std::string bomb = zlibCompress(std::string(8 * 1024 * 1024, 'A'));
  EXPECT_FALSE(inflatesTo(bomb, std::string(100, 'A')));
  EXPECT_FALSE(inflatesTo(bomb, "B"));
  EXPECT_TRUE(inflatesTo(zlibCompress("abc"), "abc"));
  EXPECT_FALSE(inflatesTo("", "abc"));
}

}  // namespace
}  // namespace quittel::core
