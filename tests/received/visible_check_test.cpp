// The visible-content check of received hybrid PDFs: the pages against the embedded XML, and
// the embedded file's declared relationship.
#include "received/visible_check.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pdf/assets.hpp"
#include "pdf/hybrid.hpp"
#include "pdfread/filespec.hpp"
#include "received/visible.hpp"
#include "tests/pdf/sample_invoice.hpp"
#include "xml/readers.hpp"
#include "xml/writers.hpp"

namespace quittel::received {
namespace {

using pdfread::embeddedFileRelationship;
using pdfread::FileRelationship;

namespace fs = std::filesystem;

// Binary mode keeps PDF bytes free of newline translation. A file that cannot be opened gives an
// empty string, not an error.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// EXPECT, not ASSERT, because ASSERT cannot return from a function with a result; after a failure
// the test goes on with whatever value the writer left.
std::string ciiOf(const invoice::Invoice& inv) {
  auto xml = xml::writeCii(inv, {"zugferd-en16931", "urn:cen.eu:en16931:2017", std::nullopt});
  EXPECT_TRUE(xml.ok);
  return xml.value;
}

// Pages and embedded XML come from the same invoice, so they agree until a test swaps one side.
// The message takes the first error only if there is one, since front() on an empty list is
// undefined.
std::string hybridOf(const invoice::Invoice& inv) {
  auto pdf = pdf::createInvoicePdf(inv, {"zugferd-en16931", ciiOf(inv), pdf::pdfAssets(), 1740830400});
  EXPECT_TRUE(pdf.ok) << (pdf.error.empty() ? "" : pdf.error.front().message);
  return pdf.value.pdf;
}

// The sample invoice with a higher amount payable and another IBAN.
invoice::Invoice forged(invoice::Invoice inv) {
  // The invoice came in by value, so the caller's copy keeps its figures. Neither access is
  // checked: the invoice needs a second line and a payment with a credit transfer. No total is set
  // here; the tests expect the amount payable to move with the price alone.
  inv.lines[1].netPrice = "3.50";
  inv.payment->creditTransfers[0].iban = "DE89370400440532013000";
  return inv;
}

// The result points into `findings`, so that vector must outlive it and must not grow while the
// pointers are in use.
std::vector<const invoice::Finding*> withRule(const std::vector<invoice::Finding>& findings, const std::string& id) {
  std::vector<const invoice::Finding*> out;
  for (const auto& f : findings) {
    if (f.ruleId == id) out.push_back(&f);
  }
  return out;
}

// A plain substring search over the whole list: two texts that are both mentioned may stand in
// different findings, and an empty list mentions nothing.
bool mentions(const std::vector<const invoice::Finding*>& findings, const std::string& text) {
  for (const auto* f : findings) {
    if (f->message.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(VisibleCheck, OwnHybridShowsWhatItsXmlSays) {
  const invoice::Invoice inv = pdf::test::sampleInvoice();
  const std::string pdf = hybridOf(inv);
  VisibleCheck check = checkVisibleContent(pdf, inv, "factur-x.xml");
  EXPECT_EQ(check.step.id, "visible");
  EXPECT_EQ(check.step.name, "Sichtprüfung");
  // Each finding is reported as its own failure, so that a broken run names the field and not just
  // a false `passed`.
  for (const auto& f : check.step.findings) ADD_FAILURE() << f.ruleId << ": " << f.message;
  EXPECT_TRUE(check.step.passed);
}

// A page that shows other figures than the XML it carries: each differing field is one warning
// that names the field and both values; nothing blocks.
TEST(VisibleCheck, ChangedXmlIsNamedFieldByField) {
  const invoice::Invoice shown = pdf::test::sampleInvoice();
  // The PDF is left as it was built; the difference comes from handing the check another invoice
  // than the one on the pages.
  VisibleCheck check = checkVisibleContent(hybridOf(shown), forged(shown), "factur-x.xml");
  auto diffs = withRule(check.step.findings, "PDF-VISIBLE-DIFF");
  EXPECT_TRUE(mentions(diffs, "Zahlbetrag")) << check.step.findings.size();
  EXPECT_TRUE(mentions(diffs, "IBAN"));
  // This IBAN is the one forged() sets, so it stands for the XML; the next one can only come from
  // the page.
  EXPECT_TRUE(mentions(diffs, "DE89370400440532013000"));
  EXPECT_TRUE(mentions(diffs, "DE02120300000000202051"));
  EXPECT_FALSE(mentions(diffs, "Rechnungsnummer"));
  for (const auto& f : check.step.findings) EXPECT_EQ(f.severity, invoice::Severity::Warning);
  // Warnings are enough to fail the step, though they leave the report as a whole valid, as the
  // next test shows.
  EXPECT_FALSE(check.step.passed);
}

// The whole path of a received file: the XML inside a PDF replaced with qpdf (which declares no
// relationship for the file it adds), checked through the hook of the check commands.
TEST(VisibleCheck, ReplacedAttachmentInReceivedFile) {
  if (std::system("qpdf --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "qpdf fehlt";
  const invoice::Invoice shown = pdf::test::sampleInvoice();
  // The process id keeps test runs that share the temp directory apart.
  fs::path dir = fs::temp_directory_path() / ("quittel-visible-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    // Both streams are temporaries that close at the end of their statement, so the files are
    // complete before qpdf reads them.
    std::ofstream(dir / "in.pdf", std::ios::binary) << hybridOf(shown);
    std::ofstream(dir / "factur-x.xml", std::ios::binary) << ciiOf(forged(shown));
  }
  // qpdf refuses a key that is already attached unless --replace is given. The pages stay as they
  // were, so they still show the old price and IBAN.
  std::string cmd = "cd '" + dir.string() +
                    "' && qpdf in.pdf --add-attachment factur-x.xml --key=factur-x.xml --filename=factur-x.xml "
                    "--mimetype=text/xml --replace -- out.pdf >/dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  // system() returns a wait status, not the exit code: on Linux an exit with 3 arrives as 768,
  // which WEXITSTATUS turns back into 3.
  ASSERT_TRUE(rc == 0 || WEXITSTATUS(rc) == 3) << rc;  // 3: qpdf warnings, output written
  const std::string received = readAll(dir / "out.pdf");
  fs::remove_all(dir);

  // The hook needs both a PDF source and a report, so both are set by hand. `valid` starts true to
  // show below that the differences do not clear it.
  validation::CheckResult result;
  result.fromPdf = true;
  result.report = validation::ValidationReport{};
  result.report->valid = true;
  // No invoice is passed along: the XML side has to be read out of the received bytes themselves.
  auto visible = addVisibleCheck(result, received);
  ASSERT_TRUE(visible.has_value());
  // The report began without steps, so the one here is the hook's; ASSERT stops the test before an
  // index into an empty list.
  ASSERT_EQ(result.report->steps.size(), 1u);
  EXPECT_EQ(result.report->steps[0].name, "Sichtprüfung");
  auto diffs = withRule(result.report->findings, "PDF-VISIBLE-DIFF");
  EXPECT_TRUE(mentions(diffs, "Zahlbetrag"));
  EXPECT_TRUE(mentions(diffs, "IBAN"));
  EXPECT_EQ(withRule(result.report->findings, "PDF-AF-RELATIONSHIP").size(), 1u);
  EXPECT_TRUE(result.report->valid);

  // The JSON must be made after the hook has run, since the annotation goes into the visible step
  // that the hook added to the report.
  Json j = validation::toJson(result);
  annotateVisibleCheck(j, *visible);
  EXPECT_TRUE(j["report"]["steps"][0]["notChecked"].is_array());
}

// Each result lacks one precondition: the first has a report but is not marked as a PDF, the
// second is a PDF whose refusal left no report.
TEST(VisibleCheck, XmlFilesAndRefusalsGetNoStep) {
  validation::CheckResult xmlFile;
  xmlFile.report = validation::ValidationReport{};
  EXPECT_FALSE(addVisibleCheck(xmlFile, "<x/>").has_value());
  validation::CheckResult refused;
  refused.fromPdf = true;
  refused.message = "nicht lesbar";
  EXPECT_FALSE(addVisibleCheck(refused, "%PDF-1.7").has_value());
}

// A page without text (a scan) contradicts nothing: every field is "nicht geprüft".
TEST(VisibleCheck, UnreadablePagesCheckNothing) {
  // Broken bytes stand in for the scan: no text can be read from them, so all seven fields land in
  // `notChecked`, the invoice number first.
  const invoice::Invoice inv = pdf::test::sampleInvoice();
  VisibleCheck check = checkVisibleContent("%PDF-1.4 kaputt", inv, "factur-x.xml");
  EXPECT_TRUE(withRule(check.step.findings, "PDF-VISIBLE-DIFF").empty());
  EXPECT_EQ(check.notChecked.size(), 7u);
  EXPECT_EQ(check.notChecked.front(), "Rechnungsnummer");
}

// The hybrid PDFs of the shared corpus show what their XML says.
TEST(VisibleCheck, CorpusHybridPdfsShowNoDifference) {
  // Counts the files that really got a visible step, so that an absent corpus shows as skipped and
  // not as passed.
  int checked = 0;
  for (const char* set : {"corpus/recognition", "corpus/einvoices"}) {
    fs::path dir = fs::path(QUITTEL_SHARED_DIR) / set;
    if (!fs::exists(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() != ".pdf") continue;
      std::string bytes = readAll(e.path());
      validation::CheckResult result;
      result.fromPdf = true;
      result.report = validation::ValidationReport{};
      // PDFs for which the hook adds no step are passed over without a failure.
      if (!addVisibleCheck(result, bytes)) continue;
      ++checked;
      for (const auto* f : withRule(result.report->findings, "PDF-VISIBLE-DIFF")) {
        ADD_FAILURE() << e.path().filename() << ": " << f->message;
      }
    }
  }
  if (checked == 0) GTEST_SKIP() << "kein Korpus";
}

// The relationship of the embedded file, from dictionaries in the file body and in compressed
// object streams, in the spellings PDF writers use.
std::string deflate(const std::string& in) {
  uLongf size = compressBound(in.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()), in.size());
  out.resize(size);
  return out;
}

TEST(EmbeddedFileRelationship, Table) {
  // The explicit length is needed because the text holds zero bytes, at the first of which a plain
  // literal would end. 12 characters of two bytes make 24, after the two bytes of the byte order
  // mark.
  const std::string wide = std::string("\xFE\xFF") + std::string("\0f\0a\0c\0t\0u\0r\0-\0x\0.\0x\0m\0l", 24);
  // The stream's header "7 0 " says that object 7 starts at offset 0 of the body; it is 4 bytes
  // long, which is why /First is 4. A change to one needs a change to the other.
  const std::string objStm = "<< /Type /ObjStm /N 1 /First 4 /Filter /FlateDecode >>\nstream\n" +
                             deflate("7 0 << /Type /Filespec /F (factur-x.xml) /EF << /F 8 0 R >> "
                                     "/AFRelationship /Data >>") +
                             "\nendstream";
  struct Case {
    std::string name;
    std::string pdf;
    // Kept apart from the relationship, because a specification without the key is found with an
    // empty one. In the replaced case object 7 still says Alternative, but the name tree points to
    // object 12, which declares nothing, so the result is empty.
    bool found;
    std::string relationship;
  } cases[] = {
      {"plain", "1 0 obj << /Type /Filespec /F (factur-x.xml) /UF (factur-x.xml) /EF << /F 2 0 R >> "
                "/AFRelationship /Alternative >> endobj", true, "Alternative"},
      {"key after nested dictionary",
       "<< /EF << /F 2 0 R /UF 2 0 R >> /F (factur-x.xml) /AFRelationship/Source>>", true, "Source"},
      {"missing", "<< /Type /Filespec /F (factur-x.xml) /EF << /F 2 0 R >> >>", true, ""},
      {"other value", "<< /F (factur-x.xml) /EF << /F 2 0 R >> /AFRelationship /Supplement >>", true, "Supplement"},
      {"names tree only", "<< /Names [(factur-x.xml) 4 0 R] >>", false, ""},
      {"other file", "<< /F (anhang.xml) /EF << /F 2 0 R >> /AFRelationship /Data >>", false, ""},
      {"utf-16 name", "<< /UF (" + wide + ") /EF << /F 2 0 R >> /AFRelationship /Data >>", true, "Data"},
      {"object stream", "%PDF-1.7\n5 0 obj\n" + objStm + "\nendobj\n", true, "Data"},
      {"replaced specification: the one the name tree names counts",
       "1 0 obj << /Names << /EmbeddedFiles << /Names [(factur-x.xml) 12 0 R] >> >> >> endobj\n"
       "7 0 obj << /Type /Filespec /F (factur-x.xml) /EF << /F 8 0 R >> /AFRelationship /Alternative >> endobj\n"
       "12 0 obj << /Type /Filespec /F (factur-x.xml) /EF << /F 13 0 R >> >> endobj\n",
       true, ""},
      {"unbalanced", "(factur-x.xml) >> >> << <<", false, ""},
      {"empty", "", false, ""},
  };
  for (const auto& c : cases) {
    FileRelationship r = embeddedFileRelationship(c.pdf, "factur-x.xml");
    EXPECT_EQ(r.found, c.found) << c.name;
    EXPECT_EQ(r.relationship, c.relationship) << c.name;
  }
}

// Ties the reader to the program's own writer, where the table above uses handwritten fragments.
TEST(EmbeddedFileRelationship, ProgramHybridDeclaresAlternative) {
  FileRelationship r = embeddedFileRelationship(hybridOf(pdf::test::sampleInvoice()), "factur-x.xml");
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.relationship, "Alternative");
}

// Values compare as a reader means them: ids without spaces, names without punctuation, amounts
// as numbers.
TEST(VisibleValues, Comparison) {
  EXPECT_TRUE(sameVisibleValue(VisibleKind::Id, "DE02 1203 0000 0000 2020 51", "DE02120300000000202051"));
  // Dropping the & leaves two spaces in a row, which must count as one for the names to agree.
  EXPECT_TRUE(sameVisibleValue(VisibleKind::Text, "Müller & Söhne GmbH", "Müller Söhne GmbH"));
  EXPECT_FALSE(sameVisibleValue(VisibleKind::Text, "Müller GmbH", "Maier GmbH"));
  EXPECT_TRUE(sameVisibleValue(VisibleKind::Amount, "1234.5", "1234.50"));
  EXPECT_FALSE(sameVisibleValue(VisibleKind::Amount, "1234.5", "1234.51"));
  // Display uses the German form: dots between thousands, a decimal comma and two decimals, so .5
  // is filled up to ,50.
  EXPECT_EQ(displayVisibleValue(VisibleKind::Amount, "1234567.5"), "1.234.567,50");
  EXPECT_EQ(displayVisibleValue(VisibleKind::Date, "2025-03-01"), "01.03.2025");

  std::map<std::string, std::string> page = {{"gross", "69.00"}, {"number", "R-1"}};
  std::map<std::string, std::string> xml = {{"gross", "119.00"}, {"payable", "69.00"}, {"number", "R-2"},
                                            {"iban", "DE02120300000000202051"}};
  // Results follow the order of the key list. The gross amounts 69.00 and 119.00 differ, but the
  // XML's payable is 69.00 and is consulted though it is not in the list; "net" is on neither
  // side, which counts as agreement.
  auto compared = compareVisible(page, xml, {"gross", "number", "iban", "net"});
  ASSERT_EQ(compared.size(), 4u);
  EXPECT_EQ(compared[0].status, VisibleStatus::Same);  // the page shows what remains to be paid
  EXPECT_EQ(compared[1].status, VisibleStatus::Differs);
  EXPECT_EQ(compared[2].status, VisibleStatus::NotOnPage);
  EXPECT_EQ(compared[3].status, VisibleStatus::Same);

  // No lines on the page and none in the XML agree; lines in the XML alone do not.
  auto counts = compareVisible({}, {{"lineCount", "0"}}, {"lineCount"});
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].status, VisibleStatus::Same);
  // A count missing from the page is not taken as a contradiction: the status is NotOnPage, not
  // Differs.
  EXPECT_EQ(compareVisible({}, {{"lineCount", "2"}}, {"lineCount"})[0].status, VisibleStatus::NotOnPage);

  // A street the XML gives as its second address line, after a name in the first.
  std::map<std::string, std::string> xmlStreet = {{"buyer.street", "Anna Meier"}, {"buyer.street2", "Lindenweg 7"}};
  // Only buyer.street is asked for, yet a match with buyer.street2 is enough. "Tor 2" equals
  // neither line and so differs.
  EXPECT_EQ(compareVisible({{"buyer.street", "Lindenweg 7"}}, xmlStreet, {"buyer.street"})[0].status,
            VisibleStatus::Same);
  EXPECT_EQ(compareVisible({{"buyer.street", "Tor 2"}}, xmlStreet, {"buyer.street"})[0].status, VisibleStatus::Differs);
  invoice::Invoice inv;
  inv.buyer.address.line1 = "Anna Meier";
  inv.buyer.address.line2 = "Lindenweg 7";
  // The second-line match above works only if the invoice's values carry this key; at() throws,
  // and so fails the test, if it is missing.
  EXPECT_EQ(invoiceValues(inv).at("buyer.street2"), "Lindenweg 7");
}

}  // namespace
}  // namespace quittel::received
