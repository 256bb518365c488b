// Address blocks from the page's geometry: runs of lines in one column cut into addresses at
// their post code lines, party blocks written as forms under a role heading, and sender
// addresses in one line. Which block is whose is decided in step_parties.cpp.
#include <algorithm>
#include <cmath>
#include <set>

#include "recognition/regex.hpp"
#include "recognition/steps.hpp"
#include "recognition/text_tools.hpp"
#include "recognition/values.hpp"
#include "recognition/vocabulary.hpp"

namespace quittel::recognition {

namespace {

// A post code line, or a line of street, post code and city separated by commas
// ("Musterstraße 4, 40789 Musterstadt, DE"), which gives the street as well.
struct AddressLine {
  PostCodeLine postCode;
  std::optional<std::string> street;
};

std::optional<AddressLine> addressLineOf(const std::string& text) {
  if (auto pc = parsePostCodeLine(text)) return AddressLine{*pc, std::nullopt};
  if (text.find(',') == std::string::npos) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    parts.push_back(trimText(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  static const Regex code(R"(^[A-Z]{2}$)");
  // The country after the city ("75002 PARIS, FR", "1010 Wien, Österreich").
  if (parts.size() == 2) {
    if (auto pc = parsePostCodeLine(parts[0])) {
      if (auto c = countryWord(parts[1])) {
        pc->country = c;
      } else if (code.test(parts[1])) {
        pc->country = parts[1];
      } else {
        return std::nullopt;
      }
      pc->countryGuessed = false;
      return AddressLine{*pc, std::nullopt};
    }
  }
  if (parts.size() < 2 || parts.size() > 3 || !isStreetLine(parts[0])) return std::nullopt;
  auto pc = parsePostCodeLine(parts[1]);
  if (!pc) return std::nullopt;
  if (parts.size() == 3) {
    if (auto c = countryWord(parts[2])) {
      pc->country = c;
    } else if (code.test(parts[2])) {
      pc->country = parts[2];
    } else {
      return std::nullopt;
    }
  }
  return AddressLine{*pc, parts[0]};
}

// How clearly a line is a street: 2 with a street word ("Lindenallee 9", "456 Main St"),
// 1 with a street's shape alone ("Tor 2"), 0 for none. A line that goes on after a comma
// ("35 rue Victor Hugo, 2e étage") counts by its first part.
struct StreetReading {
  int weight = 0;
  std::string street;
  std::string rest;  // what follows the street on its line
};

StreetReading readStreet(const std::string& line) {
  StreetReading r;
  std::string street = line;
  std::size_t comma = line.find(',');
  if (!isStreetLine(line) && comma != std::string::npos) {
    street = trimText(line.substr(0, comma));
    r.rest = trimText(line.substr(comma + 1));
    if (!isStreetLine(street) || parsePostCodeLine(r.rest)) return StreetReading{};
  } else if (!isStreetLine(line)) {
    return r;
  }
  r.street = street;
  r.weight = namesStreet(street) ? 2 : 1;
  return r;
}

// The street among address lines [from, end): the clearest one, the lowest among equals.
std::optional<std::size_t> streetAmong(const std::vector<std::string>& lines, std::size_t from, std::size_t end) {
  std::optional<std::size_t> best;
  int weight = 0;
  for (std::size_t k = from; k < end; ++k) {
    int w = readStreet(lines[k]).weight;
    if (w > 0 && w >= weight) {
      best = k;
      weight = w;
    }
  }
  return best;
}

int sellerScore(const std::string& text) {
  // Short words count only at the start of a word, so that place names such as Musterhausen
  // ("ust") or Stefon ("fon") do not make a buyer's address look like a sender's.
  static const Regex r(
      R"(\b(?:tel|fon|fax|ust|uid|mwst|bic|iban|hrb|inhaber|vat|tva|siret|siren)|mail|@|www\.|http|steuer|bank|amtsgericht|geschäftsführ)", true);
  return r.test(text) ? 1 : 0;
}

bool isOneLineAddress(const std::string& text, AddressBlock* out) {
  if (!hasSeparator(text)) return false;
  auto parts = splitSeparators(text);
  if (parts.size() < 2 || parts.size() > 7) return false;
  static const Regex fourDigits(R"(\d{4})");
  // Four digits mark a first part that is no name; a street right before the post code line may
  // have them ("1600 Harbor Boulevard", "500 Main Street, Suite 1200").
  const bool streetFirst = parts.size() > 1 && readStreet(parts[0]).weight > 0 && parsePostCodeLine(parts[1]);
  if (parts[0].find(':') != std::string::npos || (fourDigits.test(parts[0]) && !streetFirst)) return false;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    auto pc = parsePostCodeLine(parts[i]);
    if (!pc) continue;
    if (out) {
      // A sender line may start with the street ("Hauptstraße 5 · 04109 Leipzig"): its name
      // stands elsewhere (the letterhead).
      if (i != 1 || readStreet(parts[0]).weight == 0) out->name = parts[0];
      // The street may be followed by further parts before the post code ("123 Main St ·
      // Suite 310 · 12345 City").
      if (auto k = streetAmong(parts, i == 1 ? 0 : 1, i)) out->street = readStreet(parts[*k]).street;
      out->postCode = pc->postCode;
      out->city = pc->city;
      out->country = pc->country;
      if (i + 1 < parts.size()) {
        if (auto c = countryWord(parts[i + 1])) out->country = c;
      }
    }
    return true;
  }
  return false;
}

// A sender's address in one line with commas, as set above the address window ("Malerbetrieb
// Schulz, Lindenweg 7, 01067 Dresden"): a name, then the street, then the post code line.
std::vector<std::string> commaParts(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (parts.size() <= 6) {
    std::size_t comma = text.find(',', start);
    parts.push_back(trimText(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

bool isCommaSenderLine(const std::string& text) {
  if (text.find(',') == std::string::npos || text.find(':') != std::string::npos) return false;
  std::vector<std::string> parts = commaParts(text);
  if (parts.size() < 3 || parts.size() > 6 || !hasLetters(parts[0], 2)) return false;
  for (std::size_t i = 2; i < parts.size(); ++i) {
    if (parsePostCodeLine(parts[i]) && isStreetLine(parts[i - 1])) return true;
  }
  return false;
}

// A sender line over the address window that the page wrapped ("Muster GmbH · Hauptstraße 5 ·"
// over "04109 Leipzig", or "... · 04109" over "Leipzig"): the line right below it (the next row,
// its area and column, flush left) where only both together make a one-line address.
std::string joinedSenderLine(const std::string& line, const std::string& rest) {
  static const Regex trailing(R"(\s*[·•|–—,]\s*$)");
  if (trailing.test(line)) return trimText(trailing.replaceAll(line, "")) + " · " + rest;
  return line + " " + rest;  // wrapped within a part
}

std::optional<std::size_t> wrappedSenderRest(const RecognitionContext& ctx, std::size_t i) {
  const auto& items = ctx.items;
  const GridItem& line = items[i];
  // A city name cut after its joining word ("60311 Frankfurt am" over "Main", "Mülheim an der"
  // over "Ruhr"): the line reads as an address already, but its city goes on below.
  static const Regex danglingCity(R"(\s(?:am|an|an der|im|in|ob|bei|vor der|auf der|unter)$)");
  const bool complete = isOneLineAddress(line.text, nullptr);
  const bool dangling = complete && danglingCity.test(trimText(line.text));
  if (!hasSeparator(line.text) || textLength(line.text) > 160 || (complete && !dangling)) {
    return std::nullopt;
  }
  const std::size_t row = ctx.grid.rowOf(i);
  if (row + 1 >= ctx.grid.rows().size()) return std::nullopt;
  for (std::size_t k : ctx.grid.rows()[row + 1]) {
    const GridItem& next = items[k];
    if (!ctx.isOutside[k] || next.area != line.area || next.group != line.group || next.gy != line.gy + 1) continue;
    const bool flush = next.x && line.x ? std::fabs(*next.x - *line.x) <= 3 : next.gx == line.gx;
    if (!flush) continue;
    if (dangling) {
      static const Regex cityRest(R"(^\p{Lu}[\p{L}.()-]*(?:\s+\p{L}[\p{L}.()-]*){0,2}$)");
      if (cityRest.test(trimText(next.text))) return k;
      return std::nullopt;
    }
    if (isOneLineAddress(joinedSenderLine(line.text, next.text), nullptr)) return k;
    return std::nullopt;
  }
  return std::nullopt;
}

// Party blocks written as a form: a heading that names the role, then rows of label and value
// ("Verkäufer" / "Name: Muster GmbH" / "Anschrift: Hauptstr. 1" / "12345 Musterstadt"). The
// block runs over consecutive rows of the heading's column up to an empty line or the next
// heading; every row belongs to it (VAT id, contact data), so that they are assigned to it.
std::vector<AddressBlock> labelledBlocks(const RecognitionContext& ctx) {
  const GridIndex& grid = ctx.grid;
  const auto& items = ctx.items;
  auto leftOf = [&](const GridItem& it) { return it.spans.empty() ? it.gx : it.spans.front().x; };
  std::vector<AddressBlock> out;
  for (std::size_t h : ctx.outside) {
    const GridItem& head = items[h];
    auto side = headingSide(head.text);
    if (!side) continue;
    const bool positioned = !head.spans.empty();
    const double hx = leftOf(head);
    AddressBlock b;
    b.heading = *side;
    b.area = head.area;
    b.gy = head.gy;
    b.x = head.x.value_or(head.gx);
    b.items.push_back(h);
    std::string last;  // the address part the previous row named
    bool namedByLabel = false;
    double gy = head.gy;
    for (std::size_t r = grid.rowOf(h) + 1; r < grid.rows().size() && b.items.size() < 16; ++r) {
      const auto& row = grid.rows()[r];
      const GridItem& first = items[row.front()];
      if (first.gy > gy + 1) break;  // rows come by gy: no next row of this area
      if (first.area != head.area) continue;
      if (first.gy != gy + 1) break;
      gy = first.gy;
      // The row's item in the heading's column, or (a continuation of the value) the first
      // item right of it.
      std::optional<std::size_t> at;
      for (std::size_t k : row) {
        if (!ctx.isOutside[k]) continue;
        double x = leftOf(items[k]);
        bool column = positioned ? std::fabs(x - hx) <= 6 : std::fabs(x - hx) <= 0.01;
        if (column || (!at && x > hx && positioned)) {
          at = k;
          if (column) break;
        }
      }
      if (!at) break;
      const GridItem& it = items[*at];
      if (headingSide(it.text)) break;
      b.items.push_back(*at);
      std::string label, value;
      std::size_t colon = it.text.find(':');
      bool inColumn = positioned ? std::fabs(leftOf(it) - hx) <= 6 : true;
      if (colon != std::string::npos && colon > 0 && textLength(it.text.substr(0, colon)) <= 30) {
        label = it.text.substr(0, colon);
        value = trimText(it.text.substr(colon + 1));
      } else if (inColumn && addressPart(it.text)) {
        label = it.text;
      } else {
        value = it.text;  // a further line of the value above
      }
      if (!label.empty() && value.empty()) {
        auto right = grid.rightOf(*at);
        if (right && ctx.isOutside[*right]) {
          value = trimText(items[*right].text);
          b.items.push_back(*right);
        }
      }
      if (!label.empty()) {
        auto part = addressPart(label);
        last = part ? *part : "";
      }
      if (value.empty() || last.empty()) continue;
      b.sources.push_back(it.id);
      static const Regex countryCode(R"(^[A-Z]{2}$)");
      if (label.empty() && !b.name.empty() && b.street.empty() && b.postCode.empty() &&
          (countryWord(value) || countryCode.test(value))) {
        // A party known by name and country alone ("Name: Muster GmbH" / "DE").
        auto c = countryWord(value);
        b.country = c ? *c : value;
        continue;
      }
      if (last == "name") {
        if (b.name.empty()) {
          b.name = value;
          namedByLabel = !label.empty();
        } else if (label.empty()) {
          b.line2 += (b.line2.empty() ? "" : ", ") + value;
        }
      } else if (last == "contact") {
        if (b.contact.empty()) b.contact = value;
      } else if (last == "country") {
        if (auto c = countryWord(value)) b.country = c;
      } else if (last == "postCode") {
        b.postCode = value;
      } else if (last == "city") {
        b.city = value;
      } else {  // street, post code and city, or a line under them
        if (auto pc = parsePostCodeLine(value)) {
          b.postCode = pc->postCode;
          b.city = pc->city;
          if (pc->country) b.country = pc->country;
        } else if (auto line = addressLineOf(value)) {
          if (line->street && b.street.empty()) b.street = *line->street;
          b.postCode = line->postCode.postCode;
          b.city = line->postCode.city;
          if (line->postCode.country) b.country = line->postCode.country;
        } else if (auto c = countryWord(value); c && !b.postCode.empty()) {
          b.country = c;
        } else if (b.street.empty()) {
          b.street = value;
        } else if (b.postCode.empty()) {
          // Two lines before the post code: the street is the clearer one, the lower among
          // equals ("c/o Anna Meier" / "Hauptstraße 5"; "Lindenallee 9" / "Tor 2").
          if (readStreet(value).weight >= readStreet(b.street).weight) std::swap(b.street, value);
          b.line2 += (b.line2.empty() ? "" : ", ") + value;
        }
      }
    }
    // Under a role heading a labelled name alone makes the party ("Käufer" / "Name: Kunde AG").
    if (!b.name.empty() && (!b.postCode.empty() || !b.street.empty() || namedByLabel)) {
      for (std::size_t k : b.items) b.score += sellerScore(items[k].text);
      out.push_back(std::move(b));
    }
  }
  return out;
}

// A line that holds nothing but a company's legal form ("GmbH", "GmbH & Co. KG", "e.K.",
// "(haftungsbeschränkt)").
bool isLegalFormOnly(const std::string& text) {
  static const Regex form(
      R"(^(?:(?:gmbh|mbh|ag|kg|ohg|ug|gbr|e\.\s?k\.|e\.\s?kfm\.|e\.\s?v\.|eg|se|kgaa|partg|mbb|ltd\.?|inc\.?|llc|sarl|b\.?v\.?|co\.?|&|\+|\(haftungsbeschränkt\))(?:\s+|$))+$)",
      true);
  return textLength(text) <= 40 && form.test(text + " ");
}

// A line of an address block that is a labelled datum ("USt-IdNr.: DE...", "Tax no.: ...")
// rather than part of the address.
bool labelledDatum(const std::string& text) {
  // "Attn: Anna Meier" names the contact, which the block keeps.
  static const Regex contact(R"(^(?:z\.\s?hd\.?|zu händen|attn\.?|attention)\s*:)", true);
  if (contact.test(text)) return false;
  std::size_t colon = text.find(':');
  return colon != std::string::npos && colon > 0 && textLength(text.substr(0, colon)) <= 25;
}

}  // namespace

bool isAddressLine(const std::string& text) { return addressLineOf(text).has_value(); }

std::vector<AddressBlock> readAddressBlocks(const RecognitionContext& ctx) {
  const auto& items = ctx.items;
  const auto& outside = ctx.outside;
  std::vector<AddressBlock> blocks;
  {
    // PDF lines carry no columns of their own: their items go into runs by position, row by
    // row, joining the run of the row above whose text starts or ends at the same x.
    auto positioned = [&](std::size_t i) { return !items[i].spans.empty(); };
    auto left = [&](std::size_t i) { return items[i].spans.front().x; };
    auto right = [&](std::size_t i) { return items[i].spans.back().x + items[i].spans.back().width; };
    std::vector<std::size_t> sorted = outside;
    std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
      if (positioned(a) != positioned(b)) return positioned(a);
      if (positioned(a)) {
        if (items[a].gy != items[b].gy) return items[a].gy < items[b].gy;
        return left(a) < left(b);
      }
      if (items[a].group != items[b].group) return items[a].group < items[b].group;
      if (items[a].gx != items[b].gx) return items[a].gx < items[b].gx;
      return items[a].gy < items[b].gy;
    });
    std::vector<std::vector<std::size_t>> runs;
    // A run may pass over one row of text that has nothing in its column (two address columns
    // beside a third of dates), but not over an empty line.
    std::set<std::pair<std::string, double>> textRows;
    for (const auto& item : items) textRows.insert({item.area, item.gy});
    std::vector<std::size_t> open;  // runs that end at most two rows above
    // Whether an item is a post code line, worked out once per item.
    std::vector<signed char> addressLine(items.size(), -1);
    auto isAddressLine = [&](std::size_t k) {
      if (addressLine[k] < 0) addressLine[k] = addressLineOf(items[k].text) ? 1 : 0;
      return addressLine[k] == 1;
    };
    // Both lines of a wrapped sender line belong to no address block.
    std::set<std::size_t> senderParts;
    for (std::size_t i : outside) {
      if (auto k = wrappedSenderRest(ctx, i)) senderParts.insert({i, *k});
    }
    // Lines set so far apart (a tall line height, or glyph boxes smaller than the font) that an
    // empty line lies between each two: lines `a` and `b` of an address when `b` or the lines
    // that follow it at the same step, flush left, reach a post code line ("Muster GmbH" /
    // "Hauptstraße 5" / "04109 Leipzig", each two rows apart).
    auto evenlySpacedAddress = [&](std::size_t a, std::size_t b) {
      if (!items[a].y || !items[b].y) return false;
      const double step = std::fabs(*items[b].y - *items[a].y);
      if (!(step > 0)) return false;
      // Down from `b` at the same step, flush left, up to the post code line (at most four lines).
      std::size_t at = b;
      for (int lines = 0; lines < 4; ++lines) {
        if (isAddressLine(at)) return true;
        const GridItem& upper = items[at];
        std::optional<std::size_t> next;
        const std::size_t row = ctx.grid.rowOf(at);
        for (std::size_t n = row + 1; n < ctx.grid.rows().size() && n <= row + 2 && !next; ++n) {
          for (std::size_t k : ctx.grid.rows()[n]) {
            const GridItem& lower = items[k];
            // The row between holds nothing in the address's column (the dates beside it may).
            if (lower.gy == upper.gy + 1 && lower.area == upper.area && positioned(k) &&
                std::fabs(left(k) - left(b)) <= 1.5) {
              return false;
            }
            // The tops of the glyph boxes, which the lines are placed by, vary with the letters.
            if (lower.gy == upper.gy + 2 && lower.area == upper.area && lower.group == upper.group && lower.y &&
                positioned(k) && std::fabs(left(k) - left(b)) <= 1.5 &&
                std::fabs(std::fabs(*lower.y - *upper.y) - step) <= 0.2 * step) {
              next = k;
              break;
            }
          }
        }
        if (!next) return false;
        at = *next;
      }
      return false;
    };
    for (std::size_t i : sorted) {
      if (positioned(i)) {
        const GridItem& cur = items[i];
        open.erase(std::remove_if(open.begin(), open.end(),
                                  [&](std::size_t r) { return items[runs[r].back()].gy < cur.gy - 2; }),
                   open.end());
        std::optional<std::size_t> joined;
        for (int distance = 1; distance <= 2 && !joined; ++distance) {
          for (std::size_t r : open) {
            std::size_t last = runs[r].back();
            const GridItem& prev = items[last];
            if (prev.gy != cur.gy - distance) continue;
            // An address never runs on from one page to the next (the footers of two pages).
            if (prev.page != cur.page) continue;
            // Over an empty line only the post code line that completes an address of at least
            // two lines set flush with it.
            if (distance == 2 && !textRows.count({cur.area, cur.gy - 1})) {
              bool flush = std::fabs(left(last) - left(i)) <= 1.5 || std::fabs(right(last) - right(i)) <= 1.5;
              bool completes = flush && runs[r].size() >= 2 && isAddressLine(i) &&
                               std::none_of(runs[r].begin(), runs[r].end(), isAddressLine);
              if (!completes && !(flush && evenlySpacedAddress(last, i))) continue;
            }
            // The top tenth of a page is its header only by position; an address may reach below.
            bool intoBody = prev.area == "header" && cur.area == "body";
            if (!intoBody && (prev.area != cur.area || prev.group != cur.group)) continue;
            if (std::fabs(left(last) - left(i)) <= 3 || std::fabs(right(last) - right(i)) <= 3) {
              joined = r;
              break;
            }
          }
        }
        if (joined) {
          runs[*joined].push_back(i);
        } else {
          runs.push_back({i});
          open.push_back(runs.size() - 1);
        }
        continue;
      }
      if (!runs.empty() && !positioned(runs.back().back())) {
        const GridItem& prev = items[runs.back().back()];
        const GridItem& cur = items[i];
        bool sameColumn = prev.group == cur.group && prev.area == cur.area && std::fabs(prev.gx - cur.gx) <= 0.01;
        bool sheet = cur.group.rfind("s:", 0) == 0;
        bool next = cur.gy - prev.gy == 1 ||
                    (sheet && cur.gy - prev.gy == 2 && isStreetLine(prev.text) && parsePostCodeLine(cur.text));
        if (sameColumn && next) {
          runs.back().push_back(i);
          continue;
        }
      }
      runs.push_back({i});
    }
    // A run may hold several addresses one after the other; each is cut out in turn.
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const auto& run = runs[r];
      std::optional<std::size_t> pcAt;
      for (std::size_t k = 1; k < run.size() && k <= 6; ++k) {
        if (addressLineOf(items[run[k]].text) && !senderParts.count(run[k])) {
          pcAt = k;
          break;
        }
      }
      if (!pcAt) {
        if (run.size() > 1) runs.push_back(std::vector<std::size_t>(run.begin() + 1, run.end()));
        continue;
      }
      std::size_t from = *pcAt >= 5 ? *pcAt - 5 : 0;
      // Lines that end another address or reach its sender (a post code line, "Tel. ...",
      // an e-mail address) cannot begin this one.
      static const Regex contactLine(R"(^(?:tel|fon|fax|mobil|handy|www\.|http))", true);
      // A heading that names the party's role ("Lieferant", "Rechnungsempfänger") is no name.
      // An identifier line ("GLN 4304171000002") above the name is no name either.
      static const Regex identifierLine(R"(^\p{L}[\p{L}-]{1,9}\.?\s*\d{6,}\b)");
      // A label whose value stands beside it ("Nummer" / ": 70412") is no name either.
      auto labelRow = [&](std::size_t k) {
        // A label with its value ("Invoice #1042", "Kundennr. 4711") above the name as well.
        if (isLabelText(items[k].text) || isLabelWithNumber(items[k].text)) return true;
        auto right = ctx.grid.rightOf(k);
        return right && !items[*right].text.empty() && items[*right].text.front() == ':';
      };
      auto leadingNoise = [&](std::size_t k) {
        const std::string& text = items[k].text;
        return senderParts.count(k) > 0 || headingSide(text).has_value() || text.find(':') != std::string::npos ||
               labelRow(k) ||
               identifierLine.test(text) ||
               isOneLineAddress(text, nullptr) || isCommaSenderLine(text) ||
               addressLineOf(text).has_value() || emailPattern().test(text) || contactLine.test(text);
      };
      // A heading with the name after it ("To: Muster GmbH", "Lieferant: ...") names both.
      std::optional<std::string> inlineName;
      std::string heading;
      while (from < *pcAt && leadingNoise(run[from])) {
        const std::string& text = items[run[from]].text;
        std::size_t colon = text.find(':');
        if (colon != std::string::npos) {
          auto side = partyHeadings().find(normalizeLabel(text.substr(0, colon)));
          std::string rest = trimText(text.substr(colon + 1));
          if (side != partyHeadings().end() && hasLetters(rest, 2) && !addressLineOf(rest) && !isStreetLine(rest)) {
            heading = side->second;
            inlineName = rest;
            break;
          }
        }
        ++from;
      }
      // A sender line over the window inside the run cuts off what stands above it (a logo or
      // the letterhead's name set flush with the window): the address starts under it.
      for (std::size_t k = from; !inlineName && k + 1 < *pcAt; ++k) {
        const std::string& text = items[run[k]].text;
        if (senderParts.count(run[k]) || isOneLineAddress(text, nullptr) || isCommaSenderLine(text)) from = k + 1;
      }
      // The nearest heading above the name, in the run or right above it in the same column.
      for (std::size_t k = from; heading.empty() && k-- > 0;) {
        if (addressLineOf(items[run[k]].text)) break;
        if (auto side = headingSide(items[run[k]].text)) heading = *side;
      }
      // A heading in the name's row, left of it ("Rechnungsempfänger:   Kunde AG").
      if (heading.empty() && from < run.size()) {
        const GridItem& top = items[run[from]];
        std::optional<std::size_t> leftOfTop;
        for (std::size_t k : ctx.grid.rows()[ctx.grid.rowOf(run[from])]) {
          if (k == run[from]) break;
          leftOfTop = k;
        }
        if (leftOfTop && ctx.isOutside[*leftOfTop] && items[*leftOfTop].area == top.area) {
          const std::string& text = items[*leftOfTop].text;
          auto side = headingSide(text);
          if (std::size_t colon = text.find(':'); !side && colon != std::string::npos && colon > 0 &&
                                                  trimText(text.substr(colon + 1)).empty()) {
            side = headingSide(text.substr(0, colon));
          }
          if (side) heading = *side;
        }
      }
      if (heading.empty() && from < run.size()) {
        const GridItem& top = items[run[from]];
        for (std::size_t k : outside) {
          const GridItem& o = items[k];
          bool area = o.area == top.area || (o.area == "header" && top.area == "body");
          if (!area || o.gy >= top.gy || o.gy < top.gy - 2) continue;
          // Flush with the block, or set out a little to its left over it ("Adresse du client"
          // over an indented address).
          bool column = false;
          if (o.spans.empty() || top.spans.empty()) {
            column = std::fabs(o.gx - top.gx) <= 0.01;
          } else {
            double ox = o.spans.front().x, tx = top.spans.front().x;
            double oRight = o.spans.back().x + o.spans.back().width;
            column = std::fabs(ox - tx) <= 3 || (ox < tx && ox >= tx - 40 && oRight > tx);
          }
          if (!column) continue;
          // A heading may go on after a colon ("Livraison : adresse").
          auto side = headingSide(o.text);
          if (std::size_t colon = o.text.find(':'); !side && colon != std::string::npos && colon > 0) {
            side = headingSide(o.text.substr(0, colon));
          }
          if (side) heading = *side;
        }
      }
      std::vector<std::string> lines;
      for (std::size_t k = from; k < *pcAt; ++k) {
        lines.push_back(inlineName && k == from ? *inlineName : items[run[k]].text);
      }
      AddressBlock b;
      b.heading = heading;
      static const Regex salutation(R"(^(herr|herrn|frau|herr und frau|familie|firma)$)", true);
      if (!lines.empty() && salutation.test(lines.front())) {
        if (lowerCase(lines.front()) != "familie" && lowerCase(lines.front()) != "firma") b.person = true;
        lines.erase(lines.begin());
      }
      // Labelled data between name and post code ("USt-IdNr.: ...") are no address lines.
      if (lines.size() > 1) {
        lines.erase(std::remove_if(lines.begin() + 1, lines.end(), labelledDatum), lines.end());
      }
      // The street may have a district or a second line under it ("Hofstraße 12" / "Benrath",
      // "456 Main St" / "Suite 12"); a line with a street word goes before one that only has
      // a street's shape ("Lindenallee 9" / "Tor 2").
      if (auto k = lines.size() == 1 ? streetAmong(lines, 0, 1) : streetAmong(lines, 1, lines.size())) {
        StreetReading street = readStreet(lines[*k]);
        b.street = street.street;
        if (street.rest.empty()) {
          lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*k));
        } else {
          lines[*k] = street.rest;
        }
      }
      std::size_t after = *pcAt + 1;
      if (!lines.empty()) {
        std::string name = lines.front();
        lines.erase(lines.begin());
        // A legal form that a narrow column wrapped onto the next line ("Muster Druck" over
        // "GmbH", "Muster UG" over "(haftungsbeschränkt)") belongs to the name.
        while (!lines.empty() && isLegalFormOnly(lines.front())) {
          name += " " + lines.front();
          lines.erase(lines.begin());
        }
        bool bad = (!name.empty() && name[0] >= '0' && name[0] <= '9') || textLength(name) > 80;
        if (!bad) {
          static const Regex firma(R"(^firma\s+)", true);
          static const Regex person(R"(^(?:herrn?|frau)\s+)", true);
          name = firma.replaceAll(name, "");
          if (person.test(name)) {
            b.person = true;
            name = person.replaceAll(name, "");
          }
          b.name = trimText(name);
          // German, English, Dutch ("T.a.v.") and French ("À l’attention de").
          static const Regex contactPrefix(
              R"(^(?:z\.\s?hd\.?|zu händen|attn\.?|attention|herrn?|frau|t\.\s?a\.\s?v\.?|ter attentie van|à l['’]attention de)\s*:?\s*)",
              true);
          std::vector<std::string> rest;
          for (const auto& l : lines) {
            if (contactPrefix.test(l) && b.contact.empty()) {
              b.contact = trimText(contactPrefix.replaceAll(l, ""));
            } else {
              rest.push_back(l);
            }
          }
          for (const auto& l : rest) b.line2 += (b.line2.empty() ? "" : ", ") + l;
          auto address = addressLineOf(items[run[*pcAt]].text);
          auto pc = std::optional<PostCodeLine>(address->postCode);
          if (address->street && b.street.empty()) b.street = *address->street;
          b.postCode = pc->postCode;
          b.city = pc->city;
          b.country = pc->country;
          b.countryGuessed = pc->countryGuessed;
          if (after < run.size()) {
            if (auto c = countryWord(items[run[after]].text)) {
              b.country = c;
              b.countryGuessed = false;
              ++after;
            }
          }
          const GridItem& top = items[run[from]];
          b.area = top.area;
          b.gy = top.gy;
          b.x = top.x.value_or(top.gx);
          for (std::size_t k = from; k < after; ++k) b.sources.push_back(items[run[k]].id);
          // The block's own lines and the lines that follow it in the run (VAT id, contact data),
          // up to the name and street of a further address in the same run.
          std::size_t end = run.size();
          for (std::size_t k = after; k < run.size(); ++k) {
            if (addressLineOf(items[run[k]].text)) {
              end = std::max(after, k >= 2 ? k - 2 : 0);
              break;
            }
          }
          for (std::size_t k = 0; k < end; ++k) b.items.push_back(run[k]);
          for (std::size_t k : b.items) b.score += sellerScore(items[k].text);
          blocks.push_back(std::move(b));
        }
      }
      if (after < run.size()) runs.push_back(std::vector<std::size_t>(run.begin() + after, run.end()));
    }
  }

