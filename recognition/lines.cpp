/*
 * Turns a grid of recognised text items into invoice lines, finds the sums the document states,
 * and compares both with the calculated invoice. readLines looks for a table header and reads the
 * rows below it, by page positions where the row has them and by grid columns otherwise, with
 * free-form calculation rows as the fallback. The table bounds it returns tell readStatedSums
 * where the sums begin, so lines are read first. completeLines then changes the lines in place,
 * filling in tax rates and categories with the help of those sums, and checkStatedTotals works on
 * the finished invoice. Numbers travel between these steps as plain decimal strings and are parsed
 * again where they are compared.
 */
#include "recognition/lines.hpp"

#include <algorithm>
#include <cctype>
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

// The keys are the column kinds that the header and row readers look up as string literals
// ("name", "qty", "total"). Renaming a key here without changing those literals makes the column
// disappear silently.
const std::vector<std::pair<std::string, std::vector<std::string>>>& columnWords() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> words = {
      {"pos", {"pos", "position", "nr", "lfdnr", "zeile", "no", "ligne"}},
      // "Item" heads the item's text where no other column does, else its number or code.
      {"item", {"item", "items"}},
      {"name",
       {"bezeichnung", "beschreibung", "leistung", "leistungen", "artikel", "artikelbezeichnung", "produkt", "text",
        "leistungsbeschreibung", "description", "tätigkeit", "tätigkeiten", "gegenstand", "positionstext", "ware",
        "material", "dienstleistung", "artikelleistung", "product", "service", "itemdescription", "désignation",
        "designation", "libellé", "article", "prestation", "produit"}},
      {"qty",
       {"menge", "anzahl", "anz", "qty", "quantity", "stück", "stk", "std", "stunden", "umfang", "hours", "hrs",
        "quantité", "qté"}},
      {"unit", {"einheit", "me", "einh", "unit", "mengeneinheit", "uom", "unité"}},
      {"price",
       {"einzelpreis", "preis", "epreis", "ep", "stückpreis", "stundensatz", "satz", "unitprice", "price",
        "einzelbetrag", "preisje", "nettopreis", "einzel", "preiseinheit", "tagessatz", "rate", "unitcost",
        "unitpriceexclvat", "unitpricenet", "prixunitaire", "prixunitaireht", "prixht", "pu", "puht", "prix"}},
      {"total",
       {"gesamt", "gesamtpreis", "betrag", "summe", "gp", "total", "gesamtbetrag", "nettobetrag", "amount",
        "positionsbetrag", "zeilensumme", "lineamount", "linetotal", "netamount", "totalnet", "montant",
        "montantht", "totalht"}},
      {"vat",
       {"ust", "mwst", "ustsatz", "mwstsatz", "steuer", "steuersatz", "umsatzsteuer", "vat", "usts", "vatrate",
        "taxrate", "tax", "tva", "tauxtva"}},
      {"category", {"steuerkategorie", "kategorie"}},
  };
  return words;
}

// Expects a label that has already been through normalizeLabel; raw text with capitals or
// punctuation would miss the map.
std::optional<std::string> columnOf(const std::string& normalized) {
  // Words are compared as labels are, without accents or punctuation ("Désignation"); the first
  // column that lists a word has it.
  static const std::map<std::string, std::string> byWord = [] {
    std::map<std::string, std::string> m;
    for (const auto& [column, words] : columnWords()) {
      // emplace leaves an existing key untouched, which is what gives the earlier column
      // precedence. Assigning with [] would hand a shared word to the last column instead.
      for (const auto& w : words) m.emplace(normalizeLabel(w), column);
    }
    return m;
  }();
  auto it = byWord.find(normalized);
  if (it == byWord.end()) return std::nullopt;
  return it->second;
}

// The lenient classification: the whole label, then its first word, then a tax prefix. "Menge
// (Stk.)" is no listed word as a whole, but its first part "Menge" gives "qty". wholeKind is the
// stricter counterpart for positioned text.
std::optional<std::string> classifyHeader(const std::string& text) {
  // A long text is taken for prose, so a sentence that happens to begin with "Leistung" does not
  // become a column header.
  if (textLength(text) > 40) return std::nullopt;
  if (trimText(text) == "%") return std::string("vat");
  std::string n = normalizeLabel(text);
  // The whole label goes first because its first word may name a different column: "unit" is a
  // unit column, while the listed "unitprice" is a price.
  if (auto c = columnOf(n)) return c;
  static const Regex splitter(R"([\s/|,;:()\[\]]+)");
  std::string t = trimText(text);
  auto m = splitter.search(t);
  // A text that begins with a separator gives an empty first part, which matches no column and
  // falls through to the prefix test.
  std::string first = m ? t.substr(0, m->start) : t;
  if (auto c = columnOf(normalizeLabel(first))) return c;
  if (n.rfind("ust", 0) == 0 || n.rfind("mwst", 0) == 0) return std::string("vat");
  return std::nullopt;
}

// Expects a normalised label and is anchored only at its start, so longer labels such as
// "summenetto" match as well. The row readers therefore decide which cells they test with it.
const Regex& tableEnd() {
  static const Regex r(
      "^(summe|zwischensumme|nettobetrag|netto|gesamtbetrag|gesamtsumme|rechnungsbetrag|endbetrag|mwst|ust|"
      "umsatzsteuer|mehrwertsteuer|zzgl|zuzüglich|brutto|total|subtotal|übertrag|gesamt|endsumme|rechnungssumme|"
      "warenwert|soustotal|montantht|netpayer|grandtotal|amountdue|balancedue)");
  return r;
}
// Has to be tested before totalGross: "totalht" matches both patterns, since the gross one accepts
// anything that starts with "total".
const Regex& totalNet() {
  static const Regex r(
      R"(^(summe|gesamt|zwischensumme)?\s*(netto|nettobetrag)|^nettobetrag|^netto|^zwischensumme|^warenwert|^nettosumme|^summenetto|^gesamtnetto|^rechnungsbetragnetto|^nettogesamt|^subtotal|^soustotal|^total(amount)?(ht|horstaxes?|excl|exkl|net)|^montantht|^nettotal|^netamount)");
  return r;
}
// Not anchored, so the tax word is found anywhere in the label, also in a gross label such as
// "gesamtbetraginklmwst". readStatedSums sorts those out before it calls a row a tax row.
const Regex& totalTax() {
  static const Regex r("(mwst|ust|umsatzsteuer|mehrwertsteuer|vat|steuer|tva)");
  return r;
}
// Contains the bare words "summe", "gesamt" and "total", which can also head a net sum. That is
// why readStatedSums settles net and tax before it asks this pattern.
const Regex& totalGross() {
  static const Regex r(
      "^(gesamtbetrag|rechnungsbetrag|bruttobetrag|endbetrag|gesamtsumme|summebrutto|gesamtbrutto|brutto|zuzahlen|"
      "zahlbetrag|totalbetrag|gesamt|summe|total|rechnungssumme|endsumme|bruttosumme|bruttogesamt|amountdue|"
      "balancedue|grandtotal|montantttc|netpayer|restepayer)");
  return r;
}

