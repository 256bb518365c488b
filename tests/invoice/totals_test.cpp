/*
 * Runs invoices through calculate and compares the amounts it returns as strings, so the rounding
 * and the written form are checked along with the value. The helpers fill invoice lines and
 * allowances or charges from text, and ok runs the calculation for tests that expect success.
 * Table tests cover single rules and the findings for unusable input, while other tests pin whole
 * results, VAT groups and the helper functions. A randomised test reorders lines within their VAT
 * groups and expects the same groups and totals.
 */
#include "invoice/totals.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>

using namespace quittel::invoice;

namespace {

// Numbers are passed as text so that tests can also hand in malformed ones. Each line gets the id
// "1", so a test that tells lines apart by id must overwrite it.
InvoiceLine line(const char* qty, const char* price, const char* rate, const char* category = "S") {
  InvoiceLine l;
  l.id = "1";
  l.name = "Leistung";
  l.quantity = qty;
  l.netPrice = price;
  l.vatRate = rate;
  l.vatCategory = category;
  return l;
}

// Serves document level and line level alike: line-level callers pass nullopt for category and
// rate. Leaving out base makes a percentage apply to the default base, and leaving out both amount
// and percent builds the input for a finding.
AllowanceCharge docAc(OptString amount, OptString percent, OptString category, OptString rate,
                      OptString base = std::nullopt) {
  AllowanceCharge ac;
  ac.amount = std::move(amount);
  ac.percent = std::move(percent);
  ac.vatCategory = std::move(category);
  ac.vatRate = std::move(rate);
  ac.baseAmount = std::move(base);
  return ac;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so need a void function.
// After a failure the test goes on with whatever r.value holds, and the dumped JSON shows the
// findings.
Calculation ok(const Invoice& invoice) {
  auto r = calculate(invoice);
  EXPECT_TRUE(r.ok) << toJson(r).dump();
  return r.value;
}

}  // namespace

// The Part's edge cases, one invoice per row, checked against the totals it must give.
TEST(Calculate, EdgeCases) {
  struct Case {
    const char* name;
    Invoice invoice;
    const char* lineNet;  // of the first line, or nullptr
    const char* taxTotal;
    const char* payable;
  };
  std::vector<Case> cases;
  {
    Invoice inv;
    auto l = line("3", "10.00", "19");
    // Dividing the price first and rounding it to 3.33 would give 9.99, so the expected 10.00
    // shows that no rounded unit price is used.
    l.priceBaseQuantity = "3";
    inv.lines.push_back(l);
    cases.push_back({"3 x (10.00 / 3) is 10.00", inv, "10.00", "1.90", "11.90"});
  }
  {
    Invoice inv;
    // Category Z at rate 0 keeps tax out of the way, so payable shows the rounding of the line
    // alone.
    inv.lines.push_back(line("1", "0.125", "0", "Z"));
    cases.push_back({"0.125 rounds half up", inv, "0.13", "0.00", "0.13"});
  }
  {
    Invoice inv;
    // Rounding halves towards positive infinity would give -0.12 here. The row fixes the rule for
    // negative amounts, such as returned goods.
    inv.lines.push_back(line("-1", "0.125", "0", "Z"));
    cases.push_back({"-0.125 rounds away from zero", inv, "-0.13", "0.00", "-0.13"});
  }
  {
    Invoice inv;
    inv.lines.push_back(line("1", "100", "19", "AE"));
    cases.push_back({"AE with a stated 19 pays no tax", inv, "100.00", "0.00", "100.00"});
  }
  {
    Invoice inv;
    // There is no first line to look at, so lineNet is nullptr and the loop below skips
    // lines.at(0), which would throw.
    cases.push_back({"empty invoice", inv, nullptr, "0.00", "0.00"});
  }
  {
    Invoice inv;
    inv.lines.push_back(line("1", "200", "19"));
    // 100.005 becomes 100.01, and 238.00 - 100.01 = 137.99. Subtracting first would leave 137.995,
    // which rounds to 138.00.
    inv.prepaidAmount = "100.005";
    cases.push_back({"prepaid is rounded before it is subtracted", inv, "200.00", "38.00", "137.99"});
  }
  {
    Invoice inv;
    inv.lines.push_back(line("1", "10", "19"));
    inv.roundingAmount = "0.004";
    cases.push_back({"rounding amount rounded to 0.00", inv, "10.00", "1.90", "11.90"});
  }
  {
    Invoice inv;
    auto l = line("2", "10", "19");
    // 10 % of 20.00 would take off 2.00, but the given amount of 5 wins: 20.00 - 5.00 = 15.00.
    l.allowances.push_back(docAc("5", "10", std::nullopt, std::nullopt));
    inv.lines.push_back(l);
    cases.push_back({"amount beats percent on a line", inv, "15.00", "2.85", "17.85"});
  }
  {
    Invoice inv;
    auto l = line("1", "100", "19");
    // The allowance has no base and takes 2.5 % of the line's 100.00, which is 2.50. The charge
    // takes 10 % of its own base 50, which is 5.00. That gives 100.00 - 2.50 + 5.00 = 102.50, and
    // the tax of 19.475 rounds to 19.48.
    l.allowances.push_back(docAc(std::nullopt, "2.5", std::nullopt, std::nullopt));
    l.charges.push_back(docAc(std::nullopt, "10", std::nullopt, std::nullopt, std::string("50")));
    inv.lines.push_back(l);
    cases.push_back({"line percentages on own and default base", inv, "102.50", "19.48", "121.98"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Calculation calc = ok(c.invoice);
    if (c.lineNet) {
      EXPECT_EQ(calc.lines.at(0).netAmount, c.lineNet);
    }
    EXPECT_EQ(calc.totals.taxTotal, c.taxTotal);
    EXPECT_EQ(calc.totals.payable, c.payable);
  }
}

// The whole result of a mixed invoice: groups, document allowances and every total.
TEST(Calculate, FullResultOfMixedInvoice) {
  Invoice inv;
  inv.lines.push_back(line("2", "50", "19"));
  inv.lines.push_back(line("1", "30", "7"));
  inv.lines.push_back(line("1", "20", "19.00"));
  inv.lines.push_back(line("1", "10", "0", "E"));
  inv.lines[1].id = "2";
  inv.lines[2].id = "3";
  inv.lines[3].id = "4";
  // Group 19 holds 100.00 + 20.00 = 120.00, so 3 % is 3.60 and 116.40 stays taxable. The tax of
  // 22.116 rounds to 22.12.
  inv.allowances.push_back(docAc(std::nullopt, "3", std::string("S"), std::string("19")));
  inv.charges.push_back(docAc(std::string("5"), std::nullopt, std::string("S"), std::string("7")));
  // Two entries for category E: the expected JSON carries the text and code of the later one, so
  // "alt" must not show up.
  inv.vatExemptions.push_back({"E", std::string("alt"), std::nullopt});
  inv.vatExemptions.push_back({"E", std::string("Steuerbefreit nach § 4 UStG"), std::string("VATEX-EU-132")});
  Calculation calc = ok(inv);
  // Comparing the serialised text also pins the key order and which keys are left out: the charge
  // by amount has no baseAmount or percent, and the S groups have no exemption keys. The totals
  // follow from 160.00 - 3.60 + 5.00 = 161.40, plus 22.12 + 2.45 = 24.57 tax.
  const char* expected = R"({"lines":[{"id":"1","netAmount":"100.00","allowances":[],"charges":[]},)"
                         R"({"id":"2","netAmount":"30.00","allowances":[],"charges":[]},)"
                         R"({"id":"3","netAmount":"20.00","allowances":[],"charges":[]},)"
                         R"({"id":"4","netAmount":"10.00","allowances":[],"charges":[]}],)"
                         R"("allowances":[{"amount":"3.60","baseAmount":"120.00","percent":"3","vatCategory":"S","vatRate":"19"}],)"
                         R"("charges":[{"amount":"5.00","vatCategory":"S","vatRate":"7"}],)"
                         R"("vatBreakdown":[{"category":"S","rate":"19","taxableAmount":"116.40","taxAmount":"22.12"},)"
                         R"({"category":"S","rate":"7","taxableAmount":"35.00","taxAmount":"2.45"},)"
                         R"({"category":"E","rate":"0","taxableAmount":"10.00","taxAmount":"0.00",)"
                         R"("exemptionReasonText":"Steuerbefreit nach § 4 UStG","exemptionReasonCode":"VATEX-EU-132"}],)"
                         R"("totals":{"lineNetTotal":"160.00","allowanceTotal":"3.60","chargeTotal":"5.00",)"
                         R"("taxExclusive":"161.40","taxTotal":"24.57","taxInclusive":"185.97","prepaid":"0.00",)"
                         R"("rounding":"0.00","payable":"185.97"}})";
  EXPECT_EQ(toJson(calc).dump(), expected);
}

// VAT is rounded once per group: three lines of 0.05 at 19 % give 0.03, not 3 x 0.01.
TEST(Calculate, VatRoundedOncePerGroup) {
  Invoice inv;
  for (int i = 0; i < 3; ++i) inv.lines.push_back(line("1", "0.05", "19"));
  Calculation calc = ok(inv);
  // An assertion, because the next line reads element 0. The one group holds 0.15, and its tax of
  // 0.0285 rounds to 0.03.
  ASSERT_EQ(calc.vatBreakdown.size(), 1u);
  EXPECT_EQ(calc.vatBreakdown[0].taxAmount, "0.03");
}

// A group whose amounts cancel out is written without a minus sign.
TEST(Calculate, MinusZeroIsNeverWritten) {
  Invoice inv;
  // The products are -0.001 and -0.004. Added unrounded they make -0.005, which would round away
  // from zero to -0.01, so the expected 0.00 needs computed line amounts to be rounded before they
  // enter the group.
  inv.lines.push_back(line("1", "-0.001", "19"));
  inv.lines.push_back(line("-1", "0.004", "19"));
  Calculation calc = ok(inv);
  EXPECT_EQ(calc.lines[0].netAmount, "0.00");
  EXPECT_EQ(calc.lines[1].netAmount, "0.00");
  EXPECT_EQ(calc.vatBreakdown[0].taxableAmount, "0.00");
  EXPECT_EQ(calc.vatBreakdown[0].taxAmount, "0.00");
  EXPECT_EQ(calc.totals.payable, "0.00");
  EXPECT_EQ(calc.vatBreakdown[0].rate, "19");
}

// 19 and 19.00 are one group; a 3 % document allowance applies to its own group only.
TEST(Calculate, GroupsByCategoryAndPlainRate) {
  Invoice inv;
  inv.lines.push_back(line("1", "100", "19"));
  inv.lines.push_back(line("1", "100", "19.00"));
  inv.lines.push_back(line("1", "50", "7"));
  // With no base given, the 3 % is taken from the 200.00 of group S/19 and not from the 250.00 of
  // the whole invoice, hence 6.00 instead of 7.50. The tax is then 19 % of 194.00, which is 36.86.
  inv.allowances.push_back(docAc(std::nullopt, "3", std::string("S"), std::string("19")));
  Calculation calc = ok(inv);
  ASSERT_EQ(calc.vatBreakdown.size(), 2u);
  EXPECT_EQ(calc.vatBreakdown[0].rate, "19");
  EXPECT_EQ(calc.vatBreakdown[0].taxableAmount, "194.00");
  EXPECT_EQ(calc.vatBreakdown[0].taxAmount, "36.86");
  EXPECT_EQ(calc.vatBreakdown[1].taxableAmount, "50.00");
  EXPECT_EQ(calc.allowances[0].amount, "6.00");
  EXPECT_EQ(calc.allowances[0].baseAmount, "200.00");
}

// Every unusable number is reported, with the exact German message, and nothing is returned.
TEST(Calculate, FindingsForUnusableNumbers) {
  struct Case {
    const char* name;
    Invoice invoice;
    std::vector<std::tuple<std::string, std::string, std::string>> findings;  // rule, field, message
  };
  std::vector<Case> cases;
  {
    Invoice inv;
    // calculate reads only a decimal point. German notation has to be converted beforehand, as
    // parseGermanDecimal does.
    inv.lines.push_back(line("1", "10,50", "19"));
    cases.push_back({"comma price",
                     inv,
                     {{"CALC-NUMBER", "BG-25[0]/BT-146", "Einzelpreis: „10,50“ ist keine gültige Zahl."}}});
  }
  {
    Invoice inv;
    // One pass must collect every problem, in line order and, within a line, quantity before rate.
    inv.lines.push_back(line("", "1", "19,0"));
    inv.lines.push_back(line("1", "1", "19"));
    // Zero is a readable number but cannot divide the price, so it has its own rule instead of
    // CALC-NUMBER.
    inv.lines[1].priceBaseQuantity = "0";
    cases.push_back({"several at once",
                     inv,
                     {{"CALC-NUMBER", "BG-25[0]/BT-129", "Menge: „“ ist keine gültige Zahl."},
                      {"CALC-NUMBER", "BG-25[0]/BT-152", "Steuersatz: „19,0“ ist keine gültige Zahl."},
                      {"CALC-BASEQTY", "BG-25[1]/BT-149", "Die Preisbasismenge darf nicht 0 sein."}}});
  }
  {
    Invoice inv;
    inv.lines.push_back(line("1", "10", "19"));
    // The amount is usable, but without a category the charge belongs to no VAT group. Document
    // charges are reported under BG-21, document allowances under BG-20.
    inv.charges.push_back(docAc(std::string("5"), std::nullopt, std::nullopt, std::nullopt));
    cases.push_back({"document charge without category",
                     inv,
                     {{"CALC-DOC-AC-VAT", "BG-21[0]",
                       "Für einen Ab- oder Zuschlag auf die Gesamtrechnung fehlt die Steuerkategorie."}}});
  }
  {
    Invoice inv;
    auto l = line("1", "10", "19");
    // The same gap is placed on a line and on the document: rule and message are equal, only the
    // path differs, and the line's finding comes first.
    l.charges.push_back(AllowanceCharge{});
    inv.lines.push_back(l);
    inv.allowances.push_back(docAc(std::nullopt, std::nullopt, std::string("S"), std::string("19")));
    cases.push_back({"allowance without amount or percent",
                     inv,
                     {{"CALC-ALLOWANCE", "BG-25[0]/BG-28[0]", "Für einen Ab- oder Zuschlag fehlt der Betrag oder der Prozentsatz."},
                      {"CALC-ALLOWANCE", "BG-20[0]", "Für einen Ab- oder Zuschlag fehlt der Betrag oder der Prozentsatz."}}});
  }
  {
    Invoice inv;
    inv.lines.push_back(line("1", "10", "19"));
    inv.lines[0].statedNetAmount = "1e3";
    inv.prepaidAmount = "-";
    inv.roundingAmount = " 1";
    // All four numbers are bad, and all four are reported, so the percentage and the base are read
    // even though an amount is given. The findings come in the order rate, percent, base, amount.
    inv.allowances.push_back(docAc(std::string("x"), std::string("1 0"), std::string("S"), std::string("19%"),
                                   std::string("1,0")));
    cases.push_back({"labels of the optional readers",
                     inv,
                     {{"CALC-NUMBER", "BG-25[0]/BT-131", "Positionsbetrag: „1e3“ ist keine gültige Zahl."},
                      {"CALC-NUMBER", "BG-20[0]", "Steuersatz: „19%“ ist keine gültige Zahl."},
                      {"CALC-NUMBER", "BG-20[0]", "Prozentsatz: „1 0“ ist keine gültige Zahl."},
                      {"CALC-NUMBER", "BG-20[0]", "Basisbetrag: „1,0“ ist keine gültige Zahl."},
                      {"CALC-NUMBER", "BG-20[0]", "Betrag: „x“ ist keine gültige Zahl."},
                      {"CALC-NUMBER", "BT-113", "Anzahlung: „-“ ist keine gültige Zahl."},
                      {"CALC-NUMBER", "BT-114", "Rundungsbetrag: „ 1“ ist keine gültige Zahl."}}});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = calculate(c.invoice);
    // The fatal checks here end the whole test, so rows after a failing one are not run. The size
    // check also keeps r.error[i] below within bounds.
    ASSERT_FALSE(r.ok);
    ASSERT_EQ(r.error.size(), c.findings.size()) << toJson(r).dump();
    for (std::size_t i = 0; i < c.findings.size(); ++i) {
      EXPECT_EQ(r.error[i].ruleId, std::get<0>(c.findings[i]));
      EXPECT_EQ(r.error[i].severity, Severity::Error);
      EXPECT_EQ(r.error[i].fields, std::vector<std::string>{std::get<1>(c.findings[i])});
      EXPECT_EQ(r.error[i].message, std::get<2>(c.findings[i]));
      EXPECT_FALSE(r.error[i].legalRef.has_value());
    }
  }
}

// A stated line amount goes unrounded into its group; the line shows it rounded.
TEST(Calculate, StatedNetAmountReplacesComputedNet) {
  Invoice inv;
  inv.lines.push_back(line("1", "10", "19"));
  inv.lines.push_back(line("1", "10", "19"));
  // The third decimal makes the two sums differ: rounding each line first gives 24.00, rounding
  // the group's sum gives 24.01.
  inv.lines[0].statedNetAmount = "12.004";
  inv.lines[1].statedNetAmount = "12.004";
  Calculation calc = ok(inv);
  EXPECT_EQ(calc.lines[0].netAmount, "12.00");
  EXPECT_EQ(calc.vatBreakdown[0].taxableAmount, "24.01");  // 24.008 unrounded in the group
  EXPECT_EQ(calc.totals.lineNetTotal, "24.00");             // sum of the rounded line amounts
}

// The result of calculate does not depend on the order of the members of a VAT group.
TEST(Calculate, InvariantUnderReorderingWithinGroups) {
  // The fixed seed makes mt19937 give the same numbers on each run. The order std::shuffle makes
  // of them may still differ between standard libraries.
  std::mt19937 rng(42);
  // "19" and "19.0" are there to land in one group, so members of a group can differ in how their
  // rate is written.
  const char* rates[] = {"19", "7", "19.0", "0"};
  for (int round = 0; round < 200; ++round) {
    Invoice inv;
    int n = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      // Quantities start from -300 to 1699, so negative lines occur too. The cast comes before the
      // subtraction because the generator's unsigned result would wrap below zero.
      std::string qty = std::to_string(static_cast<int>(rng() % 2000) - 300) + "." + std::to_string(rng() % 1000);
      std::string price = std::to_string(rng() % 500) + "." + std::to_string(rng() % 10000);
      const char* rate = rates[rng() % 4];
      auto l = line(qty.c_str(), price.c_str(), rate, std::string(rate) == "0" ? "Z" : "S");
      // Draws 1 to 7, never 0, since a zero base quantity would turn the result into a finding.
      if (rng() % 3 == 0) l.priceBaseQuantity = std::to_string(1 + rng() % 7);
      if (rng() % 4 == 0) l.allowances.push_back(docAc(std::nullopt, std::to_string(rng() % 30), std::nullopt, std::nullopt));
      inv.lines.push_back(l);
    }
    // A draw may hold no line at 19 or at 7, and calculate must succeed then as well.
    inv.allowances.push_back(docAc(std::nullopt, "2", std::string("S"), std::string("19")));
    inv.charges.push_back(docAc(std::string("3.333"), std::nullopt, std::string("S"), std::string("7")));
    auto base = calculate(inv);
    ASSERT_TRUE(base.ok);

    // Permute lines inside each group while keeping the order in which groups first appear.
    Invoice shuffled = inv;
    std::vector<std::size_t> firstOf;
    std::map<std::string, std::vector<std::size_t>> members;
    std::vector<std::string> keyOf;
    for (std::size_t i = 0; i < inv.lines.size(); ++i) {
      // Mirrors the grouping by plain rate for the one spelling that rates repeats. Another
      // spelling of a rate added there must be mapped here too, or the reordering would treat one
      // group as two.
      std::string rate = inv.lines[i].vatRate == "19.0" ? "19" : inv.lines[i].vatRate;
      keyOf.push_back(inv.lines[i].vatCategory + "|" + rate);
      members[keyOf.back()].push_back(i);
    }
    std::map<std::string, std::vector<std::size_t>> permuted = members;
    for (auto& [key, list] : permuted) {
      // Keep the first member in front so the group's creation order stays the same.
      if (list.size() > 2) std::shuffle(list.begin() + 1, list.end(), rng);
    }
    std::map<std::string, std::size_t> used;
    for (std::size_t i = 0; i < inv.lines.size(); ++i) {
      shuffled.lines[i] = inv.lines[permuted[keyOf[i]][used[keyOf[i]]++]];
    }
    auto other = calculate(shuffled);
    ASSERT_TRUE(other.ok);
    EXPECT_EQ(toJson(other.value.vatBreakdown[0]).dump(), toJson(base.value.vatBreakdown[0]).dump());
    EXPECT_EQ(toJson(other.value.totals).dump(), toJson(base.value.totals).dump());
    EXPECT_EQ(other.value.allowances, base.value.allowances);
    // Guards the loop, which indexes both breakdowns by the same g. The line results are not
    // compared, because they move along with their lines.
    ASSERT_EQ(other.value.vatBreakdown.size(), base.value.vatBreakdown.size());
    for (std::size_t g = 0; g < base.value.vatBreakdown.size(); ++g) {
      EXPECT_EQ(other.value.vatBreakdown[g], base.value.vatBreakdown[g]);
    }
  }
}

// The helpers other modules use.
TEST(TotalsHelpers, LinePathAndBlocking) {
  // The index in the path counts from 0, and the second argument is appended as it is, whether a
  // field or a nested group.
  EXPECT_EQ(linePath(0, "BT-129"), "BG-25[0]/BT-129");
  EXPECT_EQ(linePath(12, "BG-27[3]"), "BG-25[12]/BG-27[3]");
  Finding warning{"W", Severity::Warning, {}, "w", std::nullopt, std::nullopt};
  Finding fatal{"F", Severity::Fatal, {}, "f", std::nullopt, std::nullopt};
  EXPECT_FALSE(hasBlocking({}));
  EXPECT_FALSE(hasBlocking({warning}));
  EXPECT_TRUE(hasBlocking({warning, fatal}));
  // AE forces the rate to 0 whatever is stated, while S keeps its rate and toPlain drops the
  // trailing zero.
  EXPECT_EQ(toPlain(effectiveRate("AE", *parseDecimal("19"))), "0");
  EXPECT_EQ(toPlain(effectiveRate("S", *parseDecimal("19.50"))), "19.5");
}
