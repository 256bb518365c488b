#include "recognition/grid.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "util/utf8.hpp"

namespace quittel::recognition {

std::string normalizeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pendingSpace = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    auto c = utf8::next(text, pos);
    char32_t ch = 0xFFFD;
    if (c) {
      ch = *c;
    } else {
      pos = start + 1;
    }
    bool space = ch == 0xA0 || ch == 0x2007 || ch == 0x202F || ch < 0x20 || (ch >= 0x7F && ch <= 0x9F) ||
                 utf8::isJsWhiteSpace(ch);
    if (space) {
      pendingSpace = true;
      continue;
    }
    // Invisible marks (a soft hyphen, a zero-width space or joiner, a byte order mark) are no
    // part of the word they stand in; a non-breaking hyphen is a hyphen.
    if (ch == 0xAD || (ch >= 0x200B && ch <= 0x200D) || ch == 0x2060 || ch == 0xFEFF) continue;
    if (ch == 0x2010 || ch == 0x2011) ch = '-';
    if (pendingSpace && !out.empty()) out += ' ';
    pendingSpace = false;
    utf8::append(out, ch);
  }
  return out;
}

namespace {

int areaRank(const std::string& area) {
  if (area == "header") return 0;
  if (area == "body") return 1;
  if (area == "textbox") return 2;
  // Footers and areas of other names come last.
  return 3;
}

// Writes whole numbers without decimals, so table 2 gives "2" in keys and groups. The size limit
// keeps the cast within the range of long long.
std::string number(double d) {
  if (d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
  return std::to_string(d);
}

}  // namespace

std::vector<GridItem> toGrid(const SourceDocument& doc) {
  std::vector<GridItem> out;
  if (!doc.cells.empty()) {
    // The cells of several sheets of one invoice (a cover and the items) follow one another in the
    // order they were read: each sheet's rows below the rows of the sheets before it.
    std::map<std::string, double> sheetTop;
    double nextTop = 0;
    {
      std::string current;
      double lastRow = 0;
      bool any = false;
      for (const auto& c : doc.cells) {
        if (!any || c.sheet != current) {
          if (sheetTop.count(c.sheet)) {
            current = c.sheet;
            any = true;
            continue;
          }
          if (any) nextTop += lastRow + 2;
          lastRow = 0;
          current = c.sheet;
          any = true;
          sheetTop[c.sheet] = nextTop;
        }
        lastRow = std::max(lastRow, c.row);
      }
    }
    for (const auto& c : doc.cells) {
      std::string text = normalizeText(c.text);
      bool hasValue = !std::holds_alternative<std::monostate>(c.value);
      if (text.empty() && !hasValue) continue;
      GridItem item;
      item.id = c.id;
      item.text = std::move(text);
      item.area = "body";
      item.gx = c.col;
      item.gy = c.row + sheetTop[c.sheet];
      item.group = "s:" + c.sheet;
      item.value = c.value;
      item.date = c.date;
      item.bold = c.bold;
      item.percent = c.percent.value_or(false);
      out.push_back(std::move(item));
    }
    std::stable_sort(out.begin(), out.end(), [](const GridItem& a, const GridItem& b) {
      if (a.gy != b.gy) return a.gy < b.gy;
      return a.gx < b.gx;
    });
    return out;
  }

  std::vector<const TextBlock*> blocks;
  for (const auto& b : doc.blocks) blocks.push_back(&b);
  std::stable_sort(blocks.begin(), blocks.end(), [](const TextBlock* a, const TextBlock* b) { return a->order < b->order; });
  // A page's head comes before its text, page by page (a PDF's blocks know their page; the head
  // of a later page stands after the text of the page before, not before the first page's text,
  // so that an address that starts in the first page's head runs on into its text); the feet of
  // all pages come last.
  std::stable_sort(blocks.begin(), blocks.end(), [](const TextBlock* a, const TextBlock* b) {
    const int ra = areaRank(a->area), rb = areaRank(b->area);
    if (ra == 3 || rb == 3) return ra < rb;
    if (a->page.value_or(0) != b->page.value_or(0)) return a->page.value_or(0) < b->page.value_or(0);
    return ra < rb;
  });

  double counter = 0;
  struct OpenRow {
    std::string key;
    double start = 0;
    double height = 1;
  };
  std::optional<OpenRow> open;
  auto close = [&]() {
    if (open) {
      counter += open->height;
      open.reset();
    }
  };
  for (const TextBlock* b : blocks) {
    bool inTable = b->table.has_value();
    double gy = 0;
    if (!inTable) {
      close();
      gy = counter;
      counter += 1;
    } else {
      std::string key = b->area + "|" + number(*b->table) + "|" + number(b->row.value_or(0));
      if (!open || open->key != key) {
        close();
        open = OpenRow{key, counter, 1};
      }
      double para = b->paraInCell.value_or(0);
      open->height = std::max(open->height, para + 1);
      gy = open->start + para;
    }
    // Split at tabs; each non-empty part becomes an item.
    std::vector<std::string> parts;
    std::vector<std::size_t> partStarts;
    std::size_t start = 0;
    while (true) {
      std::size_t tab = b->text.find('\t', start);
      partStarts.push_back(start);
      parts.push_back(b->text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    // Each span is found in the text after the previous one; a span that is not found (a text
    // cut at its limit, or spans that do not belong to the text) is left out.
    std::vector<std::vector<TextSpan>> partSpans(parts.size());
    std::size_t cursor = 0;
    for (const auto& span : b->spans) {
      if (span.text.empty()) continue;
      std::size_t at = b->text.find(span.text, cursor);
      if (at == std::string::npos) continue;
      std::size_t part = static_cast<std::size_t>(std::upper_bound(partStarts.begin(), partStarts.end(), at) -
                                                  partStarts.begin()) - 1;
      partSpans[part].push_back(span);
      cursor = at + span.text.size();
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
      std::string text = normalizeText(parts[i]);
      if (text.empty()) continue;
      GridItem item;
      item.id = parts.size() > 1 ? b->id + "#" + std::to_string(i) : b->id;
      item.text = std::move(text);
      item.area = b->area;
      if (inTable) {
        item.gx = b->col.value_or(0) + static_cast<double>(i) / 10;
        item.group = b->area + ":t" + number(*b->table);
      } else {
        item.gx = static_cast<double>(i);
        item.group = b->area + ":p";
      }
      item.gy = gy;
      item.bold = b->bold;
      item.size = b->size;
      item.x = b->x;
      item.y = b->y;
      item.page = b->page;
      item.spans = std::move(partSpans[i]);
      out.push_back(std::move(item));
    }
  }
  return out;
}

// Groups by row and area, so items of different areas never share a row even at the same gy.
// rowOf_ is filled just before each row is appended, when rows_.size() is that row's future
// position.
GridIndex::GridIndex(std::vector<GridItem> items) : items_(std::move(items)) {
  std::map<std::pair<double, std::string>, std::vector<std::size_t>> byRow;
  std::vector<std::pair<double, std::string>> order;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    auto key = std::make_pair(items_[i].gy, items_[i].area);
    auto [it, inserted] = byRow.try_emplace(key);
    if (inserted) order.push_back(key);
    it->second.push_back(i);
  }
  // Rows sorted by gy; rows of the same gy keep the order of their first item.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  rowOf_.assign(items_.size(), 0);
  for (const auto& key : order) {
    auto row = byRow[key];
    std::stable_sort(row.begin(), row.end(), [&](std::size_t a, std::size_t b) { return items_[a].gx < items_[b].gx; });
    for (std::size_t i : row) rowOf_[i] = rows_.size();
    rows_.push_back(std::move(row));
  }
}

std::optional<std::size_t> GridIndex::rightOf(std::size_t item) const {
  const auto& row = rows_[rowOf_[item]];
  // The row is sorted by gx, so the first hit is the nearest. The margin of 0.01 ignores rounding
  // but is well below the 0.1 between parts of a cell.
  for (std::size_t i : row) {
    if (items_[i].gx > items_[item].gx + 0.01) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> GridIndex::below(std::size_t item) const {
  const GridItem& me = items_[item];
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const GridItem& o = items_[i];
    if (o.area != me.area || std::fabs(o.gx - me.gx) > 0.01) continue;
    // For an item in row 5 this admits rows above 5 up to 7; blank paragraphs use up that reach
    // because they count as rows.
    if (o.gy <= me.gy || o.gy > me.gy + 2) continue;
    if (!best || o.gy < items_[*best].gy) best = i;
  }
  return best;
}

}  // namespace quittel::recognition
