/*
 * Checks the XML side of the invoice code: writing a model invoice as CII or UBL, detecting the
 * format of a text, reading it back, and refusing input before or during parsing. Invoices built
 * by the test support run through write, detection, read and calculate or summarise, and the
 * results are compared with the source invoice. Hand-written texts cover what the writers do not
 * produce, such as refused profiles, hostile markup, odd encodings and missing elements. The tests
 * share no changing state and can run in any order; only the corpus test depends on a folder that
 * may be absent.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "invoice/totals.hpp"
#include "tests/xml/test_support.hpp"
#include "util/xml_policy.hpp"
#include "xml/dom.hpp"
#include "xml/readers.hpp"
#include "xml/writers.hpp"

namespace quittel::xml {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace testing;

// The round trip uses these names both as input to specFor and as the expected detection result,
// so each must be spelled exactly as detectEInvoiceFormat returns it.
const std::vector<std::string> kFormats = {"zugferd-en16931", "zugferd-extended", "zugferd-xrechnung", "xrechnung-cii",
                                           "xrechnung-ubl"};

// Only "xrechnung-ubl" selects the UBL writer; any other string goes to the CII writer, so a new
// UBL format needs a branch here and in `read`.
invoice::Result<std::string> write(const invoice::Invoice& inv, const std::string& format) {
  return format == "xrechnung-ubl" ? writeUbl(inv, specFor(format)) : writeCii(inv, specFor(format));
}

// Picks the reader from the format the caller already knows, without running detection. It must
// split the formats the same way as `write`, or a text reaches the reader of the other syntax and
// is refused for its root element.
invoice::Result<invoice::Invoice> read(const std::string& xml, const std::string& format) {
  return format == "xrechnung-ubl" ? readUbl(xml) : readCii(xml);
}

// write → read → calculate gives the same totals and VAT breakdown, and writing the read
// invoice again gives the same bytes: every value the writer emits is read back unchanged.
TEST(RoundTrip, WriteReadCalculateWrite) {
  for (const auto& [name, inv] : variedInvoices()) {
    // The expected figures come from the original invoice and are computed once; each format is
    // then measured against the same result.
    auto expected = invoice::calculate(inv);
    ASSERT_TRUE(expected.ok) << name;
    for (const auto& format : kFormats) {
      auto xml = write(inv, format);
      // A failed ASSERT leaves the whole test, so the remaining formats and invoices are not
      // tried; the EXPECT checks below let the loop go on.
      ASSERT_TRUE(xml.ok) << name << " " << format;
      auto back = read(xml.value, format);
      ASSERT_TRUE(back.ok) << name << " " << format;
      auto calc = invoice::calculate(back.value);
      ASSERT_TRUE(calc.ok) << name << " " << format;
      EXPECT_EQ(calc.value.totals, expected.value.totals) << name << " " << format;
      EXPECT_EQ(calc.value.vatBreakdown, expected.value.vatBreakdown) << name << " " << format;
      auto again = write(back.value, format);
      ASSERT_TRUE(again.ok);
      // Compares XML with XML, so it also catches a value that the totals do not depend on, as
      // long as the writer emits it.
      EXPECT_EQ(again.value, xml.value) << name << " " << format;
      // The written guideline identifiers are recognised again by the detection.
      auto detected = detectEInvoiceFormat(xml.value, format == "zugferd-xrechnung");
      // The second argument of the detection is true only for "zugferd-xrechnung". The XRechnung
      // guideline in CII gives "xrechnung-cii" without that flag and "zugferd-xrechnung" with it.
      EXPECT_EQ(detected.format, format) << name;
      // Type code 381 counts as a credit note only in UBL, where the root element differs; the
      // same invoice written as CII is expected to report false.
      EXPECT_EQ(detected.creditNote, format == "xrechnung-ubl" && inv.typeCode == "381") << name;
    }
  }
}

// A large embedded attachment (beyond the parser's default 10 MB text node limit) is read in
// full in both syntaxes.
TEST(RoundTrip, LargeAttachment) {
  auto inv = smallInvoice();
  // 12 * 1024 * 1024 is 12,582,912 characters, above the 10 MB limit and divisible by four, so the
  // content is valid Base64 without padding.
  std::string content(12u * 1024 * 1024, 'A');
  inv.attachments = {invoice::Attachment{"Anlage", std::nullopt, std::nullopt, content, "application/pdf", "a.pdf"}};
  for (const auto& format : {std::string("xrechnung-cii"), std::string("xrechnung-ubl")}) {
    auto back = read(write(inv, format).value, format);
    // The message is built only when the assertion fails; the test for an empty list keeps
    // error[0] from being read when a failure carries no finding.
    ASSERT_TRUE(back.ok) << format << ": " << (back.error.empty() ? "" : back.error[0].message);
    ASSERT_EQ(back.value.attachments.size(), 1u);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of 12 MB, which
    // EXPECT_EQ would do.
    EXPECT_TRUE(back.value.attachments[0].contentBase64 == content) << format;
  }
}

// The values of the full invoice come back in the model's keys (spot check across the groups).
TEST(RoundTrip, FullInvoiceFields) {
  const auto inv = fullInvoice();
  for (const auto& format : {std::string("xrechnung-cii"), std::string("xrechnung-ubl")}) {
    auto back = read(write(inv, format).value, format);
    ASSERT_TRUE(back.ok);
    const auto& r = back.value;
    EXPECT_EQ(r.number, inv.number);
    // Literals in this test pin the exact text that must come back, while comparisons with `inv`
    // only demand that reading returns what the model held. Changing the full invoice in the test
    // support therefore also means changing these literals.
    EXPECT_EQ(r.issueDate, "2025-03-31");
    EXPECT_EQ(r.notes, inv.notes);
    EXPECT_EQ(r.orderReference, inv.orderReference);
    EXPECT_EQ(r.sellerOrderReference, inv.sellerOrderReference);
    EXPECT_EQ(r.contractReference, inv.contractReference);
    EXPECT_EQ(r.projectReference, inv.projectReference);
    EXPECT_EQ(r.buyerAccountingReference, inv.buyerAccountingReference);
    EXPECT_EQ(r.precedingInvoices, inv.precedingInvoices);
    EXPECT_EQ(r.seller.vatId, "DE123456789");
    EXPECT_EQ(r.seller.taxNumber, inv.seller.taxNumber);
    EXPECT_EQ(r.seller.address, inv.seller.address);
    EXPECT_EQ(r.seller.contact, inv.seller.contact);
    EXPECT_EQ(r.seller.identifiers, inv.seller.identifiers);
    EXPECT_EQ(r.seller.additionalLegalInfo, inv.seller.additionalLegalInfo);
    // The outer parentheses are needed: the preprocessor does not treat braces as grouping and
    // would split the macro argument at the comma inside them.
    EXPECT_EQ(r.seller.electronicAddress, (invoice::ElectronicAddress{"rechnung@muster.example", "EM"}));
    EXPECT_EQ(r.buyer.electronicAddress, inv.buyer.electronicAddress);
    EXPECT_EQ(r.delivery, inv.delivery);
    // An empty optional must stop the test here, because the next lines dereference it.
    ASSERT_TRUE(r.payment.has_value());
    EXPECT_EQ(r.payment->creditTransfers[0].iban, "DE02120300000000202051");
    EXPECT_EQ(r.payment->remittanceInfo, inv.payment->remittanceInfo);
    ASSERT_TRUE(r.paymentTerms.has_value());
    EXPECT_EQ(r.paymentTerms->text, inv.paymentTerms->text);
    EXPECT_EQ(r.paymentTerms->dueDate, inv.paymentTerms->dueDate);
    // The values are 14 days, 2.00 percent and a base amount of 100.00, the same order in which
    // PaymentTermsText.Parsing expects TAGE, PROZENT and BASISBETRAG.
    EXPECT_EQ(r.paymentTerms->cashDiscounts, (std::vector<invoice::CashDiscount>{{14, "2.00", "100.00"}}));
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0].name, inv.lines[0].name);
    // Numbers are held and compared as text, so "500.00" would fail here although its value is
    // equal. The reader must return the spelling the model uses.
    EXPECT_EQ(r.lines[0].grossPrice, "500");
    EXPECT_EQ(r.lines[0].priceBaseQuantity, "10");
    EXPECT_EQ(r.lines[0].period, inv.lines[0].period);
    EXPECT_EQ(r.lines[0].statedNetAmount, "130.75");
    EXPECT_EQ(r.prepaidAmount, "50.00");
  }
}

// The direct debit comes back with mandate, creditor id and debited account in both syntaxes.
TEST(RoundTrip, DirectDebit) {
  for (const auto& [name, inv] : variedInvoices()) {
    if (name != "directDebit") continue;
    for (const auto& format : {std::string("zugferd-en16931"), std::string("xrechnung-ubl")}) {
      auto back = read(write(inv, format).value, format);
      // One assertion covers the read, the payment and the direct debit; evaluation stops at the
      // first false part, so neither optional is dereferenced while empty.
      ASSERT_TRUE(back.ok && back.value.payment && back.value.payment->directDebit);
      EXPECT_EQ(*back.value.payment->directDebit,
                (invoice::DirectDebit{"MANDAT-2024-17", "DE98ZZZ09999999999", "DE75512108001245126199"}));
      EXPECT_EQ(back.value.payment->meansCode, "59");
      // Counting the creditor id as a party identifier would give three here. In UBL it is read
      // from a seller PartyIdentification with schemeID "SEPA", as UblReader.Differences shows, so
      // the reader has to leave that entry out.
      EXPECT_TRUE(back.value.seller.identifiers.size() == 2u) << format;  // the SEPA id is no identifier
    }
  }
}

// Invoices written in every format, and the same changed in one place, are detected with the
// right format and read with the number, date, parties, line count, payable amount (as
// `calculate` computes it) and currency they were written with.
TEST(Corpus, OwnInvoicesAreDetectedAndRead) {
  // An empty `from` leaves the written XML as it is. An empty `to` deletes the matched text, and
  // the test then also expects an empty number, so a case that deletes something else needs its
  // own adjustment of the expectation.
  struct Case {
    std::string what;
    std::string format;
    bool creditNote;
    std::string from;  // changed in the written XML to `to`
    std::string to;
  };
  const std::vector<Case> cases = {
      {"CII", "xrechnung-cii", false, "", ""},
      {"UBL", "xrechnung-ubl", false, "", ""},
      {"UBL credit note", "xrechnung-ubl", true, "", ""},
      {"EN 16931", "zugferd-en16931", false, "", ""},
      {"EXTENDED", "zugferd-extended", false, "", ""},
      {"UBL without number", "xrechnung-ubl", false, "<cbc:ID>RE-2025-00017</cbc:ID>", ""},
      {"bad currency", "zugferd-en16931", false, "<ram:InvoiceCurrencyCode>EUR<", "<ram:InvoiceCurrencyCode>EUX<"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    invoice::Invoice written = fullInvoice();
    // This must equal the number in the `from` text of the case without a number; otherwise the
    // search below finds nothing and that case fails.
    written.number = "RE-2025-00017";
    if (c.creditNote) written.typeCode = "381";
    auto xml = c.format == "xrechnung-ubl" ? writeUbl(written, specFor(c.format)) : writeCii(written, specFor(c.format));
    ASSERT_TRUE(xml.ok);
    std::string text = xml.value;
    // The expectation comes from the model and not from the XML, so a value lost by the writer
    // shows up as a difference. The edits below are then applied to it by hand.
    auto expected = summarizeInvoice(written);
    if (!c.from.empty()) {
      const auto at = text.find(c.from);
      // Without this check, a change in how the writer formats the element would turn the case
      // into an unedited one.
      ASSERT_NE(at, std::string::npos) << c.from;
      // Only the first match is replaced. In the currency case the InvoiceCurrencyCode becomes EUX
      // while other places that name EUR stay, so the summary must take the currency from that
      // element.
      text.replace(at, c.from.size(), c.to);
      if (c.to.empty()) expected.number.clear();
      if (c.to.find("EUX") != std::string::npos) expected.currency = "EUX";
    }
    auto detected = detectEInvoiceFormat(text, false);
    ASSERT_TRUE(detected.ok) << detected.message;
    EXPECT_EQ(detected.format, c.format);
    EXPECT_EQ(detected.creditNote, c.creditNote);
    // The reader is chosen by the detected syntax and not by the case, so detection and reading
    // are tested as the chain a received file goes through.
    auto inv = detected.syntax == "cii" ? readCii(text) : readUbl(text);
    ASSERT_TRUE(inv.ok);
    auto summary = summarizeInvoice(inv.value);
    EXPECT_EQ(summary.number, expected.number);
    EXPECT_EQ(summary.issueDate, expected.issueDate);
    EXPECT_EQ(summary.seller, expected.seller);
    EXPECT_EQ(summary.buyer, expected.buyer);
    EXPECT_EQ(summary.lines, written.lines.size());
    // Two empty optionals compare equal, so the next check would pass without any amount if this
    // one were missing.
    ASSERT_TRUE(expected.payable);
    EXPECT_EQ(summary.payable, expected.payable);
    EXPECT_EQ(summary.currency, expected.currency);
  }
  // An XRechnung CII opened from a PDF is validated as ZUGFeRD XRECHNUNG.
  auto xr = writeCii(fullInvoice(), specFor("xrechnung-cii"));
  ASSERT_TRUE(xr.ok);
  EXPECT_EQ(detectEInvoiceFormat(xr.value, false).format, "xrechnung-cii");
  EXPECT_EQ(detectEInvoiceFormat(xr.value, true).format, "zugferd-xrechnung");
}

// Every XML e-invoice of the received-documents folder is detected as a known format and read
// with date, parties, lines and currency; those the folder names "_valid_" also with number and
// the payable amount.
TEST(Corpus, CorpusInstancesAreDetectedAndRead) {
  const std::filesystem::path folder = std::filesystem::path(corpusPath(""));
  // GTEST_SKIP returns from the test, so nothing below runs without the folder and the result is
  // reported as skipped, not passed.
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << "corpus not installed";
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    // The iterator does not descend into subfolders, and the extension is compared with its letter
    // case, so a file ending in ".XML" is passed over.
    if (e.path().extension() != ".xml") continue;
    const std::string name = e.path().filename().string();
    SCOPED_TRACE(name);
    ++files;
    std::string text = readText(e.path().string());
    auto detected = detectEInvoiceFormat(text, false);
    ASSERT_TRUE(detected.ok) << detected.message;
    // "zugferd-xrechnung" is missing on purpose of the flag: with `false` as second argument, an
    // XRechnung in CII is reported as "xrechnung-cii".
    EXPECT_THAT(detected.format,
                ::testing::AnyOf("xrechnung-cii", "xrechnung-ubl", "zugferd-en16931", "zugferd-extended"));
    EXPECT_EQ(detected.syntax, detected.format == "xrechnung-ubl" ? "ubl" : "cii");
    auto inv = detected.syntax == "cii" ? readCii(text) : readUbl(text);
    ASSERT_TRUE(inv.ok);
    auto summary = summarizeInvoice(inv.value);
    // Ten characters is the length of a date such as 2025-03-31; the check shows that the reader
    // converted the date of the syntax to that form, not that the day exists.
    EXPECT_EQ(summary.issueDate.size(), 10u) << summary.issueDate;
    EXPECT_FALSE(summary.seller.empty());
    EXPECT_FALSE(summary.buyer.empty());
    EXPECT_GE(summary.lines, 1u);
    EXPECT_EQ(summary.currency.size(), 3u) << summary.currency;
    if (name.find("_valid_") != std::string::npos) {
      EXPECT_FALSE(summary.number.empty());
      EXPECT_TRUE(summary.payable);
    }
  }
  // A folder that exists but holds no matching file would otherwise pass without a single check.
  EXPECT_GT(files, 0u);
}

// Builds a minimal CII text that makes detection harder in three ways: a comment naming <Invoice>
// stands before the root, the prefixes are bound to made-up namespaces, and the identifier is
// surrounded by blanks. Each guideline case therefore also shows that comments are skipped,
// namespace URIs are not compared and the identifier is trimmed.
std::string ciiWithGuideline(const std::string& guideline) {
  return "<?xml version=\"1.0\"?>\n<!-- <Invoice> -->\n<rsm:CrossIndustryInvoice xmlns:rsm=\"urn:x\" xmlns:ram=\"urn:y\">"
         "<rsm:ExchangedDocumentContext><ram:GuidelineSpecifiedDocumentContextParameter>\n  <ram:ID> " +
         guideline + " </ram:ID></ram:GuidelineSpecifiedDocumentContextParameter></rsm:ExchangedDocumentContext>"
                     "</rsm:CrossIndustryInvoice>";
}

// Detection by guideline (CII) and customization (UBL), with the refusal texts.
TEST(Detection, GuidelinesAndRefusals) {
  struct Case {
    std::string guideline;
    bool fromPdf;
    std::string format;  // empty: refused
    std::string message;
  };
  // The plain EN 16931 identifier is also the beginning of each longer one here, so the refusal of
  // "#other" shows that a matching start is not enough. The XRechnung cases differ in letter case
  // and both match. An empty guideline leaves only blanks in the element and is reported as
  // „unbekannt“.
  const std::vector<Case> cases = {
      {"urn:cen.eu:en16931:2017", false, "zugferd-en16931", ""},
      {"urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:XRechnung_3.0", false, "xrechnung-cii", ""},
      {"urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0", true, "zugferd-xrechnung", ""},
      {"urn:cen.eu:en16931:2017#conformant#urn:factur-x.eu:1p0:EXTENDED", false, "zugferd-extended", ""},
      {"urn:cen.eu:en16931:2017#compliant#urn:factur-x.eu:1p0:basic", false, "",
       "Das Profil „urn:cen.eu:en16931:2017#compliant#urn:factur-x.eu:1p0:basic“ (MINIMUM/BASIC) ist keine vollständige "
       "E-Rechnung im Sinne der EN 16931 und wird von Quittel nicht geprüft. Unterstützt: EN 16931, EXTENDED und XRECHNUNG."},
      {"urn:cen.eu:en16931:2017#other", false, "",
       "Das Profil „urn:cen.eu:en16931:2017#other“ wird nicht unterstützt. Unterstützt: ZUGFeRD/Factur-X EN 16931, "
       "EXTENDED, XRECHNUNG sowie XRechnung (CII und UBL)."},
      {"", false, "",
       "Das Profil „unbekannt“ wird nicht unterstützt. Unterstützt: ZUGFeRD/Factur-X EN 16931, EXTENDED, XRECHNUNG sowie "
       "XRechnung (CII und UBL)."},
  };
  for (const auto& c : cases) {
    auto r = detectEInvoiceFormat(ciiWithGuideline(c.guideline), c.fromPdf);
    // A case with an empty format expects a refusal, and then the returned format must be empty
    // too; an accepted case must carry an empty message.
    EXPECT_EQ(r.ok, !c.format.empty()) << c.guideline;
    EXPECT_EQ(r.format, c.format) << c.guideline;
    EXPECT_EQ(r.message, c.message) << c.guideline;
    if (r.ok) {
      EXPECT_EQ(r.syntax, "cii");
      EXPECT_FALSE(r.creditNote);
    }
  }
  // The customization identifier is quoted in the refusal; the next text has none and gets „ohne
  // Kennung“ in its place.
  auto peppol = detectEInvoiceFormat("<Invoice xmlns=\"urn:x\"><cbc:CustomizationID xmlns:cbc=\"urn:c\">urn:peppol</cbc:CustomizationID></Invoice>", false);
  EXPECT_FALSE(peppol.ok);
  EXPECT_EQ(peppol.message, "Diese UBL-Rechnung (urn:peppol) ist keine XRechnung. Quittel prüft UBL nur als XRechnung.");
  EXPECT_EQ(detectEInvoiceFormat("<CreditNote/>", false).message,
            "Diese UBL-Rechnung (ohne Kennung) ist keine XRechnung. Quittel prüft UBL nur als XRechnung.");
  // Neither a namespace nor a complete identifier is needed: "x#XRECHNUNG" is accepted in
  // capitals, and the root name alone makes it a credit note.
  auto credit = detectEInvoiceFormat("<?xml version=\"1.0\"?><CreditNote><CustomizationID>x#XRECHNUNG</CustomizationID></CreditNote>", false);
  EXPECT_TRUE(credit.ok && credit.creditNote && credit.format == "xrechnung-ubl");
  // An unknown root, empty input, plain text and an <Invoice> that exists only inside a comment
  // all end in the same message; detection does not report parse errors of its own.
  for (const char* other : {"<Order/>", "", "not xml", "<!-- <Invoice> -->"}) {
    EXPECT_EQ(detectEInvoiceFormat(other, false).message,
              "Die Datei ist keine E-Rechnung im Format ZUGFeRD/Factur-X (CII) oder XRechnung/UBL.")
        << other;
  }
}

// DOCTYPE is refused before parsing, in any letter case; parse errors carry the parser text.
TEST(SafeParsing, RefusalsAndErrors) {
  // The last text is not well formed, yet the expected rule is XML-DOCTYPE and not XML-PARSE,
  // which shows that the search runs before the parser. It also must not stop at the CDATA section
  // in front.
  for (const char* text : {"<!DOCTYPE r [<!ENTITY a \"x\">]><r>&a;</r>", "<?xml version=\"1.0\"?><!doctype r><r/>",
                           "<r><![CDATA[ ]]><!DocType</r>"}) {
    auto r = parseXmlSafely(text);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error[0].ruleId, "XML-DOCTYPE");
    EXPECT_EQ(r.error[0].severity, invoice::Severity::Fatal);
    EXPECT_EQ(r.error[0].message, "XML-Dateien mit DOCTYPE werden aus Sicherheitsgründen nicht verarbeitet.");
    EXPECT_TRUE(r.error[0].fields.empty());
  }
  // In order: crossed tags, an undeclared entity, an unbound prefix, two roots, empty input,
  // blanks only and a control character XML 1.0 forbids. The prefix case breaks only the namespace
  // rules, and it must be refused like the others.
  for (const char* text : {"<r><a></r>", "<r>&unknown;</r>", "<p:r/>", "<r/><r/>", "", "   ", "<r>\x01</r>"}) {
    auto r = parseXmlSafely(text);
    ASSERT_FALSE(r.ok) << text;
    EXPECT_EQ(r.error[0].ruleId, "XML-PARSE") << text;
    EXPECT_THAT(r.error[0].message, StartsWith("Die Datei ist kein wohlgeformtes XML: ")) << text;
  }
  EXPECT_FALSE(readCii("<r><a></r>").ok);
  // This text parses without error, so the finding concerns the root element and is separate from
  // XML-PARSE.
  EXPECT_EQ(readCii("<Invoice/>").error[0].message, "Die Datei ist keine CII-Rechnung (CrossIndustryInvoice).");
  EXPECT_EQ(readUbl("<CrossIndustryInvoice/>").error[0].message, "Die Datei ist keine UBL-Rechnung (Invoice/CreditNote).");
  EXPECT_EQ(readUbl("<CrossIndustryInvoice/>").error[0].ruleId, "XML-ROOT");
}

// The received-XML policy: only UTF-8/UTF-16 declarations, a DOCTYPE hidden by another encoding
// is refused before any parser sees it, and attribute or namespace floods are refused by count.
TEST(SafeParsing, PolicyRefusals) {
  // Numbers the names to keep them distinct, since a repeated attribute would already be a
  // well-formedness error. For example, repeat("a", 2) gives a0="x" a1="x" with a blank after
  // each.
  auto repeat = [](const std::string& part, int n, const std::string& separator = " ") {
    std::string out;
    for (int i = 0; i < n; ++i) out += part + std::to_string(i) + "=\"x\"" + separator;
    return out;
  };
  std::string deep;
  // The elements are never closed, so all 129 * 2 = 258 declarations are in scope at the innermost
  // one. Only 130 prefixes are distinct, so redeclaring `b` has to count each time. The text is
  // also not well formed, and the markup finding must come before the parser's.
  for (int i = 0; i < 129; ++i) deep += "<e xmlns:a" + std::to_string(i) + "=\"urn:a\" xmlns:b=\"urn:b\">";
  struct Case {
    std::string text;
    const char* ruleId;
  };
  // The UTF-7 case has to stay first, because its message is checked through cases[0] after the
  // loop. In the two flood cases, 257 is one more than the 256 attributes accepted further down.
  const Case cases[] = {
      // <!DOCTYPE r [<!ENTITY e "AAAA">]> in UTF-7, the entity referenced in an attribute.
      {"<?xml version=\"1.0\" encoding=\"UTF-7\"?>+ADw-+ACE-DOCTYPE r +AFs-+ADw-+ACE-ENTITY e +ACI-AAAA+ACI-+AD4-+AF0-+AD4-"
       "<r a=\"&e;&e;\"/>",
       "XML-ENCODING"},
      {"<?xml version='1.0' encoding = 'iso-8859-1' ?><r/>", "XML-ENCODING"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"EBCDIC-US\"?><r/>", "XML-ENCODING"},
      {"<?xml version=\"1.0\"?>\n<!-- x --><!DOCTYPE r SYSTEM \"http://example.org/r.dtd\"><r/>", "XML-DOCTYPE"},
      {"<r " + repeat("a", 257) + "/>", "XML-MARKUP"},
      {"<r " + repeat("xmlns:p", 257) + "></r>", "XML-MARKUP"},
      {deep, "XML-MARKUP"},  // 258 declarations in scope, at most two per element
  };
  for (const Case& c : cases) {
    auto r = parseXmlSafely(c.text);
    // Cutting the text to 80 characters keeps the flood cases from filling the test output.
    ASSERT_FALSE(r.ok) << c.text.substr(0, 80);
    EXPECT_EQ(r.error[0].ruleId, c.ruleId) << c.text.substr(0, 80);
  }
  EXPECT_EQ(parseXmlSafely(cases[0].text).error[0].message,
            "Die Datei gibt die Zeichenkodierung „UTF-7“ an. E-Rechnungen sind in UTF-8 kodiert; Dateien in anderen "
            "Kodierungen werden aus Sicherheitsgründen nicht verarbeitet.");
  // What real invoices do stays accepted: UTF-16 or UTF-8 declared in any spelling, 256
  // attributes, a DOCTYPE mentioned in a comment, the same namespace declared on every element.
  std::string redundant = "<r>";
  // These 2000 elements are siblings and each is closed at once, so 4000 declarations are made in
  // total but no more than two are in scope together. A count over the whole document would
  // wrongly refuse this text.
  for (int i = 0; i < 2000; ++i) redundant += "<e xmlns=\"urn:e\" xmlns:x=\"urn:x\"/>";
  // The explicit std::string elements give the braced list one element type, which the loop needs
  // to deduce it. The '>' inside the attribute value checks that a quoted character does not end
  // the tag for the screening.
  for (const std::string& text :
       {std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>\xC3\xA4</r>"),
        std::string("<?xml version=\"1.0\" encoding=\"utf8\"?><r/>"), "<r " + repeat("a", 256) + "/>",
        std::string("<r><!-- <!DOCTYPE x> --><a b='>'/></r>"), redundant + "</r>"}) {
    auto r = parseXmlSafely(text);
    EXPECT_TRUE(r.ok) << text.substr(0, 80) << ": " << (r.ok ? "" : r.error[0].message);
  }
  // The declaration says UTF-16 but the bytes are UTF-8; the two bytes of „ä“ must come back
  // unchanged, so the text is taken as UTF-8 whatever the accepted label says.
  EXPECT_EQ(parseXmlSafely("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>\xC3\xA4</r>").value.root().text(), "\xC3\xA4");
}

// The bytes of a received file become the UTF-8 text the readers get: UTF-16 in either byte
// order, with or without its mark, is decoded and its declaration relabelled, so that the screen
// still sees any DOCTYPE or other encoding it hides; malformed input becomes U+FFFD.
TEST(SafeParsing, ReceivedBytesBecomeUtf8) {
  // Splits each 16-bit unit into two bytes: '<' (0x003C) becomes 3C 00 in little-endian and 00 3C
  // in big-endian order. The braces build a string of exactly two characters, so the zero byte is
  // kept.
  const auto utf16 = [](const std::u16string& text, bool bigEndian, bool mark) {
    std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (const char16_t u : text) {
      const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"UTF-16LE with its mark", utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>\u00e4</r>", false, true),
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>\xC3\xA4</r>"},
      {"UTF-16BE without a mark, a pair of surrogates",
       utf16(u"<?xml version='1.0' encoding='utf-16be'?><r>\U0001F600</r>", true, false),
       "<?xml version='1.0' encoding='UTF-8'?><r>\xF0\x9F\x98\x80</r>"},
      {"UTF-16 naming another encoding keeps it", utf16(u"<?xml version=\"1.0\" encoding=\"UTF-7\"?><r/>", false, true),
       "<?xml version=\"1.0\" encoding=\"UTF-7\"?><r/>"},
      {"a lone surrogate and an odd last byte", utf16(u"<?xml version=\"1.0\"?><r>\xD800</r>", false, false) + "x",
       "<?xml version=\"1.0\"?><r>\xEF\xBF\xBD</r>\xEF\xBF\xBD"},
      {"UTF-8 with its mark", "\xEF\xBB\xBF<r>\xC3\xA4</r>", "<r>\xC3\xA4</r>"},
      {"malformed UTF-8", "<r>\xC3</r>", "<r>\xEF\xBF\xBD</r>"},
      {"plain UTF-8", "<r>\xC3\xA4</r>", "<r>\xC3\xA4</r>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quittel::xmlpolicy::decodeXmlBytes(c.bytes), c.text) << c.name;
    // Bytes said to need no decoding are exactly the decoded text.
    EXPECT_EQ(quittel::xmlpolicy::isDecodedXml(c.bytes), c.bytes == c.text) << c.name;
  }
  // UTF-16 hiding a DOCTYPE is refused as one.
  const std::string hidden =
      quittel::xmlpolicy::decodeXmlBytes(utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><!DOCTYPE r><r/>", false, true));
  // In the raw bytes a zero stands between the characters of "<!DOCTYPE", so a byte search finds
  // it only after decoding. The result of screenXml is false when there is no finding, hence the
  // assertion before it is dereferenced.
  ASSERT_TRUE(quittel::xmlpolicy::screenXml(hidden));
  EXPECT_EQ(quittel::xmlpolicy::screenXml(hidden)->id, "XML-DOCTYPE");
  EXPECT_TRUE(parseXmlSafely(cases[0].text).ok);
}

// A number far beyond what the syntaxes allow is refused by the readers with a finding naming it.
TEST(SafeParsing, OversizedNumbersAreRefused) {
  const std::string cii = readText(std::string(QUITTEL_SOURCE_DIR) + "/tests/xml/fixtures/small_cii.xml");
  const std::string ubl = readText(std::string(QUITTEL_SOURCE_DIR) + "/tests/xml/fixtures/small_ubl.xml");
  // Puts the digits directly after the opening tag, in front of the number already there. The text
  // is taken by value, so the fixture stays unchanged for the next call.
  auto widen = [](std::string text, const std::string& open, const std::string& digits) {
    const auto at = text.find(open);
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns a string.
    EXPECT_NE(at, std::string::npos) << open;
    text.insert(at + open.size(), digits);
    return text;
  };
  const std::string fine = std::string(19, '9') + ".";
  // 19 more digits in front of the existing amount are still accepted, so the refusals below come
  // from the length and not from the editing itself.
  ASSERT_TRUE(readCii(widen(cii, "<ram:LineTotalAmount>", fine)).ok);
  const auto cii33 = readCii(widen(cii, "<ram:BilledQuantity unitCode=\"HUR\">", std::string(33, '9')));
  ASSERT_FALSE(cii33.ok);
  EXPECT_EQ(cii33.error[0].ruleId, "XML-NUMBER");
  // The 33 inserted nines and the one digit of the fixture make the 34 the message names.
  EXPECT_THAT(cii33.error[0].message, StartsWith("Die Zahl in „BilledQuantity“ hat 34 Ziffern"));
  // Here the digits follow the decimal point, so the number of digits decides and not the size of
  // the value.
  const auto ubl33 = readUbl(widen(ubl, "<cbc:PayableAmount currencyID=\"EUR\">", "0." + std::string(33, '3')));
  ASSERT_FALSE(ubl33.ok);
  EXPECT_EQ(ubl33.error[0].ruleId, "XML-NUMBER");
}

// Access by local name regardless of prefix and namespace; text is textContent including CDATA
// and character references; attributes by local name.
TEST(SafeParsing, NamespaceFreeAccess) {
  auto r = parseXmlSafely(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a:Root xmlns:a=\"urn:a\" xmlns:b=\"urn:b\">"
      "<b:Item b:code=\"X&amp;Y&#38;&amp;#38;&lt;\"> one <![CDATA[<two>]]> &#228;</b:Item><Item>second</Item></a:Root>");
  ASSERT_TRUE(r.ok);
  auto root = r.value.root();
  EXPECT_EQ(root.localName(), "Root");
  EXPECT_EQ(root.namespaceUri(), "urn:a");
  // The first Item belongs to urn:b and the second has no namespace; both are found, in document
  // order.
  auto items = root.children("Item");
  ASSERT_EQ(items.size(), 2u);
  // The text is not trimmed: the leading blank stays, the CDATA content is joined without its
  // markup, and &#228; becomes the two UTF-8 bytes C3 A4.
  EXPECT_EQ(items[0].text(), " one <two> \xC3\xA4");
  // References are resolved exactly once: "&amp;#38;" becomes "&#38;" and is not resolved again to
  // "&".
  EXPECT_EQ(items[0].attribute("code"), "X&Y&&#38;<");
  // The texts of the child elements are joined without a separator.
  EXPECT_EQ(root.text(), " one <two> \xC3\xA4second");
  // A step that finds nothing gives an invalid element, so callers can ask for a whole path and
  // test once at the end.
  EXPECT_FALSE(root.path({"Item", "Missing"}).valid());
}

// The tree has a fixed element budget, so a flood of tiny elements is refused, not exhausted.
TEST(SafeParsing, ElementBudget) {
  std::string text = "<r>";
  // Together with the root this makes kMaxElements + 1 elements, one over the budget.
  for (std::size_t i = 0; i < XmlDocument::kMaxElements; ++i) text += "<a/>";
  text += "</r>";
  auto r = parseXmlSafely(text);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error[0].ruleId, "XML-SIZE");
  EXPECT_THAT(r.error[0].message, HasSubstr("zu viele Elemente"));
}

// "#SKONTO#" lines become cash discounts; other non-blank lines stay text.
TEST(PaymentTermsText, Parsing) {
  // The first discount matches in spite of the blanks around it, and the second has no base amount
  // and gets an empty optional. The third uses a decimal comma, so it is no discount and stays in
  // the text. Carriage returns and blank lines disappear, but the indentation of the last line is
  // kept.
  auto p = parsePaymentTermsText("Zahlbar sofort.\r\n  #SKONTO#TAGE=14#PROZENT=2.00#BASISBETRAG=-100.5#  \n\n"
                                 "#SKONTO#TAGE=30#PROZENT=1#\n#SKONTO#TAGE=7#PROZENT=2,0#\n  zweite Zeile");
  EXPECT_EQ(p.text, "Zahlbar sofort.\n#SKONTO#TAGE=7#PROZENT=2,0#\n  zweite Zeile");
  EXPECT_EQ(p.cashDiscounts, (std::vector<invoice::CashDiscount>{{14, "2.00", "-100.5"}, {30, "1", std::nullopt}}));
  auto none = parsePaymentTermsText(" \n ");
  // Nothing but blanks gives no text at all, not an empty string.
  EXPECT_FALSE(none.text.has_value());
  EXPECT_TRUE(none.cashDiscounts.empty());
  // An empty base amount makes the whole line ordinary text; the discount is not taken over
  // without it.
  EXPECT_TRUE(parsePaymentTermsText("#SKONTO#TAGE=1#PROZENT=2#BASISBETRAG=#").text.has_value());
  // Twenty nines exceed a 64-bit integer; the line must stay text and not turn into a wrapped or
  // cut number of days.
  EXPECT_TRUE(parsePaymentTermsText("#SKONTO#TAGE=99999999999999999999#PROZENT=2#").text.has_value());
}

// Reading differs from inversion where documented: defaults, stated line amounts, strict
// indicators, attachments of type 916 only, dates of eight digits.
TEST(CiiReader, Differences) {
  const std::string text = R"(<rsm:CrossIndustryInvoice xmlns:rsm="urn:r" xmlns:ram="urn:a" xmlns:udt="urn:u">
  <rsm:ExchangedDocument><ram:IssueDateTime><udt:DateTimeString format="102">2025-3-1</udt:DateTimeString></ram:IssueDateTime></rsm:ExchangedDocument>
  <rsm:SupplyChainTradeTransaction>
    <ram:IncludedSupplyChainTradeLineItem>
      <ram:SpecifiedLineTradeSettlement>
        <ram:SpecifiedTradeAllowanceCharge><ram:ChargeIndicator><udt:Indicator>TRUE</udt:Indicator></ram:ChargeIndicator><ram:ActualAmount>1</ram:ActualAmount></ram:SpecifiedTradeAllowanceCharge>
        <ram:SpecifiedTradeSettlementLineMonetarySummation><ram:LineTotalAmount>10.005</ram:LineTotalAmount></ram:SpecifiedTradeSettlementLineMonetarySummation>
      </ram:SpecifiedLineTradeSettlement>
    </ram:IncludedSupplyChainTradeLineItem>
    <ram:ApplicableHeaderTradeAgreement>
      <ram:SellerTradeParty><ram:ID>  </ram:ID><ram:GlobalID>123</ram:GlobalID><ram:Name>S</ram:Name></ram:SellerTradeParty>
      <ram:AdditionalReferencedDocument><ram:IssuerAssignedID>A</ram:IssuerAssignedID><ram:TypeCode>130</ram:TypeCode></ram:AdditionalReferencedDocument>
      <ram:AdditionalReferencedDocument><ram:IssuerAssignedID>B</ram:IssuerAssignedID><ram:TypeCode>916</ram:TypeCode></ram:AdditionalReferencedDocument>
    </ram:ApplicableHeaderTradeAgreement>
    <ram:ApplicableHeaderTradeSettlement>
      <ram:SpecifiedTradeAllowanceCharge><ram:ChargeIndicator><udt:Indicator>false</udt:Indicator></ram:ChargeIndicator><ram:ActualAmount>1</ram:ActualAmount><ram:CategoryTradeTax><ram:CategoryCode>S</ram:CategoryCode></ram:CategoryTradeTax></ram:SpecifiedTradeAllowanceCharge>
    </ram:ApplicableHeaderTradeSettlement>
  </rsm:SupplyChainTradeTransaction>
</rsm:CrossIndustryInvoice>)";
  auto r = readCii(text);
  ASSERT_TRUE(r.ok);
  const auto& inv = r.value;
  // The document has no type code, so the reader supplies 380. Other absent values, such as
  // number, currency and buyer name, become empty strings, and the read still succeeds; reporting
  // them is not the reader's task.
  EXPECT_EQ(inv.typeCode, "380");
  EXPECT_EQ(inv.number, "");
  // The value is not eight digits, so it is passed on as written in spite of format "102" and is
  // not padded or rejected.
  EXPECT_EQ(inv.issueDate, "2025-3-1");
  EXPECT_EQ(inv.currency, "");
  EXPECT_EQ(inv.buyer.name, "");
  EXPECT_EQ(inv.buyer.address.countryCode, "");
  // The blank ID leaves no entry, and the GlobalID without a schemeID is kept with an empty
  // scheme.
  EXPECT_EQ(inv.seller.identifiers, (std::vector<invoice::PartyIdentifier>{{"123", std::nullopt}}));
  ASSERT_EQ(inv.lines.size(), 1u);
  const auto& line = inv.lines[0];
  EXPECT_EQ(line.id, "");
  EXPECT_EQ(line.quantity, "");
  EXPECT_EQ(line.unitCode, "");
  // Category "S" and rate "0" are defaults, since the line has no tax element. The header
  // allowance below names its category but no rate, and gets "0" as well.
  EXPECT_EQ(line.vatCategory, "S");
  EXPECT_EQ(line.vatRate, "0");
  // "TRUE" in capitals is no valid indicator, so the entry is taken neither as a charge nor as an
  // allowance; guessing would change the sign of the amount.
  EXPECT_TRUE(line.charges.empty() && line.allowances.empty());
  // The stated amount keeps all three decimals; rounding here would hide a difference from the
  // calculated one.
  EXPECT_EQ(line.statedNetAmount, "10.005");
  ASSERT_EQ(inv.attachments.size(), 1u);
  EXPECT_EQ(inv.attachments[0].id, "B");
  ASSERT_EQ(inv.allowances.size(), 1u);
  EXPECT_EQ(inv.allowances[0].vatRate, "0");
  EXPECT_FALSE(inv.payment.has_value());
  EXPECT_FALSE(inv.paymentTerms.has_value());
  EXPECT_FALSE(inv.delivery.has_value());
}

// UBL: notes split into subject code and text, "NA" is no order reference, SEPA ids skipped,
// empty identifiers kept.
TEST(UblReader, Differences) {
  const std::string text = R"(<Invoice xmlns="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2" xmlns:cac="urn:c" xmlns:cbc="urn:b">
  <cbc:Note>#AAI#Hinweis</cbc:Note><cbc:Note>#no code#x</cbc:Note>
  <cac:OrderReference><cbc:ID>NA</cbc:ID><cbc:SalesOrderID>S-1</cbc:SalesOrderID></cac:OrderReference>
  <cac:AccountingSupplierParty><cac:Party>
    <cac:PartyIdentification><cbc:ID schemeID="SEPA">DE98ZZZ09999999999</cbc:ID></cac:PartyIdentification>
    <cac:PartyIdentification><cbc:ID/></cac:PartyIdentification>
    <cac:PartyTaxScheme><cbc:CompanyID>12/345</cbc:CompanyID><cac:TaxScheme><cbc:ID>FC</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>
  </cac:Party></cac:AccountingSupplierParty>
  <cac:PaymentMeans><cbc:PaymentMeansCode>59</cbc:PaymentMeansCode><cac:PaymentMandate><cbc:ID>M</cbc:ID></cac:PaymentMandate></cac:PaymentMeans>
</Invoice>)";
  auto r = readUbl(text);
  ASSERT_TRUE(r.ok);
  const auto& inv = r.value;
  // "#AAI#Hinweis" is split into code and text, whereas "no code" between the signs is not
  // accepted as a code and the note stays whole.
  EXPECT_EQ(inv.notes, (std::vector<invoice::InvoiceNote>{{"Hinweis", "AAI"}, {"#no code#x", std::nullopt}}));
  EXPECT_FALSE(inv.orderReference.has_value());
  // Dropping "NA" affects only the order reference; the SalesOrderID in the same element is still
  // read.
  EXPECT_EQ(inv.sellerOrderReference, "S-1");
  EXPECT_EQ(inv.seller.identifiers, (std::vector<invoice::PartyIdentifier>{{"", std::nullopt}}));
  EXPECT_EQ(inv.seller.taxNumber, "12/345");
  ASSERT_TRUE(inv.payment && inv.payment->directDebit);
  // The creditor id comes from the seller's SEPA identification, the one left out of the
  // identifiers above, so the reader has to combine the party with the payment means. The debited
  // account is absent and becomes an empty string.
  EXPECT_EQ(*inv.payment->directDebit, (invoice::DirectDebit{"M", "DE98ZZZ09999999999", ""}));
}

}  // namespace
}  // namespace quittel::xml
