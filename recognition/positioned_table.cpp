#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <tuple>

#include "invoice/totals.hpp"
#include "recognition/line_parts.hpp"
#include "recognition/text_tools.hpp"
#include "recognition/values.hpp"
#include "recognition/vocabulary.hpp"
#include "util/utf8.hpp"

namespace quittel::recognition::lineparts {

using invoice::Finding;
using invoice::Severity;

bool positionedRow(const GridIndex& grid, const std::vector<std::size_t>& row) {
  return !row.empty() && std::all_of(row.begin(), row.end(), [&](std::size_t i) { return !grid.at(i).spans.empty(); });
}

namespace {

// ---------------------------------------------------------------------------------------------
// Tables of PDF sources. A PDF line is a row of positioned text pieces; cells of a table often
// touch (and then share one tab-separated part) or stay empty, so the order of the parts says
// little about the columns. Here the columns come from the header's pieces on the page: each
// header cell covers an x range, a body piece belongs to the cell it overlaps most, and a piece
// that overlaps none goes by its alignment (numbers by their right edge, words by their start).

struct Word {
  std::string text;  // normalised
  double x0 = 0, x1 = 0;
  std::size_t item = 0;
};


double rowSize(const GridIndex& grid, const std::vector<std::size_t>& row) {
  double size = 0;
  for (std::size_t i : row) size = std::max(size, grid.at(i).size.value_or(0));
  return size > 0 ? size : 10;
}

std::string rowText(const GridIndex& grid, const std::vector<std::size_t>& row) {
  std::string t;
  for (std::size_t i : row) t += normalizeLabel(grid.at(i).text);
  return t;
}

std::optional<std::string> wholeKind(const std::string& text);

// Heads of columns that touch (a head set right over its numbers beside one set left over its
// words, a head cut at its cell's edge right before the next one) reach the reader as one word
// ("MengeEinheit", "MengeEinheitPreis", "EinheiSatz"): where a word names no column itself but
// its parts before capital letters do, each part is a head of its own, its share of the word's
// width by its letters. A part before another may be cut short ("Stüc" of "Stück"); the last
// part names its column whole.
// The places where `text` falls into heads from `from` on, or nothing.
std::optional<std::vector<std::size_t>> headCuts(const std::string& text, std::size_t from, int depth) {
  // A rest named by a column word itself is one head; one named only by the word it ends in may
  // be heads again ("EinheitPreis").
  const std::string rest = text.substr(from);
  const bool restWhole = from > 0 && wholeKind(rest).has_value();
  if (restWhole && columnOf(normalizeLabel(rest))) return std::vector<std::size_t>{};
  if (depth >= 4) return restWhole ? std::optional<std::vector<std::size_t>>(std::vector<std::size_t>{}) : std::nullopt;
  for (std::size_t i = from + 1; i + 1 < text.size(); ++i) {
    const unsigned char before = static_cast<unsigned char>(text[i - 1]);
    const bool lowerBefore = (before >= 'a' && before <= 'z') || before == '.' || before >= 0x80;
    if (text[i] < 'A' || text[i] > 'Z' || !lowerBefore) continue;
    const std::string part = text.substr(from, i - from);
    if (!wholeKind(part) && !clippedColumnWord(normalizeLabel(part))) continue;
    if (auto later = headCuts(text, i, depth + 1)) {
      later->insert(later->begin(), i);
      return later;
    }
  }
  if (restWhole) return std::vector<std::size_t>{};
  return std::nullopt;
}

std::vector<Word> splitGluedHeads(std::vector<Word> words) {
  std::vector<Word> out;
  for (auto& w : words) {
    std::optional<std::vector<std::size_t>> cuts;
    const std::optional<std::string> whole = wholeKind(w.text);
    if (!whole) {
      cuts = headCuts(w.text, 0, 0);
    } else if (!columnOf(normalizeLabel(w.text))) {
      // A word named only by the column word it ends in ("MengeEinheitPreis" ends in "preis") is
      // heads of their own where its parts name other columns each: "GesamtPreis" and
      // "EinzelPreis" stay one head.
      cuts = headCuts(w.text, 0, 0);
      if (cuts && !cuts->empty()) {
        std::vector<std::string> kinds;
        std::size_t from = 0;
        std::vector<std::size_t> ends = *cuts;
        ends.push_back(w.text.size());
        for (std::size_t cut : ends) {
          const std::string part = w.text.substr(from, cut - from);
          auto k = wholeKind(part);
          if (!k) {
            if (auto word = clippedColumnWord(normalizeLabel(part))) k = wholeKind(*word);
          }
          kinds.push_back(k.value_or(""));
          from = cut;
        }
        bool distinct = true;
        for (std::size_t a = 0; a < kinds.size(); ++a) {
          for (std::size_t b = a + 1; b < kinds.size(); ++b) distinct = distinct && kinds[a] != kinds[b];
          if (a + 1 < kinds.size() && kinds[a] == "total" && kinds[a + 1] == "price") distinct = false;
        }
        if (!distinct) cuts.reset();
      }
    }
    if (!cuts || cuts->empty()) {
      out.push_back(std::move(w));
      continue;
    }
    const double letters = static_cast<double>(utf8::countScalars(w.text));
    std::size_t from = 0;
    double x0 = w.x0;
    cuts->push_back(w.text.size());
    for (std::size_t cut : *cuts) {
      std::string part = w.text.substr(from, cut - from);
      // A head cut short reads as the word it was cut from.
      if (!wholeKind(part)) {
        if (auto word = clippedColumnWord(normalizeLabel(part))) part = *word;
      }
      const double x = cut == w.text.size()
                           ? w.x1
                           : w.x0 + (w.x1 - w.x0) * static_cast<double>(utf8::countScalars(w.text.substr(0, cut))) /
                                        letters;
      out.push_back(Word{part, x0, x, w.item});
      x0 = x;
      from = cut;
    }
  }
  return out;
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
  std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.x0 < b.x0; });
  return words;
}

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
  if (auto c = columnOf(n)) return c;
  // Compounds only as one word: "Pos. Artikelbeschreibung" is two columns.
  if (trimText(t).find(' ') != std::string::npos) return std::nullopt;
  if (n.rfind("ust", 0) == 0 || n.rfind("mwst", 0) == 0) return std::string("vat");
  // A column headed only "Netto" or "Net" holds the net amount of the line.
  if (n == "netto" || n == "net") return std::string("total");
  return compoundKind(n);
}

struct HeaderCell {
  std::string kind;  // empty: a column the reading does not use
  double x0 = 0, x1 = 0;
  bool strong = false;  // named by its whole text
  std::size_t phrase = 0;
  bool alsoName = false;  // its head names the item's text too, but another head won
  bool alsoPrice = false;  // its head names a price too ("Listenpreis" beside "Nettopreis"), but another head won
  bool rateCodes = false;  // a column of rate codes found by its place: its digits are codes, no rates
};

// A rate column's text: the rate it names, else the code it holds (a bare digit in a column of
// codes is a code: "2" there is no 2 %).
std::pair<std::optional<std::string>, std::optional<std::string>> rateOrCode(const std::string& text, bool codes) {
  const std::string t = trimText(text);
  if (t.empty()) return {};
  if (codes && t.find('%') == std::string::npos) {
    auto codeChar = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*'; };
    if (t.size() <= 2 && std::all_of(t.begin(), t.end(), codeChar)) return {std::nullopt, t};
  }
  if (auto r = readRate(t)) return {r, std::nullopt};
  return {std::nullopt, rateCodeOf(t)};
}

struct Phrase {
  std::vector<Word> words;
  double x0 = 0, x1 = 0;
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
    if (out.empty() || w.x0 - out.back().x1 > 0.6 * size) {
      out.push_back(Phrase{{}, w.x0, w.x1});
    }
    out.back().words.push_back(w);
    out.back().x1 = std::max(out.back().x1, w.x1);
  }
  return out;
}

// Header cells of one phrase: the whole phrase when it names a column; else split before every
// word that names another column ("Pos. Artikelbeschreibung"), leading unnamed words joining
// the first named one and later ones the cell before them.
void cellsOfPhrase(const Phrase& p, std::size_t index, std::vector<HeaderCell>& cells) {
  // Words after a qualifier and the word it takes that name columns of their own ("Preis inkl.
  // MwSt. Rabatt % MwSt. Summe"): the phrase is several heads run together, not one.
  bool moreHeads = false;
  for (std::size_t k = 1; k + 2 < p.words.size() && !moreHeads; ++k) {
    if (!qualifierWord(normalizeLabel(p.words[k].text))) continue;
    for (std::size_t j = k + 2; j < p.words.size() && !moreHeads; ++j) {
      moreHeads = wholeKind(p.words[j].text).has_value() && !qualifierWord(normalizeLabel(p.words[j].text));
    }
  }
  if (auto k = moreHeads ? std::nullopt : wholeKind(p.text())) {
    cells.push_back(HeaderCell{*k, p.x0, p.x1, true, index});
    return;
  }
  std::vector<HeaderCell> split;
  double pendingX0 = p.x0;
  // A qualifier and the word it takes ("inkl. MwSt.") belong to the head before them; the words
  // after those can head columns of their own again (heads of narrow columns run together:
  // "Preis inkl. MwSt. Rabatt % Summe").
  int qualified = 0;
  for (const auto& w : p.words) {
    std::string n = normalizeLabel(w.text);
    if (qualified > 0) --qualified;
    if (!split.empty() && qualifierWord(n)) qualified = 2;
    std::optional<std::string> k = qualified > 0 ? std::nullopt : wholeKind(w.text);
    // A percent sign after a head is that head's unit ("Rabatt %", "USt. %"), no rate column of
    // its own.
    if (k == std::optional<std::string>("vat") && trimText(w.text) == "%" && !split.empty()) k.reset();
    // "netto" or "brutto" after a head says what it holds ("Einzelpreis netto", "Gesamt brutto"),
    // no column of its own.
    if (k && !split.empty() && (n == "netto" || n == "brutto" || n == "net" || n == "gross")) k.reset();
    if (k && (split.empty() || split.back().kind != *k)) {
      split.push_back(HeaderCell{*k, split.empty() ? pendingX0 : w.x0, w.x1, false, index});
    } else if (!split.empty()) {
      split.back().x1 = std::max(split.back().x1, w.x1);
    }
  }
  if (split.empty()) {
    auto k = classifyHeader(p.text());
    cells.push_back(HeaderCell{k.value_or(""), p.x0, p.x1, false, index});
    return;
  }
  split.back().x1 = std::max(split.back().x1, p.x1);
  cells.insert(cells.end(), split.begin(), split.end());
}