// Looks at the first byte alone, so a leading blank or minus sign counts as no digit. Callers trim
// first where that matters.
bool startsWithDigit(const std::string& t) { return !t.empty() && t[0] >= '0' && t[0] <= '9'; }

// The number the item already carries is preferred; its text is parsed only when there is none.
// Both ways give a string that parseDecimal is later applied to.
std::optional<std::string> amountOfItem(const GridItem& item) {
  if (auto n = item.number()) return plainNumber(*n);
  return amountOfText(item.text);
}

// Four places let a derived unit price lead back to its amount: 100 / 3 gives 33.3333, and 3 ×
// 33.3333 rounds to 100.00, while 33.33 would give 99.99.
std::string round4(const Decimal& d) { return invoice::toPlain(d.roundPlaces(4)); }

// The two maps share their keys: columns holds the horizontal grid position used to assign body
// items, columnItem the header item whose text and group are needed later.
struct Header {
  std::vector<std::size_t> items;
  std::map<std::string, double> columns;
  std::map<std::string, std::size_t> columnItem;
};

// "Item" names the text column when there is no other, else the number column.
std::string itemKind(bool nameColumn) { return nameColumn ? "pos" : "name"; }

// Needs two passes over the row, because the meaning of an "item" heading depends on whether
// another cell, possibly further right, is a name column.
std::optional<Header> headerOf(const GridIndex& grid, const std::vector<std::size_t>& row) {
  Header h;
  bool nameColumn = std::any_of(row.begin(), row.end(), [&](std::size_t i) {
    return classifyHeader(grid.at(i).text) == std::optional<std::string>("name");
  });
  for (std::size_t i : row) {
    auto c = classifyHeader(grid.at(i).text);
    if (!c) continue;
    if (*c == "item") c = itemKind(nameColumn);
    // The first cell of a kind keeps the column; a later cell of the same kind is ignored and does
    // not move it.
    if (!h.columns.count(*c)) {
      h.columns[*c] = grid.at(i).gx;
      h.columnItem[*c] = i;
    }
  }
  // The minimum for a header: a name, a price or an amount, and three different kinds in total.
  // "Pos, Bezeichnung, Betrag" passes, "Bezeichnung, Betrag" does not. The readers rely on the
  // name column being present.
  bool ok = h.columns.count("name") && (h.columns.count("price") || h.columns.count("total")) && h.columns.size() >= 3;
  if (!ok) return std::nullopt;
  h.items = row;
  return h;
}

// Free-form lines: "name qty unit x price = total" or "qty unit name (price pro unit) total".
struct FreeMatch {
  // The three numbers are still the captured text in the document's notation, such as "1.250,00";
  // readFreeForm parses them.
  std::string name, quantity, price, total;
  std::optional<std::string> unitWord;
};

// "Beratung 3 Std x 80,00 € = 240,00 €" fits the first pattern, "2 Std. Montage (45,00 € pro Std.)
// 90,00 €" the second. Both are anchored at each end, so further text in the row makes the match
// fail.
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
  // The second pattern needs the total at the end of the row, so zero amounts after it are cut
  // off: "90,00 € 0,00 €" becomes "90,00 €". The pattern asks for a space before the zeros and so
  // leaves the decimals of "90,00" alone.
  std::string stripped = trailingZeros.replaceAll(text, "");
  if (auto m = second.search(stripped)) {
    // This pattern captures quantity, unit, name, price and total in that order, so the groups are
    // rearranged to fit the struct.
    return FreeMatch{trimText(m->str(3)), m->str(1), m->str(4), m->str(5), m->str(2)};
  }
  return std::nullopt;
}

// An item line from what was read in its row: a missing price comes from the amount and the
// quantity; without either there is no line. The unit falls back to the one the quantity column
// names, then to pieces; the category is taken only when it is a known code.
std::optional<RecognizedLine> itemLine(std::size_t count, const std::string& name,
                                       const std::optional<QuantityValue>& qty, std::optional<std::string> price,
                                       const std::optional<std::string>& total, std::optional<std::string> unit,
                                       const std::optional<std::string>& tableUnit,
                                       const std::optional<std::string>& rate, const std::string& category) {
  // An absent quantity counts as one, so a flat fee of 500.00 becomes 1 × 500.00.
  std::string quantity = qty ? qty->quantity : "1";
  if (!price && total) {
    auto q = invoice::parseDecimal(quantity);
    auto tt = invoice::parseDecimal(*total);
    // With a quantity of 3 and an amount of 100.00 the price becomes 33.3333. A quantity of zero
    // cannot divide, so the amount itself is taken as the price.
    if (q && tt) price = q->isZero() ? invoice::toPlain(*tt) : round4(*tt / *q);
  }
  if (!price) return std::nullopt;
  RecognizedLine line;
  // count is the number of lines accepted so far, so ids run without gaps even where rows were
  // skipped.
  line.line.id = std::to_string(count + 1);
  line.line.name = name;
  line.line.quantity = quantity;
  line.line.netPrice = *price;
  if (!unit && qty && qty->unitCode) unit = qty->unitCode;
  // Set before the fallbacks below, so a unit taken from the table header or the default does not
  // count as found in the row.
  line.unitFound = unit.has_value();
  if (!unit) unit = tableUnit;
  line.line.unitCode = unit.value_or("C62");
  if (rate) {
    line.line.vatRate = *rate;
    line.rateFound = true;
  }
  // A starting value: an accepted code replaces it just below, and completeLines may change it
  // again depending on the tax case. An unknown code leaves it in place.
  line.line.vatCategory = "S";
  if (!category.empty()) {
    static const std::set<std::string> categories = {"S", "Z", "E", "AE", "K", "G", "O"};
    std::string code = invoice::normalizeId(category);
    if (categories.count(code)) line.line.vatCategory = code;
  }
  // Kept even when the price was derived from it, because completeLines multiplies quantity and
  // price and compares the result with this amount.
  line.statedTotal = total;
  return line;
}

