#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pdfread/embedded.hpp"
#include "tests/xml/test_support.hpp"
#include "xml/readers.hpp"

#include <poppler-document.h>
#include <poppler-embedded-file.h>
#include <zlib.h>

#include <filesystem>
#include <memory>
#include <tuple>

namespace quittel::xml {
namespace {

using ::testing::StartsWith;
using ::testing::HasSubstr;
using namespace testing;
using pdfread::EmbeddedFileData;
using pdfread::pdfTextToUtf8;
using pdfread::readEmbeddedFile;

struct Attachment {
  std::string name;
  std::string data;         // the stream's bytes as stored
  std::string extra = "";   // further entries of the stream dictionary, e.g. "/Filter /FlateDecode"
};

// A one-page PDF whose embedded-files name tree holds the given entries.
std::string pdfWithStreams(const std::vector<Attachment>& files);

// A one-page PDF whose embedded-files name tree holds the given (name, content) entries.
std::string pdfWithAttachments(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<Attachment> attachments;
  for (const auto& [name, content] : files) {
    const bool huge = name == "factur-x.xml" && content == "huge";
    attachments.push_back({name, content, huge ? "/Params << /Size 999999999 >>" : ""});
  }
  return pdfWithStreams(attachments);
}

std::string pdfWithStreams(const std::vector<Attachment>& files) {
  std::vector<std::string> objects;
  std::string names;
  for (std::size_t i = 0; i < files.size(); ++i) {
    int spec = 4 + static_cast<int>(2 * i);
    names += "(" + files[i].name + ") " + std::to_string(spec) + " 0 R ";
  }
  objects.push_back("<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [" + names + "] >> >> >>");
  objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  for (std::size_t i = 0; i < files.size(); ++i) {
    int stream = 5 + static_cast<int>(2 * i);
    objects.push_back("<< /Type /Filespec /F (" + files[i].name + ") /UF (" + files[i].name + ") /EF << /F " +
                      std::to_string(stream) + " 0 R >> >>");
    objects.push_back("<< /Type /EmbeddedFile " + files[i].extra + " /Length " + std::to_string(files[i].data.size()) +
                      " >>\nstream\n" + files[i].data + "\nendstream");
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

// A hybrid PDF yields its factur-x.xml, which is detected and read back to the invoice written.
TEST(PdfExtraction, HybridPdfYieldsItsInvoice) {
  const invoice::Invoice written = fullInvoice();
  const auto xml = writeCii(written, specFor("zugferd-en16931"));
  ASSERT_TRUE(xml.ok);
  auto r = extractPdfInvoiceXml(pdfWithAttachments({{"factur-x.xml", xml.value}}));
  ASSERT_TRUE(r.ok) << (r.error.empty() ? "" : r.error[0].message);
  EXPECT_EQ(r.value.fileName, "factur-x.xml");
  EXPECT_EQ(r.value.xml, xml.value);
  EXPECT_EQ(detectEInvoiceFormat(r.value.xml, true).format, "zugferd-en16931");
  auto inv = readCii(r.value.xml);
  ASSERT_TRUE(inv.ok);
  const auto summary = summarizeInvoice(inv.value);
  const auto expected = summarizeInvoice(written);
  EXPECT_EQ(summary.number, expected.number);
  EXPECT_EQ(summary.issueDate, expected.issueDate);
  EXPECT_EQ(summary.lines, written.lines.size());
  ASSERT_TRUE(expected.payable);
  EXPECT_EQ(summary.payable, expected.payable);
}

// Every PDF of the received-documents folder yields an invoice XML under one of the accepted
// names, detected as a CII format and read with number, date and lines.
TEST(PdfExtraction, CorpusPdfsYieldTheirInvoices) {
  const std::filesystem::path folder = std::filesystem::path(corpusPath(""));
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << "corpus not installed";
  std::size_t pdfs = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.path().extension() != ".pdf") continue;
    SCOPED_TRACE(e.path().filename().string());
    ++pdfs;
    auto r = extractPdfInvoiceXml(readText(e.path().string()));
    ASSERT_TRUE(r.ok) << (r.error.empty() ? "" : r.error[0].message);
    EXPECT_THAT(r.value.fileName, ::testing::AnyOf("factur-x.xml", "zugferd-invoice.xml", "xrechnung.xml",
                                                   "ZUGFeRD-invoice.xml"));
    EXPECT_THAT(detectEInvoiceFormat(r.value.xml, true).format,
                ::testing::AnyOf("zugferd-en16931", "zugferd-extended", "zugferd-xrechnung"));
    auto inv = readCii(r.value.xml);
    ASSERT_TRUE(inv.ok);
    const auto summary = summarizeInvoice(inv.value);
    EXPECT_FALSE(summary.number.empty());
    EXPECT_EQ(summary.issueDate.size(), 10u) << summary.issueDate;
    EXPECT_GE(summary.lines, 1u);
    EXPECT_TRUE(summary.payable);
  }
  EXPECT_GT(pdfs, 0u);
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
  EXPECT_EQ(huge.error[0].ruleId, "PDF-XML-SIZE");
  EXPECT_EQ(huge.error[0].message, "Die in der PDF-Datei eingebettete E-Rechnung ist zu groß (mehr als 64 MB).");

  auto plain = extractPdfInvoiceXml(pdfWithAttachments({}));
  ASSERT_FALSE(plain.ok);
  EXPECT_EQ(plain.error[0].ruleId, "PDF-NO-XML");
}

std::string deflate(const std::string& data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                      data.size(), 9),
            Z_OK);
  out.resize(size);
  return out;
}

