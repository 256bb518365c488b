#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/xml/test_support.hpp"
#include "xml/writers.hpp"

namespace quittel::xml {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace testing;

const std::vector<std::string> kCiiFormats = {"zugferd-en16931", "zugferd-extended", "zugferd-xrechnung", "xrechnung-cii"};

std::string cii(const invoice::Invoice& inv, const std::string& format = "xrechnung-cii") {
  auto r = writeCii(inv, specFor(format));
  EXPECT_TRUE(r.ok);
  return r.value;
}

std::string ubl(const invoice::Invoice& inv) {
  auto r = writeUbl(inv, specFor("xrechnung-ubl"));
  EXPECT_TRUE(r.ok);
  return r.value;
}

std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
  return n;
}

// Every writer output for every tax case and document shape is valid against the official
// schema of its format (CII D16B, Factur-X EN16931 and EXTENDED, UBL Invoice and CreditNote).
TEST(Writers, VariedInvoicesAreSchemaValid) {
  for (const auto& [name, inv] : variedInvoices()) {
    for (const auto& format : kCiiFormats) {
      auto r = writeCii(inv, specFor(format));
      ASSERT_TRUE(r.ok) << name << " " << format;
      auto errors = schemaErrors(format, r.value);
      // Limits of the syntax itself: CII D16B takes one preceding invoice, Factur-X EXTENDED
      // one discount term. The writer still writes every value (nothing is dropped silently);
      // the schema step reports it.
      const bool d16b = format == "xrechnung-cii" || format == "zugferd-xrechnung";
      if (d16b && inv.precedingInvoices.size() > 1) {
        ASSERT_EQ(errors.size(), 1u) << name << " " << format;
        EXPECT_THAT(errors[0], HasSubstr("InvoiceReferencedDocument': This element is not expected"));
        continue;
      }
      if (format == "zugferd-extended" && inv.paymentTerms && inv.paymentTerms->cashDiscounts.size() > 1) {
        ASSERT_EQ(errors.size(), 1u) << name << " " << format;
        EXPECT_THAT(errors[0], HasSubstr("ApplicableTradePaymentDiscountTerms': This element is not expected"));
        continue;
      }
      EXPECT_TRUE(errors.empty()) << name << " " << format << ": " << ::testing::PrintToString(errors) << "\n" << r.value;
    }
    auto r = writeUbl(inv, specFor("xrechnung-ubl"));
    ASSERT_TRUE(r.ok) << name;
    auto errors = schemaErrors("xrechnung-ubl", r.value);
    EXPECT_TRUE(errors.empty()) << name << " ubl: " << ::testing::PrintToString(errors) << "\n" << r.value;
  }
}

// The exact bytes of a small CII and a small UBL invoice (reviewed once, then kept). Run with
// QUITTEL_UPDATE_GOLDEN=1 to rewrite the files after an intended change.
TEST(Writers, GoldenFiles) {
  const std::string dir = std::string(QUITTEL_SOURCE_DIR) + "/tests/xml/fixtures/";
  const std::vector<std::pair<std::string, std::string>> cases = {{"small_cii.xml", cii(smallInvoice())},
                                                                  {"small_ubl.xml", ubl(smallInvoice())}};
  for (const auto& [file, xml] : cases) {
    if (std::getenv("QUITTEL_UPDATE_GOLDEN")) {
      std::ofstream(dir + file, std::ios::binary) << xml;
    }
    EXPECT_EQ(xml, readText(dir + file)) << file;
  }
}

// A failing calculation is passed on unchanged and nothing is written.
TEST(Writers, CalculationFailureIsPassedOn) {
  auto inv = smallInvoice();
  inv.lines[0].netPrice = "10,50";
  for (const auto& r : {writeCii(inv, specFor("xrechnung-cii")), writeUbl(inv, specFor("xrechnung-ubl"))}) {
    ASSERT_FALSE(r.ok);
    EXPECT_TRUE(r.value.empty());
    ASSERT_EQ(r.error.size(), 1u);
    EXPECT_EQ(r.error[0].ruleId, "CALC-NUMBER");
    EXPECT_EQ(r.error[0].message, "Einzelpreis: „10,50“ ist keine gültige Zahl.");
  }
}

