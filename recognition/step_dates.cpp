// Dates outside labels, payment sentences and the due date from the terms.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "invoice/identifiers.hpp"
#include "invoice/value_parsers.hpp"
#include "recognition/regex.hpp"
#include "recognition/steps.hpp"
#include "recognition/text_tools.hpp"
#include "recognition/values.hpp"
#include "recognition/vocabulary.hpp"
#include "util/utf8.hpp"

namespace quittel::recognition {

namespace {

struct SlashedDate {
  int first, second, year;
};

std::vector<SlashedDate> slashedDates(std::string_view text) {
  static const Regex slashed(R"((?<!\d)(\d{1,2})/(\d{1,2})/(\d{4})(?!\d))");
  std::vector<SlashedDate> out;
  for (const auto& m : slashed.searchAll(text)) {
    out.push_back({std::stoi(m.str(1)), std::stoi(m.str(2)), std::stoi(m.str(3))});
  }
  return out;
}

}  // namespace

Proposals monthFirstDates(const RecognitionContext& ctx, const FieldCollector& fields) {
  Proposals out;
  bool monthOnly = false;
  bool dayOnly = false;
  for (const auto& item : ctx.items) {
    for (const auto& d : slashedDates(item.text)) {
      monthOnly = monthOnly || (d.first <= 12 && d.second > 12 && isCalendarDate(d.year, d.first, d.second));
      dayOnly = dayOnly || (d.second <= 12 && d.first > 12 && isCalendarDate(d.year, d.second, d.first));
    }
  }
  if (dayOnly || !(monthOnly || fields.value(keys::kSellerCountry) == "US")) return out;
  std::map<std::string, std::size_t> byId;
  for (std::size_t i = 0; i < ctx.items.size(); ++i) byId.emplace(ctx.items[i].id, i);
  for (const char* key : {keys::kIssueDate, keys::kDueDate, keys::kDeliveryDate, keys::kDeliveryPeriod}) {
    auto it = fields.fields.find(key);
    if (it == fields.fields.end()) continue;
    const RecognizedField& f = it->second;
    std::vector<SlashedDate> read;
    for (const auto& id : f.sources) {
      auto at = byId.find(id);
      if (at == byId.end()) continue;
      for (const auto& d : slashedDates(ctx.items[at->second].text)) read.push_back(d);
    }
    // Each date of the value (both ends of a period) that a slashed date gave day first.
    auto again = [&](const std::string& iso) {
      for (const auto& d : read) {
        if (d.first == d.second || !isCalendarDate(d.year, d.second, d.first) ||
            !isCalendarDate(d.year, d.first, d.second)) {
          continue;
        }
        if (isoDate(d.year, d.second, d.first) == iso) return isoDate(d.year, d.first, d.second);
      }
      return iso;
    };
    std::string value = f.value;
    if (auto slash = value.find('/'); slash != std::string::npos) {
      value = again(value.substr(0, slash)) + "/" + again(value.substr(slash + 1));
    } else {
      value = again(value);
    }
    if (value != f.value) out.force(key, value, f.confidence, f.sources, "month-first");
  }
  return out;
}

Proposals readDates(const RecognitionContext& ctx, const FieldCollector& known) {
  const auto& items = ctx.items;
  const auto& outside = ctx.outside;
  const LineReading& reading = ctx.reading;
  Proposals fields;
  // Place and date line.
  {
    static const Regex placeDate(R"(^\p{Lu}[\p{L}.\- ]{0,39},\s*(?:den\s+)?\d{1,2}\.\s*(?:\d{1,2}\.|\p{L}{3,}))");
    for (std::size_t i : outside) {
      if (!placeDate.test(items[i].text)) continue;
      if (auto d = firstDateOf(items[i].text)) {
        fields.set(keys::kIssueDate, *d, 0.85, {items[i].id}, "place-date");
        break;
      }
    }
  }
  // A date standing alone near the top of the first page ("February 17, 2026" under the title)
  // is the issue date when nothing says otherwise.
  {
    for (std::size_t k = 0; k < outside.size() && k < 40; ++k) {
      const GridItem& item = items[outside[k]];
      auto all = datesOf(item.text);
      if (all.size() != 1 || textLength(item.text) > 30) continue;
      // Nothing but the date itself (and a weekday) may stand there.
      static const Regex dateWords(
          R"(\d|[.,/-]|\s|(?:jan|feb|mär|mar|apr|mai|may|jun|jul|aug|sep|okt|oct|nov|dez|dec|déc|févr|avr|juil|ao)\p{L}*)",
          true);
      if (!trimText(dateWords.replaceAll(item.text, "")).empty()) continue;
      fields.set(keys::kIssueDate, all.front(), 0.6, {item.id}, "date-alone");
      break;
    }
  }
  // "Das Lieferdatum entspricht dem Rechnungsdatum", "Leistungsdatum = Rechnungsdatum",
  // "Date of supply equals invoice date".
  if (!known.has(keys::kDeliveryDate) && !known.has(keys::kDeliveryPeriod) && known.has(keys::kIssueDate)) {
    static const Regex sameDay(
        R"((?:liefer|leistungs)(?:datum|zeitpunkt|tag)\s*(?:entspricht|ist|gleich|=|:)\s*(?:dem\s+|das\s+)?(?:rechnungsdatum|ausstellungsdatum|datum der rechnung)|(?:date of (?:supply|delivery|service)|delivery date|service date)\s*(?:equals|is|=|:)\s*(?:the\s+)?(?:invoice date|date of (?:the )?invoice))",
        true);
    for (std::size_t i : outside) {
      if (!sameDay.test(items[i].text)) continue;
      fields.set(keys::kDeliveryDate, known.value(keys::kIssueDate), 0.85, {items[i].id}, "phrase");
      break;
    }
  }
  // Delivery date phrases.
  if (!known.has(keys::kDeliveryDate) && !known.has(keys::kDeliveryPeriod) && !fields.has(keys::kDeliveryDate)) {
    static const Regex phrase(
        R"(^(?:einsatz am|leistung am|leistung vom|lieferung am|lieferung vom|am|vom|termin)\s*:?\s*\d{1,2}\.)", true);
    bool found = false;
    for (std::size_t i : outside) {
      if (!phrase.test(items[i].text)) continue;
      if (auto d = firstDateOf(items[i].text)) {
        fields.set(keys::kDeliveryDate, *d, 0.75, {items[i].id}, "phrase");
        found = true;
        break;
      }
    }
    // A sentence that names the delivery or the work with its date or period ("für unsere
    // Lieferung vom 18. Dezember 2026 berechnen wir Ihnen", "für Leistungen im Zeitraum 01.12.
    // bis 31.12.2026").
    static const Regex sentence(
        R"(\b(?:lieferung(?:en)?|leistung(?:en)?|arbeiten|einsatz)\s+(?:\p{L}+\s+){0,2}?(?:vom|am|von|im zeitraum(?:\s+vom)?|zeitraum(?:\s+vom)?)\s+(?=\d))",
        true);
    static const Regex until(R"(\bbis\b|–|—|\d\s?-\s?\d)", true);
    for (std::size_t i : outside) {
      if (found) break;
      if (textLength(items[i].text) > 300) continue;
      auto m = sentence.search(items[i].text);
      if (!m) continue;
      const std::string rest = utf8::truncateScalars(std::string_view(items[i].text).substr(m->end), 60);
      if (until.test(rest)) {
        if (auto p = periodOf(rest)) {
          fields.set(keys::kDeliveryPeriod, p->start + "/" + p->end, 0.75, {items[i].id}, "sentence");
          found = true;
          continue;
        }
      }
      if (auto d = firstDateOf(rest)) {
        fields.set(keys::kDeliveryDate, *d, 0.75, {items[i].id}, "sentence");
        found = true;
      }
    }
    for (std::size_t k = 0; !found && k < reading.lines.size(); ++k) {
      const auto& l = reading.lines[k];
      auto d = firstDateOf(l.line.name + " " + l.line.description.value_or(""));
      if (d) {
        fields.set(keys::kDeliveryDate, *d, 0.65, l.sources, "line-date");
        found = true;
      }
    }
  }
  return fields;
}

Proposals readPaymentSentences(const RecognitionContext& ctx) {
  const auto& items = ctx.items;
  const auto& outside = ctx.outside;
  Proposals fields;
  // Payment sentences.
  {
    static const Regex payment(
        R"(zahlbar|zahlungsziel|zahlung innerhalb|ohne abzug|bitte überweisen|netto kasse|skonto|payable (?:within|by|on|until)|due (?:within|by|on)|payment (?:within|due)|within \d{1,3} days|net \d{1,3}\b(?![.,]\d)|payable à|à payer (?:sous|avant|le)|paiement (?:à|sous|avant|comptant)|à \d{1,3} jours)",
        true);
    static const Regex until(R"(\b(?:bis|by|until|on|avant le|le)\s+(?:zum\s+)?(\d{1,2}\.\s?\d{1,2}\.\s?\d{2,4}|\d{4}-\d{2}-\d{2}|\d{1,2}\.?\s+\p{L}{3,9}\.?\s+\d{4}|\d{1,2}/\d{1,2}/\d{4}|\p{L}{3,9}\.?\s+\d{1,2},?\s+\d{4}))",
                             true);
    // A date for a cash discount ("3 % Skonto bei Zahlung bis 18.01.2027") is no due date: of the
    // dates after "bis", the first outside a clause with a percentage or a discount word. A
    // sentence about the discount alone gives way to one that names the payment without it.
    static const Regex clauseEnd(R"([,.;](?!\d)|\b(?:oder|or|ou|sonst|otherwise|andernfalls)\b)", true);
    static const Regex discount(R"(%|skonto|discount|escompte|remise)", true);
    static const Regex period(R"((?<!\d)\d{1,3}\s*(?:tage|tagen|days|jours|dagen)|\bnet\s*\d{1,3}\b(?![.,]\d))", true);
    // Whether a match lies in a clause about the discount.
    auto inDiscountClause = [&](const std::string& text, const RegexMatch& m) {
      std::size_t from = 0, to = text.size();
      for (const auto& e : clauseEnd.searchAll(text)) {
        if (e.start < m.start) from = e.start;
        if (e.start >= m.end && e.start < to) to = e.start;
      }
      return discount.test(std::string_view(text).substr(from, to - from));
    };
    auto dueIn = [&](const std::string& text) -> std::optional<std::string> {
      for (const auto& m : until.searchAll(text)) {
        if (inDiscountClause(text, m)) continue;
        if (auto d = firstDateOf(m.str(1))) return d;
      }
      return std::nullopt;
    };
    // A sentence about the discount alone: no date or period outside its discount clauses.
    auto discountOnly = [&](const std::string& text) {
      if (!discount.test(text) || dueIn(text)) return false;
      const auto periods = period.searchAll(text);
      return std::all_of(periods.begin(), periods.end(), [&](const RegexMatch& m) { return inDiscountClause(text, m); });
    };
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t i : outside) {
        const GridItem& item = items[i];
        if (textLength(item.text) > 300 || !payment.test(item.text)) continue;
        if (discountOnly(item.text) != (pass == 1)) continue;
        if (pass == 1 && fields.has(keys::kPaymentTerms)) continue;
        fields.set(keys::kPaymentTerms, item.text, 0.8, {item.id}, "sentence");
        if (auto d = dueIn(item.text)) fields.set(keys::kDueDate, *d, 0.85, {item.id}, "sentence");
      }
    }
  }
  return fields;
}

