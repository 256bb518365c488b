#include <algorithm>
#include <set>

#include "invoice/decimal.hpp"
#include "recognition/line_parts.hpp"
#include "recognition/lines.hpp"
#include "recognition/text_tools.hpp"
#include "recognition/values.hpp"
#include "recognition/vocabulary.hpp"

// The sums a document states below its line table, and their JSON record.
namespace quittel::recognition {

using namespace lineparts;

namespace {

// The horizontal extent of an item: its pieces on the page, else its grid column.
std::pair<double, double> extentOf(const GridItem& item) {
  if (!item.spans.empty()) {
    double x0 = item.spans.front().x, x1 = x0;
    for (const auto& s : item.spans) {
      x0 = std::min(x0, s.x);
      x1 = std::max(x1, s.x + s.width);
    }
    return {x0, x1};
  }
  return {item.gx, item.gx + 0.9};
}

// An item that is an amount alone, a currency beside it aside ("805,75 €", "1.234,00 EUR").
bool amountAlone(const GridItem& item) {
  static const Regex currency(R"(€|\b(EUR|CHF|USD|GBP)\b|\bS?Fr\.)");
  return amountOfItem(item) && !hasLetters(currency.replaceAll(item.text, ""), 1);
}

bool sumLabel(const std::string& text) {
  if (!hasLetters(text, 3)) return false;
  std::string n = labelKey(text);
  return totalNet().test(n) || totalTax().test(n) || totalGross().test(n) || totalLines().test(n);
}

// Sums written as a little table: a row of two or more sum labels without amounts ("Total HT |
// Total TVA | Total TTC") and, a few rows lower, a row of as many amounts or more, each under its
// label (a currency code beside them aside). Where several such rows follow one another and
// the last is the column sum of those above (one row per rate, then the total, which may stand
// in the bottom margin), the last is the block's and the others are its rows per rate.
struct ColumnLabel {
  std::size_t item = 0;  // the grid item the label is (or is a part of)
  std::string text;
  double x0 = 0, x1 = 0;
};

struct ColumnBlock {
  std::vector<std::pair<ColumnLabel, std::size_t>> pairs;  // label, amount item
  std::vector<std::vector<std::size_t>> rateRows;          // the amount items of each row per rate
  std::vector<std::optional<std::string>> rates;           // the rate each such row names before its amounts
};

// The text before the amounts of a sums table's row, in a column of its own: the row's rate ("7 %",
// "USt. 19 %") or the word of the sum row under the rows per rate ("Summe", "Gesamt", "Total").
bool rowHeadOfColumnBlock(const std::string& text) {
  if (readRate(text)) return true;
  static const std::set<std::string> sumWords = {"summe", "gesamt", "total", "insgesamt", "gesamtsumme", "summen",
                                                 "totaal", "totaux"};
  return sumWords.count(normalizeLabel(text)) > 0;
}

// Of `items`, the one that overlaps `item` most on the page; none where none does.
std::optional<std::size_t> overlapping(const GridIndex& grid, const std::vector<std::size_t>& items, std::size_t item) {
  auto [x0, x1] = extentOf(grid.at(item));
  std::optional<std::size_t> best;
  double bestOverlap = 0;
  for (std::size_t i : items) {
    auto [ix0, ix1] = extentOf(grid.at(i));
    double overlap = std::min(x1, ix1) - std::max(x0, ix0);
    if (overlap > bestOverlap) {
      bestOverlap = overlap;
      best = i;
    }
  }
  return best;
}

// Whether a head of a sums table names the rates' column ("USt.-Satz", "MwSt. %", "Steuersatz"),
// no sum.
bool rateHead(const std::string& text) {
  const std::string n = normalizeLabel(text);
  auto endsWith = [&](const std::string& w) { return n.size() >= w.size() && n.compare(n.size() - w.size(), w.size(), w) == 0; };
  static const std::set<std::string> rateWords = {"ust", "mwst", "vat", "tva", "btw", "steuer", "tax"};
  return endsWith("satz") || endsWith("rate") || endsWith("taux") ||
         (text.find('%') != std::string::npos && (n.empty() || rateWords.count(n)));
}

// The words of an item with their place on the page (a piece's width shared out by its
// characters where a piece holds several words).
std::vector<ColumnLabel> wordsOfItem(const GridItem& item, std::size_t index) {
  std::vector<ColumnLabel> out;
  for (const auto& s : item.spans) {
    const double perChar = s.text.empty() ? 0 : s.width / static_cast<double>(s.text.size());
    for (std::size_t pos = 0; pos < s.text.size();) {
      std::size_t space = s.text.find(' ', pos);
      if (space == std::string::npos) space = s.text.size();
      if (space > pos) {
        out.push_back(ColumnLabel{index, s.text.substr(pos, space - pos), s.x + perChar * static_cast<double>(pos),
                                  s.x + perChar * static_cast<double>(space)});
      }
      pos = space + 1;
    }
  }
  return out;
}

std::optional<ColumnBlock> columnBlock(const GridIndex& grid, std::size_t r) {
  const auto& rows = grid.rows();
  const auto& row = rows[r];
  std::vector<ColumnLabel> labels;
  // A head may name the base of its tax ("19 % USt. auf 855,33"); no other number.
  static const Regex baseInHead(R"(\d\s*%.*\b(?:auf|von|aus|on|of)\s+[-−–]?\d[\d.,]*\s*(?:€|EUR)?\s*$)", true);
  for (std::size_t i : row) {
    const GridItem& item = grid.at(i);
    if (amountOfItem(item) || (lastNumberOf(item.text) && !baseInHead.test(item.text))) return std::nullopt;
    if (rateHead(item.text)) continue;
    auto [x0, x1] = extentOf(item);
    // Allowances and charges among the heads ("Rabatt 5 %", "Versand") have their amounts too.
    if (sumLabel(item.text) || adjustmentKindOf(item.text)) labels.push_back(ColumnLabel{i, item.text, x0, x1});
  }
  // Heads of a sheet's narrow columns that the page sets close enough to be read as one text
  // ("USt.-Satz Nettobetrag USt.-Betrag Bruttobetrag"): each word that names a sum on its own
  // starts a head, the words after it up to the next such word are part of it. This reading
  // counts where it gives as many heads as the amount rows below hold amounts and the other
  // does not.
  std::vector<ColumnLabel> split;
  for (std::size_t i : row) {
    for (auto& w : wordsOfItem(grid.at(i), i)) {
      const bool starts = sumLabel(w.text) || rateHead(w.text);
      if (starts || split.empty() || split.back().item != i) {
        split.push_back(std::move(w));
      } else {
        split.back().text += " " + w.text;
        split.back().x1 = w.x1;
      }
    }
  }
  std::erase_if(split, [](const ColumnLabel& l) { return rateHead(l.text) || !sumLabel(l.text); });
  if (labels.size() < 2) labels = split;
  if (labels.size() < 2) return std::nullopt;
  const GridItem& head = grid.at(row.front());
  // The amount item under each label, by overlap first, else the smaller distance.
  auto under = [&](const std::vector<std::size_t>& amounts) -> std::optional<std::vector<std::pair<ColumnLabel, std::size_t>>> {
    std::vector<std::pair<ColumnLabel, std::size_t>> pairs;
    std::set<std::size_t> used;
    for (const ColumnLabel& l : labels) {
      const double lx0 = l.x0, lx1 = l.x1;
      std::optional<std::size_t> best;
      double bestScore = -1e18;
      for (std::size_t a : amounts) {
        if (used.count(a)) continue;
        auto [ax0, ax1] = extentOf(grid.at(a));
        double score = std::min(lx1, ax1) - std::max(lx0, ax0);
        // A label over several amounts ("Warenwert Zu-/Abschlag Fracht") names the first.
        if (ax0 >= lx0 && ax1 <= lx1) score = 1e9 - ax0;
        if (score > bestScore) {
          bestScore = score;
          best = a;
        }
      }
      if (!best) return std::nullopt;
      used.insert(*best);
      pairs.emplace_back(l, *best);
    }
    return pairs;
  };
  std::vector<std::vector<std::size_t>> amountRows;
  std::vector<std::optional<std::string>> rowRates;
  double lastGy = head.gy;
  for (std::size_t k = r + 1; k < rows.size() && k <= r + 8; ++k) {
    const GridItem& first = grid.at(rows[k].front());
    // The first amount row within four grid rows; the ones after it right under each other, on
    // the same page, the last possibly in the bottom margin.
    const bool marginBelow = !amountRows.empty() && first.area == "footer" && head.area == "body" &&
                             first.page && head.page && *first.page == *head.page;
    if ((first.area != head.area && !marginBelow) || first.gy - lastGy > (amountRows.empty() ? 4 : 3)) break;
    std::vector<std::size_t> amounts;
    std::size_t codes = 0;
    std::optional<std::size_t> rowHead;  // a rate or sum word before the amounts
    for (std::size_t i : rows[k]) {
      if (amountOfItem(grid.at(i))) {
        amounts.push_back(i);
      } else if (currencyCode().test(trimText(grid.at(i).text))) {
        ++codes;
      } else if (amounts.empty() && !rowHead && rowHeadOfColumnBlock(grid.at(i).text)) {
        rowHead = i;
      }
    }
    if (amounts.size() < labels.size() || amounts.size() + codes + (rowHead ? 1 : 0) != rows[k].size()) {
      if (!amountRows.empty()) break;
      continue;
    }
    rowRates.push_back(rowHead ? readRate(grid.at(*rowHead).text) : std::nullopt);
    amountRows.push_back(std::move(amounts));
    lastGy = first.gy;
  }
  if (amountRows.empty()) return std::nullopt;
  if (split.size() != labels.size() && split.size() == amountRows.front().size() &&
      labels.size() != amountRows.front().size()) {
    labels = split;
  }
  ColumnBlock block;
  auto firstPairs = under(amountRows.front());
  if (!firstPairs) return std::nullopt;
  block.pairs = *firstPairs;
  if (amountRows.size() < 2) return block;
  auto lastPairs = under(amountRows.back());
  if (!lastPairs) return block;
  // Every label's amount in the last row the sum of the amounts above it (an empty cell
  // counting nothing).
  for (const auto& [label, lastItem] : *lastPairs) {
    invoice::Decimal total;
    for (std::size_t k = 0; k + 1 < amountRows.size(); ++k) {
      if (auto above = overlapping(grid, amountRows[k], lastItem)) {
        auto a = amountOfItem(grid.at(*above));
        auto d = a ? invoice::parseDecimal(*a) : std::nullopt;
        if (!d) return block;
        total += *d;
      }
    }
    auto last = amountOfItem(grid.at(lastItem));
    auto d = last ? invoice::parseDecimal(*last) : std::nullopt;
    if (!d || invoice::round2(*d) != invoice::round2(total)) return block;
  }
  block.pairs = *lastPairs;
  block.rateRows.assign(amountRows.begin(), amountRows.end() - 1);
  block.rates.assign(rowRates.begin(), rowRates.end() - 1);
  return block;
}

// A breakdown row's base and rate: of the row's other amounts, the rate (known, else an amount
// of at most 30 with no more than two decimals) and the base whose tax at that rate is the tax
// (to the cent); the rightmost such pair. Nothing for a tax of nothing (any base fits).
std::optional<std::pair<std::string, std::string>> breakdownBase(const std::vector<invoice::Decimal>& amounts,
                                                                 const invoice::Decimal& tax,
                                                                 const std::optional<std::string>& knownRate) {
  using invoice::Decimal;
  if (tax.isZero() || amounts.size() < 2) return std::nullopt;
  const Decimal cent = Decimal::fromParts(false, "1", -2).value();
  const std::optional<Decimal> known = knownRate ? invoice::parseDecimal(*knownRate) : std::nullopt;
  // An exact pair first, then one a cent off (a tax added up from rounded line taxes).
  for (const Decimal& tolerance : {Decimal(), cent}) {
    auto fits = [&](const Decimal& base, const Decimal& rate) {
      Decimal diff = invoice::round2(base * rate / Decimal(100)) - tax;
      if (diff.isNegative()) diff = -diff;
      return !(tolerance < diff);
    };
    for (std::size_t b = amounts.size(); b-- > 0;) {
      const Decimal& base = amounts[b];
      if (base.isNegative() != tax.isNegative() || base.isZero()) continue;
      if (known) {
        if (fits(base, *known)) return std::pair{invoice::toPlain(base), invoice::toPlain(*known)};
        continue;
      }
      for (std::size_t r = amounts.size(); r-- > 0;) {
        const Decimal& rate = amounts[r];
        if (r == b || rate.isNegative() || rate.isZero() || Decimal(30) < rate || invoice::round2(rate) != rate) continue;
        if (fits(base, rate)) return std::pair{invoice::toPlain(base), invoice::toPlain(rate)};
      }
    }
  }
  return std::nullopt;
}

bool namesAny(const std::string& normalized, const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const std::string& w) { return normalized.find(w) != std::string::npos; });
}

