// A recognised invoice with a discount and a shipping charge on the whole invoice, completed as
// the review editor completes it and generated with the official rule pack: the e-invoice's
// totals are the ones the document prints.
#include <gtest/gtest.h>

#include <filesystem>

#include "invoice/assembly.hpp"
#include "recognition/fields.hpp"
#include "rulepack/rule_pack.hpp"
#include "tests/recognition/pdf_lines.hpp"
#include "validation/pipeline_generate.hpp"
#include "validation/schematron.hpp"

using namespace quittel::validation;
namespace inv = quittel::invoice;
namespace rec = quittel::recognition;
namespace stdfs = std::filesystem;

namespace {

// Runs one invoice from positioned text lines through recognition, the editor conversions,
// buildInvoice and generateInvoice, and checks the amounts after recognition and again after
// generation. The fixture loads the rule pack once into a static pointer, which generate() reads
// through callbacks, so the pack must be loaded before a test body runs. The test checks list
// sizes and optional results with ASSERT before it indexes or dereferences them.
const stdfs::path kShared = QUITTEL_SHARED_DIR;

// The line table and its sums: 900,00 of lines, 5 % discount, shipping, 19 % VAT.
rec::SourceDocument discountAndShipping() {
  // Each cell is a text with its left and right x position. The figures must stay consistent when
  // edited: 800,00 + 100,00 = 900,00; less 45,00 plus 12,00 gives 867,00; 19 % of that is 164,73,
  // and together they make 1.031,73.
  return rec::pdfLines({
      {{"Pos", 50, 65}, {"Beschreibung", 100, 160}, {"Menge", 330, 360}, {"Preis", 420, 450}, {"Betrag", 500, 530}},
      {{"1", 50, 55}, {"Beratung", 100, 140}, {"10", 345, 355}, {"Std", 357, 370}, {"80,00", 425, 450},
       {"800,00", 500, 530}},
      {{"2", 50, 55}, {"Schulungsunterlagen", 100, 190}, {"4", 350, 355}, {"25,00", 425, 450}, {"100,00", 500, 530}},
      {{"Summe", 300, 330}, {"Positionen", 333, 380}, {"900,00", 500, 530}},
      {{"Rabatt", 300, 330}, {"5", 333, 340}, {"%", 342, 348}, {"-45,00", 500, 530}},
      {{"Versand", 300, 340}, {"12,00", 505, 530}},
      {{"Summe", 300, 330}, {"netto", 333, 360}, {"867,00", 500, 530}},
      {{"USt.", 300, 320}, {"19", 323, 333}, {"%", 335, 341}, {"164,73", 500, 530}},
      {{"Gesamtbetrag", 300, 360}, {"1.031,73", 495, 530}},
  });
}

class RecognizedAdjustments : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without a manifest, pack_ stays null and SetUp skips each test instead of letting load fail.
    if (!stdfs::exists(kShared / "rulepack/manifest.json")) return;
    pack_ = quittel::rulepack::load(kShared / "rulepack");
  }
  void SetUp() override {
    if (!pack_) GTEST_SKIP() << "rule pack not installed";
  }
  // Dereferences pack_ unchecked, so it relies on the skip in SetUp. The engine gets the same read
  // callback as the generator, so both draw on one pack. The fixed last argument keeps runs
  // independent of the clock.
  static GenerateResult generate(const inv::IssueRequest& r) {
    const RulepackAccess access{[] { return pack_->manifestText(); },
                                [](const std::string& p) { return pack_->read(p); }};
    EngineResults engine(access.read);
    return generateInvoice(access, r, engine, 1767225600);
  }
  // Static because SetUpTestSuite and generate() are static and the loaded pack is shared by the
  // suite.
  static inline std::shared_ptr<quittel::rulepack::RulePack> pack_;
};

}  // namespace

