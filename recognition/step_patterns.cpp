// Payment data and references recognised by their shape.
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

namespace quittel::recognition {

// Runs each text item in ctx.outside past a set of patterns and, except for the e-mail address,
// keeps a hit only if its validity check passes. Payment data, mail address and buyer reference
// become proposals directly. VAT ids go into vatCandidates instead, which may already hold entries
// from the caller, because their shape does not tell whose they are; readParties takes such a list
// and settles the side.
Proposals readPatterns(const RecognitionContext& ctx, std::vector<VatCandidate>& vatCandidates) {
  const auto& items = ctx.items;
  const auto& outside = ctx.outside;
  Proposals fields;
  static const Regex leitweg(R"(\b\d+(?:-[A-Za-z0-9]+)?-\d{2}\b)");
  static const Regex bicWord(R"(\b(?:BIC|SWIFT)\b)", true);
  for (std::size_t i : outside) {
    const GridItem& item = items[i];
    for (const auto& m : ibanPattern().searchAll(item.text)) {
      std::string v = invoice::normalizeId(m.str());
      if (invoice::isValidIban(v)) fields.set(keys::kIban, v, 0.9, {item.id}, "pattern");
    }
    if (auto w = bicWord.search(item.text)) {
      // Only the text behind the word counts, and the first valid code there ends the search.
      for (const auto& m : bicPattern().searchAll(item.text.substr(w->end))) {
        if (invoice::isValidBic(m.str())) {
          fields.set(keys::kBic, m.str(), 0.9, {item.id}, "pattern");
          break;
        }
      }
    }
    for (const auto& m : vatIdPattern().searchAll(item.text)) {
      std::string v = removeChars(invoice::normalizeId(m.str()), ".-");
      if (invoice::checkVatId(v) != invoice::VatIdCheck::Valid) continue;
      bool known = std::any_of(vatCandidates.begin(), vatCandidates.end(),
                               [&](const VatCandidate& c) { return c.value == v; });
      // 0.85 is just enough for assignVatIds to rank the id among those that pass their check.
      if (!known) vatCandidates.push_back({v, 0.85, false, i, {item.id}, "pattern"});
    }
    // A Swiss UID with its VAT suffix ("CHE-123.456.789 MWST") is a VAT number without a label
    // too, where its check digit (MOD 11 over the first eight, weights 5 4 3 2 7 6 5 4) holds.
    static const Regex swiss(R"(\bCHE[-\s]?(\d{3})[.\s]?(\d{3})[.\s]?(\d{3})\s?(?:MWST|TVA|IVA)\b)");
    for (const auto& m : swiss.searchAll(item.text)) {
      const std::string digits = m.str(1) + m.str(2) + m.str(3);
      static constexpr int kWeights[] = {5, 4, 3, 2, 7, 6, 5, 4};
      int sum = 0;
      for (std::size_t k = 0; k < 8; ++k) sum += (digits[k] - '0') * kWeights[k];
      // For 123.456.788 the sum is 168, 168 % 11 is 3 and the check digit 8. The outer % 11 turns
      // 11 into 0; a result of 10 fits no single digit, so such a number is rejected.
      const int check = (11 - sum % 11) % 11;
      if (check == 10 || digits[8] - '0' != check) continue;
      const std::string v = "CHE" + digits;
      bool known = std::any_of(vatCandidates.begin(), vatCandidates.end(),
                               [&](const VatCandidate& c) { return c.value == v; });
      if (!known) vatCandidates.push_back({v, 0.85, false, i, {item.id}, "pattern"});
    }
    if (item.area != "body") {
      if (auto m = emailPattern().search(item.text)) fields.set(keys::kSellerEmail, m->str(), 0.85, {item.id}, "pattern");
    }
    for (const auto& m : leitweg.searchAll(item.text)) {
      // An ISO date such as 2025-03-15 has the same digit-and-hyphen shape.
      if (firstDateOf(m.str())) continue;
      std::string id = invoice::normalizeId(m.str());
      if (invoice::isValidLeitwegId(id)) fields.set(keys::kBuyerReference, id, 0.85, {item.id}, "pattern");
    }
  }
  return fields;
}

}  // namespace quittel::recognition
