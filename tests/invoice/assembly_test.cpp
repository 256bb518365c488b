/*
 * Checks how loose form values, lines, document adjustments and remembered seller data are
 * combined into one invoice record. Most tests go through buildInvoice, either by the build helper
 * or with a BuildInput filled by hand when a known seller or document allowances are involved; the
 * others convert editor rows to invoice records and back, or read the input from JSON. Results are
 * often compared as dumped JSON text, so key order and absent optional fields count as much as the
 * values. The tests share no state and can run in any order.
 */
#include "invoice/assembly.hpp"

#include <gtest/gtest.h>

#include "util/error.hpp"

using namespace quittel::invoice;
using quittel::Json;

namespace {

// The id "x" is a marker that the build must replace with the line's position, and the VAT
// category stays unset so that any category seen later was derived from the rate and the tax case.
InvoiceLine rated(const char* rate) {
  InvoiceLine l;
  l.id = "x";
  l.name = "Beratung";
  l.quantity = "1";
  l.netPrice = "100";
  l.vatRate = rate;
  return l;
}

// Covers values, lines and exemption text only; tests that need a known seller, allowances or
// charges fill a BuildInput themselves.
BuildResult build(std::map<std::string, std::string> values, std::vector<InvoiceLine> lines = {},
                  OptString exemption = std::nullopt) {
  BuildInput in;
  in.values = std::move(values);
  in.lines = std::move(lines);
  in.exemptionText = std::move(exemption);
  return buildInvoice(in);
}

}  // namespace

// No values and no lines: the defaults of every head field.
TEST(BuildInvoice, EmptyInput) {
  BuildResult r = build({});
  // The full dump also proves absence: an empty lines array is written, while delivery, payment,
  // terms and exemptions must not appear at all.
  EXPECT_EQ(toJson(r).dump(),
            R"({"invoice":{"typeCode":"380","number":"","issueDate":"","currency":"EUR",)"
            R"("seller":{"name":"","address":{"countryCode":"DE"}},"buyer":{"name":"","address":{"countryCode":"DE"}},)"
            R"("lines":[]},"buyerType":"company","sellerIsSmallBusiness":false,"taxCase":"standard"})");
}

// Under "standard" a zero rate makes the line exempt (E) and adds one exemption entry.
TEST(BuildInvoice, StandardCaseZeroRates) {
  // The rate counts as a number, not as text: "0", "00" and "0.00" are all zero, "0.5" begins with
  // a zero but is taxed, and " 19 " is taxed despite its spaces.
  BuildResult r = build({{"taxCase", "standard"}}, {rated("0"), rated("00"), rated("0.00"), rated("0.5"), rated(" 19 ")},
                        std::string("Steuerfrei nach § 4 Nr. 14 UStG"));
  // A fatal check, because the loop below indexes five lines.
  ASSERT_EQ(r.invoice.lines.size(), 5u);
  const char* categories[] = {"E", "E", "E", "S", "S"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(r.invoice.lines[i].vatCategory, categories[i]) << i;
    EXPECT_EQ(r.invoice.lines[i].id, std::to_string(i + 1));
  }
  EXPECT_EQ(r.invoice.lines[3].vatRate, "0.5");
  // Three lines are exempt here, yet they share a single entry.
  ASSERT_EQ(r.invoice.vatExemptions.size(), 1u);
  EXPECT_EQ(r.invoice.vatExemptions[0].category, "E");
  EXPECT_EQ(r.invoice.vatExemptions[0].text, std::optional<std::string>("Steuerfrei nach § 4 Nr. 14 UStG"));
  // Without a zero rate no entry may be added.
  EXPECT_FALSE(build({}, {rated("19")}).invoice.vatExemptions.size());
}