struct PositionedHeader {
  std::vector<HeaderCell> cells;
  std::map<std::string, std::size_t> columns;  // kind -> cell
  std::vector<std::size_t> items;
  std::size_t lastRow = 0;  // row list position of the header's last row
};

// A header row, or a header written over two lines (the second without numbers) whose texts
// are joined where they lie above each other.
std::optional<PositionedHeader> positionedHeader(const GridIndex& grid, std::size_t r, bool twoRows) {
  const auto& rows = grid.rows();
  const auto& row = rows[r];
  if (!positionedRow(grid, row)) return std::nullopt;
  double size = rowSize(grid, row);
  std::vector<Phrase> phrases = phrasesOf(splitGluedHeads(wordsOf(grid, row)), size);
  std::vector<std::size_t> items = row;
  PositionedHeader h;
  std::vector<HeaderCell> cells;
  if (twoRows) {
    if (r + 1 >= rows.size()) return std::nullopt;
    const auto& next = rows[r + 1];
    const GridItem& a = grid.at(row.front());
    const GridItem& b = grid.at(next.front());
    if (!positionedRow(grid, next) || b.area != a.area || b.gy != a.gy + 1) return std::nullopt;
    std::vector<Word> lowerWords = splitGluedHeads(wordsOf(grid, next));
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
      if (!used[k]) cellsOfPhrase(lower[k], joined.size() + k, all);
    }
    cells = std::move(all);
    items.insert(items.end(), next.begin(), next.end());
    h.lastRow = r + 1;
  } else {
    for (std::size_t p = 0; p < phrases.size(); ++p) cellsOfPhrase(phrases[p], p, cells);
    h.lastRow = r;
  }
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
      if (pass == 0 && !cells[c].strong) continue;
      h.columns[cells[c].kind] = c;
    }
  }
  std::vector<HeaderCell> kept;
  std::map<std::string, std::size_t> columns;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    HeaderCell cell = cells[c];
    bool chosen = !cell.kind.empty() && h.columns.at(cell.kind) == c;
    if (!chosen && !cell.kind.empty()) {
      cell.alsoName = cell.kind == "name";
      cell.alsoPrice = cell.kind == "price";
      cell.kind.clear();
      if (!cell.strong && !kept.empty() && kept.back().phrase == cell.phrase) {
        kept.back().x1 = std::max(kept.back().x1, cell.x1);
        continue;
      }
    }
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

std::optional<std::size_t> cellOf(const Word& w, const std::vector<HeaderCell>& cells) {
  std::optional<std::size_t> best;
  double bestOverlap = 0;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    double overlap = std::min(w.x1, cells[c].x1) - std::max(w.x0, cells[c].x0);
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
  // Words run on from the start of their column. A word in the gap after a column of numbers
  // (the position, a quantity, an article number under a head no column word names, "Art.")
  // belongs to the item's text when that column follows: its head stands centred over the column
  // while the text starts at the column's left edge.
  for (std::size_t c = 0; c < cells.size(); ++c) {
    if (cells[c].x0 <= w.x0) best = c;
  }
  if (best && *best + 1 < cells.size() && cells[*best].x1 < w.x0 && cells[*best + 1].kind == "name") {
    const std::string& kind = cells[*best].kind;
    // A unit word after the quantity's column stays the quantity's ("2   Stk.").
    const bool unitOfQuantity = kind == "qty" && normalizeUnit(w.text).has_value();
    if (!unitOfQuantity &&
        (kind.empty() || kind == "pos" || kind == "qty" || kind == "price" || kind == "total" || kind == "vat")) {
      return *best + 1;
    }
  }
  if (!best && !cells.empty() && cells.front().kind == "name") return std::size_t{0};
  return best;
}

// The cells of a row's words. A word under no header cell belongs with the words it is written
// with ("19" of "19 % VAT (S)", a unit after its quantity): the cell of its phrase where one of
// them lies under a header cell; other words go by alignment.
//
// With `splitAtHeads`, numbers first in a phrase that end before the head of their phrase's
// column begins (spreadsheets set heads left and numbers right, so a number ends a few points
// before the next column's head: "6 180,00 €" under "Stunden" and "Satz", "1,35 € B" under
// "Preis" and a rate letter's head) go to the column whose head starts left of them. Whether that
// reading is right only the row's arithmetic tells (an amount with a space between its thousands,
// "1 250,00 €", is one number).
std::vector<std::optional<std::size_t>> cellsOf(const std::vector<Word>& words, const std::vector<HeaderCell>& cells,
                                                double size, bool splitAtHeads = false) {
  std::vector<std::optional<std::size_t>> out(words.size());
  std::vector<bool> overlapping(words.size(), false);
  for (std::size_t k = 0; k < words.size(); ++k) {
    for (const auto& c : cells) {
      if (std::min(words[k].x1, c.x1) - std::max(words[k].x0, c.x0) > 0) overlapping[k] = true;
    }
    if (overlapping[k]) out[k] = cellOf(words[k], cells);
  }
  std::size_t start = 0;
  for (std::size_t k = 0; k <= words.size(); ++k) {
    bool phraseEnds = k == words.size() || (k > start && words[k].x0 - words[k - 1].x1 > 0.6 * size);
    if (!phraseEnds || k == start) continue;
    // A phrase that starts with its number ("19 % VAT (S)", "100 Stk") is one value, and a
    // number within a text belongs to the text before it ("Beans 1kg (1"); in a label before its
    // number ("Rabatt 5 %") the words go by their own place. So do the words of a phrase that lie
    // under the headers of two columns: an amount set right against the text after it ("637,50 €
    // Wartung Praxisnetz" under "Betrag" and "Leistung").
    bool numberFirst = numericWord(words[start].text);
    std::optional<std::size_t> phraseCell;
    for (std::size_t j = start; j < k && numberFirst; ++j) {
      if (!out[j]) continue;
      if (!phraseCell) phraseCell = out[j];
      if (*out[j] != *phraseCell && cells[*out[j]].kind != cells[*phraseCell].kind) {
        numberFirst = false;
        phraseCell.reset();
      }
    }
    // Numbers in front of a text that stand left of the text's column (an amount set right
    // against the text after it, "39,60 € Netzwerkkabel") are no part of the text: they go by
    // their alignment. So do those in front of an article number ("1 10400", the position).
    std::size_t from = start;
    if (phraseCell && (cells[*phraseCell].kind == "name" || cells[*phraseCell].kind == "itemid")) {
      while (from < k && !overlapping[from] && numericWord(words[from].text) &&
             words[from].x1 <= cells[*phraseCell].x0) {
        out[from] = cellOf(words[from], cells);
        ++from;
      }
    }
    if (splitAtHeads && phraseCell && from == start) {
      const std::string& kind = cells[*phraseCell].kind;
      auto valueKind = [](const std::string& k) { return k.empty() || k == "qty" || k == "price" || k == "total"; };
      std::size_t j = from;
      while (j + 1 < k && !overlapping[j] && numericWord(words[j].text) && words[j].x1 <= cells[*phraseCell].x0 &&
             (valueKind(kind) || kind == "vat")) {
        std::optional<std::size_t> left;
        for (std::size_t c = 0; c < cells.size(); ++c) {
          if (cells[c].x0 <= words[j].x0) left = c;
        }
        if (!left || *left == *phraseCell || !valueKind(cells[*left].kind)) break;
        out[j] = left;
        ++j;
      }
      from = j;
    }
    std::optional<std::size_t> before;  // the cell of the last word under a header so far
    for (std::size_t j = from; j < k; ++j) {
      if (overlapping[j]) {
        before = out[j];
        continue;
      }
      if (phraseCell) {
        out[j] = phraseCell;
      } else if (before && numericWord(words[j].text)) {
        out[j] = before;
      } else {
        out[j] = cellOf(words[j], cells);
        // A number within the item's text ("Notebook 14 Zoll") stays with the words before it.
        if (out[j] && cells[*out[j]].kind == "name" && !numericWord(words[j].text)) before = out[j];
        // A number under no head, between a head set left and one set right ("3" right-aligned
        // in a wide column under "Anzahl" set left): read also as the column whose head starts
        // left of it; the row's arithmetic decides.
        if (splitAtHeads && !phraseCell && numericWord(words[j].text) && k - start == 1) {
          std::optional<std::size_t> left;
          for (std::size_t c = 0; c < cells.size(); ++c) {
            if (cells[c].x1 <= words[j].x0) left = c;
          }
          if (left && (cells[*left].kind == "qty" || cells[*left].kind == "price" || cells[*left].kind == "total")) {
            out[j] = left;
          }
        }
      }
    }
    // The end of an item's text run on under the next column's head ("(Nachlieferung" reaching
    // under "Menge", as a sheet clips a text at the next filled cell): a word without digits
    // right after the text's words, starting left of the head it reaches under, is the text's.
    for (std::size_t j = start + 1; j < k; ++j) {
      if (!out[j - 1] || !out[j] || *out[j] == *out[j - 1] || cells[*out[j - 1]].kind != "name") continue;
      const std::string& kind = cells[*out[j]].kind;
      const std::string& t = words[j].text;
      const bool digit = std::any_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (!digit && words[j].x0 < cells[*out[j]].x0 - 1 &&
          (kind == "qty" || kind == "unit" || kind == "price" || kind == "total" || kind == "vat")) {
        out[j] = out[j - 1];
      }
    }
    // A currency sign set apart from its amount ("348,00 €") belongs to that amount's cell,
    // wherever its own place would put it.
    for (std::size_t j = start + 1; j < k; ++j) {
      const std::string t = trimText(words[j].text);
      if ((t == "€" || t == "EUR" || t == "$" || t == "£" || t == "CHF") && !overlapping[j] && out[j - 1] &&
          startsWithDigit(trimText(words[j - 1].text))) {
        out[j] = out[j - 1];
      }
    }
    start = k;
  }
  return out;
}

// The numbers of an item row found by arithmetic rather than by columns: two numbers whose
// product is a third one right of them (within a cent) are quantity, price and amount; the
// words left of them (but for the position number) name the item, a unit word after the
// quantity is its unit. Which factor is the quantity the header columns tell, else the one
// without a currency or more than two decimals. Nothing when no three numbers fit.
struct Anchor {
  std::string name, quantity, price, total;
  std::optional<std::string> unit;
  std::size_t quantityWord = 0, priceWord = 0, totalWord = 0;
};

