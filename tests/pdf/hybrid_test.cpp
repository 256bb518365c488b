/*
 * Builds hybrid invoice PDFs from sample invoices with createInvoicePdf and examines the result
 * from several sides: plain searches in the raw bytes, XPath queries on the XMP packet, external
 * command-line tools and the project's own readers. createPdf covers the common successful case;
 * metadataOf cuts the XMP out of its result and xpath reads single values from that packet. Tests
 * that start external programs first write the file to an artifact directory, and are skipped when
 * a tool is absent. The other cases pin the error results and the way back from PDF to XML. Each
 * test builds its own invoice, so none depends on another having run.
 */
#include "pdf/hybrid.hpp"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <regex>

#include "pdf/assets.hpp"
#include "pdf/syntax.hpp"
#include "pdf_test_support.hpp"
#include "pdfread/carried_xml.hpp"
#include "sample_invoice.hpp"
#include "xml/readers.hpp"
#include "xml/writers.hpp"

using namespace quittel;
using namespace quittel::pdf;
namespace fs = std::filesystem;

namespace {

// A fixed creation time instead of the clock keeps the dates predictable: the same second must
// appear as D:20250301120000Z in the Info dictionary and as 2025-03-01T12:00:00Z in the XMP.
constexpr std::int64_t kNow = 1740830400;  // 2025-03-01T12:00:00Z

// The embedded XML comes from the same invoice, so callers can compare against
// test::sampleXml(inv) again. The format changes the options but not that XML.
std::string createPdf(const invoice::Invoice& inv, const std::string& format = "zugferd-en16931") {
  auto result = createInvoicePdf(inv, {format, test::sampleXml(inv), pdfAssets(), kNow});
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void. A failed creation
  // is therefore recorded and the function still returns, so a caller that needs content must
  // check it. The empty() test keeps front() off an empty error list.
  EXPECT_TRUE(result.ok) << (result.error.empty() ? "" : result.error.front().message);
  return result.value.pdf;
}

// The uncompressed XMP packet of a file written by this writer.
std::string metadataOf(const std::string& pdf) {
  // The match ends right after "stream" and its line feed, so the packet starts there and runs for
  // the captured /Length bytes. The pattern depends on the exact key order and spacing of the
  // dictionary. Without a match the result is empty, which xpath then reports as not well-formed.
  std::smatch m;
  if (!std::regex_search(pdf, m, std::regex("/Type /Metadata /Subtype /XML /Length (\\d+) >>\nstream\n"))) return {};
  return pdf.substr(static_cast<std::size_t>(m.position(0) + m.length(0)), std::stoul(m[1]));
}

// Returns the text of the first node the expression selects, with entities already decoded. A
// missing node gives "", while unparsable XML gives a marker text, so the two failures look
// different in a test message.
std::string xpath(const std::string& xml, const std::string& expression) {
  // No recovery option is set, so malformed XML yields a null document instead of a repaired one.
  // That is what lets the tests prove well-formedness.
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "xmp.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return "<not well-formed>";
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  // XPath matches on namespace URIs and knows nothing of the prefixes declared in the document.
  // Each prefix used in an expression must be registered here, or evaluation fails and the result
  // is "".
  xmlXPathRegisterNs(ctx, BAD_CAST "pdfaid", BAD_CAST "http://www.aiim.org/pdfa/ns/id/");
  xmlXPathRegisterNs(ctx, BAD_CAST "fx", BAD_CAST "urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#");
  xmlXPathRegisterNs(ctx, BAD_CAST "xmp", BAD_CAST "http://ns.adobe.com/xap/1.0/");
  xmlXPathRegisterNs(ctx, BAD_CAST "dc", BAD_CAST "http://purl.org/dc/elements/1.1/");
  xmlXPathRegisterNs(ctx, BAD_CAST "rdf", BAD_CAST "http://www.w3.org/1999/02/22-rdf-syntax-ns#");
  // Wrapping in string() makes the result a string even for a node set, so stringval can be read
  // directly.
  xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST("string(" + expression + ")").c_str(), ctx);
  // The text is copied into a std::string before the result object that owns it is freed.
  std::string out = result && result->stringval ? reinterpret_cast<const char*>(result->stringval) : "";
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(ctx);
  xmlFreeDoc(doc);
  return out;
}

