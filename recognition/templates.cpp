/*
 * Learns a reusable template from a corrected invoice and reads later documents of the same layout
 * with it. learnTemplate records where the label of a changing value stands, keeps seller and bank
 * data as they are and hashes the layout words. matchTemplate picks the stored template whose
 * hashes fit a new document best, then applyTemplate walks from the labels back to their values
 * and applyRenames corrects line names. Learning and applying build label keys, rename keys and
 * hashes with the same helpers, because they meet again only as equal strings; changing a helper
 * makes templates already stored stop matching.
 */
#include "recognition/templates.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>

#include "recognition/fields.hpp"
#include "recognition/grid.hpp"
#include "recognition/regex.hpp"
#include "recognition/text_tools.hpp"
#include "recognition/values.hpp"
#include "util/sha256.hpp"
#include "util/utf8.hpp"

namespace quittel::recognition {

namespace {

const std::set<std::string>& stopWords() {
  static const std::set<std::string> words = {
      "rechnung", "rechnungsnummer", "rechnungsdatum", "datum", "nummer", "kunde", "kunden", "kundennummer", "menge",
      "anzahl", "einheit", "preis", "einzelpreis", "gesamt", "gesamtpreis", "gesamtbetrag", "summe", "netto", "brutto",
      "betrag", "nettobetrag", "rechnungsbetrag", "zwischensumme", "mwst", "umsatzsteuer", "position", "bezeichnung",
      "beschreibung", "leistung", "leistungen", "leistungsdatum", "artikel", "zahlbar", "innerhalb", "tagen", "ohne",
      "abzug", "bitte", "iban", "stunde", "stunden", "stück", "pauschal", "pauschale", "euro", "sehr", "geehrte",
      "damen", "herren", "freundlichen", "grüßen", "vielen", "dank", "ihre", "ihren", "ihnen", "für", "und", "oder",
      "der", "die", "das", "den", "dem", "mit", "von", "vom", "bis", "zum", "zur", "auf", "aus", "bei", "sich", "wird",
      "werden", "eine", "einen", "gmbh", "telefon", "mail", "email", "bank", "steuernummer", "deutschland", "straße",
      "strasse", "invoice", "total", "amount", "date", "description", "quantity", "price"};
  return words;
}

// Hashes UTF-16 code units, each mixed in whole rather than byte by byte, so the result for "ä"
// differs from a hash over its UTF-8 bytes. A character above 0xFFFF is fed in as its two
// surrogates. The eight hex digits end up in stored fingerprints, so this arithmetic has to stay
// as it is.
std::string fnv1a(const std::u32string& word) {
  std::uint32_t h = 0x811C9DC5u;
  auto step = [&](std::uint32_t unit) {
    h ^= unit;
    h *= 0x01000193u;
  };
  for (char32_t c : word) {
    if (c > 0xFFFF) {
      char32_t v = c - 0x10000;
      step(0xD800 + (v >> 10));
      step(0xDC00 + (v & 0x3FF));
    } else {
      step(c);
    }
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", h);
  return buf;
}

// Expects lower-case input; fingerprintOf lowers the text first. Digits and hyphens end a word, so
// "re-2024muster" yields "re" and "muster".
bool wordChar(char32_t c) { return (c >= 'a' && c <= 'z') || c == U'ä' || c == U'ö' || c == U'ü' || c == U'ß'; }

// The form in which anchor labels are stored and compared. Digits go because they may differ
// between invoices: "Rechnung Nr. 17" and "Rechnung Nr. 18" both give "rechnungnr". Erasing single
// bytes cannot damage an umlaut, since no byte of a multi-byte UTF-8 character lies in the range
// of the ASCII digits.
std::string labelKey(const std::string& text) {
  std::string n = normalizeLabel(text);
  n.erase(std::remove_if(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }), n.end());
  return n;
}

// Trims again after removing the colon, so "Datum :" becomes "Datum" without the space. One
// trailing colon is removed, not several.
std::string stripColon(std::string t) {
  t = trimText(t);
  if (!t.empty() && t.back() == ':') t.pop_back();
  return trimText(t);
}

struct Split {
  std::string label;
  std::string value;
};

// Every way of reading a text as label and value: the split at a colon, else each leading word
// group that can be a label (shortest first), so that "Rechnung Nr. RE-17" may be read with the
// label "Rechnung Nr." as well as "Rechnung".
std::vector<Split> splitLabels(const std::string& text) {
  std::size_t colon = text.find(':');
  if (colon != std::string::npos) {
    // The first colon decides, so "Zeit: 12:30" gives the value "12:30". A colon at the very start
    // or after more than 50 characters does not count as the end of a label, and the text is then
    // split at its spaces instead.
    std::size_t at = textLength(text.substr(0, colon));
    if (at >= 1 && at <= 50) return {Split{trimText(text.substr(0, colon)), trimText(text.substr(colon + 1))}};
  }
  // One letter and up to 40 more letters, spaces, dots, slashes or hyphens, hence 41 characters at
  // most. Digits are excluded, so a label ends before the first word that holds one.
  static const Regex labelShape(R"(^\p{L}[\p{L} ./-]{1,40}$)");
  static const Regex space(R"(\s+)");
  std::vector<Split> out;
  for (const auto& m : space.searchAll(text)) {
    std::string label = text.substr(0, m.start);
    std::string value = trimText(text.substr(m.end));
    if (value.empty()) continue;
    if (!labelShape.test(label)) {
      // Later labels are longer still and cannot fit the shape again, so the search may end here.
      if (textLength(label) > 41) break;
      continue;
    }
    out.push_back(Split{label, value});
  }
  return out;
}

// Decides whether a neighbouring item may serve as the label of a value. The last test looks at
// the key and not the text, because normalizeLabel drops letters outside a-z, ä, ö, ü and ß; a
// label that leaves almost nothing behind could not be told from others later.
bool labelLike(const std::string& text) {
  std::string t = stripColon(text);
  return hasLetters(t, 2) && std::none_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         textLength(t) <= 40 && labelKey(t).size() >= 2;
}

// Values that change from invoice to invoice. For these the template stores the place of the
// label, not the value.
const std::set<std::string>& anchoredFields() {
  static const std::set<std::string> f = {"number", "issueDate", "deliveryDate", "deliveryPeriod", "dueDate",
                                          "customerNumber", "orderReference", "buyerReference", "buyer.vatId"};
  return f;
}

// Values that stay the same for one seller and are stored literally. The two lists have no field
// in common; applyTemplate writes fixed values last, so a field in both would lose its anchored
// value.
const std::vector<std::string>& fixedFields() {
  static const std::vector<std::string> f = {"seller.name", "seller.street", "seller.postCode", "seller.city",
                                             "seller.country", "seller.vatId", "seller.taxNumber", "seller.email",
                                             "seller.phone", "seller.contact", "iban", "bic", "accountName",
                                             "taxCase", "currency"};
  return f;
}

// Takes the last item of the row that starts further left, which is the nearest one as long as the
// row runs from left to right. The margin of 0.01 keeps items at practically the same position
// from counting as left of each other.
std::optional<std::size_t> leftOf(const GridIndex& grid, std::size_t item) {
  const auto& row = grid.rows()[grid.rowOf(item)];
  std::optional<std::size_t> best;
  for (std::size_t i : row) {
    if (grid.at(i).gx < grid.at(item).gx - 0.01) best = i;
  }
  return best;
}

// Looks for the closest item in the same area and column, at most two grid units higher. On equal
// height the earlier item stays.
std::optional<std::size_t> above(const GridIndex& grid, std::size_t item) {
  const GridItem& me = grid.at(item);
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < grid.items().size(); ++i) {
    const GridItem& o = grid.at(i);
    if (o.area != me.area || std::fabs(o.gx - me.gx) > 0.01 || o.gy >= me.gy || o.gy < me.gy - 2) continue;
    if (!best || o.gy > grid.at(*best).gy) best = i;
  }
  return best;
}

}  // namespace

