#include <algorithm>
#include <map>
#include <set>

#include "invoice/assembly.hpp"
#include "invoice/decimal.hpp"
#include "invoice/totals.hpp"
#include "recognition/line_parts.hpp"
#include "recognition/lines.hpp"
#include "recognition/regex.hpp"
#include "recognition/vocabulary.hpp"

// Completing the lines for the tax case, and the recognised invoice held against the sums the
// document states.
namespace quittel::recognition {

using invoice::Decimal;
using invoice::Finding;
using invoice::Severity;

namespace {

// The allowances and charges printed among the sums: one by one, else their totals.
const std::vector<StatedAmount>& printedAdjustments(const StatedSums& stated) {
  return stated.adjustments.empty() ? stated.adjustmentTotals : stated.adjustments;
}

Decimal adjustmentSumOf(const StatedSums& stated) {
  Decimal sum;
  for (const auto& a : printedAdjustments(stated)) {
    if (auto d = invoice::parseDecimal(a.amount)) sum += *d;
  }
  return sum;
}

// A gross amount (an allowance or charge on an invoice of gross prices) shared among the VAT
// groups in proportion to their gross, the cents of rounding on the largest group.
std::map<std::string, Decimal> grossShares(const std::map<std::string, Decimal>& grossOfRate, const Decimal& amount) {
  std::map<std::string, Decimal> share;
  Decimal all, given;
  std::string largest;
  for (const auto& [rate, g] : grossOfRate) {
    all += g;
    if (largest.empty() || grossOfRate.at(largest) < g) largest = rate;
  }
  if (all.isZero()) return share;
  for (const auto& [rate, g] : grossOfRate) {
    share[rate] = invoice::round2(amount * g / all);
    given += share[rate];
  }
  share[largest] += amount - given;
  return share;
}

// The net of a gross amount at a rate, to the cent.
Decimal netOfGross(const Decimal& gross, const std::string& rate) {
  auto r = invoice::parseDecimal(rate);
  if (!r) return gross;
  return invoice::round2(gross / (Decimal(1) + *r / Decimal(100)));
}

// The net price per unit that gives a line's net amount: the amount's share itself where it comes
// out within four places (61.31 for four is 15.3275 apiece), else the share at the fewest places
// (cents first) that gives the amount again (2.50 for three is 0.833 apiece). Nothing where no
// price of four places does.
std::optional<Decimal> priceGiving(const Decimal& quantity, const Decimal& amount) {
  const Decimal exact = amount / quantity;
  if (exact.roundPlaces(4) == exact) return exact;
  for (int places = 2; places <= 4; ++places) {
    Decimal shorter = exact.roundPlaces(places);
    if (invoice::round2(quantity * shorter) == amount) return shorter;
  }
  return std::nullopt;
}

// A shop that works out the VAT of each line and adds it up states taxes per rate that the VAT of
// each rate's net (rounded once per rate, as an electronic invoice must) may miss by a cent; the
// invoice's net, tax and gross then no longer come out as printed. Where moving one or two cents
// of net from one rate to another gives the stated tax in total, the nets are so moved: the
// totals stay as printed, a rate's split may differ by the cent.
void keepTotalTax(std::map<std::string, Decimal>& netOfRate, const StatedSums& stated) {
  auto taxOf = [](const std::map<std::string, Decimal>& nets) {
    Decimal sum;
    for (const auto& [rate, n] : nets) {
      auto r = invoice::parseDecimal(rate);
      if (r) sum += invoice::round2(n * *r / Decimal(100));
    }
    return sum;
  };
  Decimal statedTax;
  for (const auto& t : stated.taxes) {
    auto a = invoice::parseDecimal(t.amount);
    if (!a) return;
    statedTax += *a;
  }
  if (taxOf(netOfRate) == statedTax) return;
  for (const char* cents : {"0.01", "0.02"}) {
    const Decimal step = *invoice::parseDecimal(cents);
    for (const auto& [from, a] : netOfRate) {
      for (const auto& [to, b] : netOfRate) {
        if (from == to) continue;
        auto moved = netOfRate;
        moved[from] -= step;
        moved[to] += step;
        if (taxOf(moved) == statedTax) {
          netOfRate = std::move(moved);
          return;
        }
      }
    }
  }
}

// Lines priced with VAT, turned into net prices per VAT group: each line's gross divided by
// 1 + rate to the cent and a price that gives it, then the cents the rounding leaves corrected on
// the group's largest line, so that the
// group's net is the one the document states (its net where there is one group, else the gross
// of the group less its stated tax). Allowances and charges printed among such sums (`adjustment`,
// signed, with VAT) are shared among the groups by their gross, and each group's lines come to its
// net less the net of its share. The line amounts printed (gross) are kept apart. False, with the
// lines unchanged, where the document does not state what each group's net must be.
bool netPricesFromGross(std::vector<RecognizedLine>& lines, const StatedSums& stated, const Decimal& net,
                        const Decimal& adjustment) {
  std::map<std::string, std::vector<std::size_t>> groups;  // rate -> lines
  for (std::size_t i = 0; i < lines.size(); ++i) groups[lines[i].line.vatRate].push_back(i);
  std::map<std::string, Decimal> grossOfRate;
  for (const auto& [rate, members] : groups) {
    for (std::size_t i : members) grossOfRate[rate] += *invoice::parseDecimal(*lines[i].statedTotal);
  }
  std::map<std::string, Decimal> wantNet;
  if (groups.size() == 1) {
    wantNet[groups.begin()->first] = net - netOfGross(adjustment, groups.begin()->first);
  } else {
    for (const auto& [rate, members] : groups) {
      auto r = invoice::parseDecimal(rate);
      std::optional<Decimal> tax;
      for (const auto& t : stated.taxes) {
        auto tr = t.rate ? invoice::parseDecimal(*t.rate) : std::nullopt;
        if (r && tr && *tr == *r) tax = invoice::parseDecimal(t.amount);
      }
      if (!tax) return false;
      const Decimal share = grossShares(grossOfRate, adjustment)[rate];
      wantNet[rate] = grossOfRate[rate] + share - *tax - netOfGross(share, rate);
    }
    if (adjustment.isZero()) keepTotalTax(wantNet, stated);
  }
  std::vector<RecognizedLine> converted = lines;
  for (const auto& [rate, members] : groups) {
    auto r = invoice::parseDecimal(rate);
    if (!r) return false;
    const Decimal factor = Decimal(1) + *r / Decimal(100);
    Decimal sum;
    std::optional<std::size_t> largest;
    Decimal largestAmount;
    for (std::size_t i : members) {
      auto q = invoice::parseDecimal(converted[i].line.quantity);
      auto g = invoice::parseDecimal(*converted[i].statedTotal);
      if (!q || !g || q->isZero()) return false;
      // Each line's own net first (its gross divided by 1 + rate, to the cent), as the
      // document's seller works it out, and a price that gives it.
      Decimal price = priceGiving(*q, invoice::round2(*g / factor)).value_or((*g / *q / factor).roundPlaces(4));
      Decimal amount = invoice::round2(*q * price);
      converted[i].line.netPrice = invoice::toPlain(price);
      converted[i].grossAmount = converted[i].statedTotal;
      converted[i].statedTotal.reset();
      sum += amount;
      if (!largest || largestAmount < amount) {
        largest = i;
        largestAmount = amount;
      }
    }
    Decimal diff = invoice::round2(wantNet[rate] - sum);
    if (!diff.isZero()) {
      auto& l = converted[*largest];
      auto q = invoice::parseDecimal(l.line.quantity);
      Decimal amount = largestAmount + diff;
      auto price = priceGiving(*q, invoice::round2(amount));
      if (!price) return false;
      l.line.netPrice = invoice::toPlain(*price);
    }
  }
  lines = std::move(converted);
  return true;
}

// Lines that carry a code instead of a rate ("A", "B") get the rate whose stated tax their
// amounts give: for each code, the one stated rate r with net of the code's lines × r = the tax
// stated for r (to the cent).
void rateCodesFromTaxes(std::vector<RecognizedLine>& lines, const StatedSums& stated) {
  std::map<std::string, Decimal> netOfCode;
  for (const auto& l : lines) {
    if (!l.line.vatRate.empty() || !l.rateCode) continue;
    std::optional<Decimal> amount = l.statedTotal ? invoice::parseDecimal(*l.statedTotal) : std::nullopt;
    if (!amount) {
      auto q = invoice::parseDecimal(l.line.quantity);
      auto p = invoice::parseDecimal(l.line.netPrice);
      if (!q || !p) return;
      amount = invoice::round2(*q * *p);
    }
    netOfCode[*l.rateCode] += *amount;
  }
  std::map<std::string, Decimal> taxOfRate;
  for (const auto& t : stated.taxes) {
    auto a = invoice::parseDecimal(t.amount);
    if (!t.rate || !a) continue;
    taxOfRate[*t.rate] += *a;
  }
  std::map<std::string, std::string> rateOfCode;
  for (const auto& [code, net] : netOfCode) {
    std::vector<std::string> fitting;
    for (const auto& [rate, tax] : taxOfRate) {
      auto r = invoice::parseDecimal(rate);
      if (r && invoice::round2(net * *r / Decimal(100)) == invoice::round2(tax)) fitting.push_back(rate);
    }
    if (fitting.size() == 1) rateOfCode[code] = fitting.front();
  }
  for (auto& l : lines) {
    if (!l.line.vatRate.empty() || !l.rateCode || !rateOfCode.count(*l.rateCode)) continue;
    l.line.vatRate = rateOfCode.at(*l.rateCode);
    l.rateFound = true;
  }
}

// Lines without a rate on an invoice that states its tax for several rates: the one assignment
// of those rates to the lines with which every rate's stated tax comes out to the cent, of
// net amounts or, where the line amounts add up to the gross, of gross amounts. Nothing where
// no assignment or more than one fits, or too many lines are open to try them all.
void ratesFromTaxes(std::vector<RecognizedLine>& lines, const StatedSums& stated) {
  std::map<std::string, Decimal> taxOfRate;
  for (const auto& t : stated.taxes) {
    auto r = t.rate ? invoice::parseDecimal(*t.rate) : std::nullopt;
    auto a = invoice::parseDecimal(t.amount);
    if (r && a) taxOfRate[invoice::toPlain(*r)] += *a;
  }
  if (taxOfRate.size() < 2 || taxOfRate.size() > 3) return;
  std::vector<std::string> rates;
  for (const auto& [r, _] : taxOfRate) rates.push_back(r);
  std::vector<std::size_t> open;
  std::vector<Decimal> amount(lines.size());
  std::map<std::string, Decimal> fixed;
  Decimal sum;
  bool allStated = true;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::optional<Decimal> a = lines[i].statedTotal ? invoice::parseDecimal(*lines[i].statedTotal) : std::nullopt;
    if (!a) {
      allStated = false;
      auto q = invoice::parseDecimal(lines[i].line.quantity);
      auto p = invoice::parseDecimal(lines[i].line.netPrice);
      if (!q || !p) return;
      a = invoice::round2(*q * *p);
    }
    amount[i] = *a;
    sum += *a;
    if (lines[i].line.vatRate.empty()) {
      open.push_back(i);
      continue;
    }
    auto r = invoice::parseDecimal(lines[i].line.vatRate);
    if (!r || !taxOfRate.count(invoice::toPlain(*r))) return;
    fixed[invoice::toPlain(*r)] += *a;
  }
  if (open.empty()) return;
  // At most some thousand assignments (twelve lines at two rates, seven at three).
  std::size_t combinations = 1;
  for (std::size_t j = 0; j < open.size(); ++j) {
    combinations *= rates.size();
    if (combinations > 4096) return;
  }
  auto gross = stated.gross ? invoice::parseDecimal(stated.gross->amount) : std::nullopt;
  auto net = stated.net ? invoice::parseDecimal(stated.net->amount) : std::nullopt;
  const bool grossAmounts = allStated && gross && invoice::round2(sum) == invoice::round2(*gross) &&
                            !(net && invoice::round2(sum) == invoice::round2(*net));
  const std::size_t k = rates.size();
  std::vector<Decimal> rateOf;
  for (const auto& r : rates) rateOf.push_back(*invoice::parseDecimal(r));
  std::vector<std::size_t> choice(open.size(), 0), found;
  int solutions = 0;
  while (true) {
    std::map<std::string, Decimal> base = fixed;
    for (std::size_t j = 0; j < open.size(); ++j) base[rates[choice[j]]] += amount[open[j]];
    bool fits = true;
    for (std::size_t m = 0; m < k; ++m) {
      const std::string& r = rates[m];
      const Decimal& rate = rateOf[m];
      const Decimal tax = grossAmounts ? base[r] * rate / (Decimal(100) + rate) : base[r] * rate / Decimal(100);
      Decimal diff = invoice::round2(tax) - taxOfRate[r];
      if (diff.isNegative()) diff = -diff;
      if (Decimal::fromParts(false, "1", -2).value() < diff) {
        fits = false;
        break;
      }
    }
    if (fits && ++solutions == 1) found = choice;
    if (solutions > 1) return;
    std::size_t j = 0;
    while (j < choice.size() && ++choice[j] == k) choice[j++] = 0;
    if (j == choice.size()) break;
  }
  if (solutions != 1) return;
  for (std::size_t j = 0; j < open.size(); ++j) {
    lines[open[j]].line.vatRate = rates[found[j]];
    lines[open[j]].rateFound = true;
  }
}

}  // namespace

