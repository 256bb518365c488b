// Labels and their values.
#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "invoice/identifiers.hpp"
#include "invoice/value_parsers.hpp"
#include "recognition/regex.hpp"
#include "recognition/steps.hpp"
#include "recognition/text_tools.hpp"
#include "recognition/values.hpp"
#include "recognition/vocabulary.hpp"

namespace quittel::recognition {

namespace {

std::optional<std::string> labelField(const std::string& text) {
  std::string n = normalizeLabel(text);
  auto it = labelMap().find(n);
  if (it == labelMap().end()) return std::nullopt;
  // "Invoice #" is a label, "INVOICE" the title: the sign makes the difference.
  if (n == "invoice" && text.find('#') == std::string::npos) return std::nullopt;
  return it->second;
}

std::size_t colonIndex(const std::string& text) {
  std::size_t at = text.find(':');
  if (at == std::string::npos) return at;
  return textLength(text.substr(0, at));
}

struct LabelHit {
  std::string field;
  std::string rest;
  bool colon = false;
  std::optional<std::string> also;  // the second field of a joined label
};

// Two labels joined by "und" that share the end of the second word ("Liefer- und
// Rechnungsdatum": Lieferdatum and Rechnungsdatum).
std::optional<std::pair<std::string, std::optional<std::string>>> joinedLabel(const std::string& text) {
  static const Regex joined(R"(^\s*(\p{L}+)-?\s+(?:und|u\.|&|/)\s*(\p{L}+)\s*$)", true);
  auto m = joined.search(text);
  if (!m) return std::nullopt;
  std::string first = normalizeLabel(m->str(1));
  std::string second = normalizeLabel(m->str(2));
  auto secondField = labelField(second);
  if (first.empty() || !secondField) return std::nullopt;
  for (std::size_t k = 1; k < second.size(); ++k) {
    if (auto f = labelField(first + second.substr(k))) {
      return std::make_pair(*secondField, *f != *secondField ? f : std::nullopt);
    }
  }
  return std::nullopt;
}

std::optional<LabelHit> detectLabel(const std::string& text) {
  if (textLength(text) > 120) return std::nullopt;
  std::size_t colon = colonIndex(text);
  if (colon != std::string::npos && colon >= 1 && colon <= 50) {
    std::size_t byte = text.find(':');
    if (auto f = labelField(text.substr(0, byte))) return LabelHit{*f, trimText(text.substr(byte + 1)), true, {}};
    if (auto j = joinedLabel(text.substr(0, byte))) {
      return LabelHit{j->first, trimText(text.substr(byte + 1)), true, j->second};
    }
  }
  // A number sign set like a colon ("UStID#DE123456789", "Invoice #1042").
  static const Regex sign(R"(^(\p{L}[\p{L}.-]{1,30})\s?#\s*(\S.*)$)");
  if (auto m = sign.search(text)) {
    if (auto f = labelField(m->str(1) + "#")) return LabelHit{*f, trimText(m->str(2)), true, {}};
  }
  auto w = splitWords(text);
  std::optional<LabelHit> hit;
  for (std::size_t n = std::min<std::size_t>(5, w.size()); n >= 1; --n) {
    std::string joined;
    for (std::size_t i = 0; i < n; ++i) joined += w[i];
    if (auto f = labelField(joined)) {
      std::string rest;
      for (std::size_t i = n; i < w.size(); ++i) rest += (rest.empty() ? "" : " ") + w[i];
      static const Regex lead(R"(^\s*[:–-]\s*)");
      rest = trimText(lead.replaceAll(rest, ""));
      hit = LabelHit{*f, rest, false, {}};
      break;
    }
  }
  if (!hit) return std::nullopt;
  static const std::set<std::string> noRest = {"contact", keys::kAccountName, keys::kPaymentTerms, keys::kCustomerNumber,
                                               keys::kOrderReference};
  if (!hit->rest.empty() && (noRest.count(hit->field) || textLength(text) > 70)) return std::nullopt;
  return hit;
}

// A text that goes on with a second label after a value ("Leistungsdatum: 27.08.2026 -
// Fälligkeitsdatum 16.09.2026"), cut before each further label; a label counts only where the
// text before it already holds a digit. One piece (the whole text) when there is none.
std::vector<std::string> labelPieces(const std::string& text) {
  static const Regex word(R"(\p{L}[\p{L}.-]*)");
  auto words = word.searchAll(text);
  std::vector<std::size_t> cuts;
  for (std::size_t w = 1; w < words.size(); ++w) {
    std::size_t at = words[w].start;
    std::string before = text.substr(cuts.empty() ? 0 : cuts.back(), at - (cuts.empty() ? 0 : cuts.back()));
    if (!std::any_of(before.begin(), before.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::string joined;
    for (std::size_t n = 0; n < 3 && w + n < words.size(); ++n) {
      joined += words[w + n].str();
      if (labelField(joined)) {
        cuts.push_back(at);
        break;
      }
    }
  }
  if (cuts.empty()) return {text};
  std::vector<std::string> pieces;
  std::size_t from = 0;
  cuts.push_back(text.size());
  for (std::size_t cut : cuts) {
    std::string piece = trimText(text.substr(from, cut - from));
    // The separator that parts the pairs ("Nr.: 4711 · Datum: 08.01.2027") belongs to neither.
    if (cut < text.size()) {
      static const Regex trailingSeparator(R"(\s*[·•|–—,;/]+$)");
      piece = trimText(trailingSeparator.replaceAll(piece, ""));
    }
    // A label glued to its value ("Fälligkeitsdatum16.09.2026", "Due date16.09.2026") is
    // parted from it.
    if (from > 0) {
      std::string joined;
      for (const auto& m : word.searchAll(piece)) {
        joined += m.str();
        if (!labelField(joined) && !labelField(m.str())) continue;
        if (m.end < piece.size() && piece[m.end] >= '0' && piece[m.end] <= '9') {
          piece = piece.substr(0, m.end) + ": " + piece.substr(m.end);
        }
        break;
      }
    }
    pieces.push_back(piece);
    from = cut;
  }
  return pieces;
}

struct Head {
  std::string text;
  double x0 = 0;
};

// The heads of a PDF piece that holds nothing but two or more labels ("Rechnung-Nr. Datum": heads
// of a row set so close that the reader joined them), each with the x where its words begin: the
// longest run of words from the left that is a label, then the next. Nothing for any other text.
std::vector<Head> headsOf(const GridItem& item) {
  // A row of heads has a few words; a longer text is none.
  if (item.spans.size() < 2 || item.spans.size() > 16) return {};
  if (hasDigit(item.text) || item.text.find(':') != std::string::npos) return {};
  std::vector<Head> heads;
  std::size_t s = 0;
  while (s < item.spans.size()) {
    std::size_t n = std::min<std::size_t>(5, item.spans.size() - s);
    for (; n >= 1; --n) {
      std::string text;
      for (std::size_t k = s; k < s + n; ++k) text += (text.empty() ? "" : " ") + item.spans[k].text;
      if (!isLabelText(text)) continue;
      heads.push_back(Head{text, item.spans[s].x});
      break;
    }
    if (n == 0) return {};
    s += n;
  }
  if (heads.size() < 2) return {};
  return heads;
}

}  // namespace

bool isLabelText(const std::string& text) {
  auto h = detectLabel(text);
  return h && h->rest.empty();
}

bool isLabelWithNumber(const std::string& text) {
  auto h = detectLabel(text);
  return h && hasDigit(h->rest);
}

LabelledFields readLabelledFields(const RecognitionContext& ctx) {
  const GridIndex& grid = ctx.grid;
  const auto& items = ctx.items;
  const auto& outside = ctx.outside;
  const auto& isOutside = ctx.isOutside;
  LabelledFields out;
  Proposals& fields = out.fields;
  std::vector<VatCandidate>& vatCandidates = out.vatCandidates;
  constexpr int kMaxColumnSearches = 300;
  int columnSearches = 0;
  for (std::size_t i : outside) {
    const GridItem& item = items[i];
    struct Candidate {
      std::string text;
      bool isPart = false;
      std::optional<std::pair<double, double>> head;  // a head's own column (see headsOf)
    };
    std::vector<Candidate> candidates;
    auto pieces = labelPieces(item.text);
    auto heads = headsOf(item);
    if (!heads.empty()) {
      const auto next = grid.rightOf(i);
      for (std::size_t h = 0; h < heads.size(); ++h) {
        double x1 = h + 1 < heads.size() ? heads[h + 1].x0 - 1
                    : next && !items[*next].spans.empty() ? items[*next].spans.front().x - 1
                                                          : 1e9;
        candidates.push_back({heads[h].text, false, std::make_pair(heads[h].x0 - 2, x1)});
      }
    } else if (pieces.size() > 1) {
      for (const auto& p : pieces) candidates.push_back({p, true, std::nullopt});
    } else {
      candidates.push_back({item.text, false, std::nullopt});
    }
    if (hasSeparator(item.text)) {
      for (const auto& p : splitSeparators(item.text)) candidates.push_back({p, true, std::nullopt});
    }
    // A note of sentences whose later sentence is a label with its value ("The recipient is liable
    // for VAT. Customer VAT ID: GB123456789."): that sentence is read as a label of its own.
    {
      static const Regex sentenceEnd(R"([.!?]\s+(?=\p{Lu}))");
      std::size_t count = 0;
      for (const auto& m : sentenceEnd.searchAll(item.text)) {
        if (++count > 8) break;
        std::string sentence = item.text.substr(m.end);
        if (std::size_t next = sentence.find(". "); next != std::string::npos) sentence = sentence.substr(0, next);
        while (!sentence.empty() && sentence.back() == '.') sentence.pop_back();
        if (sentence.find(':') != std::string::npos) candidates.push_back({sentence, true, std::nullopt});
      }
    }
    // A label wrapped over two lines of its cell with its value set at the middle beside them
    // ("Invoice" / "number", "INV-17" right of the row between): the label's two lines and the
    // value of that row read as one.
    if (!item.spans.empty() && textLength(item.text) <= 25 && !detectLabel(item.text)) {
      const double x0 = item.spans.front().x;
      std::optional<std::size_t> rest, value;
      bool between = false;  // text in the label's column on the row between
      for (std::size_t k : outside) {
        const GridItem& o = items[k];
        if (o.area != item.area || o.spans.empty() || std::fabs(o.spans.front().x - x0) > 1.5) continue;
        if (o.gy == item.gy + 2 && textLength(o.text) <= 25) rest = k;
        if (o.gy == item.gy + 1) between = true;
      }
      if (rest && !between) {
        const double right = std::max(item.spans.back().x + item.spans.back().width,
                                      items[*rest].spans.back().x + items[*rest].spans.back().width);
        for (std::size_t k : outside) {
          const GridItem& o = items[k];
          if (o.area == item.area && !o.spans.empty() && o.gy == item.gy + 1 && o.spans.front().x > right &&
              o.spans.front().x < right + 80) {
            value = k;
          }
        }
      }
      if (rest && value) {
        auto hit = detectLabel(item.text + " " + items[*rest].text);
        if (hit && hit->rest.empty()) {
          candidates.push_back({item.text + " " + items[*rest].text + " " + items[*value].text, false, std::nullopt});
        }
      }
    }
    // Label and value both wrapped onto a second line, side by side ("Période de" /
    // "facturation" beside "10/11/2026 –" / "09/01/2027"). The first line may read as a label
    // of its own with a word after it.
    if (auto alone = detectLabel(item.text);
        !item.spans.empty() && textLength(item.text) <= 25 && (!alone || !hasDigit(alone->rest))) {
      const double x0 = item.spans.front().x;
      std::optional<std::size_t> second;
      for (std::size_t k : outside) {
        const GridItem& o = items[k];
        if (o.area == item.area && !o.spans.empty() && o.gy == item.gy + 1 &&
            std::fabs(o.spans.front().x - x0) <= 1.5 && textLength(o.text) <= 25) {
          second = k;
        }
      }
      const auto valueRight = grid.rightOf(i);
      const auto secondRight = second ? grid.rightOf(*second) : std::nullopt;
      if (second && valueRight && secondRight && isOutside[*valueRight] && isOutside[*secondRight] &&
          !items[*valueRight].spans.empty() && !items[*secondRight].spans.empty() &&
          std::fabs(items[*valueRight].spans.front().x - items[*secondRight].spans.front().x) <= 3) {
        auto hit = detectLabel(item.text + " " + items[*second].text);
        if (hit && hit->rest.empty() && !detectLabel(items[*second].text)) {
          candidates.push_back({item.text + " " + items[*second].text + " " + items[*valueRight].text + " " +
                                    items[*secondRight].text,
                                false, std::nullopt});
        }
      }
    }
    for (const auto& candidate : candidates) {
      // Named references rather than a structured binding: the lambdas below capture them.
      const std::string& text = candidate.text;
      const bool isPart = candidate.isPart;
      const auto& head = candidate.head;
      auto hit = detectLabel(text);
      if (!hit) continue;
      std::string rest = hit->rest;
      std::optional<std::size_t> neighbour;
      std::optional<std::string> neighbourText;  // the part of a PDF line that stands under the label
      if (rest.empty()) {
        if (isPart) continue;
        // Labels over columns (a footer of "USt-IdNr" over "DE123456789" beside a bank
        // column, a header table of dates): a value of the field's shape that is not right of
        // the label but below it is taken from there.
        auto shapedText = [&](const std::string& t, std::size_t k) {
          if (hit->field == "vatId" || hit->field == "buyerVatId") return vatIdPattern().test(upperText(t));
          if (hit->field == keys::kIban) return ibanPattern().test(t);
          // Header tables ("Invoice Date | Due Date" over the dates): a date label takes the
          // date below it when its right neighbour is no date.
          if (hit->field == keys::kIssueDate || hit->field == keys::kDueDate || hit->field == keys::kDeliveryDate) {
            return firstDateOf(t).has_value() || (items[k].date.has_value());
          }
          // Numbers and references carry digits: "Order No." beside "Shipment Method" in a
          // row of column heads has its value below.
          if (hit->field == keys::kNumber || hit->field == keys::kOrderReference || hit->field == keys::kCustomerNumber) {
            return hasDigit(t) || items[k].number().has_value();
          }
          return true;
        };
        auto shaped = [&](std::size_t k) { return shapedText(items[k].text, k); };
        // Below the label: in a PDF the pieces of the next two lines that overlap the label
        // horizontally (where the line's tabs fall does not matter), elsewhere the cell below.
        auto below = [&](bool needShape) -> std::optional<std::pair<std::size_t, std::string>> {
          if (item.spans.empty()) {
            auto b = grid.below(i);
            if (!b || isLabelText(items[*b].text) || (needShape && !shaped(*b))) return std::nullopt;
            return std::make_pair(*b, items[*b].text);
          }
          // Each search reads every line of the page; far more labels than an invoice has
          // (a crafted file of labels) search no more.
          if (++columnSearches > kMaxColumnSearches) return std::nullopt;
          // The label's column: from its left edge to where the next text of its row begins.
          double lx0 = item.spans.front().x - 2;
          double lx1 = 1e9;
          if (head) {
            std::tie(lx0, lx1) = *head;
          } else if (auto next = grid.rightOf(i); next && !items[*next].spans.empty()) {
            lx1 = items[*next].spans.front().x - 1;
          }
          // The next two lines; across the border of the footer (a table of labels in the body
          // over its values in the footer) by their position on the same page.
          auto distance = [&](const GridItem& o) -> std::optional<double> {
            if (o.spans.empty()) return std::nullopt;
            if (o.area == item.area) {
              if (o.gy <= item.gy || o.gy > item.gy + 2) return std::nullopt;
              return o.gy - item.gy;
            }
            if (!o.page || !item.page || *o.page != *item.page || !o.y || !item.y) return std::nullopt;
            const double size = item.size.value_or(10);
            const double dy = *o.y - *item.y;
            if (dy <= 0 || dy > 2.5 * size) return std::nullopt;
            return dy / (1.4 * size);
          };
          std::optional<std::pair<std::size_t, std::string>> best;
          double bestDistance = 0;
          for (std::size_t k : outside) {
            const GridItem& o = items[k];
            auto d = distance(o);
            if (!d || (best && bestDistance <= *d)) continue;
            std::string under;
            for (const auto& span : o.spans) {
              if (std::min(lx1, span.x + span.width) - std::max(lx0, span.x) <= 0) continue;
              under += (under.empty() ? "" : " ") + span.text;
            }
            under = trimText(under);
            // A label with its own value ("Invoice No: 7781") is no value of the label above.
            if (under.empty() || detectLabel(under) || (needShape && !shapedText(under, k))) continue;
            best = std::make_pair(k, under);
            bestDistance = *d;
          }
          return best;
        };
        auto right = grid.rightOf(i);
        // A row of column heads ("Ihr Zeichen | Unser Zeichen | Rechnungsnummer | Datum"): three
        // or more texts without digits or colons; each head's value stands below it.
        // The row under it holds values: two or more texts, one with a digit.
        auto headsRow = [&]() {
          const std::size_t r = grid.rowOf(i);
          const auto& row = grid.rows()[r];
          if (row.size() < 3 || r + 1 >= grid.rows().size()) return false;
          bool heads = std::none_of(row.begin(), row.end(), [&](std::size_t k) {
            return hasDigit(items[k].text) || items[k].text.find(':') != std::string::npos;
          });
          const auto& next = grid.rows()[r + 1];
          return heads && next.size() >= 2 && items[next.front()].area == item.area &&
                 std::any_of(next.begin(), next.end(), [&](std::size_t k) { return hasDigit(items[k].text); });
        };
        std::optional<std::pair<std::size_t, std::string>> underHead;
        if (head) {
          underHead = below(false);
          if (!underHead) continue;
        } else if (right && headsRow()) {
          underHead = below(false);
        }
        if (underHead) {
          std::tie(neighbour, neighbourText) = *underHead;
        } else if (right && !isLabelText(items[*right].text)) {
          neighbour = right;
        } else if (!right) {
          if (auto b = below(false)) std::tie(neighbour, neighbourText) = std::make_pair(b->first, b->second);
        }
        if (right && !underHead && !shaped(*right)) {
          if (auto b = below(true); b && isOutside[b->first]) {
            neighbour = b->first;
            neighbourText = b->second;
          }
        }
        if (!neighbour || !isOutside[*neighbour]) continue;
        // A colon set apart from its label ("Beleg-Nr   : R123") belongs to the label.
        static const Regex leadingColon(R"(^\s*:\s*)");
        rest = trimText(leadingColon.replaceAll(neighbourText ? *neighbourText : items[*neighbour].text, ""));
        if (rest.empty()) {
          auto after = grid.rightOf(*neighbour);
          if (!after || !isOutside[*after]) continue;
          neighbour = after;
          rest = items[*after].text;
        }
      }
      std::vector<std::string> sources{item.id};
      if (neighbour) sources.push_back(items[*neighbour].id);
      double base = hit->colon || neighbour ? 0.95 : 0.85;
      const GridItem* nb = neighbour ? &items[*neighbour] : nullptr;
      auto dateOf = [&]() -> std::optional<std::string> {
        if (neighbourText) return firstDateOf(rest);
        if (nb && nb->date) return nb->date;
        if (nb && nb->number()) {
          if (auto d = serialDate(*nb->number())) return d;
        }
        return firstDateOf(rest);
      };
      // A period whose end wrapped onto the next line of its cell ("1 January 2027 –" over "31
      // January 2027"): the value runs on into the text right under it. In a cell set at its
      // bottom (as ReportLab's tables set them) the label stands beside the end, and the start
      // stands on the line above it.
      auto periodRunsOn = [&]() {
        static const Regex openEnd(R"((?:[-–—]|\b(?:bis|to|until|au|tot)\b)\s*$)", true);
        // Lines of one cell start together, or end together where the cell is set right.
        auto sameCell = [&](const GridItem& o) {
          const auto& a = o.spans;
          const auto& v = nb->spans;
          return std::fabs(a.front().x - v.front().x) <= 3 ||
                 std::fabs((a.back().x + a.back().width) - (v.back().x + v.back().width)) <= 3;
        };
        // A label set at the middle of a cell of two lines ("01.12.2026 –" over "31.12.2026",
        // or "1 January 2027 – 31 January" over "2027"): the line above the label and the one
        // under it, where only together they make a period.
        if (nb && !nb->spans.empty() && nb->gy == item.gy + 1 && datesOf(rest).size() <= 1) {
          for (std::size_t k : outside) {
            const GridItem& o = items[k];
            if (o.area != nb->area || o.spans.empty() || o.gy + 1 != item.gy) continue;
            if (!sameCell(o) || detectLabel(o.text) || textLength(o.text) > 40) continue;
            const std::string joined = trimText(o.text) + " " + rest;
            if (datesOf(joined).size() != 2 || datesOf(o.text).size() > 1) continue;
            rest = joined;
            sources.push_back(o.id);
            return;
          }
        }
        if (nb && !nb->spans.empty() && datesOf(rest).size() == 1 && !openEnd.test(rest)) {
          for (std::size_t k : outside) {
            const GridItem& o = items[k];
            if (o.area != nb->area || o.spans.empty() || o.gy + 1 != nb->gy) continue;
            if (!sameCell(o) || detectLabel(o.text)) continue;
            const std::string start = trimText(o.text);
            if (datesOf(start).size() != 1 || !openEnd.test(start) || textLength(start) > 25) continue;
            rest = start + " " + rest;
            sources.push_back(o.id);
            return;
          }
        }
        if (!nb || datesOf(rest).size() != 1 || !openEnd.test(rest)) return;
        std::optional<std::size_t> under;
        if (nb->spans.empty()) {
          under = grid.below(*neighbour);
        } else {
          for (std::size_t k : outside) {
            const GridItem& o = items[k];
            if (o.area != nb->area || o.spans.empty() || o.gy <= nb->gy || o.gy > nb->gy + 1) continue;
            if (sameCell(o)) under = k;
          }
        }
        if (!under || !isOutside[*under] || detectLabel(items[*under].text)) return;
        const std::string next = trimText(items[*under].text);
        if (datesOf(next).size() != 1 || textLength(next) > 25) return;
        rest += " " + next;
        sources.push_back(items[*under].id);
      };
      auto handle = [&](const std::string& f) {
      if (f == keys::kNumber) {
        static const Regex cut(R"(\s{2,}|\s(?:vom|datum)\s)", true);
        std::string v = rest;
        if (auto m = cut.search(v)) v = v.substr(0, m->start);
        if (nb && nb->number() && !neighbourText) v = plainNumber(*nb->number());
        static const Regex leadingMarks(R"(^[\s.:#–-]+)");
        v = trimText(leadingMarks.replaceAll(v, ""));
        if (std::any_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }) && textLength(v) <= 40) {
          fields.set(keys::kNumber, v, base, sources, "label");
        }
      } else if (f == keys::kIssueDate) {
        if (auto d = dateOf()) fields.set(keys::kIssueDate, *d, base, sources, "label");
      } else if (f == keys::kDeliveryDate) {
        periodRunsOn();
        auto all = datesOf(rest);
        if (all.size() >= 2) {
          fields.set(keys::kDeliveryPeriod, all[0] + "/" + all[1], base, sources, "label");
        } else if (auto d = dateOf()) {
          fields.set(keys::kDeliveryDate, *d, base, sources, "label");
        }
      } else if (f == keys::kDeliveryPeriod) {
        periodRunsOn();
        if (auto p = periodOf(rest)) {
          fields.set(keys::kDeliveryPeriod, p->start + "/" + p->end, base - 0.05, sources, "label");
        } else if (auto d = dateOf()) {
          fields.set(keys::kDeliveryDate, *d, 0.8, sources, "label");
        }
      } else if (f == keys::kDueDate) {
        // The date for a cash discount ("3 % Skonto bei Zahlung bis 18.01.2027", the discount
        // named before the label) is no due date.
        static const Regex discount(R"(%|skonto|discount|escompte|remise)", true);
        const std::size_t at = rest.empty() ? std::string::npos : item.text.find(rest);
        if (at != std::string::npos && discount.test(std::string_view(item.text).substr(0, at))) return;
        if (auto d = dateOf()) fields.set(keys::kDueDate, *d, base - 0.05, sources, "label");
      } else if (f == keys::kCustomerNumber) {
        if (nb && !hasDigit(rest) && !nb->number()) return;
        if (textLength(rest) <= 30) fields.set(keys::kCustomerNumber, rest, base - 0.05, sources, "label");
      } else if (f == keys::kOrderReference) {
        if (nb && !hasDigit(rest) && !nb->number()) return;
        static const Regex vom(R"(\s*\bvom\b.*$)", true);
        std::string v = trimText(vom.replaceAll(rest, ""));
        if (textLength(v) <= 40) fields.set(keys::kOrderReference, v, base - 0.05, sources, "label");
      } else if (f == keys::kBuyerReference) {
        std::string id = invoice::normalizeId(rest);
        if (invoice::isValidLeitwegId(id)) {
          fields.set(keys::kBuyerReference, id, 0.98, sources, "label");
        } else if (textLength(rest) <= 40) {
          fields.set(keys::kBuyerReference, rest, 0.6, sources, "label");
        }
      } else if (f == "vatId" || f == "buyerVatId") {
        std::string up = upperText(rest);
        std::string v;
        // An id printed in groups ("FR 40 303 265 045", "DE 136 695 976"): the most groups from
        // the start that make a valid id.
        std::string grouped;
        {
          static const Regex group(R"(^[A-Z0-9]{1,4}$)");
          std::string joined;
          auto words = splitWords(up);
          // Outside the countries the check knows, the country letters and digits only.
          static const Regex foreign(R"(^[A-Z]{2}\d{7,12}$)");
          for (std::size_t n = 0; n < words.size() && n < 8 && group.test(words[n]); ++n) {
            joined += words[n];
            if (n == 0) continue;
            auto check = invoice::checkVatId(joined);
            if (check == invoice::VatIdCheck::Valid ||
                (check == invoice::VatIdCheck::UnknownCountry && foreign.test(joined))) {
              grouped = joined;
            }
          }
        }
        // The country letters apart from digits grouped by points ("BE 0471.234.512", "BE
        // 0471-234-512"): the letters and the digits.
        static const Regex pointed(R"(^([A-Z]{2})\s?(\d{2,4}(?:[.\-]\d{2,4}){1,4})(?![\d.\-]))");
        if (grouped.empty()) {
          if (auto m = pointed.search(up)) {
            std::string joined = m->str(1) + removeChars(m->str(2), ".-");
            if (invoice::checkVatId(joined) == invoice::VatIdCheck::Valid) grouped = joined;
          }
        }
        if (!grouped.empty()) {
          v = grouped;
        } else if (auto m = vatIdPattern().search(up)) {
          v = m->str();
        } else {
          auto w = splitWords(up);
          v = w.empty() ? "" : w[0];
        }
        v = removeChars(v, ".- ");
        // A word without digits ("N/A", a bank's name in the next column) is no id.
        if (std::count_if(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }) < 2) return;
        auto check = invoice::checkVatId(v);
        bool valid = check == invoice::VatIdCheck::Valid;
        static const Regex countryFirst(R"(^[A-Z]{2}[A-Z0-9]{5,14}$)");
        if (!valid && invoice::isValidGermanTaxNumber(rest)) {
          fields.set(keys::kSellerTaxNumber, rest, 0.85, sources, "label");
        } else if (countryFirst.test(v)) {
          // An id begins with its country ("VAT 20 %" in the sums is none); one of a country the
          // check does not know ("GB123456789") is taken with less certainty.
          double c = valid ? 0.97 : check == invoice::VatIdCheck::UnknownCountry ? 0.85 : 0.6;
          vatCandidates.push_back({v, c, f == "buyerVatId", i, sources, "label"});
        }
      } else if (f == "taxNumber") {
        // A VAT id printed under the tax number's label ("StNr.: DE123456789") is a VAT id.
        if (auto m = vatIdPattern().search(upperText(rest)); m && m->start == 0) {
          std::string v = removeChars(m->str(), ".- ");
          bool valid = invoice::checkVatId(v) == invoice::VatIdCheck::Valid;
          vatCandidates.push_back({v, valid ? 0.9 : 0.6, false, i, sources, "label"});
          return;
        }
        static const Regex shaped(R"(\d{2,5}[/ ]\d{3,4}[/ ]\d{4,5}|\d{10,13})");
        auto m = shaped.search(rest);
        if (m && invoice::isValidGermanTaxNumber(m->str())) {
          fields.set(keys::kSellerTaxNumber, m->str(), 0.95, sources, "label");
        } else if (textLength(rest) <= 25 &&
                   std::any_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
          fields.set(keys::kSellerTaxNumber, rest, 0.6, sources, "label");
        }
      } else if (f == keys::kIban) {
        std::string v = invoice::normalizeId(rest);
        // An IBAN broken over two lines: the short piece right below completes it only when the
        // joined text has the country's length and passes the check digits.
        if (!invoice::isValidIban(v)) {
          std::size_t upper = neighbour ? *neighbour : i;
          // PDF items are placed by their x position: the piece starts in the next line where
          // the upper piece starts.
          std::optional<std::size_t> more;
          if (items[upper].spans.empty()) {
            more = grid.below(upper);
          } else {
            for (std::size_t k = 0; k < items.size(); ++k) {
              const GridItem& o = items[k];
              if (o.area != items[upper].area || o.gy != items[upper].gy + 1 || o.spans.empty()) continue;
              if (std::fabs(o.spans.front().x - items[upper].spans.front().x) <= 3) more = k;
            }
          }
          static const Regex piece(R"(^[A-Z0-9]{1,4}(?: ?[A-Z0-9]{1,4}){0,3}$)");
          if (more && isOutside[*more]) {
            std::string t = trimText(items[*more].text);
            std::string joined = v + invoice::normalizeId(t);
            if (piece.test(t) && invoice::isValidIban(joined)) {
              v = joined;
              sources.push_back(items[*more].id);
            } else {
              // A line of small print wrapped inside the IBAN ("IBAN DE49 3172" over "1305 4045
              // 0885 88 BIC ..."): the groups the next line starts with, as far as they complete it.
              static const Regex group(R"(^[A-Z0-9]{1,4}$)");
              std::string head = v;
              std::size_t at = 0;
              for (int n = 0; n < 6 && at < t.size(); ++n) {
                std::size_t space = t.find(' ', at);
                std::string word = t.substr(at, space == std::string::npos ? std::string::npos : space - at);
                if (!group.test(word)) break;
                head += word;
                if (invoice::isValidIban(head)) {
                  v = head;
                  sources.push_back(items[*more].id);
                  break;
                }
                if (space == std::string::npos) break;
                at = space + 1;
              }
            }
          }
        }
        fields.set(keys::kIban, v, invoice::isValidIban(v) ? 0.98 : 0.5, sources, "label");
      } else if (f == keys::kBic) {
        std::string v = invoice::normalizeId(rest);
        if (invoice::isValidBic(v)) fields.set(keys::kBic, v, 0.95, sources, "label");
      } else if (f == keys::kAccountName) {
        if (textLength(rest) <= 70) fields.set(keys::kAccountName, rest, 0.85, sources, "label");
      } else if (f == "email" || f == "phone") {
        const Regex& pattern = f == "email" ? emailPattern() : phonePattern();
        if (auto m = pattern.search(rest)) {
          fields.set("seller." + f, m->str(), item.area == "body" ? 0.75 : 0.9, sources, "label");
        }
      } else if (f == "contact") {
        if (textLength(rest) <= 60) fields.set(keys::kSellerContact, rest, 0.8, sources, "label");
      } else if (f == keys::kPaymentTerms) {
        if (textLength(rest) <= 300) fields.set(keys::kPaymentTerms, rest, 0.85, sources, "label");
        // Terms that are one date ("Zahlungsziel: 30.04.2025", "zahlbar bis 30.04.2025") name the
        // due date, unless a discount goes with it.
        static const Regex discount(R"(%|skonto|discount|escompte)", true);
        auto dates = datesOf(rest);
        if (dates.size() == 1 && textLength(rest) <= 60 && !discount.test(rest)) {
          fields.set(keys::kDueDate, dates.front(), base - 0.05, sources, "label");
        }
      }
      };
      handle(hit->field);
      if (hit->also) handle(*hit->also);
    }
  }
  return out;
}

}  // namespace quittel::recognition