// Every other tax case sets its category and rate 0 on every line, with one exemption entry.
TEST(BuildInvoice, TaxCases) {
  struct Case {
    const char* id;
    const char* category;
  };
  for (const Case& c : {Case{"smallBusiness", "E"}, Case{"reverseCharge", "AE"}, Case{"intraCommunitySupply", "K"},
                        Case{"export", "G"}, Case{"exempt", "E"}, Case{"notSubject", "O"}}) {
    SCOPED_TRACE(c.id);
    // Starting from 19 and 7 shows that the rates are overwritten, not just left at zero.
    BuildResult r = build({{"taxCase", c.id}}, {rated("19"), rated("7")});
    for (const auto& l : r.invoice.lines) {
      EXPECT_EQ(l.vatCategory, c.category);
      EXPECT_EQ(l.vatRate, "0");
    }
    ASSERT_EQ(r.invoice.vatExemptions.size(), 1u);
    EXPECT_EQ(r.invoice.vatExemptions[0].category, c.category);
    // The entry is needed even without a text; the text is then absent rather than empty.
    EXPECT_FALSE(r.invoice.vatExemptions[0].text.has_value());
    EXPECT_EQ(r.taxCase, c.id);
    // The category alone can't decide this flag: "exempt" also yields E but doesn't make the
    // seller a small business.
    EXPECT_EQ(r.sellerIsSmallBusiness, std::string(c.id) == "smallBusiness");
  }
  BuildResult withText = build({{"taxCase", "reverseCharge"}}, {rated("19")}, std::string("Steuerschuldnerschaft"));
  EXPECT_EQ(withText.invoice.vatExemptions[0].text, std::optional<std::string>("Steuerschuldnerschaft"));
  // An empty exemption text is treated like a missing one.
  BuildResult emptyText = build({{"taxCase", "reverseCharge"}}, {rated("19")}, std::string(""));
  EXPECT_FALSE(emptyText.invoice.vatExemptions[0].text.has_value());
  // An unknown tax case falls back to the default instead of failing.
  EXPECT_EQ(build({{"taxCase", "other"}}).taxCase, "standard");
}

// The delivery country: an intra-community supply without one takes the buyer's address (the
// goods go to the buyer); a given delivery country wins in every tax case; otherwise there is
// no delivery address at all.
TEST(BuildInvoice, DeliveryCountry) {
  // The dash stands for a missing delivery as well as for a delivery without an address, so
  // neither can be confused with an empty country code.
  const auto countryOf = [](const BuildResult& r) -> std::string {
    if (!r.invoice.delivery || !r.invoice.delivery->address) return "-";
    return r.invoice.delivery->address->countryCode;
  };
  // Codes are raised to upper case on the way ("fr" gives "FR"). With no buyer country, the
  // buyer's default DE is what the delivery takes over.
  struct Case {
    std::map<std::string, std::string> values;
    const char* country;
  } cases[] = {
      {{{"taxCase", "intraCommunitySupply"}, {"buyer.country", "fr"}}, "FR"},
      {{{"taxCase", "intraCommunitySupply"}}, "DE"},
      {{{"taxCase", "intraCommunitySupply"}, {"buyer.country", "FR"}, {"delivery.country", "be"}}, "BE"},
      {{{"taxCase", "standard"}, {"buyer.country", "FR"}}, "-"},
      {{{"taxCase", "export"}, {"buyer.country", "CH"}, {"delivery.country", "CH"}}, "CH"},
  };
  for (const auto& c : cases) EXPECT_EQ(countryOf(build(c.values)), c.country) << Json(c.values).dump();
  // The buyer's address stands in whole, and the delivery date stays; another country is all a
  // given delivery address holds (nothing else is invented).
  BuildResult r =
      build({{"taxCase", "intraCommunitySupply"}, {"buyer.country", "FR"}, {"buyer.city", "Lyon"}, {"deliveryDate", "2026-03-01"}});
  ASSERT_TRUE(r.invoice.delivery.has_value());
  EXPECT_EQ(toJson(*r.invoice.delivery).dump(), R"({"date":"2026-03-01","address":{"city":"Lyon","countryCode":"FR"}})");
  // Lyon belongs to the French buyer address, so it must not end up beside the given country BE.
  r = build({{"taxCase", "intraCommunitySupply"}, {"buyer.country", "FR"}, {"buyer.city", "Lyon"}, {"delivery.country", "BE"}});
  ASSERT_TRUE(r.invoice.delivery.has_value());
  EXPECT_EQ(toJson(*r.invoice.delivery).dump(), R"({"address":{"countryCode":"BE"}})");
}

