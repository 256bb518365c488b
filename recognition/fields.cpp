#include "recognition/fields.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "invoice/identifiers.hpp"
#include "invoice/value_parsers.hpp"
#include "recognition/grid.hpp"
#include "recognition/regex.hpp"
#include "recognition/templates.hpp"
#include "recognition/text_tools.hpp"
#include "recognition/values.hpp"

namespace quittel::recognition {

using invoice::Finding;
using invoice::Severity;

std::string fieldStatus(const std::optional<RecognizedField>& field) {
  if (!field || field->value.empty()) return "missing";
  return field->confidence >= 0.9 ? "ok" : "check";
}

Json toJson(const RecognizedField& f) {
  return Json{{"value", f.value}, {"confidence", f.confidence}, {"sources", f.sources}, {"rule", f.rule}};
}

namespace {

// Confidences are compared on a fixed grid so that 0.95 - 0.05 equals 0.9 exactly.
double conf(double c) { return std::round(c * 1000) / 1000; }

class Collector {
 public:
  std::map<std::string, RecognizedField> fields;

  void set(const std::string& key, const std::string& value, double confidence, std::vector<std::string> sources,
           const std::string& rule) {
    std::string v = trimText(value);
    if (v.empty()) return;
    confidence = conf(confidence);
    auto it = fields.find(key);
    if (it != fields.end() && it->second.confidence >= confidence) return;
    fields[key] = RecognizedField{v, confidence, std::move(sources), rule};
  }
  void force(const std::string& key, const std::string& value, double confidence, std::vector<std::string> sources,
             const std::string& rule) {
    std::string v = trimText(value);
    if (v.empty()) return;
    fields[key] = RecognizedField{v, conf(confidence), std::move(sources), rule};
  }
  bool has(const std::string& key) const { return fields.count(key) > 0; }
  std::string value(const std::string& key) const {
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second.value;
  }
};

const std::map<std::string, std::string>& labelMap() {
  static const std::map<std::string, std::string> map = [] {
    const std::vector<std::pair<std::string, std::vector<std::string>>> words = {
        {"number",
         {"rechnungsnummer", "rechnungsnr", "rechnungnr", "rechnungsno", "rechnungno", "renr", "renummer", "rnr",
          "rechnungnummer", "belegnummer", "belegnr", "invoiceno", "invoicenumber", "invoicenr", "nummerderrechnung",
          "gutschriftnummer", "gutschriftnr", "rechnungsid"}},
        {"issueDate",
         {"rechnungsdatum", "datum", "belegdatum", "invoicedate", "date", "ausstellungsdatum", "redatum",
          "datumderrechnung", "gutschriftdatum", "rechnungstag"}},
        {"deliveryDate",
         {"leistungsdatum", "lieferdatum", "liefertermin", "leistungstag", "ausführungsdatum", "datumderleistung",
          "datumderlieferung", "lieferungleistungsdatum", "lieferleistungsdatum", "leistungslieferdatum",
          "tagderleistung", "tagderlieferung", "deliverydate", "lieferdatumleistungsdatum"}},
        {"deliveryPeriod",
         {"leistungszeitraum", "abrechnungszeitraum", "lieferzeitraum", "zeitraum", "leistungszeit",
          "abrechnungsmonat", "leistungsmonat", "servicezeitraum", "period"}},
        {"dueDate",
         {"zahlbarbis", "fälligam", "fällig", "fälligkeit", "fälligkeitsdatum", "zahlbaram", "duedate",
          "zahlbarbiszum", "zahlungbis", "zahlungsfrist"}},
        {"customerNumber",
         {"kundennummer", "kundennr", "kdnr", "kundenno", "ihrekundennummer", "ihrekundennr", "debitorennummer",
          "debitornr", "customerno", "customernumber"}},
        {"orderReference",
         {"bestellnummer", "bestellnr", "ihrebestellung", "ihrebestellnummer", "ihrebestellnr", "auftragsnummer",
          "auftragsnr", "ihrauftrag", "ihrauftragvom", "bestellungvom", "orderno", "ordernumber", "po", "ponumber"}},
        {"buyerReference",
         {"leitwegid", "leitweg", "leitwegnummer", "buyerreference", "käuferreferenz", "ihrzeichen"}},
        {"vatId",
         {"ustidnr", "ustid", "ustidnummer", "umsatzsteueridentifikationsnummer", "umsatzsteueridnr",
          "umsatzsteuerid", "vatid", "vatno", "vatnumber", "ustnr", "uidnr", "uid", "mwstnr"}},
        {"buyerVatId",
         {"ihreustidnr", "ihreustid", "kundenustidnr", "ustidnrdeskunden", "ustidnrkunde", "ustidkunde",
          "ustidnrempfänger", "leistungsempfängerustidnr"}},
        {"taxNumber",
         {"steuernummer", "stnr", "steuernr", "stnummer", "steuernrfinanzamt", "taxnumber", "taxno"}},
        {"iban", {"iban"}},
        {"bic", {"bic", "swift", "bicswift", "swiftbic", "swiftcode"}},
        {"accountName", {"kontoinhaber", "zahlungsempfänger", "accountholder", "kontoinhaberin"}},
        {"email", {"email", "mail", "emailadresse"}},
        {"phone", {"telefon", "tel", "fon", "phone", "mobil", "handy", "telefonnummer"}},
        {"contact",
         {"ansprechpartner", "bearbeiter", "kontakt", "ihransprechpartner", "sachbearbeiter", "ansprechpartnerin"}},
        {"paymentTerms",
         {"zahlungsbedingungen", "zahlungsbedingung", "zahlungsziel", "konditionen", "zahlungskonditionen",
          "zahlungsart"}},
    };
    std::map<std::string, std::string> m;
    for (const auto& [field, list] : words) {
      for (const auto& w : list) m.emplace(normalizeLabel(w), field);
    }
    return m;
  }();
  return map;
}

std::optional<std::string> labelField(const std::string& text) {
  auto it = labelMap().find(normalizeLabel(text));
  if (it == labelMap().end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  static const Regex space(R"(\s+)");
  std::size_t last = 0;
  for (const auto& m : space.searchAll(text)) {
    if (m.start > last) out.push_back(text.substr(last, m.start - last));
    last = m.end;
  }
  if (last < text.size()) out.push_back(text.substr(last));
  return out;
}

// UTF-16 index of the first colon, or npos.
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
  auto w = words(text);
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
  static const std::set<std::string> noRest = {"contact", "accountName", "paymentTerms", "customerNumber",
                                               "orderReference"};
  if (!hit->rest.empty() && (noRest.count(hit->field) || textLength(text) > 70)) return std::nullopt;
  return hit;
}

bool isLabelText(const std::string& text) {
  auto h = detectLabel(text);
  return h && h->rest.empty();
}

std::string upper(const std::string& s) { return invoice::toUpperText(s); }

std::string removeChars(std::string s, const std::string& chars) {
  std::string out;
  for (char c : s) {
    if (chars.find(c) == std::string::npos && !(c == ' ' || c == '\t' || c == '\n' || c == '\r')) out += c;
  }
  return out;
}

long long daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::string addDays(const std::string& iso, int days) {
  int y = std::stoi(iso.substr(0, 4)), m = std::stoi(iso.substr(5, 2)), d = std::stoi(iso.substr(8, 2));
  long long z = daysFromCivil(y, m, d) + days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long yy = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  int dd = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int mm = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  if (mm <= 2) ++yy;
  return isoDate(static_cast<int>(yy), mm, dd);
}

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
  if (parts.size() < 2 || parts.size() > 3 || !isStreetLine(parts[0])) return std::nullopt;
  auto pc = parsePostCodeLine(parts[1]);
  if (!pc) return std::nullopt;
  if (parts.size() == 3) {
    static const Regex code(R"(^[A-Z]{2}$)");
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

struct VatCandidate {
  std::string value;
  double confidence;
  bool buyerLabelled;
  std::size_t item;
  std::vector<std::string> sources;
  std::string rule;
};

struct AddressBlock {
  std::vector<std::size_t> items;  // every item of the run the block was cut from
  std::string area;
  double gy = 0;
  double x = 0;
  std::string name, street, postCode, city, line2, contact;
  std::optional<std::string> country;
  bool person = false;
  int score = 0;
  bool oneLine = false;
  std::vector<std::string> sources;
};

int sellerScore(const std::string& text) {
  // Short words count only at the start of a word, so that place names such as Musterhausen
  // ("ust") or Stefon ("fon") do not make a buyer's address look like a sender's.
  static const Regex r(
      R"(\b(?:tel|fon|fax|ust|bic|iban|hrb|inhaber)|mail|@|www\.|http|steuer|bank|amtsgericht|geschäftsführ)", true);
  return r.test(text) ? 1 : 0;
}

bool isOneLineAddress(const std::string& text, AddressBlock* out) {
  if (!hasSeparator(text)) return false;
  auto parts = splitSeparators(text);
  if (parts.size() < 2 || parts.size() > 7) return false;
  static const Regex fourDigits(R"(\d{4})");
  if (parts[0].find(':') != std::string::npos || fourDigits.test(parts[0])) return false;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    auto pc = parsePostCodeLine(parts[i]);
    if (!pc) continue;
    if (out) {
      out->name = parts[0];
      if (i >= 2 && isStreetLine(parts[i - 1])) out->street = parts[i - 1];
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

}  // namespace

Recognition recognizeInvoice(const SourceDocument& doc, const RecognizeOptions& options) {
  Recognition result;
  GridIndex grid(toGrid(doc));
  const auto& items = grid.items();
  Collector fields;
  std::vector<Finding> findings;

  // 2. Lines.
  LineReading reading = readLines(grid);
  if (!reading.table) {
    findings.push_back(Finding{"RECOG-NO-TABLE", Severity::Error, {"BG-25"},
                               "Es wurde keine Positionstabelle gefunden (Kopfzeile mit Bezeichnung, Menge, Preis).",
                               std::nullopt, std::nullopt});
  }
  findings.insert(findings.end(), reading.findings.begin(), reading.findings.end());
  std::vector<std::size_t> outside;
  std::vector<bool> isOutside(items.size(), true);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (reading.table && insideTable(items[i], *reading.table)) {
      isOutside[i] = false;
    } else {
      outside.push_back(i);
    }
  }
  // 3. Stated sums.
  StatedSums stated = readStatedSums(grid, reading.table);
  for (const auto& l : reading.lines) stated.lines.push_back(l.statedTotal);

  // 4. Labelled fields.
  std::vector<VatCandidate> vatCandidates;
  for (std::size_t i : outside) {
    const GridItem& item = items[i];
    std::vector<std::pair<std::string, bool>> candidates{{item.text, false}};
    if (hasSeparator(item.text)) {
      for (const auto& p : splitSeparators(item.text)) candidates.push_back({p, true});
    }
    for (const auto& [text, isPart] : candidates) {
      auto hit = detectLabel(text);
      if (!hit) continue;
      std::string rest = hit->rest;
      std::optional<std::size_t> neighbour;
      if (rest.empty()) {
        if (isPart) continue;
        auto right = grid.rightOf(i);
        if (right && !isLabelText(items[*right].text)) {
          neighbour = right;
        } else if (!right) {
          auto below = grid.below(i);
          if (below && !isLabelText(items[*below].text)) neighbour = below;
        }
        // Labels over columns (a footer of "USt-IdNr" over "DE123456789" beside a bank
        // column): an id that is not right of the label but below it is taken from there.
        auto shaped = [&](std::size_t k) {
          const std::string& t = items[k].text;
          if (hit->field == "vatId" || hit->field == "buyerVatId") return vatIdPattern().test(upper(t));
          if (hit->field == "iban") return ibanPattern().test(t);
          return true;
        };
        if (right && !shaped(*right)) {
          auto below = grid.below(i);
          if (below && isOutside[*below] && !isLabelText(items[*below].text) && shaped(*below)) neighbour = below;
        }
        if (!neighbour || !isOutside[*neighbour]) continue;
        // A colon set apart from its label ("Beleg-Nr   : R123") belongs to the label.
        static const Regex leadingColon(R"(^\s*:\s*)");
        rest = trimText(leadingColon.replaceAll(items[*neighbour].text, ""));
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
        if (nb && nb->date) return nb->date;
        if (nb && nb->number()) {
          if (auto d = serialDate(*nb->number())) return d;
        }
        return firstDateOf(rest);
      };
      auto handle = [&](const std::string& f) {
      if (f == "number") {
        static const Regex cut(R"(\s{2,}|\s(?:vom|datum)\s)", true);
        std::string v = rest;
        if (auto m = cut.search(v)) v = v.substr(0, m->start);
        if (nb && nb->number()) v = plainNumber(*nb->number());
        v = trimText(v);
        if (std::any_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }) && textLength(v) <= 40) {
          fields.set("number", v, base, sources, "label");
        }
      } else if (f == "issueDate") {
        if (auto d = dateOf()) fields.set("issueDate", *d, base, sources, "label");
      } else if (f == "deliveryDate") {
        auto all = datesOf(rest);
        if (all.size() >= 2) {
          fields.set("deliveryPeriod", all[0] + "/" + all[1], base, sources, "label");
        } else if (auto d = dateOf()) {
          fields.set("deliveryDate", *d, base, sources, "label");
        }
      } else if (f == "deliveryPeriod") {
        if (auto p = periodOf(rest)) {
          fields.set("deliveryPeriod", p->start + "/" + p->end, base - 0.05, sources, "label");
        } else if (auto d = dateOf()) {
          fields.set("deliveryDate", *d, 0.8, sources, "label");
        }
      } else if (f == "dueDate") {
        if (auto d = dateOf()) fields.set("dueDate", *d, base - 0.05, sources, "label");
      } else if (f == "customerNumber") {
        if (textLength(rest) <= 30) fields.set("customerNumber", rest, base - 0.05, sources, "label");
      } else if (f == "orderReference") {
        static const Regex vom(R"(\s*\bvom\b.*$)", true);
        std::string v = trimText(vom.replaceAll(rest, ""));
        if (textLength(v) <= 40) fields.set("orderReference", v, base - 0.05, sources, "label");
      } else if (f == "buyerReference") {
        std::string id = invoice::normalizeId(rest);
        if (invoice::isValidLeitwegId(id)) {
          fields.set("buyerReference", id, 0.98, sources, "label");
        } else if (textLength(rest) <= 40) {
          fields.set("buyerReference", rest, 0.6, sources, "label");
        }
      } else if (f == "vatId" || f == "buyerVatId") {
        std::string up = upper(rest);
        std::string v;
        if (auto m = vatIdPattern().search(up)) {
          v = m->str();
        } else {
          auto w = words(up);
          v = w.empty() ? "" : w[0];
        }
        v = removeChars(v, ".-");
        // A word without digits ("N/A", a bank's name in the next column) is no id.
        if (std::count_if(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }) < 2) return;
        bool valid = invoice::checkVatId(v) == invoice::VatIdCheck::Valid;
        if (!valid && invoice::isValidGermanTaxNumber(rest)) {
          fields.set("seller.taxNumber", rest, 0.85, sources, "label");
        } else {
          vatCandidates.push_back({v, valid ? 0.97 : 0.6, f == "buyerVatId", i, sources, "label"});
        }
      } else if (f == "taxNumber") {
        static const Regex shaped(R"(\d{2,5}[/ ]\d{3,4}[/ ]\d{4,5}|\d{10,13})");
        auto m = shaped.search(rest);
        if (m && invoice::isValidGermanTaxNumber(m->str())) {
          fields.set("seller.taxNumber", m->str(), 0.95, sources, "label");
        } else if (textLength(rest) <= 25 &&
                   std::any_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
          fields.set("seller.taxNumber", rest, 0.6, sources, "label");
        }
      } else if (f == "iban") {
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
            }
          }
        }
        fields.set("iban", v, invoice::isValidIban(v) ? 0.98 : 0.5, sources, "label");
      } else if (f == "bic") {
        std::string v = invoice::normalizeId(rest);
        if (invoice::isValidBic(v)) fields.set("bic", v, 0.95, sources, "label");
      } else if (f == "accountName") {
        if (textLength(rest) <= 70) fields.set("accountName", rest, 0.85, sources, "label");
      } else if (f == "email" || f == "phone") {
        const Regex& pattern = f == "email" ? emailPattern() : phonePattern();
        if (auto m = pattern.search(rest)) {
          fields.set("seller." + f, m->str(), item.area == "body" ? 0.75 : 0.9, sources, "label");
        }
      } else if (f == "contact") {
        if (textLength(rest) <= 60) fields.set("seller.contact", rest, 0.8, sources, "label");
      } else if (f == "paymentTerms") {
        if (textLength(rest) <= 300) fields.set("paymentTerms", rest, 0.85, sources, "label");
      }
      };
      handle(hit->field);
      if (hit->also) handle(*hit->also);
    }
  }

  // 5. Patterns.
  static const Regex leitweg(R"(\b\d+(?:-[A-Za-z0-9]+)?-\d{2}\b)");
  static const Regex bicWord(R"(\b(?:BIC|SWIFT)\b)", true);
  for (std::size_t i : outside) {
    const GridItem& item = items[i];
    for (const auto& m : ibanPattern().searchAll(item.text)) {
      std::string v = invoice::normalizeId(m.str());
      if (invoice::isValidIban(v)) fields.set("iban", v, 0.9, {item.id}, "pattern");
    }
    if (auto w = bicWord.search(item.text)) {
      for (const auto& m : bicPattern().searchAll(item.text.substr(w->end))) {
        if (invoice::isValidBic(m.str())) {
          fields.set("bic", m.str(), 0.9, {item.id}, "pattern");
          break;
        }
      }
    }
    for (const auto& m : vatIdPattern().searchAll(item.text)) {
      std::string v = removeChars(invoice::normalizeId(m.str()), ".-");
      if (invoice::checkVatId(v) != invoice::VatIdCheck::Valid) continue;
      bool known = std::any_of(vatCandidates.begin(), vatCandidates.end(),
                               [&](const VatCandidate& c) { return c.value == v; });
      if (!known) vatCandidates.push_back({v, 0.85, false, i, {item.id}, "pattern"});
    }
    if (item.area != "body") {
      if (auto m = emailPattern().search(item.text)) fields.set("seller.email", m->str(), 0.85, {item.id}, "pattern");
    }
    for (const auto& m : leitweg.searchAll(item.text)) {
      if (firstDateOf(m.str())) continue;
      std::string id = invoice::normalizeId(m.str());
      if (invoice::isValidLeitwegId(id)) fields.set("buyerReference", id, 0.85, {item.id}, "pattern");
    }
  }

  // 6. Title.
  {
    bool found = false;
    static const Regex titleNumber(R"(^\S+\s*(?:(?:Nr\.?|Nummer|No\.?|#)\s*)?:?\s*([A-Za-z]{0,6}[-/]?\d[\w/-]*))", true);
    for (std::size_t k = 0; k < outside.size() && k < 200 && !found; ++k) {
      const GridItem& item = items[outside[k]];
      if (textLength(item.text) > 60) continue;
      auto w = words(item.text);
      if (w.empty()) continue;
      std::string first = normalizeLabel(w[0]);
      std::string code;
      auto starts = [&](const char* p) { return first.rfind(p, 0) == 0; };
      if (starts("korrekturrechnung") || starts("rechnungskorrektur")) {
        code = "384";
      } else if (starts("stornorechnung") || starts("storno") || starts("stornierung") || starts("gutschrift")) {
        code = "381";
      } else if (starts("teilrechnung") || starts("abschlagsrechnung") || starts("anzahlungsrechnung")) {
        code = "326";
      } else if (starts("schlussrechnung")) {
        code = "877";
      } else if (starts("rechnung") || starts("invoice") || starts("faktura")) {
        code = "380";
      }
      if (code.empty()) continue;
      found = true;
      fields.set("typeCode", code, code == "380" ? 0.95 : 0.75, {item.id}, "title");
      if (auto m = titleNumber.search(item.text)) fields.set("number", m->str(1), 0.8, {item.id}, "title");
    }
    if (!found) fields.set("typeCode", "380", 0.6, {}, "default");
  }

  // 7. Number-and-date lines.
  {
    static const std::string date = R"((\d{1,2}\.\s?\d{1,2}\.\s?\d{2,4}|\d{4}-\d{2}-\d{2}|\d{1,2}\.?\s+\p{L}{3,9}\.?\s+\d{4}))";
    // Any kind of invoice may lead ("Handelsrechnung Nr. 17 vom 6.8.2018").
    static const Regex dateFirst(R"(^(?:\p{L}*Rechnung\s+(?:\(\d{3}\)\s+)?)?vom\s+)" + date + R"(\s*,?\s*(?:Nr\.?|Nummer)\s*:?\s*(\S+))", true);
    static const Regex numberFirst(R"(^(?:\p{L}*Rechnung\s+(?:\(\d{3}\)\s+)?)?(?:Nr\.?|Nummer)\s*:?\s*(\S+?)\s*,?\s+vom\s+)" + date, true);
    for (std::size_t i : outside) {
      const GridItem& item = items[i];
      std::optional<std::string> number, day;
      if (auto m = dateFirst.search(item.text)) {
        day = firstDateOf(m->str(1));
        number = m->str(2);
      } else if (auto m2 = numberFirst.search(item.text)) {
        number = m2->str(1);
        day = firstDateOf(m2->str(2));
      }
      if (!number || !day) continue;
      while (!number->empty() && (number->back() == '.' || number->back() == ',')) number->pop_back();
      fields.set("issueDate", *day, 0.9, {item.id}, "title");
      fields.set("number", *number, 0.9, {item.id}, "title");
      break;
    }
  }

  // 8. Place and date line.
  {
    static const Regex placeDate(R"(^\p{Lu}[\p{L}.\- ]{0,39},\s*(?:den\s+)?\d{1,2}\.\s*(?:\d{1,2}\.|\p{L}{3,}))");
    for (std::size_t i : outside) {
      if (!placeDate.test(items[i].text)) continue;
      if (auto d = firstDateOf(items[i].text)) {
        fields.set("issueDate", *d, 0.85, {items[i].id}, "place-date");
        break;
      }
    }
  }

  // 9. Delivery date phrases.
  if (!fields.has("deliveryDate") && !fields.has("deliveryPeriod")) {
    static const Regex phrase(
        R"(^(?:einsatz am|leistung am|leistung vom|lieferung am|lieferung vom|am|vom|termin)\s*:?\s*\d{1,2}\.)", true);
    bool found = false;
    for (std::size_t i : outside) {
      if (!phrase.test(items[i].text)) continue;
      if (auto d = firstDateOf(items[i].text)) {
        fields.set("deliveryDate", *d, 0.75, {items[i].id}, "phrase");
        found = true;
        break;
      }
    }
    for (std::size_t k = 0; !found && k < reading.lines.size(); ++k) {
      const auto& l = reading.lines[k];
      auto d = firstDateOf(l.line.name + " " + l.line.description.value_or(""));
      if (d) {
        fields.set("deliveryDate", *d, 0.65, l.sources, "line-date");
        found = true;
      }
    }
  }

  // 10. Payment sentences.
  {
    static const Regex payment(R"(zahlbar|zahlungsziel|zahlung innerhalb|ohne abzug|bitte überweisen|netto kasse|skonto)",
                               true);
    static const Regex until(R"(\bbis\s+(?:zum\s+)?(\d{1,2}\.\s?\d{1,2}\.\s?\d{2,4}|\d{4}-\d{2}-\d{2}|\d{1,2}\.?\s+\p{L}{3,9}\.?\s+\d{4}))",
                             true);
    for (std::size_t i : outside) {
      const GridItem& item = items[i];
      if (textLength(item.text) > 300 || !payment.test(item.text)) continue;
      fields.set("paymentTerms", item.text, 0.8, {item.id}, "sentence");
      if (auto m = until.search(item.text)) {
        if (auto d = firstDateOf(m->str(1))) fields.set("dueDate", *d, 0.85, {item.id}, "sentence");
      }
    }
  }

  // 11. Address blocks.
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
            if (distance == 2 && !textRows.count({cur.area, cur.gy - 1})) continue;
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
        if (addressLineOf(items[run[k]].text)) {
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
      static const std::set<std::string> roles = {
          "lieferant",  "käufer",           "verkäufer",       "rechnungsempfänger", "warenempfänger",
          "leistungsempfänger", "käuferleistungsempfänger", "absender", "empfänger", "auftraggeber",
          "rechnungsadresse", "lieferadresse", "lieferanschrift", "rechnungsanschrift", "seller", "buyer",
          "supplier", "customer", "billto", "shipto", "invoiceto"};
      auto leadingNoise = [&](const std::string& text) {
        return roles.count(normalizeLabel(text)) > 0 || text.find(':') != std::string::npos ||
               isOneLineAddress(text, nullptr) ||
               addressLineOf(text).has_value() || emailPattern().test(text) || contactLine.test(text);
      };
      while (from < *pcAt && leadingNoise(items[run[from]].text)) ++from;
      std::vector<std::string> lines;
      for (std::size_t k = from; k < *pcAt; ++k) lines.push_back(items[run[k]].text);
      AddressBlock b;
      static const Regex salutation(R"(^(herr|herrn|frau|herr und frau|familie)$)", true);
      if (!lines.empty() && salutation.test(lines.front())) {
        if (lowerCase(lines.front()) != "familie") b.person = true;
        lines.erase(lines.begin());
      }
      if (!lines.empty() && isStreetLine(lines.back())) {
        b.street = lines.back();
        lines.pop_back();
      }
      std::size_t after = *pcAt + 1;
      if (!lines.empty()) {
        std::string name = lines.front();
        lines.erase(lines.begin());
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
          static const Regex contactPrefix(R"(^(?:z\.\s?hd\.?|zu händen|attn\.?|herrn?|frau)\s*:?\s*)", true);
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
          if (after < run.size()) {
            if (auto c = countryWord(items[run[after]].text)) {
              b.country = c;
              ++after;
            }
          }
          const GridItem& top = items[run[from]];
          b.area = top.area;
          b.gy = top.gy;
          b.x = top.x.value_or(top.gx);
          for (std::size_t k = from; k < after; ++k) b.sources.push_back(items[run[k]].id);
          // The block's own lines and the lines that follow it in the run (VAT id, contact data).
          for (std::size_t k = 0; k < run.size(); ++k) b.items.push_back(run[k]);
          for (std::size_t k : b.items) b.score += sellerScore(items[k].text);
          blocks.push_back(std::move(b));
        }
      }
      if (after < run.size()) runs.push_back(std::vector<std::size_t>(run.begin() + after, run.end()));
    }
  }

  // 12. One-line sender addresses.
  std::vector<AddressBlock> oneLine;
  for (std::size_t i : outside) {
    AddressBlock b;
    if (!isOneLineAddress(items[i].text, &b)) continue;
    b.oneLine = true;
    b.items = {i};
    b.area = items[i].area;
    b.gy = items[i].gy;
    b.score = 2;
    b.sources = {items[i].id};
    oneLine.push_back(std::move(b));
  }

  // 13. Seller.
  const AddressBlock* seller = nullptr;
  double sellerConfidence = 0;
  if (!oneLine.empty()) {
    seller = &oneLine.front();
    sellerConfidence = 0.8;
  } else {
    std::vector<const AddressBlock*> candidates;
    for (const auto& b : blocks) {
      if (b.area != "body" || b.score > 0) candidates.push_back(&b);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const AddressBlock* a, const AddressBlock* b) {
      bool ha = a->area == "header" || a->area == "footer";
      bool hb = b->area == "header" || b->area == "footer";
      if (ha != hb) return ha;
      return a->score > b->score;
    });
    if (!candidates.empty()) {
      seller = candidates.front();
      sellerConfidence = seller->area == "body" ? 0.7 : 0.8;
    }
  }
  if (seller) {
    fields.set("seller.name", seller->name, sellerConfidence, seller->sources, "address");
    fields.set("seller.street", seller->street, sellerConfidence, seller->sources, "address");
    fields.set("seller.postCode", seller->postCode, sellerConfidence, seller->sources, "address");
    fields.set("seller.city", seller->city, sellerConfidence, seller->sources, "address");
    if (seller->country) {
      fields.set("seller.country", *seller->country, sellerConfidence, seller->sources, "address");
    } else {
      fields.set("seller.country", "DE", 0.7, seller->sources, "address");
    }
    static const Regex phoneAfter(R"((?:Tel|Fon|Telefon)\.?\s*:?\s*((?:\+|00)?\(?\d[\d /()-]{6,}\d))", true);
    for (std::size_t k : seller->items) {
      if (auto m = emailPattern().search(items[k].text)) fields.set("seller.email", m->str(), 0.85, {items[k].id}, "address");
      if (auto m = phoneAfter.search(items[k].text)) fields.set("seller.phone", m->str(1), 0.8, {items[k].id}, "address");
    }
  } else {
    for (std::size_t i : outside) {
      const GridItem& item = items[i];
      if (item.area == "body" || !hasLetters(item.text, 3) || item.text.find(':') != std::string::npos) continue;
      auto parts = splitSeparators(item.text);
      fields.set("seller.name", parts.empty() ? item.text : parts.front(), 0.55, {item.id}, "footer");
      break;
    }
  }

  // 14. Buyer.
  const AddressBlock* buyer = nullptr;
  {
    std::string sellerName = normalizeLabel(fields.value("seller.name"));
    std::string knownName = options.knownSeller ? normalizeLabel(options.knownSeller->party.name) : "";
    std::vector<const AddressBlock*> candidates;
    for (const auto& b : blocks) {
      if (&b == seller || b.area != "body") continue;
      std::string n = normalizeLabel(b.name);
      if (n == sellerName || (!knownName.empty() && n == knownName)) continue;
      candidates.push_back(&b);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const AddressBlock* a, const AddressBlock* b) {
      if (a->score != b->score) return a->score < b->score;
      if (a->gy != b->gy) return a->gy < b->gy;
      return a->x < b->x;
    });
    if (!candidates.empty()) {
      buyer = candidates.front();
      double c = candidates.size() == 1 ? 0.85 : 0.75;
      fields.set("buyer.name", buyer->name, c, buyer->sources, "address");
      fields.set("buyer.line2", buyer->line2, c, buyer->sources, "address");
      fields.set("buyer.contact", buyer->contact, c, buyer->sources, "address");
      fields.set("buyer.street", buyer->street, c, buyer->sources, "address");
      fields.set("buyer.postCode", buyer->postCode, c, buyer->sources, "address");
      fields.set("buyer.city", buyer->city, c, buyer->sources, "address");
      if (buyer->country) {
        fields.set("buyer.country", *buyer->country, c, buyer->sources, "address");
      } else {
        fields.set("buyer.country", "DE", 0.8, buyer->sources, "address");
      }
    }
  }

  // 15. VAT ids.
  {
    std::vector<VatCandidate> strong;
    for (const auto& c : vatCandidates) {
      if (c.confidence >= 0.85) strong.push_back(c);
    }
    const auto& list = strong.empty() ? vatCandidates : strong;
    std::set<std::string> seen;
    std::vector<VatCandidate> unique;
    for (const auto& c : list) {
      if (seen.insert(c.value).second) unique.push_back(c);
    }
    std::string knownVat = options.knownSeller && options.knownSeller->party.vatId
                               ? invoice::normalizeId(*options.knownSeller->party.vatId)
                               : "";
    auto inBlock = [](const AddressBlock* b, std::size_t item) {
      return b && std::find(b->items.begin(), b->items.end(), item) != b->items.end();
    };
    for (const auto& c : unique) {
      if (!knownVat.empty() && c.value == knownVat) continue;
      if (c.buyerLabelled || inBlock(buyer, c.item)) {
        fields.set("buyer.vatId", c.value, c.confidence, c.sources, "vat");
      } else if (items[c.item].area != "body" || inBlock(seller, c.item)) {
        fields.set("seller.vatId", c.value, c.confidence, c.sources, "vat");
      } else if (unique.size() == 1) {
        fields.set("seller.vatId", c.value, c.confidence - 0.15, c.sources, "vat");
      } else if (fields.has("seller.vatId")) {
        fields.set("buyer.vatId", c.value, c.confidence - 0.2, c.sources, "vat");
      } else {
        fields.set("seller.vatId", c.value, c.confidence - 0.2, c.sources, "vat");
      }
    }
  }

  // 16. Known seller.
  if (options.knownSeller) {
    const auto& p = options.knownSeller->party;
    auto put = [&](const std::string& key, const std::optional<std::string>& v) {
      if (v && !trimText(*v).empty()) fields.force(key, *v, 1, {}, "known");
    };
    put("seller.name", p.name);
    put("seller.street", p.address.line1);
    put("seller.postCode", p.address.postCode);
    put("seller.city", p.address.city);
    put("seller.country", p.address.countryCode);
    put("seller.vatId", p.vatId);
    put("seller.taxNumber", p.taxNumber);
    if (p.contact) {
      put("seller.email", p.contact->email);
      put("seller.phone", p.contact->phone);
      put("seller.contact", p.contact->name);
    }
    if (!fields.has("iban") && options.knownSeller->payment && !options.knownSeller->payment->creditTransfers.empty()) {
      const auto& ct = options.knownSeller->payment->creditTransfers.front();
      put("iban", ct.iban);
      put("bic", ct.bic);
      put("accountName", ct.accountName);
    }
  }

  // 17. Template.
  std::vector<RecognizedLine> lines = reading.lines;
  if (options.tpl) {
    for (auto& [key, field] : applyTemplate(doc, *options.tpl)) {
      auto it = fields.fields.find(key);
      if (it == fields.fields.end() || it->second.confidence <= field.confidence) fields.fields[key] = field;
    }
    applyRenames(lines, *options.tpl);
  }

  // 18. Tax case.
  std::string taxCase = "standard";
  std::optional<std::string> exemption;
  {
    const std::vector<std::pair<std::string, std::string>> sentences = {
        {"smallBusiness", R"(§\s*19\s*(abs\.?\s*\d\s*)?(ustg|umsatzsteuergesetz)|kleinunternehmer)"},
        {"reverseCharge", R"(steuerschuldnerschaft\s+des\s+leistungsempfängers|reverse[\s-]charge|§\s*13\s?b\s*(abs|ustg))"},
        {"intraCommunitySupply", R"(innergemeinschaftliche\s+(lieferung|leistung)|§\s*4\s*nr\.?\s*1\s*b|§\s*6\s*a\s*ustg)"},
        {"export", R"(ausfuhrlieferung|steuerfreie\s+ausfuhr|§\s*4\s*nr\.?\s*1\s*a\b|§\s*6\s+ustg)"},
        {"exempt", R"((umsatz)?steuerfrei\s+(nach|gem(\.|äß))\s*§\s*4|von\s+der\s+umsatzsteuer\s+befreit|§\s*4\s*nr\.?\s*\d+\s*[a-z]?\s*ustg)"},
    };
    std::optional<std::string> detected;
    std::vector<std::string> sources;
    for (const auto& [id, pattern] : sentences) {
      Regex r(pattern, true);
      for (const auto& item : items) {
        if (!r.test(item.text)) continue;
        detected = id;
        exemption = cutText(item.text, 300);
        sources = {item.id};
        break;
      }
      if (detected) break;
    }
    auto fixed = options.tpl ? options.tpl->fixed.find("taxCase") : std::map<std::string, std::string>::const_iterator{};
    if (options.tpl && fixed != options.tpl->fixed.end() && invoice::findTaxCase(fixed->second)) {
      taxCase = fixed->second;
      fields.force("taxCase", taxCase, 1, {}, "template");
    } else if (detected) {
      taxCase = *detected;
      fields.force("taxCase", taxCase, 0.9, sources, "hint");
    } else {
      bool anyTax = !stated.taxes.empty();
      fields.force("taxCase", taxCase, anyTax ? 0.95 : 0.7, {}, anyTax ? "hint" : "default");
    }
  }

  // 19. Lines for the tax case.
  double lineConfidence = completeLines(lines, taxCase, stated, reading.table.has_value(), findings);
  if (!lines.empty()) {
    std::vector<std::string> all;
    for (const auto& l : lines) all.insert(all.end(), l.sources.begin(), l.sources.end());
    fields.force("lines", std::to_string(lines.size()), lineConfidence, all, "table");
  }

  // 20. Due date from the terms.
  if (!fields.has("dueDate") && fields.has("issueDate")) {
    static const Regex days(R"((?<!\d)(\d{1,3})\s*tage)", true);
    if (auto m = days.search(fields.value("paymentTerms"))) {
      std::string issue = fields.value("issueDate");
      if (issue.size() == 10 && invoice::isValidDate(issue)) {
        fields.set("dueDate", addDays(issue, std::stoi(m->str(1))), 0.8, fields.fields["paymentTerms"].sources,
                   "terms-days");
      }
    }
  }

  // 21. Currency.
  {
    std::string all;
    for (const auto& item : items) all += item.text + "\n";
    static const Regex chf(R"(\bCHF\b)");
    static const Regex usd(R"(\bUSD\b|\bUS\s?\$)");
    static const Regex gbp(R"(\bGBP\b|£)");
    static const Regex eur(R"(€|\bEUR\b)");
    std::string currency = chf.test(all) ? "CHF" : usd.test(all) ? "USD" : gbp.test(all) ? "GBP" : "EUR";
    bool sure = currency != "EUR" || eur.test(all);
    fields.set("currency", currency, sure ? 0.95 : 0.8, {}, "currency");
  }

  // 22. Buyer type.
  {
    std::string name = lowerCase(fields.value("buyer.name"));
    std::string nameAndLine2 = lowerCase(fields.value("buyer.name") + " " + fields.value("buyer.line2"));
    static const Regex publicBody(
        R"((?<![\p{L}])(amt|stadt|gemeinde|landkreis|kreis|behörde|ministerium|bundes\p{L}*|landes\p{L}*|bezirksamt|senatsverwaltung)(?![\p{L}]))");
    static const Regex legalForm(
        R"((?<![\p{L}])(gmbh|ag|kg|ohg|ug|e\.k\.|gbr|mbh|ltd|inc|se|e\.v\.|partg|kgaa|llc|sarl|bv|co\.|amt|stadt|gemeinde|landkreis|behörde|ministerium|universität|hochschule|schule|bundes\p{L}*|landes\p{L}*)(?![\p{L}]))");
    std::string ref = fields.value("buyerReference");
    if ((!ref.empty() && invoice::isValidLeitwegId(ref)) || publicBody.test(name)) {
      fields.force("buyerType", "authority", 0.9, {}, "buyer-type");
    } else if (legalForm.test(nameAndLine2)) {
      fields.force("buyerType", "company", 0.9, {}, "buyer-type");
    } else if (buyer && buyer->person) {
      fields.force("buyerType", "consumer", 0.8, {}, "buyer-type");
    } else {
      fields.force("buyerType", "company", 0.6, {}, "buyer-type");
    }
  }

  // 23. Assembly.
  invoice::BuildInput input;
  for (const auto& [key, field] : fields.fields) {
    if (key != "lines") input.values[key] = field.value;
  }
  for (const auto& l : lines) input.lines.push_back(l.line);
  if (options.knownSeller) input.knownSeller = invoice::KnownSeller{options.knownSeller->party};
  if (exemption) input.exemptionText = exemption;
  invoice::BuildResult built = invoice::buildInvoice(input);
  result.invoice = std::move(built.invoice);
  result.buyerType = built.buyerType;
  result.sellerIsSmallBusiness = built.sellerIsSmallBusiness;
  result.taxCase = built.taxCase;
  result.customerNumber = built.customerNumber;
  result.exemptionText = exemption;
  result.fields = std::move(fields.fields);
  for (const auto& l : lines) result.lineSources.push_back(l.sources);
  result.lines = std::move(lines);
  result.stated = std::move(stated);
  result.findings = std::move(findings);
  return result;
}

Json toJson(const Recognition& r) {
  Json fields = Json::object();
  for (const auto& [k, f] : r.fields) fields[k] = toJson(f);
  Json j = {{"invoice", invoice::toJson(r.invoice)},
            {"buyerType", r.buyerType},
            {"sellerIsSmallBusiness", r.sellerIsSmallBusiness},
            {"taxCase", r.taxCase},
            {"fields", fields},
            {"lineSources", r.lineSources},
            {"stated", toJson(r.stated)},
            {"findings", invoice::toJson(r.findings)}};
  if (r.exemptionText) j["exemptionText"] = *r.exemptionText;
  if (r.customerNumber) j["customerNumber"] = *r.customerNumber;
  return j;
}

}  // namespace quittel::recognition