Proposals dueDateFromTerms(const FieldCollector& fields) {
  Proposals out;
  // Due date from the terms.
  if (!fields.has(keys::kDueDate) && fields.has(keys::kIssueDate)) {
    // "net 30" names days; "net 627,70" is an amount (a sum label cut short at its cell's edge,
    // "Summe net[to]").
    static const Regex days(R"((?<!\d)(\d{1,3})\s*(?:tage|days|jours|dagen)|\bnet\s*(\d{1,3})\b(?![.,]\d))", true);
    // The terms may name a period for a discount before the net one ("14 Tagen mit 2 % Skonto
    // oder 30 Tagen netto"): a period in a clause with a percentage or a discount word is no due
    // date; of the others the longest counts. Clauses end at a comma or point that is no
    // decimal sign, a semicolon, or "oder"/"or"/"ou".
    static const Regex clauseEnd(R"([,.](?!\d)|;|\b(?:oder|or|ou|sonst|otherwise)\b)", true);
    static const Regex discount(R"(%|skonto|discount|escompte|remise)", true);
    const std::string terms = fields.value(keys::kPaymentTerms);
    std::vector<std::size_t> ends;
    for (const auto& m : clauseEnd.searchAll(terms)) ends.push_back(m.start);
    std::optional<int> net;
    for (const auto& m : days.searchAll(terms)) {
      std::size_t from = 0, to = terms.size();
      for (std::size_t e : ends) {
        if (e < m.start) from = e;
        if (e >= m.end && e < to) to = e;
      }
      if (discount.test(std::string_view(terms).substr(from, to - from))) continue;
      int n = std::stoi(m.has(1) ? m.str(1) : m.str(2));
      if (!net || n > *net) net = n;
    }
    std::string issue = fields.value(keys::kIssueDate);
    if (net && issue.size() == 10 && invoice::isValidDate(issue)) {
      out.set(keys::kDueDate, addDays(issue, *net), 0.8, fields.fields.at(keys::kPaymentTerms).sources, "terms-days");
    }
  }
  return out;
}

}  // namespace quittel::recognition
