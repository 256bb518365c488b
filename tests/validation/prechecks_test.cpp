/*
 * Tests the checks that run on an invoice before any XML exists, together with their messages, the
 * extra German rules for XRechnung and the code list lookups. The tests start from validInvoice(),
 * which raises no finding, and change a few fields, so whatever appears comes from the change. The
 * large table compares the full list of rule ids in order, which also catches findings that should
 * not be there. A second test looks at wording, fields, severity and legal reference of selected
 * findings. Apart from the last test, the code lists are a small set defined here.
 */
#include "validation/prechecks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "util/error.hpp"

using namespace quittel::validation;
using quittel::Json;
using quittel::invoice::AllowanceCharge;
using quittel::invoice::Contact;
using quittel::invoice::CreditTransfer;
using quittel::invoice::Delivery;
using quittel::invoice::DirectDebit;
using quittel::invoice::InvoiceLine;
using quittel::invoice::Payment;
using quittel::invoice::PaymentTerms;
using quittel::invoice::Period;
using quittel::invoice::PrecedingInvoice;
using quittel::invoice::VatExemption;

namespace {

// The lists hold little more than the tests need. CH and US are countries outside the EU list, GR
// is in it for the case with the Greek VAT prefix EL, and payment code 97 is left out so that a
// test can use it as unknown.
CodeLists testLists() {
  return CodeLists::fromJson(Json::parse(R"({
    "units":[{"code":"C62","name":"one"},{"code":"HUR","name":"hour"}],
    "countries":[{"code":"DE"},{"code":"AT"},{"code":"FR"},{"code":"CH"},{"code":"US"},{"code":"GR"}],
    "currencies":[{"code":"EUR"},{"code":"CHF"}],
    "vatex":[{"code":"VATEX-EU-AE"},{"code":"VATEX-EU-IC"},{"code":"VATEX-EU-G"},{"code":"VATEX-EU-O"}],
    "paymentMeans":[{"code":"30"},{"code":"58"},{"code":"59"}],
    "euCountries":["DE","AT","FR","GR"]})"));
}

// An invoice that passes every pre-check.
Invoice validInvoice() {
  // Type code, currency and the seller's country are not set and keep the defaults of the invoice
  // type. The amounts are 2 x 90 = 180.00 net, 34.20 VAT at 19 percent and 214.20 in total, which
  // the prepaid case below relies on. A change here can shift the expected rules of many cases.
  Invoice inv;
  inv.number = "RE-2025-001";
  inv.issueDate = "2025-03-01";
  inv.seller.name = "Muster GmbH";
  inv.seller.address.line1 = "Hauptstr. 1";
  inv.seller.address.city = "Berlin";
  inv.seller.address.postCode = "10115";
  inv.seller.vatId = "DE136695976";
  inv.seller.taxNumber = "12/345/67890";
  inv.seller.contact = Contact{std::string("Max Muster"), std::string("030 123"), std::string("max@muster.de")};
  inv.buyer.name = "Kunde AG";
  inv.buyer.address.line1 = "Ring 5";
  inv.buyer.address.city = "Wien";
  inv.buyer.address.postCode = "1010";
  inv.buyer.address.countryCode = "AT";
  inv.delivery = Delivery{std::string("2025-02-20"), std::nullopt, std::nullopt, std::nullopt};
  inv.paymentTerms = PaymentTerms{std::string("14 Tage netto"), std::string("2025-03-15"), {}};
  inv.payment = Payment{"58", std::nullopt, {CreditTransfer{"DE89370400440532013000", std::nullopt, std::string("COBADEFFXXX")}},
                        std::nullopt};
  InvoiceLine line;
  line.id = "1";
  line.name = "Beratung";
  line.quantity = "2";
  line.unitCode = "HUR";
  line.netPrice = "90";
  line.vatCategory = "S";
  line.vatRate = "19";
  inv.lines.push_back(line);
  return inv;
}

// The buyer type is left alone, so the rules for authorities stay off until a test sets it.
PrecheckOptions options() {
  PrecheckOptions o;
  o.codelists = testLists();
  o.requireNumber = true;
  return o;
}

// Keeps order and duplicates, so two findings of one rule show up as two entries.
std::vector<std::string> ruleIds(const std::vector<Finding>& findings) {
  std::vector<std::string> ids;
  for (const auto& f : findings) ids.push_back(f.ruleId);
  return ids;
}

// Returns the first finding of the rule, or null. The pointer leads into the vector passed in, so
// callers keep that vector in a local variable and do not pass a temporary.
const Finding* find(const std::vector<Finding>& findings, const std::string& rule) {
  for (const auto& f : findings) {
    if (f.ruleId == rule) return &f;
  }
  return nullptr;
}

}  // namespace