  // A letterhead's name set flush with the window right above it, with no line between (a logo
  // line over the buyer's address): of a block's two name lines, the first is no line of that
  // address when it is the name of another address on the page with a post code of its own and
  // the sender's contact or bank data (the sender's, in the footer). The second line is the name.
  for (auto& b : blocks) {
    if (b.line2.empty() || b.line2.find(", ") != std::string::npos || b.sources.empty()) continue;
    const bool elsewhere = std::any_of(blocks.begin(), blocks.end(), [&](const AddressBlock& c) {
      // The sender's own block names its contact or bank data; a second address of the same
      // party (where the goods go) does not, and leaves both names as they are.
      return &c != &b && c.name == b.name && c.postCode != b.postCode && c.score > 0;
    });
    if (!elsewhere) continue;
    b.name = b.line2;
    b.line2.clear();
    const std::string letterhead = b.sources.front();
    b.sources.erase(b.sources.begin());
    auto at = std::find_if(b.items.begin(), b.items.end(), [&](std::size_t k) { return items[k].id == letterhead; });
    if (at != b.items.end()) {
      b.score -= sellerScore(items[*at].text);
      b.items.erase(at);
    }
  }
  {
    auto labelled = labelledBlocks(ctx);
    if (!labelled.empty()) {
      std::set<std::size_t> taken;
      for (const auto& b : labelled) taken.insert(b.items.begin(), b.items.end());
      std::vector<AddressBlock> kept = std::move(labelled);
      for (auto& b : blocks) {
        bool overlaps = std::any_of(b.items.begin(), b.items.end(), [&](std::size_t k) { return taken.count(k) > 0; });
        if (!overlaps) kept.push_back(std::move(b));
      }
      blocks = std::move(kept);
    }
  }
  return blocks;
}

namespace {

// The line right above item `i` (no empty line between, same area and group, alone in its row,
// flush left with it or centred over it) when it reads as a name: letters, no label, no address or contact part, no
// document title.
std::optional<std::size_t> nameLineAbove(const RecognitionContext& ctx, std::size_t i) {
  const auto& items = ctx.items;
  const std::size_t row = ctx.grid.rowOf(i);
  if (row == 0) return std::nullopt;
  const auto& above = ctx.grid.rows()[row - 1];
  if (above.size() != 1) return std::nullopt;
  const std::size_t k = above.front();
  const GridItem& name = items[k];
  const GridItem& line = items[i];
  if (!ctx.isOutside[k] || name.area != line.area || name.group != line.group || name.gy != line.gy - 1) {
    return std::nullopt;
  }
  const bool flush = name.x && line.x ? std::fabs(*name.x - *line.x) <= 3 : name.gx == line.gx;
  // Or centred over it, as a letterhead sets its name over the address line.
  auto centre = [](const GridItem& g) { return (g.spans.front().x + g.spans.back().x + g.spans.back().width) / 2; };
  const bool centred = !name.spans.empty() && !line.spans.empty() && std::fabs(centre(name) - centre(line)) <= 3;
  if (!flush && !centred) return std::nullopt;
  static const Regex notName(
      R"((?:^(?:rechnung|invoice|factuur|facture|fattura|gutschrift|credit\s+note|storno|angebot|lieferschein)\b)|[:@]|www\.|\d{4})",
      true);
  const std::string& text = name.text;
  if (!hasLetters(text, 2) || hasSeparator(text) || notName.test(text) || isStreetLine(text) ||
      addressLineOf(text)) {
    return std::nullopt;
  }
  return k;
}

}  // namespace

std::vector<AddressBlock> readOneLineAddresses(const RecognitionContext& ctx, const std::vector<AddressBlock>& blocks) {
  const auto& items = ctx.items;
  const auto& outside = ctx.outside;
  std::vector<AddressBlock> oneLine;
  // A sender line with commas right above an address (at most two rows, in its column), where
  // letters put the return address over the window.
  for (std::size_t i : outside) {
    const GridItem& item = items[i];
    if (!isCommaSenderLine(item.text)) continue;
    bool overBlock = std::any_of(blocks.begin(), blocks.end(), [&](const AddressBlock& b) {
      if (b.oneLine || b.area != item.area || b.gy <= item.gy || b.gy > item.gy + 2) return false;
      return std::fabs(b.x - item.x.value_or(item.gx)) <= (item.spans.empty() ? 0.01 : 3);
    });
    if (!overBlock) continue;
    std::string joined;
    for (const auto& part : commaParts(item.text)) joined += (joined.empty() ? "" : " · ") + part;
    AddressBlock b;
    if (!isOneLineAddress(joined, &b) || b.name.empty()) continue;
    b.oneLine = true;
    b.items = {i};
    b.area = item.area;
    b.gy = item.gy;
    b.score = 2;
    b.sources = {item.id};
    oneLine.push_back(std::move(b));
  }
  for (std::size_t i : outside) {
    AddressBlock b;
    std::optional<std::size_t> rest;  // the wrapped end of the line
    if (isOneLineAddress(items[i].text, &b)) {
      // Its city cut after a joining word goes on in the line below.
      if (auto more = wrappedSenderRest(ctx, i)) {
        AddressBlock whole;
        if (isOneLineAddress(joinedSenderLine(items[i].text, items[*more].text), &whole)) {
          b = whole;
          rest = more;
        }
      }
    } else {
      rest = wrappedSenderRest(ctx, i);
      if (!rest || !isOneLineAddress(joinedSenderLine(items[i].text, items[*rest].text), &b)) {
        rest.reset();
        // The small print of a letterhead or footer in one line, its parts parted by dots and
        // the address one of them with commas ("Muster GmbH, Hafenweg 2, 20457 Hamburg ·
        // Amtsgericht Hamburg HRB 1234 · USt-IdNr. ...").
        if (items[i].area != "header" && items[i].area != "footer") continue;
        bool found = false;
        for (const auto& part : splitSeparators(items[i].text)) {
          if (!isCommaSenderLine(part)) continue;
          std::string joined;
          for (const auto& p : commaParts(part)) joined += (joined.empty() ? "" : " · ") + p;
          b = AddressBlock{};
          found = isOneLineAddress(joined, &b) && !b.name.empty() && !b.street.empty();
          if (found) break;
        }
        if (!found) continue;
      }
    }
    // A sender line that starts with the street has its name in the line right above, where a
    // letterhead sets the name over the address line ("Muster GmbH" over "Hauptstraße 5 ·
    // 04109 Leipzig · Tel. ...").
    std::optional<std::size_t> nameAbove;
    if (b.name.empty()) {
      if (auto k = nameLineAbove(ctx, i)) {
        b.name = items[*k].text;
        nameAbove = k;
      }
    }
    b.oneLine = true;
    b.items = {i};
    b.area = items[i].area;
    b.gy = items[i].gy;
    b.score = 2;
    b.sources = {items[i].id};
    if (nameAbove) {
      b.items.insert(b.items.begin(), *nameAbove);
      b.sources.insert(b.sources.begin(), items[*nameAbove].id);
    }
    if (rest) {
      b.items.push_back(*rest);
      b.sources.push_back(items[*rest].id);
    }
    oneLine.push_back(std::move(b));
  }
  // In the letterhead or the footer the parts may stand apart in one row instead of being
  // joined by separators ("Gärtnerei Blum   Rosenweg 4   79098 Freiburg   Tel. 0761 12345").
  // Only name, street and post code line together count, so that two address blocks side by
  // side do not make one.
  for (const auto& row : ctx.grid.rows()) {
    if (row.size() < 3 || row.size() > 7) continue;
    const std::string& area = items[row.front()].area;
    if (area != "header" && area != "footer") continue;
    bool plain = std::all_of(row.begin(), row.end(), [&](std::size_t k) {
      return ctx.isOutside[k] && !hasSeparator(items[k].text) && items[k].area == area;
    });
    if (!plain) continue;
    std::string joined;
    for (std::size_t k : row) joined += (joined.empty() ? "" : " · ") + items[k].text;
    AddressBlock b;
    if (!isOneLineAddress(joined, &b) || b.name.empty() || b.street.empty()) continue;
    b.oneLine = true;
    b.items = row;
    b.area = area;
    b.gy = items[row.front()].gy;
    b.score = 2;
    for (std::size_t k : row) b.sources.push_back(items[k].id);
    oneLine.push_back(std::move(b));
  }
  return oneLine;
}

}  // namespace quittel::recognition