TEST_F(RecognizedAdjustments, TotalsAsPrintedInValidXRechnung) {
  const rec::Recognition r = rec::recognizeInvoice(discountAndShipping());
  ASSERT_EQ(r.lines.size(), 2u);
  ASSERT_EQ(r.invoice.allowances.size(), 1u);
  ASSERT_EQ(r.invoice.charges.size(), 1u);
  const auto& discount = r.invoice.allowances[0];
  EXPECT_EQ(discount.reason, "Rabatt 5 %");
  // The document prints -45,00, but the amount is expected without a sign: being in allowances
  // already marks it as a deduction.
  EXPECT_EQ(discount.amount, "45.00");
  EXPECT_EQ(discount.percent, "5");  // 5 % of the lines' 900,00
  EXPECT_EQ(discount.baseAmount, "900.00");
  // The discount row prints no VAT rate; the only one in the document is the 19 % of the USt. row.
  EXPECT_EQ(discount.vatRate, "19");
  EXPECT_EQ(r.invoice.charges[0].reason, "Versand");
  EXPECT_EQ(r.invoice.charges[0].amount, "12.00");
  // Only a sum mismatch fails here; other recognition findings are tolerated.
  for (const auto& f : r.findings) {
    EXPECT_NE(f.ruleId, "RECOG-SUM-MISMATCH") << f.message;
  }
  for (const auto& f : rec::checkStatedTotals(r.invoice, r.stated)) ADD_FAILURE() << f.ruleId << ": " << f.message;

  // The review: the recognised values, what the user completes, the lines and the allowances
  // and charges as the editor shows and hands them back.
  inv::BuildInput in;
  for (const auto& [key, field] : r.fields) {
    // The lines are handed over separately through in.lines below.
    if (key != "lines") in.values[key] = field.value;
  }
  const std::map<std::string, std::string> completed = {
      {"number", "R-2026-0311"}, {"issueDate", "2026-03-02"}, {"deliveryDate", "2026-02-27"},
      {"dueDate", "2026-03-16"}, {"buyerReference", "04011000-12345-03"},
      {"seller.name", "Schulungsbüro Lindner"}, {"seller.street", "Marktstraße 4"}, {"seller.postCode", "04109"},
      {"seller.city", "Leipzig"}, {"seller.country", "DE"}, {"seller.vatId", "DE123456788"},
      {"seller.contact", "Eva Lindner"}, {"seller.phone", "+49 341 654321"}, {"seller.email", "rechnung@lindner.example"},
      {"buyer.name", "Stadtverwaltung Musterstadt"}, {"buyer.street", "Rathausplatz 1"}, {"buyer.postCode", "12345"},
      {"buyer.city", "Musterstadt"}, {"buyer.country", "DE"}, {"buyer.email", "eingang@musterstadt.example"},
      {"iban", "DE89370400440532013000"}};
  // Runs after the recognised values are copied, so a completed value replaces a recognised one
  // under the same key.
  for (const auto& [key, value] : completed) in.values[key] = value;
  for (std::size_t i = 0; i < r.invoice.lines.size(); ++i) {
    in.lines.push_back(inv::toInvoiceLine(inv::toEditorLine(r.invoice.lines[i]), i));
  }
  // The flag tells the editor conversion which kind it gets: false for allowances, true for
  // charges.
  for (const auto& a : r.invoice.allowances) in.allowances.push_back(inv::toAllowanceCharge(inv::toEditorAdjustment(a, false)));
  for (const auto& c : r.invoice.charges) in.charges.push_back(inv::toAllowanceCharge(inv::toEditorAdjustment(c, true)));
  inv::Party seller;
  // The seller's electronic address comes in through the known seller, not through in.values.
  seller.electronicAddress = inv::ElectronicAddress{"rechnung@lindner.example", "EM"};
  in.knownSeller = inv::KnownSeller{seller};
  const inv::BuildResult built = inv::buildInvoice(in);
  ASSERT_EQ(built.invoice.allowances.size(), 1u);
  ASSERT_EQ(built.invoice.charges.size(), 1u);
  EXPECT_EQ(built.invoice.allowances[0].reason, "Rabatt 5 %");
  EXPECT_EQ(built.invoice.allowances[0].percent, "5");
  EXPECT_EQ(built.invoice.allowances[0].vatCategory, "S");
  EXPECT_EQ(built.invoice.charges[0].vatRate, "19");

  // Both syntaxes are generated from the same built invoice, so they must give identical totals.
  for (const std::string format : {"xrechnung-cii", "xrechnung-ubl"}) {
    SCOPED_TRACE(format);
    inv::IssueRequest request;
    request.invoice = built.invoice;
    request.format = format;
    request.buyerType = built.buyerType;
    request.sellerIsSmallBusiness = built.sellerIsSmallBusiness;
    const GenerateResult g = generate(request);
    std::string blocking;
    for (const auto& f : g.findings) {
      // Warnings are let through; the text of anything more severe is collected so that a failure
      // shows its cause.
      if (f.severity != inv::Severity::Warning) blocking += f.ruleId + ": " + f.message + "\n";
    }
    EXPECT_TRUE(g.ok) << blocking;
    EXPECT_EQ(blocking, "");
    ASSERT_TRUE(g.calculation);
    const auto& totals = g.calculation->totals;
    EXPECT_EQ(totals.lineNetTotal, "900.00");
    EXPECT_EQ(totals.allowanceTotal, "45.00");
    EXPECT_EQ(totals.chargeTotal, "12.00");
    // 900.00 - 45.00 + 12.00, the base for the 164.73 of VAT.
    EXPECT_EQ(totals.taxExclusive, "867.00");
    EXPECT_EQ(totals.taxTotal, "164.73");
    EXPECT_EQ(totals.taxInclusive, "1031.73");
    ASSERT_TRUE(g.xml);
    // The reasons must reach the XML as well, not just the amounts.
    EXPECT_NE(g.xml->find("Rabatt 5 %"), std::string::npos);
    EXPECT_NE(g.xml->find("Versand"), std::string::npos);
  }
}