// Reads a table by grid columns. A row with a quantity, price or amount becomes a line when it
// also has a name; a row with only a name extends the line before it.
LineReading readTable(const GridIndex& grid, std::size_t headerRow, const Header& h) {
  LineReading out;
  LineTable t;
  t.header = h.items;
  t.columns = h.columns;
  const GridItem& first = grid.at(h.columnItem.count("name") ? h.columnItem.at("name") : h.items.front());
  t.headerGy = first.gy;
  t.group = first.group;
  t.area = first.area;
  // In a group with this suffix the vertical distance between rows also ends the table, and rows
  // of text alone are not added to the line above. Other groups run on until a sum row or the end
  // of the grid.
  t.loose = t.group.size() >= 2 && t.group.compare(t.group.size() - 2, 2, ":p") == 0;
  if (h.columnItem.count("qty")) {
    std::string q = normalizeLabel(grid.at(h.columnItem.at("qty")).text);
    // Only headings that are themselves a unit word give a table unit. "Menge" says nothing about
    // the unit and leaves qtyUnit empty.
    if (q == "std" || q == "stunden" || q == "stk" || q == "stück" || q == "tage") t.qtyUnit = normalizeUnit(q);
  }
  double previousGy = t.headerGy;
  double lastRead = t.headerGy;
  const auto& rows = grid.rows();
  for (std::size_t r = headerRow + 1; r < rows.size(); ++r) {
    std::vector<std::size_t> items;
    for (std::size_t i : rows[r]) {
      // Rows may mix items of several groups or areas; those outside the table are left out here
      // and do not appear in the line's sources.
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
        // With price at 3 and total at 4, an item at 3.3 goes to price (0.3 against 0.7). The
        // comparison is strict, so on a tie the kind that comes first in the map's alphabetical
        // order stays.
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
      // A sum word inside a name cell does not end the table unless that cell is the first of the
      // row. Indexing with [] also creates an empty entry here, which is why firstOf checks for an
      // empty vector as well as a missing key.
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
      // Distances are measured from the last row of this group. After a row at 10, one at 13 ends
      // a loose table, and once a line exists a single item at 12 does so too.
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
      // When several items fall into a value column the first in row order is read. Name items are
      // joined instead, since a name may be split over several.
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
      // Such a text belongs to the line above. Before the first line there is nothing to attach it
      // to, and in a loose group it may be unrelated prose, so it is dropped in both cases.
      if (!t.loose && !out.lines.empty() && !name.empty()) {
        auto& prev = out.lines.back();
        prev.line.description = prev.line.description ? *prev.line.description + " " + name : name;
        prev.sources.insert(prev.sources.end(), sources.begin(), sources.end());
      }
      continue;
    }
    if (name.empty()) continue;
    std::optional<std::string> unit;
    if (const GridItem* u = firstOf("unit")) unit = normalizeUnit(normalizeText(u->text));
    std::optional<std::string> rate;
    if (const GridItem* v = firstOf("vat")) rate = readRate(v->text, v->number());
    const GridItem* category = firstOf("category");
    auto line = itemLine(out.lines.size(), name, qty, price, total, unit, t.qtyUnit, rate,
                         category ? category->text : std::string());
    if (!line) continue;
    line->sources = std::move(sources);
    out.lines.push_back(std::move(*line));
  }
  // endGy is exclusive. The row that ended the table was not counted, so a sum row directly below
  // the last line lies at endGy and is still seen by readStatedSums.
  t.endGy = lastRead + 1;
  out.table = std::move(t);
  if (out.lines.empty()) {
    out.findings.push_back(Finding{"RECOG-NO-LINES", Severity::Error, {"BG-25"},
                                   "In der Positionstabelle wurden keine Positionen gefunden.", std::nullopt,
                                   std::nullopt});
  }
  return out;
}

// Reads calculations written as running text, without a header. A row becomes a line only when its
// arithmetic holds; other rows with an equals sign are kept back as explanation for the next line.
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
    // group is set together with the first line, so it can be dereferenced here. From then on the
    // first row of another group or a sum label ends the reading.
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
      // The arithmetic guards against text that merely looks like a line. "3 x 33,33 = 100,00"
      // gives 99.99, which is off by exactly 0.01 and still accepted; a larger difference is
      // refused.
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
      // Holds interim calculations such as "5 m x 2 m = 10 m²", which match neither pattern but
      // explain the quantity of the line that follows.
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
      // Rows from another group are left out of the description and are lost when pending is
      // cleared below.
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
      // There is no header, so its place is put one row above the first row used, including any
      // calculation rows that went into the description.
      headerGy = firstGy - 1;
      group = first.group;
    }
    lastGy = first.gy;
    out.lines.push_back(std::move(line));
  }
  // Without a line the table stays unset, and readStatedSums then searches the whole body for
  // sums.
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

// ---------------------------------------------------------------------------------------------
// Tables of PDF sources. A PDF line is a row of positioned text pieces; cells of a table often
// touch (and then share one tab-separated part) or stay empty, so the order of the parts says
// little about the columns. Here the columns come from the header's pieces on the page: each
// header cell covers an x range, a body piece belongs to the cell it overlaps most, and a piece
// that overlaps none goes by its alignment (numbers by their right edge, words by their start).

struct Word {
  std::string text;  // normalised
  double x0 = 0, x1 = 0;
  // Index of the grid item the word came from. It lets the table reader tell which items supplied
  // part of a name.
  std::size_t item = 0;
};

// One item without spans makes the whole row unpositioned, and readLines then uses the grid
// columns for it. An empty row gives false, so a caller may use row.front() after a true result.
bool positionedRow(const GridIndex& grid, const std::vector<std::size_t>& row) {
  return !row.empty() && std::all_of(row.begin(), row.end(), [&](std::size_t i) { return !grid.at(i).spans.empty(); });
}

// The largest size in the row sets the scale for the gaps between words. When no item has a size,
// 10 is assumed.
double rowSize(const GridIndex& grid, const std::vector<std::size_t>& row) {
  double size = 0;
  for (std::size_t i : row) size = std::max(size, grid.at(i).size.value_or(0));
  return size > 0 ? size : 10;
}

std::vector<Word> wordsOf(const GridIndex& grid, const std::vector<std::size_t>& row) {
  std::vector<Word> words;
  for (std::size_t i : row) {
    for (const auto& s : grid.at(i).spans) {
      std::string t = normalizeText(s.text);
      if (t.empty()) continue;
      words.push_back(Word{std::move(t), s.x, s.x + s.width, i});
    }
  }
  // Neither items nor spans are assumed to come from left to right, yet phrasesOf compares each
  // word with the one before it. The stable sort keeps the original order for words with the same
  // start.
  std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.x0 < b.x0; });
  return words;
}

// Judges by the beginning only, so dates and bracketed texts count as numeric too. The currency
// signs are longer than one byte and are compared as strings, and the cast keeps such bytes in the
// range isdigit accepts.
bool numericWord(const std::string& t) {
  if (t.empty()) return false;
  unsigned char c = static_cast<unsigned char>(t[0]);
  return std::isdigit(c) || c == '-' || c == '+' || c == '(' || c == '$' || t.rfind("€", 0) == 0 ||
         t.rfind("£", 0) == 0 ||
         (t.size() > 1 && (c == '.' || c == ',') && std::isdigit(static_cast<unsigned char>(t[1])));
}

// Words that qualify the column word before them ("Betrag exkl. MwSt."): the rest of the
// header text names no further column.
bool qualifierWord(const std::string& normalized) {
  static const std::set<std::string> words = {"excl", "exkl", "exklusive", "incl", "inkl", "inklusive", "ohne",
                                              "zzgl", "zuzügl", "zuzüglich", "excluding", "including", "without"};
  return words.count(normalized) > 0;
}

std::string cutQualifier(const std::string& text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t space = text.find(' ', pos);
    std::string word = text.substr(pos, space == std::string::npos ? std::string::npos : space - pos);
    // The first word is kept even if it is a qualifier, so "inkl. MwSt." stays whole while "Betrag
    // exkl. MwSt." becomes "Betrag".
    if (!out.empty() && qualifierWord(normalizeLabel(word))) break;
    if (!out.empty()) out += ' ';
    out += word;
    if (space == std::string::npos) break;
    pos = space + 1;
  }
  return out;
}