// The set removes duplicates and sorts, which makes the result independent of word order unless
// the limit is hit; then the words that come first in the document are the ones kept.
std::vector<std::string> fingerprintOf(const SourceDocument& doc, const std::set<std::string>& leaveOut) {
  std::set<std::string> hashes;
  for (const auto& item : toGrid(doc)) {
    if (hashes.size() >= kMaxFingerprint) break;
    // Without a "#" find returns npos and substr yields the whole id, so both checks then test the
    // same string.
    std::string base = item.id.substr(0, item.id.find('#'));
    if (leaveOut.count(item.id) || leaveOut.count(base)) continue;
    std::u32string text = utf8::decode(lowerCase(item.text));
    std::u32string word;
    // Ends the current word. Words under four characters and common invoice words are left out, as
    // they would make different layouts look alike.
    auto flush = [&]() {
      if (word.size() >= 4 && hashes.size() < kMaxFingerprint) {
        std::string w = utf8::encode(word);
        if (!stopWords().count(w)) hashes.insert(fnv1a(word));
      }
      word.clear();
    };
    for (char32_t c : text) {
      if (wordChar(c)) {
        word += c;
      } else {
        flush();
      }
    }
    // A word that reaches the end of the text has no following character to end it, so it is added
    // here.
    flush();
  }
  return {hashes.begin(), hashes.end()};
}

