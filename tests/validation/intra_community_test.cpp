// An intra-community supply assembled from the review editor's values, generated in every
// format with the official rule pack (Schematron run by the rule engine).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "invoice/assembly.hpp"
#include "rulepack/rule_pack.hpp"
#include "validation/pipeline_generate.hpp"
#include "validation/schematron.hpp"

using namespace quittel::validation;
namespace inv = quittel::invoice;
namespace stdfs = std::filesystem;

namespace {

// The folder is fixed at compile time through the macro, so the tests find the shared files from
// any working directory as long as the macro holds an absolute path.
const stdfs::path kShared = QUITTEL_SHARED_DIR;

// What a German seller types for goods sold to a French business, both with VAT ids; the
// editor has no delivery address.
inv::BuildResult frenchSupply() {
  inv::BuildInput in;
  in.values = {
      {"taxCase", "intraCommunitySupply"},
      {"number", "R-2026-0107"},
      {"issueDate", "2026-03-02"},
      {"deliveryDate", "2026-02-27"},
      {"dueDate", "2026-03-16"},
      {"paymentTerms", "Zahlbar innerhalb von 14 Tagen ohne Abzug."},
      {"seller.name", "Holzwerkstatt Berger GmbH"},
      {"seller.street", "Am Sägewerk 3"},
      {"seller.postCode", "79098"},
      {"seller.city", "Freiburg"},
      {"seller.country", "DE"},
      {"seller.vatId", "DE123456788"},
      {"seller.contact", "Jonas Berger"},
      {"seller.phone", "+49 761 123456"},
      {"seller.email", "rechnung@berger.example"},
      {"buyer.name", "Atelier Lumière SARL"},
      {"buyer.street", "12 Rue de la République"},
      {"buyer.postCode", "69002"},
      {"buyer.city", "Lyon"},
      {"buyer.country", "FR"},
      {"buyer.vatId", "FR40303265045"},
      {"buyer.email", "factures@lumiere.example"},
      {"iban", "DE89370400440532013000"},
      {"bic", "COBADEFFXXX"},
      {"accountName", "Holzwerkstatt Berger GmbH"},
  };
  // The stored seller holds nothing but the electronic address; name, street, VAT id and contact
  // are given as typed values above.
  inv::Party seller;
  seller.electronicAddress = inv::ElectronicAddress{"rechnung@berger.example", "EM"};
  in.knownSeller = inv::KnownSeller{seller};
  in.exemptionText = "Steuerfreie innergemeinschaftliche Lieferung (§ 4 Nr. 1 Buchst. b, § 6a UStG)";
  // Quantities and prices stay text as in the editor. The net sum is 2 x 890.00 + 8 x 145.50 =
  // 1780.00 + 1164.00 = 2944.00.
  for (const auto& [name, quantity, price] : {std::tuple{"Eichentisch, massiv", "2", "890.00"},
                                              std::tuple{"Stuhl Eiche", "8", "145.50"}}) {
    inv::InvoiceLine line;
    line.name = name;
    line.quantity = quantity;
    line.unitCode = "C62";
    line.netPrice = price;
    // The rate is 19 although the supply is exempt. The tax case has to win over it, or the
    // payable total checked in the test would carry VAT on top of 2944.00.
    line.vatRate = "19";
    in.lines.push_back(line);
  }
  return inv::buildInvoice(in);
}

// Loads the rule pack once for the suite and shares it through a static pointer, which stays null
// when no pack is installed.
class IntraCommunity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Returning early is no failure here: pack_ stays null and SetUp then skips the test.
    if (!stdfs::exists(kShared / "rulepack/manifest.json")) return;
    pack_ = quittel::rulepack::load(kShared / "rulepack");
  }
  void SetUp() override {
    // GTEST_SKIP in SetUp keeps the test body from running, so generate() can dereference pack_
    // without a check of its own.
    if (!pack_) GTEST_SKIP() << "rule pack not installed";
  }
  static GenerateResult generate(const inv::IssueRequest& r) {
    // The lambdas need no capture because pack_ is static. The access object is declared before
    // the engine and so outlives it during the call.
    const RulepackAccess access{[] { return pack_->manifestText(); },
                                [](const std::string& p) { return pack_->read(p); }};
    EngineResults engine(access.read);
    return generateInvoice(access, r, engine, 1767225600);
  }
  static inline std::shared_ptr<quittel::rulepack::RulePack> pack_;
};

}  // namespace

// Without a delivery address the buyer's country stands in as the delivery country, so the
// pre-checks and every official rule pass (BR-IC-12 needs BT-80) in all five formats.
TEST_F(IntraCommunity, FrenchBuyerIssuesValidInEveryFormat) {
  const inv::BuildResult built = frenchSupply();
  // The next line dereferences both the delivery and its address, so the test must stop here if
  // either is missing.
  ASSERT_TRUE(built.invoice.delivery && built.invoice.delivery->address);
  EXPECT_EQ(built.invoice.delivery->address->countryCode, "FR");
  for (const std::string format :
       {"xrechnung-cii", "xrechnung-ubl", "zugferd-en16931", "zugferd-extended", "zugferd-xrechnung"}) {
    SCOPED_TRACE(format);
    inv::IssueRequest request;
    request.invoice = built.invoice;
    request.format = format;
    request.buyerType = built.buyerType;
    request.sellerIsSmallBusiness = built.sellerIsSmallBusiness;
    const GenerateResult g = generate(request);
    // Errors and fatal findings are gathered as text, so that a failed check prints the rules that
    // blocked the format. Warnings are tolerated.
    std::string blocking;
    for (const auto& f : g.findings) {
      if (f.severity != inv::Severity::Warning) blocking += f.ruleId + ": " + f.message + "\n";
    }
    EXPECT_TRUE(g.ok) << blocking;
    EXPECT_EQ(blocking, "");
    ASSERT_TRUE(g.xml);
    // Of the five formats one is written in UBL; the other four are searched for the CII element.
    const bool ubl = format == "xrechnung-ubl";
    EXPECT_NE(g.xml->find(ubl ? "<cbc:IdentificationCode>FR</cbc:IdentificationCode>" : "<ram:CountryID>FR</ram:CountryID>"),
              std::string::npos);
    ASSERT_TRUE(g.calculation);
    EXPECT_EQ(g.calculation->totals.payable, "2944.00");
  }
}