namespace {
std::string rateText(const std::string& rate);
}  // namespace

std::optional<Finding> rateFromNetAndTax(StatedSums& stated, const std::vector<RecognizedLine>& lines,
                                         const std::string& sellerCountry) {
  if (stated.taxes.empty()) return std::nullopt;
  std::optional<Decimal> tax;
  for (const auto& t : stated.taxes) {
    if (t.rate) return std::nullopt;
    auto d = invoice::parseDecimal(t.amount);
    if (!d) return std::nullopt;
    // One tax amount, perhaps printed twice; several amounts without a rate are several rates.
    if (tax && invoice::round2(*tax) != invoice::round2(*d)) return std::nullopt;
    tax = *d;
  }
  if (!tax || tax->isZero() || tax->isNegative()) return std::nullopt;
  if (std::all_of(lines.begin(), lines.end(), [](const RecognizedLine& l) { return !l.line.vatRate.empty(); }) &&
      !lines.empty()) {
    return std::nullopt;
  }
  auto dec = [](const std::optional<StatedAmount>& a) { return a ? invoice::parseDecimal(a->amount) : std::nullopt; };
  std::optional<Decimal> base = stated.taxes.front().base ? invoice::parseDecimal(*stated.taxes.front().base) : std::nullopt;
  if (!base) base = dec(stated.net);
  if (!base && stated.adjustments.empty() && stated.adjustmentTotals.empty()) base = dec(stated.lineTotal);
  if (!base) {
    if (auto gross = dec(stated.gross)) base = *gross - *tax;
  }
  if (!base || base->isZero() || base->isNegative()) return std::nullopt;
  const Decimal cent = Decimal::fromParts(false, "1", -2).value();
  auto off = [&](const Decimal& rate) {
    Decimal diff = invoice::round2(*base * rate / Decimal(100)) - invoice::round2(*tax);
    return diff.isNegative() ? -diff : diff;
  };
  const std::vector<std::string>& known = vatRatesOf(sellerCountry.empty() ? std::string("DE") : sellerCountry);
  std::optional<std::string> rate;
  bool ofTheCountry = false;
  auto countryRate = [&](const Decimal& tolerance) {
    for (const auto& r : known) {
      auto d = invoice::parseDecimal(r);
      if (d && !(tolerance < off(*d))) {
        rate = invoice::toPlain(*d);
        ofTheCountry = true;
        return;
      }
    }
  };
  // The country's rates to the cent, then the one whole percent that fits to the cent, then a
  // rate of the country a cent off (a tax added up from rounded line taxes).
  countryRate(Decimal());
  if (!rate) {
    for (int r = 1; r <= 30; ++r) {
      if (!off(Decimal(r)).isZero()) continue;
      if (rate) return std::nullopt;  // two whole percents fit: the amounts are too small to tell
      rate = std::to_string(r);
    }
  }
  if (!rate) countryRate(cent);
  if (!rate) return std::nullopt;
  for (const auto& l : lines) {
    auto r = l.line.vatRate.empty() ? std::nullopt : invoice::parseDecimal(l.line.vatRate);
    if (r && invoice::toPlain(*r) != *rate) return std::nullopt;
  }
  for (auto& t : stated.taxes) t.rate = *rate;
  if (ofTheCountry) return std::nullopt;
  return Finding{"RECOG-RATE", Severity::Warning, {"BT-152"},
                 "Das Dokument nennt keinen Steuersatz; aus Nettobetrag und Umsatzsteuer ergibt sich " + rateText(*rate) +
                     ", der für die Positionen angenommen wurde – bitte prüfen.",
                 std::nullopt, std::nullopt};
}