// Each pattern must match after the previous one: the reading order of the page.
void expectInOrder(const std::string& text, const std::vector<std::string>& patterns) {
  std::size_t from = 0;
  for (const std::string& pattern : patterns) {
    std::smatch m;
    // A named copy is needed: std::smatch holds iterators into the searched string, which must
    // outlive the match.
    const std::string rest = text.substr(from);
    if (!std::regex_search(rest, m, std::regex(pattern))) {
      ADD_FAILURE() << "not found in order: " << pattern << "\n--- text from there ---\n" << rest;
      // Stops at the first miss, since later patterns would be searched from a stale position and
      // only add misleading failures.
      return;
    }
    // The match position is relative to rest, so it is added to from, together with the match
    // length. Text already matched cannot satisfy a later pattern.
    from += static_cast<std::size_t>(m.position(0) + m.length(0));
  }
}

bool toolsAvailable() {
  for (const char* tool : {"qpdf", "pdfdetach", "pdffonts", "pdftotext", "pdfinfo", "pdftoppm"}) {
    if (!test::toolAvailable(tool)) return false;
  }
  return true;
}

}  // namespace

// The hybrid carries every PDF/A-3 and Factur-X part in its catalog, file specification,
// embedded file stream and XMP packet, with XMP dates equal to the Info dates.
TEST(InvoicePdf, PackagesPdfA3WithFacturXAttachment) {
  const invoice::Invoice inv = test::sampleInvoice();
  const std::string pdf = createPdf(inv);
  ASSERT_FALSE(pdf.empty());
  // The 15 bytes are the 9-byte version line, a percent sign, four bytes above 127 that mark the
  // file as binary, and a line feed.
  EXPECT_EQ(pdf.substr(0, 15), "%PDF-1.7\n%\x81\x81\x81\x81\n");
  // Without object streams the dictionaries stay readable in the raw bytes, which the plain text
  // searches below rely on.
  EXPECT_EQ(pdf.find("/ObjStm"), std::string::npos);
  EXPECT_EQ(pdf.find("/Encrypt"), std::string::npos);
  for (const char* part : {"/Lang (de-DE)", "/ViewerPreferences << /DisplayDocTitle true >>", "/AF [",
                           "/Names << /EmbeddedFiles << /Names [(factur-x.xml) ", "/OutputIntents [",
                           "/S /GTS_PDFA1 /OutputConditionIdentifier (sRGB IEC61966-2.1)",
                           "/F (factur-x.xml) /UF (factur-x.xml)", "/AFRelationship /Alternative",
                           "/Desc (Rechnungsdaten im Format ZUGFeRD/Factur-X)", "/Type /EmbeddedFile /Subtype /text#2Fxml",
                           "/CreationDate (D:20250301120000Z) /ModDate (D:20250301120000Z)", "/Producer (Quittel)",
                           "/Creator (Quittel)"}) {
    EXPECT_NE(pdf.find(part), std::string::npos) << part;
  }
  const std::string xml = test::sampleXml(inv);
  // The trailing space ends the number, so that a size of 123 would not also match 1234.
  EXPECT_NE(pdf.find("/Params << /Size " + std::to_string(xml.size()) + " "), std::string::npos);
  std::smatch icc;
  ASSERT_TRUE(std::regex_search(pdf, icc, std::regex("/N 3 /Filter /FlateDecode /Length (\\d+) >>\nstream\n")));
  // Bytes 36 to 39 of an ICC header hold the signature "acsp", so finding it there shows that the
  // stream inflates to a profile.
  EXPECT_EQ(test::inflate(pdf.substr(static_cast<std::size_t>(icc.position(0) + icc.length(0)), std::stoul(icc[1]))).substr(36, 4), "acsp");

  const std::string xmp = metadataOf(pdf);
  EXPECT_EQ(xpath(xmp, "//pdfaid:part"), "3");
  EXPECT_EQ(xpath(xmp, "//pdfaid:conformance"), "B");
  EXPECT_EQ(xpath(xmp, "//fx:DocumentType"), "INVOICE");
  EXPECT_EQ(xpath(xmp, "//fx:DocumentFileName"), "factur-x.xml");
  EXPECT_EQ(xpath(xmp, "//fx:Version"), "1.0");
  EXPECT_EQ(xpath(xmp, "//fx:ConformanceLevel"), "EN 16931");
  EXPECT_EQ(xpath(xmp, "//xmp:CreateDate"), "2025-03-01T12:00:00Z");
  EXPECT_EQ(xpath(xmp, "//xmp:ModifyDate"), "2025-03-01T12:00:00Z");
  EXPECT_EQ(xpath(xmp, "//dc:title/rdf:Alt/rdf:li"), "Rechnung RE-2025-00017");
  EXPECT_EQ(xpath(xmp, "//dc:creator/rdf:Seq/rdf:li"), "Müller & Söhne GmbH");
  EXPECT_EQ(xpath(xmp, "//dc:description/rdf:Alt/rdf:li"), "Rechnung RE-2025-00017 an Beispiel AG");
}

