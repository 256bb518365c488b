// The reading copy of received e-invoices: every corpus invoice becomes a clean PDF whose text
// carries what the invoice says, and the stated totals are set beside the computed ones.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "received/view.hpp"
#include "invoice/totals.hpp"
#include "pdf/format.hpp"
#include "pdf/view_layout.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "xml/readers.hpp"

using namespace quittel;
namespace stdfs = std::filesystem;

namespace {

const stdfs::path kCorpus = stdfs::path(QUITTEL_SHARED_DIR) / "corpus" / "einvoices";

struct Output {
  int status = -1;
  std::string text;
};

Output run(const std::string& command) {
  Output out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) out.text.append(buffer.data(), n);
  const int status = pclose(pipe.release());
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

bool toolsAvailable() { return run("command -v qpdf").status == 0 && run("command -v pdftotext").status == 0; }

// Every run of white space as one space, so that wrapped names compare with their source.
std::string collapsed(const std::string& text) {
  std::string out;
  bool space = false;
  for (const char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// The read invoice of a corpus file, as the view reads it.
invoice::Invoice readCorpusInvoice(const stdfs::path& path, const std::string& bytes) {
  std::string xmlText = bytes;
  bool fromPdf = false;
  if (path.extension() == ".pdf") {
    xmlText = xml::extractPdfInvoiceXml(bytes).value.xml;
    fromPdf = true;
  }
  const auto detected = xml::detectEInvoiceFormat(xmlText, fromPdf);
  const auto read = detected.syntax == "ubl" ? xml::readUbl(xmlText) : xml::readCii(xmlText);
  EXPECT_TRUE(read.ok) << path;
  return read.value;
}

}  // namespace

// Each corpus invoice (XML and hybrid PDF) gives a PDF that qpdf accepts and whose text holds
// the invoice number, both parties, every line's name, the payable amount and, on every page,
// the mark that the XML is what counts.
TEST(EInvoiceView, CorpusInvoicesBecomeReadablePdfs) {
  if (!stdfs::exists(kCorpus)) GTEST_SKIP() << "corpus not installed";
  if (!toolsAvailable()) GTEST_SKIP() << "qpdf or poppler-utils missing";
  const stdfs::path out = stdfs::path(QUITTEL_BINARY_DIR) / "test-artifacts" / "einvoice-view";
  stdfs::create_directories(out);
  int viewed = 0;
  for (const auto& entry : stdfs::directory_iterator(kCorpus)) {
    const stdfs::path path = entry.path();
    if (path.extension() != ".xml" && path.extension() != ".pdf") continue;
    SCOPED_TRACE(path.filename().string());
    const std::string bytes = *fs::readFile(path);
    const received::EInvoiceView view = received::viewReceivedFile(path.filename().string(), bytes);
    const stdfs::path pdfPath = out / view.pdfName;
    ASSERT_TRUE(fs::writeFileAtomic(pdfPath, view.pdf, false));

    const Output check = run("qpdf --check '" + pdfPath.string() + "'");
    EXPECT_EQ(check.status, 0) << check.text;
    const Output text = run("pdftotext '" + pdfPath.string() + "' -");
    ASSERT_EQ(text.status, 0) << text.text;
    const std::string flat = collapsed(text.text);

    const invoice::Invoice inv = readCorpusInvoice(path, bytes);
    const auto calculation = invoice::calculate(inv);
    ASSERT_TRUE(calculation.ok);
    EXPECT_NE(flat.find(inv.number), std::string::npos) << inv.number;
    EXPECT_NE(flat.find(collapsed(inv.seller.name)), std::string::npos) << inv.seller.name;
    EXPECT_NE(flat.find(collapsed(inv.buyer.name)), std::string::npos) << inv.buyer.name;
    for (const auto& line : inv.lines) EXPECT_NE(flat.find(collapsed(line.name)), std::string::npos) << line.name;
    const std::string payable = pdf::formatMoney(calculation.value.totals.payable, inv.currency);
    EXPECT_NE(flat.find(payable), std::string::npos) << payable;

    // The mark stands on every page (pages are separated by form feeds).
    const std::string mark = collapsed(pdf::viewPageMark(path.filename().string()));
    std::size_t pages = 0, marks = 0;
    std::istringstream byPage(text.text);
    for (std::string page; std::getline(byPage, page, '\f');) {
      if (collapsed(page).empty()) continue;
      ++pages;
      if (collapsed(page).find(mark) != std::string::npos) ++marks;
    }
    EXPECT_GE(pages, 1u);
    EXPECT_EQ(marks, pages);
    EXPECT_EQ(view.fromPdf, path.extension() == ".pdf");
    ++viewed;
  }
  EXPECT_GE(viewed, 10);
}

// The stated totals stand beside the computed ones; an invoice whose grand total is wrong shows
// the difference on exactly that total (the amount due stated agrees with the computed one).
TEST(EInvoiceView, StatedTotalsBesideComputed) {
  const stdfs::path fixtures = stdfs::path(QUITTEL_SOURCE_DIR) / "tests/xml/fixtures";
  const std::string good = *fs::readFile(fixtures / "small_ubl.xml");
  std::string bad = *fs::readFile(fixtures / "small_cii.xml");
  const std::string total = "<ram:GrandTotalAmount>227.29<";
  ASSERT_NE(bad.find(total), std::string::npos);
  bad.replace(bad.find(total), total.size(), "<ram:GrandTotalAmount>237.29<");

  const auto goodView = received::viewReceivedFile("rechnung.xml", good);
  ASSERT_FALSE(goodView.totals.empty());
  for (const auto& row : goodView.totals) {
    EXPECT_FALSE(row.differs) << row.term;
    EXPECT_TRUE(row.stated) << row.term;
  }
  EXPECT_EQ(goodView.totals.back().term, "BT-115");
  EXPECT_EQ(goodView.totals.back().label, "Zahlbetrag");

  const auto badView = received::viewReceivedFile("rechnung.xml", bad);
  std::vector<std::string> differing;
  for (const auto& row : badView.totals) {
    if (row.differs) differing.push_back(row.term);
  }
  EXPECT_EQ(differing, std::vector<std::string>{"BT-112"});
}

// Stated totals of both syntaxes: the tax total in the invoice currency, absent members absent.
TEST(EInvoiceView, ReadsStatedTotalsOfBothSyntaxes) {
  const auto cii = validation::readStatedTotals(R"(<rsm:CrossIndustryInvoice xmlns:rsm="r" xmlns:ram="a">
    <rsm:SupplyChainTradeTransaction><ram:ApplicableHeaderTradeSettlement>
      <ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>
      <ram:SpecifiedTradeSettlementHeaderMonetarySummation>
        <ram:LineTotalAmount>100.00</ram:LineTotalAmount>
        <ram:TaxTotalAmount currencyID="USD">21.00</ram:TaxTotalAmount>
        <ram:TaxTotalAmount currencyID="EUR">19.00</ram:TaxTotalAmount>
        <ram:DuePayableAmount> 119.00 </ram:DuePayableAmount>
      </ram:SpecifiedTradeSettlementHeaderMonetarySummation>
    </ram:ApplicableHeaderTradeSettlement></rsm:SupplyChainTradeTransaction></rsm:CrossIndustryInvoice>)");
  EXPECT_EQ(cii.lineNetTotal.value_or(""), "100.00");
  EXPECT_EQ(cii.taxTotal.value_or(""), "19.00");
  EXPECT_EQ(cii.payable.value_or(""), "119.00");
  EXPECT_FALSE(cii.taxInclusive);

  const auto ubl = validation::readStatedTotals(R"(<Invoice xmlns="u" xmlns:cbc="b" xmlns:cac="c">
    <cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>
    <cac:TaxTotal><cbc:TaxAmount currencyID="EUR">19.00</cbc:TaxAmount></cac:TaxTotal>
    <cac:LegalMonetaryTotal><cbc:PayableAmount currencyID="EUR">120.00</cbc:PayableAmount></cac:LegalMonetaryTotal>
    </Invoice>)");
  EXPECT_EQ(ubl.taxTotal.value_or(""), "19.00");
  EXPECT_EQ(ubl.payable.value_or(""), "120.00");

  invoice::Totals computed;
  computed.payable = "119.00";
  const auto rows = validation::compareTotals(ubl, computed);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().term, "BT-115");
  EXPECT_TRUE(rows.back().differs);
  for (const auto& r : rows) EXPECT_NE(r.term, "BT-113");  // zero on both sides: no row

  EXPECT_FALSE(validation::readStatedTotals("<!DOCTYPE x><x/>").payable);
}

// Files the view cannot show are refused with their error codes.
TEST(EInvoiceView, RefusesWhatItCannotShow) {
  const auto code = [](const std::string& name, const std::string& bytes) {
    try {
      received::viewReceivedFile(name, bytes);
    } catch (const CommandError& e) {
      return e.code();
    }
    return std::string("none");
  };
  EXPECT_EQ(code("rechnung.docx", "x"), "einvoice-type");
  EXPECT_EQ(code("rechnung.pdf", "%PDF-1.4 broken"), "einvoice-pdf");
  EXPECT_EQ(code("rechnung.xml", "<Order/>"), "einvoice-format");
  EXPECT_EQ(code("rechnung.xml",
                 "<CrossIndustryInvoice><ExchangedDocumentContext><GuidelineSpecifiedDocumentContextParameter><ID>"
                 "urn:cen.eu:en16931:2017</ID></GuidelineSpecifiedDocumentContextParameter></ExchangedDocumentContext>"
                 "<broken"),
            "einvoice-unreadable");
}

namespace {

// A hybrid PDF whose one embedded file, factur-x.xml, holds `xml` unfiltered.
std::string hybridOf(const std::string& xml) {
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(factur-x.xml) 4 0 R] >> >> /AF [4 0 R] >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
      "<< /Type /Filespec /F (factur-x.xml) /UF (factur-x.xml) /AFRelationship /Alternative /EF << /F 5 0 R >> >>",
      "<< /Type /EmbeddedFile /Subtype /text#2Fxml /Length " + std::to_string(xml.size()) + " >>\nstream\n" + xml +
          "\nendstream",
  };
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < std::size(objects); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    const std::string n = std::to_string(off);
    out += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  return out + "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

}  // namespace

