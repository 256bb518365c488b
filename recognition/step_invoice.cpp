// Tax case, currency and buyer type.
#include <algorithm>
#include <cmath>
#include <set>

#include "invoice/identifiers.hpp"
#include "invoice/value_parsers.hpp"
#include "recognition/regex.hpp"
#include "recognition/steps.hpp"
#include "recognition/text_tools.hpp"
#include "recognition/values.hpp"
#include "recognition/vocabulary.hpp"
#include "recognition/templates.hpp"

namespace quittel::recognition {

TaxCaseReading readTaxCase(const RecognitionContext& ctx, const StatedSums& stated) {
  const auto& items = ctx.items;
  const RecognizeOptions& options = ctx.options;
  TaxCaseReading out;
  std::string& taxCase = out.taxCase;
  std::optional<std::string>& exemption = out.exemption;
  Proposals& fields = out.fields;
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
    auto fixed = options.tpl ? options.tpl->fixed.find(keys::kTaxCase) : std::map<std::string, std::string>::const_iterator{};
    if (options.tpl && fixed != options.tpl->fixed.end() && invoice::findTaxCase(fixed->second)) {
      taxCase = fixed->second;
      fields.force(keys::kTaxCase, taxCase, 1, {}, "template");
    } else if (detected) {
      taxCase = *detected;
      fields.force(keys::kTaxCase, taxCase, 0.9, sources, "hint");
    } else {
      // A tax of nothing says no more than none.
      bool anyTax = std::any_of(stated.taxes.begin(), stated.taxes.end(), [](const StatedAmount& t) {
        auto d = invoice::parseDecimal(t.amount);
        return d && !d->isZero();
      });
      fields.force(keys::kTaxCase, taxCase, anyTax ? 0.95 : 0.7, {}, anyTax ? "hint" : "default");
    }
  }
  return out;
}

Proposals readCurrency(const RecognitionContext& ctx) {
  const auto& items = ctx.items;
  Proposals fields;
  {
    std::string all;
    for (const auto& item : items) all += item.text + "\n";
    static const Regex chf(R"(\bCHF\b)");
    static const Regex usd(R"(\bUSD\b|\bUS\s?\$)");
    static const Regex gbp(R"(\bGBP\b|£)");
    static const Regex eur(R"(€|\bEUR\b)");
    std::string currency = chf.test(all) ? "CHF" : usd.test(all) ? "USD" : gbp.test(all) ? "GBP" : "EUR";
    bool sure = currency != "EUR" || eur.test(all);
    fields.set(keys::kCurrency, currency, sure ? 0.95 : 0.8, {}, "currency");
  }
  return fields;
}

Proposals readBuyerType(const FieldCollector& fields, bool buyerIsPerson) {
  Proposals out;
  {
    std::string name = lowerCase(fields.value(keys::kBuyerName));
    std::string nameAndLine2 = lowerCase(fields.value(keys::kBuyerName) + " " + fields.value(keys::kBuyerLine2));
    static const Regex publicBody(
        R"((?<![\p{L}])(amt|stadt|gemeinde|landkreis|kreis|behörde|ministerium|bundes\p{L}*|landes\p{L}*|bezirksamt|senatsverwaltung)(?![\p{L}]))");
    static const Regex legalForm(
        R"((?<![\p{L}])(gmbh|ag|kg|ohg|ug|e\.k\.|gbr|mbh|ltd|inc|se|e\.v\.|partg|kgaa|llc|sarl|bv|co\.|amt|stadt|gemeinde|landkreis|behörde|ministerium|universität|hochschule|schule|bundes\p{L}*|landes\p{L}*)(?![\p{L}]))");
    std::string ref = fields.value(keys::kBuyerReference);
    if ((!ref.empty() && invoice::isValidLeitwegId(ref)) || publicBody.test(name)) {
      out.force(keys::kBuyerType, "authority", 0.9, {}, "buyer-type");
    } else if (legalForm.test(nameAndLine2)) {
      out.force(keys::kBuyerType, "company", 0.9, {}, "buyer-type");
    } else if (buyerIsPerson) {
      out.force(keys::kBuyerType, "consumer", 0.8, {}, "buyer-type");
    } else {
      out.force(keys::kBuyerType, "company", 0.6, {}, "buyer-type");
    }
  }
  return out;
}

}  // namespace quittel::recognition
