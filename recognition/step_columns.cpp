// Columns of an export: one row per invoice line, the invoice's own data repeated in further
// columns of the same header row ("Rechnungsnummer; Datum; Kunde; Straße; PLZ; Ort; Artikel;
// Menge; Preis"). Their values are read from the line rows below.
#include <algorithm>
#include <cmath>
#include <set>

#include "recognition/steps.hpp"
#include "recognition/text_tools.hpp"
#include "recognition/values.hpp"
#include "recognition/vocabulary.hpp"

namespace quittel::recognition {

namespace {

// The field a column head names: an invoice label, an address part of the buyer (or, under a
// seller's word, of the seller), or a party's role for its name ("Kunde").
std::optional<std::string> columnField(const std::string& head) {
  static const std::set<std::string> invoiceFields = {keys::kNumber,         keys::kIssueDate,      keys::kDeliveryDate,
                                                      keys::kDueDate,        keys::kCustomerNumber, keys::kOrderReference,
                                                      keys::kBuyerReference, "buyerVatId"};
  auto it = labelMap().find(normalizeLabel(head));
  if (it != labelMap().end()) {
    if (it->second == "buyerVatId") return keys::kBuyerVatId;
    if (invoiceFields.count(it->second)) return it->second;
  }
  std::string side = "buyer";
  std::string rest = head;
  // "Kunde Straße", "Lieferant-PLZ": the role first, then the part.
  auto words = splitWords(head);
  if (words.size() >= 2) {
    std::string first = words[0];
    if (first.size() > 1 && first.back() == '-') first.pop_back();
    if (auto s = headingSide(first)) {
      side = *s;
      rest = head.substr(head.find(words[1]));
    }
  }
  if (side == "delivery") return std::nullopt;
  if (auto part = addressPart(rest)) {
    if (*part == "contact") return std::nullopt;
    return side + "." + *part;
  }
  if (auto s = headingSide(head); s && *s != "delivery") return *s + ".name";
  return std::nullopt;
}

}  // namespace

Proposals readRecordColumns(const RecognitionContext& ctx) {
  Proposals out;
  const auto& table = ctx.reading.table;
  if (!table || table->header.empty() || ctx.reading.lines.empty()) return out;
  const GridIndex& grid = ctx.grid;
  const auto& items = ctx.items;
  const GridItem& first = items[table->header.front()];
  if (!first.spans.empty()) return out;  // PDF lines have no cells to read down
  std::set<std::string> fieldsSeen;
  for (std::size_t h : grid.rows()[grid.rowOf(table->header.front())]) {
    const GridItem& head = items[h];
    if (head.group != table->group) continue;
    auto field = columnField(head.text);
    // The first column of a field counts (and so a row of a few thousand heads reads few).
    if (!field || !fieldsSeen.insert(*field).second) continue;
    // The values of the column in the line rows; one value repeated in all is certain.
    std::vector<std::size_t> cells;
    for (std::size_t k = 0; k < items.size(); ++k) {
      const GridItem& o = items[k];
      if (o.group == head.group && o.area == head.area && std::fabs(o.gx - head.gx) <= 0.01 && o.gy > head.gy &&
          o.gy < table->endGy) {
        cells.push_back(k);
      }
    }
    if (cells.empty()) continue;
    std::sort(cells.begin(), cells.end(), [&](std::size_t a, std::size_t b) { return items[a].gy < items[b].gy; });
    const GridItem& cell = items[cells.front()];
    bool same = std::all_of(cells.begin(), cells.end(), [&](std::size_t k) { return items[k].text == cell.text; });
    double confidence = same ? 0.9 : 0.75;
    std::vector<std::string> sources{head.id, cell.id};
    std::string value = cell.text;
    if (*field == keys::kIssueDate || *field == keys::kDeliveryDate || *field == keys::kDueDate) {
      std::optional<std::string> date = cell.date;
      if (!date && cell.number()) date = serialDate(*cell.number());
      if (!date) date = firstDateOf(cell.text);
      if (!date) continue;
      value = *date;
    } else if (*field == keys::kNumber && cell.number()) {
      value = plainNumber(*cell.number());
    } else if (field->ends_with(".postCode") && cell.number()) {
      value = plainNumber(*cell.number());
      while (value.size() < 5 && field->starts_with("buyer") && value.size() == 4) value = "0" + value;
    } else if (field->ends_with(".postCodeCity")) {
      auto pc = parsePostCodeLine(cell.text);
      if (!pc) continue;
      std::string side = field->substr(0, field->find('.'));
      out.set(side + ".postCode", pc->postCode, confidence, sources, "column");
      out.set(side + ".city", pc->city, confidence, sources, "column");
      continue;
    } else if (field->ends_with(".country")) {
      auto c = countryWord(cell.text);
      if (!c) continue;
      value = *c;
    }
    if (field->ends_with(".street")) {
      out.set(field->substr(0, field->find('.')) + ".street", value, confidence, sources, "column");
    } else {
      out.set(*field, value, confidence, sources, "column");
    }
  }
  return out;
}

}  // namespace quittel::recognition