// The fixture itself is clean, also for an authority buyer with a Leitweg-ID.
TEST(Prechecks, ValidInvoiceHasNoFindings) {
  EXPECT_EQ(runPrechecks(validInvoice(), options()), std::vector<Finding>{});
  // An authority buyer needs a Leitweg-ID with correct check digits at its end; the same id ending
  // in 07 is refused further down.
  Invoice inv = validInvoice();
  inv.buyerReference = "04011000-1234512345-06";
  PrecheckOptions o = options();
  o.buyerType = "authority";
  EXPECT_EQ(ruleIds(runPrechecks(inv, o)), std::vector<std::string>{});
}

// One change to the valid invoice per row, and exactly the rules it must raise, in order.
TEST(Prechecks, RulesPerChange) {
  // A row holds the name shown on failure, the change to the invoice or the options, and the
  // complete list of expected rules. An empty list means that the change must be accepted.
  struct Case {
    const char* name;
    std::function<void(Invoice&, PrecheckOptions&)> change;
    std::vector<std::string> rules;
  };
  // Shortens access to the single line of the fixture. The rows that use it capture it by
  // reference, so it must live as long as the table.
  auto line0 = [](Invoice& inv) -> InvoiceLine& { return inv.lines[0]; };
  const std::vector<Case> cases = {
      {"seller name blank", [](Invoice& i, PrecheckOptions&) { i.seller.name = "  "; }, {"USTG-14-4-1-SELLER-NAME"}},
      {"buyer without address",
       [](Invoice& i, PrecheckOptions&) { i.buyer.address = {}; i.buyer.address.countryCode = ""; },
       {"USTG-14-4-1-BUYER-ADDRESS"}},
      {"unknown countries",
       [](Invoice& i, PrecheckOptions&) { i.seller.address.countryCode = "XX"; i.buyer.address.countryCode = "de"; },
       {"FMT-COUNTRY", "FMT-COUNTRY"}},
      {"no tax ids", [](Invoice& i, PrecheckOptions&) { i.seller.vatId.reset(); i.seller.taxNumber = ""; }, {"USTG-14-4-2"}},
      {"bad and foreign vat ids",
       [](Invoice& i, PrecheckOptions&) { i.seller.vatId = "DE 136 695 977"; i.buyer.vatId = "CHE-123.456.789"; },
       {"FMT-VATID", "FMT-VATID-UNKNOWN"}},
      {"tax number format", [](Invoice& i, PrecheckOptions&) { i.seller.taxNumber = "12-345"; }, {"FMT-TAXNUMBER"}},
      {"tax number abroad not checked",
       [](Invoice& i, PrecheckOptions&) { i.seller.taxNumber = "12-345"; i.seller.address.countryCode = "AT"; },
       {}},
      {"contact e-mails",
       [](Invoice& i, PrecheckOptions&) {
         i.seller.contact->email = "max(at)muster.de";
         // An address without a dot in its domain is refused too, so buyer and seller yield one
         // finding each.
         i.buyer.contact = Contact{std::nullopt, std::nullopt, std::string("a@b")};
       },
       {"FMT-EMAIL", "FMT-EMAIL"}},
      {"number missing", [](Invoice& i, PrecheckOptions&) { i.number = ""; }, {"USTG-14-4-4"}},
      {"number not required", [](Invoice& i, PrecheckOptions& o) { i.number = ""; o.requireNumber = false; }, {}},
      {"issue date invalid", [](Invoice& i, PrecheckOptions&) { i.issueDate = "2025-02-30"; }, {"USTG-14-4-3"}},
      {"currency", [](Invoice& i, PrecheckOptions&) { i.currency = "EURO"; }, {"FMT-CURRENCY"}},
      {"credit note 389 without word", [](Invoice& i, PrecheckOptions&) { i.typeCode = "389"; }, {"USTG-14-4-10"}},
      {"credit note 389 with word",
       [](Invoice& i, PrecheckOptions&) { i.typeCode = "389"; i.notes.push_back({"GUTSCHRIFT Nr. 5", std::nullopt}); },
       {}},
      {"384 without preceding", [](Invoice& i, PrecheckOptions&) { i.typeCode = "384"; }, {"USTG-14-4-CORRECTION"}},
      {"384 with blank preceding number",
       [](Invoice& i, PrecheckOptions&) { i.typeCode = "384"; i.precedingInvoices.push_back({" ", std::nullopt}); },
       {"USTG-14-4-CORRECTION"}},
      {"384 with preceding",
       [](Invoice& i, PrecheckOptions&) { i.typeCode = "384"; i.precedingInvoices.push_back({"RE-1", std::nullopt}); },
       {}},
      {"period start empty",
       [](Invoice& i, PrecheckOptions&) {
         // The empty start is reported as an invalid date, and the period then does not count as a
         // service date although its end is valid.
         i.delivery = Delivery{std::nullopt, Period{std::string(""), std::string("2025-02-28")}, std::nullopt, std::nullopt};
       },
       {"FMT-DATE", "USTG-14-4-6"}},
      {"period reversed",
       [](Invoice& i, PrecheckOptions&) {
         // Both dates are valid in themselves, so the order is the sole complaint and the service
         // date counts as given.
         i.delivery = Delivery{std::nullopt, Period{std::string("2025-02-28"), std::string("2025-02-01")}, std::nullopt,
                               std::nullopt};
       },
       {"FMT-PERIOD"}},
      {"due before issue", [](Invoice& i, PrecheckOptions&) { i.paymentTerms->dueDate = "2025-02-01"; },
       {"FMT-DUE-BEFORE-ISSUE"}},
      {"service date from line periods",
       [](Invoice& i, PrecheckOptions&) {
         // With the delivery gone, the period on the line has to supply the service date; the case
         // after this one shows the finding without it.
         i.delivery.reset();
         i.lines[0].period = Period{std::string("2025-01-01"), std::string("2025-01-31")};
       },
       {}},
      {"no service date", [](Invoice& i, PrecheckOptions&) { i.delivery.reset(); }, {"USTG-14-4-6"}},
      {"no lines", [](Invoice& i, PrecheckOptions&) { i.lines.clear(); }, {"USTG-14-4-5-LINES"}},
      {"line name, unit, stated amount",
       [&](Invoice& i, PrecheckOptions&) {
         line0(i).name = "";
         line0(i).unitCode = "Karton";
         // The stated amount equals 2 x 90 = 180.00 and is reported all the same, so the rule
         // objects to a stated amount as such and not to a difference.
         line0(i).statedNetAmount = "180.00";
       },
       {"USTG-14-4-5-NAME", "FMT-UNIT", "CALC-STATED"}},
      {"line unit empty", [&](Invoice& i, PrecheckOptions&) { line0(i).unitCode = " "; }, {"USTG-14-4-5-UNIT"}},
      {"S with rate 0",
       [&](Invoice& i, PrecheckOptions&) { line0(i).vatRate = "0"; }, {"EN-S-RATE"}},
      {"rate with comma: no rate rule, calculation finding",
       [&](Invoice& i, PrecheckOptions&) { line0(i).vatRate = "19,0"; }, {"CALC-NUMBER"}},
      {"small business with S line",
       [&](Invoice&, PrecheckOptions& o) { o.sellerIsSmallBusiness = true; }, {"USTG-19-CATEGORY"}},
      {"duplicate line ids",
       [&](Invoice& i, PrecheckOptions&) {
         // The ids end up as 1, 1, 1, 2, 2: three copies are added, the last one is renamed to 2
         // and then copied. Two findings are expected, one for each repeated id and not one for
         // each extra line.
         i.lines.push_back(i.lines[0]);
         i.lines.push_back(i.lines[0]);
         i.lines.push_back(i.lines[0]);
         i.lines[3].id = "2";
         i.lines.push_back(i.lines[3]);
       },
       {"EN-LINE-ID-DUPLICATE", "EN-LINE-ID-DUPLICATE"}},
      {"E without exemption reason and with rate",
       [&](Invoice& i, PrecheckOptions&) { line0(i).vatCategory = "E"; }, {"EN-RATE-ZERO", "USTG-14-4-8"}},
      {"AE: unknown VATEX code, no buyer id",
       [&](Invoice& i, PrecheckOptions&) {
         line0(i).vatCategory = "AE";
         line0(i).vatRate = "0";
         // The unknown code is reported as such but still counts as a stated reason, since
         // USTG-14-4-8 is not expected.
         i.vatExemptions.push_back({"AE", std::nullopt, std::string("VATEX-EU-XX")});
       },
       {"EN-VATEX-UNKNOWN", "USTG-13B-BUYER-ID"}},
      {"AE: first exemption entry counts, VATEX ignoring case",
       [&](Invoice& i, PrecheckOptions&) {
         line0(i).vatCategory = "AE";
         line0(i).vatRate = "0";
         // A registration number is enough to identify the buyer, so no buyer VAT id is needed for
         // this category.
         i.buyer.legalRegistrationId = "HRB 5";
         i.vatExemptions.push_back({"AE", std::nullopt, std::string("vatex-eu-ae")});
         // This second entry has neither text nor code. If it were used in place of the first,
         // USTG-14-4-8 would appear.
         i.vatExemptions.push_back({"AE", std::nullopt, std::nullopt});
       },
       {}},
      {"K: all intra-community rules",
       [&](Invoice& i, PrecheckOptions&) {
         line0(i).vatCategory = "K";
         line0(i).vatRate = "0";
         i.vatExemptions.push_back({"K", std::string("Innergemeinschaftliche Lieferung"), std::nullopt});
         // Without its VAT id the seller is left with a tax number, which breaks both the rule for
         // this kind of supply and the general one on seller ids. The buyer has no VAT id in the
         // fixture, and the delivery there has no address to take a country from.
         i.seller.vatId.reset();
       },
       {"USTG-IC-SELLER-VAT", "USTG-IC-BUYER-VAT", "USTG-IC-COUNTRY", "EN-SELLER-ID"}},
      {"K: buyer from the seller's own country (GR as EL)",
       [&](Invoice& i, PrecheckOptions&) {
         line0(i).vatCategory = "K";
         line0(i).vatRate = "0";
         i.vatExemptions.push_back({"K", std::string("Steuerfreie ig. Lieferung"), std::nullopt});
         i.seller.address.countryCode = "GR";
         i.seller.taxNumber.reset();
         i.seller.vatId = "EL094014201";
         // The leading blank and the small letters must not hide the match with the seller's EL
         // number. The buyer's address stays in Austria, so the VAT id is what gives the buyer
         // away as Greek.
         i.buyer.vatId = " el094014201";
         // A default address is enough to satisfy the rule on the delivery country, which leaves
         // the shared country as the one finding.
         i.delivery->address = quittel::invoice::Address{};
       },
       {"USTG-IC-SAME-COUNTRY"}},
      {"G: export into the EU without seller VAT id",
       [&](Invoice& i, PrecheckOptions&) {
         line0(i).vatCategory = "G";
         line0(i).vatRate = "0";
         i.vatExemptions.push_back({"G", std::string("Ausfuhr"), std::nullopt});
         // The buyer's country is still Austria, an EU member in the test lists, so the export
         // rule objects in addition to the two rules on the missing VAT id.
         i.seller.vatId.reset();
       },
       {"USTG-EXPORT-SELLER-VAT", "USTG-EXPORT-EU", "EN-SELLER-ID"}},
      {"O mixed with S by a document charge, with VAT ids",
       [&](Invoice& i, PrecheckOptions&) {
         line0(i).vatCategory = "O";
         line0(i).vatRate = "0";
         i.vatExemptions.push_back({"O", std::string("Nicht steuerbar"), std::nullopt});
         // Categories are collected from document charges as well as lines, so a single S charge
         // is enough to break the rule that O stands alone.
         AllowanceCharge charge;
         charge.amount = "5";
         charge.vatCategory = "S";
         charge.vatRate = "19";
         i.charges.push_back(charge);
       },
       {"EN-O-MIXED", "EN-O-VATID", "EN-O-SELLER-ID"}},
      {"a blank document category joins no set but fails the calculation",
       [&](Invoice& i, PrecheckOptions&) {
         line0(i).vatCategory = "O";
         line0(i).vatRate = "0";
         i.vatExemptions.push_back({"O", std::string("Nicht steuerbar"), std::nullopt});
         // The registration number identifies the seller without a VAT id, so EN-O-SELLER-ID is
         // absent here, unlike in the case before.
         i.seller.legalRegistrationId = "HRB 1";
         AllowanceCharge charge;
         charge.amount = "5";
         // A blank category is not taken for a second one, so EN-O-MIXED stays away and the
         // calculation reports the gap instead.
         charge.vatCategory = "";
         i.charges.push_back(charge);
       },
       {"EN-O-VATID", "CALC-DOC-AC-VAT"}},
      {"only a tax number",
       [&](Invoice& i, PrecheckOptions&) { i.seller.vatId.reset(); }, {"EN-SELLER-ID"}},
      {"tax number with supplier number",
       [&](Invoice& i, PrecheckOptions&) {
         i.seller.vatId.reset();
         // A supplier number given by the buyer counts as a seller id and makes up for the missing
         // VAT id.
         i.seller.identifiers.push_back({"L-55", std::nullopt});
       },
       {}},
      {"payment problems",
       [&](Invoice& i, PrecheckOptions&) {
         // The first IBAN differs from the fixture's in its last digit and fails the checksum, and
         // the BIC is too short. The direct debit brings its own IBAN, checked after the credit
         // transfer, which explains the second FMT-IBAN.
         i.payment = Payment{"97", std::nullopt,
                             {CreditTransfer{"DE89370400440532013001", std::nullopt, std::string("COBA")}},
                             DirectDebit{"M-1", "DE98ZZZ09999999999", "DE00"}};
       },
       {"FMT-PAYMENT-MEANS", "FMT-IBAN", "FMT-BIC", "FMT-IBAN"}},
      {"bank missing", [&](Invoice& i, PrecheckOptions&) { i.payment->creditTransfers.clear(); },
       {"FMT-BANK-MISSING"}},
      {"no terms and no due date", [&](Invoice& i, PrecheckOptions&) { i.paymentTerms.reset(); }, {"EN-CO-25"}},
      {"no terms, nothing payable",
       [&](Invoice& i, PrecheckOptions&) {
         i.paymentTerms.reset();
         // The prepaid amount equals the total of 180.00 + 34.20 = 214.20. Nothing is left to pay,
         // so payment terms are not required.
         i.prepaidAmount = "214.20";
       },
       {}},
      {"authority without anything",
       [&](Invoice& i, PrecheckOptions& o) {
         o.buyerType = "authority";
         // The contact has a phone number but no name and no e-mail, which is incomplete for an
         // authority.
         i.seller.contact = Contact{std::nullopt, std::string("030"), std::nullopt};
         // A missing payment is reported under the authority rule for the bank details and not as
         // FMT-BANK-MISSING.
         i.payment.reset();
         // Missing terms are reported twice, by the general rule EN-CO-25 and by the one for
         // authorities.
         i.paymentTerms.reset();
       },
       {"EN-CO-25", "ERECHV-5-LEITWEG", "ERECHV-5-CONTACT", "ERECHV-5-BANK", "ERECHV-5-PAYMENT-TERMS"}},
      {"authority with a wrong Leitweg-ID",
       [&](Invoice& i, PrecheckOptions& o) {
         o.buyerType = "authority";
         // The last digit is changed from 6 to 7, so the form is right and the check digits are
         // wrong. The next case uses the same value for a company, where the field may hold any
         // reference.
         i.buyerReference = "04011000-1234512345-07";
       },
       {"ERECHV-5-LEITWEG-INVALID"}},
      {"company with a wrong Leitweg-ID", [&](Invoice& i, PrecheckOptions&) { i.buyerReference = "04011000-1234512345-07"; },
       {}},
      {"without code lists the list checks are left out",
       [&](Invoice& i, PrecheckOptions& o) {
         // With no lists there is nothing to compare with, so an unknown currency or unit must
         // pass instead of being reported.
         o.codelists.reset();
         i.currency = "XXX";
         line0(i).unitCode = "Karton";
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh invoice and fresh options for each row keep one change from leaking into the next.
    Invoice inv = validInvoice();
    PrecheckOptions o = options();
    c.change(inv, o);
    EXPECT_EQ(ruleIds(runPrechecks(inv, o)), c.rules);
  }
}

// Messages, fields, severities and legal references as the user sees them.
TEST(Prechecks, MessagesAndReferences) {
  // Collects many mistakes in one invoice; the findings are then looked up by rule id, so their
  // order does not matter here.
  Invoice inv = validInvoice();
  inv.seller.address = {};
  // The country is set again so that street, city and postcode are the parts missing from the
  // address.
  inv.seller.address.countryCode = "DE";
  inv.seller.vatId = "de 136 695 977";
  inv.buyer.vatId = "CHE-123.456.789";
  inv.typeCode = "381";
  // The rate stays at 19 and no reason is given, so this one change yields both EN-RATE-ZERO and
  // USTG-14-4-8.
  inv.lines[0].vatCategory = "E";
  inv.lines[0].unitCode = "Karton";
  inv.payment->creditTransfers[0].iban = "DE00 1234";
  auto findings = runPrechecks(inv, options());

  const Finding* address = find(findings, "USTG-14-4-1-SELLER-ADDRESS");
  // A missing finding has to end the test here, as the lines below dereference the pointer.
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->message, "Die Anschrift Ihres Unternehmens ist unvollständig (Straße, Ort, PLZ).");
  // The fields follow the order of the missing parts named in the message.
  EXPECT_EQ(address->fields, (std::vector<std::string>{"BT-35", "BT-37", "BT-38"}));
  EXPECT_EQ(address->legalRef, std::optional<std::string>("§ 14 Abs. 4 Nr. 1 UStG"));

  const Finding* vat = find(findings, "FMT-VATID");
  ASSERT_NE(vat, nullptr);
  // The number is quoted as typed, with its blanks and small letters, so that users recognise
  // their own input.
  EXPECT_EQ(vat->message, "Ihre USt-IdNr.: Die USt-IdNr. „de 136 695 977“ ist ungültig.");
  EXPECT_EQ(vat->severity, Severity::Error);
  EXPECT_FALSE(vat->legalRef.has_value());

  const Finding* unknown = find(findings, "FMT-VATID-UNKNOWN");
  ASSERT_NE(unknown, nullptr);
  // A number of unknown format is merely a warning because it cannot be checked, whereas the
  // seller's malformed one above is an error.
  EXPECT_EQ(unknown->severity, Severity::Warning);
  EXPECT_EQ(unknown->message, "USt-IdNr. des Kunden: Das Format der USt-IdNr. „CHE-123.456.789“ kann nicht geprüft werden.");
  EXPECT_EQ(unknown->fields, std::vector<std::string>{"BT-48"});

  const Finding* correction = find(findings, "USTG-14-4-CORRECTION");
  ASSERT_NE(correction, nullptr);
  EXPECT_EQ(correction->severity, Severity::Warning);
  EXPECT_EQ(correction->legalRef, std::optional<std::string>("§ 31 Abs. 5 UStDV"));

  const Finding* rate = find(findings, "EN-RATE-ZERO");
  ASSERT_NE(rate, nullptr);
  EXPECT_EQ(rate->message, "Position 1: Für „steuerbefreit“ muss der Steuersatz 0 sein.");
  // The index in the field path counts from 0, while the message counts positions from 1.
  EXPECT_EQ(rate->fields, std::vector<std::string>{"BG-25[0]/BT-152"});

  const Finding* unit = find(findings, "FMT-UNIT");
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->message, "Position 1: Die Einheit „Karton“ ist nicht in der Codeliste enthalten.");

  const Finding* exemption = find(findings, "USTG-14-4-8");
  ASSERT_NE(exemption, nullptr);
  EXPECT_EQ(exemption->message, "Für „steuerbefreit“ fehlt der Hinweis auf den Grund der Steuerbefreiung.");
  EXPECT_EQ(exemption->fields, (std::vector<std::string>{"BT-120", "BT-121"}));

  const Finding* iban = find(findings, "FMT-IBAN");
  ASSERT_NE(iban, nullptr);
  EXPECT_EQ(iban->message, "Die IBAN „DE00 1234“ ist ungültig.");

  Invoice period = validInvoice();
  period.delivery = Delivery{std::nullopt, Period{std::string(""), std::string("2025-01-31")}, std::nullopt, std::nullopt};
  auto periodFindings = runPrechecks(period, options());
  const Finding* date = find(periodFindings, "FMT-DATE");
  ASSERT_NE(date, nullptr);
  // An empty value is shown as an empty pair of quotation marks rather than left out.
  EXPECT_EQ(date->message, "Leistungszeitraum von: „“ ist kein gültiges Datum.");
  EXPECT_EQ(date->fields, std::vector<std::string>{"BT-73"});

  Invoice authority = validInvoice();
  authority.seller.contact = Contact{std::nullopt, std::string("030"), std::nullopt};
  PrecheckOptions o = options();
  o.buyerType = "authority";
  auto authorityFindings = runPrechecks(authority, o);
  const Finding* contact = find(authorityFindings, "ERECHV-5-CONTACT");
  ASSERT_NE(contact, nullptr);
  EXPECT_EQ(contact->message,
            "Bei Rechnungen an Behörden sind Ansprechpartner, Telefon und E-Mail Ihres Unternehmens Pflicht "
            "(Ansprechpartner, E-Mail).");
  // The phone number is present, so neither the list in the message nor the fields mention it.
  EXPECT_EQ(contact->fields, (std::vector<std::string>{"BT-41", "BT-43"}));
}