double completeLines(std::vector<RecognizedLine>& lines, const std::string& taxCase, const StatedSums& stated,
                     bool tableFound, std::vector<Finding>& findings) {
  double confidence = tableFound ? 0.92 : 0;
  std::set<std::string> rates;
  for (const auto& t : stated.taxes) {
    if (t.rate) rates.insert(*t.rate);
  }
  bool anyMissingRate = false;
  if (taxCase == "standard" && rates.size() >= 2) {
    rateCodesFromTaxes(lines, stated);
    ratesFromTaxes(lines, stated);
  }
  if (taxCase == "standard") {
    for (auto& l : lines) {
      if (l.line.vatRate.empty()) {
        anyMissingRate = true;
        if (rates.size() == 1) {
          l.line.vatRate = *rates.begin();
        } else {
          l.line.vatRate = "19";
          confidence = std::min(confidence, 0.6);
        }
      }
      auto r = invoice::parseDecimal(l.line.vatRate);
      if (l.line.vatCategory == "S" && r && r->isZero()) {
        l.line.vatCategory = "E";
        confidence = std::min(confidence, 0.6);
      }
    }
    if (!lines.empty() && anyMissingRate && rates.size() != 1) {
      findings.push_back(Finding{"RECOG-RATE", Severity::Warning, {"BT-152"},
                                 "Der Steuersatz der Positionen wurde nicht gefunden – bitte prüfen (angenommen: 19 %).",
                                 std::nullopt, std::nullopt});
    }
  } else {
    const auto* c = invoice::findTaxCase(taxCase);
    for (auto& l : lines) {
      l.line.vatCategory = c ? std::string(c->category) : "S";
      l.line.vatRate = "0";
    }
    bool taxStated = std::any_of(stated.taxes.begin(), stated.taxes.end(), [](const StatedAmount& t) {
      auto d = invoice::parseDecimal(t.amount);
      return d && !d->isZero();
    });
    if (taxStated) {
      findings.push_back(Finding{"RECOG-TAX-CONFLICT", Severity::Error, {"BT-151"},
                                 "Das Dokument nennt eine Steuerbefreiung, weist aber Umsatzsteuer aus – bitte prüfen.",
                                 std::nullopt, std::nullopt});
    }
  }
  for (const auto& l : lines) {
    if (!l.statedTotal) continue;
    auto q = invoice::parseDecimal(l.line.quantity);
    auto p = invoice::parseDecimal(l.line.netPrice);
    auto t = invoice::parseDecimal(*l.statedTotal);
    if (q && p && t && invoice::round2(*q * *p) != *t) confidence = std::min(confidence, 0.6);
  }
  // Gross prices: every line total stated, their sum equals the gross but not the net (as
  // printed, else the gross less the stated tax).
  if (stated.gross && (stated.net || !stated.taxes.empty()) && !lines.empty() &&
      std::all_of(lines.begin(), lines.end(), [](const RecognizedLine& l) { return l.statedTotal.has_value(); })) {
    Decimal sum;
    bool ok = true;
    for (const auto& l : lines) {
      auto d = invoice::parseDecimal(*l.statedTotal);
      if (!d) {
        ok = false;
        break;
      }
      sum += *d;
    }
    auto gross = invoice::parseDecimal(stated.gross->amount);
    std::optional<Decimal> net = stated.net ? invoice::parseDecimal(stated.net->amount) : std::nullopt;
    if (!stated.net && gross) {
      if (auto tax = statedTaxTotal(stated.taxes)) net = *gross - *tax;
    }
    // With allowances or charges printed among the sums, those are gross too: the lines and
    // they give the gross.
    const Decimal adjustment = adjustmentSumOf(stated);
    const bool withAdjustments = !adjustment.isZero() && gross && net &&
                                 invoice::round2(sum + adjustment) == invoice::round2(*gross) &&
                                 invoice::round2(sum + adjustment) != invoice::round2(*net);
    if (ok && gross && net &&
        ((invoice::round2(sum) == invoice::round2(*gross) && invoice::round2(sum) != invoice::round2(*net)) ||
         withAdjustments)) {
      if (taxCase == "standard" && netPricesFromGross(lines, stated, *net, withAdjustments ? adjustment : Decimal())) {
        findings.push_back(Finding{"RECOG-GROSS-CONVERTED", Severity::Warning, {"BT-146"},
                                   "Die Positionen enthalten Bruttopreise (inklusive Umsatzsteuer); sie wurden je "
                                   "Steuersatz so in Nettopreise umgerechnet, dass die Nettobeträge der Rechnung "
                                   "entsprechen. Bitte prüfen.",
                                   std::nullopt, std::nullopt});
      } else {
        findings.push_back(Finding{"RECOG-GROSS-PRICES", Severity::Error, {"BT-146"},
                                   "Die Positionen enthalten offenbar Bruttopreise (inklusive Umsatzsteuer). Bitte "
                                   "Nettopreise eintragen.",
                                   std::nullopt, std::nullopt});
      }
    }
  }
  return confidence;
}