std::optional<Anchor> anchorOf(const std::vector<Word>& words, const std::vector<HeaderCell>& cells,
                               const std::vector<std::optional<std::size_t>>& cellOfWord, bool needName = true) {
  struct Number {
    std::size_t word;       // the word that ends the number
    std::size_t first = 0;  // the word that starts it (before `word` for digit groups)
    invoice::Decimal value;
  };
  std::vector<Number> numbers;
  std::size_t plainNumbers = 0;
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (!numericWord(words[k].text) || words[k].text.find('%') != std::string::npos) continue;
    auto plain = parseGermanDecimal(words[k].text);
    if (!plain) continue;
    if (auto d = invoice::parseDecimal(*plain)) numbers.push_back(Number{k, k, *d});
    ++plainNumbers;
  }
  if (plainNumbers < 3 || plainNumbers > 12) return std::nullopt;
  // Thousands set apart by a space ("4 860,00", as spreadsheets export them in French or Swiss
  // notation): one to three digits followed, a space's width away, by groups of three, the last
  // with the decimals. Both readings stand; the row's arithmetic decides below.
  static const Regex leadGroup(R"(^[-−–]?\d{1,3}$)");
  static const Regex innerGroup(R"(^\d{3}$)");
  static const Regex lastGroup(R"(^\d{3}(?:[.,]\d{1,2})?(?:\s*(?:€|EUR|CHF))?$)");
  for (std::size_t k = 0; k + 1 < words.size(); ++k) {
    if (!leadGroup.test(words[k].text)) continue;
    const double digitWidth = (words[k].x1 - words[k].x0) / static_cast<double>(std::max<std::size_t>(
                                                                   1, words[k].text.size()));
    std::string joined = words[k].text;
    for (std::size_t j = k + 1; j < words.size(); ++j) {
      const double gap = words[j].x0 - words[j - 1].x1;
      if (gap < 0 || gap > 1.2 * digitWidth) break;
      if (!lastGroup.test(words[j].text)) break;
      joined += words[j].text;
      auto plain = parseGermanDecimal(joined);
      if (auto d = plain ? invoice::parseDecimal(*plain) : std::nullopt) numbers.push_back(Number{j, k, *d});
      if (!innerGroup.test(words[j].text)) break;
    }
  }
  std::stable_sort(numbers.begin(), numbers.end(),
                   [](const Number& a, const Number& b) { return a.word < b.word; });
  auto kindOf = [&](std::size_t word) {
    const auto& c = cellOfWord[word];
    return c ? cells[*c].kind : std::string();
  };
  // Of the triples that fit, the one that reads the most words: "4 860,00" one number where
  // 1 × 4 860,00 = 4 860,00, rather than 1 × 860,00 = 860,00 with the fours left over.
  std::optional<Anchor> best;
  std::size_t bestWords = 0;
  for (std::size_t c = numbers.size(); c-- > 2;) {
    for (std::size_t b = c; b-- > 1;) {
      if (numbers[b].word >= numbers[c].first) continue;
      for (std::size_t a = b; a-- > 0;) {
        const Number& x = numbers[a];
        const Number& y = numbers[b];
        if (x.word >= y.first) continue;
        if (x.value.isZero() || y.value.isZero()) continue;
        if (invoice::round2(x.value * y.value) != invoice::round2(numbers[c].value)) continue;
        if (!(numbers[c].value - invoice::round2(numbers[c].value)).isZero()) continue;
        const std::size_t read = (x.word - x.first) + (y.word - y.first) + (numbers[c].word - numbers[c].first) + 3;
        if (best && read <= bestWords) continue;
        const Number* q = &x;
        const Number* p = &y;
        auto priceLike = [&](const Number& n) {
          const std::string& t = words[n.word].text;
          return t.find("€") != std::string::npos || t.find(',') != std::string::npos || kindOf(n.word) == "price";
        };
        if (kindOf(x.word) == "price" || kindOf(y.word) == "qty" || (priceLike(x) && !priceLike(y))) std::swap(q, p);
        Anchor out;
        out.quantity = invoice::toPlain(q->value);
        out.price = invoice::toPlain(p->value);
        out.total = invoice::toPlain(numbers[c].value);
        out.quantityWord = q->word;
        out.priceWord = p->word;
        out.totalWord = numbers[c].word;
        if (q->word + 1 < words.size() && !numericWord(words[q->word + 1].text)) {
          out.unit = normalizeUnit(words[q->word + 1].text);
        }
        const std::size_t first = std::min(x.first, y.first);
        for (std::size_t k = 0; k < first; ++k) {
          if ((kindOf(k) == "pos" && numericWord(words[k].text)) || kindOf(k) == "itemid") continue;
          out.name += (out.name.empty() ? "" : " ") + words[k].text;
        }
        // The quantity first in the row ("15 Märkische Wanderungen 24,00 360,00"): the words
        // between it (and its unit) and the price name the item.
        if (!hasLetters(out.name, 2) && q == &x) {
          std::string between;
          for (std::size_t k = q->word + 1 + (out.unit ? 1 : 0); k < p->first; ++k) {
            between += (between.empty() ? "" : " ") + words[k].text;
          }
          if (hasLetters(between, 2)) out.name = std::move(between);
        }
        if (needName && !hasLetters(out.name, 2)) {
          if (!best) return std::nullopt;
          continue;
        }
        best = std::move(out);
        bestWords = read;
      }
    }
  }
  return best;
}

// Item rows of a table that runs over a page break can stand in the bottom or top tenth of a
// page, which the reader gives to the footer or header. Such rows join the table when they lie
// between its first and last line (by page and height), their words fall under its columns and
// their numbers fit quantity × price = amount; other text there (a page footer) stays out.
void addRowsOfPageMargins(const GridIndex& grid, const PositionedHeader& h, const LineTable& t,
                          std::vector<std::pair<double, double>> placeOf, std::vector<RecognizedLine>& lines) {
  if (lines.size() < 2 || placeOf.size() != lines.size()) return;
  const auto first = placeOf.front();
  const auto last = placeOf.back();
  if (first.first == last.first) return;
  bool added = false;
  for (const auto& row : grid.rows()) {
    const GridItem& head = grid.at(row.front());
    if (head.area == t.area || (head.area != "header" && head.area != "footer") || !positionedRow(grid, row)) continue;
    const auto place = std::make_pair(head.page.value_or(0), head.y.value_or(0));
    if (!(first < place && place < last)) continue;
    std::vector<Word> words = wordsOf(grid, row);
    const auto cellOfWord = cellsOf(words, h.cells, rowSize(grid, row));
    auto a = anchorOf(words, h.cells, cellOfWord);
    if (!a) continue;
    // The rate or rate code in the rate column, as on the table's other rows (also where it is
    // set right against the price).
    std::optional<std::string> rate, rateCode;
    for (bool split : {false, true}) {
      const auto cellOfVat = split ? cellsOf(words, h.cells, rowSize(grid, row), true) : cellOfWord;
      std::string vat;
      for (std::size_t k = 0; k < words.size(); ++k) {
        if (k == a->quantityWord || k == a->priceWord || k == a->totalWord) continue;
        if (cellOfVat[k] && h.cells[*cellOfVat[k]].kind == "vat") vat += (vat.empty() ? "" : " ") + words[k].text;
      }
      if (vat.empty()) continue;
      std::tie(rate, rateCode) = rateOrCode(vat, h.columns.count("vat") && h.cells[h.columns.at("vat")].rateCodes);
      if (rate || rateCode) break;
    }
    auto line = itemLine(0, a->name, QuantityValue{a->quantity, a->unit}, a->price, a->total, std::nullopt, t.qtyUnit,
                         rate, "");
    if (!line) continue;
    line->rateCode = rateCode;
    for (std::size_t i : row) line->sources.push_back(grid.at(i).id);
    std::size_t at = std::upper_bound(placeOf.begin(), placeOf.end(), place) - placeOf.begin();
    placeOf.insert(placeOf.begin() + static_cast<std::ptrdiff_t>(at), place);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(*line));
    added = true;
  }
  if (!added) return;
  for (std::size_t i = 0; i < lines.size(); ++i) lines[i].line.id = std::to_string(i + 1);
}

using CellOfWord = std::vector<std::optional<std::size_t>>;

// The rows under a header that its columns may explain: the first 120 positioned rows of the
// header's group and area below it, each handed to `visit` with its words and the header cell
// of each word.
template <class Visit>
void forRowsUnder(const GridIndex& grid, const PositionedHeader& h, Visit visit) {
  const auto& rows = grid.rows();
  const GridItem& first = grid.at(h.items.front());
  for (std::size_t r = h.lastRow + 1, scanned = 0; r < rows.size() && scanned < 120; ++r) {
    std::vector<std::size_t> items;
    for (std::size_t i : rows[r]) {
      if (grid.at(i).group == first.group && grid.at(i).area == first.area) items.push_back(i);
    }
    if (items.empty() || !positionedRow(grid, items)) continue;
    ++scanned;
    const std::vector<Word> words = wordsOf(grid, items);
    visit(words, cellsOf(words, h.cells, rowSize(grid, items)));
  }
}