// The rightmost amount of a row, else the one at the end of its first text ("Anzahlung 50,00").
std::optional<std::pair<std::string, std::string>> rightmostAmount(const GridIndex& grid, const std::vector<std::size_t>& row) {
  for (auto it = row.rbegin(); it != row.rend(); ++it) {
    if (auto a = amountOfItem(grid.at(*it))) return std::pair{*a, grid.at(*it).id};
  }
  return std::nullopt;
}

// The sums decided by their arithmetic, where the labels alone mislead:
// - a net (a "Zwischensumme") that with the tax does not give the gross, while it does with the
//   allowances and charges printed after it, is the lines' total, the net is worked out from it
//   and them (completeStatedSums);
// - a gross that is the net and the tax less what was paid already is the amount due; the gross
//   is the net and the tax (a later net label stating that amount gives its source).
void settleSubtotalAndPayable(StatedSums& sums, const std::vector<StatedAmount>& laterNets,
                              const std::vector<StatedAmount>& seen) {
  using invoice::Decimal;
  auto dec = [](const std::optional<StatedAmount>& a) { return a ? invoice::parseDecimal(a->amount) : std::nullopt; };
  const std::optional<Decimal> tax = sums.taxes.empty() ? std::optional<Decimal>() : statedTaxTotal(sums.taxes);
  auto net = dec(sums.net);
  auto gross = dec(sums.gross);
  auto prepaid = dec(sums.prepaid);
  if (net && tax && gross && prepaid && invoice::round2(*net + *tax) != invoice::round2(*gross) &&
      invoice::round2(*net + *tax - *prepaid) == invoice::round2(*gross)) {
    if (!sums.payable) sums.payable = sums.gross;
    const Decimal full = invoice::round2(*net + *tax);
    StatedAmount g{invoice::toPlain(full), sums.net->sources, std::nullopt};
    for (const auto& n : laterNets) {
      auto d = invoice::parseDecimal(n.amount);
      if (d && invoice::round2(*d) == full) g = n;
    }
    sums.gross = g;
    gross = full;
  }
  // A sum the labels did not name, given by the arithmetic of the others: the gross that is net
  // and tax, the net that is the gross less the tax, the tax that is the gross less the net; of
  // the rows read, the first with that amount that is no other sum.
  auto other = [&](const StatedAmount& s) {
    for (const auto* a : {&sums.net, &sums.gross, &sums.lineTotal}) {
      if (*a && !(*a)->sources.empty() && !s.sources.empty() && (*a)->sources.back() == s.sources.back()) return false;
    }
    for (const auto& t : sums.taxes) {
      if (!t.sources.empty() && !s.sources.empty() && t.sources.back() == s.sources.back()) return false;
    }
    return true;
  };
  auto amongRows = [&](const Decimal& want) -> std::optional<StatedAmount> {
    for (const auto& s : seen) {
      auto d = invoice::parseDecimal(s.amount);
      if (d && invoice::round2(*d) == invoice::round2(want) && other(s)) return StatedAmount{s.amount, s.sources, s.rate};
    }
    return std::nullopt;
  };
  if (net && tax && !gross) {
    if (auto g = amongRows(*net + *tax)) {
      sums.gross = StatedAmount{g->amount, g->sources, std::nullopt};
      gross = invoice::parseDecimal(g->amount);
    }
  } else if (gross && tax && !net && !sums.lineTotal) {
    if (auto n = amongRows(*gross - *tax)) {
      sums.net = StatedAmount{n->amount, n->sources, std::nullopt};
      net = invoice::parseDecimal(n->amount);
    }
  } else if (net && gross && sums.taxes.empty() && invoice::round2(*net) != invoice::round2(*gross)) {
    if (auto t = amongRows(*gross - *net)) sums.taxes.push_back(*t);
  }
  // Without a tax row the tax is nothing (a small business, a tax-free supply).
  const Decimal taxOrNothing = tax.value_or(Decimal());
  if (!net || (!tax && !sums.taxes.empty()) || !gross || invoice::round2(*net + taxOrNothing) == invoice::round2(*gross)) return;
  if (auto lines = dec(sums.lineTotal); sums.lineTotal && !(lines && invoice::round2(*lines) == invoice::round2(*net))) return;
  for (const auto* list : {&sums.adjustments, &sums.adjustmentTotals}) {
    if (list->empty()) continue;
    const auto sum = sumOfAmounts(*list);
    if (sum && invoice::round2(*net + *sum + taxOrNothing) == invoice::round2(*gross)) {
      if (!sums.lineTotal) sums.lineTotal = sums.net;
      sums.net.reset();
      return;
    }
  }
}

}  // namespace