namespace {

std::string money(const Decimal& d, const std::string& currency) {
  std::string fixed = d.toFixed(2);
  bool negative = !fixed.empty() && fixed[0] == '-';
  if (negative) fixed.erase(0, 1);
  std::string intPart = fixed.substr(0, fixed.find('.'));
  std::string frac = fixed.substr(fixed.find('.') + 1);
  std::string grouped;
  for (std::size_t i = 0; i < intPart.size(); ++i) {
    if (i > 0 && (intPart.size() - i) % 3 == 0) grouped += '.';
    grouped += intPart[i];
  }
  std::string out = (negative ? "-" : "") + grouped + "," + frac;
  return currency == "EUR" ? out + " €" : out + " " + currency;
}

std::string rateText(const std::string& rate) {
  auto d = invoice::parseDecimal(rate);
  if (!d) return rate + " %";
  std::string s = invoice::toPlain(d->roundPlaces(2));
  std::replace(s.begin(), s.end(), '.', ',');
  return s + " %";
}

bool differs(const Decimal& a, const Decimal& b) {
  Decimal diff = invoice::round2(a) - invoice::round2(b);
  if (diff.isNegative()) diff = -diff;
  return diff > Decimal::fromParts(false, "1", -2).value();
}

}  // namespace

std::vector<Finding> checkStatedTotals(const invoice::Invoice& inv, const StatedSums& stated) {
  std::vector<Finding> out;
  auto calc = invoice::calculate(inv);
  if (!calc.ok) return out;
  const auto& totals = calc.value.totals;
  const std::string& cur = inv.currency;
  auto mk = [](std::string rule, Severity s, std::string field, std::string message) {
    return Finding{std::move(rule), s, {std::move(field)}, std::move(message), std::nullopt, std::nullopt};
  };
  if (!stated.net && !stated.gross && stated.taxes.empty()) {
    out.push_back(mk("RECOG-SUM-MISSING", Severity::Warning, "BG-22",
                     "Im Dokument wurden keine Summen gefunden. Bitte prüfen Sie die Beträge besonders sorgfältig."));
  }
  if (stated.net) {
    auto s = invoice::parseDecimal(stated.net->amount);
    auto c = invoice::parseDecimal(totals.taxExclusive);
    if (s && c && differs(*s, *c)) {
      out.push_back(mk("RECOG-SUM-NET", Severity::Error, "BT-109",
                       "Nettosumme: im Dokument " + money(*s, cur) + ", berechnet " + money(*c, cur) + "."));
    }
  }
  for (const auto& tax : stated.taxes) {
    auto s = invoice::parseDecimal(tax.amount);
    if (!s) continue;
    Decimal computed;
    bool found = false;
    auto rate = tax.rate ? invoice::parseDecimal(*tax.rate) : std::nullopt;
    for (const auto& g : calc.value.vatBreakdown) {
      auto gr = invoice::parseDecimal(g.rate);
      if (rate && !(gr && *gr == *rate)) continue;
      found = true;
      if (auto a = invoice::parseDecimal(g.taxAmount)) computed += *a;
    }
    if (rate && !found) {
      out.push_back(mk("RECOG-SUM-TAX", Severity::Error, "BT-117",
                       "Das Dokument nennt Umsatzsteuer zu " + rateText(*tax.rate) +
                           ", keine Position hat diesen Steuersatz."));
      continue;
    }
    if (differs(*s, computed)) {
      std::string label = "Umsatzsteuer" + (tax.rate ? " " + rateText(*tax.rate) : std::string());
      out.push_back(mk("RECOG-SUM-TAX", Severity::Error, "BT-117",
                       label + ": im Dokument " + money(*s, cur) + ", berechnet " + money(computed, cur) + "."));
    }
  }
  if (stated.gross) {
    auto s = invoice::parseDecimal(stated.gross->amount);
    auto inclusive = invoice::parseDecimal(totals.taxInclusive);
    auto payable = invoice::parseDecimal(totals.payable);
    if (s && inclusive && payable && differs(*s, *inclusive) && differs(*s, *payable)) {
      out.push_back(mk("RECOG-SUM-GROSS", Severity::Error, "BT-112",
                       "Gesamtbetrag: im Dokument " + money(*s, cur) + ", berechnet " + money(*inclusive, cur) + "."));
    }
  }
  // Stated line totals, matched greedily: same index first, then any unmatched line.
  std::vector<bool> used(calc.value.lines.size(), false);
  for (std::size_t i = 0; i < stated.lines.size(); ++i) {
    if (!stated.lines[i]) continue;
    auto s = invoice::parseDecimal(*stated.lines[i]);
    if (!s) continue;
    auto netAt = [&](std::size_t k) { return invoice::parseDecimal(calc.value.lines[k].netAmount); };
    bool matched = false;
    if (i < used.size() && !used[i]) {
      auto n = netAt(i);
      if (n && !differs(*s, *n)) {
        used[i] = true;
        matched = true;
      }
    }
    for (std::size_t k = 0; !matched && k < used.size(); ++k) {
      if (used[k]) continue;
      auto n = netAt(k);
      if (n && !differs(*s, *n)) {
        used[k] = true;
        matched = true;
      }
    }
    if (matched) continue;
    std::string field = "BG-25[" + std::to_string(i) + "]/BT-131";
    if (i < calc.value.lines.size()) {
      auto n = netAt(i);
      out.push_back(mk("RECOG-LINE-TOTAL", Severity::Warning, field,
                       "Position " + std::to_string(i + 1) + ": im Dokument " + money(*s, cur) +
                           ", berechnet aus Menge × Preis " + money(n.value_or(Decimal()), cur) + "."));
    } else {
      out.push_back(mk("RECOG-LINE-TOTAL", Severity::Warning, field,
                       "Im Dokument steht ein Positionsbetrag von " + money(*s, cur) + ", den keine Position ergibt."));
    }
  }
  return out;
}

namespace {

std::optional<Decimal> lineAmount(const RecognizedLine& l) {
  auto q = invoice::parseDecimal(l.line.quantity);
  auto p = invoice::parseDecimal(l.line.netPrice);
  if (!q || !p) return std::nullopt;
  return invoice::round2(*q * *p);
}

bool sameCent(const Decimal& a, const Decimal& b) { return !differs(a, b); }

// A row that states only an amount (no quantity or price of its own).
bool amountOnly(const RecognizedLine& l) {
  if (l.line.quantity != "1") return false;
  if (!l.statedTotal) return true;
  auto t = invoice::parseDecimal(*l.statedTotal);
  auto p = invoice::parseDecimal(l.line.netPrice);
  return t && p && *t == *p;
}

}  // namespace

