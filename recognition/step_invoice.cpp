// Tax case, currency and buyer type.
#include <algorithm>
#include <cctype>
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
#include "recognition/templates.hpp"

namespace quittel::recognition {

namespace {

const std::set<std::string>& euCountries() {
  static const std::set<std::string> codes = {"AT", "BE", "BG", "CY", "CZ", "DE", "DK", "EE", "EL", "ES", "FI", "FR", "HR", "HU",
                                              "IE", "IT", "LT", "LU", "LV", "MT", "NL", "PL", "PT", "RO", "SE", "SI", "SK", "XI"};
  return codes;
}

// The case the lines' tax column names by its category code instead of a rate ("AE" for the
// customer owing the tax, "K" an intra-community supply, "G" an export), when all that carry a
// code carry the same.
std::optional<std::string> caseOfLineCodes(const std::vector<RecognizedLine>& lines) {
  static const std::map<std::string, std::string> cases = {{"AE", "reverseCharge"}, {"K", "intraCommunitySupply"}, {"G", "export"}};
  std::optional<std::string> found;
  for (const auto& l : lines) {
    if (!l.rateCode) continue;
    auto it = cases.find(upperText(*l.rateCode));
    if (it == cases.end() || (found && *found != it->second)) return std::nullopt;
    found = it->second;
  }
  return found;
}

// The tax case a tax breakdown states by the category code it prints beside the tax word
// ("Umsatzsteuer (E)", "VAT (AE)", "TVA (K)"): the one code there is, where it is no standard
// code; nothing where the page prints none, the standard one too, or several.
std::optional<std::string> caseOfPrintedCategory(const std::vector<GridItem>& items) {
  static const Regex code(R"((?:umsatzsteuer|mwst\.?|ust\.?|vat|tva|btw|tax)\s*\((S|Z|E|AE|K|G|O)\))", true);
  static const std::map<std::string, std::string> cases = {
      {"E", "exempt"}, {"AE", "reverseCharge"}, {"K", "intraCommunitySupply"}, {"G", "export"}, {"O", "notSubject"}};
  std::set<std::string> found;
  for (const auto& item : items) {
    for (const auto& m : code.searchAll(item.text)) found.insert(upperText(m.str(1)));
  }
  if (found.size() != 1) return std::nullopt;
  auto it = cases.find(*found.begin());
  if (it == cases.end()) return std::nullopt;
  return it->second;
}

}  // namespace

TaxCaseReading readTaxCase(const RecognitionContext& ctx, const StatedSums& stated, const FieldCollector& known) {
  const auto& items = ctx.items;
  const RecognizeOptions& options = ctx.options;
  TaxCaseReading out;
  std::string& taxCase = out.taxCase;
  std::optional<std::string>& exemption = out.exemption;
  Proposals& fields = out.fields;
  {
    // A sentence may run on in the line below (a narrow totals column): an item's text is also
    // tried with the items under it in the same column, up to two rows down.
    static const std::vector<std::pair<std::string, Regex>> sentences = [] {
      std::vector<std::pair<std::string, Regex>> out;
      for (const auto& t : taxCasePhrases()) {
        std::string pattern;
        for (const auto* list : {&t.german, &t.english, &t.french, &t.dutch}) {
          for (const auto& p : *list) pattern += (pattern.empty() ? "" : "|") + std::string("(?:") + p + ")";
        }
        out.emplace_back(t.taxCase, Regex(pattern, true));
      }
      return out;
    }();
    const GridIndex& grid = ctx.grid;
    auto under = [&](std::size_t i) -> std::optional<std::size_t> {
      const GridItem& me = grid.at(i);
      const auto& rows = grid.rows();
      for (std::size_t r = grid.rowOf(i) + 1; r < rows.size() && r <= grid.rowOf(i) + 2; ++r) {
        for (std::size_t k : rows[r]) {
          const GridItem& o = grid.at(k);
          if (o.area == me.area && o.gy > me.gy && o.gy <= me.gy + 2 && std::fabs(o.gx - me.gx) <= 0.01) return k;
        }
      }
      return std::nullopt;
    };
    // The text of an item and of up to `more` items under it, a word broken at a hyphen joined.
    auto joined = [&](std::size_t i, int more, std::vector<std::string>& ids) {
      std::string text = items[i].text;
      ids = {items[i].id};
      std::optional<std::size_t> at = i;
      for (int k = 0; k < more; ++k) {
        at = under(*at);
        if (!at) break;
        const std::string& next = items[*at].text;
        if (!text.empty() && text.back() == '-' && !next.empty() && std::islower(static_cast<unsigned char>(next[0]))) {
          text.pop_back();
          text += next;
        } else {
          text += " " + next;
        }
        ids.push_back(items[*at].id);
      }
      return text;
    };
    // The phrase must begin in the item itself: the last item's text over a sums row "BTW
    // verlegd" is no sentence of it. Of the texts that name the case, the longest gives the
    // reason (the note "BTW verlegd naar de afnemer." rather than the sums row's label).
    std::optional<std::string> detected;
    std::vector<std::string> sources;
    for (const auto& [id, r] : sentences) {
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (!hasLetters(items[i].text, 3)) continue;
        for (int more = 0; more <= 2; ++more) {
          std::vector<std::string> ids;
          std::string text = more == 0 ? items[i].text : joined(i, more, ids);
          if (more > 0 && ids.size() < static_cast<std::size_t>(more) + 1) break;
          auto m = r.search(text);
          if (!m) continue;
          if (m->start >= items[i].text.size()) break;
          if (!detected || textLength(text) > textLength(*exemption)) {
            detected = id;
            exemption = cutText(text, 300);
            sources = more == 0 ? std::vector<std::string>{items[i].id} : ids;
          }
          break;
        }
      }
      if (detected) break;
    }
    // A tax breakdown that prints the category code beside the tax word ("Umsatzsteuer (E)",
    // "VAT (AE)") states the case itself: one code other than the standard one, everywhere it
    // is printed, decides over a sentence that names a case of another category (an export
    // named in the text of a tax-exempt breakdown is exempt), a small business staying one.
    if (auto coded = caseOfPrintedCategory(items)) {
      const auto* c = invoice::findTaxCase(*coded);
      const auto* d = detected ? invoice::findTaxCase(*detected) : nullptr;
      if (c && !(d && std::string(d->category) == c->category)) detected = coded;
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
      // No tax on the page, a gross that is the net, and VAT ids of seller and buyer from two
      // countries of the Union: the customer owes the tax.
      const std::string sellerId = upperText(known.value(keys::kSellerVatId));
      const std::string buyerId = upperText(known.value(keys::kBuyerVatId));
      bool lineTaxed = std::any_of(ctx.reading.lines.begin(), ctx.reading.lines.end(), [](const RecognizedLine& l) {
        auto r = invoice::parseDecimal(l.line.vatRate);
        return l.rateFound && r && !r->isZero();
      });
      const bool zeroTax = !anyTax && !stated.taxes.empty() && !lineTaxed;
      // A code is no rate code explained by the stated taxes where the page states no tax.
      auto coded = anyTax ? std::nullopt : caseOfLineCodes(ctx.reading.lines);
      if (coded) {
        taxCase = *coded;
        fields.force(keys::kTaxCase, taxCase, 0.8, {}, "line-codes");
      } else if (zeroTax && sellerId.size() > 2 && buyerId.size() > 2 && sellerId.substr(0, 2) != buyerId.substr(0, 2) &&
          euCountries().count(sellerId.substr(0, 2)) && euCountries().count(buyerId.substr(0, 2))) {
        taxCase = "reverseCharge";
        fields.force(keys::kTaxCase, taxCase, 0.6, {}, "vat-ids");
      } else {
        fields.force(keys::kTaxCase, taxCase, anyTax ? 0.95 : 0.7, {}, anyTax ? "hint" : "default");
      }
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
    static const Regex chf(R"(\bCHF\b|\bS?Fr\.\s?\d)");
    // A dollar sign right before or after an amount is the US dollar unless letters name
    // another ("C$", "A$", "HK$").
    static const Regex usd(R"(\bUSD\b|\bUS\s?\$|(?<![\p{L}$])\$\s?\d|\d\s?\$(?![\p{L}$]))");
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
