#include "recognition/lines.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "invoice/assembly.hpp"
#include "invoice/decimal.hpp"
#include "invoice/totals.hpp"
#include "recognition/regex.hpp"
#include "recognition/text_tools.hpp"
#include "recognition/values.hpp"

namespace quittel::recognition {

using invoice::Decimal;
using invoice::Finding;
using invoice::Severity;

namespace {

const std::vector<std::pair<std::string, std::vector<std::string>>>& columnWords() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> words = {
      {"pos", {"pos", "position", "nr", "lfdnr", "zeile", "item"}},
      {"name",
       {"bezeichnung", "beschreibung", "leistung", "leistungen", "artikel", "artikelbezeichnung", "produkt", "text",
        "leistungsbeschreibung", "description", "tätigkeit", "tätigkeiten", "gegenstand", "positionstext", "ware",
        "material", "dienstleistung", "artikelleistung"}},
      {"qty", {"menge", "anzahl", "anz", "qty", "quantity", "stück", "stk", "std", "stunden", "umfang"}},
      {"unit", {"einheit", "me", "einh", "unit", "mengeneinheit"}},
      {"price",
       {"einzelpreis", "preis", "epreis", "ep", "stückpreis", "stundensatz", "satz", "unitprice", "price",
        "einzelbetrag", "preisje", "nettopreis", "einzel", "preiseinheit", "tagessatz"}},
      {"total",
       {"gesamt", "gesamtpreis", "betrag", "summe", "gp", "total", "gesamtbetrag", "nettobetrag", "amount",
        "positionsbetrag", "zeilensumme"}},
      {"vat", {"ust", "mwst", "ustsatz", "mwstsatz", "steuer", "steuersatz", "umsatzsteuer", "vat", "usts"}},
      {"category", {"steuerkategorie", "kategorie"}},
  };
  return words;
}

std::optional<std::string> columnOf(const std::string& normalized) {
  for (const auto& [column, words] : columnWords()) {
    if (std::find(words.begin(), words.end(), normalized) != words.end()) return column;
  }
  return std::nullopt;
}

std::optional<std::string> classifyHeader(const std::string& text) {
  if (textLength(text) > 40) return std::nullopt;
  if (trimText(text) == "%") return std::string("vat");
  std::string n = normalizeLabel(text);
  if (auto c = columnOf(n)) return c;
  static const Regex splitter(R"([\s/|,;:()\[\]]+)");
  std::string t = trimText(text);
  auto m = splitter.search(t);
  std::string first = m ? t.substr(0, m->start) : t;
  if (auto c = columnOf(normalizeLabel(first))) return c;
  if (n.rfind("ust", 0) == 0 || n.rfind("mwst", 0) == 0) return std::string("vat");
  return std::nullopt;
}

const Regex& tableEnd() {
  static const Regex r(
      "^(summe|zwischensumme|nettobetrag|netto|gesamtbetrag|gesamtsumme|rechnungsbetrag|endbetrag|mwst|ust|"
      "umsatzsteuer|mehrwertsteuer|zzgl|zuzüglich|brutto|total|subtotal|übertrag|gesamt|endsumme|rechnungssumme|"
      "warenwert)");
  return r;
}
const Regex& totalNet() {
  static const Regex r(
      R"(^(summe|gesamt|zwischensumme)?\s*(netto|nettobetrag)|^nettobetrag|^netto|^zwischensumme|^warenwert|^nettosumme|^summenetto|^gesamtnetto|^rechnungsbetragnetto|^nettogesamt|^subtotal)");
  return r;
}
const Regex& totalTax() {
  static const Regex r("(mwst|ust|umsatzsteuer|mehrwertsteuer|vat|steuer)");
  return r;
}
const Regex& totalGross() {
  static const Regex r(
      "^(gesamtbetrag|rechnungsbetrag|bruttobetrag|endbetrag|gesamtsumme|summebrutto|gesamtbrutto|brutto|zuzahlen|"
      "zahlbetrag|totalbetrag|gesamt|summe|total|rechnungssumme|endsumme|bruttosumme|bruttogesamt)");
  return r;
}

bool startsWithDigit(const std::string& t) { return !t.empty() && t[0] >= '0' && t[0] <= '9'; }

std::optional<std::string> amountOfItem(const GridItem& item) {
  if (auto n = item.number()) return plainNumber(*n);
  return amountOfText(item.text);
}

std::string round4(const Decimal& d) { return invoice::toPlain(d.roundPlaces(4)); }

struct Header {
  std::vector<std::size_t> items;
  std::map<std::string, double> columns;
  std::map<std::string, std::size_t> columnItem;
};

std::optional<Header> headerOf(const GridIndex& grid, const std::vector<std::size_t>& row) {
  Header h;
  for (std::size_t i : row) {
    auto c = classifyHeader(grid.at(i).text);
    if (!c) continue;
    if (!h.columns.count(*c)) {
      h.columns[*c] = grid.at(i).gx;
      h.columnItem[*c] = i;
    }
  }
  bool ok = h.columns.count("name") && (h.columns.count("price") || h.columns.count("total")) && h.columns.size() >= 3;
  if (!ok) return std::nullopt;
  h.items = row;
  return h;
}

// Free-form lines: "name qty unit x price = total" or "qty unit name (price pro unit) total".
struct FreeMatch {
  std::string name, quantity, price, total;
  std::optional<std::string> unitWord;
};

std::optional<FreeMatch> matchFree(const std::string& text) {
  static const Regex first(
      R"(^(.+?)\s*[=:]?\s*(-?[\d.,]+)\s*([\p{L}.²³]+)?\s*[x×*]\s*(?:€|EUR)?\s*([\d.,]+)\s*\*?\s*(?:€|EUR)?\s*(?:/\s*[\p{L}.]+)?\s*=\s*(?:€|EUR)?\s*(-?[\d.,]+)\s*(?:€|EUR)?$)",
      true);
  static const Regex second(
      R"(^(-?[\d.,]+)\s*([\p{L}.²³]+)\s+(.+?)\s*\(\s*(?:€|EUR)?\s*([\d.,]+)\s*(?:€|EUR)?\s*(?:pro|je|/)\s*[\p{L}.]+\s*\)\s*(?:€|EUR)?\s*(-?[\d.,]+)\s*(?:€|EUR)?$)",
      true);
  static const Regex trailingZeros(R"((?:\s+0+(?:[.,]0+)?\s*(?:€|EUR)?)+$)", true);
  if (auto m = first.search(text)) {
    FreeMatch f{trimText(m->str(1)), m->str(2), m->str(4), m->str(5), std::nullopt};
    if (m->has(3)) f.unitWord = m->str(3);
    return f;
  }
  std::string stripped = trailingZeros.replaceAll(text, "");
  if (auto m = second.search(stripped)) {
    return FreeMatch{trimText(m->str(3)), m->str(1), m->str(4), m->str(5), m->str(2)};
  }
  return std::nullopt;
}

LineReading readTable(const GridIndex& grid, std::size_t headerRow, const Header& h) {
  LineReading out;
  LineTable t;
  t.header = h.items;
  t.columns = h.columns;
  const GridItem& first = grid.at(h.columnItem.count("name") ? h.columnItem.at("name") : h.items.front());
  t.headerGy = first.gy;
  t.group = first.group;
  t.area = first.area;
  t.loose = t.group.size() >= 2 && t.group.compare(t.group.size() - 2, 2, ":p") == 0;
  if (h.columnItem.count("qty")) {
    std::string q = normalizeLabel(grid.at(h.columnItem.at("qty")).text);
    if (q == "std" || q == "stunden" || q == "stk" || q == "stück" || q == "tage") t.qtyUnit = normalizeUnit(q);
  }
  double previousGy = t.headerGy;
  double lastRead = t.headerGy;
  const auto& rows = grid.rows();
  for (std::size_t r = headerRow + 1; r < rows.size(); ++r) {
    std::vector<std::size_t> items;
    for (std::size_t i : rows[r]) {
      if (grid.at(i).group == t.group && grid.at(i).area == t.area) items.push_back(i);
    }
    if (items.empty()) continue;
    double gy = grid.at(items.front()).gy;
    // Column assignment: the nearest header column within 0.6.
    std::map<std::string, std::vector<std::size_t>> cols;
    for (std::size_t i : items) {
      std::optional<std::string> best;
      double bestDistance = 0.6;
      for (const auto& [kind, gx] : t.columns) {
        double d = std::fabs(grid.at(i).gx - gx);
        if (d < bestDistance) {
          bestDistance = d;
          best = kind;
        }
      }
      if (best) cols[*best].push_back(i);
    }
    // End of the table.
    std::string firstText = normalizeLabel(grid.at(items.front()).text);
    bool end = tableEnd().test(firstText) && !startsWithDigit(trimText(grid.at(items.front()).text));
    if (!end) {
      std::set<std::size_t> nameItems(cols["name"].begin(), cols["name"].end());
      for (std::size_t i : items) {
        if (nameItems.count(i)) continue;
        const std::string& text = grid.at(i).text;
        if (startsWithDigit(text) || !hasLetters(text, 4)) continue;
        if (tableEnd().test(normalizeLabel(text))) {
          end = true;
          break;
        }
      }
    }
    if (!end && t.loose) {
      if (gy - previousGy > 2) end = true;
      if (items.size() < 2 && !out.lines.empty() && gy - previousGy > 1) end = true;
    }
    if (end) break;
    previousGy = gy;
    lastRead = gy;

    std::string name;
    for (std::size_t i : cols["name"]) {
      if (!name.empty()) name += ' ';
      name += grid.at(i).text;
    }
    name = trimText(name);
    auto firstOf = [&](const char* kind) -> const GridItem* {
      auto it = cols.find(kind);
      if (it == cols.end() || it->second.empty()) return nullptr;
      return &grid.at(it->second.front());
    };
    const GridItem* qtyItem = firstOf("qty");
    const GridItem* priceItem = firstOf("price");
    const GridItem* totalItem = firstOf("total");
    std::optional<QuantityValue> qty = qtyItem ? readQuantity(qtyItem->text, qtyItem->number()) : std::nullopt;
    std::optional<std::string> price = priceItem ? amountOfItem(*priceItem) : std::nullopt;
    std::optional<std::string> total = totalItem ? amountOfItem(*totalItem) : std::nullopt;
    std::vector<std::string> sources;
    for (std::size_t i : items) sources.push_back(grid.at(i).id);
    if (!qty && !price && !total) {
      if (!t.loose && !out.lines.empty() && !name.empty()) {
        auto& prev = out.lines.back();
        prev.line.description = prev.line.description ? *prev.line.description + " " + name : name;
        prev.sources.insert(prev.sources.end(), sources.begin(), sources.end());
      }
      continue;
    }
    if (name.empty()) continue;
    std::string quantity = qty ? qty->quantity : "1";
    if (!price && total) {
      auto q = invoice::parseDecimal(quantity);
      auto tt = invoice::parseDecimal(*total);
      if (q && tt) price = q->isZero() ? invoice::toPlain(*tt) : round4(*tt / *q);
    }
    if (!price) continue;
    RecognizedLine line;
    line.line.id = std::to_string(out.lines.size() + 1);
    line.line.name = name;
    line.line.quantity = quantity;
    line.line.netPrice = *price;
    std::optional<std::string> unit;
    if (const GridItem* u = firstOf("unit")) unit = normalizeUnit(normalizeText(u->text));
    if (!unit && qty && qty->unitCode) unit = qty->unitCode;
    line.unitFound = unit.has_value();
    if (!unit) unit = t.qtyUnit;
    line.line.unitCode = unit.value_or("C62");
    if (const GridItem* v = firstOf("vat")) {
      if (auto rate = readRate(v->text, v->number())) {
        line.line.vatRate = *rate;
        line.rateFound = true;
      }
    }
    line.line.vatCategory = "S";
    if (const GridItem* c = firstOf("category")) {
      static const std::set<std::string> categories = {"S", "Z", "E", "AE", "K", "G", "O"};
      std::string code = invoice::normalizeId(c->text);
      if (categories.count(code)) line.line.vatCategory = code;
    }
    line.statedTotal = total;
    line.sources = std::move(sources);
    out.lines.push_back(std::move(line));
  }
  t.endGy = lastRead + 1;
  out.table = std::move(t);
  if (out.lines.empty()) {
    out.findings.push_back(Finding{"RECOG-NO-LINES", Severity::Error, {"BG-25"},
                                   "In der Positionstabelle wurden keine Positionen gefunden.", std::nullopt,
                                   std::nullopt});
  }
  return out;
}

LineReading readFreeForm(const GridIndex& grid) {
  LineReading out;
  struct Pending {
    std::string text;
    std::vector<std::string> sources;
    std::string group;
    double gy;
  };
  std::vector<Pending> pending;
  std::optional<std::string> group;
  double headerGy = 0;
  double lastGy = 0;
  for (const auto& row : grid.rows()) {
    if (row.empty() || grid.at(row.front()).area != "body") continue;
    const GridItem& first = grid.at(row.front());
    if (!out.lines.empty()) {
      if (first.group != *group) break;
      if (tableEnd().test(normalizeLabel(first.text))) break;
    }
    std::string text;
    std::vector<std::string> sources;
    for (std::size_t i : row) {
      if (!text.empty()) text += ' ';
      text += grid.at(i).text;
      sources.push_back(grid.at(i).id);
    }
    auto m = matchFree(text);
    std::optional<std::string> q, p, total;
    bool counts = false;
    if (m) {
      q = parseGermanDecimal(m->quantity);
      p = parseGermanDecimal(m->price);
      total = parseGermanDecimal(m->total);
      if (q && p && total && hasLetters(m->name, 2)) {
        Decimal product = invoice::round2(*invoice::parseDecimal(*q) * *invoice::parseDecimal(*p));
        Decimal diff = product - *invoice::parseDecimal(*total);
        if (diff.isNegative()) diff = -diff;
        counts = diff <= Decimal::fromParts(false, "1", -2).value();
      }
    }
    if (!counts) {
      bool digitAndEquals = text.find('=') != std::string::npos && std::any_of(text.begin(), text.end(), [](char c) {
                              return c >= '0' && c <= '9';
                            });
      if (digitAndEquals) {
        pending.push_back({text, sources, first.group, first.gy});
      } else if (out.lines.empty()) {
        pending.clear();
      }
      continue;
    }
    RecognizedLine line;
    line.line.id = std::to_string(out.lines.size() + 1);
    line.line.name = m->name;
    line.line.quantity = *q;
    line.line.netPrice = *p;
    std::optional<std::string> unit = m->unitWord ? normalizeUnit(*m->unitWord) : std::nullopt;
    line.unitFound = unit.has_value();
    line.line.unitCode = unit.value_or("C62");
    line.line.vatCategory = "S";
    line.statedTotal = total;
    std::string description;
    double firstGy = first.gy;
    for (const auto& pr : pending) {
      if (pr.group != first.group) continue;
      if (!description.empty()) description += "; ";
      description += pr.text;
      line.sources.insert(line.sources.end(), pr.sources.begin(), pr.sources.end());
      firstGy = std::min(firstGy, pr.gy);
    }
    pending.clear();
    if (!description.empty()) line.line.description = description;
    line.sources.insert(line.sources.end(), sources.begin(), sources.end());
    if (out.lines.empty()) {
      headerGy = firstGy - 1;
      group = first.group;
    }
    lastGy = first.gy;
    out.lines.push_back(std::move(line));
  }
  if (!out.lines.empty()) {
    LineTable t;
    t.headerGy = headerGy;
    t.endGy = lastGy + 1;
    t.group = *group;
    t.area = "body";
    t.loose = true;
    out.table = std::move(t);
  }
  return out;
}

}  // namespace