std::optional<Finding> reconcileLines(std::vector<RecognizedLine>& lines, const StatedSums& stated,
                                      const std::string& currency) {
  if (lines.empty()) return std::nullopt;
  std::optional<Decimal> net = stated.net ? invoice::parseDecimal(stated.net->amount) : std::nullopt;
  std::optional<Decimal> gross = stated.gross ? invoice::parseDecimal(stated.gross->amount) : std::nullopt;
  if (!net && gross && !stated.taxes.empty()) {
    // Without a stated net, the gross less the stated VAT is the net the lines must give.
    Decimal taxes;
    for (const auto& t : stated.taxes) {
      auto d = invoice::parseDecimal(t.amount);
      if (!d) return std::nullopt;
      taxes += *d;
    }
    net = *gross - taxes;
  }
  std::vector<Decimal> amounts;
  Decimal sum;
  for (const auto& l : lines) {
    auto a = lineAmount(l);
    if (!a) return std::nullopt;
    amounts.push_back(*a);
    sum += *a;
  }
  Decimal printedSum;  // the line amounts as printed, else quantity × price
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto t = lines[i].statedTotal ? invoice::parseDecimal(*lines[i].statedTotal) : std::nullopt;
    printedSum += t ? *t : amounts[i];
  }
  // What the lines must give: a line total printed apart from the net, else the net less the
  // document allowances and charges printed with it (as totals, or one by one), else the net.
  // The first that the lines' amounts agree with is taken; else the line total, or the net.
  std::vector<Decimal> targets;
  const bool againstLineTotal = stated.lineTotal && invoice::parseDecimal(stated.lineTotal->amount);
  if (againstLineTotal) targets.push_back(*invoice::parseDecimal(stated.lineTotal->amount));
  if (net) {
    targets.push_back(*net);
    for (const auto* list : {&stated.adjustmentTotals, &stated.adjustments}) {
      if (list->empty()) continue;
      if (const auto sum = lineparts::sumOfAmounts(*list)) targets.push_back(*net - *sum);
    }
  }
  if (targets.empty()) return std::nullopt;
  // Quantity × price giving the sum to the cent settles it; a cent off only where the amounts
  // printed do not give it exactly either (a price rounded in print shows in a cent).
  const bool printedExact = std::any_of(targets.begin(), targets.end(),
                                        [&](const Decimal& t) { return invoice::round2(printedSum) == invoice::round2(t); });
  for (const auto& t : targets) {
    if (invoice::round2(sum) == invoice::round2(t) || (!printedExact && sameCent(sum, t))) return std::nullopt;
  }
  const Decimal primary = targets.front();
  net = primary;
  for (const auto& t : targets) {
    if (sameCent(printedSum, t)) {
      net = t;
      break;
    }
  }
  // Lines that carry gross prices add up to the gross (with the allowances and charges printed
  // among the sums); RECOG-GROSS-PRICES says so.
  if (gross && sameCent(sum, *gross)) return std::nullopt;
  if (const Decimal adjustment = adjustmentSumOf(stated); gross && !adjustment.isZero() && sameCent(sum + adjustment, *gross)) {
    return std::nullopt;
  }

  // The line amounts printed decide over quantity × price when they add up to the net (a price
  // rounded in print, a price per some other quantity): such a price is worked back from its
  // amount.
  if (sameCent(printedSum, *net)) {
    bool repaired = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      auto t = lines[i].statedTotal ? invoice::parseDecimal(*lines[i].statedTotal) : std::nullopt;
      // Each amount to the cent: the lines are to give the printed sum exactly.
      if (!t || invoice::round2(*t) == amounts[i]) continue;
      auto q = invoice::parseDecimal(lines[i].line.quantity);
      if (!q || q->isZero()) {
        repaired = false;
        continue;
      }
      Decimal price = (*t / *q).roundPlaces(4);
      if (invoice::round2(*q * price) != invoice::round2(*t)) {
        repaired = false;
        continue;
      }
      lines[i].line.netPrice = invoice::toPlain(price);
    }
    if (repaired) return std::nullopt;
  }

  // Rows that restate what came before: a subtotal or carry-over (an amount alone that equals
  // the lines above it since the last such row), or an item read twice.
  std::vector<bool> restated(lines.size(), false);
  Decimal running;
  int since = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (since >= 2 && amountOnly(lines[i]) && sameCent(amounts[i], running)) {
      restated[i] = true;
      continue;
    }
    for (std::size_t k = 0; k < i; ++k) {
      const auto& a = lines[k].line;
      const auto& b = lines[i].line;
      if (!restated[k] && a.name == b.name && a.quantity == b.quantity && a.netPrice == b.netPrice &&
          lines[k].sources == lines[i].sources) {
        restated[i] = true;
      }
    }
    if (restated[i]) continue;
    running += amounts[i];
    ++since;
  }
  Decimal kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!restated[i]) kept += amounts[i];
  }
  if (std::find(restated.begin(), restated.end(), true) != restated.end() && sameCent(kept, *net)) {
    std::vector<RecognizedLine> repaired;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (restated[i]) continue;
      repaired.push_back(std::move(lines[i]));
      repaired.back().line.id = std::to_string(repaired.size());
    }
    lines = std::move(repaired);
    return std::nullopt;
  }
  return Finding{"RECOG-SUM-MISMATCH", Severity::Error, {"BG-25"},
                 "Die erkannten Positionen ergeben " + money(sum, currency) +
                     (againstLineTotal ? ", die Rechnung nennt als Summe der Positionen " : ", die Rechnung nennt netto ") +
                     money(primary, currency) + ". Bitte Positionen prüfen.",
                 std::nullopt, std::nullopt};
}