// The column a header text names as a whole: a column word, or a single compound word ending
// in one ("Artikelbezeichnung", "Nettowert", "Liefermenge"). Qualifiers and what follows them
// are left out.
std::optional<std::string> wholeKind(const std::string& text) {
  std::string t = cutQualifier(text);
  if (trimText(t) == "%") return std::string("vat");
  std::string n = normalizeLabel(t);
  if (n.empty()) return std::nullopt;
  // Listed words come before the endings below: "gesamtpreis" is listed as an amount and would
  // otherwise become a price because it ends in "preis".
  if (auto c = columnOf(n)) return c;
  // Compounds only as one word: "Pos. Artikelbeschreibung" is two columns.
  if (trimText(t).find(' ') != std::string::npos) return std::nullopt;
  // Tested before the endings, since "ustbetrag" would otherwise be read as an amount column
  // because of "betrag".
  if (n.rfind("ust", 0) == 0 || n.rfind("mwst", 0) == 0) return std::string("vat");
  auto ends = [&](std::string_view suffix) {
    return n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  for (const char* s : {"bezeichnung", "beschreibung", "description"}) {
    if (ends(s)) return std::string("name");
  }
  for (const char* s : {"preis", "price"}) {
    if (ends(s)) return std::string("price");
  }
  for (const char* s : {"menge", "anzahl", "quantity"}) {
    if (ends(s)) return std::string("qty");
  }
  // A column headed only "Netto" or "Net" holds the net amount of the line.
  if (n == "netto" || n == "net") return std::string("total");
  // "Nettowert" is not listed and ends in "wert", so it becomes the amount column.
  for (const char* s : {"betrag", "summe", "wert", "amount", "total"}) {
    if (ends(s)) return std::string("total");
  }
  return std::nullopt;
}

struct HeaderCell {
  std::string kind;  // empty: a column the reading does not use
  double x0 = 0, x1 = 0;
  bool strong = false;  // named by its whole text
  // Number of the phrase the cell came from. Cells split from one phrase share it, which lets
  // positionedHeader merge a rejected cell back into its neighbour.
  std::size_t phrase = 0;
};

struct Phrase {
  std::vector<Word> words;
  double x0 = 0, x1 = 0;
  // Joins with single spaces, the separator that cutQualifier and the one-word test in wholeKind
  // look for.
  std::string text() const {
    std::string t;
    for (const auto& w : words) t += (t.empty() ? "" : " ") + w.text;
    return t;
  }
};

// Words closer than about half a line height belong to one phrase.
std::vector<Phrase> phrasesOf(const std::vector<Word>& words, double size) {
  std::vector<Phrase> out;
  for (const auto& w : words) {
    // With a size of 10, a word that starts 4 units after the previous end joins its phrase, and
    // one 8 units away opens a new one.
    if (out.empty() || w.x0 - out.back().x1 > 0.6 * size) {
      out.push_back(Phrase{{}, w.x0, w.x1});
    }
    out.back().words.push_back(w);
    // Words can overlap, so a later word may end before an earlier one; the maximum keeps the
    // phrase from shrinking.
    out.back().x1 = std::max(out.back().x1, w.x1);
  }
  return out;
}

// Header cells of one phrase: the whole phrase when it names a column; else split before every
// word that names another column ("Pos. Artikelbeschreibung"), leading unnamed words joining
// the first named one and later ones the cell before them.
void cellsOfPhrase(const Phrase& p, std::size_t index, std::vector<HeaderCell>& cells) {
  if (auto k = wholeKind(p.text())) {
    cells.push_back(HeaderCell{*k, p.x0, p.x1, true, index});
    return;
  }
  std::vector<HeaderCell> split;
  // The first named cell starts at the left edge of the phrase, so unnamed words before it widen
  // that cell.
  double pendingX0 = p.x0;
  bool qualified = false;
  for (const auto& w : p.words) {
    std::string n = normalizeLabel(w.text);
    // After a qualifier no further word opens a cell. In "Menge Betrag exkl. MwSt." the cells are
    // quantity and amount, and "MwSt." widens the amount instead of becoming a tax column.
    if (!split.empty() && qualifierWord(n)) qualified = true;
    std::optional<std::string> k = qualified ? std::nullopt : wholeKind(w.text);
    // A word of the same kind as the cell before it does not open a new cell but widens that one
    // in the branch below.
    if (k && (split.empty() || split.back().kind != *k)) {
      split.push_back(HeaderCell{*k, split.empty() ? pendingX0 : w.x0, w.x1, false, index});
    } else if (!split.empty()) {
      split.back().x1 = std::max(split.back().x1, w.x1);
    }
  }
  if (split.empty()) {
    auto k = classifyHeader(p.text());
    // A cell is added even when nothing names it. Its x range then catches the words printed below
    // it, which would otherwise be counted to a neighbouring column.
    cells.push_back(HeaderCell{k.value_or(""), p.x0, p.x1, false, index});
    return;
  }
  split.back().x1 = std::max(split.back().x1, p.x1);
  cells.insert(cells.end(), split.begin(), split.end());
}

struct PositionedHeader {
  // Ordered from left to right. The map below holds positions in this vector, so removing or
  // merging a cell means rebuilding the map.
  std::vector<HeaderCell> cells;
  std::map<std::string, std::size_t> columns;  // kind -> cell
  std::vector<std::size_t> items;
  // The body starts in the row after this one, so a two-line header must point to its second line.
  std::size_t lastRow = 0;  // row list position of the header's last row
};

// A header row, or a header written over two lines (the second without numbers) whose texts
// are joined where they lie above each other.
std::optional<PositionedHeader> positionedHeader(const GridIndex& grid, std::size_t r, bool twoRows) {
  const auto& rows = grid.rows();
  const auto& row = rows[r];
  if (!positionedRow(grid, row)) return std::nullopt;
  double size = rowSize(grid, row);
  std::vector<Phrase> phrases = phrasesOf(wordsOf(grid, row), size);
  std::vector<std::size_t> items = row;
  PositionedHeader h;
  std::vector<HeaderCell> cells;
  if (twoRows) {
    if (r + 1 >= rows.size()) return std::nullopt;
    const auto& next = rows[r + 1];
    const GridItem& a = grid.at(row.front());
    const GridItem& b = grid.at(next.front());
    // The second line has to lie exactly one row lower in the same area, otherwise it is not part
    // of the same header.
    if (!positionedRow(grid, next) || b.area != a.area || b.gy != a.gy + 1) return std::nullopt;
    std::vector<Word> lowerWords = wordsOf(grid, next);
    // A number in the second line means that the items already begin there.
    if (std::any_of(lowerWords.begin(), lowerWords.end(), [](const Word& w) { return numericWord(w.text); })) {
      return std::nullopt;
    }
    // A row of dates or amounts above the header is no part of it ("Apr 01, 2015" under
    // "Invoice Date" is that label's value).
    std::string upperText;
    int upperNumbers = 0;
    for (const auto& w : wordsOf(grid, row)) {
      upperText += w.text + " ";
      if (numericWord(w.text)) ++upperNumbers;
    }
    if (upperNumbers >= 2 || firstDateOf(upperText)) return std::nullopt;
    std::vector<Phrase> lower = phrasesOf(lowerWords, rowSize(grid, next));
    std::vector<bool> used(lower.size(), false);
    std::vector<Phrase> joined;
    for (const auto& up : phrases) {
      Phrase j = up;
      std::vector<Phrase> below;
      for (std::size_t k = 0; k < lower.size(); ++k) {
        // A lower phrase is given to the first upper phrase it overlaps and then marked as used,
        // so it cannot widen two columns. Ranges that merely touch do not overlap.
        if (!used[k] && lower[k].x0 < up.x1 && lower[k].x1 > up.x0) {
          used[k] = true;
          below.push_back(lower[k]);
        }
      }
      if (below.empty()) {
        joined.push_back(std::move(j));
        continue;
      }
      std::string lowerText;
      for (const auto& l : below) {
        lowerText += (lowerText.empty() ? "" : " ") + l.text();
        j.x0 = std::min(j.x0, l.x0);
        j.x1 = std::max(j.x1, l.x1);
      }
      std::string combined = up.text() + " " + lowerText;
      // The joined text is tried first, then each line alone. "Menge" above "in Stk" names no
      // column together, but the upper line does, so the cell is still strong. Only the lenient
      // classifyHeader result leaves it weak.
      std::optional<std::string> k = wholeKind(combined);
      if (!k) k = wholeKind(up.text());
      if (!k) k = wholeKind(lowerText);
      bool strong = k.has_value();
      if (!k) k = classifyHeader(combined);
      cells.push_back(HeaderCell{k.value_or(""), j.x0, j.x1, strong, joined.size()});
      joined.push_back(std::move(j));
    }
    // Phrases of the first line joined with the second are cells already; the rest are split.
    std::vector<HeaderCell> all;
    for (std::size_t p = 0; p < joined.size(); ++p) {
      auto it = std::find_if(cells.begin(), cells.end(), [&](const HeaderCell& c) { return c.phrase == p; });
      if (it != cells.end()) {
        all.push_back(*it);
      } else {
        cellsOfPhrase(joined[p], p, all);
      }
    }
    for (std::size_t k = 0; k < lower.size(); ++k) {
      // Lower phrases with nothing above them become cells of their own. Their numbers start after
      // those of the upper phrases, so they cannot be mistaken for parts of one.
      if (!used[k]) cellsOfPhrase(lower[k], joined.size() + k, all);
    }
    cells = std::move(all);
    items.insert(items.end(), next.begin(), next.end());
    h.lastRow = r + 1;
  } else {
    for (std::size_t p = 0; p < phrases.size(); ++p) cellsOfPhrase(phrases[p], p, cells);
    h.lastRow = r;
  }
  // The lower cells were appended at the end. Both the merging below and the search for a column
  // start in cellOf need the cells in page order.
  std::stable_sort(cells.begin(), cells.end(), [](const HeaderCell& a, const HeaderCell& b) { return a.x0 < b.x0; });
  const bool nameColumn =
      std::any_of(cells.begin(), cells.end(), [](const HeaderCell& c) { return c.kind == "name"; });
  for (auto& c : cells) {
    if (c.kind == "item") c.kind = itemKind(nameColumn);
  }
  // One cell per column: the first named by its whole text, else the first at all. A cell split
  // off a phrase that loses to another goes back to the cell before it.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (cells[c].kind.empty() || h.columns.count(cells[c].kind)) continue;
      // The first pass gives columns to strong cells alone, so a weak cell further left cannot
      // take a column from a strong one. The second pass hands out what is still free.
      if (pass == 0 && !cells[c].strong) continue;
      h.columns[cells[c].kind] = c;
    }
  }
  std::vector<HeaderCell> kept;
  std::map<std::string, std::size_t> columns;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    HeaderCell cell = cells[c];
    // at() finds an entry for any named cell, because after both passes each kind that occurs has
    // been given to some cell.
    bool chosen = !cell.kind.empty() && h.columns.at(cell.kind) == c;
    if (!chosen && !cell.kind.empty()) {
      cell.kind.clear();
      // A strong cell that loses its column is not merged. It stays as an unnamed cell, so the
      // words below it are left out rather than read as another column.
      if (!cell.strong && !kept.empty() && kept.back().phrase == cell.phrase) {
        kept.back().x1 = std::max(kept.back().x1, cell.x1);
        continue;
      }
    }
    // The positions found above refer to the unmerged cells; after a merge the later ones shift,
    // so the map is filled again with positions in kept.
    if (chosen) columns[cell.kind] = kept.size();
    kept.push_back(cell);
  }
  h.cells = std::move(kept);
  h.columns = std::move(columns);
  bool ok = h.columns.count("name") && (h.columns.count("price") || h.columns.count("total")) && h.columns.size() >= 3;
  if (!ok) return std::nullopt;
  h.items = std::move(items);
  return h;
}