// What no reader may read is refused as such, in the words of the check, for an XML file and for
// the same XML inside a hybrid PDF: a document type hidden by a UTF-7 declaration (never read
// as "valid"), another encoding, a plain DOCTYPE, an attribute flood, a number of absurd length.
// The command line prints the code and the German reason.
TEST(EInvoiceView, RefusesHostileMarkupWithTheReason) {
  const std::string valid = *fs::readFile(stdfs::path(QUITTEL_SOURCE_DIR) / "tests/xml/fixtures/small_cii.xml");
  const std::size_t decl = valid.find("?>") + 2;
  const std::size_t root = valid.find("<rsm:CrossIndustryInvoice") + std::string("<rsm:CrossIndustryInvoice").size();
  const std::string body = valid.substr(decl);
  std::string attributes;
  for (int i = 0; i < 300; ++i) attributes += " a" + std::to_string(i) + "=\"x\"";
  std::string number = valid;
  const std::size_t amount = number.find("<ram:LineTotalAmount>") + std::string("<ram:LineTotalAmount>").size();
  number.insert(amount, std::string(40, '9'));
  struct Case {
    std::string xml;
    std::string reasonStart;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-7\"?>+ADw-+ACE-DOCTYPE x +AFs-+ADw-+ACE-ENTITY e +ACI-AAAA+ACI-+AD4-+AF0-+AD4-" +
           body,
       "Die Datei gibt die Zeichenkodierung „UTF-7“ an."},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!DOCTYPE x [<!ENTITY e \"AAAA\">]>" + body,
       "Die Datei gibt die Zeichenkodierung „ISO-8859-1“ an."},
      {valid.substr(0, decl) + "<!doctype x [<!ENTITY e \"AAAA\">]>" + body,
       "XML-Dateien mit DOCTYPE werden aus Sicherheitsgründen nicht verarbeitet."},
      {valid.substr(0, root) + attributes + valid.substr(root), "Die Datei enthält ein Element mit mehr als 256 Attributen"},
      {number, "Die Zahl in „LineTotalAmount“ hat 4"},
  };
  for (const Case& c : cases) {
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"feindlich.xml", c.xml},
                                      std::pair<std::string, std::string>{"feindlich.pdf", hybridOf(c.xml)}}) {
      std::string reason;
      std::string code = "none";
      try {
        received::viewReceivedFile(name, bytes, &reason);
      } catch (const CommandError& e) {
        code = e.code();
      }
      EXPECT_EQ(code, "einvoice-refused") << name << ": " << c.reasonStart;
      EXPECT_EQ(reason.rfind(c.reasonStart, 0), 0u) << name << ": " << reason;
    }
  }

  const stdfs::path dir = stdfs::temp_directory_path() / ("quittel-view-refused-" + std::to_string(getpid()));
  stdfs::create_directories(dir);
  ASSERT_TRUE(fs::writeFileAtomic(dir / "feindlich.pdf", hybridOf(cases[0].xml)));
  const Output out = run(std::string(QUITTEL_EXE) + " view '" + (dir / "feindlich.pdf").string() + "' --pdf '" +
                         (dir / "x.pdf").string() + "'");
  EXPECT_EQ(out.status, 2);
  EXPECT_EQ(out.text.rfind("einvoice-refused\nDie Datei gibt die Zeichenkodierung „UTF-7“ an.", 0), 0u) << out.text;
  EXPECT_FALSE(stdfs::exists(dir / "x.pdf"));
  stdfs::remove_all(dir);
}

