// Parties and their addresses.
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

namespace quittel::recognition {

namespace {

// The words of e-mail and web addresses' domains ("info@musterbau.de", "www.muster-bau.de"),
// normalised, without the top-level part.
std::set<std::string> domainWords(const std::vector<GridItem>& items) {
  static const Regex domain(R"((?:@|\bwww\.)([A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*)\.[A-Za-z]{2,}\b)", true);
  std::set<std::string> out;
  for (const auto& item : items) {
    for (const auto& m : domain.searchAll(item.text)) {
      std::string host = m.str(1);
      std::size_t dot = host.rfind('.');
      std::string last = dot == std::string::npos ? host : host.substr(dot + 1);
      static const Regex part(R"([A-Za-z0-9]+)");
      for (const auto& w : part.searchAll(last)) {
        std::string n = normalizeLabel(w.str());
        if (n.size() >= 4) out.insert(n);
      }
      std::string whole = normalizeLabel(last);
      if (whole.size() >= 4) out.insert(whole);
    }
  }
  return out;
}

// VAT ids to their side: by the label ("Ihre USt-IdNr."), by the block they stand in or
// outside the body (the sender's letterhead and footer), else by elimination.
void assignVatIds(const RecognitionContext& ctx, const std::vector<VatCandidate>& vatCandidates,
                  const AddressBlock* seller, const AddressBlock* buyer, Proposals& fields) {
  const auto& items = ctx.items;
  const RecognizeOptions& options = ctx.options;
  // Ids that pass their check first; then those that fail it (a mistyped or made-up id is
  // still what the page says), but beside passing ones only where their place tells the side.
  std::vector<VatCandidate> strong, weak;
  for (const auto& c : vatCandidates) (c.confidence >= 0.85 ? strong : weak).push_back(c);
  const bool placedOnly = !strong.empty();
  if (strong.empty()) std::swap(strong, weak);
  std::set<std::string> seen;
  std::vector<VatCandidate> unique;
  for (const auto* list : {&strong, &weak}) {
    for (const auto& c : *list) {
      if (seen.insert(c.value).second) unique.push_back(c);
    }
  }
  const std::size_t strongCount = std::count_if(unique.begin(), unique.end(), [](const VatCandidate& c) { return c.confidence >= 0.85; });
  std::string knownVat = options.knownSeller && options.knownSeller->party.vatId
                             ? invoice::normalizeId(*options.knownSeller->party.vatId)
                             : "";
  auto inBlock = [](const AddressBlock* b, std::size_t item) {
    return b && std::find(b->items.begin(), b->items.end(), item) != b->items.end();
  };
  // Where the label or the place names the side; else nothing.
  auto placedSide = [&](const VatCandidate& c) -> std::optional<std::string> {
    if (c.buyerLabelled || inBlock(buyer, c.item)) return std::string(keys::kBuyerVatId);
    if (items[c.item].area != "body" || inBlock(seller, c.item)) return std::string(keys::kSellerVatId);
    return std::nullopt;
  };
  // First the ids whose side is known, then the others by elimination: an id in the body
  // beside the sender's id in the footer is the buyer's, wherever it stands.
  for (std::size_t n = 0; n < unique.size(); ++n) {
    const VatCandidate& c = unique[n];
    if (!knownVat.empty() && c.value == knownVat) continue;
    auto side = placedSide(c);
    if (!side) continue;
    const bool weakOne = placedOnly && n >= strongCount;
    if (!weakOne || !fields.has(*side)) fields.set(*side, c.value, c.confidence, c.sources, "vat");
  }
  const std::size_t considered = placedOnly ? strongCount : unique.size();
  for (std::size_t n = 0; n < considered; ++n) {
    const VatCandidate& c = unique[n];
    if ((!knownVat.empty() && c.value == knownVat) || placedSide(c)) continue;
    if (considered == 1) {
      fields.set(keys::kSellerVatId, c.value, c.confidence - 0.15, c.sources, "vat");
    } else if (fields.has(keys::kSellerVatId)) {
      fields.set(keys::kBuyerVatId, c.value, c.confidence - 0.2, c.sources, "vat");
    } else {
      fields.set(keys::kSellerVatId, c.value, c.confidence - 0.2, c.sources, "vat");
    }
  }
}

}  // namespace

PartyReading readParties(const RecognitionContext& ctx, const std::vector<VatCandidate>& vatCandidates) {
  const auto& items = ctx.items;
  const auto& outside = ctx.outside;
  const RecognizeOptions& options = ctx.options;
  PartyReading out;
  Proposals& fields = out.fields;
  // Address blocks.
  std::vector<AddressBlock> blocks = readAddressBlocks(ctx);

  // One-line sender addresses.
  std::vector<AddressBlock> oneLine = readOneLineAddresses(ctx, blocks);

  // Seller.
  const AddressBlock* seller = nullptr;
  double sellerConfidence = 0;
  const AddressBlock* headedSeller = nullptr;
  for (const auto& b : blocks) {
    if (b.heading == "seller" && !headedSeller) headedSeller = &b;
  }
  if (headedSeller) {
    seller = headedSeller;
    sellerConfidence = 0.85;
  } else if (!oneLine.empty()) {
    seller = &oneLine.front();
    sellerConfidence = 0.8;
    // A sender line without a name (street, post code and city in the footer) gives way to
    // a complete address in the letterhead.
    if (seller->name.empty()) {
      for (const auto& b : blocks) {
        if (b.area == "header" && b.heading.empty() && !b.name.empty() && !b.street.empty() && !b.postCode.empty()) {
          seller = &b;
          break;
        }
      }
    }
    // A sender line that gives a post box ("Muster GmbH · Postfach 12 34 · 04109 Leipzig")
    // gives way to the same sender's street address in the letterhead or the footer.
    static const Regex postBox(R"(^(?:postfach|po box|p\.o\. box|boîte postale|bp)\b)", true);
    if (!seller->name.empty() && postBox.test(seller->street)) {
      for (const auto& b : blocks) {
        if ((b.area == "header" || b.area == "footer") && b.heading.empty() && !b.street.empty() &&
            !postBox.test(b.street) && normalizeLabel(b.name) == normalizeLabel(seller->name)) {
          seller = &b;
          break;
        }
      }
    }
  } else {
    std::vector<const AddressBlock*> candidates;
    for (const auto& b : blocks) {
      if (b.heading != "buyer" && (b.area != "body" || b.score > 0)) candidates.push_back(&b);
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
    } else {
      // The sender's name is mostly the name of its mail or web domain ("MUSTERBAU AG",
      // "info@musterbau.de").
      auto domains = domainWords(items);
      for (const auto& b : blocks) {
        if (b.heading == "buyer" || b.heading == "delivery") continue;
        auto words = splitWords(b.name);
        bool named = std::any_of(words.begin(), words.end(), [&](const std::string& w) {
          std::string n = normalizeLabel(w);
          return n.size() >= 4 && domains.count(n) > 0;
        });
        if (named) {
          seller = &b;
          sellerConfidence = 0.75;
          break;
        }
      }
      // The sender names itself again outside its address (the signature under "Mit
      // freundlichen Grüßen", the footer, the account holder): of the blocks without a role
      // heading, the only one whose name stands in a line outside every block.
      if (!seller) {
        std::set<std::size_t> inBlocks;
        for (const auto& b : blocks) inBlocks.insert(b.items.begin(), b.items.end());
        const AddressBlock* named = nullptr;
        int count = 0;
        // A salutation names the recipient ("Sehr geehrter Herr Max Muster,", "Dear Anna Meier").
        static const Regex greeting(R"(^(?:sehr\s+geehrte|hallo|liebe|guten\s+tag|dear|hello|hi|bonjour|madame|monsieur)\b)", true);
        for (const auto& b : blocks) {
          std::string n = normalizeLabel(b.name);
          if (!b.heading.empty() || b.person || n.size() < 4) continue;
          bool again = std::any_of(outside.begin(), outside.end(), [&](std::size_t k) {
            return !inBlocks.count(k) && !greeting.test(items[k].text) &&
                   normalizeLabel(items[k].text).find(n) != std::string::npos;
          });
          if (again) {
            named = &b;
            ++count;
          }
        }
        if (count == 1) {
          seller = named;
          sellerConfidence = 0.7;
        }
      }
      // Two addresses one above the other at the left margin and nothing else to tell: the
      // letterhead's sender stands above the recipient.
      if (!seller) {
        std::vector<const AddressBlock*> plain;
        for (const auto& b : blocks) {
          if (b.heading.empty() && b.area == "body" && !b.name.empty()) plain.push_back(&b);
        }
        if (plain.size() == 2 && std::fabs(plain[0]->x - plain[1]->x) <= 10 && plain[0]->gy != plain[1]->gy) {
          seller = plain[0]->gy < plain[1]->gy ? plain[0] : plain[1];
          sellerConfidence = 0.6;
        }
      }
      // Beside a block headed as the buyer's ("Bill to"), the one without a heading.
      bool buyerHeaded = std::any_of(blocks.begin(), blocks.end(), [](const AddressBlock& b) { return b.heading == "buyer"; });
      for (const auto& b : blocks) {
        if (seller || !buyerHeaded) break;
        if (b.heading.empty()) {
          seller = &b;
          sellerConfidence = 0.7;
        }
      }
    }
  }
  // The name from the letterhead or the footer: the first text there that is no title, page
  // count, date or labelled datum.
  auto nameOutsideBody = [&]() {
    for (std::size_t i : outside) {
      const GridItem& item = items[i];
      if (item.area == "body" || !hasLetters(item.text, 3) || item.text.find(':') != std::string::npos) continue;
      static const Regex notName(
          R"(^(?:rechnung|invoice|facture|gutschrift|credit note|page|seite)\b|\bseite\s+\d|\bpage\s+\d)", true);
      if (notName.test(item.text) || firstDateOf(item.text)) continue;
      auto parts = splitSeparators(item.text);
      std::string name = parts.empty() ? item.text : parts.front();
      if (isStreetLine(name) || isAddressLine(name) || emailPattern().test(name) || phonePattern().test(name)) continue;
      fields.set(keys::kSellerName, name, 0.55, {item.id}, "footer");
      return;
    }
  };
  if (seller) {
    if (seller->name.empty()) nameOutsideBody();
    fields.set(keys::kSellerName, seller->name, sellerConfidence, seller->sources, "address");
    fields.set(keys::kSellerStreet, seller->street, sellerConfidence, seller->sources, "address");
    fields.set(keys::kSellerPostCode, seller->postCode, sellerConfidence, seller->sources, "address");
    fields.set(keys::kSellerCity, seller->city, sellerConfidence, seller->sources, "address");
    if (seller->country) {
      fields.set(keys::kSellerCountry, *seller->country, sellerConfidence, seller->sources, "address");
    } else {
      fields.set(keys::kSellerCountry, "DE", 0.7, seller->sources, "address");
    }
    static const Regex phoneAfter(R"((?:Tel|Fon|Telefon)\.?\s*:?\s*((?:\+|00)?\(?\d[\d /()-]{6,}\d))", true);
    for (std::size_t k : seller->items) {
      if (auto m = emailPattern().search(items[k].text)) fields.set(keys::kSellerEmail, m->str(), 0.85, {items[k].id}, "address");
      if (auto m = phoneAfter.search(items[k].text)) fields.set(keys::kSellerPhone, m->str(1), 0.8, {items[k].id}, "address");
    }
  } else {
    nameOutsideBody();
  }

  // Buyer.
  const AddressBlock* buyer = nullptr;
  {
    std::string sellerName = normalizeLabel(fields.value(keys::kSellerName));
    std::string knownName = options.knownSeller ? normalizeLabel(options.knownSeller->party.name) : "";
    std::vector<const AddressBlock*> candidates;
    for (const auto& b : blocks) {
      // A PDF's header is its top tenth by position only: an address that starts there and
      // runs on into the body is a body address (the recipient set high on the page).
      const bool intoBody = b.area == "header" && std::any_of(b.items.begin(), b.items.end(), [&](std::size_t k) {
                              return items[k].area == "body";
                            });
      if (&b == seller || b.heading == "seller" ||
          ((b.area == "header" || b.area == "footer") && b.heading != "buyer" && !intoBody)) {
        continue;
      }
      std::string n = normalizeLabel(b.name);
      if (n == sellerName || (!knownName.empty() && n == knownName)) continue;
      candidates.push_back(&b);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const AddressBlock* a, const AddressBlock* b) {
      if ((a->heading == "buyer") != (b->heading == "buyer")) return a->heading == "buyer";
      if ((a->heading == "delivery") != (b->heading == "delivery")) return b->heading == "delivery";
      if (a->score != b->score) return a->score < b->score;
      if (a->gy != b->gy) return a->gy < b->gy;
      return a->x < b->x;
    });
    if (!candidates.empty()) {
      buyer = candidates.front();
      double c = buyer->heading == "buyer" ? 0.9 : candidates.size() == 1 ? 0.85 : 0.75;
      fields.set(keys::kBuyerName, buyer->name, c, buyer->sources, "address");
      fields.set(keys::kBuyerLine2, buyer->line2, c, buyer->sources, "address");
      fields.set(keys::kBuyerContact, buyer->contact, c, buyer->sources, "address");
      fields.set(keys::kBuyerStreet, buyer->street, c, buyer->sources, "address");
      fields.set(keys::kBuyerPostCode, buyer->postCode, c, buyer->sources, "address");
      fields.set(keys::kBuyerCity, buyer->city, c, buyer->sources, "address");
      if (buyer->country) {
        fields.set(keys::kBuyerCountry, *buyer->country, c, buyer->sources, "address");
      } else {
        fields.set(keys::kBuyerCountry, "DE", 0.8, buyer->sources, "address");
      }
    }
  }

  assignVatIds(ctx, vatCandidates, seller, buyer, fields);
  // A country guessed from five digits gives way to the country of the party's VAT id
  // ("69002 Lyon" with FR40303265045 is in France).
  for (const auto& [side, block] : {std::pair<std::string, const AddressBlock*>{"seller", seller}, {"buyer", buyer}}) {
    if (!block || !block->countryGuessed) continue;
    std::string vat = fields.value(side + ".vatId");
    if (vat.size() < 4 || !std::isupper(static_cast<unsigned char>(vat[0])) ||
        !std::isupper(static_cast<unsigned char>(vat[1]))) {
      continue;
    }
    std::string country = vat.substr(0, 2) == "EL" ? "GR" : vat.substr(0, 2);
    if (country != block->country.value_or("")) {
      fields.force(side + ".country", country, 0.8, block->sources, "vat-country");
    }
  }
  if (seller) out.seller = *seller;
  if (buyer) out.buyer = *buyer;
  return out;
}

}  // namespace quittel::recognition