// Share of common hashes measured against the smaller list, so a template cut down to its stable
// words can still reach 1. With 20 and 30 hashes and 12 in common the result is 12 / 20 = 0.6,
// just enough for kTemplateThreshold. Fewer than eight common words count as no similarity,
// whatever the ratio. The lists should be free of duplicates, as fingerprintOf returns them,
// because the divisor uses their plain sizes.
double similarity(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.empty() || b.empty()) return 0;
  std::set<std::string> bs(b.begin(), b.end());
  std::size_t shared = 0;
  for (const auto& h : std::set<std::string>(a.begin(), a.end())) shared += bs.count(h);
  if (shared < 8) return 0;
  return static_cast<double>(shared) / static_cast<double>(std::min(a.size(), b.size()));
}

std::optional<TemplateMatch> matchTemplate(const SourceDocument& doc, const std::vector<Template>& templates) {
  auto fp = fingerprintOf(doc);
  std::optional<TemplateMatch> best;
  for (std::size_t i = 0; i < templates.size(); ++i) {
    double s = similarity(fp, templates[i].fingerprint);
    // The strict comparison lets the earlier template win a tie.
    if (s >= kTemplateThreshold && (!best || s > best->similarity)) best = TemplateMatch{i, s};
  }
  return best;
}

// Returns the fields the template can fill; a field whose label or value is not found is simply
// absent. For an anchor the first item that yields a value ends the search, and if that value then
// holds no readable date or period, the field is dropped.
std::map<std::string, RecognizedField> applyTemplate(const SourceDocument& doc, const Template& tpl) {
  std::map<std::string, RecognizedField> out;
  GridIndex grid(toGrid(doc));
  const auto& items = grid.items();
  for (const auto& [field, anchor] : tpl.anchors) {
    std::optional<std::string> value;
    std::vector<std::string> sources;
    for (std::size_t i = 0; i < items.size() && !value; ++i) {
      const GridItem& item = items[i];
      if (anchor.rel == "same") {
        for (const auto& s : splitLabels(item.text)) {
          // Several splits of one text are tried because the anchor may name a longer label: for
          // "Rechnung Nr. RE-17" the key "rechnungnr" passes over the split at "Rechnung" and
          // takes the next.
          if (s.value.empty() || labelKey(s.label) != anchor.label) continue;
          value = s.value;
          sources = {item.id};
          break;
        }
      } else if (anchor.rel == "right" || anchor.rel == "below") {
        if (labelKey(stripColon(item.text)) != anchor.label) continue;
        auto v = anchor.rel == "right" ? grid.rightOf(i) : grid.below(i);
        // A label without a neighbour on the wanted side does not end the search; the same label
        // may occur again further on.
        if (!v) continue;
        const GridItem& vi = items[*v];
        // A date cell is written in the German form, which firstDateOf can read, instead of
        // relying on how the cell was displayed.
        value = vi.date ? germanDate(*vi.date) : vi.text;
        sources = {item.id, vi.id};
      }
    }
    if (!value) continue;
    // Dates leave here as YYYY-MM-DD however they were printed, and a period as start and end
    // joined by a slash, such as "2025-03-01/2025-03-31".
    if (field == "issueDate" || field == "deliveryDate" || field == "dueDate") {
      value = firstDateOf(*value);
    } else if (field == "deliveryPeriod") {
      auto p = periodOf(*value);
      value = p ? std::optional<std::string>(p->start + "/" + p->end) : std::nullopt;
    }
    if (!value || trimText(*value).empty()) continue;
    out[field] = RecognizedField{trimText(*value), 0.96, sources, "template"};
  }
  for (const auto& [field, value] : tpl.fixed) {
    if (!trimText(value).empty()) out[field] = RecognizedField{value, 1, {}, "template"};
  }
  return out;
}