// A row between the lines' subtotal and the net whose words name no sum, allowance or charge
// ("Lieferpauschale", "Lieferung und Aufbau") is the allowance or charge that the
// subtotal with it gives the net: where the subtotal and the allowances and charges read fall
// short of the net by exactly its amount, it is a charge (positive) or an allowance (negative).
void adjustmentsByArithmetic(StatedSums& sums, const std::vector<StatedAmount>& seen) {
  using invoice::Decimal;
  if (!sums.lineTotal || !sums.net) return;
  auto lineTotal = invoice::parseDecimal(sums.lineTotal->amount);
  auto net = invoice::parseDecimal(sums.net->amount);
  if (!lineTotal || !net) return;
  Decimal gap = *net - *lineTotal;
  for (const auto& a : sums.adjustments) {
    auto d = invoice::parseDecimal(a.amount);
    if (!d) return;
    gap = gap - *d;
  }
  if (invoice::round2(gap).isZero()) return;
  auto same = [](const StatedAmount& a, const StatedAmount& b) { return a.sources == b.sources; };
  // The rows after the subtotal and before the net, in reading order.
  auto from = std::find_if(seen.begin(), seen.end(), [&](const StatedAmount& a) { return same(a, *sums.lineTotal); });
  auto to = std::find_if(seen.begin(), seen.end(), [&](const StatedAmount& a) { return same(a, *sums.net); });
  if (from == seen.end() || to == seen.end() || from >= to) return;
  std::optional<StatedAmount> found;
  for (auto it = from + 1; it != to; ++it) {
    if (!it->label || it->rate || sumLabel(*it->label)) continue;
    auto d = invoice::parseDecimal(it->amount);
    if (!d || invoice::round2(*d) != invoice::round2(gap)) continue;
    if (found) return;  // two rows would do: the arithmetic does not decide
    found = *it;
  }
  if (!found) return;
  found->amount = invoice::toPlain(gap);
  sums.adjustments.push_back(std::move(*found));
}