// The tools of poppler and qpdf accept the file: structure clean, XML extracted byte for byte,
// only embedded subset fonts with ToUnicode, version 1.7 and the title, the page text in reading
// order. The file is kept under artifacts/pdf/hybrid.
TEST(InvoicePdf, ToolsReadTheHybrid) {
  if (!toolsAvailable()) GTEST_SKIP() << "poppler-utils or qpdf missing";
  const invoice::Invoice inv = test::sampleInvoice();
  const fs::path dir = test::artifactDirectory("hybrid");
  const fs::path file = dir / "rechnung.pdf";
  test::writeBytes(file, createPdf(inv));
  const std::string path = test::quote(file.string());

  const auto check = test::run("qpdf --check " + path);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("No syntax or stream encoding errors found"), std::string::npos) << check.output;

  const auto detach = test::run("pdfdetach -save 1 -o " + test::quote((dir / "factur-x.xml").string()) + " " + path);
  ASSERT_EQ(detach.status, 0) << detach.output;
  EXPECT_EQ(test::readBytes(dir / "factur-x.xml"), test::sampleXml(inv));

  const auto fonts = test::run("pdffonts " + path);
  std::size_t rows = 0;
  std::istringstream lines(fonts.output);
  std::string line;
  while (std::getline(lines, line)) {
    // Skips the two heading lines that pdffonts prints, leaving one row per font.
    if (line.empty() || line.rfind("name", 0) == 0 || line.rfind("----", 0) == 0) continue;
    ++rows;
    // Six capitals and a plus sign mark a subset font. The three "yes" columns stand for embedded,
    // subset and ToUnicode.
    EXPECT_TRUE(std::regex_search(line, std::regex("^[A-Z]{6}\\+NotoSans-(Regular|Bold) +CID TrueType +Identity-H +yes +yes +yes ")))
        << line;
  }
  // The count matters as well: with no font rows at all, the loop above would check nothing and
  // pass.
  EXPECT_EQ(rows, 2u) << fonts.output;

  const auto info = test::run("pdfinfo " + path);
  EXPECT_TRUE(std::regex_search(info.output, std::regex("PDF version: +1\\.7"))) << info.output;
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Title: +Rechnung RE-2025-00017\n"))) << info.output;
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Subject: +Rechnung RE-2025-00017 an Beispiel AG\n"))) << info.output;
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Author: +Müller & Söhne GmbH\n"))) << info.output;

  const auto text = test::run("pdftotext -layout " + path + " -");
  ASSERT_EQ(text.status, 0);
  test::writeBytes(dir / "rechnung.txt", text.output);
  // With -layout the address window and the data column share text lines, so their patterns
  // alternate. The amounts follow from the lines: 1,5 × 120,00 = 180,00 less 18,00 gives 162,00,
  // and 2.000 × 2,50 / 100 gives 50,00. Together 212,00 net plus 30,78 and 3,50 VAT makes 246,28.
  expectInOrder(text.output, {
      "Müller & Söhne GmbH\n", "Müller & Söhne GmbH · Hauptstraße 5 · 50667 Köln", "Rechnungsnummer +RE-2025-00017",
      "Beispiel AG", "Rechnungsdatum +01\\.03\\.2025", "Herrn Bernd Kunde", "Leistungsdatum +01\\.02\\.2025 – 28\\.02\\.2025",
      "Am Markt 1", "Kundennummer +K-1001", "Gebäude B", "Ihre Bestellung +B-4711", "80331 München",
      "Ihre Referenz +Projekt Süd", "Ihre USt-IdNr\\. +DE987654321", "Rechnung RE-2025-00017",
      "Pos\\. +Bezeichnung +Menge +Einheit +Einzelpreis +USt +Betrag",
      "1 +Beratung Datenschutz +1,5 +HUR +120,00 +19 % +162,00 €", "Workshop vor Ort inklusive Vorbereitung",
      "abzgl\\. Treuerabatt 10 %: 18,00 €", "2 +Schrauben M4 +2\\.000 +C62 +2,50 / 100 +7 ?% +50,00 €",
      "Summe Positionen \\(netto\\) +212,00 €", "Umsatzsteuer 19 % auf 162,00 € +30,78 €",
      "Umsatzsteuer 7 % auf 50,00 € +3,50 €", "Gesamtbetrag +246,28 €", "Vielen Dank für Ihren Auftrag\\.",
      "Zahlbar innerhalb von 30 Tagen ohne Abzug\\.", "Bei Zahlung innerhalb von 10 Tagen 2,00 % Skonto\\.",
      "Fällig am 31\\.03\\.2025\\.", "Bitte überweisen Sie 246,28 € auf: Müller & Söhne GmbH, IBAN DE02120300000000202051,",
      "Verwendungszweck RE-2025-00017\\.", "Müller & Söhne GmbH +Anna Müller +USt-IdNr\\. DE123456789 +BIC BYLADEM1001",
      "Hauptstraße 5 +Tel\\. 0221 123456 +Steuernr\\. 12/345/67890 +IBAN DE02120300000000202051",
      "50667 Köln +anna@mueller\\.example +Amtsgericht Köln HRB 1234", "Seite 1 von 1"});
  const auto render = test::run("pdftoppm -r 100 -png " + path + " " + test::quote((dir / "seite").string()));
  EXPECT_EQ(render.status, 0) << render.output;
  EXPECT_TRUE(fs::exists(dir / "seite-1.png"));
}