// Overlap decides first. A number from 480 to 510 between cells 400 to 450 and 520 to 560 touches
// neither, and its right edge is 60 from the first and 50 from the second, so it goes to the
// second.
std::optional<std::size_t> cellOf(const Word& w, const std::vector<HeaderCell>& cells) {
  std::optional<std::size_t> best;
  double bestOverlap = 0;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    double overlap = std::min(w.x1, cells[c].x1) - std::max(w.x0, cells[c].x0);
    // Separate ranges give a negative overlap, which cannot beat the starting value of zero.
    if (overlap > bestOverlap) {
      bestOverlap = overlap;
      best = c;
    }
  }
  if (best) return best;
  if (numericWord(w.text)) {
    // Amounts stand right-aligned under their header.
    double bestDistance = 0;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      double d = std::fabs(w.x1 - cells[c].x1);
      if (!best || d < bestDistance) {
        bestDistance = d;
        best = c;
      }
    }
    return best;
  }
  // Words run on from the start of their column.
  for (std::size_t c = 0; c < cells.size(); ++c) {
    // The last cell that starts at or before the word wins. A word left of the first cell has no
    // column and is left out of the reading.
    if (cells[c].x0 <= w.x0) best = c;
  }
  return best;
}

// Unlike readTable, this keeps text rows waiting in pending: a text above a row of numbers may be
// that row's name, or it may continue the previous line, and this is known only when the next
// numbers arrive.
LineReading readPositionedTable(const GridIndex& grid, const PositionedHeader& h) {
  LineReading out;
  LineTable t;
  t.header = h.items;
  // These column positions are left edges on the page, not the grid positions that readTable
  // stores in the same field.
  for (const auto& [kind, c] : h.columns) t.columns[kind] = h.cells[c].x0;
  const GridItem& first = grid.at(h.items.front());
  t.headerGy = first.gy;
  t.group = first.group;
  t.area = first.area;
  t.loose = t.group.size() >= 2 && t.group.compare(t.group.size() - 2, 2, ":p") == 0;
  if (h.columns.count("qty")) {
    // The quantity header's own word gives the unit (Std., Stk.).
    const HeaderCell& qc = h.cells[h.columns.at("qty")];
    for (std::size_t i : h.items) {
      for (const auto& s : grid.at(i).spans) {
        if (s.x >= qc.x1 || s.x + s.width <= qc.x0) continue;
        std::string q = normalizeLabel(s.text);
        if (q == "std" || q == "stunden" || q == "stk" || q == "stück" || q == "tage") t.qtyUnit = normalizeUnit(q);
      }
    }
  }
  int kindsWithValues = 0;
  for (const char* k : {"qty", "price", "total"}) kindsWithValues += h.columns.count(k) ? 1 : 0;
  // A table with quantity, price and amount asks for two of them per row, one with only an amount
  // for one. The header check ensures that price or amount exists, so the result is at least one.
  const int needed = std::min(2, kindsWithValues);

  struct Pending {
    std::string name;
    std::vector<std::string> sources;
    double gy;
  };
  std::vector<Pending> pending;  // rows of text only, not yet given to a line
  double lastLineGy = 0;
  // Text rows go to the line above; after the last line only those that follow it closely.
  auto flush = [&](bool atEnd) {
    // Text collected before the first line belongs to no item and is discarded by the clear below.
    if (!out.lines.empty()) {
      auto& prev = out.lines.back();
      double gy = lastLineGy;
      for (const auto& p : pending) {
        // Each row is measured against the one before it. With the last line at 20 and texts at
        // 21, 22 and 25, the first two are added and the third ends the search.
        if (atEnd && p.gy - gy > 1) break;
        bool directlyBelow = p.gy - gy <= 1;
        gy = p.gy;
        if (p.name.empty()) continue;
        // An item named only by its article code ("ZS997") is described by the text under it.
        bool codeName = prev.line.name.find(' ') == std::string::npos &&
                        std::any_of(prev.line.name.begin(), prev.line.name.end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
        // The code moves to the description and the text becomes the name. Since the description
        // is then set, this happens once per line, and further text is appended as usual.
        if (codeName && !prev.line.description && directlyBelow && hasLetters(p.name, 3)) {
          prev.line.description = prev.line.name;
          prev.line.name = p.name;
          prev.sources.insert(prev.sources.end(), p.sources.begin(), p.sources.end());
          continue;
        }
        prev.line.description = prev.line.description ? *prev.line.description + " " + p.name : p.name;
        prev.sources.insert(prev.sources.end(), p.sources.begin(), p.sources.end());
      }
    }
    pending.clear();
  };

  // Starts from the header's last row, so the second line of a header is not counted as part of
  // the gap before the first item.
  double previousGy = grid.at(grid.rows()[h.lastRow].front()).gy;
  double lastRead = previousGy;
  const auto& rows = grid.rows();
  for (std::size_t r = h.lastRow + 1; r < rows.size(); ++r) {
    std::vector<std::size_t> items;
    for (std::size_t i : rows[r]) {
      if (grid.at(i).group == t.group && grid.at(i).area == t.area) items.push_back(i);
    }
    if (items.empty()) continue;
    double gy = grid.at(items.front()).gy;
    // A row with an unpositioned item gets no words, and that ends the table below, since its
    // columns cannot be determined.
    std::vector<Word> words = positionedRow(grid, items) ? wordsOf(grid, items) : std::vector<Word>{};
    std::map<std::string, std::string> cols;
    std::set<std::size_t> nameItems;
    for (const auto& w : words) {
      auto c = cellOf(w, h.cells);
      if (!c || h.cells[*c].kind.empty()) continue;
      std::string& text = cols[h.cells[*c].kind];
      text += (text.empty() ? "" : " ") + w.text;
      // One item can hold words of several cells. As soon as one of them is a name, the whole item
      // is exempt from the sum-word test further down.
      if (h.cells[*c].kind == "name") nameItems.insert(w.item);
    }
    // End of the table: a sum label first in the row, or a sum word outside the names.
    std::string firstText = normalizeLabel(grid.at(items.front()).text);
    // A price note under an item ("Bruttopreis: 1,50 €") starts like a sum but is none.
    bool end = words.empty();
    if (!end && tableEnd().test(firstText) && !startsWithDigit(trimText(grid.at(items.front()).text))) {
      std::string firstWord = normalizeLabel(words.front().text);
      bool priceNote = firstWord.size() > 5 && (firstWord.compare(firstWord.size() - 5, 5, "preis") == 0 ||
                                               firstWord.compare(firstWord.size() - 5, 5, "price") == 0);
      end = !priceNote;
    }
    if (!end) {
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
    // Applies to positioned tables in general, not just to loose groups: more than two rows of
    // distance end the table.
    if (!end && gy - previousGy > 2) end = true;
    if (end) break;
    previousGy = gy;
    lastRead = gy;

    std::string name = trimText(cols["name"]);
    std::optional<QuantityValue> qty;
    bool qtyWords = false;
    if (!cols["qty"].empty()) {
      qty = readQuantity(cols["qty"]);
      // Text in the quantity column that is no quantity turns the row into a note, even if price
      // and amount were found.
      qtyWords = !qty;
    }
    std::optional<std::string> price = cols["price"].empty() ? std::nullopt : amountOfText(cols["price"]);
    std::optional<std::string> total = cols["total"].empty() ? std::nullopt : amountOfText(cols["total"]);
    std::vector<std::string> sources;
    for (std::size_t i : items) sources.push_back(grid.at(i).id);
    int found = (qty ? 1 : 0) + (price ? 1 : 0) + (total ? 1 : 0);
    // A row of an item states at least two of quantity, price and amount (one when the table
    // has only one of them), or a named amount alone (a flat fee); a lone price is a note under
    // the item above, and so are words in the quantity column.
    bool flatFee = total && !qty && !price && !name.empty();
    // With two values needed, "Montage" with 500.00 in the amount column passes as a flat fee,
    // while the same text with 500.00 in the price column waits in pending.
    if (found == 0 || qtyWords || (found < needed && !flatFee)) {
      pending.push_back(Pending{name, sources, gy});
      continue;
    }
    std::vector<std::string> nameSources;
    // The text is taken out of pending before flush runs; otherwise it would also be added to the
    // description of the previous line.
    if (name.empty() && !pending.empty() && gy - pending.back().gy <= 1 && !pending.back().name.empty()) {
      // The item's text stands on the line above its numbers.
      name = pending.back().name;
      nameSources = pending.back().sources;
      pending.pop_back();
    }
    // Has to run before the new line is added and lastLineGy moves on, because flush attaches to
    // the last line and measures from its row.
    flush(false);
    if (name.empty()) continue;
    std::optional<std::string> unit;
    if (!cols["unit"].empty()) unit = normalizeUnit(cols["unit"]);
    std::optional<std::string> rate;
    if (!cols["vat"].empty()) rate = readRate(cols["vat"]);
    auto line = itemLine(out.lines.size(), name, qty, price, total, unit, t.qtyUnit, rate, cols["category"]);
    if (!line) continue;
    // The name's sources come first, followed by those of the row with the numbers.
    line->sources = std::move(nameSources);
    line->sources.insert(line->sources.end(), sources.begin(), sources.end());
    out.lines.push_back(std::move(*line));
    lastLineGy = gy;
  }
  flush(true);
  // Counts text rows too, even those flush did not attach, so they are not searched for sums
  // later.
  t.endGy = lastRead + 1;
  out.table = std::move(t);
  if (out.lines.empty()) {
    out.findings.push_back(Finding{"RECOG-NO-LINES", Severity::Error, {"BG-25"},
                                   "In der Positionstabelle wurden keine Positionen gefunden.", std::nullopt,
                                   std::nullopt});
  }
  return out;
}

}  // namespace

// The header row is inside, endGy itself is outside.
bool insideTable(const GridItem& item, const LineTable& table) {
  return item.group == table.group && item.area == table.area && item.gy >= table.headerGy && item.gy < table.endGy;
}

// Returns the first reading that has lines. Free-form reading is tried only when no header
// produced a reading, because a failed table is reported with its own finding.
LineReading readLines(const GridIndex& grid) {
  const auto& rows = grid.rows();
  // The first header row with lines under it: a table header repeated at the top of a later
  // page (in that page's header area, so first in the grid) has none.
  std::optional<LineReading> empty;
  int tried = 0;
  // The limit counts headers without lines, not rows, so a header far down the document is still
  // reached.
  for (std::size_t r = 0; r < rows.size() && tried < 8; ++r) {
    std::optional<LineReading> reading;
    if (positionedRow(grid, rows[r])) {
      // The two-line reading goes first: read as a single line, the second header line would be
      // treated as the first row of the body.
      for (bool twoRows : {true, false}) {
        if (auto h = positionedHeader(grid, r, twoRows)) {
          reading = readPositionedTable(grid, *h);
          break;
        }
      }
    } else if (auto h = headerOf(grid, rows[r])) {
      reading = readTable(grid, r, *h);
    }
    if (!reading) continue;
    if (!reading->lines.empty()) return std::move(*reading);
    ++tried;
    // The first failed reading is kept so that its finding and table position reach the caller if
    // no later header does better.
    if (!empty) empty = std::move(reading);
  }
  if (empty) return std::move(*empty);
  return readFreeForm(grid);
}

// Walks the rows below the table and sorts each labelled amount into net, tax or gross. The order
// of the rows matters, because a bare "Summe" is judged by what came before it. The lines field
// stays empty here.
StatedSums readStatedSums(const GridIndex& grid, const std::optional<LineTable>& table) {
  StatedSums sums;
  std::string area = table ? table->area : "body";
  double from = table ? table->endGy : -1e18;
  int taken = 0;
  // Sums of allowances and charges ("Gesamtbetrag der Abschläge") are no invoice sums either.
  static const std::vector<std::string> excluded = {"skonto",  "rabatt", "anzahlung", "bereitsgezahlt", "idnr",
                                                    "nummer",  "steuernr", "stnr",    "iban",           "bic",
                                                    "zahlbar", "zuschläge", "abschläge"};
  for (const auto& row : grid.rows()) {
    if (row.empty()) continue;
    const GridItem& head = grid.at(row.front());
    if (head.area != area || head.gy < from) continue;
    if (table && std::any_of(row.begin(), row.end(), [&](std::size_t i) { return insideTable(grid.at(i), *table); })) {
      continue;
    }
    bool hasWord = std::any_of(row.begin(), row.end(), [&](std::size_t i) { return hasLetters(grid.at(i).text, 3); });
    if (!hasWord) continue;
    // Only rows with words count towards the limit, which keeps the search near the table and out
    // of later text.
    if (++taken > 25) break;
    // The label: the first candidate matching a sum pattern, else the first candidate.
    std::optional<std::size_t> label;
    std::optional<std::size_t> firstCandidate;
    for (std::size_t i : row) {
      const std::string& text = grid.at(i).text;
      if (!hasLetters(text, 3)) continue;
      std::string n = normalizeLabel(text);
      // Tests for the word anywhere in the label. A match skips this item, not the row, so another
      // item in it may still serve as the label.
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
    // Labels that fit no pattern still get a chance, since the tests further down also know
    // wordings such as the separate word "tax".
    if (!label) label = firstCandidate;
    if (!label) continue;
    const GridItem& labelItem = grid.at(*label);
    static const Regex exemptWords(R"(\b(keine|befreit|steuerfrei(?:e|er|en)?)\b)", true);
    // A paragraph sign or a word of exemption marks a legal note; numbers in it are not sums.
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
      // Set only when the amount furthest right is zero, because the count is one just for the
      // first amount met from that side.
      if (amountCount == 1 && d && d->isZero()) rightmostZero = *it;
    }
    for (auto it = right.rbegin(); it != right.rend(); ++it) {
      auto a = amountOfItem(grid.at(*it));
      if (!a) continue;
      auto d = invoice::parseDecimal(*a);
      // In a row with 119.00 followed by 0.00 the zero is remembered and 119.00 is taken. The zero
      // is used only if nothing else is found.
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
      // The label's own percentage goes first; the whole row is searched only without one, since
      // the rate may stand in a separate cell.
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
    // In "Summe 100, MwSt. 19, Summe 119" the first bare sum is net because neither tax nor net is
    // known yet. The second fails that condition and goes on to the gross test.
    if (totalNet().test(n) || saysNet || (plainSum && sums.taxes.empty() && !sums.net)) {
      // The first net amount stays. Later net rows are consumed here as well, so that they do not
      // end up as gross.
      if (!sums.net) sums.net = StatedAmount{*amount, sources, std::nullopt};
      continue;
    }
    static const Regex inclusive("(inkl|incl|zzgl|zuzüglich|enthalten|ttc|toutestaxes).*$");
    static const Regex englishTax(R"(\btax\b)", true);
    // A gross label that mentions the tax only as included ("Gesamtbetrag inkl. MwSt.") is no tax
    // row; a sum word before the tax word alone ("Gesamtbetrag Steuer", "Summe MwSt.") is one.
    std::string withoutInclusive = inclusive.replaceAll(n, "");
    // "gesamtbetraginklmwst" is cut to "gesamtbetrag", a gross label and no tax row. "zzgl19mwst"
    // is cut to nothing, matches no gross label and remains a tax row.
    bool grossLabel = withoutInclusive != n ? totalGross().test(withoutInclusive) : n.find("brutto") != std::string::npos;
    bool taxLabel = (totalTax().test(n) && !grossLabel) ||
                    (englishTax.test(labelItem.text) && !grossWords.test(labelItem.text));
    if (taxLabel) {
      // For a row of basis 100, rate 0 and tax 0, the search above skipped the zeros and took the
      // basis. Here the zero on the right is restored as the tax.
      if (rightmostZero && amountCount >= 3) {
        amount = "0";
        sources = {labelItem.id, grid.at(*rightmostZero).id};
      }
      sums.taxes.push_back(StatedAmount{*amount, sources, rate});
      continue;
    }
    if (totalGross().test(n) || n.find("zuzahlen") != std::string::npos || n.find("zahlbetrag") != std::string::npos) {
      // A later gross row replaces an earlier one as long as neither net nor tax is known. After
      // that the first gross row ends the search, and amounts below it are not read.
      sums.gross = StatedAmount{*amount, sources, std::nullopt};
      if (!sums.taxes.empty() || sums.net) break;
    }
  }
  return sums;
}

// Fills in the tax data of the lines in place and returns how far they can be relied on. The value
// starts at 0.92, or at 0 without a table, and only goes down from there.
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
        // A single rate among the stated taxes can be applied to lines without one. With none or
        // several the choice is open, so 19 is assumed, the confidence drops and a warning
        // follows.
        if (rates.size() == 1) {
          l.line.vatRate = *rates.begin();
        } else {
          l.line.vatRate = "19";
          confidence = std::min(confidence, 0.6);
        }
      }
      auto r = invoice::parseDecimal(l.line.vatRate);
      // Category "S" does not go with a rate of zero, so such a line becomes "E". Other categories
      // read from the document are kept.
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
      // Outside the standard case the tax case decides for the whole invoice: categories and rates
      // read from the rows are overwritten. An unknown case leaves "S" with a rate of zero.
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
    // Compared without tolerance, so rounding in a derived price can show: 100.00 for 300 pieces
    // gives 0.3333, and 300 × 0.3333 is 99.99.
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
    // Two lines of 59.50 add up to 119.00; with gross 119.00 and net 100.00 they must be gross
    // prices. If net and gross are equal, the sum matches both and nothing is reported.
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
  // The sign is removed before grouping, as it would count as a digit: "-123" has four characters
  // and would get a dot after the minus.
  if (negative) fixed.erase(0, 1);
  std::string intPart = fixed.substr(0, fixed.find('.'));
  std::string frac = fixed.substr(fixed.find('.') + 1);
  std::string grouped;
  for (std::size_t i = 0; i < intPart.size(); ++i) {
    // A dot goes in wherever the number of digits still to come is a multiple of three:
    // "1234567.80" becomes "1.234.567,80".
    if (i > 0 && (intPart.size() - i) % 3 == 0) grouped += '.';
    grouped += intPart[i];
  }
  std::string out = (negative ? "-" : "") + grouped + "," + frac;
  return currency == "EUR" ? out + " €" : out + " " + currency;
}