// Header cells the column words do not name ("Entgelt", a word of another language) get their
// kind from the rows under them: where quantity × price = amount holds, the cells that hold the
// quantity, the price and the amount say which column is which. Only kinds the header lacks are
// given, each to the unnamed cell that most anchored rows agree on.
void learnColumnsFromRows(const GridIndex& grid, PositionedHeader& h) {
  std::map<std::string, std::map<std::size_t, int>> votes;  // kind -> cell -> rows
  std::map<std::size_t, std::vector<std::string>> unnamedTexts;  // cell without a kind -> its texts
  std::size_t anchored = 0;
  forRowsUnder(grid, h, [&](const std::vector<Word>& words, const CellOfWord& cellOfWord) {
    auto a = anchorOf(words, h.cells, cellOfWord);
    if (!a) return;
    const std::pair<const char*, std::size_t> roles[] = {
        {"qty", a->quantityWord}, {"price", a->priceWord}, {"total", a->totalWord}};
    for (const auto& [kind, word] : roles) {
      if (const auto& c = cellOfWord[word]) ++votes[kind][*c];
    }
    ++anchored;
    std::map<std::size_t, std::string> texts;
    for (std::size_t k = 0; k < words.size(); ++k) {
      const auto& c = cellOfWord[k];
      if (!c || !h.cells[*c].kind.empty()) continue;
      texts[*c] += (texts[*c].empty() ? "" : " ") + words[k].text;
    }
    for (auto& [c, text] : texts) unnamedTexts[c].push_back(std::move(text));
  });
  // A column the header does not name ("St") whose item rows hold rate codes or rates is the
  // rate column.
  if (!h.columns.count("vat")) {
    for (const auto& [c, texts] : unnamedTexts) {
      if (!h.cells[c].kind.empty() || !rateCodeColumn(texts, anchored)) continue;
      h.cells[c].kind = "vat";
      h.columns["vat"] = c;
      break;
    }
  }
  for (const char* kind : {"total", "price", "qty"}) {
    if (h.columns.count(kind) || !votes.count(kind)) continue;
    std::optional<std::size_t> best;
    int bestVotes = 0;
    for (const auto& [cell, n] : votes[kind]) {
      if (!h.cells[cell].kind.empty()) continue;
      if (n > bestVotes) {
        bestVotes = n;
        best = cell;
      }
    }
    if (!best) continue;
    h.cells[*best].kind = kind;
    h.columns[kind] = *best;
  }
}

// Of two heads that both name the item's text ("Artikel" and "Bezeichnung"), the text column is
// the one whose cells hold words; the other, whose cells hold one code each ("10400", "BR-4471"),
// holds the seller's article numbers. Decided on the rows whose numbers fit quantity × price =
// amount, all of which must agree.
void nameColumnByContent(const GridIndex& grid, PositionedHeader& h) {
  if (!h.columns.count("name")) return;
  const std::size_t name = h.columns.at("name");
  std::optional<std::size_t> other;
  for (std::size_t c = 0; c < h.cells.size() && !other; ++c) {
    if (h.cells[c].alsoName && h.cells[c].kind.empty()) other = c;
  }
  if (!other) return;
  int anchored = 0, agreeing = 0;
  forRowsUnder(grid, h, [&](const std::vector<Word>& words, const CellOfWord& cellOfWord) {
    if (!anchorOf(words, h.cells, cellOfWord, false)) return;
    ++anchored;
    std::string named, unnamed;
    for (std::size_t k = 0; k < words.size(); ++k) {
      if (cellOfWord[k] == name) named += (named.empty() ? "" : " ") + words[k].text;
      if (cellOfWord[k] == other) unnamed += (unnamed.empty() ? "" : " ") + words[k].text;
    }
    if (articleCode(named) && !articleCode(unnamed) && hasLetters(unnamed, 3)) ++agreeing;
  });
  if (anchored == 0 || agreeing != anchored) return;
  h.cells[*other].kind = "name";
  h.cells[name].kind = "itemid";
  h.columns["name"] = *other;
  h.columns["itemid"] = name;
}

// A rate code as tables print it in a column of its own: one capital letter or digit, perhaps
// with a second one or a star ("A", "B", "2", "AE", "B*").
bool rateCodeWord(const std::string& t) {
  if (t.empty() || t.size() > 2) return false;
  auto capitalOrDigit = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  return capitalOrDigit(t[0]) && (t.size() == 1 || t[1] == '*' || capitalOrDigit(t[1]));
}

// A column of rate codes found by its place where no unnamed head cell of its own holds it (see
// learnColumnsFromRows): its head run together with the next one ("St Betrag"), or none. On the
// rows whose numbers fit quantity × price = amount, one code right of the item's text and apart
// from those numbers and the unit, in the same place on two thirds of such rows at least (and two
// at least), at most four different ones. That place becomes the rate column: the unnamed cell
// over it, the part of a cell whose head begins over it, or a cell of its own where no head stands
// over it. Its digits are codes as its letters are ("1", "2"; no rates of 1 or 2 %): they get
// their rates from the totals block later, where the stated taxes fit them.
void learnRateCodeColumn(const GridIndex& grid, PositionedHeader& h) {
  if (h.columns.count("vat")) return;
  int anchored = 0;
  std::vector<std::pair<double, double>> places;
  std::set<std::string> distinct;
  forRowsUnder(grid, h, [&](const std::vector<Word>& words, const CellOfWord& cellOfWord) {
    auto a = anchorOf(words, h.cells, cellOfWord);
    if (!a) return;
    ++anchored;
    std::optional<std::size_t> code;
    int codes = 0;
    for (std::size_t k = std::min(a->quantityWord, a->priceWord) + 1; k < words.size(); ++k) {
      if (k == a->quantityWord || k == a->priceWord || k == a->totalWord || k == a->quantityWord + 1) continue;
      if (!rateCodeWord(words[k].text)) continue;
      const std::string kind = cellOfWord[k] ? h.cells[*cellOfWord[k]].kind : std::string();
      if (kind == "name" || kind == "pos" || kind == "unit" || kind == "category") continue;
      code = k;
      ++codes;
    }
    if (codes == 1) {
      places.emplace_back(words[*code].x0, words[*code].x1);
      distinct.insert(words[*code].text);
    }
  });
  if (places.size() < 2 || 3 * places.size() < 2 * static_cast<std::size_t>(anchored) || distinct.size() > 4) return;
  double x0 = places.front().first, x1 = places.front().second;
  for (const auto& [a, b] : places) {
    // The codes of one column overlap each other.
    if (a >= x1 || b <= x0) return;
    x0 = std::min(x0, a);
    x1 = std::max(x1, b);
  }
  std::vector<std::size_t> over;
  for (std::size_t c = 0; c < h.cells.size(); ++c) {
    if (std::min(x1, h.cells[c].x1) - std::max(x0, h.cells[c].x0) > 0) over.push_back(c);
  }
  if (over.size() > 1) return;
  if (over.empty()) {
    h.cells.push_back(HeaderCell{"vat", x0, x1, false, h.cells.size()});
  } else if (h.cells[over.front()].kind.empty()) {
    h.cells[over.front()].kind = "vat";
  } else {
    const HeaderCell cell = h.cells[over.front()];
    // A cell of another column over the codes: split off where its first head word ends, when
    // that word stands over the codes and more words follow; or where the codes end, when its
    // words begin right of them.
    std::vector<Word> headWords;
    for (const auto& w : wordsOf(grid, h.items)) {
      if (w.x0 >= cell.x0 - 0.5 && w.x1 <= cell.x1 + 0.5) headWords.push_back(w);
    }
    if (headWords.empty()) return;
    if (headWords.front().x0 >= x1) {
      h.cells[over.front()].x0 = std::max(cell.x0, x1);
      h.cells.push_back(HeaderCell{"vat", x0, x1, false, h.cells.size()});
    } else if (headWords.size() >= 2 && headWords.front().x1 > x0 && headWords[1].x0 >= x1) {
      h.cells[over.front()].x0 = headWords[1].x0;
      h.cells.push_back(HeaderCell{"vat", cell.x0, std::max(x1, headWords.front().x1), false, h.cells.size()});
    } else {
      return;
    }
  }
  std::stable_sort(h.cells.begin(), h.cells.end(),
                   [](const HeaderCell& a, const HeaderCell& b) { return a.x0 < b.x0; });
  h.columns.clear();
  for (std::size_t c = 0; c < h.cells.size(); ++c) {
    if (!h.cells[c].kind.empty()) h.columns[h.cells[c].kind] = c;
  }
  h.cells[h.columns.at("vat")].rateCodes = true;
}

// Whether a row's quantity, price and amount columns hold numbers with quantity × price = amount.
bool consistentColumns(std::map<std::string, std::string>& cols) {
  if (cols["qty"].empty() || cols["price"].empty() || cols["total"].empty()) return false;
  auto qty = readQuantity(cols["qty"]);
  auto price = amountOfText(cols["price"]);
  auto total = amountOfText(cols["total"]);
  if (!qty || !price || !total) return false;
  auto q = invoice::parseDecimal(qty->quantity);
  auto p = invoice::parseDecimal(*price);
  auto t = invoice::parseDecimal(*total);
  return q && p && t && invoice::round2(*q * *p) == invoice::round2(*t);
}

// Of two heads that both name a price ("Listenpreis" and "Nettopreis" beside "Rabatt %"), the
// item's price is the column for which quantity × price = amount holds; the other one, with the
// discount, explains how that price came about. The other column takes the price's place when it
// alone fits on some row under the header and the first one alone fits on none (on rows without
// a discount both prices are one and decide nothing).
void priceColumnByArithmetic(const GridIndex& grid, PositionedHeader& h) {
  if (!h.columns.count("price") || !h.columns.count("qty") || !h.columns.count("total")) return;
  const std::size_t price = h.columns.at("price");
  std::optional<std::size_t> other;
  for (std::size_t c = 0; c < h.cells.size() && !other; ++c) {
    if (h.cells[c].alsoPrice && h.cells[c].kind.empty()) other = c;
  }
  if (!other) return;
  int priceAlone = 0, otherAlone = 0;
  forRowsUnder(grid, h, [&](const std::vector<Word>& words, const CellOfWord& cellOfWord) {
    std::map<std::size_t, std::string> texts;
    for (std::size_t k = 0; k < words.size(); ++k) {
      if (const auto& c = cellOfWord[k]) texts[*c] += (texts[*c].empty() ? "" : " ") + words[k].text;
    }
    std::map<std::string, std::string> cols = {{"qty", texts[h.columns.at("qty")]},
                                               {"total", texts[h.columns.at("total")]}};
    cols["price"] = texts[price];
    const bool first = consistentColumns(cols);
    cols["price"] = texts[*other];
    const bool second = consistentColumns(cols);
    if (first && !second) ++priceAlone;
    if (second && !first) ++otherAlone;
  });
  if (priceAlone > 0 || otherAlone == 0) return;
  h.cells[price].kind.clear();
  h.cells[price].alsoPrice = true;
  h.cells[*other].kind = "price";
  h.cells[*other].alsoPrice = false;
  h.columns["price"] = *other;
}