// Payment only for a valid IBAN, stored normalised.
TEST(BuildInvoice, PaymentNeedsValidIban) {
  // Differs from the valid IBAN below in the last digit only, so the check digits no longer fit
  // and the whole payment block is left out.
  EXPECT_FALSE(build({{"iban", "DE89 3704 0044 0532 0130 01"}}).invoice.payment.has_value());
  // Spaces and lower case are accepted in both IBAN and BIC; both are stored without spaces in
  // upper case.
  BuildResult r = build({{"iban", " de89 3704 0044 0532 0130 00 "}, {"bic", "cobadeff xxx"}, {"accountName", "Muster"}});
  ASSERT_TRUE(r.invoice.payment.has_value());
  EXPECT_EQ(toJson(*r.invoice.payment).dump(),
            R"({"meansCode":"58","creditTransfers":[{"iban":"DE89370400440532013000","accountName":"Muster","bic":"COBADEFFXXX"}]})");
}

// Buyer type: explicit choice wins, else a valid Leitweg-ID means authority.
TEST(BuildInvoice, BuyerType) {
  // The two references differ only in their check digits: 06 fits and gives an authority, 07
  // doesn't and leaves the default.
  EXPECT_EQ(build({{"buyerReference", "04011000-1234512345-06"}}).buyerType, "authority");
  EXPECT_EQ(build({{"buyerReference", "04011000-1234512345-07"}}).buyerType, "company");
  EXPECT_EQ(build({{"buyerReference", "04011000-1234512345-06"}, {"buyerType", "consumer"}}).buyerType, "consumer");
  // An unknown buyer type is ignored, not passed through.
  EXPECT_EQ(build({{"buyerType", "behoerde"}}).buyerType, "company");
}

// Head fields, parties, delivery and terms from the flat values.
TEST(BuildInvoice, FieldsFromValues) {
  BuildInput in;
  // Several values are meant to lose: type code 999 gives way to 380, the delivery date to the
  // period, and blank payment terms leave just the due date. The period's missing end after the
  // slash becomes an empty string.
  in.values = {{"typeCode", "999"},
               {"number", " RE-1 "},
               {"issueDate", "2025-03-01"},
               {"currency", "chf"},
               {"deliveryPeriod", "2025-02-01/"},
               {"deliveryDate", "2025-02-15"},
               {"dueDate", "2025-03-15"},
               {"orderReference", "B-7"},
               {"customerNumber", "K-100"},
               {"supplierNumber", "L-55"},
               {"seller.name", "Neu GmbH"},
               {"seller.street", "Hauptstr. 1"},
               {"seller.country", "at"},
               {"seller.vatId", "atu 13585627"},
               {"seller.phone", "0301234"},
               {"buyer.name", "Kunde AG"},
               {"buyer.line2", "Haus B"},
               {"buyer.city", "Köln"},
               {"buyer.vatId", "de136 695 976"},
               {"buyer.contact", "Frau Beispiel"},
               {"buyer.email", "rechnung@kunde.de"},
               {"paymentTerms", "   "}};
  // Form values win field by field over this party: name, street, country and VAT ID are replaced,
  // while city, post code and registration stay. The contact is replaced as a whole, so giving
  // only a phone number drops the old name and e-mail.
  Party known;
  known.name = "Alt GmbH";
  known.address.line1 = "Altweg 2";
  known.address.city = "Berlin";
  known.address.postCode = "10115";
  known.vatId = "DE136695976";
  known.taxNumber = "12/345/67890";
  known.legalRegistrationId = "HRB 1";
  known.contact = Contact{std::string("Alt"), std::nullopt, std::string("alt@x.de")};
  in.knownSeller = KnownSeller{known};
  BuildResult r = buildInvoice(in);
  const Invoice& inv = r.invoice;
  EXPECT_EQ(inv.typeCode, "380");
  EXPECT_EQ(inv.number, "RE-1");
  EXPECT_EQ(inv.currency, "CHF");
  EXPECT_EQ(toJson(*inv.delivery).dump(), R"({"period":{"start":"2025-02-01","end":""}})");
  EXPECT_EQ(toJson(*inv.paymentTerms).dump(), R"({"dueDate":"2025-03-15"})");
  EXPECT_EQ(toJson(inv.seller).dump(),
            R"({"name":"Neu GmbH","identifiers":[{"value":"L-55"}],"legalRegistrationId":"HRB 1","vatId":"ATU13585627",)"
            R"("address":{"line1":"Hauptstr. 1","city":"Berlin","postCode":"10115","countryCode":"AT"},"contact":{"phone":"0301234"}})");
  // The buyer's e-mail becomes the electronic address with scheme EM and isn't repeated in the
  // contact.
  EXPECT_EQ(toJson(inv.buyer).dump(),
            R"({"name":"Kunde AG","vatId":"DE136695976","electronicAddress":{"value":"rechnung@kunde.de","scheme":"EM"},)"
            R"("address":{"line2":"Haus B","city":"Köln","countryCode":"DE"},"contact":{"name":"Frau Beispiel"}})");
  // The customer number is returned beside the invoice, not inside it.
  EXPECT_EQ(r.customerNumber, std::optional<std::string>("K-100"));
  EXPECT_EQ(inv.orderReference, std::optional<std::string>("B-7"));
  EXPECT_FALSE(inv.buyerReference.has_value());

  // Without a period the delivery date is used after all.
  BuildResult dateOnly = build({{"deliveryDate", "2025-02-15"}});
  EXPECT_EQ(toJson(*dateOnly.invoice.delivery).dump(), R"({"date":"2025-02-15"})");
}