// "Weitere Angaben" lists what the invoice layout leaves out, with German labels.
TEST(EInvoiceView, FurtherDetailsHoldWhatTheLayoutLeavesOut) {
  invoice::Invoice inv;
  inv.contractReference = "V-17";
  inv.seller.electronicAddress = invoice::ElectronicAddress{"rechnung@example.de", "EM"};
  inv.buyer.identifiers = {{"K-1", std::nullopt}, {"4000001987654", std::string("0088")}};
  invoice::InvoiceLine line;
  line.id = "10";
  line.name = "Beratung";
  line.note = "laut Angebot";
  inv.lines.push_back(line);
  const pdf::LayoutSection section = pdf::furtherDetails(inv);
  EXPECT_EQ(section.title, "Weitere Angaben");
  const auto has = [&](const std::string& label, const std::string& value) {
    for (const auto& [l, v] : section.rows) {
      if (l == label && v == value) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("Vertragsreferenz", "V-17"));
  EXPECT_TRUE(has("Elektronische Adresse des Verkäufers", "rechnung@example.de (Schema EM)"));
  EXPECT_TRUE(has("Kennung des Käufers", "4000001987654 (Schema 0088)"));
  EXPECT_TRUE(has("Position 1 \xE2\x80\x93 Positionsnummer", "10"));
  EXPECT_TRUE(has("Position 1 \xE2\x80\x93 Anmerkung", "laut Angebot"));
  for (const auto& [l, v] : section.rows) EXPECT_NE(v, "K-1");  // shown as "Kundennummer" already
}
