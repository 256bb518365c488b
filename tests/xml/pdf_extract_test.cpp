#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/xml/test_support.hpp"
#include "xml/readers.hpp"

namespace quittel::xml {
namespace {

using ::testing::StartsWith;
using namespace testing;

// A one-page PDF whose embedded-files name tree holds the given (name, content) entries.
std::string pdfWithAttachments(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::string> objects;
  std::string names;
  for (std::size_t i = 0; i < files.size(); ++i) {
    int spec = 4 + static_cast<int>(2 * i);
    names += "(" + files[i].first + ") " + std::to_string(spec) + " 0 R ";
  }
  objects.push_back("<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [" + names + "] >> >> >>");
  objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  for (std::size_t i = 0; i < files.size(); ++i) {
    int stream = 5 + static_cast<int>(2 * i);
    objects.push_back("<< /Type /Filespec /F (" + files[i].first + ") /UF (" + files[i].first + ") /EF << /F " +
                      std::to_string(stream) + " 0 R >> >>");
    std::string params = files[i].first == "factur-x.xml" && files[i].second == "huge" ? " /Params << /Size 999999999 >>" : "";
    objects.push_back("<< /Type /EmbeddedFile" + params + " /Length " + std::to_string(files[i].second.size()) + " >>\nstream\n" +
                      files[i].second + "\nendstream");
  }
  std::string pdf = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The official hybrid PDF yields its factur-x.xml, which is detected and read.
TEST(PdfExtraction, OfficialHybridPdf) {
  auto r = extractPdfInvoiceXml(readText(corpusPath("zugferd-2.3.3_en16931_valid_EN16931_Einfach.pdf")));
  ASSERT_TRUE(r.ok) << (r.error.empty() ? "" : r.error[0].message);
  EXPECT_EQ(r.value.fileName, "factur-x.xml");
  auto detected = detectEInvoiceFormat(r.value.xml, true);
  EXPECT_EQ(detected.format, "zugferd-en16931");
  auto inv = readCii(r.value.xml);
  ASSERT_TRUE(inv.ok);
  auto summary = summarizeInvoice(inv.value);
  EXPECT_EQ(summary.number, "471102");
  EXPECT_EQ(summary.issueDate, "2018-03-05");
  EXPECT_EQ(summary.lines, 2u);
  EXPECT_EQ(summary.payable, "529.87");
}

// Only the four names count, with exact letter case; the first match in the (sorted) name tree
// wins; a declared size beyond any received invoice is refused before decoding;
// the content is decoded as UTF-8 without byte order mark.
TEST(PdfExtraction, AttachmentNames) {
  auto none = extractPdfInvoiceXml(pdfWithAttachments({{"Factur-X.xml", "<a/>"}, {"invoice.xml", "<b/>"}}));
  ASSERT_FALSE(none.ok);
  EXPECT_EQ(none.error[0].ruleId, "PDF-NO-XML");
  EXPECT_EQ(none.error[0].message, "Die PDF-Datei enthält keine eingebettete E-Rechnung (factur-x.xml).");

  auto found = extractPdfInvoiceXml(
      pdfWithAttachments({{"Factur-X.xml", "<a/>"}, {"xrechnung.xml", "\xEF\xBB\xBF<x>\xC3\xA4</x>"}, {"zugferd-invoice.xml", "<c/>"}}));
  ASSERT_TRUE(found.ok);
  EXPECT_EQ(found.value.fileName, "xrechnung.xml");
  EXPECT_EQ(found.value.xml, "<x>\xC3\xA4</x>");

  auto huge = extractPdfInvoiceXml(pdfWithAttachments({{"factur-x.xml", "huge"}}));
  ASSERT_FALSE(huge.ok);
  EXPECT_EQ(huge.error[0].message, "Die PDF-Datei ist nicht lesbar: eingebettete Datei zu groß");

  auto plain = extractPdfInvoiceXml(pdfWithAttachments({}));
  ASSERT_FALSE(plain.ok);
  EXPECT_EQ(plain.error[0].ruleId, "PDF-NO-XML");
}

// Something that is no PDF gives PDF-READ with a reason.
TEST(PdfExtraction, UnreadablePdf) {
  for (const std::string& bytes : {std::string("not a pdf"), std::string(), std::string("%PDF-1.7\n1 0 obj\n<<")}) {
    auto r = extractPdfInvoiceXml(bytes);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error[0].ruleId, "PDF-READ");
    EXPECT_EQ(r.error[0].severity, invoice::Severity::Fatal);
    EXPECT_THAT(r.error[0].message, StartsWith("Die PDF-Datei ist nicht lesbar: "));
  }
}

}  // namespace
}  // namespace quittel::xml