// Structural elements stay, optional ones vanish; values are written in plain notation.
TEST(CiiWriter, StructureAndValueFormats) {
  auto inv = smallInvoice();
  inv.lines[0].vatRate = "19.00";
  inv.lines[0].quantity = "2.500";
  inv.notes = {{"   ", std::nullopt}, {" A ", std::nullopt}};
  inv.seller.name = "A & B\x07 GmbH";
  std::string xml = cii(inv);
  EXPECT_THAT(xml, HasSubstr("\n    <ram:ApplicableHeaderTradeDelivery/>\n"));
  EXPECT_THAT(xml, HasSubstr("<ram:RateApplicablePercent>19</ram:RateApplicablePercent>"));
  EXPECT_THAT(xml, HasSubstr("<ram:BilledQuantity unitCode=\"HUR\">2.5</ram:BilledQuantity>"));
  EXPECT_THAT(xml, HasSubstr("<ram:IssueDateTime>\n      <udt:DateTimeString format=\"102\">20250331</udt:DateTimeString>"));
  EXPECT_EQ(count(xml, "<ram:IncludedNote>"), 1u);
  EXPECT_THAT(xml, HasSubstr("<ram:Content> A </ram:Content>"));
  EXPECT_THAT(xml, HasSubstr("<ram:Name>A &amp; B GmbH</ram:Name>"));
  EXPECT_THAT(xml, Not(HasSubstr("TotalPrepaidAmount")));
  EXPECT_THAT(xml, Not(HasSubstr("RoundingAmount")));
  EXPECT_THAT(xml, Not(HasSubstr("BasisQuantity")));
  EXPECT_THAT(xml, HasSubstr("<ram:DuePayableAmount>284.11</ram:DuePayableAmount>"));
  EXPECT_THAT(xml, HasSubstr("<ram:TaxTotalAmount currencyID=\"EUR\">45.36</ram:TaxTotalAmount>"));
  // The contact e-mail becomes the electronic address when the party has none.
  EXPECT_THAT(xml, HasSubstr("<ram:URIID schemeID=\"EM\">rechnung@muster.example</ram:URIID>"));
}

// Price base quantity 10 goes into the net and the gross price with the line's unit; the
// gross-to-net discount is written in plain notation.
TEST(CiiWriter, PriceDetails) {
  std::string xml = cii(fullInvoice());
  EXPECT_THAT(xml, HasSubstr("<ram:GrossPriceProductTradePrice>\n"
                             "          <ram:ChargeAmount>500</ram:ChargeAmount>\n"
                             "          <ram:BasisQuantity unitCode=\"C62\">10</ram:BasisQuantity>\n"
                             "          <ram:AppliedTradeAllowanceCharge>\n"
                             "            <ram:ChargeIndicator>\n"
                             "              <udt:Indicator>false</udt:Indicator>\n"
                             "            </ram:ChargeIndicator>\n"
                             "            <ram:ActualAmount>50</ram:ActualAmount>\n"));
  EXPECT_THAT(xml, HasSubstr("<ram:NetPriceProductTradePrice>\n"
                             "          <ram:ChargeAmount>450</ram:ChargeAmount>\n"
                             "          <ram:BasisQuantity unitCode=\"C62\">10</ram:BasisQuantity>\n"));
  EXPECT_THAT(xml, HasSubstr("<ram:ID schemeID=\"VA\">DE123456789</ram:ID>"));
  EXPECT_THAT(xml, HasSubstr("<ram:IBANID>DE02120300000000202051</ram:IBANID>"));
  EXPECT_THAT(xml, HasSubstr("<ram:Name>Project reference</ram:Name>"));
  EXPECT_THAT(xml, HasSubstr("<ram:TotalPrepaidAmount>50.00</ram:TotalPrepaidAmount>"));
}