// Whether row `r` of the grid lies on a later page than the table's last row read (at
// `previousGy`, from row `from` on) with only page furniture between them in the table's group:
// page numbers and the table's header repeated (empty lines are no rows).
bool continuesOnLaterPage(const GridIndex& grid, const LineTable& t, const std::set<std::string>& headTexts,
                          std::size_t from, std::size_t r, double previousGy) {
  const auto& rows = grid.rows();
  auto inTable = [&](std::size_t row) {
    std::vector<std::size_t> items;
    for (std::size_t i : rows[row]) {
      if (grid.at(i).group == t.group && grid.at(i).area == t.area) items.push_back(i);
    }
    return items;
  };
  const double page = grid.at(rows[r].front()).page.value_or(0);
  for (std::size_t k = r; k-- > from;) {
    const auto items = inTable(k);
    if (items.empty()) continue;
    if (grid.at(items.front()).gy <= previousGy) return grid.at(items.front()).page.value_or(0) < page;
    const std::string text = rowText(grid, items);
    if (!isPageMark(text) && !headTexts.count(text)) return false;
  }
  return false;
}

// A text longer than its cell reaches the reader whole and runs into the number of the next
// column ("Auswertung und Berich9,5" under "Tätigkeit" and "Std."): a word whose letters end
// where a number starts, that number under the head of a number's column and the letters
// starting left of it, is the two, parted where the number starts (its share of the word's width by its
// letters). So are two amounts that touch, each under a head of its own ("144,50289,00" of a
// price filling its cell beside the amount). Whether that reading is right only the row's
// arithmetic tells.
std::vector<Word> partTextFromNumber(const std::vector<Word>& words, const std::vector<HeaderCell>& cells) {
  std::vector<Word> out;
  for (const auto& w : words) {
    std::optional<std::size_t> at;
    for (std::size_t i = 1; i < w.text.size(); ++i) {
      const unsigned char before = static_cast<unsigned char>(w.text[i - 1]);
      const bool letterBefore = std::isalpha(before) || before >= 0x80;
      if (letterBefore && std::isdigit(static_cast<unsigned char>(w.text[i]))) {
        at = i;
        break;
      }
    }
    bool twoAmounts = false;
    if (!at) {
      // Two amounts that touch ("144,50289,00"): the first ends two digits after its decimal
      // sign.
      for (std::size_t i = 1; i + 3 < w.text.size() && !at; ++i) {
        const char sign = w.text[i];
        if ((sign != ',' && sign != '.') || !std::isdigit(static_cast<unsigned char>(w.text[i - 1])) ||
            !std::isdigit(static_cast<unsigned char>(w.text[i + 1])) ||
            !std::isdigit(static_cast<unsigned char>(w.text[i + 2])) ||
            !std::isdigit(static_cast<unsigned char>(w.text[i + 3]))) {
          continue;
        }
        if (amountOfText(w.text.substr(0, i + 3)) && amountOfText(w.text.substr(i + 3)) &&
            w.text.find_first_of(",.", i + 3) != std::string::npos) {
          at = i + 3;
          twoAmounts = true;
        }
      }
    }
    if (!at || !amountOfText(w.text.substr(*at)) || (!twoAmounts && !hasLetters(w.text.substr(0, *at), 3))) {
      out.push_back(w);
      continue;
    }
    const double letters = static_cast<double>(utf8::countScalars(w.text));
    const double x = w.x0 + (w.x1 - w.x0) * static_cast<double>(utf8::countScalars(w.text.substr(0, *at))) / letters;
    Word text{w.text.substr(0, *at), w.x0, x, w.item}, number{w.text.substr(*at), x, w.x1, w.item};
    const auto numberCell = cellOf(number, cells);
    const bool numberColumn = numberCell && (cells[*numberCell].kind == "qty" || cells[*numberCell].kind == "price" ||
                                             cells[*numberCell].kind == "total");
    // The text starts left of the number's column (in its own, or in the gap before the next);
    // of two amounts, the first stands under another column's head.
    const auto firstCell = twoAmounts ? cellOf(text, cells) : std::nullopt;
    if (!numberColumn || text.x0 >= cells[*numberCell].x0 || (twoAmounts && (!firstCell || *firstCell == *numberCell))) {
      out.push_back(w);
      continue;
    }
    out.push_back(std::move(text));
    out.push_back(std::move(number));
  }
  return out;
}

// A position number or quantity set right against the item's text set left in a Word table
// without cell margins reaches the reader glued to it ("12Weißbier", "1Heckenschnitt"): a word
// that starts with a number under the head of the position's or the quantity's column and whose
// letters reach into the item's text column is the two, parted where the letters start.
std::vector<Word> partLeadingNumber(const std::vector<Word>& words, const std::vector<HeaderCell>& cells) {
  std::vector<Word> out;
  for (const auto& w : words) {
    std::size_t at = 0;
    while (at < w.text.size() && std::isdigit(static_cast<unsigned char>(w.text[at]))) ++at;
    const unsigned char next = at < w.text.size() ? static_cast<unsigned char>(w.text[at]) : 0;
    if (at == 0 || at == w.text.size() || !(std::isalpha(next) || next >= 0x80) ||
        !hasLetters(w.text.substr(at), 3)) {
      out.push_back(w);
      continue;
    }
    const double letters = static_cast<double>(utf8::countScalars(w.text));
    const double x = w.x0 + (w.x1 - w.x0) * static_cast<double>(at) / letters;
    Word number{w.text.substr(0, at), w.x0, x, w.item}, text{w.text.substr(at), x, w.x1, w.item};
    const auto numberCell = cellOf(number, cells), textCell = cellOf(text, cells);
    const bool counted = numberCell && (cells[*numberCell].kind == "pos" || cells[*numberCell].kind == "qty");
    if (!counted || !textCell || cells[*textCell].kind != "name" || w.x0 >= cells[*textCell].x0) {
      out.push_back(w);
      continue;
    }
    out.push_back(std::move(number));
    out.push_back(std::move(text));
  }
  return out;
}