StatedSums readStatedSums(const GridIndex& grid, const std::optional<LineTable>& table) {
  StatedSums sums;
  std::string area = table ? table->area : "body";
  double from = table ? table->endGy : -1e18;
  // Labels that are no invoice sums: discounts for early payment and prepayments, ids and
  // numbers ("Customer Number", "VAT ID"), and allowances and charges ("Gesamtbetrag der
  // Abschläge", "Versandkosten"), which are read apart below.
  static const std::vector<std::string> excluded = {"skonto",  "rabatt", "anzahlung", "bereitsgezahlt", "idnr",
                                                    "nummer",  "steuernr", "stnr",    "iban",           "bic",
                                                    "zahlbar", "zuschläge", "abschläge", "abschlag",
                                                    "zuschlag", "nachlass", "allowance", "charge",
                                                    "discount", "remise", "vatid", "taxid", "ustid",
                                                    "vatno", "vatnumber", "vatreg", "tvaintra", "number",
                                                    "customer", "kunde", "versand", "fracht", "frais"};
  std::vector<StatedAmount> laterNets;  // net labels after the first (a subtotal, then the net)
  std::vector<StatedAmount> seen;       // every labelled amount after the table, in order
  // The base and rate of the breakdown row being filed, if it is one.
  std::optional<std::pair<std::string, std::string>> rowBreakdown;
  // Files one labelled amount as line total, net, tax or gross; true when the scan is done (a
  // gross after the net or a tax).
  auto file = [&](const GridItem& labelItem, std::optional<std::string> amount, std::vector<std::string> sources,
                  const std::optional<std::string>& rate,
                  const std::optional<std::vector<std::string>>& breakdownZero) -> bool {
    std::string n = labelKey(labelItem.text);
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
      return false;
    }
    if (totalNet().test(n) || saysNet || (plainSum && sums.taxes.empty() && !sums.net)) {
      if (!sums.net) {
        sums.net = StatedAmount{*amount, sources, std::nullopt};
      } else {
        laterNets.push_back(StatedAmount{*amount, sources, std::nullopt});
      }
      return false;
    }
    // "TVAC" and "TVA comprise" (Belgian for all taxes included) name the gross as "TTC" does.
    static const Regex inclusive("(inkl|incl|zzgl|zuzüglich|enthalten|ttc|toutestaxes|tvac|tvacomprise).*$");
    static const Regex englishTax(R"(\btax\b)", true);
    // A gross label that mentions the tax only as included ("Gesamtbetrag inkl. MwSt.") is no tax
    // row; a sum word before the tax word alone ("Gesamtbetrag Steuer", "Summe MwSt.") is one.
    std::string withoutInclusive = inclusive.replaceAll(n, "");
    bool grossLabel = withoutInclusive != n ? totalGross().test(withoutInclusive) : n.find("brutto") != std::string::npos;
    bool taxLabel = (totalTax().test(n) && !grossLabel) ||
                    (englishTax.test(labelItem.text) && !grossWords.test(labelItem.text));
    if (taxLabel) {
      if (breakdownZero) {
        amount = "0";
        sources = *breakdownZero;
      }
      StatedAmount t{*amount, sources, rate};
      // "19 % USt. auf 804,35 €", "VAT 20% on 100.00", "TVA 20 % sur 100,00": the base, where its
      // tax at the rate is the amount.
      static const Regex onBase(R"(\b(?:auf|on|of|sur|over)\s+(-?[\d.,' ]*\d)\s*(?:€|EUR|\$|£|CHF)?)", true);
      if (auto m = onBase.search(labelItem.text); m && rate && !breakdownZero) {
        auto b = amountOfText(m->str(1));
        auto bd = b ? invoice::parseDecimal(*b) : std::nullopt;
        auto td = invoice::parseDecimal(*amount);
        if (bd && td) {
          if (auto found = breakdownBase({*bd, *bd}, *td, rate)) t.base = found->first;
        }
      }
      if (rowBreakdown && !breakdownZero) {
        t.base = rowBreakdown->first;
        if (!t.rate) t.rate = rowBreakdown->second;
      }
      sums.taxes.push_back(std::move(t));
      return false;
    }
    if (totalGross().test(n) || n.find("zuzahlen") != std::string::npos || n.find("zahlbetrag") != std::string::npos) {
      sums.gross = StatedAmount{*amount, sources, std::nullopt};
      if (!sums.taxes.empty() || sums.net) return true;
    }
    return false;
  };
  // Words that make an allowance word no document allowance (a discount for early payment).
  static const std::vector<std::string> notAdjustments = {"skonto", "anzahlung", "bereitsgezahlt", "zahlbar"};
  // Rows after the table first; a document that prints its totals before the table (a summary
  // page in front) has them above it.
  enum class Where { After, Above, LaterMargins };
  // The page the table starts on (PDF sources).
  std::optional<double> tablePage;
  if (table && !table->header.empty()) tablePage = grid.at(table->header.front()).page;
  auto scan = [&](Where where) {
    const bool above = where == Where::Above;
    int taken = 0;
    // Rows read after the sums are complete: only what was paid and what remains.
    int after = -1;
    const auto& rows = grid.rows();
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const auto& row = rows[r];
      if (row.empty()) continue;
      const GridItem& head = grid.at(row.front());
      if (where == Where::LaterMargins) {
        if ((head.area != "header" && head.area != "footer") || !head.page || !tablePage || *head.page <= *tablePage ||
            !positionedRow(grid, row)) {
          continue;
        }
      } else {
        if (head.area != area) continue;
        if (above ? head.gy >= table->headerGy : head.gy < from) continue;
      }
      if (table && std::any_of(row.begin(), row.end(), [&](std::size_t i) { return insideTable(grid.at(i), *table); })) {
        continue;
      }
      bool hasWord = std::any_of(row.begin(), row.end(), [&](std::size_t i) { return hasLetters(grid.at(i).text, 3); });
      if (!hasWord) continue;
      if (++taken > (above ? 80 : 60)) break;
      // What was paid already, and what remains to be paid, printed after the gross.
      {
        std::optional<std::size_t> lead;
        for (std::size_t i : row) {
          if (hasLetters(grid.at(i).text, 3)) {
            lead = i;
            break;
          }
        }
        const std::string n = lead ? normalizeLabel(grid.at(*lead).text) : std::string();
        const bool paidRow = lead && namesAny(n, prepaidLabels()) && !namesAny(n, payableLabels());
        const bool dueRow = lead && namesAny(n, payableLabels());
        if (paidRow || dueRow) {
          std::optional<std::pair<std::string, std::string>> a = rightmostAmount(grid, row);
          // An amount in the label's own text only from a short label, written as money
          // ("Anzahlung 50,00 €"), not from a sentence ("Payment due in 30 days").
          static const Regex moneyInText(R"(\d[.,]\d{2}(\D|$)|€|\bEUR\b)", true);
          if (!a && lead && textLength(grid.at(*lead).text) <= 40 && moneyInText.test(grid.at(*lead).text)) {
            if (auto inText = lastNumberOf(grid.at(*lead).text)) a = std::pair{*inText, grid.at(*lead).id};
          }
          auto d = a ? invoice::parseDecimal(a->first) : std::nullopt;
          if (d && paidRow) {
            if (d->isNegative()) d = -*d;
            // Only among the sums: after the gross, or after the net and the tax.
            const bool amongSums = after >= 0 || sums.gross || (sums.net && !sums.taxes.empty());
            if (!d->isZero() && !sums.prepaid && amongSums) {
              sums.prepaid = StatedAmount{invoice::toPlain(*d), {grid.at(*lead).id, a->second}, std::nullopt};
            }
            if (after >= 0 && ++after > 6) break;
            continue;
          }
          if (d && dueRow && !sums.payable) {
            sums.payable = StatedAmount{invoice::toPlain(*d), {grid.at(*lead).id, a->second}, std::nullopt};
          }
        }
        if (after >= 0) {
          if (++after > 6) break;
          continue;
        }
      }
      rowBreakdown.reset();
      if (auto block = columnBlock(grid, r)) {
        bool done = false;
        for (const auto& [label, value] : block->pairs) {
          // The head as its own item, also where it is a part of one.
          GridItem l = grid.at(label.item);
          l.text = label.text;
          // The tax of a block with rows per rate: each row's tax, with the base and rate of the
          // row, where every row shows them.
          std::vector<StatedAmount> perRate;
          for (std::size_t k = 0; k < block->rateRows.size(); ++k) {
            const auto& amounts = block->rateRows[k];
            std::optional<std::size_t> tax = overlapping(grid, amounts, value);
            auto t = tax ? amountOfItem(grid.at(*tax)) : std::nullopt;
            auto d = t ? invoice::parseDecimal(*t) : std::nullopt;
            if (!d) break;
            std::vector<invoice::Decimal> others;
            for (std::size_t i : amounts) {
              auto a = i == *tax ? std::nullopt : amountOfItem(grid.at(i));
              if (auto od = a ? invoice::parseDecimal(*a) : std::nullopt) others.push_back(*od);
            }
            auto found = breakdownBase(others, *d, block->rates[k]);
            if (!found) break;
            StatedAmount a{*t, {l.id, grid.at(*tax).id}, found->second};
            a.base = found->first;
            perRate.push_back(std::move(a));
          }
          const std::string n = normalizeLabel(l.text);
          if (auto kind = adjustmentKindOf(l.text); kind && !sumLabel(l.text)) {
            auto a = amountOfItem(grid.at(value));
            auto d = a ? invoice::parseDecimal(*a) : std::nullopt;
            if (!d) continue;
            if (*kind == "allowance" && !d->isNegative()) d = -*d;
            StatedAmount adjustment{invoice::toPlain(*d), {l.id, grid.at(value).id}, percentageIn(l.text)};
            adjustment.label = l.text;
            sums.adjustments.push_back(std::move(adjustment));
            continue;
          }
          if (!block->rateRows.empty() && perRate.size() == block->rateRows.size() && totalTax().test(n) &&
              !totalGross().test(n) && !totalNet().test(n)) {
            sums.taxes.insert(sums.taxes.end(), perRate.begin(), perRate.end());
            continue;
          }
          done = file(l, amountOfItem(grid.at(value)), {l.id, grid.at(value).id}, percentageIn(l.text), std::nullopt) || done;
        }
        if (done) after = 0;
        continue;
      }
      // The label: the first candidate matching a sum pattern, else the first candidate.
      std::optional<std::size_t> label;
      std::optional<std::size_t> firstCandidate;
      bool leadExcluded = false;
      std::optional<std::size_t> adjustmentLead;
      bool lead = true;
      for (std::size_t i : row) {
        const std::string& text = grid.at(i).text;
        if (!hasLetters(text, 3) || amountAlone(grid.at(i))) continue;
        std::string n = labelKey(text);
        // The tax on a charge ("Versandkosten USt. 19 % 0,95 €") is a tax row.
        static const std::set<std::string> chargeWords = {"versand", "fracht", "frais"};
        const bool chargeTax = totalTax().test(n);
        const auto adjustmentKind = adjustmentKindOf(text);
        if (std::any_of(excluded.begin(), excluded.end(),
                        [&](const std::string& w) {
                          return n.find(w) != std::string::npos && !(chargeTax && chargeWords.count(w));
                        }) ||
            (adjustmentKind && !(chargeTax && *adjustmentKind == "charge")) || vatIdPattern().test(text)) {
          // A row led by such a word is about it ("Abschlag Rechnungsrabatt … 19 % USt -4,40"),
          // whatever tax or sum word follows.
          if (lead) {
            leadExcluded = true;
            // Document allowances and charges are kept apart: the arithmetic of the totals needs them.
            static const Regex adjustmentWords(
                "(abschl|zuschl|rabatt|nachlass|allowance|charge|discount|remise|frais|versand|fracht)");
            if ((adjustmentWords.test(n) || adjustmentKind) && !std::any_of(notAdjustments.begin(), notAdjustments.end(),
                                                        [&](const std::string& w) { return n.find(w) != std::string::npos; })) {
              adjustmentLead = i;
            }
          }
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
      if (leadExcluded && !adjustmentLead) continue;
      if (adjustmentLead) label = adjustmentLead;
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
      // A tax printed before its label with its base after it ("128,65 € | 19 % USt. auf |
      // 677,10 €"): of the amounts on both sides, the one that is the rate's part of the other is
      // the tax, the other its base.
      std::optional<std::pair<std::string, std::string>> baseAfter;
      if (amount && sources.size() > 1) {
        auto at = std::find(row.begin(), row.end(), *label);
        const std::optional<std::string> labelRate = percentageIn(labelItem.text);
        if (at != row.begin() && labelRate && amountAlone(grid.at(*(at - 1)))) {
          const GridItem& before = grid.at(*(at - 1));
          const auto left = amountOfItem(before);
          const auto l = left ? invoice::parseDecimal(*left) : std::nullopt;
          const auto rr = invoice::parseDecimal(*amount);
          const auto p = invoice::parseDecimal(*labelRate);
          auto partOf = [&](const invoice::Decimal& base, const invoice::Decimal& tax) {
            return invoice::round2(base * *p / invoice::Decimal(100)) == invoice::round2(tax);
          };
          if (l && rr && p && !l->isZero() && partOf(*rr, *l) && !partOf(*l, *rr)) {
            baseAfter = std::pair{*amount, *labelRate};
            amount = left;
            sources.back() = before.id;
          }
        }
      }
      // Nothing to the right: an amount printed before the label, set right against it as the
      // row's last words ("805,75 €  Rechnungsbetrag"), or leading the label's own text.
      if (!amount) {
        auto at = std::find(row.begin(), row.end(), *label);
        const bool lastWords = std::none_of(at + 1, row.end(), [&](std::size_t i) { return hasLetters(grid.at(i).text, 1); });
        if (lastWords && at != row.begin()) {
          const GridItem& before = grid.at(*(at - 1));
          if (auto a = amountOfItem(before); a && amountAlone(before)) {
            amount = a;
            sources.push_back(before.id);
          }
        }
        if (!amount && lastWords) {
          if (auto lead = leadingAmount(labelItem.text)) amount = lead->first;
        }
      }
      // Without an amount item the label's own text may carry it ("Summe 100,00 €"), written as
      // an amount (with cents or a currency, or of at most seven digits), not a long run of
      // digits such as an id ("N° TVA : FR 32 123 456 789").
      static const Regex amountInText(R"(\d[.,]\d{1,2}(\D|$)|€|\bEUR\b)", true);
      if (!amount) {
        auto inText = lastNumberOf(labelItem.text);
        const std::size_t digits = inText ? inText->substr(0, inText->find('.')).size() : 0;
        if (inText && (amountInText.test(labelItem.text) || digits <= 7)) amount = inText;
      }
      if (!amount) continue;
      std::optional<std::string> rate = percentageIn(labelItem.text);
      if (!rate) {
        std::string all;
        for (std::size_t i : row) all += grid.at(i).text + " ";
        rate = percentageIn(all);
      }
      if (where == Where::After && !adjustmentLead) {
        StatedAmount entry{*amount, sources, rate};
        entry.label = labelItem.text;
        seen.push_back(std::move(entry));
      }
      if (adjustmentLead) {
        auto d = invoice::parseDecimal(*amount);
        if (!d) continue;
        std::string n = labelKey(labelItem.text);
        static const Regex allowanceWords("(abschl|rabatt|nachlass|allowance|discount|remise)");
        if ((allowanceWords.test(n) || adjustmentKindOf(labelItem.text) == std::optional<std::string>("allowance")) &&
            !d->isNegative()) {
          d = -*d;
        }
        static const Regex totalWords("(gesamt|summe|total)");
        auto& list = totalWords.test(n) ? sums.adjustmentTotals : sums.adjustments;
        // What the row says of it: its words from the label up to the amount ("Rabatt 5 %").
        std::string label;
        std::optional<double> amountGx;
        if (sources.size() > 1) {
          for (std::size_t i : row) {
            if (grid.at(i).id == sources.back()) amountGx = grid.at(i).gx;
          }
        }
        for (std::size_t i : row) {
          const GridItem& item = grid.at(i);
          if (item.gx < labelItem.gx || (amountGx && *amountGx > labelItem.gx && item.gx >= *amountGx)) continue;
          label += (label.empty() ? "" : " ") + item.text;
        }
        while (!label.empty() && (label.back() == ':' || label.back() == ' ')) label.pop_back();
        StatedAmount adjustment{invoice::toPlain(*d), sources, rate};
        if (!label.empty()) adjustment.label = label;
        list.push_back(std::move(adjustment));
        continue;
      }
      rowBreakdown.reset();
      if (baseAfter) rowBreakdown = baseAfter;
      if (amountCount >= 3 && sources.size() > 1) {
        std::vector<invoice::Decimal> others;
        for (std::size_t i : right) {
          if (grid.at(i).id == sources.back()) continue;
          auto a = amountOfItem(grid.at(i));
          auto d = a ? invoice::parseDecimal(*a) : std::nullopt;
          if (d) others.push_back(*d);
        }
        if (auto t = invoice::parseDecimal(*amount)) rowBreakdown = breakdownBase(others, *t, rate);
      }
      std::optional<std::vector<std::string>> breakdownZero;
      if (rightmostZero && amountCount >= 3) breakdownZero = std::vector<std::string>{labelItem.id, grid.at(*rightmostZero).id};
      if (file(labelItem, amount, sources, rate, breakdownZero)) after = 0;
    }
  };
  scan(Where::After);
  // Of several net labels the one that with the tax gives the gross is the net; a first one that
  // does not (a subtotal before allowances) is the line total.
  if (sums.net && sums.gross && !laterNets.empty() && !sums.taxes.empty()) {
    auto gross = invoice::parseDecimal(sums.gross->amount);
    auto tax = statedTaxTotal(sums.taxes);
    auto fits = [&](const StatedAmount& n) {
      auto d = invoice::parseDecimal(n.amount);
      return d && gross && tax && invoice::round2(*d + *tax) == invoice::round2(*gross);
    };
    if (!fits(*sums.net)) {
      for (const auto& n : laterNets) {
        if (!fits(n)) continue;
        if (!sums.lineTotal) sums.lineTotal = sums.net;
        sums.net = n;
        break;
      }
    }
  }
  settleSubtotalAndPayable(sums, laterNets, seen);
  adjustmentsByArithmetic(sums, seen);
  // Sums that a page break pushed into the top or bottom margin of a later page (which the
  // reader gives to the page header or footer) fill what the body did not state.
  if (table && table->area == "body" && (!sums.net || !sums.gross || sums.taxes.empty() || !sums.lineTotal)) {
    StatedSums body = std::move(sums);
    sums = StatedSums{};
    scan(Where::LaterMargins);
    StatedSums margins = std::move(sums);
    sums = std::move(body);
    if (!sums.lineTotal) sums.lineTotal = margins.lineTotal;
    if (!sums.net) sums.net = margins.net;
    if (!sums.gross) sums.gross = margins.gross;
    if (sums.taxes.empty()) sums.taxes = std::move(margins.taxes);
  }
  if (table && !sums.net && !sums.gross && sums.taxes.empty() && !sums.lineTotal) scan(Where::Above);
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

namespace {

// Where the taxes read do not make net + tax = gross (a tax repeated in another currency, an
// amount read from a note), the taxes that do are kept: the largest set of them whose total is
// the gross less the net. Nothing changes when no set fits.
void keepTaxesThatAddUp(StatedSums& sums) {
  if (!sums.net || !sums.gross || sums.taxes.size() < 2 || sums.taxes.size() > 10) return;
  auto net = invoice::parseDecimal(sums.net->amount);
  auto gross = invoice::parseDecimal(sums.gross->amount);
  auto all = statedTaxTotal(sums.taxes);
  if (!net || !gross || !all) return;
  const invoice::Decimal want = invoice::round2(*gross - *net);
  if (invoice::round2(*all) == want) return;
  std::optional<unsigned> best;
  int bestCount = 0;
  const unsigned n = static_cast<unsigned>(sums.taxes.size());
  for (unsigned mask = 1; mask < (1u << n); ++mask) {
    std::vector<StatedAmount> chosen;
    for (unsigned k = 0; k < n; ++k) {
      if (mask & (1u << k)) chosen.push_back(sums.taxes[k]);
    }
    auto total = statedTaxTotal(chosen);
    int count = static_cast<int>(chosen.size());
    if (total && invoice::round2(*total) == want && count > bestCount) {
      best = mask;
      bestCount = count;
    }
  }
  if (!best) return;
  std::vector<StatedAmount> kept;
  for (unsigned k = 0; k < n; ++k) {
    if (*best & (1u << k)) kept.push_back(std::move(sums.taxes[k]));
  }
  sums.taxes = std::move(kept);
}

}  // namespace

void completeStatedSums(StatedSums& sums, const std::optional<StatedAmount>& tableSum) {
  if (!sums.lineTotal && tableSum) sums.lineTotal = tableSum;
  keepTaxesThatAddUp(sums);
  // A net equal to the gross without a tax row states a tax of nothing.
  if (sums.taxes.empty() && sums.net && sums.gross) {
    auto net = invoice::parseDecimal(sums.net->amount);
    auto gross = invoice::parseDecimal(sums.gross->amount);
    if (net && gross && invoice::round2(*net) == invoice::round2(*gross) && !net->isZero()) {
      sums.taxes.push_back(StatedAmount{"0", {}, std::nullopt});
    }
  }
  if (sums.net || !sums.lineTotal) return;
  // Without a net of its own the line total is the net, when nothing stands between it and the
  // gross but the tax; with allowances or charges printed between them, the line total and
  // those make the net when the gross less the tax confirms it.
  auto lines = invoice::parseDecimal(sums.lineTotal->amount);
  if (!lines) return;
  if (!sums.gross) {
    sums.net = sums.lineTotal;
    return;
  }
  auto gross = invoice::parseDecimal(sums.gross->amount);
  auto tax = sums.taxes.empty() ? std::optional<invoice::Decimal>(invoice::Decimal()) : statedTaxTotal(sums.taxes);
  if (!gross || !tax) return;
  const invoice::Decimal net = invoice::round2(*gross - *tax);
  if (net == invoice::round2(*lines)) {
    sums.net = sums.lineTotal;
    return;
  }
  for (const auto* list : {&sums.adjustmentTotals, &sums.adjustments}) {
    if (list->empty()) continue;
    const auto sum = sumOfAmounts(*list);
    if (!sum || invoice::round2(*lines + *sum) != net) continue;
    StatedAmount derived{invoice::toPlain(net), sums.lineTotal->sources, std::nullopt};
    for (const auto& a : *list) derived.sources.insert(derived.sources.end(), a.sources.begin(), a.sources.end());
    sums.net = derived;
    return;
  }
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
  if (j.contains("label") && j["label"].is_string()) a.label = j["label"].get<std::string>();
  if (j.contains("base") && j["base"].is_string()) a.base = j["base"].get<std::string>();
  return a;
}

}  // namespace

