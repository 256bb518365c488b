#include "pdf/document.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "pdf/assets.hpp"
#include "pdf/icc_profile.hpp"
#include "pdf_test_support.hpp"

using namespace quittel::pdf;
namespace fs = std::filesystem;

namespace {

const std::string kXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rsm:CrossIndustryInvoice "
    "xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\"><Name>Müller &amp; "
    "Söhne €</Name></rsm:CrossIndustryInvoice>\n";

// A two-font document with German text, a rule, a band, document information, an output
// intent and an associated file, saved once.
std::string sampleDocument() {
  PdfDocument doc;
  Font& regular = doc.embedFont(pdfAssets().regularFont);
  Font& bold = doc.embedFont(pdfAssets().boldFont);
  Page& page = doc.addPage(595.276, 841.89);
  page.fillRectangle(70, 700, 450, 17, {0.93, 0.93, 0.93});
  page.drawText(bold, "Größe und Maß", 72, 760, 14, {0.06, 0.42, 0.74});
  page.drawText(regular, "Summe: 1.234,50 € – netto · −10,00 €", 72, 740, 9, {0.1, 0.1, 0.1});
  page.strokeLine(72, 730, 520, 730, 0.5, {0.35, 0.35, 0.35});
  Page& second = doc.addPage(595.276, 841.89);
  second.drawText(regular, "Seite 2 von 2", 480, 25, 6.5, {0.35, 0.35, 0.35});
  DocumentInfo& info = doc.info();
  info.title = "Rechnung Ä-1";
  info.author = "Müller & Söhne";
  info.subject = "Rechnung Ä-1 an Kunde";
  info.creator = "Quittel";
  info.producer = "Quittel";
  info.creationDate = 1740787199;
  info.modificationDate = 1740787199;
  doc.setLanguage("de-DE");
  doc.setDisplayDocTitle(true);
  doc.setOutputIntent({"GTS_PDFA1", "sRGB IEC61966-2.1", srgbIccProfile(), 3});
  doc.setPdfAIdentification(3, "B");
  doc.attachFile({"factur-x.xml", kXml, "text/xml", "Rechnungsdaten", "Alternative", 1740787199, 1740787199});
  return doc.save();
}

}  // namespace

// The file starts with the 1.7 header and the binary comment, ends with %%EOF, has a classic
// cross-reference table with 20-byte entries whose offsets point at the objects, two equal
// 16-byte IDs, and neither object streams nor encryption.
TEST(PdfDocument, WritesAClassicPdf17File) {
  const std::string pdf = sampleDocument();
  EXPECT_EQ(pdf.substr(0, 15), "%PDF-1.7\n%\x81\x81\x81\x81\n");
  EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
  EXPECT_EQ(pdf.find("/ObjStm"), std::string::npos);
  EXPECT_EQ(pdf.find("/Encrypt"), std::string::npos);
  EXPECT_EQ(pdf.find("/XRef"), std::string::npos);

  std::smatch m;
  ASSERT_TRUE(std::regex_search(pdf, m, std::regex("/ID \\[<([0-9A-F]{32})> <([0-9A-F]{32})>\\]")));
  EXPECT_EQ(m[1], m[2]);

  const std::size_t startxref = pdf.rfind("startxref\n");
  const std::size_t xref = std::stoul(pdf.substr(startxref + 10));
  ASSERT_EQ(pdf.substr(xref, 5), "xref\n");
  const std::size_t header = pdf.find('\n', xref + 5);
  const int count = std::stoi(pdf.substr(pdf.find(' ', xref + 5) + 1));
  const std::string table = pdf.substr(header + 1, static_cast<std::size_t>(count) * 20);
  EXPECT_EQ(table.substr(0, 20), "0000000000 65535 f\r\n");
  for (int i = 1; i < count; ++i) {
    const std::size_t offset = std::stoul(table.substr(static_cast<std::size_t>(i) * 20, 10));
    EXPECT_EQ(pdf.substr(offset, std::to_string(i).size() + 6), std::to_string(i) + " 0 obj") << i;
  }
}

// Two saves of one document keep the same file ID; two documents get different random IDs.
TEST(PdfDocument, FileIdIsRandomPerDocument) {
  const std::regex id("/ID \\[<([0-9A-F]{32})>");
  PdfDocument doc;
  doc.addPage(100, 100);
  std::smatch a, b, c;
  const std::string first = doc.save();
  const std::string second = doc.save();
  ASSERT_TRUE(std::regex_search(first, a, id));
  ASSERT_TRUE(std::regex_search(second, b, id));
  EXPECT_EQ(a[1], b[1]);
  const std::string other = sampleDocument();
  ASSERT_TRUE(std::regex_search(other, c, id));
  EXPECT_NE(a[1], c[1]);
}