LineReading readPositionedTable(const GridIndex& grid, const PositionedHeader& h) {
  LineReading out;
  LineTable t;
  t.header = h.items;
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
  const int needed = std::min(2, kindsWithValues);
  // The amount column says it holds the amounts with VAT ("Gesamt brutto", "Total incl. VAT").
  bool grossAmounts = false;
  if (h.columns.count("total")) {
    const HeaderCell& c = h.cells[h.columns.at("total")];
    std::string head;
    for (const auto& w : wordsOf(grid, h.items)) {
      if (w.x1 > c.x0 && w.x0 < c.x1) head += normalizeLabel(w.text);
    }
    static const Regex grossWord(R"(brutto|gross|inkl|incl|ttc|withvat|mitust|mitmwst)");
    grossAmounts = grossWord.test(head);
  }

  struct Pending {
    std::string name;
    std::vector<std::string> sources;
    double gy;
  };
  std::vector<Pending> pending;  // rows of text only, not yet given to a line
  double lastLineGy = 0;
  std::string lastUnitText;  // the unit column's text of the last line
  // Text rows go to the line above; after the last line only those that follow it closely.
  auto flush = [&](bool atEnd) {
    if (!out.lines.empty()) {
      auto& prev = out.lines.back();
      double gy = lastLineGy;
      for (const auto& p : pending) {
        if (atEnd && p.gy - gy > 1) break;
        bool directlyBelow = p.gy - gy <= 1;
        gy = p.gy;
        if (p.name.empty()) continue;
        // An item named only by its article code ("ZS997") is described by the text under it.
        bool codeName = prev.line.name.find(' ') == std::string::npos &&
                        std::any_of(prev.line.name.begin(), prev.line.name.end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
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

  std::vector<std::pair<double, double>> placeOf;  // page and y of each line's row
  auto placeOfRow = [&](const std::vector<std::size_t>& row) {
    const GridItem& i = grid.at(row.front());
    return std::make_pair(i.page.value_or(0), i.y.value_or(0));
  };
  SumRows sumRows;
  double previousGy = grid.at(grid.rows()[h.lastRow].front()).gy;
  const auto& rows = grid.rows();
  // The texts of the header's rows (a header over two lines, "Einzelpreis" over "netto"), each
  // repeated at the top of a later page the table runs over.
  std::set<std::string> headTexts;
  for (std::size_t r = grid.rowOf(h.items.front()); r <= h.lastRow && r < rows.size(); ++r) {
    headTexts.insert(rowText(grid, rows[r]));
  }
  std::size_t startRow = h.lastRow + 1;
  // A header in the top margin of a page (which the reader gives to the page header) with
  // nothing more of that margin on its page heads the rows in the body below it.
  if (t.area != "body") {
    const GridItem& last = grid.at(rows[h.lastRow].front());
    auto samePage = [&](const GridItem& i) { return i.page.value_or(0) == last.page.value_or(0); };
    bool more = false;
    for (std::size_t r = h.lastRow + 1; r < rows.size() && !more; ++r) {
      const GridItem& i = grid.at(rows[r].front());
      more = i.area == t.area && samePage(i);
    }
    for (std::size_t r = 0; r < rows.size() && !more; ++r) {
      const GridItem& i = grid.at(rows[r].front());
      if (i.area != "body" || !samePage(i) || i.y.value_or(0) <= last.y.value_or(0)) continue;
      t.area = i.area;
      t.group = i.group;
      t.loose = t.group.size() >= 2 && t.group.compare(t.group.size() - 2, 2, ":p") == 0;
      t.headerGy = i.gy - 1;
      previousGy = i.gy - 1;
      startRow = r;
      break;
    }
  }
  double lastRead = previousGy;
  for (std::size_t r = startRow; r < rows.size(); ++r) {
    std::vector<std::size_t> items;
    for (std::size_t i : rows[r]) {
      if (grid.at(i).group == t.group && grid.at(i).area == t.area) items.push_back(i);
    }
    if (items.empty()) continue;
    double gy = grid.at(items.front()).gy;
    // A page's number under or over the table ("Seite 1 von 2") is passed over.
    if (isPageMark(rowText(grid, items))) continue;
    // The bottom of one page and the top of the next are no gap in the table: a row with
    // numbers (an item, a carry-over) on a later page than the last row read follows right after
    // it when only page furniture lies between them (empty lines, page numbers, the table's
    // header repeated), and so does the header repeated. Other text alone at the head of the
    // next page is no sign of the table.
    if (gy - previousGy > 1 &&
        (hasDigit(rowText(grid, items)) || headTexts.count(rowText(grid, items))) &&
        continuesOnLaterPage(grid, t, headTexts, startRow, r, previousGy)) {
      previousGy = gy - 1;
    }
    std::vector<Word> words =
        positionedRow(grid, items) ? partLeadingNumber(wordsOf(grid, items), h.cells) : std::vector<Word>{};
    std::map<std::string, std::string> cols;
    std::set<std::size_t> nameItems;
    // Pieces that touch are parts of one word, as the reader joins them in a line's text ("m"
    // and a raised "2" of "m²" set as a superscript).
    const double touching = 0.05 * rowSize(grid, items);
    auto columnTexts = [&](const std::vector<std::optional<std::size_t>>& cellOfWord) {
      cols.clear();
      nameItems.clear();
      std::map<std::string, double> lastEnd;
      for (std::size_t k = 0; k < words.size(); ++k) {
        const Word& w = words[k];
        const auto& c = cellOfWord[k];
        if (!c || h.cells[*c].kind.empty()) continue;
        const std::string& kind = h.cells[*c].kind;
        std::string& text = cols[kind];
        auto end = lastEnd.find(kind);
        const bool joined = end != lastEnd.end() && w.x0 - end->second <= touching;
        text += (text.empty() || joined ? "" : " ") + w.text;
        lastEnd[kind] = w.x1;
        if (kind == "name") nameItems.insert(w.item);
      }
    };
    auto cellOfWord = cellsOf(words, h.cells, rowSize(grid, items));
    columnTexts(cellOfWord);
    // Numbers set right against the next column's head are read as their own column's where
    // quantity × price = amount holds only so.
    if (auto split = cellsOf(words, h.cells, rowSize(grid, items), true); split != cellOfWord) {
      auto plain = std::move(cols);
      columnTexts(split);
      if (!consistentColumns(cols) || consistentColumns(plain)) {
        cols = std::move(plain);
        columnTexts(cellOfWord);
      } else {
        cellOfWord = std::move(split);
      }
    }
    if (!consistentColumns(cols)) {
      std::vector<Word> parted = partTextFromNumber(words, h.cells);
      if (parted.size() != words.size()) {
        std::swap(words, parted);
        auto plain = std::move(cols);
        auto partedCells = cellsOf(words, h.cells, rowSize(grid, items));
        columnTexts(partedCells);
        if (consistentColumns(cols)) {
          cellOfWord = std::move(partedCells);
        } else {
          std::swap(words, parted);
          cols = std::move(plain);
        }
      }
    }
    // A quantity glued to its unit ("4m", "2Std") stands under the unit's head when the number
    // is set right and the unit left: it is the quantity with its unit.
    if (trimText(cols["qty"]).empty() && !cols["unit"].empty() && !normalizeUnit(cols["unit"]) &&
        quantityWithUnit(cols["unit"])) {
      cols["qty"] = std::exchange(cols["unit"], std::string());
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
    // A sum printed before its label ("805,75 € Rechnungsbetrag").
    if (!end && startsWithDigit(trimText(grid.at(items.front()).text))) {
      auto lead = leadingAmount(grid.at(items.front()).text);
      end = lead && tableEnd().test(normalizeLabel(lead->second));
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
    // A tax row that does not start with a sum word ("enthaltene MwSt. 19 % 0,95", "incl. 20 %
    // VAT"): a tax word and a percentage, in a row without a quantity or price that is no item by
    // its arithmetic either.
    if (!end && !out.lines.empty() && !readQuantity(cols["qty"]) && !amountOfText(cols["price"])) {
      std::string all;
      for (const auto& w : words) all += w.text + " ";
      end = taxRowText(all) && !anchorOf(words, h.cells, cellOfWord, false);
      // A tax word alone with its amount ("Tax  $0.00", "VAT  20.00") is a sums row, also where
      // it stands in the text column.
      static const Regex taxWordAlone("^(?:tax|taxes|salestax|vat|mwst|ust|tva|btw|iva|gst)$");
      end = end || taxWordAlone.test(normalizeLabel(cols["name"]));
    }
    if (!end && gy - previousGy > 2) end = true;
    const bool rowDigits = std::any_of(words.begin(), words.end(), [](const Word& w) {
      return std::any_of(w.text.begin(), w.text.end(), [](char c) { return c >= '0' && c <= '9'; });
    });
    // A header written over three or more lines ("VK-Preis" / "ohne" / "MwSt."): a row without
    // digits right under the header, before any item, that would end the table continues it.
    if (end && !words.empty() && out.lines.empty() && !rowDigits && gy - previousGy <= 1) {
      headTexts.insert(rowText(grid, items));
      previousGy = gy;
      lastRead = gy;
      continue;
    }
    // The header of another table below the items (allowances, the VAT breakdown, payment terms):
    // a row without digits whose phrases name at least two columns. The table's own header
    // repeated (after a page break) is passed over.
    // Its own header is known again whatever its words ("Gesamt" heading the amount is also a
    // sum word).
    bool repeatedHeader = !out.lines.empty() && !rowDigits && headTexts.count(rowText(grid, items));
    if (!end && !out.lines.empty() && !repeatedHeader) {
      if (!rowDigits) {
        int named = 0;
        for (const auto& p : phrasesOf(words, rowSize(grid, items))) {
          if (wholeKind(p.text()) || classifyHeader(p.text())) ++named;
        }
        // The head of a VAT breakdown ("Base HT | Taux | Montant TVA", "Btw % | Grondslag |
        // Btw-bedrag", "VAT Rate | Net | VAT"): a word for the base beside one for the tax or its rate.
        static const Regex baseWord(
            R"(\b(?:base|basis|grondslag|bemessungsgrundlage|taxable|nettobetrag|net|netto|ht)\b)", true);
        static const Regex taxWord(R"(\b(?:tva|vat|mwst|ust|btw|steuer|tax|taux|rate|satz|%))", true);
        std::string words;
        for (std::size_t i : items) words += grid.at(i).text + " ";
        const bool breakdownHead = baseWord.test(words) && taxWord.test(words);
        if (named >= 2 || breakdownHead) {
          repeatedHeader = headTexts.count(rowText(grid, items)) > 0;
          end = !repeatedHeader;
        }
      }
    }
    // The table goes on under its header repeated on the next page, however far below the
    // last row before it.
    if (repeatedHeader) {
      previousGy = gy;
      continue;
    }
    // A sum row whose amount is the sum of the lines so far ends the table unless items follow:
    // then it was a subtotal or a carry-over ("Übertrag") between them.
    if (end && !out.lines.empty() && !words.empty() && gy - previousGy <= 2) {
      // The lines since the last sum row (a subtotal), or all so far (a carry-over restated).
      auto tv = cols["total"].empty() ? std::nullopt : amountOfText(cols["total"]);
      // Set right at the table's edge, under another column (a VAT column per line), the sum
      // row's one amount.
      if (!tv && words.size() >= 2) {
        std::optional<std::string> only;
        int amounts = 0;
        for (const auto& w : words) {
          if (auto a = hasDigit(w.text) ? amountOfText(w.text) : std::nullopt) {
            only = a;
            ++amounts;
          }
        }
        if (amounts == 1) tv = only;
      }
      if (tv && sumRows.sums(out.lines, *tv, true)) {
        std::vector<std::string> sources;
        for (std::size_t i : items) sources.push_back(grid.at(i).id);
        flush(true);
        // The first of several sum rows in a row is where the table ends.
        sumRows.sumRow(out.lines, placeOf, lastRead, StatedAmount{*tv, sources, std::nullopt}, gy);
        previousGy = gy;
        continue;
      }
    }
    if (end) break;
    const double readBefore = lastRead;
    previousGy = gy;
    lastRead = gy;
    // A row under an item whose only numbers are dates (the billing period, a travel date) is
    // text under that item, whatever columns its words reach into.
    if (!out.lines.empty() && !words.empty()) {
      std::string all;
      for (std::size_t i : items) all += (all.empty() ? "" : " ") + grid.at(i).text;
      if (hasDigit(all) && !hasDigit(withoutDates(all))) {
        std::vector<std::string> textSources;
        for (std::size_t i : items) textSources.push_back(grid.at(i).id);
        pending.push_back(Pending{trimText(all), textSources, gy});
        continue;
      }
    }

    std::string name = trimText(cols["name"]);
    std::optional<QuantityValue> qty;
    bool qtyWords = false;
    if (!cols["qty"].empty()) {
      qty = readQuantity(cols["qty"]);
      qtyWords = !qty;
    }
    std::optional<std::string> price = cols["price"].empty() ? std::nullopt : amountOfText(cols["price"]);
    std::optional<std::string> total = cols["total"].empty() ? std::nullopt : amountOfText(cols["total"]);
    std::vector<std::string> sources;
    for (std::size_t i : items) sources.push_back(grid.at(i).id);
    // Columns that do not give a consistent item (a number at the end of the item's text read
    // as its quantity, a header the words of which say little) give way to the arithmetic of
    // the row.
    bool consistent = consistentColumns(cols);
    std::optional<std::string> impliedRate;  // the rate a line amount with VAT gives
    // The row's quantity, price and amount as numbers, each absent where its column does not read.
    auto rowFigures = [&] {
      auto qv = readQuantity(cols["qty"]);
      auto pv = amountOfText(cols["price"]);
      auto tv = amountOfText(cols["total"]);
      return std::tuple{qv ? invoice::parseDecimal(qv->quantity) : std::nullopt,
                        pv ? invoice::parseDecimal(*pv) : std::nullopt,
                        tv ? invoice::parseDecimal(*tv) : std::nullopt};
    };
    // A unit price printed rounded to the cent (0,02 for 0,021 per hour, 1.440 hours, 30,24): the
    // amount ÷ quantity rounds to the price printed and gives the amount again within four places.
    if (!consistent && !cols["qty"].empty() && !cols["price"].empty() && !cols["total"].empty()) {
      auto [q, p, tt] = rowFigures();
      if (q && p && tt && invoice::Decimal(1) < *q && !tt->isZero()) {
        const invoice::Decimal exact = (*tt / *q).roundPlaces(4);
        if (invoice::round2(exact) == invoice::round2(*p) && invoice::round2(*q * exact) == invoice::round2(*tt)) {
          price = invoice::toPlain(exact);
          consistent = true;
        }
      }
    }
    // The line's amount with its VAT, in a column headed so ("Gesamt brutto", "Total incl. VAT"),
    // beside a net price: quantity × price × (1 + rate) is the amount for the rate of the row or
    // one of the usual rates. The line's own amount is quantity × price, at that rate.
    if (!consistent && grossAmounts && !cols["qty"].empty() && !cols["price"].empty() && !cols["total"].empty()) {
      auto [q, p, tt] = rowFigures();
      std::vector<std::string> rates;
      if (auto own = cols["vat"].empty() ? std::nullopt : readRate(trimText(cols["vat"]))) {
        rates.push_back(*own);
      } else {
        for (const char* country : {"DE", "AT", "FR", "NL", "BE", "CH", "GB"}) {
          for (const auto& r : vatRatesOf(country)) rates.push_back(r);
        }
      }
      for (const auto& rt : rates) {
        auto r = invoice::parseDecimal(rt);
        if (!q || !p || !tt || !r || r->isZero()) break;
        const invoice::Decimal net = invoice::round2(*q * *p);
        if (invoice::round2(net + net * *r / invoice::Decimal(100)) != invoice::round2(*tt)) continue;
        cols["total"] = invoice::toPlain(net);
        impliedRate = invoice::toPlain(*r);
        consistent = true;
        break;
      }
    }
    // A discount in percent in a column of its own ("Rabatt % | 10"): quantity × price less the
    // discount is the amount, and the item's price is the one after the discount.
    if (!consistent && qty && price && total && !trimText(cols["discount"]).empty()) {
      auto d = readRate(trimText(cols["discount"]));
      auto q = invoice::parseDecimal(qty->quantity);
      auto p = invoice::parseDecimal(*price);
      auto tv = invoice::parseDecimal(*total);
      auto dd = d ? invoice::parseDecimal(*d) : std::nullopt;
      if (q && p && tv && dd && !q->isZero() &&
          invoice::round2(*q * *p * (invoice::Decimal(100) - *dd) / invoice::Decimal(100)) == invoice::round2(*tv)) {
        consistent = true;
        price = invoice::toPlain((*tv / *q).roundPlaces(4));
      }
    }
    if (!consistent) {
      if (auto a = anchorOf(words, h.cells, cellOfWord, false)) {
        qty = QuantityValue{a->quantity, a->unit};
        qtyWords = false;
        price = a->price;
        total = a->total;
        if (name.empty() || a->name.size() > name.size()) name = a->name;
      } else if (!qty && price && total) {
        // The quantity glued to the text before it ("40–506 Stk."): amount ÷ price when that is
        // a whole number, and the digits it ends in are taken off the text.
        auto p = invoice::parseDecimal(*price);
        auto t = invoice::parseDecimal(*total);
        if (p && t && !p->isZero()) {
          invoice::Decimal q = *t / *p;
          if ((q - q.roundPlaces(0)).isZero() && !q.isZero()) {
            std::string digits = invoice::toPlain(q.roundPlaces(0));
            std::string qtyText = trimText(cols["qty"]);
            std::size_t space = qtyText.find(' ');
            std::string head = space == std::string::npos ? qtyText : qtyText.substr(0, space);
            std::string rest = space == std::string::npos ? std::string() : trimText(qtyText.substr(space + 1));
            if (head.size() > digits.size() && head.compare(head.size() - digits.size(), digits.size(), digits) == 0) {
              name = trimText(name + " " + head.substr(0, head.size() - digits.size()));
              qty = QuantityValue{digits, rest.empty() ? std::nullopt : normalizeUnit(rest)};
              qtyWords = false;
            } else if (qtyText.empty()) {
              qty = QuantityValue{digits, std::nullopt};
            }
          }
        }
      }
    }
    int found = (qty ? 1 : 0) + (price ? 1 : 0) + (total ? 1 : 0);
    // A row of an item states at least two of quantity, price and amount (one when the table
    // has only one of them), or a named amount alone (a flat fee); a lone price is a note under
    // the item above, and so are words in the quantity column.
    bool flatFee = total && !qty && !price && !name.empty();
    // A real item after a sum row shows that row to be a subtotal or carry-over inside the table.
    // In a table of texts and amounts only, a named amount is such an item.
    if ((qty && price) || (flatFee && kindsWithValues == 1)) sumRows.item(out.lines);
    // An amount alone that equals the lines since the table's start (or since the last such row)
    // sums them, whatever its words ("Positionen netto", "Line Total Amount", "Goods Total"):
    // the table ends there unless items follow. The sums may stand in a narrower block than the
    // items, their amounts under the price column: an amount alone there that sums two lines or
    // more counts so too.
    const bool totalAlone = total && !price;
    const bool priceAlone = price && !total && sumRows.linesSince(out.lines) >= 2;
    if ((totalAlone || priceAlone) && !qty && !out.lines.empty() && out.lines.back().statedTotal) {
      const std::string& alone = totalAlone ? *total : *price;
      const std::size_t since = sumRows.linesSince(out.lines);
      // An amount of 0,00 sums nothing by its amount alone (a usage line free of charge).
      const auto aloneValue = invoice::parseDecimal(alone);
      if ((since >= 2 || (since >= 1 && !name.empty())) && !(aloneValue && aloneValue->isZero()) &&
          sumRows.sums(out.lines, alone, true)) {
        flush(true);
        sumRows.sumRow(out.lines, placeOf, readBefore, StatedAmount{alone, sources, std::nullopt}, gy);
        continue;
      }
    }
    // An amount alone under an item that states none is that item's amount (layouts that print
    // the line amount a line lower): on the next line, or two lines lower when quantity × price
    // gives it. Its words describe the item.
    if (total && !qty && !price && !out.lines.empty() && !out.lines.back().statedTotal && gy - lastLineGy <= 2) {
      auto& prev = out.lines.back();
      auto q = invoice::parseDecimal(prev.line.quantity);
      auto p = invoice::parseDecimal(prev.line.netPrice);
      auto t = invoice::parseDecimal(*total);
      bool fits = q && p && t && invoice::round2(*q * *p) == *t;
      if (fits || gy - lastLineGy <= 1) {
        prev.statedTotal = total;
        prev.sources.insert(prev.sources.end(), sources.begin(), sources.end());
        pending.push_back(Pending{name, {}, gy});
        continue;
      }
    }
    // An amount without quantity or price whose words name an allowance or a charge ("Rabatt
    // 10 %", "Versand") is no item once no item follows: the sums have begun, and it is an
    // allowance or charge on the whole invoice. A discount under an item that items follow is
    // that item's own: its amount net of it; another allowance there is a line of its own, as a
    // charge is. A row with a position number of its own is an item.
    if (total && !price && (!qty || qtyWords) && !out.lines.empty() && trimText(cols["pos"]).empty()) {
      std::string text;
      for (const auto& w : words) text += (text.empty() ? "" : " ") + w.text;
      const auto kind = amountRowKind(text, *total, out.lines);
      if (kind) {
        flush(false);
        std::string rowWords;
        for (std::size_t k = 0; k < words.size(); ++k) {
          const auto& c = cellOfWord[k];
          const std::string cellKind = c ? h.cells[*c].kind : std::string();
          if (cellKind == "total" || cellKind == "vat") continue;
          rowWords += (rowWords.empty() ? "" : " ") + words[k].text;
        }
        const StatedAmount adjustment = adjustmentOfRow(*kind, *total, rowWords, cols["vat"], sources);
        if (*kind == "allowance") {
          if (auto d = lineDiscountOf(out.lines, text, *total, sources)) {
            sumRows.discountRow(out.lines, placeOf, readBefore, std::move(*d));
            sumRows.adjustmentRow(adjustment);
            lastLineGy = gy;
            continue;
          }
        }
        if (*kind == "allowance" || !qtyWords) {
          sumRows.noItemRow(out.lines, placeOf, readBefore);
          sumRows.adjustmentRow(adjustment);
          qty.reset();
          qtyWords = false;
          found = 1;
          flatFee = !name.empty();
        }
      }
    }
    // The rest of a unit word wrapped in a narrow column ("pauscha" on the item's line, "l"
    // under it): the words under the unit's head in a row directly below an item that make one
    // unit word with the item's own unit text, which is no unit yet. They leave the row; what
    // else it holds (the item's text wrapped as well) goes on as before.
    if (found == 0 && !words.empty() && h.columns.count("unit") && !out.lines.empty() &&
        !out.lines.back().unitFound && !lastUnitText.empty() && lastUnitText.find(' ') == std::string::npos &&
        gy - lastLineGy <= 1) {
      const std::size_t unitCell = h.columns.at("unit");
      std::string rest;
      std::vector<Word> others;
      for (std::size_t k = 0; k < words.size(); ++k) {
        if (cellOfWord[k] == unitCell) {
          rest += words[k].text;
        } else {
          others.push_back(words[k]);
        }
      }
      if (auto joined = rest.empty() ? std::nullopt : normalizeUnit(lastUnitText + rest)) {
        auto& prev = out.lines.back();
        prev.line.unitCode = *joined;
        prev.unitFound = true;
        lastUnitText.clear();
        lastLineGy = gy;
        if (others.empty()) {
          prev.sources.insert(prev.sources.end(), sources.begin(), sources.end());
          continue;
        }
        words = std::move(others);
      }
    }
    if (found == 0 || qtyWords || (found < needed && !flatFee)) {
      // An amount in the amount column of a row that is no item (a discount, a charge with a
      // percentage before it) is no text under the item above: the sums have begun.
      // Unless items follow (then it was a note under its item, such as a line discount).
      if (total && !out.lines.empty() && !name.empty()) sumRows.noItemRow(out.lines, placeOf, readBefore);
      // A text row whose words stand outside the text column (a description set wider than its
      // header) is text all the same.
      if (name.empty() && found == 0 && !qtyWords) {
        for (const auto& w : words) name += (name.empty() ? "" : " ") + w.text;
      }
      pending.push_back(Pending{name, sources, gy});
      continue;
    }
    std::vector<std::string> nameSources;
    if (name.empty() && !pending.empty() && gy - pending.back().gy <= 1 && !pending.back().name.empty()) {
      // The item's text stands on the line above its numbers.
      name = pending.back().name;
      nameSources = pending.back().sources;
      pending.pop_back();
    }
    flush(false);
    if (name.empty()) continue;
    std::optional<std::string> unit;
    if (!cols["unit"].empty()) unit = normalizeUnit(cols["unit"]);
    std::optional<std::string> rate;
    std::optional<std::string> rateCode;
    if (!cols["vat"].empty()) {
      std::tie(rate, rateCode) = rateOrCode(cols["vat"], h.cells[h.columns.at("vat")].rateCodes);
    }
    if (!rate && !rateCode && impliedRate) rate = impliedRate;
    auto line = itemLine(out.lines.size(), name, qty, price, total, unit, t.qtyUnit, rate, cols["category"]);
    if (!line) continue;
    // A unit word the column cut short ("pauscha"): its unit, though none printed whole (a rest
    // wrapped onto the next line still joins it).
    std::string gluedUnit;  // the unit word glued to the quantity ("1pauscha"), no unit yet
    if (!line->unitFound) {
      std::string unitText = trimText(cols["unit"]);
      if (unitText.empty() || unitText.find(' ') != std::string::npos) {
        // The quantity with its unit in one cell ("-1 pauscha"), or glued to it ("1pauscha").
        const std::string q = trimText(unitText.empty() ? cols["qty"] : unitText);
        const std::size_t space = q.rfind(' ');
        unitText = space == std::string::npos ? q : q.substr(space + 1);
      }
      if (startsWithDigit(unitText)) {
        const std::size_t letters = unitText.find_first_not_of("0123456789.,-");
        unitText = letters == std::string::npos ? std::string() : unitText.substr(letters);
        gluedUnit = unitText;
      } else if (unitText == trimText(cols["qty"]) && cols["unit"].empty()) {
        unitText.clear();
      }
      if (auto clipped = unitOfClippedWord(unitText)) line->line.unitCode = *clipped;
    }
    line->rateCode = rateCode;
    if (!trimText(cols["itemid"]).empty()) line->line.sellerItemId = trimText(cols["itemid"]);
    line->sources = std::move(nameSources);
    line->sources.insert(line->sources.end(), sources.begin(), sources.end());
    out.lines.push_back(std::move(*line));
    lastLineGy = gy;
    lastUnitText = trimText(cols["unit"]);
    if (!gluedUnit.empty()) lastUnitText = gluedUnit;
    placeOf.push_back(placeOfRow(items));
  }
  flush(true);
  // Nothing but sums and notes after the sum row: the table ended there.
  sumRows.finish(out, placeOf, lastRead);
  addRowsOfPageMargins(grid, h, t, placeOf, out.lines);
  t.endGy = lastRead + 1;
  out.table = std::move(t);
  if (out.lines.empty()) {
    out.findings.push_back(noLinesFinding());
  }
  return out;
}

}  // namespace

LineReading readAnchoredRows(const GridIndex& grid) {
  LineReading out;
  const std::vector<HeaderCell> noCells;
  const auto& rows = grid.rows();
  std::optional<LineTable> t;
  double lastGy = 0;
  std::vector<std::string> laterAmounts;  // amounts of the rows after the lines
  std::size_t sectionStart = 0;  // the first line after the last subtotal
  std::optional<std::size_t> subtotalRow;  // the row of the last subtotal
  double itemGy = 0;  // the row of the last item
  // Where the rows after the items begin: at a sum row that no item followed.
  auto afterItems = [&](std::size_t r) {
    return subtotalRow && sectionStart == out.lines.size() ? *subtotalRow : r;
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& row = rows[r];
    const GridItem& head = grid.at(row.front());
    if (head.area != "body" || !positionedRow(grid, row)) continue;
    if (t && (head.group != t->group || head.gy - lastGy > 3)) {
      for (std::size_t k = afterItems(r); k < rows.size() && laterAmounts.size() < 40; ++k) {
        for (std::size_t i : rows[k]) {
          if (auto a = lastNumberOf(grid.at(i).text)) laterAmounts.push_back(*a);
        }
      }
      break;
    }
    std::vector<Word> words = wordsOf(grid, row);
    auto a = anchorOf(words, noCells, std::vector<std::optional<std::size_t>>(words.size()));
    std::vector<std::size_t> itemsOfLine = row;
    if (!a && r + 1 < rows.size()) {
      // An item over two rows, as cards set it: the name and the amount, under the name the
      // quantity times the price ("Kette wechseln   24,00 €" over "2 × 12,00 €").
      const auto& next = rows[r + 1];
      const GridItem& under = grid.at(next.front());
      static const Regex times(R"(^[-−–]?\d[\d.,]*\s*(?:\p{L}[\p{L}.²³()]*\s*)?[×xX*]\s*[-−–]?(?:€\s*)?\d)");
      std::vector<Word> below = positionedRow(grid, next) ? wordsOf(grid, next) : std::vector<Word>{};
      std::string belowText;
      for (const auto& w : below) belowText += (belowText.empty() ? "" : " ") + w.text;
      // The amount: the row's last word with a digit, a currency sign after it at most.
      std::size_t amountAt = words.size();
      while (amountAt > 0 && !std::any_of(words[amountAt - 1].text.begin(), words[amountAt - 1].text.end(),
                                          [](char c) { return c >= '0' && c <= '9'; })) {
        --amountAt;
      }
      const bool amountLast = amountAt > 0 && words.size() - amountAt <= 1 && numericWord(words[amountAt - 1].text);
      if (under.area == head.area && under.group == head.group && under.gy == head.gy + 1 && amountLast &&
          times.test(belowText)) {
        std::vector<Word> joined(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(amountAt - 1));
        joined.insert(joined.end(), below.begin(), below.end());
        joined.insert(joined.end(), words.begin() + static_cast<std::ptrdiff_t>(amountAt - 1), words.end());
        if ((a = anchorOf(joined, noCells, std::vector<std::optional<std::size_t>>(joined.size())))) {
          itemsOfLine.insert(itemsOfLine.end(), next.begin(), next.end());
          ++r;
        }
      }
    }
    if (!a) {
      if (!t) continue;
      std::string firstText = normalizeLabel(head.text);
      // A note right under an item whose only numbers are dates ("Reisedatum 12.01.2027",
      // "01.12.–31.12.2026") describes that item; other numbers end the rows.
      std::string rowAll;
      for (std::size_t i : row) rowAll += (rowAll.empty() ? "" : " ") + grid.at(i).text;
      const bool underItem = head.gy - lastGy <= 1 && !out.lines.empty();
      const bool digits = hasDigit(underItem ? withoutDates(rowAll) : rowAll);
      // A section's subtotal between the items ("Summe Versand 117,01"): its amount sums the
      // lines since the last such row. The rows go on where items follow it.
      if (digits && !out.lines.empty() && head.gy - lastGy <= 2) {
        auto stated = lastNumberOf(rowAll);
        auto sum = invoice::Decimal(0);
        bool all = true;
        for (std::size_t k = sectionStart; k < out.lines.size() && all; ++k) {
          auto a = invoice::parseDecimal(out.lines[k].statedTotal.value_or(""));
          all = a.has_value();
          if (a) sum = sum + *a;
        }
        auto value = stated ? invoice::parseDecimal(*stated) : std::nullopt;
        if (all && value && sectionStart < out.lines.size() && *value == sum) {
          sectionStart = out.lines.size();
          lastGy = head.gy;
          subtotalRow = r;
          continue;
        }
      }
      if (tableEnd().test(firstText) || digits) {
        for (std::size_t k = afterItems(r); k < rows.size() && laterAmounts.size() < 40; ++k) {
          for (std::size_t i : rows[k]) {
            if (auto v = lastNumberOf(grid.at(i).text)) laterAmounts.push_back(*v);
          }
        }
        break;
      }
      // Text right under an item describes it (a section's heading under its subtotal does not).
      if (head.gy - lastGy <= 1 && !out.lines.empty() && lastGy == itemGy) {
        auto& prev = out.lines.back();
        std::string text;
        for (std::size_t i : row) text += (text.empty() ? "" : " ") + grid.at(i).text;
        prev.line.description = prev.line.description ? *prev.line.description + " " + text : text;
        for (std::size_t i : row) prev.sources.push_back(grid.at(i).id);
        lastGy = head.gy;
      }
      continue;
    }
    // A position number in front of the text is no part of the name.
    std::string name = a->name;
    std::size_t space = name.find(' ');
    if (space != std::string::npos && std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(space),
                                                   [](char c) { return c >= '0' && c <= '9'; })) {
      name = trimText(name.substr(space + 1));
    }
    std::optional<std::string> rate;
    for (const auto& w : words) {
      if (w.text.find('%') != std::string::npos) rate = readRate(w.text);
    }
    auto line = itemLine(out.lines.size(), name, QuantityValue{a->quantity, a->unit}, a->price, a->total,
                         std::nullopt, std::nullopt, rate, "");
    if (!line) continue;
    for (std::size_t i : itemsOfLine) line->sources.push_back(grid.at(i).id);
    out.lines.push_back(std::move(*line));
    if (!t) {
      t = LineTable{};
      t->headerGy = head.gy - 1;
      t->group = head.group;
      t->area = head.area;
    }
    lastGy = grid.at(itemsOfLine.back()).gy;
    itemGy = lastGy;
  }
  if (!t) return out;
  // The rows ended at a sum row that no item followed: its amount is one after the lines.
  if (subtotalRow && sectionStart == out.lines.size() && laterAmounts.empty()) {
    for (std::size_t k = *subtotalRow; k < rows.size() && laterAmounts.size() < 40; ++k) {
      for (std::size_t i : rows[k]) {
        if (auto v = lastNumberOf(grid.at(i).text)) laterAmounts.push_back(*v);
      }
    }
  }
  // One item alone counts when a later row restates its amount (the sum).
  if (out.lines.size() == 1) {
    auto total = invoice::parseDecimal(out.lines.front().statedTotal.value_or(""));
    bool restated = total && std::any_of(laterAmounts.begin(), laterAmounts.end(), [&](const std::string& v) {
                      auto d = invoice::parseDecimal(v);
                      return d && *d == *total;
                    });
    if (!restated) {
      out.lines.clear();
      return out;
    }
  }
  t->endGy = itemGy + 1;
  out.table = std::move(t);
  return out;
}

std::optional<LineReading> readPositionedTableAt(const GridIndex& grid, std::size_t r) {
  for (bool twoRows : {true, false}) {
    if (auto h = positionedHeader(grid, r, twoRows)) {
      learnColumnsFromRows(grid, *h);
      learnRateCodeColumn(grid, *h);
      nameColumnByContent(grid, *h);
      priceColumnByArithmetic(grid, *h);
      return readPositionedTable(grid, *h);
    }
  }
  return std::nullopt;
}

}  // namespace quittel::recognition::lineparts