// Editor lines: German notation in, canonical values out, and back with commas.
TEST(EditorLines, Conversion) {
  // The second argument is a zero-based position, so 2 gives id "3". The blank description is
  // dropped, and "1.234,50 €" becomes "1234.5" without its trailing zero.
  EditorLine e{" Wartung ", "  ", "1,5", "Std.", "1.234,50 €", "19 %"};
  InvoiceLine l = toInvoiceLine(e, 2);
  EXPECT_EQ(toJson(l).dump(),
            R"({"id":"3","name":"Wartung","quantity":"1.5","unitCode":"HUR","netPrice":"1234.5","vatCategory":"S","vatRate":"19"})");
  // An unreadable quantity becomes an empty string, whereas an unknown unit is kept as typed so
  // the user's word isn't lost.
  InvoiceLine odd = toInvoiceLine(EditorLine{"X", "Details", "viel", "Karton", "", ""}, 0);
  EXPECT_EQ(odd.quantity, "");
  EXPECT_EQ(odd.unitCode, "Karton");
  EXPECT_EQ(odd.description, std::optional<std::string>("Details"));
  // A blank unit falls back to C62.
  EXPECT_EQ(toInvoiceLine(EditorLine{"X", "", "1", " ", "1", "7"}, 0).unitCode, "C62");
  // The way back doesn't restore the typed text: the unit stays the code HUR, and the price has
  // neither thousands separator nor trailing zero.
  EditorLine back = toEditorLine(l);
  EXPECT_EQ(back, (EditorLine{"Wartung", "", "1,5", "HUR", "1234,5", "19"}));
}

// The command input record: values must be strings, lines invoice lines.
TEST(BuildInvoice, InputFromJson) {
  BuildInput in = buildInputFromJson(Json::parse(
      R"({"values":{"number":"1","x":null},"lines":[{"id":"9","name":"A","quantity":"1","unitCode":"C62","netPrice":"1","vatCategory":"S","vatRate":"0"}],"knownSeller":{"party":{"name":"S","address":{"countryCode":"DE"}}},"exemptionText":"frei"})"));
  // The null value "x" is skipped rather than rejected, which leaves one entry; a number in the
  // same place throws, as checked below.
  EXPECT_EQ(in.values.size(), 1u);
  EXPECT_EQ(in.lines.size(), 1u);
  EXPECT_EQ(in.knownSeller->party.name, "S");
  EXPECT_THROW(buildInputFromJson(Json::parse(R"({"values":{"number":1}})")), quittel::CommandError);
  EXPECT_THROW(buildInputFromJson(Json::parse(R"({"lines":{}})")), quittel::CommandError);
}