// Compressed streams are decoded by the bounded reader, through chains of filters; a stream
// that unpacks beyond 64 MiB is refused as soon as the output passes the limit, also when it
// is compressed twice (a few kilobytes that would take gigabytes if decoded whole).
TEST(PdfExtraction, CompressedStreamsAreBounded) {
  const std::string xml = "<x>Rechnung \xC3\xA4</x>";
  const std::string hex = "3C783E3C2F783E>";  // <x></x>
  for (const auto& [extra, data, expected] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"/Filter /FlateDecode", deflate(xml), xml},
           {"/Filter [/FlateDecode /FlateDecode]", deflate(deflate(xml)), xml},
           {"/Filter /AHx", hex, "<x></x>"},
           {"/Filter [/ASCIIHexDecode /FlateDecode]", [&] {
              std::string h;
              for (unsigned char c : deflate(xml)) {
                char b[3];
                std::snprintf(b, sizeof b, "%02X", c);
                h += b;
              }
              return h + ">";
            }(), xml},
           {"/Filter /ASCII85Decode", "9jqo^~>", "Man "},
       }) {
    auto r = extractPdfInvoiceXml(pdfWithStreams({{"factur-x.xml", data, extra}}));
    ASSERT_TRUE(r.ok) << extra << ": " << (r.error.empty() ? "" : r.error[0].message);
    EXPECT_EQ(r.value.xml, expected) << extra;
  }

  const std::string bomb = deflate(std::string(80u << 20, '<'));
  for (const auto& [extra, data] : std::vector<std::pair<std::string, std::string>>{
           {"/Filter /FlateDecode", bomb},
           {"/Filter [/FlateDecode /FlateDecode]", deflate(bomb)},
       }) {
    auto r = extractPdfInvoiceXml(pdfWithStreams({{"factur-x.xml", data, extra + " /Params << /Size 100 >>"}}));
    ASSERT_FALSE(r.ok) << extra;
    EXPECT_EQ(r.error[0].ruleId, "PDF-XML-SIZE") << extra;
  }

  // A file name in UTF-16 (as many generators write /UF) is found; the PDF library cuts it.
  std::string utf16 = pdfWithStreams({{"factur-x.xml", xml}});
  const std::string plainName = "/UF (factur-x.xml)";
  utf16.replace(utf16.find(plainName), plainName.size(), "/UF <FEFF006600610063007400750072002D0078002E0078006D006C>");
  auto named = extractPdfInvoiceXml(utf16);
  ASSERT_TRUE(named.ok) << named.error[0].message;
  EXPECT_EQ(named.value.fileName, "factur-x.xml");

  auto unknown = extractPdfInvoiceXml(pdfWithStreams({{"factur-x.xml", "xyz", "/Filter /JBIG2Decode"}}));
  ASSERT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.error[0].message, "Die PDF-Datei ist nicht lesbar: eingebettete Datei kann nicht gelesen werden");
}

// The bounded reader finds every embedded file of the real PDFs of the corpus (object streams,
// cross-reference streams, name trees with kids) with the same content as the PDF library.
TEST(PdfExtraction, BoundedReaderAgreesWithThePdfLibrary) {
  std::size_t compared = 0;
  for (const auto& folder : {"einvoices", "recognition"}) {
    const std::filesystem::path dir = std::filesystem::path(corpusPath("")).parent_path().parent_path() / folder;
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() != ".pdf") continue;
      const std::string bytes = readText(entry.path().string());
      std::unique_ptr<poppler::document> doc(
          poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
      if (!doc) continue;
      for (auto* file : doc->embedded_files()) {
        if (!file || !file->is_valid()) continue;
        // The library cuts a UTF-16 name at its first zero byte; such a file cannot be named.
        const std::string name = pdfTextToUtf8(file->name());
        if (name.empty()) continue;
        const auto data = file->data();
        const auto ours = readEmbeddedFile(bytes, {name}, 64u << 20);
        ASSERT_EQ(ours.status, EmbeddedFileData::Status::Found) << entry.path() << " " << file->name();
        EXPECT_EQ(ours.bytes, std::string(data.begin(), data.end())) << entry.path() << " " << file->name();
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 0u);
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

// A file naming an object number far beyond its size is refused before the PDF library sizes
// its object table by that number.
TEST(PdfExtraction, ImplausibleObjectNumbersAreRefusedFirst) {
  const std::string pdf = "%PDF-1.7\n30000000 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 30000000 0 R >>\n";
  auto r = extractPdfInvoiceXml(pdf);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error[0].ruleId, "PDF-READ");
  EXPECT_THAT(r.error[0].message, HasSubstr("mehr Objekte"));
}

}  // namespace
}  // namespace quittel::xml