// qpdf finds no structural or stream problem.
TEST(PdfDocument, PassesQpdfCheck) {
  if (!test::toolAvailable("qpdf")) GTEST_SKIP() << "qpdf missing";
  const fs::path dir = test::artifactDirectory("document");
  test::writeBytes(dir / "sample.pdf", sampleDocument());
  const auto check = test::run("qpdf --check " + test::quote((dir / "sample.pdf").string()));
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("No syntax or stream encoding errors found"), std::string::npos) << check.output;
}

// Both fonts are embedded subsets (tag prefix) of CID TrueType with Identity-H and a
// ToUnicode map; every page text extracts exactly, umlauts and signs included.
TEST(PdfDocument, FontsAreEmbeddedSubsetsAndTextExtracts) {
  if (!test::toolAvailable("pdffonts") || !test::toolAvailable("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  const fs::path dir = test::artifactDirectory("document-fonts");
  const fs::path file = dir / "sample.pdf";
  test::writeBytes(file, sampleDocument());
  const auto fonts = test::run("pdffonts " + test::quote(file.string()));
  ASSERT_EQ(fonts.status, 0) << fonts.output;
  const std::regex row("([A-Z]{6})\\+(NotoSans-(Regular|Bold)) +CID TrueType +Identity-H +yes +yes +yes +\\d+ +0");
  int rows = 0;
  for (std::sregex_iterator it(fonts.output.begin(), fonts.output.end(), row), end; it != end; ++it) ++rows;
  EXPECT_EQ(rows, 2) << fonts.output;

  const auto text = test::run("pdftotext -layout " + test::quote(file.string()) + " -");
  ASSERT_EQ(text.status, 0);
  EXPECT_NE(text.output.find("Größe und Maß"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("Summe: 1.234,50 € – netto · −10,00 €"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("Seite 2 von 2"), std::string::npos) << text.output;
}

// pdfinfo reads version 1.7, the UTF-16 title and author, the UTC dates and the page count.
TEST(PdfDocument, InfoDictionaryReadsBack) {
  if (!test::toolAvailable("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  const fs::path dir = test::artifactDirectory("document-info");
  test::writeBytes(dir / "sample.pdf", sampleDocument());
  const auto info = test::run("TZ=UTC pdfinfo -isodates " + test::quote((dir / "sample.pdf").string()));
  ASSERT_EQ(info.status, 0) << info.output;
  EXPECT_TRUE(std::regex_search(info.output, std::regex("PDF version: +1\\.7"))) << info.output;
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Title: +Rechnung Ä-1\n"))) << info.output;
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Author: +Müller & Söhne\n"))) << info.output;
  EXPECT_TRUE(std::regex_search(info.output, std::regex("CreationDate: +2025-02-28T23:59:59"))) << info.output;
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Pages: +2\n"))) << info.output;
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Encrypted: +no"))) << info.output;
}

// The embedded file comes out of the saved PDF byte for byte.
TEST(PdfDocument, EmbeddedFileExtractsByteIdentical) {
  if (!test::toolAvailable("pdfdetach")) GTEST_SKIP() << "poppler-utils missing";
  const fs::path dir = test::artifactDirectory("document-attachment");
  test::writeBytes(dir / "sample.pdf", sampleDocument());
  const auto list = test::run("pdfdetach -list " + test::quote((dir / "sample.pdf").string()));
  EXPECT_NE(list.output.find("1 embedded files"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("1: factur-x.xml"), std::string::npos) << list.output;
  const auto save = test::run("pdfdetach -save 1 -o " + test::quote((dir / "out.xml").string()) + " " +
                              test::quote((dir / "sample.pdf").string()));
  ASSERT_EQ(save.status, 0) << save.output;
  EXPECT_EQ(test::readBytes(dir / "out.xml"), kXml);
}

// Pages must have content and sizes in range; a document without pages cannot be saved.
TEST(PdfDocument, RefusesInvalidStructure) {
  PdfDocument doc;
  EXPECT_THROW(doc.save(), PdfError);
  EXPECT_THROW(doc.addPage(0, 100), PdfError);
  EXPECT_THROW(doc.addPage(100, -1), PdfError);
  Page& page = doc.addPage(100, 100);
  PdfDocument other;
  Font& foreign = other.embedFont(pdfAssets().regularFont);
  EXPECT_THROW(page.drawText(foreign, "x", 0, 0, 9, {}), PdfError);
  doc.attachFile({"a.xml", "<a/>", "text/xml", "", "Alternative", 0, 0});
  EXPECT_THROW(doc.attachFile({"a.xml", "<b/>", "text/xml", "", "Alternative", 0, 0}), PdfError);
}
