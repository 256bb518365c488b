#pragma once
// What a person reads on the pages of an invoice compared with what its embedded e-invoice
// says: the same fields taken from a recognition of the visible pages and from the invoice
// read out of the XML, and a comparison that tolerates the ways each side writes them.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "invoice/model.hpp"
#include "recognition/fields.hpp"

namespace quittel::received {

enum class VisibleKind { Text, Id, Date, Amount, Count };

struct VisibleFieldSpec {
  std::string key;    // "number", "seller.name", "payable", ...
  std::string label;  // German name for messages ("Rechnungsnummer")
  VisibleKind kind;
};

// Every field compared, in the order they are reported.
const std::vector<VisibleFieldSpec>& visibleFieldSpecs();
const VisibleFieldSpec* visibleFieldSpec(const std::string& key);

// Field values read on the pages. Fields not recognised are absent; fields whose confidence is
// below `minConfidence` too. Totals are the sums printed on the page (not computed from the
// recognised lines): "net", "tax" (all stated tax amounts added), "gross" (the last total the
// page names, which is also what it asks to be paid, so it is offered as "payable" as well).
std::map<std::string, std::string> visibleValues(const recognition::Recognition& recognition, double minConfidence = 0);

// The same fields of an invoice read from XML. Totals are those the XML text states (what its
// sender printed, even where it computed them otherwise), else the program's own calculation.
std::map<std::string, std::string> invoiceValues(const invoice::Invoice& invoice, std::string_view xmlText = {});

// Whether two values of a field say the same: ids without spaces and case, names without
// punctuation and case, amounts as numbers, dates and counts exactly.
bool sameVisibleValue(VisibleKind kind, const std::string& a, const std::string& b);

enum class VisibleStatus {
  Same,         // both sides say the same (or neither says anything)
  Differs,      // both sides give a value and they differ
  NotOnPage,    // the XML gives a value the page recognition did not find
  NotInXml,     // the page shows a value the XML does not have
};

struct VisibleComparison {
  std::string key;
  VisibleStatus status;
  std::string page;  // as recognised, "" when absent
  std::string xml;   // as written, "" when absent
};

// Compares the fields `keys` (all of visibleFieldSpecs when empty). "gross" on the page counts
// as the same when it equals either the XML's gross or its amount payable (a page may print
// only what remains to be paid after a prepayment).
std::vector<VisibleComparison> compareVisible(const std::map<std::string, std::string>& page,
                                              const std::map<std::string, std::string>& xml,
                                              const std::vector<std::string>& keys = {});

// A value as a person reads it in a message: amounts in German notation, dates as DD.MM.YYYY.
std::string displayVisibleValue(VisibleKind kind, const std::string& value);

}  // namespace quittel::received