// Category O: no VAT ids (VA) for either party, no line or allowance rates, breakdown rate
// "0", and the seller's tax number still written (FC).
TEST(CiiWriter, CategoryO) {
  std::string xml = cii(taxCaseInvoice("notSubject"));
  EXPECT_THAT(xml, Not(HasSubstr("schemeID=\"VA\"")));
  EXPECT_THAT(xml, HasSubstr("<ram:ID schemeID=\"FC\">30/123/45678</ram:ID>"));
  EXPECT_EQ(count(xml, "<ram:RateApplicablePercent>"), 1u);
  EXPECT_THAT(xml, HasSubstr("<ram:CategoryCode>O</ram:CategoryCode>\n"
                             "        <ram:ExemptionReasonCode>VATEX-EU-O</ram:ExemptionReasonCode>\n"
                             "        <ram:RateApplicablePercent>0</ram:RateApplicablePercent>"));
}

// EXTENDED repeats the breakdown's exemption reason and code on every line (and document
// allowance or charge) of that category, so that its VAT-breakdown checks find the lines; the
// other profiles have no such elements on lines.
TEST(CiiWriter, ExemptionOnExtendedLines) {
  const auto inv = taxCaseInvoice("intraCommunitySupply");
  const std::size_t taxed = inv.lines.size() + inv.allowances.size() + inv.charges.size();
  ASSERT_GT(inv.lines.size(), 1u);
  const std::string extended = cii(inv, "zugferd-extended");
  // Each taxed item, and the breakdown.
  EXPECT_EQ(count(extended, "<ram:ExemptionReasonCode>VATEX-EU-IC</ram:ExemptionReasonCode>"), taxed + 1) << extended;
  EXPECT_EQ(count(extended, "<ram:ExemptionReason>Innergemeinschaftliche Lieferung</ram:ExemptionReason>"), taxed + 1);
  for (const char* format : {"zugferd-en16931", "xrechnung-cii"}) {
    EXPECT_EQ(count(cii(inv, format), "<ram:ExemptionReasonCode>VATEX-EU-IC</ram:ExemptionReasonCode>"), 1u) << format;
  }
  // Categories without exemption get none.
  EXPECT_THAT(cii(taxCaseInvoice("standard"), "zugferd-extended"), Not(HasSubstr("ExemptionReason")));
}

// Cash discounts: "#SKONTO#" lines in the description, except for EXTENDED, which writes
// discount terms and keeps the text unchanged.
TEST(CiiWriter, PaymentTermsPerFormat) {
  auto inv = smallInvoice();
  inv.paymentTerms = invoice::PaymentTerms{" Zahlbar sofort. ", std::nullopt, {invoice::CashDiscount{14, "2", "100"}}};
  EXPECT_THAT(cii(inv, "zugferd-en16931"),
              HasSubstr("<ram:Description>Zahlbar sofort.\n#SKONTO#TAGE=14#PROZENT=2.00#BASISBETRAG=100.00#\n</ram:Description>"));
  std::string extended = cii(inv, "zugferd-extended");
  EXPECT_THAT(extended, HasSubstr("<ram:Description> Zahlbar sofort. </ram:Description>"));
  EXPECT_THAT(extended, HasSubstr("<ram:ApplicableTradePaymentDiscountTerms>\n"
                                  "          <ram:BasisPeriodMeasure unitCode=\"DAY\">14</ram:BasisPeriodMeasure>\n"
                                  "          <ram:BasisAmount>100.00</ram:BasisAmount>\n"
                                  "          <ram:CalculationPercent>2</ram:CalculationPercent>\n"));

  EXPECT_EQ(paymentTermsText({std::nullopt, std::nullopt, {invoice::CashDiscount{14, "2", "100"}}}),
            "#SKONTO#TAGE=14#PROZENT=2.00#BASISBETRAG=100.00#\n");
  EXPECT_EQ(paymentTermsText({"  ", std::nullopt, {}}), std::nullopt);
  EXPECT_EQ(paymentTermsText({"T", std::nullopt, {invoice::CashDiscount{7, "x", "y"}, invoice::CashDiscount{0, "1.555", std::nullopt}}}),
            "T\n#SKONTO#TAGE=7#PROZENT=0.00#\n#SKONTO#TAGE=0#PROZENT=1.56#\n");
}