// Rule pack messages replace the built-in texts and are filled the same way.
TEST(Prechecks, RulePackMessageOverride) {
  Invoice inv = validInvoice();
  inv.payment->creditTransfers[0].iban = "DE00";
  inv.seller.name = "";
  PrecheckOptions o = options();
  // The first text has a placeholder the rule does not supply, the second an opening brace that is
  // never closed. Both must come through as they are.
  o.messages = std::map<std::string, std::string>{
      {"FMT-IBAN", "IBAN {value} falsch ({unknown})."}, {"USTG-14-4-1-SELLER-NAME", "Name fehlt {"}};
  auto findings = runPrechecks(inv, o);
  EXPECT_EQ(find(findings, "FMT-IBAN")->message, "IBAN DE00 falsch ({unknown}).");
  EXPECT_EQ(find(findings, "USTG-14-4-1-SELLER-NAME")->message, "Name fehlt {");
  // Replacing the text leaves the built-in legal reference in place.
  EXPECT_EQ(find(findings, "USTG-14-4-1-SELLER-NAME")->legalRef, std::optional<std::string>("§ 14 Abs. 4 Nr. 1 UStG"));
}

// Placeholder filling and the fallback to the rule id.
TEST(Prechecks, Placeholders) {
  // Known names are replaced wherever they occur. An unknown name, empty braces and a name with a
  // blank in front stay as written.
  EXPECT_EQ(fillPlaceholders("{a}-{b}-{a}{}{ c}", {{"a", "1"}}), "1-{b}-1{}{ c}");
  // Filling makes a single pass: a value that looks like a placeholder itself is not expanded
  // again, so user input cannot pull in other values.
  EXPECT_EQ(fillPlaceholders("{value}", {{"value", "{line}"}}), "{line}");
  PrecheckCollector c;
  // No built-in rule has this id and no message table is given, so the id itself becomes the
  // message.
  c.add("X-UNKNOWN", Severity::Error, {"BT-1"}, {});
  EXPECT_EQ(c.findings()[0].message, "X-UNKNOWN");
  EXPECT_FALSE(builtinRule("BR-DE-1").has_value());
  EXPECT_TRUE(builtinRule("CALC-STATED").has_value());
}