// Sixty lines give a three-page hybrid; the pages are rendered to PNG under
// artifacts/pdf/multipage for inspection, and the page numbers extract on every page.
TEST(InvoicePdf, MultiPageHybridRenders) {
  if (!toolsAvailable()) GTEST_SKIP() << "poppler-utils or qpdf missing";
  const fs::path dir = test::artifactDirectory("multipage");
  const fs::path file = dir / "rechnung-60.pdf";
  test::writeBytes(file, createPdf(test::invoiceWithLines(60)));
  const std::string path = test::quote(file.string());
  EXPECT_EQ(test::run("qpdf --check " + path).status, 0);
  const auto text = test::run("pdftotext -layout " + path + " -");
  // The first pattern consumes page 1 up to its footer, so the next "Pos." must be the repeated
  // table header of page 2, and the one after "Seite 2 von 3" that of page 3.
  expectInOrder(text.output, {"Seite 1 von 3", "Pos\\. +Bezeichnung", "Seite 2 von 3", "Pos\\. +Bezeichnung",
                              "60 +Artikel 60 Montagematerial", "Gesamtbetrag", "Seite 3 von 3"});
  const auto render = test::run("pdftoppm -r 80 -png " + path + " " + test::quote((dir / "seite").string()));
  EXPECT_EQ(render.status, 0) << render.output;
  for (int p = 1; p <= 3; ++p) EXPECT_TRUE(fs::exists(dir / ("seite-" + std::to_string(p) + ".png"))) << p;
  // Together with the loop this fixes the page count at exactly three.
  EXPECT_FALSE(fs::exists(dir / "seite-4.png"));
}

// The extended profile differs only in its conformance level.
TEST(InvoicePdf, ExtendedProfileNamesItsLevel) {
  // The embedded XML is the same as for the default format, so the level must come from the format
  // option.
  const std::string pdf = createPdf(test::sampleInvoice(), "zugferd-extended");
  EXPECT_EQ(xpath(metadataOf(pdf), "//fx:ConformanceLevel"), "EXTENDED");
}

// Names with & and < and umlauts give well-formed XMP and correct Info strings.
TEST(InvoicePdf, SpecialCharactersInNamesStayWellFormed) {
  invoice::Invoice inv = test::sampleInvoice();
  inv.seller.name = "Schmidt & <Partner> \"Ölhandel\"";
  inv.buyer.name = "Café 'Zur Börse'";
  const std::string pdf = createPdf(inv);
  const std::string xmp = metadataOf(pdf);
  EXPECT_EQ(xpath(xmp, "//dc:creator/rdf:Seq/rdf:li"), "Schmidt & <Partner> \"Ölhandel\"");
  EXPECT_EQ(xpath(xmp, "//dc:description/rdf:Alt/rdf:li"), "Rechnung RE-2025-00017 an Café 'Zur Börse'");
  // Compares with the library's own textString, so this checks that the name goes through that
  // encoding, not the encoding itself.
  EXPECT_NE(pdf.find("/Author " + textString(inv.seller.name)), std::string::npos);
}