// Changes the lines in place. The lookup ignores case, spaces and punctuation but keeps digits, so
// "Wartung 1" and "Wartung 2" can have different renames.
void applyRenames(std::vector<RecognizedLine>& lines, const Template& tpl) {
  for (auto& l : lines) {
    auto it = tpl.renames.find(normalizeLabel(l.line.name));
    if (it != tpl.renames.end()) l.line.name = it->second;
  }
}

// in.document must not be null, while recognition and previous are optional. With a previous
// template the result is an updated version of it: anchors and renames are extended, fixed values
// are rebuilt from the confirmed ones.
Template learnTemplate(const LearnInput& in) {
  const SourceDocument& doc = *in.document;
  GridIndex grid(toGrid(doc));
  const auto& items = grid.items();
  Template t;
  // Starting from the old anchors keeps the place of a field that this invoice lacks or whose
  // label cannot be found this time.
  if (in.previous) t.anchors = in.previous->anchors;

  // 1. Anchors.
  for (const auto& field : anchoredFields()) {
    auto v = in.values.find(field);
    if (v == in.values.end() || trimText(v->second).empty()) continue;
    std::string value = trimText(v->second);
    std::vector<std::string> variants{value};
    // The pattern is open at the end, so a period such as "2025-03-05/2025-03-20" also counts and
    // is searched by its start date. The variants are then the confirmed text, "05.03.2025" and
    // "5.3.2025".
    static const Regex isoDate(R"(^(\d{4})-(\d{2})-(\d{2}))");
    if (auto m = isoDate.search(value)) {
      variants.push_back(germanDate(value.substr(0, 10)));
      variants.push_back(std::to_string(std::stoi(m->str(3))) + "." + std::to_string(std::stoi(m->str(2))) + "." +
                         m->str(1));
    }
    // Items the recognition named as sources come first, so that a value printed in several places
    // is anchored where it was actually read. All items follow; meeting one twice does no harm,
    // because the first usable label ends the loop.
    std::vector<std::size_t> order;
    if (in.recognition) {
      auto f = in.recognition->fields.find(field);
      if (f != in.recognition->fields.end()) {
        for (const auto& id : f->second.sources) {
          for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].id == id) order.push_back(i);
          }
        }
      }
    }
    for (std::size_t i = 0; i < items.size(); ++i) order.push_back(i);
    auto contains = [&](const std::string& text) {
      return std::any_of(variants.begin(), variants.end(),
                         [&](const std::string& var) { return text.find(var) != std::string::npos; });
    };
    for (std::size_t i : order) {
      const GridItem& item = items[i];
      // A date cell may be displayed in a form none of the variants has, so its stored date is
      // compared as well.
      bool dateHit = item.date && std::find(variants.begin(), variants.end(), *item.date) != variants.end();
      if (!contains(item.text) && !dateHit) continue;
      // The split whose value is exactly the confirmed value, else the first that contains it.
      std::optional<Split> same;
      for (const auto& s : splitLabels(item.text)) {
        if (!contains(s.value) || labelKey(stripColon(s.label)).size() < 2) continue;
        bool exact = std::find(variants.begin(), variants.end(), s.value) != variants.end();
        // For the value "RE-17" in "Rechnung Nr. RE-17" the first split contains it ("Nr. RE-17"),
        // but the second equals it and replaces the first, giving the key "rechnungnr".
        if (!same || exact) same = s;
        if (exact) break;
      }
      if (same) {
        t.anchors[field] = Anchor{labelKey(stripColon(same->label)), "same"};
        break;
      }
      // The item carries no label of its own, so its neighbours are asked, left before above. The
      // anchor is named from the label's side: a label left of the value is stored as "right", one
      // above it as "below", since applyTemplate starts at the label.
      if (auto l = leftOf(grid, i); l && labelLike(items[*l].text)) {
        t.anchors[field] = Anchor{labelKey(stripColon(items[*l].text)), "right"};
        break;
      }
      if (auto a = above(grid, i); a && labelLike(items[*a].text)) {
        t.anchors[field] = Anchor{labelKey(stripColon(items[*a].text)), "below"};
        break;
      }
    }
  }
  // 2. Fixed values.
  for (const auto& field : fixedFields()) {
    auto v = in.values.find(field);
    if (v != in.values.end() && !trimText(v->second).empty()) t.fixed[field] = trimText(v->second);
  }
  // 3. Renames.
  if (in.previous) t.renames = in.previous->renames;
  if (in.recognition) {
    // Lines are paired by position, so both lists must be in the same order; lines beyond the
    // shorter list teach nothing.
    for (std::size_t i = 0; i < in.recognition->lines.size() && i < in.lines.size(); ++i) {
      const std::string& recognized = in.recognition->lines[i].line.name;
      std::string confirmed = trimText(in.lines[i].name);
      // The key must be built exactly as applyRenames builds it. A new correction replaces an
      // older one for the same name.
      if (!confirmed.empty() && trimText(recognized) != confirmed) t.renames[normalizeLabel(recognized)] = confirmed;
    }
  }
  // 4. Fingerprint without the items that vary from invoice to invoice.
  std::set<std::string> leaveOut;
  if (in.recognition) {
    for (const auto& sources : in.recognition->lineSources) leaveOut.insert(sources.begin(), sources.end());
    for (const auto& [key, field] : in.recognition->fields) {
      // rfind with position 0 is a test for the prefix "buyer.".
      if (key.rfind("buyer.", 0) == 0 || key == "lines") leaveOut.insert(field.sources.begin(), field.sources.end());
    }
  }
  auto fp = fingerprintOf(doc, leaveOut);
  if (in.previous && !in.previous->fingerprint.empty()) {
    std::set<std::string> prev(in.previous->fingerprint.begin(), in.previous->fingerprint.end());
    std::vector<std::string> both;
    for (const auto& h : fp) {
      if (prev.count(h)) both.push_back(h);
    }
    std::size_t smaller = std::min(prev.size(), fp.size());
    // Keeps just the words both invoices share, which narrows the fingerprint to the layout with
    // each correction. If they share less than half of the smaller list, the new fingerprint
    // replaces the old one: with 100 and 80 hashes, 40 in common are kept as the intersection, 39
    // are not.
    if (both.size() * 2 >= smaller) fp = std::move(both);
  }
  // 5. Record.
  t.version = 1;
  t.id = in.id;
  t.name = trimText(in.name).empty() ? "Rechnungsvorlage" : trimText(in.name);
  // An updated template keeps its origin, creation time and use count; the count is carried over
  // here, not raised.
  if (in.previous) {
    t.source = in.previous->source;
    t.created = in.previous->created;
    t.uses = in.previous->uses;
  } else {
    t.source = (doc.source == "excel" || doc.source == "xlsx" || doc.source == "csv") ? "excel"
               : doc.source == "pdf"                                                 ? "pdf"
                                                                                     : "word";
    t.created = in.now;
    t.uses = 0;
  }
  t.updated = in.now;
  t.fingerprint = std::move(fp);
  t.format = in.format ? in.format : (in.previous ? in.previous->format : std::nullopt);
  return t;
}