// Type code 381 is a CreditNote with credited quantities and no due date; 384 stays an Invoice.
TEST(UblWriter, CreditNoteAndCorrection) {
  auto inv = fullInvoice();
  inv.typeCode = "381";
  std::string xml = ubl(inv);
  EXPECT_THAT(xml, HasSubstr("<CreditNote xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2\" "
                             "xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\" "
                             "xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">"));
  EXPECT_THAT(xml, HasSubstr("<cac:CreditNoteLine>"));
  EXPECT_THAT(xml, HasSubstr("<cbc:CreditedQuantity unitCode=\"C62\">3</cbc:CreditedQuantity>"));
  EXPECT_THAT(xml, HasSubstr("<cbc:CreditNoteTypeCode>381</cbc:CreditNoteTypeCode>"));
  EXPECT_THAT(xml, Not(HasSubstr("DueDate")));
  EXPECT_THAT(xml, Not(HasSubstr("ProjectReference")));
  EXPECT_THAT(xml, HasSubstr("<cac:AdditionalDocumentReference>\n    <cbc:ID>PRJ-99</cbc:ID>\n"
                             "    <cbc:DocumentTypeCode>50</cbc:DocumentTypeCode>"));

  inv.typeCode = "384";
  xml = ubl(inv);
  EXPECT_THAT(xml, HasSubstr("<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\""));
  EXPECT_THAT(xml, HasSubstr("<cbc:DueDate>2025-04-30</cbc:DueDate>"));
  EXPECT_THAT(xml, HasSubstr("<cac:ProjectReference>\n    <cbc:ID>PRJ-99</cbc:ID>"));
}

// Notes with subject code, "NA" order reference, VAT and tax number schemes, SEPA creditor id.
TEST(UblWriter, FormatDifferences) {
  auto inv = fullInvoice();
  inv.notes = {{"X", "AAI"}};
  inv.orderReference.reset();
  inv.seller.vatId.reset();
  inv.payment = invoice::Payment{"59", std::nullopt, {}, invoice::DirectDebit{"M-1", "DE98ZZZ09999999999", "DE75 5121 0800 1245 1261 99"}};
  std::string xml = ubl(inv);
  EXPECT_THAT(xml, HasSubstr("<cbc:Note>#AAI#X</cbc:Note>"));
  EXPECT_THAT(xml, HasSubstr("<cac:OrderReference>\n    <cbc:ID>NA</cbc:ID>\n    <cbc:SalesOrderID>AB-2025-17</cbc:SalesOrderID>"));
  EXPECT_THAT(xml, HasSubstr("<cac:PartyTaxScheme>\n        <cbc:CompanyID>30/123/45678</cbc:CompanyID>\n"
                             "        <cac:TaxScheme>\n          <cbc:ID>FC</cbc:ID>"));
  EXPECT_EQ(count(xml, "<cbc:ID>VAT</cbc:ID>\n        </cac:TaxScheme>\n      </cac:PartyTaxScheme>"), 1u);  // buyer only
  EXPECT_THAT(xml, HasSubstr("<cbc:ID schemeID=\"SEPA\">DE98ZZZ09999999999</cbc:ID>"));
  EXPECT_THAT(xml, HasSubstr("<cac:PayerFinancialAccount>\n        <cbc:ID>DE75512108001245126199</cbc:ID>"));
  // Charges before allowances on both levels.
  EXPECT_LT(xml.find("<cbc:AllowanceChargeReason>Fracht"), xml.find("<cbc:AllowanceChargeReason>Treuerabatt"));
  EXPECT_LT(xml.find("<cbc:AllowanceChargeReason>Verpackung"), xml.find("<cbc:AllowanceChargeReason>Mengenrabatt"));
  // Price discount with two decimals, gross price plain.
  EXPECT_THAT(xml, HasSubstr("<cbc:Amount currencyID=\"EUR\">50.00</cbc:Amount>\n"
                             "        <cbc:BaseAmount currencyID=\"EUR\">500</cbc:BaseAmount>"));
  EXPECT_THAT(xml, HasSubstr("<cbc:Note>Zahlbar innerhalb von 30 Tagen.\n#SKONTO#TAGE=14#PROZENT=2.00#BASISBETRAG=100.00#\n</cbc:Note>"));

  inv.currency = "";
  xml = ubl(inv);
  EXPECT_THAT(xml, HasSubstr("<cbc:PayableAmount>"));
  EXPECT_THAT(xml, Not(HasSubstr("currencyID")));
}

}  // namespace
}  // namespace quittel::xml