namespace {

// The VAT rate a printed allowance or charge names: a percentage in its words that is one of
// the lines' rates, the last such ("Rabatt 2 % … 19 % USt": 19).
std::optional<std::string> vatRateNamed(const StatedAmount& a, const std::map<std::string, Decimal>& netOfRate) {
  if (!a.label) return std::nullopt;
  static const Regex percent(R"((\d{1,2}(?:[.,]\d{1,2})?)\s*%)");
  std::optional<std::string> found;
  for (const auto& m : percent.searchAll(*a.label)) {
    std::string t = m.str(1);
    std::replace(t.begin(), t.end(), ',', '.');
    auto d = invoice::parseDecimal(t);
    if (d && netOfRate.count(invoice::toPlain(*d))) found = invoice::toPlain(*d);
  }
  return found;
}

// Where the tax breakdown states each group's base, the allowances and charges of each rate are
// what the base has more or less than the lines of that rate: the printed ones at the rate
// they name, and what remains of a group's difference (one printed on a page margin, or only
// as a total) as one allowance or charge of that rate. False, with nothing added, where a
// group of the lines has no stated base or the bases do not add up to the net.
bool adjustmentsByBreakdown(const std::vector<std::pair<Decimal, const StatedAmount*>>& printed,
                            const std::map<std::string, Decimal>& netOfRate, const Decimal& lineSum,
                            const std::optional<Decimal>& net, const StatedSums& stated, DocumentAdjustments& out) {
  // A rate's base printed in parts (the lines' and the shipping's tax apart) adds up; a part
  // printed again (per rate, then in a summary) counts once.
  std::map<std::string, Decimal> base;
  std::set<std::pair<std::string, std::string>> parts;
  for (const auto& t : stated.taxes) {
    if (!t.base || !t.rate) continue;
    auto b = invoice::parseDecimal(*t.base);
    auto r = invoice::parseDecimal(*t.rate);
    if (!b || !r) return false;
    const std::string key = invoice::toPlain(*r);
    if (!parts.insert({key, invoice::toPlain(*b)}).second) continue;
    base[key] += *b;
  }
  if (base.empty() || !net) return false;
  Decimal bases;
  for (const auto& [rate, b] : base) {
    if (!netOfRate.count(rate)) return false;
    bases += b;
  }
  for (const auto& [rate, _] : netOfRate) {
    if (!base.count(rate)) return false;
  }
  if (!sameCent(bases, *net) || sameCent(bases, lineSum)) return false;
  std::map<std::string, Decimal> rest;  // rate -> what the printed ones leave of the difference
  for (const auto& [rate, b] : base) rest[rate] = b - netOfRate.at(rate);
  std::vector<std::pair<std::string, std::size_t>> placed;
  std::vector<bool> isPlaced(printed.size(), false);
  for (std::size_t i = 0; i < printed.size(); ++i) {
    auto rate = vatRateNamed(*printed[i].second, netOfRate);
    if (!rate) continue;
    placed.emplace_back(*rate, i);
    isPlaced[i] = true;
    rest[*rate] -= printed[i].first;
  }
  // One printed without a rate that is exactly what a rate's base leaves is that rate's.
  for (std::size_t i = 0; i < printed.size(); ++i) {
    if (isPlaced[i]) continue;
    for (auto& [rate, amount] : rest) {
      if (amount.isZero() || invoice::round2(amount) != invoice::round2(printed[i].first)) continue;
      placed.emplace_back(rate, i);
      isPlaced[i] = true;
      amount -= printed[i].first;
      break;
    }
  }
  auto add = [&](const Decimal& amount, const std::string& rate, std::optional<std::string> reason) {
    if (amount.isZero()) return;
    invoice::AllowanceCharge ac;
    ac.amount = invoice::toAmount(amount.isNegative() ? -amount : amount);
    if (reason) ac.reason = std::move(reason);
    ac.vatRate = rate;
    (amount.isNegative() ? out.allowances : out.charges).push_back(std::move(ac));
  };
  for (const auto& [rate, i] : placed) add(printed[i].first, rate, printed[i].second->label);
  for (const auto& [rate, amount] : rest) {
    if (amount.isZero()) continue;
    // A total printed with the same amount names it ("Gesamtbetrag der Zuschläge").
    std::optional<std::string> reason;
    for (const auto& t : stated.adjustmentTotals) {
      auto d = invoice::parseDecimal(t.amount);
      if (d && sameCent(*d, amount)) reason = t.label;
    }
    if (!reason) reason = amount.isNegative() ? "Nachlass laut Steueraufstellung" : "Zuschlag laut Steueraufstellung";
    add(invoice::round2(amount), rate, reason);
  }
  return true;
}

// Shares per rate (signed, adding up to `total`) of an allowance or charge on lines of several
// rates with which every group's stated tax comes out to the cent: each group's net plus its
// share must be a base whose tax at its rate rounds to the stated one. The shares start from
// `proportional` and move by as few cents as they must, the largest groups first; groups without
// a stated tax (or at 0 %) take any share. Nothing where no shares do.
std::optional<std::map<std::string, Decimal>> sharesByStatedTaxes(const std::map<std::string, Decimal>& netOfRate,
                                                                  const std::map<std::string, Decimal>& statedTax,
                                                                  const std::map<std::string, Decimal>& proportional,
                                                                  const Decimal& total) {
  const Decimal cent = *Decimal::fromParts(false, "1", -2);
  struct Range {
    std::optional<Decimal> lo, hi;  // nothing: no bound
  };
  std::map<std::string, Range> ranges;
  for (const auto& [rate, tax] : statedTax) {
    if (!proportional.count(rate)) return std::nullopt;
  }
  for (const auto& [rate, share] : proportional) {
    Range range;
    auto r = invoice::parseDecimal(rate);
    auto tax = statedTax.find(rate);
    const auto net = netOfRate.find(rate);
    if (r && !r->isZero() && tax != statedTax.end() && net != netOfRate.end()) {
      // The bases that give the tax lie within a few cents of tax ÷ rate.
      const Decimal center = invoice::round2(tax->second * Decimal(100) / *r);
      for (int k = -100; k <= 100; ++k) {
        const Decimal base = center + Decimal(k) * cent;
        if (invoice::round2(base * *r / Decimal(100)) != invoice::round2(tax->second)) continue;
        const Decimal s = base - net->second;
        if (!range.lo) range.lo = s;
        range.hi = s;
      }
      if (!range.lo) return std::nullopt;
    }
    ranges[rate] = range;
  }
  std::map<std::string, Decimal> shares;
  Decimal given;
  for (const auto& [rate, share] : proportional) {
    Decimal s = invoice::round2(share);
    const Range& range = ranges[rate];
    if (range.lo && s < *range.lo) s = *range.lo;
    if (range.hi && *range.hi < s) s = *range.hi;
    shares[rate] = s;
    given += s;
  }
  Decimal rest = invoice::round2(total - given);
  std::vector<std::string> order;
  for (const auto& [rate, _] : proportional) order.push_back(rate);
  std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
    auto na = netOfRate.find(a), nb = netOfRate.find(b);
    return (nb == netOfRate.end() ? Decimal() : nb->second) < (na == netOfRate.end() ? Decimal() : na->second);
  });
  for (const auto& rate : order) {
    if (rest.isZero()) break;
    const Range& range = ranges[rate];
    Decimal& s = shares[rate];
    if (rest.isNegative()) {
      Decimal room = range.lo ? s - *range.lo : -rest;
      Decimal take = room < -rest ? room : -rest;
      s -= take;
      rest += take;
    } else {
      Decimal room = range.hi ? *range.hi - s : rest;
      Decimal take = room < rest ? room : rest;
      s += take;
      rest -= take;
    }
  }
  if (!rest.isZero()) return std::nullopt;
  return shares;
}

}  // namespace