std::string newTemplateId(long long millis) {
  static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string time;
  unsigned long long v = static_cast<unsigned long long>(millis < 0 ? 0 : millis);
  // The remainders come lowest digit first, hence the insertion at the front: 1296 gives "100".
  // The do loop runs at least once, so zero and negative times give "0" instead of an empty part.
  do {
    time.insert(time.begin(), digits[v % 36]);
    v /= 36;
  } while (v);
  std::string random;
  unsigned char bytes[6];
  randomBytes(bytes, sizeof bytes);
  for (unsigned char b : bytes) random += digits[b % 36];
  return "v-" + time + "-" + random;
}

// Requires version 1 and the five members id, name, fingerprint, anchors and fixed in their proper
// types; otherwise there is no template. Everything else is optional, and a wrong type there falls
// back to a default or skips the single entry.
std::optional<Template> parseTemplate(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  auto version = j.find("version");
  if (version == j.end() || !version->is_number() || version->get<double>() != 1) return std::nullopt;
  auto id = j.find("id");
  auto name = j.find("name");
  auto fp = j.find("fingerprint");
  auto anchors = j.find("anchors");
  auto fixed = j.find("fixed");
  if (id == j.end() || !id->is_string() || name == j.end() || !name->is_string() || fp == j.end() ||
      !fp->is_array() || anchors == j.end() || !anchors->is_object() || fixed == j.end() || !fixed->is_object()) {
    return std::nullopt;
  }
  Template t;
  t.id = id->get<std::string>();
  t.name = name->get<std::string>();
  auto source = j.find("source");
  std::string s = source != j.end() && source->is_string() ? source->get<std::string>() : "";
  t.source = s == "excel" || s == "pdf" ? s : "word";
  auto text = [&](const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  t.created = text("created");
  t.updated = text("updated");
  auto uses = j.find("uses");
  t.uses = uses != j.end() && uses->is_number() ? uses->get<double>() : 0;
  for (const auto& h : *fp) {
    if (h.is_string()) t.fingerprint.push_back(h.get<std::string>());
  }
  for (auto it = anchors->begin(); it != anchors->end(); ++it) {
    const Json& a = it.value();
    if (!a.is_object() || !a.contains("label") || !a["label"].is_string() || !a.contains("rel") || !a["rel"].is_string()) {
      continue;
    }
    // The value of rel is taken over unchecked; applyTemplate passes over an anchor whose rel it
    // does not know.
    t.anchors[it.key()] = Anchor{a["label"].get<std::string>(), a["rel"].get<std::string>()};
  }
  for (auto it = fixed->begin(); it != fixed->end(); ++it) {
    if (it.value().is_string()) t.fixed[it.key()] = it.value().get<std::string>();
  }
  auto renames = j.find("renames");
  if (renames != j.end() && renames->is_object()) {
    for (auto it = renames->begin(); it != renames->end(); ++it) {
      if (it.value().is_string()) t.renames[it.key()] = it.value().get<std::string>();
    }
  }
  auto format = j.find("format");
  if (format != j.end() && format->is_string()) t.format = format->get<std::string>();
  return t;
}

Json toJson(const Template& t) {
  // Created as an object explicitly so that an empty map is written as {} and not null;
  // parseTemplate refuses a template whose anchors or fixed is not an object.
  Json anchors = Json::object();
  for (const auto& [k, a] : t.anchors) anchors[k] = {{"label", a.label}, {"rel", a.rel}};
  Json fixed = Json::object();
  for (const auto& [k, v] : t.fixed) fixed[k] = v;
  Json renames = Json::object();
  for (const auto& [k, v] : t.renames) renames[k] = v;
  Json j = {{"version", t.version}, {"id", t.id},          {"name", t.name},
            {"source", t.source},   {"created", t.created}, {"updated", t.updated},
            {"uses", t.uses == static_cast<long long>(t.uses) ? Json(static_cast<long long>(t.uses)) : Json(t.uses)},
            {"fingerprint", t.fingerprint}, {"anchors", anchors}, {"fixed", fixed}, {"renames", renames}};
  // Left out when unset, which parseTemplate reads back as no format.
  if (t.format) j["format"] = *t.format;
  return j;
}

}  // namespace quittel::recognition