StatedSums statedSumsFromJson(const Json& j) {
  StatedSums s;
  if (j.contains("lineTotal")) s.lineTotal = statedAmountFromJson(j["lineTotal"]);
  if (j.contains("net")) s.net = statedAmountFromJson(j["net"]);
  if (j.contains("gross")) s.gross = statedAmountFromJson(j["gross"]);
  if (j.contains("prepaid")) s.prepaid = statedAmountFromJson(j["prepaid"]);
  if (j.contains("payable")) s.payable = statedAmountFromJson(j["payable"]);
  if (j.contains("taxes") && j["taxes"].is_array()) {
    for (const auto& t : j["taxes"]) {
      if (auto a = statedAmountFromJson(t)) s.taxes.push_back(*a);
    }
  }
  for (auto [key, list] : {std::pair{"adjustments", &s.adjustments}, std::pair{"adjustmentTotals", &s.adjustmentTotals}}) {
    if (!j.contains(key) || !j[key].is_array()) continue;
    for (const auto& t : j[key]) {
      if (auto a = statedAmountFromJson(t)) list->push_back(*a);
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
    if (a.label) j["label"] = *a.label;
    if (a.base) j["base"] = *a.base;
    return j;
  };
  Json j = Json::object();
  if (sums.lineTotal) j["lineTotal"] = amount(*sums.lineTotal);
  if (sums.net) j["net"] = amount(*sums.net);
  if (sums.gross) j["gross"] = amount(*sums.gross);
  if (sums.prepaid) j["prepaid"] = amount(*sums.prepaid);
  if (sums.payable) j["payable"] = amount(*sums.payable);
  j["taxes"] = Json::array();
  for (const auto& t : sums.taxes) j["taxes"].push_back(amount(t));
  for (auto [key, list] : {std::pair{"adjustments", &sums.adjustments}, std::pair{"adjustmentTotals", &sums.adjustmentTotals}}) {
    if (list->empty()) continue;
    j[key] = Json::array();
    for (const auto& a : *list) j[key].push_back(amount(a));
  }
  j["lines"] = Json::array();
  for (const auto& l : sums.lines) j["lines"].push_back(l ? Json(*l) : Json(nullptr));
  return j;
}

}  // namespace quittel::recognition