DocumentAdjustments documentAdjustments(const std::vector<RecognizedLine>& lines, const StatedSums& stated,
                                        const std::string& currency) {
  DocumentAdjustments out;
  const auto& list = stated.adjustments.empty() ? stated.adjustmentTotals : stated.adjustments;
  std::vector<std::pair<Decimal, const StatedAmount*>> printed;
  Decimal adjustmentSum;
  for (const auto& a : list) {
    auto d = invoice::parseDecimal(a.amount);
    if (!d || d->isZero()) continue;
    printed.emplace_back(*d, &a);
    adjustmentSum += *d;
  }
  // The lines' nets, in all and per rate.
  Decimal lineSum;
  std::map<std::string, Decimal> netOfRate;  // toPlain(rate) -> net
  bool amountsKnown = true;
  for (const auto& l : lines) {
    auto a = lineAmount(l);
    if (!a) {
      amountsKnown = false;
      continue;
    }
    lineSum += *a;
    auto r = invoice::parseDecimal(l.line.vatRate);
    netOfRate[r ? invoice::toPlain(*r) : std::string()] += *a;
  }
  std::optional<Decimal> net = stated.net ? invoice::parseDecimal(stated.net->amount) : std::nullopt;
  if (!net && stated.gross) {
    auto gross = invoice::parseDecimal(stated.gross->amount);
    auto tax = statedTaxTotal(stated.taxes);
    if (gross && tax) net = *gross - *tax;
  }
  if (amountsKnown && net && !lines.empty() && sameCent(lineSum, *net) && !sameCent(lineSum + adjustmentSum, *net)) {
    return out;
  }
  // Lines of gross prices turned into net prices: the allowances and charges printed among the
  // sums are gross too. Each is taken at its net per VAT group, shared among the groups by their
  // gross as the lines' nets were worked out, the cents of rounding on the largest of them.
  if (amountsKnown && !lines.empty() && !printed.empty() &&
      std::all_of(lines.begin(), lines.end(), [](const RecognizedLine& l) { return l.grossAmount.has_value(); })) {
    out.taken = true;
    std::map<std::string, Decimal> grossOfRate;
    for (const auto& l : lines) {
      auto g = invoice::parseDecimal(*l.grossAmount);
      if (g) grossOfRate[l.line.vatRate] += *g;
    }
    std::map<std::string, Decimal> netTotal;  // per rate, as the lines' nets leave it
    if (grossOfRate.size() == 1) {
      netTotal[grossOfRate.begin()->first] = netOfGross(adjustmentSum, grossOfRate.begin()->first);
    } else {
      for (const auto& [rate, share] : grossShares(grossOfRate, adjustmentSum)) netTotal[rate] = netOfGross(share, rate);
    }
    std::vector<std::map<std::string, Decimal>> nets;
    std::size_t largestAdjustment = 0;
    std::map<std::string, Decimal> given;
    for (std::size_t i = 0; i < printed.size(); ++i) {
      std::map<std::string, Decimal> net;
      const auto shares = grossOfRate.size() == 1 ? std::map<std::string, Decimal>{{grossOfRate.begin()->first, printed[i].first}}
                                                  : grossShares(grossOfRate, printed[i].first);
      for (const auto& [rate, share] : shares) {
        net[rate] = netOfGross(share, rate);
        given[rate] += net[rate];
      }
      nets.push_back(std::move(net));
      auto magnitude = [&](std::size_t k) { return printed[k].first.isNegative() ? -printed[k].first : printed[k].first; };
      if (magnitude(largestAdjustment) < magnitude(i)) largestAdjustment = i;
    }
    for (const auto& [rate, n] : netTotal) nets[largestAdjustment][rate] += n - given[rate];
    for (std::size_t i = 0; i < printed.size(); ++i) {
      for (const auto& [rate, amount] : nets[i]) {
        if (amount.isZero()) continue;
        invoice::AllowanceCharge ac;
        ac.amount = invoice::toAmount(amount.isNegative() ? -amount : amount);
        if (printed[i].second->label) ac.reason = *printed[i].second->label;
        if (auto r = invoice::parseDecimal(rate)) ac.vatRate = invoice::toPlain(*r);
        (amount.isNegative() ? out.allowances : out.charges).push_back(std::move(ac));
      }
    }
    return out;
  }
  // The breakdown's bases tell the allowances and charges per rate, also where none is printed
  // on its own.
  if (amountsKnown && !lines.empty() && adjustmentsByBreakdown(printed, netOfRate, lineSum, net, stated, out)) {
    out.taken = true;
    out.fromBreakdown = printed.empty();
    return out;
  }
  if (printed.empty()) return out;
  out.taken = true;
  // The stated tax per rate, to choose the rate of an allowance or charge on an invoice with
  // several: the one with which the groups' taxes come out as stated.
  std::map<std::string, Decimal> statedTax;
  for (const auto& t : stated.taxes) {
    auto r = t.rate ? invoice::parseDecimal(*t.rate) : std::nullopt;
    auto a = invoice::parseDecimal(t.amount);
    if (r && a) statedTax[invoice::toPlain(*r)] += *a;
  }
  std::set<std::string> lineRates;
  for (const auto& [rate, _] : netOfRate) {
    if (!rate.empty()) lineRates.insert(rate);
  }
  // The rate of the largest group, unless another fits the stated taxes better; where none
  // does on an invoice with several rates, each allowance and charge is shared among the groups
  // in proportion to their nets (the cents rounding leaves on the largest group), when the
  // stated taxes come out so.
  std::string largestRate;
  Decimal largest;
  for (const auto& [rate, n] : netOfRate) {
    if (rate.empty()) continue;
    if (largestRate.empty() || largest < n) {
      largestRate = rate;
      largest = n;
    }
  }
  std::string commonRate = largestRate;
  // Without lines, the one rate the page states its tax at.
  if (lines.empty() && statedTax.size() == 1) commonRate = statedTax.begin()->first;
  // Whether the groups' taxes on these bases are the stated ones (within a cent, or `exactly`).
  auto taxesFit = [&](const std::map<std::string, Decimal>& base, bool exactly = false) {
    if (statedTax.empty()) return false;
    for (const auto& [r, tax] : statedTax) {
      auto rd = invoice::parseDecimal(r);
      auto b = base.find(r);
      if (!rd || b == base.end()) return false;
      const Decimal computed = invoice::round2(b->second * *rd / Decimal(100));
      if (exactly ? computed != invoice::round2(tax) : differs(computed, tax)) return false;
    }
    return true;
  };
  auto onOneRate = [&](const std::string& rate) {
    std::map<std::string, Decimal> base = netOfRate;
    base[rate] += adjustmentSum;
    return taxesFit(base);
  };
  // Per printed allowance or charge, its share per rate (signed).
  std::vector<std::map<std::string, Decimal>> shares;
  if (lineRates.size() > 1 && amountsKnown && !lineSum.isZero()) {
    bool fits = false;
    for (const auto& rate : lineRates) {
      if (onOneRate(rate)) {
        commonRate = rate;
        fits = true;
        break;
      }
    }
    if (!fits && !statedTax.empty()) {
      std::map<std::string, Decimal> base = netOfRate;
      for (const auto& [amount, a] : printed) {
        std::map<std::string, Decimal> share;
        Decimal given;
        for (const auto& rate : lineRates) {
          share[rate] = invoice::round2(amount * netOfRate[rate] / lineSum);
          given += share[rate];
        }
        share[largestRate] += amount - given;
        for (const auto& [rate, part] : share) base[rate] += part;
        shares.push_back(std::move(share));
      }
      if (!taxesFit(base, true)) {
        // The cents that make the stated taxes come out go to the largest allowance or charge,
        // where they keep its sign.
        std::map<std::string, Decimal> proportional;
        std::size_t largestAdjustment = 0;
        for (std::size_t i = 0; i < shares.size(); ++i) {
          for (const auto& [rate, part] : shares[i]) proportional[rate] += part;
          auto magnitude = [&](std::size_t k) { return printed[k].first.isNegative() ? -printed[k].first : printed[k].first; };
          if (magnitude(largestAdjustment) < magnitude(i)) largestAdjustment = i;
        }
        auto exact = sharesByStatedTaxes(netOfRate, statedTax, proportional, adjustmentSum);
        bool moved = false;
        if (exact) {
          auto changed = shares;
          const int sign = printed[largestAdjustment].first.sign();
          bool keepsSign = true;
          for (auto& [rate, part] : changed[largestAdjustment]) {
            part += (*exact)[rate] - proportional[rate];
            if (part.sign() == -sign) keepsSign = false;
          }
          std::map<std::string, Decimal> movedBase = netOfRate;
          for (const auto& share : changed) {
            for (const auto& [rate, part] : share) movedBase[rate] += part;
          }
          if (keepsSign && taxesFit(movedBase, true)) {
            shares = std::move(changed);
            moved = true;
          }
        }
        if (!moved && !taxesFit(base)) {
          std::string off;
          for (const auto& [r, tax] : statedTax) {
            auto rd = invoice::parseDecimal(r);
            if (!rd) continue;
            const Decimal computed = invoice::round2(base[r] * *rd / Decimal(100));
            if (computed == invoice::round2(tax)) continue;
            off += (off.empty() ? "" : "; ") + rateText(r) + ": im Dokument " + money(tax, currency) + ", berechnet " +
                   money(computed, currency);
          }
          out.split = Finding{"RECOG-ADJUSTMENT-SPLIT", Severity::Warning, {"BG-20", "BG-21", "BT-117"},
                              "Die Ab- und Zuschläge auf die Gesamtsumme lassen sich nicht so auf die Steuersätze "
                              "verteilen, dass die genannte Umsatzsteuer herauskommt; sie wurden im Verhältnis der "
                              "Nettobeträge verteilt (" + off + "). Bitte prüfen.",
                              std::nullopt, std::nullopt};
        }
      }
    }
  }
  // One allowance or charge of `amount` (signed) at `rate` on lines of net `base`.
  auto emit = [&](const Decimal& amount, const StatedAmount& a, std::string rate, const Decimal& base) {
    if (amount.isZero()) return;
    invoice::AllowanceCharge ac;
    const Decimal value = amount.isNegative() ? -amount : amount;
    ac.amount = invoice::toAmount(value);
    if (a.label) ac.reason = *a.label;
    auto pct = a.rate ? invoice::parseDecimal(*a.rate) : std::nullopt;
    if (pct && !pct->isZero() && amountsKnown && invoice::round2(base * *pct / Decimal(100)) == invoice::round2(value)) {
      // "Rabatt 5 %": the percentage of the lines' net.
      ac.percent = invoice::toPlain(*pct);
      ac.baseAmount = invoice::toAmount(base);
    } else if (pct && shares.empty() && lineRates.count(invoice::toPlain(*pct))) {
      // "Versandkosten USt. 19 %": the VAT rate.
      rate = invoice::toPlain(*pct);
    }
    if (!rate.empty()) ac.vatRate = rate;
    (amount.isNegative() ? out.allowances : out.charges).push_back(std::move(ac));
  };
  for (std::size_t i = 0; i < printed.size(); ++i) {
    const auto& [amount, a] = printed[i];
    if (!shares.empty()) {
      for (const auto& [rate, part] : shares[i]) emit(part, *a, rate, netOfRate[rate]);
      continue;
    }
    Decimal base = lineRates.size() == 1 && netOfRate.count(commonRate) ? netOfRate.at(commonRate) : lineSum;
    // Without lines the base is what the lines must come to: the line total printed, else the
    // net less the allowances and charges ("Rabatt 5 %" of it keeps its percentage).
    if (lines.empty()) {
      auto total = stated.lineTotal ? invoice::parseDecimal(stated.lineTotal->amount) : std::nullopt;
      if (total) {
        base = *total;
      } else if (net) {
        base = *net - adjustmentSum;
      }
    }
    emit(amount, *a, commonRate, base);
  }
  return out;
}