// A calculation failure comes back as the calculation's own findings.
TEST(InvoicePdf, CalculationFailureReturnsItsFindings) {
  invoice::Invoice inv = test::sampleInvoice();
  // Decimals are written with a point, so the comma makes the price an invalid number.
  inv.lines[0].netPrice = "10,50";
  const auto result = createInvoicePdf(inv, {"zugferd-en16931", test::sampleXml(inv), pdfAssets(), kNow});
  ASSERT_FALSE(result.ok);
  ASSERT_EQ(result.error.size(), 1u);
  EXPECT_EQ(result.error[0].ruleId, "CALC-NUMBER");
}

// Every other failure is the one fatal finding PDF-CREATE with the reason in its message.
TEST(InvoicePdf, FailuresBecomePdfCreate) {
  const invoice::Invoice inv = test::sampleInvoice();
  const std::string junk = "kein Font";
  PdfAssets broken = pdfAssets();
  // The font is given as pointer and length into junk, which is therefore a named string that
  // lives until the end of the test.
  broken.boldFont = {reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()};
  // Each case spoils one input: an unreadable bold font, a format that is not a hybrid one, and
  // empty XML.
  const std::vector<InvoicePdfOptions> cases = {
      {"zugferd-en16931", test::sampleXml(inv), broken, kNow},
      {"xrechnung-cii", test::sampleXml(inv), pdfAssets(), kNow},
      {"zugferd-en16931", "", pdfAssets(), kNow},
  };
  for (const InvoicePdfOptions& options : cases) {
    const auto result = createInvoicePdf(inv, options);
    ASSERT_FALSE(result.ok) << options.format;
    ASSERT_EQ(result.error.size(), 1u);
    EXPECT_EQ(result.error[0].ruleId, "PDF-CREATE");
    EXPECT_EQ(result.error[0].severity, invoice::Severity::Fatal);
    EXPECT_TRUE(result.error[0].fields.empty());
    // rfind with position 0 tests for a prefix: it can only match at the very start.
    EXPECT_EQ(result.error[0].message.rfind("Die PDF-Datei konnte nicht erzeugt werden: ", 0), 0u) << result.error[0].message;
    // A message longer than the prefix shows that a reason was appended.
    EXPECT_GT(result.error[0].message.size(), std::string("Die PDF-Datei konnte nicht erzeugt werden: ").size());
  }
}

// Finalisation's own check finds exactly the given XML in the hybrid, and not a different one.
TEST(InvoicePdf, FinalisationFindsTheXml) {
  const invoice::Invoice inv = test::sampleInvoice();
  const std::string pdf = createPdf(inv);
  EXPECT_TRUE(pdfread::pdfCarriesXml(pdf, test::sampleXml(inv)));
  // One extra space is enough to make the check fail, so near matches do not count.
  EXPECT_FALSE(pdfread::pdfCarriesXml(pdf, test::sampleXml(inv) + " "));
}

// The whole chain: the CII writer's XML goes into the hybrid and the e-invoice import reads
// exactly that XML back out of it.
TEST(InvoicePdf, CiiWriterXmlRoundTripsThroughTheImportReader) {
  const invoice::Invoice inv = test::sampleInvoice();
  const auto xml = xml::writeCii(inv, {"zugferd-en16931", "urn:cen.eu:en16931:2017", std::nullopt});
  ASSERT_TRUE(xml.ok);
  const auto pdf = createInvoicePdf(inv, {"zugferd-en16931", xml.value, pdfAssets(), kNow});
  ASSERT_TRUE(pdf.ok);
  const auto extracted = xml::extractPdfInvoiceXml(pdf.value.pdf);
  ASSERT_TRUE(extracted.ok) << extracted.error.front().message;
  EXPECT_EQ(extracted.value.fileName, "factur-x.xml");
  // Compares the complete text, so any re-encoding or reformatting on the way through the PDF
  // would fail here.
  EXPECT_EQ(extracted.value.xml, xml.value);
  EXPECT_TRUE(pdfread::pdfCarriesXml(pdf.value.pdf, xml.value));
}