bool insideTable(const GridItem& item, const LineTable& table) {
  return item.group == table.group && item.area == table.area && item.gy >= table.headerGy && item.gy < table.endGy;
}

LineReading readLines(const GridIndex& grid) {
  const auto& rows = grid.rows();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (auto h = headerOf(grid, rows[r])) return readTable(grid, r, *h);
  }
  return readFreeForm(grid);
}

StatedSums readStatedSums(const GridIndex& grid, const std::optional<LineTable>& table) {
  StatedSums sums;
  std::string area = table ? table->area : "body";
  double from = table ? table->endGy : -1e18;
  int taken = 0;
  static const std::vector<std::string> excluded = {"skonto", "rabatt", "anzahlung", "bereitsgezahlt", "idnr",
                                                    "nummer", "steuernr", "stnr", "iban", "bic", "zahlbar"};
  for (const auto& row : grid.rows()) {
    if (row.empty()) continue;
    const GridItem& head = grid.at(row.front());
    if (head.area != area || head.gy < from) continue;
    if (table && std::any_of(row.begin(), row.end(), [&](std::size_t i) { return insideTable(grid.at(i), *table); })) {
      continue;
    }
    bool hasWord = std::any_of(row.begin(), row.end(), [&](std::size_t i) { return hasLetters(grid.at(i).text, 3); });
    if (!hasWord) continue;
    if (++taken > 25) break;
    // The label: the first candidate matching a sum pattern, else the first candidate.
    std::optional<std::size_t> label;
    std::optional<std::size_t> firstCandidate;
    for (std::size_t i : row) {
      const std::string& text = grid.at(i).text;
      if (!hasLetters(text, 3)) continue;
      std::string n = normalizeLabel(text);
      if (std::any_of(excluded.begin(), excluded.end(),
                      [&](const std::string& w) { return n.find(w) != std::string::npos; })) {
        continue;
      }
      if (!firstCandidate) firstCandidate = i;
      if (totalNet().test(n) || totalTax().test(n) || totalGross().test(n)) {
        label = i;
        break;
      }
    }
    if (!label) label = firstCandidate;
    if (!label) continue;
    const GridItem& labelItem = grid.at(*label);
    static const Regex exemptWords(R"(\b(keine|befreit|steuerfrei)\b)", true);
    if (labelItem.text.find("§") != std::string::npos || exemptWords.test(labelItem.text)) continue;
    // Amount: rightmost first, a zero passed over while a non-zero stands further left.
    std::optional<std::string> amount;
    std::vector<std::string> sources{labelItem.id};
    std::vector<std::size_t> right;
    for (std::size_t i : row) {
      if (grid.at(i).gx > labelItem.gx) right.push_back(i);
    }
    std::optional<std::size_t> zeroAt;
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
    bool plainSum = n == "summe" || n == "gesamt" || n == "total";
    if (totalNet().test(n) || (plainSum && sums.taxes.empty() && !sums.net)) {
      if (!sums.net) sums.net = StatedAmount{*amount, sources, std::nullopt};
      continue;
    }
    static const Regex inclusive("(inkl|zzgl|zuzüglich|enthalten).*$");
    bool taxLabel = totalTax().test(n) && !totalGross().test(inclusive.replaceAll(n, ""));
    if (taxLabel) {
      sums.taxes.push_back(StatedAmount{*amount, sources, rate});
      continue;
    }
    if (totalGross().test(n) || n.find("zuzahlen") != std::string::npos || n.find("zahlbetrag") != std::string::npos) {
      sums.gross = StatedAmount{*amount, sources, std::nullopt};
      if (!sums.taxes.empty() || sums.net) break;
    }
  }
  return sums;
}