std::optional<Finding> adjustmentsFinding(const StatedSums& stated, const std::string& currency,
                                          const DocumentAdjustments& made) {
  const bool taken = made.taken;
  if (made.fromBreakdown) {
    std::string amounts;
    for (const auto* list : {&made.allowances, &made.charges}) {
      for (const auto& a : *list) {
        auto d = invoice::parseDecimal(a.amount);
        if (!d) continue;
        amounts += (amounts.empty() ? "" : "; ") + money(list == &made.allowances ? -*d : *d, currency) +
                   (a.vatRate ? " zu " + rateText(*a.vatRate) : std::string());
      }
    }
    return Finding{"RECOG-ADJUSTMENTS", Severity::Warning, {"BG-20", "BG-21"},
                   "Die Steueraufstellung der Rechnung nennt je Steuersatz eine andere Bemessungsgrundlage, als die "
                   "Positionen ergeben; der Unterschied wurde als Nachlass oder Zuschlag der Rechnung übernommen (" +
                       amounts + ") – bitte Grund, Betrag und Steuersatz unter den Positionen prüfen.",
                   std::nullopt, std::nullopt};
  }
  const auto& list = stated.adjustments.empty() ? stated.adjustmentTotals : stated.adjustments;
  std::string amounts;
  for (const auto& a : list) {
    auto d = invoice::parseDecimal(a.amount);
    if (!d || d->isZero()) continue;
    amounts += (amounts.empty() ? "" : "; ") + money(*d, currency);
  }
  if (amounts.empty()) return std::nullopt;
  return Finding{"RECOG-ADJUSTMENTS", Severity::Warning, {"BG-20", "BG-21"},
                 "Die Rechnung nennt Ab- oder Zuschläge auf die Gesamtsumme (" + amounts + "). " +
                     (taken ? std::string("Sie wurden als Nachlässe und Zuschläge der Rechnung übernommen – bitte "
                                          "Grund, Betrag und Steuersatz unter den Positionen prüfen.")
                            : std::string("Sie wurden nicht übernommen, weil die Positionen die Nettosumme schon "
                                          "ohne sie ergeben – bitte die Summen prüfen.")),
                 std::nullopt, std::nullopt};
}

std::optional<Finding> missingLinesFinding(const std::vector<RecognizedLine>& lines, const StatedSums& stated,
                                           const std::string& currency, const DocumentAdjustments& made) {
  if (!lines.empty() || !made.taken || (made.allowances.empty() && made.charges.empty())) return std::nullopt;
  Decimal adjustments;
  for (const auto& a : made.allowances) {
    if (auto d = invoice::parseDecimal(a.amount)) adjustments -= *d;
  }
  for (const auto& a : made.charges) {
    if (auto d = invoice::parseDecimal(a.amount)) adjustments += *d;
  }
  std::string message = "Es wurden keine Positionen erkannt, nur die Nachlässe und Zuschläge der Rechnung (" +
                        money(adjustments, currency) +
                        "); die berechneten Summen enthalten bis zur Eingabe der Positionen nur diese.";
  // What the lines must come to: the line total printed, else the net less the allowances and
  // charges, else the gross less the tax and them.
  std::optional<Decimal> lineTotal = stated.lineTotal ? invoice::parseDecimal(stated.lineTotal->amount) : std::nullopt;
  std::optional<Decimal> net = stated.net ? invoice::parseDecimal(stated.net->amount) : std::nullopt;
  if (!net && stated.gross) {
    auto gross = invoice::parseDecimal(stated.gross->amount);
    auto tax = stated.taxes.empty() ? std::optional<Decimal>(Decimal()) : statedTaxTotal(stated.taxes);
    if (gross && tax) net = *gross - *tax;
  }
  if (!lineTotal && net) lineTotal = *net - adjustments;
  if (lineTotal) {
    message += " Laut Rechnung ergeben die Positionen zusammen " + money(*lineTotal, currency) + " netto" +
               (net ? " (Nettosumme " + money(*net, currency) + ")" : std::string()) + ".";
  }
  message += " Bitte die Positionen eintragen.";
  return Finding{"RECOG-SUM-MISMATCH", Severity::Error, {"BG-25"}, message, std::nullopt, std::nullopt};
}

}  // namespace quittel::recognition