// Allowances and charges on the whole invoice as the editor shows them: German notation, no
// sign; a percentage and base stay only while they give the amount.
TEST(EditorAdjustments, Conversion) {
  // 5 % of 900 is exactly 45, so percentage and base are kept.
  AllowanceCharge discount = toAllowanceCharge(EditorAdjustment{"allowance", " Rabatt 5 % ", "45,00", "19", "5", "900,00"});
  EXPECT_EQ(discount.reason, "Rabatt 5 %");
  EXPECT_EQ(discount.amount, "45");
  EXPECT_EQ(discount.vatRate, "19");
  EXPECT_EQ(discount.percent, "5");
  EXPECT_EQ(discount.baseAmount, "900");
  EXPECT_EQ(toEditorAdjustment(discount, false), (EditorAdjustment{"allowance", "Rabatt 5 %", "45", "19", "5", "900"}));
  // The user changed the amount: the percentage no longer gives it.
  AllowanceCharge changed = toAllowanceCharge(EditorAdjustment{"allowance", "Rabatt", "-40", "19", "5", "900"});
  // The typed minus sign is dropped. As 5 % of 900 is 45 and not 40, percentage and base are both
  // cleared.
  EXPECT_EQ(changed.amount, "40");
  EXPECT_FALSE(changed.percent);
  EXPECT_FALSE(changed.baseAmount);
  // Blank or unreadable fields end up absent here, unlike a line's quantity, which becomes an
  // empty string.
  AllowanceCharge bare = toAllowanceCharge(EditorAdjustment{"charge", "  ", "viel", "", "", ""});
  EXPECT_FALSE(bare.reason);
  EXPECT_FALSE(bare.amount);
  EXPECT_FALSE(bare.vatRate);
  EXPECT_THROW(editorAdjustmentFromJson(Json::parse(R"({"kind":"rebate","amount":"1"})")), quittel::CommandError);
  // JSON carries the amount as typed, comma and zero included; toAllowanceCharge does the
  // conversion.
  EXPECT_EQ(editorAdjustmentFromJson(toJson(EditorAdjustment{"charge", "Versand", "4,90", "19", "", ""})).amount, "4,90");
}

// Document allowances and charges get their categories from the tax case as the lines do; a
// rate 0 under the standard case is exempt and brings the exemption entry.
TEST(BuildInvoice, DocumentAllowancesAndCharges) {
  BuildInput in;
  in.lines = {rated("19")};
  in.allowances = {AllowanceCharge{"5", std::nullopt, std::nullopt, "Rabatt", std::nullopt, std::nullopt, "19"}};
  // The only line is taxed at 19, so the exemption entry expected below can come from this charge
  // alone.
  in.charges = {AllowanceCharge{"4.9", std::nullopt, std::nullopt, "Versand", std::nullopt, std::nullopt, "0"}};
  BuildResult standard = buildInvoice(in);
  ASSERT_EQ(standard.invoice.allowances.size(), 1u);
  EXPECT_EQ(standard.invoice.allowances[0].vatCategory, "S");
  EXPECT_EQ(standard.invoice.charges[0].vatCategory, "E");
  ASSERT_EQ(standard.invoice.vatExemptions.size(), 1u);
  EXPECT_EQ(standard.invoice.vatExemptions[0].category, "E");
  // The same input is built again with another tax case, so the allowance's rate 19 must turn into
  // 0.
  in.values = {{"taxCase", "reverseCharge"}};
  BuildResult reverse = buildInvoice(in);
  EXPECT_EQ(reverse.invoice.allowances[0].vatCategory, "AE");
  EXPECT_EQ(reverse.invoice.allowances[0].vatRate, "0");
  EXPECT_EQ(reverse.invoice.charges[0].vatCategory, "AE");

  BuildInput fromJson = buildInputFromJson(Json::parse(
      R"({"allowances":[{"amount":"5","reason":"Rabatt","vatRate":"19"}],"charges":[{"amount":"4.9"}]})"));
  EXPECT_EQ(fromJson.allowances.size(), 1u);
  EXPECT_EQ(fromJson.charges.size(), 1u);
  EXPECT_THROW(buildInputFromJson(Json::parse(R"({"charges":{}})")), quittel::CommandError);
  // An array isn't enough; its elements must be objects too.
  EXPECT_THROW(buildInputFromJson(Json::parse(R"({"charges":[1]})")), quittel::CommandError);
}
