// The document title and number-and-date lines.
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

// Works in two independent passes over ctx.outside. The first finds the earliest short item that
// opens with a document word, derives the type code from it and looks for number and date in that
// item or its near neighbours. The second looks for one line that states number and date together
// and proposes both with 0.9, above the first pass's 0.8 or less. Without a title the type code
// still gets a weak default, so the result has a proposal for it either way.
Proposals readTitle(const RecognitionContext& ctx) {
  const auto& items = ctx.items;
  const auto& outside = ctx.outside;
  Proposals fields;
  // Title.
  {
    bool found = false;
    // The leading \S+ consumes the title word, so "Rechnung Nr. RE-17" yields "RE-17". In
    // "Rechnung vom 15.03.2025" the blank after "vom" keeps the date from being read as a number.
    static const Regex titleNumber(R"(^\S+\s*(?:(?:Nr\.?|Nummer|No\.?|#)\s*)?:?\s*([A-Za-z]{0,6}[-/]?\d[\w/-]*))", true);
    for (std::size_t k = 0; k < outside.size() && k < 200 && !found; ++k) {
      const GridItem& item = items[outside[k]];
      // Longer text is taken for prose that merely begins with such a word.
      if (textLength(item.text) > 60) continue;
      auto w = splitWords(item.text);
      if (w.empty()) continue;
      std::string first = normalizeLabel(w[0]);
      std::string code;
      auto starts = [&](const char* p) { return first.rfind(p, 0) == 0; };
      // The order matters: "rechnungskorrektur" also starts with "rechnung" and would end up as
      // 380 if that test came first.
      if (starts("korrekturrechnung") || starts("rechnungskorrektur")) {
        code = "384";
      } else if (starts("stornorechnung") || starts("storno") || starts("stornierung") || starts("gutschrift") ||
                 first == "avoir" || starts("creditnota") || starts("creditfactuur") ||
                 (first == "credit" && w.size() > 1 && normalizeLabel(w[1]).rfind("note", 0) == 0)) {
        code = "381";
      } else if (starts("teilrechnung") || starts("abschlagsrechnung") || starts("anzahlungsrechnung")) {
        code = "326";
      } else if (starts("schlussrechnung")) {
        code = "877";
      } else if (starts("rechnung") || starts("invoice") || starts("faktura") || first == "facture" || first == "factuur") {
        code = "380";
      }
      if (code.empty()) continue;
      // Ends the search after this item, so each continue further down leaves the loop as well.
      found = true;
      fields.set(keys::kTypeCode, code, code == "380" ? 0.95 : 0.75, {item.id}, "title");
      // Matches a bare "17" as well as "Nr. 17", while numberAfterWord insists on the word. A date
      // like 15.03.2025 fits this pattern too, hence the firstDateOf checks wherever it is used.
      static const Regex numberOnly(R"(^(?:(?:Nr\.?|Nummer|No\.?|#)\s*:?\s*)?([A-Za-z]{0,6}[-/]?\d[\w/.-]*)$)", true);
      static const Regex numberAfterWord(R"(^(?:Nr\.?|Nummer|No\.?|#)\s*:?\s*([A-Za-z]{0,6}[-/]?\d[\w/.-]*)$)", true);
      static const Regex dateAfterVom(R"(^(?:vom|from|of|dated|du)\s+(.+)$)", true);
      if (auto m = titleNumber.search(item.text)) {
        fields.set(keys::kNumber, m->str(1), 0.8, {item.id}, "title");
        // The date in the next line ("Rechnung 2025-017" / "vom 15.03.2025").
        for (std::size_t n = k + 1; n < outside.size() && n <= k + 2; ++n) {
          const GridItem& next = items[outside[n]];
          // Items of another area or more than two rows down no longer belong to the title.
          if (next.area != item.area || next.gy > item.gy + 2) break;
          if (auto d = dateAfterVom.search(next.text)) {
            if (auto day = firstDateOf(d->str(1))) fields.set(keys::kIssueDate, *day, 0.8, {item.id, next.id}, "title");
            break;
          }
        }
        continue;
      }
      // A title with further words but no number, such as "Rechnung vom 15.03.2025", does not
      // search its neighbours.
      if (w.size() > 1) continue;
      // The title alone: its number beside it (a table cell, "Nr. 17") or in the next lines
      // ("Nr. 17", or the number alone under a title set large), the date in a line of its own
      // ("vom 3.3.2025").
      bool numberBelow = false;
      if (auto right = ctx.grid.rightOf(outside[k])) {
        if (auto m = numberOnly.search(items[*right].text); m && !firstDateOf(items[*right].text)) {
          fields.set(keys::kNumber, m->str(1), 0.8, {item.id, items[*right].id}, "title");
        }
      }
      for (std::size_t n = k + 1; n < outside.size() && n <= k + 4; ++n) {
        const GridItem& next = items[outside[n]];
        if (next.area != item.area || next.gy > item.gy + 3) break;
        // A number word makes the line clear enough anywhere in this window. A bare number must be
        // the very next item, exactly one row down and with nothing to its right, as it could
        // otherwise be a cell of a table row.
        if (auto m = numberAfterWord.search(next.text); m && !fields.has(keys::kNumber)) {
          fields.set(keys::kNumber, m->str(1), 0.8, {item.id, next.id}, "title");
        } else if (auto m2 = numberOnly.search(next.text);
                   m2 && !numberBelow && !fields.has(keys::kNumber) && n == k + 1 && next.gy == item.gy + 1 &&
                   !firstDateOf(next.text) && !ctx.grid.rightOf(outside[n])) {
          // The line right under the title holds nothing but a number.
          fields.set(keys::kNumber, m2->str(1), 0.75, {item.id, next.id}, "title");
          numberBelow = true;
        } else if (auto d = dateAfterVom.search(next.text)) {
          if (auto day = firstDateOf(d->str(1))) fields.set(keys::kIssueDate, *day, 0.8, {item.id, next.id}, "title");
        }
      }
    }
    if (!found) fields.set(keys::kTypeCode, "380", 0.6, {}, "default");
  }

  // Number-and-date lines.
  {
    // The date is one capturing group, whereas title, no and of capture nothing. The group numbers
    // read below depend on that.
    static const std::string date = R"((\d{1,2}\.\s?\d{1,2}\.\s?\d{2,4}|\d{4}-\d{2}-\d{2}|\d{1,2}/\d{1,2}/\d{4}|\d{1,2}\.?\s+\p{L}{3,9}\.?\s+\d{4}))";
    // Any title may lead: a kind of invoice, with its type code or a remark in parentheses
    // ("Handelsrechnung (380) Nr. 17 vom 6.8.2018", "Gutschrift (Selbstfakturierung) (389)
    // Nr. 17 vom ...", "Invoice No. 17 of 6.8.2018", "Facture N° 17 du ...").
    static const std::string title =
        R"((?:(?:\p{L}*(?:rechnung|gutschrift)\p{L}*|invoice|credit\s+note|facture|factuur|faktura|storno)(?:\s+\([^()\d]{1,40}\))?\s+(?:\(\d{3}\)\s+)?)?)";
    static const std::string no = R"((?:Nr\.?|Nummer|No\.?|N°|Number))";
    static const std::string of = R"((?:vom|from|of|dated|du|van))";
    static const Regex dateFirst("^" + title + of + R"(\s+)" + date + R"(\s*,?\s*)" + no + R"(\s*:?\s*(\S+))", true);
    // The lazy \S+? leaves a comma to the pattern: "Nr. 17, vom 6.8.2018" gives "17".
    static const Regex numberFirst("^" + title + no + R"(\s*:?\s*(\S+?)\s*,?\s+)" + of + R"(\s+)" + date, true);
    for (std::size_t i : outside) {
      const GridItem& item = items[i];
      std::optional<std::string> number, day;
      if (auto m = dateFirst.search(item.text)) {
        day = firstDateOf(m->str(1));
        // Here \S+ runs up to the next blank and may take a closing full stop or comma along,
        // which the loop below strips.
        number = m->str(2);
      } else if (auto m2 = numberFirst.search(item.text)) {
        number = m2->str(1);
        day = firstDateOf(m2->str(2));
      }
      // A line counts only with both parts; if its date cannot be read, the search goes on with
      // the next line.
      if (!number || !day) continue;
      while (!number->empty() && (number->back() == '.' || number->back() == ',')) number->pop_back();
      fields.set(keys::kIssueDate, *day, 0.9, {item.id}, "title");
      fields.set(keys::kNumber, *number, 0.9, {item.id}, "title");
      break;
    }
  }
  return fields;
}

}  // namespace quittel::recognition