// The German XRechnung rules run only for the XRechnung formats.
TEST(GermanXrechnungRules, Conditions) {
  Invoice inv = validInvoice();
  // The same invoice breaks two rules under xrechnung-cii below, so an empty result here means
  // that the format is exempt.
  EXPECT_TRUE(checkGermanXrechnungRules(inv, "zugferd-en16931").empty());
  auto findings = checkGermanXrechnungRules(inv, "xrechnung-cii");
  EXPECT_EQ(ruleIds(findings), (std::vector<std::string>{"BR-DE-15", "BR-DE-BUYER-EA"}));
  EXPECT_EQ(findings[0].message, "Für XRechnung ist eine Käuferreferenz (Leitweg-ID oder Kundennummer) Pflicht.");
  // A plain customer number will do as buyer reference, and on the next line the contact's e-mail
  // serves as the buyer's electronic address.
  inv.buyerReference = "K-1";
  inv.buyer.contact = Contact{std::nullopt, std::nullopt, std::string("ap@kunde.de")};
  EXPECT_TRUE(checkGermanXrechnungRules(inv, "xrechnung-ubl").empty());
  inv.seller.contact->phone.reset();
  // A blank e-mail counts as none, so the seller also loses the electronic address that the e-mail
  // had supplied.
  inv.seller.contact->email = " ";
  inv.payment.reset();
  inv.delivery->address = quittel::invoice::Address{};
  inv.delivery->address->city = "Bonn";
  // The ZUGFeRD profile for XRechnung is held to the same German rules as the two plain XRechnung
  // formats.
  EXPECT_EQ(ruleIds(checkGermanXrechnungRules(inv, "zugferd-xrechnung")),
            (std::vector<std::string>{"BR-DE-2", "BR-DE-SELLER-EA", "BR-DE-1", "BR-DE-10"}));
}