std::string rateText(const std::string& rate) {
  auto d = invoice::parseDecimal(rate);
  // A rate that cannot be parsed is shown as it was read; a parsed one such as 5.5 appears as "5,5
  // %".
  if (!d) return rate + " %";
  std::string s = invoice::toPlain(d->roundPlaces(2));
  std::replace(s.begin(), s.end(), '.', ',');
  return s + " %";
}

// Allows one cent after rounding both sides: 19.00 and 19.01 count as equal, 19.00 and 19.02 do
// not.
bool differs(const Decimal& a, const Decimal& b) {
  Decimal diff = invoice::round2(a) - invoice::round2(b);
  if (diff.isNegative()) diff = -diff;
  return diff > Decimal::fromParts(false, "1", -2).value();
}

}  // namespace

// Recalculates the invoice and reports where the document's own sums deviate. Stated amounts that
// cannot be parsed are skipped without a finding.
std::vector<Finding> checkStatedTotals(const invoice::Invoice& inv, const StatedSums& stated) {
  std::vector<Finding> out;
  auto calc = invoice::calculate(inv);
  // Without a valid calculation there is nothing to compare with, so no findings are returned.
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
      // A stated tax with a rate is compared with the groups of that rate, one without a rate with
      // the sum of all groups: 19.00 and 7.00 match a stated 26.00. Parsed rates are compared, so
      // "19" equals "19.00".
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
    // The document may call either the total with tax or the amount left to pay its final sum, so
    // an error needs a difference from both.
    if (s && inclusive && payable && differs(*s, *inclusive) && differs(*s, *payable)) {
      out.push_back(mk("RECOG-SUM-GROSS", Severity::Error, "BT-112",
                       "Gesamtbetrag: im Dokument " + money(*s, cur) + ", berechnet " + money(*inclusive, cur) + "."));
    }
  }
  // Stated line totals, matched greedily: same index first, then any unmatched line.
  std::vector<bool> used(calc.value.lines.size(), false);
  // Entries without an amount are skipped but keep their place, because the index is compared with
  // the invoice line at the same position.
  for (std::size_t i = 0; i < stated.lines.size(); ++i) {
    if (!stated.lines[i]) continue;
    auto s = invoice::parseDecimal(*stated.lines[i]);
    if (!s) continue;
    auto netAt = [&](std::size_t k) { return invoice::parseDecimal(calc.value.lines[k].netAmount); };
    bool matched = false;
    // Trying the same position first keeps equal amounts with their own lines. Marking lines as
    // used stops two stated totals of 50.00 from both being satisfied by one line.
    if (i < used.size() && !used[i]) {
      auto n = netAt(i);
      if (n && !differs(*s, *n)) {
        used[i] = true;
        matched = true;
      }
    }
    // Covers lines that moved: if the first line was removed, the second stated total finds its
    // amount at position 0.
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
    // An unmatched total is shown against the line at its own position, if there is one, even when
    // another stated total already claimed that line.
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

std::optional<StatedAmount> statedAmountFromJson(const Json& j) {
  // The amount is required and must be a string; otherwise the whole entry is absent. Sources and
  // rate are optional, and elements of the wrong type are ignored.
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

// Counterpart of toJson. Missing or mistyped parts stay empty instead of causing an error, and tax
// entries without a usable amount are left out.
StatedSums statedSumsFromJson(const Json& j) {
  StatedSums s;
  if (j.contains("net")) s.net = statedAmountFromJson(j["net"]);
  if (j.contains("gross")) s.gross = statedAmountFromJson(j["gross"]);
  if (j.contains("taxes") && j["taxes"].is_array()) {
    for (const auto& t : j["taxes"]) {
      if (auto a = statedAmountFromJson(t)) s.taxes.push_back(*a);
    }
  }
  if (j.contains("lines") && j["lines"].is_array()) {
    for (const auto& l : j["lines"]) {
      // Entries that are not strings become empty rather than being dropped, because
      // checkStatedTotals assigns these totals by index.
      s.lines.push_back(l.is_string() ? std::optional<std::string>(l.get<std::string>()) : std::nullopt);
    }
  }
  return s;
}

// Net and gross are left out when unknown, while taxes and lines are written as arrays even when
// empty.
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
  // A line without a stated total is written as null, so the positions survive being read back.
  for (const auto& l : sums.lines) j["lines"].push_back(l ? Json(*l) : Json(nullptr));
  return j;
}

}  // namespace quittel::recognition
