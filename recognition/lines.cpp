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
#include "recognition/line_parts.hpp"
#include "recognition/vocabulary.hpp"

// Line tables of cells (Word and spreadsheet tables, paragraphs split at tabs) and free-form
// lines; the reading of the whole document picks the first table with lines.
namespace quittel::recognition {

using invoice::Decimal;
using invoice::Finding;
using invoice::Severity;

namespace lineparts {

namespace {

const std::vector<std::pair<std::string, std::vector<std::string>>>& columnWords() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> words = {
      {"pos", {"pos", "nr", "lfdnr", "zeile", "no", "ligne"}},
      // "Item" and "Position" head the item's text where no other column does, else its number
      // or code.
      {"item", {"item", "items", "position"}},
      {"name",
       {"bezeichnung", "beschreibung", "leistung", "leistungen", "artikel", "artikelbezeichnung", "produkt", "text",
        "leistungsbeschreibung", "description", "tätigkeit", "tätigkeiten", "gegenstand", "positionstext", "ware",
        "material", "dienstleistung", "artikelleistung", "product", "service", "itemdescription", "désignation",
        "designation", "libellé", "article", "prestation", "produit", "omschrijving", "artikelomschrijving", "arbeit",
        "arbeiten", "buchung"}},
      {"qty",
       {"menge", "anzahl", "anz", "qty", "quantity", "stück", "stk", "std", "stunden", "umfang", "hours", "hrs",
        "quantité", "qté", "aantal", "hoeveelheid", "auflage", "stückzahl"}},
      {"unit", {"einheit", "me", "einh", "unit", "mengeneinheit", "uom", "unité", "eenheid"}},
      {"price",
       {"einzelpreis", "preis", "epreis", "ep", "stückpreis", "stundensatz", "satz", "unitprice", "price",
        "einzelbetrag", "preisje", "nettopreis", "einzel", "preiseinheit", "tagessatz", "rate", "unitcost",
        "unitpriceexclvat", "unitpricenet", "prixunitaire", "prixunitaireht", "prixht", "pu", "puht", "prix", "prijs",
        "stukprijs", "eenheidsprijs", "jestück", "prostück", "jestk", "prostk", "jeeinheit", "proeinheit",
        // Swiss: the rate per hour or piece
        "ansatz"}},
      {"total",
       {"gesamt", "gesamtpreis", "betrag", "summe", "gp", "total", "gesamtbetrag", "nettobetrag", "amount",
        "positionsbetrag", "zeilensumme", "lineamount", "linetotal", "netamount", "totalnet", "montant",
        "montantht", "totalht", "bedrag", "totaal"}},
      {"vat",
       {"ust", "mwst", "ustsatz", "mwstsatz", "steuer", "steuersatz", "umsatzsteuer", "vat", "usts", "vatrate",
        "taxrate", "tax", "tva", "tauxtva", "btw"}},
      {"category", {"steuerkategorie", "kategorie"}},
      // The period billed per line ("Zeitraum | 01.12.–31.12.2026"): a column of its own, read as
      // no number.
      {"period",
       {"zeitraum", "leistungszeitraum", "abrechnungszeitraum", "laufzeit", "period", "billingperiod",
        "serviceperiod", "période", "periode"}},
      // A discount per line in percent ("Rabatt | 15 %"): its own column, never the VAT rate's.
      {"discount", {"rabatt", "rab", "nachlass", "discount", "disc", "remise", "korting", "rabattprozent"}},
  };
  return words;
}

}  // namespace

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

std::optional<std::string> clippedColumnWord(const std::string& normalized) {
  // At least three letters, and a few letters short of the word: a head cut at its cell's edge
  // loses its last letters, not its middle.
  if (normalized.size() < 3) return std::nullopt;
  std::optional<std::string> word;
  std::size_t shortest = 0;
  for (const auto& [column, words] : columnWords()) {
    for (const auto& w : words) {
      const std::string n = normalizeLabel(w);
      if (n.size() <= normalized.size() || n.size() > normalized.size() + 4) continue;
      if (n.compare(0, normalized.size(), normalized) != 0) continue;
      if (!word || n.size() < shortest) {
        word = w;
        shortest = n.size();
      }
    }
  }
  return word;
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
  // A price per unit headed by the unit alone ("je Monat", "pro Tag", "per hour").
  static const Regex perUnit(R"(^(?:je|pro|per|par)\s+(\p{L}+\.?)$)", true);
  if (auto u = perUnit.search(t); u && normalizeUnit(u->str(1))) return std::string("price");
  // A single compound word that ends in a column word ("Zeilenbetrag", "VK-Preis", "Liefermenge").
  if (t.find(' ') == std::string::npos) return compoundKind(n);
  return std::nullopt;
}

std::optional<std::string> compoundKind(const std::string& n) {
  auto ends = [&](std::string_view suffix) {
    return n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0;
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
  for (const char* s : {"betrag", "summe", "wert", "amount", "total"}) {
    if (ends(s)) return std::string("total");
  }
  return std::nullopt;
}

const Regex& tableEnd() {
  static const Regex r(
      "^(summe|zwischensumme|nettobetrag|netto|gesamtbetrag|gesamtsumme|rechnungsbetrag|endbetrag|mwst|ust|"
      "umsatzsteuer|mehrwertsteuer|zzgl|zuzüglich|brutto|total|subtotal|übertrag|gesamt|endsumme|rechnungssumme|"
      "warenwert|soustotal|montantht|netpayer|grandtotal|amountdue|balancedue|linetotal|nettotal|grosstotal|subtotaal|"
      "totaal|positionssumme|summepositionen|positionen(netto|gesamt|summe)|warensumme|goodstotal|goodsvalue|"
      "zwischentotal|invoicetotal|montantttc|àpayer|gutschriftsbetrag|gutschriftbetrag|gutschriftssumme|"
      "erstattungsbetrag|korrekturbetrag)");
  return r;
}
const Regex& totalNet() {
  static const Regex r(
      R"(^(summe|gesamt|zwischensumme)?\s*(netto|nettobetrag)|^nettobetrag|^netto|^zwischensumme|^warenwert|^nettosumme|^summenetto|^gesamtnetto|^rechnungsbetragnetto|^nettogesamt|^subtotal|^soustotal|^total(amount)?(ht|horstaxes?|excl|exkl|net|beforetax)|^montantht|^nettotal|^netamount|^subtotaal|^totaal(bedrag)?excl|^nettobedrag|^goodstotal|^totalgoods|^goodsvalue|^netvalue|^totalhorstva|^montanthorstva|^zwischentotal)");
  return r;
}
const Regex& totalLines() {
  static const Regex r(
      "^(positionssumme|summepositionen|summederpositionen|positionen(netto|gesamt|summe)?$|positionsbetr|"
      "warensumme|linetotal|linestotal|lineitemstotal|totallines|itemstotal|sumoflines|totaldeslignes|"
      "totalbrutht)");
  return r;
}
const Regex& totalTax() {
  static const Regex r("(mwst|ust|umsatzsteuer|mehrwertsteuer|vat|steuer|tva|btw)");
  return r;
}
const Regex& totalGross() {
  static const Regex r(
      "^(gesamtbetrag|rechnungsbetrag|bruttobetrag|endbetrag|gesamtsumme|summebrutto|gesamtbrutto|brutto|zuzahlen|"
      "zahlbetrag|totalbetrag|gesamt|summe|total|rechnungssumme|endsumme|bruttosumme|bruttogesamt|amountdue|"
      "balancedue|grandtotal|montantttc|netpayer|restepayer|grosstotal|totalgross|grossamount|invoicetotal|totalinvoice|"
      "amountpayable|totalpayable|totaldue|totalttc|totaltoutestaxes|montanttotal|teebetalen|totaalbedrag|totaalincl|totaal|"
      "totaltvac|montanttvac|àpayer|apayer|totalàpayer|gutschriftsbetrag|gutschriftbetrag|gutschriftssumme|"
      "erstattungsbetrag|korrekturbetrag|gutschriftgesamt)");
  return r;
}

const Regex& currencyCode() {
  static const Regex r(R"(^([A-Z]{3}|€)$)");
  return r;
}

// An amount printed before its label ("805,75 € Rechnungsbetrag", "1.234,00 EUR Gesamtbetrag"):
// the amount and the words after it, which start with a letter.
std::optional<std::pair<std::string, std::string>> leadingAmount(const std::string& text) {
  static const Regex lead(R"(^\s*(-?\d[\d.,' ]*\d|\d)\s*(€|EUR|CHF|USD|GBP|\$|£)?\s+(\p{L}.*)$)", true);
  static const Regex cents(R"([.,]\d\d$)");
  auto m = lead.search(text);
  // Written as money (with cents or a currency), not a count before a name ("2 Gesamtpakete").
  if (!m || !(m->has(2) || cents.test(m->str(1)))) return std::nullopt;
  auto a = amountOfText(m->str(1));
  if (!a || !hasLetters(m->str(3), 3) || currencyCode().test(trimText(m->str(3)))) return std::nullopt;
  return std::pair{*a, m->str(3)};
}

std::string labelKey(const std::string& text) {
  auto lead = leadingAmount(text);
  return normalizeLabel(lead ? lead->second : text);
}

// Looks at the first byte alone, so a leading blank or minus sign counts as no digit. Callers trim
// first where that matters.
bool startsWithDigit(const std::string& t) { return !t.empty() && t[0] >= '0' && t[0] <= '9'; }

std::optional<std::string> amountOfItem(const GridItem& item) {
  // A percentage is no amount.
  if (item.percent) return std::nullopt;
  if (auto n = item.number()) return plainNumber(*n);
  return amountOfText(item.text);
}

// Four places let a derived unit price lead back to its amount: 100 / 3 gives 33.3333, and 3 ×
// 33.3333 rounds to 100.00, while 33.33 would give 99.99.
std::string round4(const Decimal& d) { return invoice::toPlain(d.roundPlaces(4)); }


// "Item" names the text column when there is no other, else the number column.
std::string itemKind(bool nameColumn) { return nameColumn ? "pos" : "name"; }

std::optional<std::string> rateCodeOf(const std::string& text) {
  std::string t = trimText(text);
  if (t.empty() || t.size() > 3 || readRate(t)) return std::nullopt;
  if (!std::all_of(t.begin(), t.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '*'; })) {
    return std::nullopt;
  }
  return t;
}

bool articleCode(const std::string& text) {
  const std::string t = trimText(text);
  return !t.empty() && t.size() <= 30 && t.find(' ') == std::string::npos &&
         std::any_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool rateCodeColumn(const std::vector<std::string>& texts, std::size_t itemRows) {
  if (texts.size() < 2 || texts.size() != itemRows) return false;
  std::set<std::string> codes;
  for (const auto& t : texts) {
    if (auto code = rateCodeOf(t)) {
      codes.insert(*code);
    } else if (!(t.find('%') != std::string::npos && readRate(t))) {
      return false;
    }
  }
  return codes.size() <= 3;
}

std::optional<Decimal> lineAmountOf(const RecognizedLine& l) {
  if (l.statedTotal) return invoice::parseDecimal(*l.statedTotal);
  auto q = invoice::parseDecimal(l.line.quantity);
  auto p = invoice::parseDecimal(l.line.netPrice);
  if (!q || !p) return std::nullopt;
  return invoice::round2(*q * *p);
}

bool sumsLinesAbove(const std::vector<RecognizedLine>& lines, std::size_t from, const std::string& amount,
                    bool orAll) {
  auto value = invoice::parseDecimal(amount);
  if (!value) return false;
  Decimal since, all;
  for (std::size_t k = orAll ? 0 : from; k < lines.size(); ++k) {
    auto a = lineAmountOf(lines[k]);
    if (!a) return false;
    all += *a;
    if (k >= from) since += *a;
  }
  const Decimal v = invoice::round2(*value);
  return (from < lines.size() && v == invoice::round2(since)) || (orAll && !lines.empty() && v == invoice::round2(all));
}

namespace {
std::optional<Decimal> percentOf(const std::string& text) {
  auto p = percentageIn(text);
  return p ? invoice::parseDecimal(*p) : std::nullopt;
}
}  // namespace

std::optional<std::string> amountRowKind(const std::string& text, const std::string& amount,
                                         const std::vector<RecognizedLine>& lines) {
  auto value = invoice::parseDecimal(amount);
  auto pct = percentOf(text);
  if (auto kind = adjustmentKindOf(text)) {
    // An allowance takes off: a positive amount without a percentage is an item named so.
    if (*kind == "allowance" && value && !value->isNegative() && !pct) return std::nullopt;
    return kind;
  }
  if (!value || !value->isNegative() || !pct || lines.empty()) return std::nullopt;
  auto base = lineAmountOf(lines.back());
  if (base && invoice::round2(*base * *pct / Decimal(100)) == invoice::round2(-*value)) {
    return std::string("allowance");
  }
  return std::nullopt;
}

std::optional<LineDiscount> lineDiscountOf(const std::vector<RecognizedLine>& lines, const std::string& text,
                                           const std::string& amount, std::vector<std::string> sources) {
  if (lines.empty()) return std::nullopt;
  const RecognizedLine& item = lines.back();
  auto value = invoice::parseDecimal(amount);
  auto q = invoice::parseDecimal(item.line.quantity);
  auto p = invoice::parseDecimal(item.line.netPrice);
  auto printed = lineAmountOf(item);
  if (!value || !q || !p || !printed || q->isZero() || value->isZero() || printed->isNegative() || printed->isZero()) {
    return std::nullopt;
  }
  const Decimal off = value->isNegative() ? -*value : *value;
  const Decimal product = invoice::round2(*q * *p);
  LineDiscount d;
  d.line = lines.size() - 1;
  d.text = text;
  d.sources = std::move(sources);
  // The printed amount is already net of the discount where quantity × price less it gives it.
  d.alreadyNet = item.statedTotal && product != *printed && invoice::round2(product - off) == *printed;
  const Decimal base = d.alreadyNet ? product : *printed;
  if (!(off < base)) return std::nullopt;
  if (auto pct = percentOf(text)) {
    if (invoice::round2(base * *pct / Decimal(100)) != invoice::round2(off)) return std::nullopt;
  }
  const Decimal net = invoice::round2(base - off);
  const Decimal price = (net / *q).roundPlaces(4);
  if (invoice::round2(*q * price) != net) return std::nullopt;
  d.netPrice = invoice::toPlain(price);
  d.netAmount = invoice::toPlain(net);
  return d;
}

StatedAmount adjustmentOfRow(const std::string& kind, const std::string& amount, const std::string& words,
                             const std::string& rateText, std::vector<std::string> sources) {
  StatedAmount a;
  auto value = invoice::parseDecimal(amount);
  if (value && kind == "allowance" && !value->isNegative()) value = -*value;
  a.amount = value ? invoice::toPlain(*value) : amount;
  a.sources = std::move(sources);
  a.rate = percentageIn(words);
  if (!a.rate && !rateText.empty()) a.rate = readRate(rateText);
  const std::string label = trimText(words);
  if (!label.empty()) a.label = label;
  return a;
}

void applyLineDiscount(RecognizedLine& line, const LineDiscount& d) {
  line.line.netPrice = d.netPrice;
  if (!d.alreadyNet) line.statedTotal = d.netAmount;
  line.line.description = line.line.description ? *line.line.description + " " + d.text : d.text;
  line.sources.insert(line.sources.end(), d.sources.begin(), d.sources.end());
}

bool taxRowText(const std::string& text) {
  static const Regex taxWord(R"(\b(mwst|ust|umsatzsteuer|mehrwertsteuer|vat|tva|btw)\b)", true);
  return taxWord.test(text) && percentageIn(text).has_value();
}

Finding noLinesFinding() {
  return Finding{"RECOG-NO-LINES", Severity::Error, {"BG-25"}, "In der Positionstabelle wurden keine Positionen gefunden.",
                 std::nullopt, std::nullopt};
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


}  // namespace lineparts

namespace {

using namespace lineparts;

struct Header {
  std::vector<std::size_t> items;
  std::map<std::string, double> columns;
  std::map<std::string, std::size_t> columnItem;
  std::vector<double> unnamed;  // grid columns of header cells no column word names
  std::optional<std::size_t> alsoName;  // a second head that names the item's text
  std::optional<std::size_t> alsoPrice;  // a second head that names a price ("Nettopreis" after "Listenpreis")
};

std::optional<Header> headerOf(const GridIndex& grid, const std::vector<std::size_t>& row) {
  Header h;
  bool nameColumn = std::any_of(row.begin(), row.end(), [&](std::size_t i) {
    return classifyHeader(grid.at(i).text) == std::optional<std::string>("name");
  });
  for (std::size_t i : row) {
    auto c = classifyHeader(grid.at(i).text);
    // A period's head ("Zeitraum") over a cell table's column may head the months of a quantity
    // ("3 Monate") as well: a column the rows' arithmetic places.
    if (!c || *c == "period") {
      if (!trimText(grid.at(i).text).empty()) h.unnamed.push_back(grid.at(i).gx);
      continue;
    }
    if (*c == "item") c = itemKind(nameColumn);
    if (!h.columns.count(*c)) {
      h.columns[*c] = grid.at(i).gx;
      h.columnItem[*c] = i;
    } else if (*c == "name" && !h.alsoName) {
      h.alsoName = i;
    } else if (*c == "price" && !h.alsoPrice) {
      h.alsoPrice = i;
    }
  }
  // A head in the trade's own words ("Speisen und Getränke") heads the item texts when it is the
  // only head of the row the vocabulary does not know, beside the quantity and the price or amount.
  if (!h.columns.count("name") && h.columns.count("qty") && (h.columns.count("price") || h.columns.count("total"))) {
    std::vector<std::size_t> unknown;
    for (std::size_t i : row) {
      if (!classifyHeader(grid.at(i).text) && hasLetters(grid.at(i).text, 3)) unknown.push_back(i);
    }
    if (unknown.size() == 1) {
      h.columns["name"] = grid.at(unknown.front()).gx;
      h.columnItem["name"] = unknown.front();
    }
  }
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

// The amount column of a header that names quantity and price but heads the amount with a word
// no column list holds ("Wert", "Summe EUR" set apart): among the columns the header does not
// name, the one whose cells give quantity × price (to the cent) on two item rows at least and on
// no row otherwise.
void totalColumnFromRows(const GridIndex& grid, std::size_t headerRow, Header& h) {
  if (h.columns.count("total") || !h.columns.count("qty") || !h.columns.count("price") || h.unnamed.empty()) return;
  const GridItem& head = grid.at(h.items.front());
  const auto& rows = grid.rows();
  const double qtyAt = h.columns.at("qty"), priceAt = h.columns.at("price");
  std::optional<double> best;
  int bestFits = 0;
  for (double gx : h.unnamed) {
    int fits = 0, misses = 0;
    for (std::size_t r = headerRow + 1, scanned = 0; r < rows.size() && scanned < 120; ++r) {
      const GridItem *qi = nullptr, *pi = nullptr, *ti = nullptr;
      bool any = false;
      for (std::size_t i : rows[r]) {
        const GridItem& item = grid.at(i);
        if (item.group != head.group || item.area != head.area) continue;
        any = true;
        if (std::fabs(item.gx - qtyAt) < 0.3) qi = &item;
        if (std::fabs(item.gx - priceAt) < 0.3) pi = &item;
        if (std::fabs(item.gx - gx) < 0.3) ti = &item;
      }
      if (!any) continue;
      ++scanned;
      const std::string label = normalizeLabel(grid.at(rows[r].front()).text);
      if (tableEnd().test(label)) {
        if (fits + misses == 0 && carryOverLabel(label)) continue;
        break;
      }
      if (!qi || !pi || !ti || qi->percent) continue;
      auto qty = readQuantity(qi->text, qi->number());
      auto price = amountOfItem(*pi);
      auto total = amountOfItem(*ti);
      auto qd = qty ? invoice::parseDecimal(qty->quantity) : std::nullopt;
      auto pd = price ? invoice::parseDecimal(*price) : std::nullopt;
      auto td = total ? invoice::parseDecimal(*total) : std::nullopt;
      if (!qd || !pd || !td) continue;
      (invoice::round2(*qd * *pd) == invoice::round2(*td) ? fits : misses)++;
    }
    if (misses == 0 && fits >= 2 && fits > bestFits) {
      bestFits = fits;
      best = gx;
    }
  }
  if (!best) return;
  h.columns["total"] = *best;
  for (std::size_t i : h.items) {
    if (std::fabs(grid.at(i).gx - *best) < 0.3) h.columnItem["total"] = i;
  }
}

// The quantity or price column of a header that names neither (a quantity of periods under
// "Zeitraum" beside a price "je Monat"): among the columns the header does not name, the one whose
// cells on the item rows, with the named quantity or price, give each row's amount as quantity ×
// price (to the cent) on one row at least and on no row otherwise. Both unnamed: the pair of
// columns that does so.
void learnColumnsFromRows(const GridIndex& grid, std::size_t headerRow, Header& h) {
  if (!h.columns.count("total") || (h.columns.count("qty") && h.columns.count("price")) || h.unnamed.empty()) return;
  std::vector<double> unnamed;
  for (double gx : h.unnamed) {
    auto named = [&](const auto& c) { return std::fabs(c.second - gx) < 0.3; };
    if (std::none_of(h.columns.begin(), h.columns.end(), named)) unnamed.push_back(gx);
  }
  const std::vector<double> qtyColumns = h.columns.count("qty") ? std::vector<double>{h.columns.at("qty")} : unnamed;
  const std::vector<double> priceColumns =
      h.columns.count("price") ? std::vector<double>{h.columns.at("price")} : unnamed;
  const GridItem& head = grid.at(h.items.front());
  const auto& rows = grid.rows();
  // The item rows' cells by column.
  std::vector<std::map<double, const GridItem*>> cellRows;
  for (std::size_t r = headerRow + 1; r < rows.size() && cellRows.size() < 120; ++r) {
    std::map<double, const GridItem*> cells;
    for (std::size_t i : rows[r]) {
      const GridItem& item = grid.at(i);
      if (item.group != head.group || item.area != head.area) continue;
      if (std::fabs(item.gx - h.columns.at("total")) < 0.3) cells[h.columns.at("total")] = &item;
      for (const auto* list : {&qtyColumns, &priceColumns}) {
        for (double gx : *list) {
          if (std::fabs(item.gx - gx) < 0.3) cells[gx] = &item;
        }
      }
    }
    if (cells.empty()) continue;
    if (tableEnd().test(normalizeLabel(grid.at(rows[r].front()).text))) break;
    cellRows.push_back(std::move(cells));
  }
  std::optional<std::pair<double, double>> best;
  int bestFits = 0;
  for (double q : qtyColumns) {
    for (double p : priceColumns) {
      if (std::fabs(q - p) < 0.3) continue;
      int fits = 0, misses = 0;
      for (auto& cells : cellRows) {
        const GridItem* qi = cells.count(q) ? cells[q] : nullptr;
        const GridItem* pi = cells.count(p) ? cells[p] : nullptr;
        const GridItem* ti = cells.count(h.columns.at("total")) ? cells[h.columns.at("total")] : nullptr;
        if (!qi || !pi || !ti) continue;
        auto qty = readQuantity(qi->text, qi->number());
        auto price = amountOfItem(*pi);
        auto total = amountOfItem(*ti);
        if (!qty || !price || !total) continue;
        auto qd = invoice::parseDecimal(qty->quantity);
        auto pd = invoice::parseDecimal(*price);
        auto td = invoice::parseDecimal(*total);
        if (!qd || !pd || !td) continue;
        (invoice::round2(*qd * *pd) == invoice::round2(*td) ? fits : misses)++;
      }
      if (misses == 0 && fits > bestFits) {
        bestFits = fits;
        best = std::make_pair(q, p);
      }
    }
  }
  if (!best) return;
  for (const auto& [kind, gx] : {std::make_pair("qty", best->first), std::make_pair("price", best->second)}) {
    if (h.columns.count(kind)) continue;
    h.columns[kind] = gx;
    for (std::size_t i : h.items) {
      if (std::fabs(grid.at(i).gx - gx) < 0.3) h.columnItem[kind] = i;
    }
  }
}

// Of two heads that both name the item's text ("Artikel" and "Bezeichnung"), the text column is
// the one whose cells hold words; the other, whose cells hold one code each ("10400", "BR-4471"),
// holds the seller's article numbers. Every row down to the end of the table with cells in both
// columns must agree.
void nameColumnByContent(const GridIndex& grid, std::size_t headerRow, Header& h) {
  if (!h.alsoName || !h.columns.count("name")) return;
  const double name = h.columns.at("name");
  const double other = grid.at(*h.alsoName).gx;
  const GridItem& head = grid.at(h.items.front());
  const auto& rows = grid.rows();
  int both = 0, agreeing = 0;
  for (std::size_t r = headerRow + 1, scanned = 0; r < rows.size() && scanned < 120; ++r) {
    const GridItem *named = nullptr, *unnamed = nullptr;
    bool any = false;
    for (std::size_t i : rows[r]) {
      const GridItem& item = grid.at(i);
      if (item.group != head.group || item.area != head.area) continue;
      any = true;
      if (std::fabs(item.gx - name) < 0.3) named = &item;
      if (std::fabs(item.gx - other) < 0.3) unnamed = &item;
    }
    if (!any) continue;
    ++scanned;
    if (tableEnd().test(normalizeLabel(grid.at(rows[r].front()).text))) break;
    if (!named || !unnamed || trimText(named->text).empty() || trimText(unnamed->text).empty()) continue;
    ++both;
    if (articleCode(named->text) && !articleCode(unnamed->text) && hasLetters(unnamed->text, 3)) ++agreeing;
  }
  if (both == 0 || agreeing != both) return;
  h.columns["itemid"] = name;
  h.columnItem["itemid"] = h.columnItem.at("name");
  h.columns["name"] = other;
  h.columnItem["name"] = *h.alsoName;
}

// Of two heads that both name a price ("Listenpreis" and "Nettopreis" beside "Rabatt %"), the
// item's price is the column for which quantity × price = amount holds; the other one, with the
// discount, explains how that price came about. The second column takes the price's place when
// it alone fits on some row down to the end of the table and the first one alone fits on none
// (on rows without a discount both prices are one and decide nothing).
void priceColumnByArithmetic(const GridIndex& grid, std::size_t headerRow, Header& h) {
  if (!h.alsoPrice || !h.columns.count("price") || !h.columns.count("qty") || !h.columns.count("total")) return;
  const double price = h.columns.at("price");
  const double other = grid.at(*h.alsoPrice).gx;
  const double qty = h.columns.at("qty");
  const double total = h.columns.at("total");
  const GridItem& head = grid.at(h.items.front());
  const auto& rows = grid.rows();
  auto fits = [](const std::string& q, const std::string& p, const std::string& t) {
    auto qv = readQuantity(q);
    auto pv = amountOfText(p);
    auto tv = amountOfText(t);
    if (!qv || !pv || !tv) return false;
    auto qd = invoice::parseDecimal(qv->quantity);
    auto pd = invoice::parseDecimal(*pv);
    auto td = invoice::parseDecimal(*tv);
    return qd && pd && td && invoice::round2(*qd * *pd) == invoice::round2(*td);
  };
  int priceAlone = 0, otherAlone = 0;
  for (std::size_t r = headerRow + 1, scanned = 0; r < rows.size() && scanned < 120; ++r) {
    std::map<std::string, std::string> cell;
    bool any = false;
    for (std::size_t i : rows[r]) {
      const GridItem& item = grid.at(i);
      if (item.group != head.group || item.area != head.area) continue;
      any = true;
      const std::pair<const char*, double> places[] = {{"qty", qty}, {"price", price}, {"other", other}, {"total", total}};
      for (const auto& [key, gx] : places) {
        if (std::fabs(item.gx - gx) < 0.3) cell[key] = item.text;
      }
    }
    if (!any) continue;
    ++scanned;
    if (tableEnd().test(normalizeLabel(grid.at(rows[r].front()).text))) break;
    const bool first = fits(cell["qty"], cell["price"], cell["total"]);
    const bool second = fits(cell["qty"], cell["other"], cell["total"]);
    if (first && !second) ++priceAlone;
    if (second && !first) ++otherAlone;
  }
  if (priceAlone > 0 || otherAlone == 0) return;
  const std::size_t first = h.columnItem.at("price");
  h.columns["price"] = other;
  h.columnItem["price"] = *h.alsoPrice;
  h.alsoPrice = first;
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
  const auto& rows = grid.rows();
  // A column the header does not name ("St") whose item rows hold rate codes or rates is the
  // rate column. Item rows: a text in the name column and two of quantity, price and amount.
  if (!t.columns.count("vat") && !h.unnamed.empty()) {
    auto at = [&](const std::vector<std::size_t>& row, double gx) -> const GridItem* {
      for (std::size_t i : row) {
        const GridItem& item = grid.at(i);
        if (item.group == t.group && item.area == t.area && std::fabs(item.gx - gx) < 0.3) return &item;
      }
      return nullptr;
    };
    for (double gx : h.unnamed) {
      std::vector<std::string> texts;
      std::size_t itemRows = 0;
      auto has = [&](const std::vector<std::size_t>& row, const char* kind) {
        if (!t.columns.count(kind)) return false;
        const GridItem* item = at(row, t.columns.at(kind));
        if (!item) return false;
        return std::string(kind) == "qty" ? readQuantity(item->text, item->number()).has_value()
                                          : amountOfItem(*item).has_value();
      };
      for (std::size_t r = headerRow + 1; r < rows.size() && r <= headerRow + 200; ++r) {
        const GridItem* name = at(rows[r], t.columns.at("name"));
        const int numbers = (has(rows[r], "qty") ? 1 : 0) + (has(rows[r], "price") ? 1 : 0) + (has(rows[r], "total") ? 1 : 0);
        if (!name || numbers < 2 || trimText(name->text).empty()) continue;
        ++itemRows;
        if (const GridItem* code = at(rows[r], gx); code && !trimText(code->text).empty()) texts.push_back(code->text);
      }
      if (rateCodeColumn(texts, itemRows)) {
        t.columns["vat"] = gx;
        break;
      }
    }
  }
  double previousGy = t.headerGy;
  double lastRead = t.headerGy;
  // The header's texts, to know it again where it is repeated.
  std::string headerText;
  for (std::size_t i : h.items) headerText += normalizeLabel(grid.at(i).text) + "|";
  SumRows sumRows;
  SumRows::Places noPlaces;
  // On a sheet, cells right of the header with an empty column between belong to a block of their
  // own beside the table (the totals, a note), not to the items' rows.
  const bool sheet = t.group.rfind("s:", 0) == 0;
  double headerRight = 0;
  for (std::size_t i : h.items) headerRight = std::max(headerRight, grid.at(i).gx);
  for (std::size_t r = headerRow + 1; r < rows.size(); ++r) {
    std::vector<std::size_t> items;
    for (std::size_t i : rows[r]) {
      if (sheet && grid.at(i).gx > headerRight + 1.5) continue;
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
      if (best) {
        cols[*best].push_back(i);
      } else if (!t.columns.count("unit") && t.columns.count("qty") && grid.at(i).gx > t.columns.at("qty")) {
        // The quantity's head over two columns ("Menge" merged over the number and its unit): a
        // unit word in a cell of its own right of the quantity, before the next head's column, is
        // the item's unit.
        bool before = true;
        for (const auto& [kind, gx] : t.columns) {
          if (gx > t.columns.at("qty") && gx <= grid.at(i).gx) before = false;
        }
        const std::string& text = grid.at(i).text;
        if (before && text.size() <= 12 && normalizeUnit(normalizeText(text))) cols["unit"].push_back(i);
      }
    }
    // A header written over two lines ("Einzelpreis" over "netto"): rows without a digit before
    // the first line continue the header, whatever their words.
    const bool anyDigit = std::any_of(items.begin(), items.end(), [&](std::size_t i) {
      const std::string& text = grid.at(i).text;
      return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    });
    if (out.lines.empty() && !anyDigit && gy - previousGy <= 1) {
      previousGy = gy;
      lastRead = gy;
      continue;
    }
    // End of the table.
    std::string firstText = normalizeLabel(grid.at(items.front()).text);
    bool end = tableEnd().test(firstText) && !startsWithDigit(trimText(grid.at(items.front()).text));
    // A sum printed before its label in a cell of the table ("805,75 € Rechnungsbetrag").
    if (!end && !out.lines.empty()) {
      for (std::size_t i : items) {
        auto lead = leadingAmount(grid.at(i).text);
        if (lead && tableEnd().test(normalizeLabel(lead->second))) {
          end = true;
          break;
        }
      }
    }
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
    auto firstOf = [&](const char* kind) -> const GridItem* {
      auto it = cols.find(kind);
      if (it == cols.end() || it->second.empty()) return nullptr;
      return &grid.at(it->second.front());
    };
    const GridItem* qtyItem = firstOf("qty");
    const GridItem* priceItem = firstOf("price");
    const GridItem* totalItem = firstOf("total");
    // A percentage (a discount "5 %" of 0.05) is never a quantity.
    std::optional<QuantityValue> qty =
        qtyItem && !qtyItem->percent ? readQuantity(qtyItem->text, qtyItem->number()) : std::nullopt;
    std::optional<std::string> price = priceItem ? amountOfItem(*priceItem) : std::nullopt;
    std::optional<std::string> total = totalItem ? amountOfItem(*totalItem) : std::nullopt;
    std::vector<std::string> sources;
    for (std::size_t i : items) sources.push_back(grid.at(i).id);
    // A tax row that starts with no sum word ("enthaltene MwSt. 19 %"), in a row without a
    // quantity or price.
    if (!end && !out.lines.empty() && !qty && !price) {
      std::string all;
      for (std::size_t i : items) all += normalizeText(grid.at(i).text) + " ";
      end = taxRowText(all);
    }
    // The header of another table under the items (the VAT breakdown, allowances): a row without
    // digits whose cells name at least two columns. The table's own header repeated is passed
    // over.
    if (!end && !out.lines.empty() && !anyDigit) {
      int named = 0;
      std::string text;
      for (std::size_t i : items) {
        if (classifyHeader(grid.at(i).text)) ++named;
        text += normalizeLabel(grid.at(i).text) + "|";
      }
      if (named >= 2) {
        if (text == headerText) continue;
        end = true;
      }
    }
    // A sum row whose amount is the sum of the lines so far (since the last such row, or all of
    // them) ends the table unless items follow: then it was a subtotal or a carry-over.
    if (end && !out.lines.empty() && total && gy - previousGy <= 2 && sumRows.sums(out.lines, *total, true)) {
      sumRows.sumRow(out.lines, noPlaces, lastRead, StatedAmount{*total, sources, std::nullopt}, gy);
      previousGy = gy;
      continue;
    }
    // The amount carried over from the page before, at the head of the table's part on this page
    // ("Übertrag 1.250,00"): no item, and no end of a table that has no lines yet.
    if (end && out.lines.empty() && total && !qty && !price && !t.loose) {
      std::string label;
      for (std::size_t i : items) {
        if (totalItem && grid.at(i).id == totalItem->id) continue;
        label += normalizeLabel(grid.at(i).text);
      }
      if (carryOverLabel(label)) {
        previousGy = gy;
        lastRead = gy;
        continue;
      }
    }
    if (!end && t.loose) {
      if (gy - previousGy > 2) end = true;
      if (items.size() < 2 && !out.lines.empty() && gy - previousGy > 1) end = true;
    }
    // On a sheet, a row after an empty row that holds neither an item's text nor a number of one
    // (a sentence in the first column) ends the table: what follows is no longer its rows.
    if (!end && sheet && !out.lines.empty() && !qty && !price && !total && gy - previousGy > 1) {
      const bool named = std::any_of(cols["name"].begin(), cols["name"].end(),
                                     [&](std::size_t i) { return !trimText(grid.at(i).text).empty(); });
      if (!named) end = true;
    }
    if (end) break;
    const double readBefore = lastRead;
    previousGy = gy;
    lastRead = gy;

    std::string name;
    for (std::size_t i : cols["name"]) {
      if (!name.empty()) name += ' ';
      name += grid.at(i).text;
    }
    name = trimText(name);
    if (!qty && !price && !total) {
      if (!t.loose && !out.lines.empty() && !name.empty()) {
        auto& prev = out.lines.back();
        prev.line.description = prev.line.description ? *prev.line.description + " " + name : name;
        prev.sources.insert(prev.sources.end(), sources.begin(), sources.end());
      }
      continue;
    }
    // An amount alone that sums the lines since the table's start (or since the last such row),
    // whatever its words ("Leistungen gesamt") and whichever column holds them: the table ends
    // there unless items follow.
    if (total && !qty && !price && !out.lines.empty() && out.lines.back().statedTotal &&
        sumRows.sums(out.lines, *total, true)) {
      sumRows.sumRow(out.lines, noPlaces, readBefore, StatedAmount{*total, sources, std::nullopt}, gy);
      continue;
    }
    if (name.empty()) continue;
    // An amount under the items whose quantity cell holds no quantity (a discount or charge with
    // its percentage, "Rabatt | 5 % | | -8,45") is no item: the sums have begun, unless items
    // follow (then it stays with the lines, as a line discount under its item).
    if (total && !qty && !price && qtyItem && !trimText(qtyItem->text).empty()) {
      sumRows.noItemRow(out.lines, noPlaces, readBefore);
    }
    // An amount without quantity or price whose words name an allowance or a charge ("Rabatt
    // 10 %", "Versand") is no item once no item follows: the sums have begun, and it is an
    // allowance or charge on the whole invoice. A discount under an item that items follow is
    // that item's own: its amount net of it. A row with a position number of its own is an item.
    const GridItem* posItem = firstOf("pos");
    if (total && !qty && !price && !out.lines.empty() && (!posItem || trimText(posItem->text).empty())) {
      std::string text;
      for (std::size_t i : items) text += (text.empty() ? "" : " ") + normalizeText(grid.at(i).text);
      const auto kind = amountRowKind(text, *total, out.lines);
      std::string words, rateText;
      for (std::size_t i : items) {
        if (totalItem && grid.at(i).id == totalItem->id) continue;
        const GridItem* vat = firstOf("vat");
        if (vat && grid.at(i).id == vat->id) {
          rateText = vat->text;
          continue;
        }
        words += (words.empty() ? "" : " ") + normalizeText(grid.at(i).text);
      }
      if (kind == std::optional<std::string>("allowance")) {
        if (auto d = lineDiscountOf(out.lines, text, *total, sources)) {
          sumRows.discountRow(out.lines, noPlaces, readBefore, std::move(*d));
          sumRows.adjustmentRow(adjustmentOfRow(*kind, *total, words, rateText, sources));
          continue;
        }
      }
      if (kind) {
        sumRows.noItemRow(out.lines, noPlaces, readBefore);
        sumRows.adjustmentRow(adjustmentOfRow(*kind, *total, words, rateText, sources));
      }
    }
    std::optional<std::string> unit;
    if (const GridItem* u = firstOf("unit")) unit = normalizeUnit(normalizeText(u->text));
    std::optional<std::string> rate;
    if (const GridItem* v = firstOf("vat")) rate = readRate(v->text, v->number());
    const GridItem* category = firstOf("category");
    auto line = itemLine(out.lines.size(), name, qty, price, total, unit, t.qtyUnit, rate,
                         category ? category->text : std::string());
    if (!line) continue;
    // A real item after a sum row shows that row to be a subtotal or carry-over inside the table.
    if (qty && price) sumRows.item(out.lines);
    if (const GridItem* v = firstOf("vat"); v && !rate) line->rateCode = rateCodeOf(v->text);
    if (const GridItem* id = firstOf("itemid"); id && !trimText(id->text).empty()) {
      line->line.sellerItemId = trimText(id->text);
    }
    line->sources = std::move(sources);
    out.lines.push_back(std::move(*line));
  }
  // Nothing but sums and notes after the sum row: the table ended there.
  sumRows.finish(out, noPlaces, lastRead);
  t.endGy = lastRead + 1;
  out.table = std::move(t);
  if (out.lines.empty()) {
    out.findings.push_back(noLinesFinding());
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

// The header row is inside, endGy itself is outside.
bool insideTable(const GridItem& item, const LineTable& table) {
  return item.group == table.group && item.area == table.area && item.gy >= table.headerGy && item.gy < table.endGy;
}

namespace {

// The table read at a header row, a positioned one or one of cells.
std::optional<LineReading> tableAt(const GridIndex& grid, std::size_t r) {
  if (lineparts::positionedRow(grid, grid.rows()[r])) return lineparts::readPositionedTableAt(grid, r);
  auto h = headerOf(grid, grid.rows()[r]);
  if (!h) return std::nullopt;
  totalColumnFromRows(grid, r, *h);
  learnColumnsFromRows(grid, r, *h);
  nameColumnByContent(grid, r, *h);
  priceColumnByArithmetic(grid, r, *h);
  return readTable(grid, r, *h);
}

std::string rowKey(const GridIndex& grid, const std::vector<std::size_t>& row) {
  std::string key;
  for (std::size_t i : row) key += normalizeLabel(grid.at(i).text) + "|";
  return key;
}

// The amount carried to the next page under a table's part ("Übertrag 11.668,18", "Zwischensumme
// 11.668,18"): a carry-over or subtotal word and the sum of all lines read so far.
bool carriesLinesOver(const GridIndex& grid, const std::vector<std::size_t>& row,
                      const std::vector<RecognizedLine>& lines) {
  std::string label;
  std::optional<std::string> amount;
  for (std::size_t i : row) {
    auto a = amountOfItem(grid.at(i));
    if (a && !amount) {
      amount = a;
    } else {
      label += normalizeLabel(grid.at(i).text);
    }
  }
  return amount && (carryOverLabel(label) || partSumLabel(label)) && sumsLinesAbove(lines, lines.size(), *amount, true);
}

// Items in tables of the same header one under the other, each under a heading of its own
// ("Arbeitsleistung", "Material") and often with a subtotal of its own: the lines of all of them.
// A table joins when its header row repeats the first's word for word and only rows without a
// digit (its heading) or the amount carried over stand between the tables; the sums of the
// invoice follow the last. The
// subtotals summed each table's own lines, so none of them is the total of the lines.
void joinTablesOfTheSameHeader(const GridIndex& grid, LineReading& reading) {
  if (!reading.table || reading.table->header.empty()) return;
  const auto& rows = grid.rows();
  // The header's last row (a header over two rows has the heading or a second line above).
  const std::size_t headRow = grid.rowOf(reading.table->header.back());
  std::vector<std::size_t> lastRow;
  for (std::size_t i : reading.table->header) {
    if (grid.rowOf(i) == headRow) lastRow.push_back(i);
  }
  const std::string key = rowKey(grid, lastRow);
  std::size_t r = headRow + 1;
  // The rows of each table's own sum row, passed over like the table.
  std::set<std::string> sumSources;
  auto noteSum = [&](const LineReading& l) {
    if (l.lineTotal) sumSources.insert(l.lineTotal->sources.begin(), l.lineTotal->sources.end());
  };
  noteSum(reading);
  while (r < rows.size()) {
    std::size_t words = 0;
    std::optional<std::size_t> next;
    for (; r < rows.size(); ++r) {
      if (rows[r].empty()) continue;
      const GridItem& head = grid.at(rows[r].front());
      if (head.gy < reading.table->endGy) continue;
      if (std::all_of(rows[r].begin(), rows[r].end(), [&](std::size_t i) { return sumSources.count(grid.at(i).id); })) {
        continue;
      }
      if (head.area != reading.table->area) break;
      if (carriesLinesOver(grid, rows[r], reading.lines)) continue;
      if (rowKey(grid, rows[r]) == key) {
        next = r;
        break;
      }
      const bool digit = std::any_of(rows[r].begin(), rows[r].end(), [&](std::size_t i) {
        const std::string& t = grid.at(i).text;
        return std::any_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
      });
      if (digit || ++words > 2) break;
    }
    if (!next) return;
    auto more = tableAt(grid, *next);
    if (!more || more->lines.empty() || !more->table) return;
    noteSum(*more);
    for (auto& l : more->lines) {
      if (l.line.id == std::to_string(&l - more->lines.data() + 1)) l.line.id = std::to_string(reading.lines.size() + 1);
      reading.lines.push_back(std::move(l));
    }
    reading.adjustments.insert(reading.adjustments.end(), more->adjustments.begin(), more->adjustments.end());
    reading.findings.insert(reading.findings.end(), more->findings.begin(), more->findings.end());
    reading.lineTotal.reset();
    reading.table->endGy = std::max(reading.table->endGy, more->table->endGy);
    r = *next + 1;
  }
}

}  // namespace

std::vector<RecognizedLine> linesRightAboveTheNet(const GridIndex& grid, const StatedAmount& net) {
  const auto& rows = grid.rows();
  auto netAmount = invoice::parseDecimal(net.amount);
  if (net.sources.empty() || !netAmount || netAmount->sign() <= 0) return {};
  std::optional<std::size_t> netRow;
  for (std::size_t r = 0; r < rows.size() && !netRow; ++r) {
    for (std::size_t i : rows[r]) {
      if (grid.at(i).id == net.sources.front()) netRow = r;
    }
  }
  if (!netRow) return {};
  struct Row {
    std::string name, amount;
    std::vector<std::string> sources;
  };
  std::vector<Row> found;
  Decimal sum;
  double below = grid.at(rows[*netRow].front()).gy;
  for (std::size_t r = *netRow; r-- > 0 && found.size() < 5;) {
    const auto& row = rows[r];
    if (row.size() < 2 || below - grid.at(row.front()).gy > 2) break;
    const GridItem& last = grid.at(row.back());
    auto amount = amountOfItem(last);
    // The amount may carry its currency before it ("£4,250", "EUR 600,00").
    static const Regex currencyFirst(R"(^(?:[€£$]|EUR|CHF|GBP|USD|S?Fr\.)\s*)");
    if (!amount || !startsWithDigit(currencyFirst.replaceAll(trimText(last.text), ""))) break;
    Row item;
    item.amount = *amount;
    for (std::size_t k = 0; k < row.size(); ++k) {
      item.sources.push_back(grid.at(row[k]).id);
      if (k + 1 < row.size()) item.name += (item.name.empty() ? "" : " ") + trimText(grid.at(row[k]).text);
    }
    // The item's text: words, no sum label, no further number of its own.
    const std::string label = normalizeLabel(item.name);
    if (!hasLetters(item.name, 4) || tableEnd().test(label) || totalTax().search(label) ||
        amountOfItem(grid.at(row[row.size() - 2]))) {
      break;
    }
    auto value = invoice::parseDecimal(item.amount);
    if (!value || value->sign() <= 0) break;
    sum = sum + *value;
    below = grid.at(row.front()).gy;
    found.insert(found.begin(), std::move(item));
    if (sum == *netAmount) {
      std::vector<RecognizedLine> lines;
      for (const auto& f : found) {
        auto line = itemLine(lines.size(), f.name, std::nullopt, std::nullopt, f.amount, std::nullopt, std::nullopt,
                             std::nullopt, std::string());
        if (!line) return {};
        line->sources = f.sources;
        lines.push_back(std::move(*line));
      }
      return lines;
    }
  }
  return {};
}

LineReading readLines(const GridIndex& grid) {
  const auto& rows = grid.rows();
  // The first header row with lines under it: a table header repeated at the top of a later
  // page (in that page's header area, so first in the grid) has none.
  std::optional<LineReading> empty;
  std::optional<LineReading> inMargin;
  int tried = 0;
  for (std::size_t r = 0; r < rows.size() && tried < 8; ++r) {
    std::optional<LineReading> reading;
    if (lineparts::positionedRow(grid, rows[r])) {
      reading = lineparts::readPositionedTableAt(grid, r);
    } else if (auto h = headerOf(grid, rows[r])) {
      totalColumnFromRows(grid, r, *h);
      learnColumnsFromRows(grid, r, *h);
      nameColumnByContent(grid, r, *h);
      priceColumnByArithmetic(grid, r, *h);
      reading = readTable(grid, r, *h);
    }
    if (!reading) continue;
    if (!reading->lines.empty()) {
      // A header in a page's top margin comes first in the grid, but a table that starts on an
      // earlier page (whose header that one repeats) is the table.
      auto place = [&](const LineReading& l) {
        if (!l.table || l.table->header.empty()) return std::make_pair(0.0, 0.0);
        const GridItem& h = grid.at(l.table->header.front());
        return std::make_pair(h.page.value_or(0), h.y.value_or(0));
      };
      const bool margin = !reading->table || reading->table->header.empty() ||
                          grid.at(reading->table->header.front()).area != "body";
      if (margin) {
        if (!inMargin) inMargin = std::move(reading);
        continue;
      }
      if (inMargin && place(*inMargin) < place(*reading)) return std::move(*inMargin);
      joinTablesOfTheSameHeader(grid, *reading);
      return std::move(*reading);
    }
    ++tried;
    if (!empty) empty = std::move(reading);
  }
  if (inMargin) return std::move(*inMargin);
  // Without a header that heads lines: rows that the arithmetic of quantity × price = amount
  // shows to be items; free-form lines come first where no header was found at all.
  LineReading free = empty ? LineReading{} : readFreeForm(grid);
  if (!free.lines.empty()) return free;
  LineReading anchored = lineparts::readAnchoredRows(grid);
  if (!anchored.lines.empty()) return anchored;
  if (empty) return std::move(*empty);
  return free;
}

}  // namespace quittel::recognition