double completeLines(std::vector<RecognizedLine>& lines, const std::string& taxCase, const StatedSums& stated,
                     bool tableFound, std::vector<Finding>& findings) {
  double confidence = tableFound ? 0.92 : 0;
  std::set<std::string> rates;
  for (const auto& t : stated.taxes) {
    if (t.rate) rates.insert(*t.rate);
  }
  bool anyMissingRate = false;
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
  // Gross prices: every line total stated, their sum equals the gross but not the net.
  if (stated.net && stated.gross && !lines.empty() &&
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
    auto net = invoice::parseDecimal(stated.net->amount);
    if (ok && gross && net && invoice::round2(sum) == invoice::round2(*gross) &&
        invoice::round2(sum) != invoice::round2(*net)) {
      findings.push_back(Finding{"RECOG-GROSS-PRICES", Severity::Error, {"BT-146"},
                                 "Die Positionen enthalten offenbar Bruttopreise (inklusive Umsatzsteuer). Bitte "
                                 "Nettopreise eintragen.",
                                 std::nullopt, std::nullopt});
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

Json toJson(const StatedSums& sums) {
  auto amount = [](const StatedAmount& a) {
    Json j = {{"amount", a.amount}, {"sources", a.sources}};
    if (a.rate) j["rate"] = *a.rate;
    return j;
  };
  Json j = Json::object();
  if (sums.net) j["net"] = amount(*sums.net);
  if (sums.gross) j["gross"] = amount(*sums.gross);
  j["taxes"] = Json::array();
  for (const auto& t : sums.taxes) j["taxes"].push_back(amount(t));
  j["lines"] = Json::array();
  for (const auto& l : sums.lines) j["lines"].push_back(l ? Json(*l) : Json(nullptr));
  return j;
}

}  // namespace quittel::recognition