// The rule pack's real code list file reads into working lookups.
TEST(CodeLists, ReadsTheRulePackFile) {
  std::ifstream in(std::string(QUITTEL_SHARED_DIR) + "/rulepack/codelists/codelists.json");
  // A checkout without the rule pack skips the test instead of failing it.
  if (!in) GTEST_SKIP() << "rule pack not present";
  CodeLists lists = CodeLists::fromJson(Json::parse(in));
  EXPECT_TRUE(lists.isUnit("C62"));
  EXPECT_TRUE(lists.isUnit("HUR"));
  EXPECT_FALSE(lists.isUnit("Karton"));
  EXPECT_TRUE(lists.isCountry("DE"));
  EXPECT_TRUE(lists.isCurrency("EUR"));
  EXPECT_TRUE(lists.isPaymentMeans("58"));
  // The code is looked up without regard to case, as the AE case in the table above also expects.
  EXPECT_TRUE(lists.isVatex("vatex-eu-ae"));
  EXPECT_TRUE(lists.isEuCountry("AT"));
  EXPECT_FALSE(lists.isEuCountry("CH"));
  EXPECT_FALSE(lists.unitName("C62").empty());
  // The top level must be an object. An array is valid JSON but is refused with an error instead
  // of giving empty lists.
  EXPECT_THROW(CodeLists::fromJson(Json::array()), quittel::CommandError);
}
