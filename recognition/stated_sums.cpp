#include <algorithm>

#include "invoice/decimal.hpp"
#include "recognition/line_parts.hpp"
#include "recognition/lines.hpp"
#include "recognition/text_tools.hpp"
#include "recognition/values.hpp"

// The sums a document states below its line table, and their JSON record.
namespace quittel::recognition {

using namespace lineparts;

StatedSums readStatedSums(const GridIndex& grid, const std::optional<LineTable>& table) {
  StatedSums sums;
  std::string area = table ? table->area : "body";
  double from = table ? table->endGy : -1e18;
  // Sums of allowances and charges ("Gesamtbetrag der Abschläge") are no invoice sums either.
  static const std::vector<std::string> excluded = {"skonto",  "rabatt", "anzahlung", "bereitsgezahlt", "idnr",
                                                    "nummer",  "steuernr", "stnr",    "iban",           "bic",
                                                    "zahlbar", "zuschläge", "abschläge", "abschlag",
                                                    "zuschlag", "nachlass", "allowance", "charge",
                                                    "discount", "remise", "vatid", "taxid", "ustid",
                                                    "vatno", "vatnumber", "vatreg", "tvaintra"};
  // Rows after the table first; a document that prints its totals before the table (a summary
  // page in front) has them above it.
  auto scan = [&](bool above) {
    int taken = 0;
    for (const auto& row : grid.rows()) {
      if (row.empty()) continue;
      const GridItem& head = grid.at(row.front());
      if (head.area != area) continue;
      if (above ? head.gy >= table->headerGy : head.gy < from) continue;
      if (table && std::any_of(row.begin(), row.end(), [&](std::size_t i) { return insideTable(grid.at(i), *table); })) {
        continue;
      }
      bool hasWord = std::any_of(row.begin(), row.end(), [&](std::size_t i) { return hasLetters(grid.at(i).text, 3); });
      if (!hasWord) continue;
      if (++taken > (above ? 80 : 60)) break;
      // The label: the first candidate matching a sum pattern, else the first candidate.
      std::optional<std::size_t> label;
      std::optional<std::size_t> firstCandidate;
      bool leadExcluded = false;
      bool lead = true;
      for (std::size_t i : row) {
        const std::string& text = grid.at(i).text;
        if (!hasLetters(text, 3)) continue;
        std::string n = normalizeLabel(text);
        if (std::any_of(excluded.begin(), excluded.end(),
                        [&](const std::string& w) { return n.find(w) != std::string::npos; })) {
          // A row led by such a word is about it ("Abschlag Rechnungsrabatt … 19 % USt -4,40"),
          // whatever tax or sum word follows.
          if (lead) leadExcluded = true;
          lead = false;
          continue;
        }
        lead = false;
        if (!firstCandidate) firstCandidate = i;
        if (totalNet().test(n) || totalTax().test(n) || totalGross().test(n)) {
          label = i;
          break;
        }
      }
      if (leadExcluded) continue;
      if (!label) label = firstCandidate;
      if (!label) continue;
      const GridItem& labelItem = grid.at(*label);
      static const Regex exemptWords(R"(\b(keine|befreit|steuerfrei(?:e|er|en)?)\b)", true);
      if (labelItem.text.find("§") != std::string::npos || exemptWords.test(labelItem.text)) continue;
      // Amount: rightmost first, a zero passed over while a non-zero stands further left.
      std::optional<std::string> amount;
      std::vector<std::string> sources{labelItem.id};
      std::vector<std::size_t> right;
      for (std::size_t i : row) {
        if (grid.at(i).gx > labelItem.gx) right.push_back(i);
      }
      std::optional<std::size_t> zeroAt;
      // A row of three or more amounts is a breakdown row (basis, rate, tax); its tax is the
      // rightmost amount even when that is zero.
      int amountCount = 0;
      std::optional<std::size_t> rightmostZero;
      for (auto it = right.rbegin(); it != right.rend(); ++it) {
        auto a = amountOfItem(grid.at(*it));
        if (!a) continue;
        ++amountCount;
        auto d = invoice::parseDecimal(*a);
        if (amountCount == 1 && d && d->isZero()) rightmostZero = *it;
      }
      for (auto it = right.rbegin(); it != right.rend(); ++it) {
        auto a = amountOfItem(grid.at(*it));
        if (!a) continue;
        auto d = invoice::parseDecimal(*a);
        if (d && d->isZero()) {
          if (!zeroAt) zeroAt = *it;
          continue;
        }
        amount = a;
        sources.push_back(grid.at(*it).id);
        break;
      }
      if (!amount && zeroAt) {
        amount = "0";
        sources.push_back(grid.at(*zeroAt).id);
      }
      if (!amount) amount = lastNumberOf(labelItem.text);
      if (!amount) continue;
      std::optional<std::string> rate = percentageIn(labelItem.text);
      if (!rate) {
        std::string all;
        for (std::size_t i : row) all += grid.at(i).text + " ";
        rate = percentageIn(all);
      }
      std::string n = normalizeLabel(labelItem.text);
      // The label's words alone: a paragraph carries its amount ("Summe 100,00 €").
      std::string words;
      for (char c : n) {
        if (c < '0' || c > '9') words += c;
      }
      bool plainSum = words == "summe" || words == "gesamt" || words == "total" || words == "summeeur" ||
                      words == "gesamteur" || words == "totaleur";
      // A sum label that says net ("Rechnungssumme netto", "Summe ohne USt.", "Total amount
      // (net)") states the net amount, whatever sum word it starts with.
      static const Regex netWords(R"((\bnet\b|netto|\b(ohne|exkl|excl)\.?\s*(ust|mwst|umsatzsteuer|vat)))", true);
      static const Regex grossWords(R"((brutto|\bgross\b|inkl|incl|zzgl|zuzüglich))", true);
      static const Regex sumWords("(summe|betrag|total|amount|gesamt)");
      bool saysNet = netWords.test(labelItem.text) && !grossWords.test(labelItem.text) && sumWords.test(n);
      if (totalLines().test(n) && !saysNet) {
        if (!sums.lineTotal) sums.lineTotal = StatedAmount{*amount, sources, std::nullopt};
        continue;
      }
      if (totalNet().test(n) || saysNet || (plainSum && sums.taxes.empty() && !sums.net)) {
        if (!sums.net) sums.net = StatedAmount{*amount, sources, std::nullopt};
        continue;
      }
      static const Regex inclusive("(inkl|incl|zzgl|zuzüglich|enthalten|ttc|toutestaxes).*$");
      static const Regex englishTax(R"(\btax\b)", true);
      // A gross label that mentions the tax only as included ("Gesamtbetrag inkl. MwSt.") is no tax
      // row; a sum word before the tax word alone ("Gesamtbetrag Steuer", "Summe MwSt.") is one.
      std::string withoutInclusive = inclusive.replaceAll(n, "");
      bool grossLabel = withoutInclusive != n ? totalGross().test(withoutInclusive) : n.find("brutto") != std::string::npos;
      bool taxLabel = (totalTax().test(n) && !grossLabel) ||
                      (englishTax.test(labelItem.text) && !grossWords.test(labelItem.text));
      if (taxLabel) {
        if (rightmostZero && amountCount >= 3) {
          amount = "0";
          sources = {labelItem.id, grid.at(*rightmostZero).id};
        }
        sums.taxes.push_back(StatedAmount{*amount, sources, rate});
        continue;
      }
      if (totalGross().test(n) || n.find("zuzahlen") != std::string::npos || n.find("zahlbetrag") != std::string::npos) {
        sums.gross = StatedAmount{*amount, sources, std::nullopt};
        if (!sums.taxes.empty() || sums.net) break;
      }
    }
  };
  scan(false);
  if (table && !sums.net && !sums.gross && sums.taxes.empty() && !sums.lineTotal) scan(true);
  return sums;
}

std::optional<invoice::Decimal> statedTaxTotal(const std::vector<StatedAmount>& taxes) {
  // A page may print the tax more than once (per rate, then in all): an amount printed again
  // counts once, and one that is the sum of all others is the total.
  std::vector<invoice::Decimal> distinct;
  for (const auto& t : taxes) {
    auto d = invoice::parseDecimal(t.amount);
    if (!d) return std::nullopt;
    if (std::none_of(distinct.begin(), distinct.end(), [&](const invoice::Decimal& x) { return x == *d; })) {
      distinct.push_back(*d);
    }
  }
  if (distinct.empty()) return std::nullopt;
  invoice::Decimal sum;
  for (const auto& d : distinct) sum += d;
  for (const auto& d : distinct) {
    if (distinct.size() >= 3 && invoice::round2(sum - d) == invoice::round2(d)) return d;
  }
  return sum;
}

void completeStatedSums(StatedSums& sums, const std::optional<StatedAmount>& tableSum) {
  if (!sums.lineTotal && tableSum) sums.lineTotal = tableSum;
  if (sums.net || !sums.lineTotal) return;
  // Without a net of its own the line total is the net, when nothing stands between it and the
  // gross but the tax.
  auto lines = invoice::parseDecimal(sums.lineTotal->amount);
  if (!lines) return;
  if (sums.gross) {
    auto gross = invoice::parseDecimal(sums.gross->amount);
    auto tax = sums.taxes.empty() ? std::optional<invoice::Decimal>(invoice::Decimal()) : statedTaxTotal(sums.taxes);
    if (!gross || !tax || invoice::round2(*gross - *tax) != invoice::round2(*lines)) return;
  }
  sums.net = sums.lineTotal;
}

namespace {

std::optional<StatedAmount> statedAmountFromJson(const Json& j) {
  if (!j.is_object() || !j.contains("amount") || !j["amount"].is_string()) return std::nullopt;
  StatedAmount a;
  a.amount = j["amount"].get<std::string>();
  if (j.contains("sources") && j["sources"].is_array()) {
    for (const auto& s : j["sources"]) {
      if (s.is_string()) a.sources.push_back(s.get<std::string>());
    }
  }
  if (j.contains("rate") && j["rate"].is_string()) a.rate = j["rate"].get<std::string>();
  return a;
}

}  // namespace

StatedSums statedSumsFromJson(const Json& j) {
  StatedSums s;
  if (j.contains("lineTotal")) s.lineTotal = statedAmountFromJson(j["lineTotal"]);
  if (j.contains("net")) s.net = statedAmountFromJson(j["net"]);
  if (j.contains("gross")) s.gross = statedAmountFromJson(j["gross"]);
  if (j.contains("taxes") && j["taxes"].is_array()) {
    for (const auto& t : j["taxes"]) {
      if (auto a = statedAmountFromJson(t)) s.taxes.push_back(*a);
    }
  }
  if (j.contains("lines") && j["lines"].is_array()) {
    for (const auto& l : j["lines"]) {
      s.lines.push_back(l.is_string() ? std::optional<std::string>(l.get<std::string>()) : std::nullopt);
    }
  }
  return s;
}

Json toJson(const StatedSums& sums) {
  auto amount = [](const StatedAmount& a) {
    Json j = {{"amount", a.amount}, {"sources", a.sources}};
    if (a.rate) j["rate"] = *a.rate;
    return j;
  };
  Json j = Json::object();
  if (sums.lineTotal) j["lineTotal"] = amount(*sums.lineTotal);
  if (sums.net) j["net"] = amount(*sums.net);
  if (sums.gross) j["gross"] = amount(*sums.gross);
  j["taxes"] = Json::array();
  for (const auto& t : sums.taxes) j["taxes"].push_back(amount(t));
  j["lines"] = Json::array();
  for (const auto& l : sums.lines) j["lines"].push_back(l ? Json(*l) : Json(nullptr));
  return j;
}

}  // namespace quittel::recognition
