#pragma once
// German texts for the official validation rules (EN 16931, XRechnung, FeRD / Factur-X).
//
// The table holds one plain German sentence per business rule that the rule pack's compiled
// stylesheets can report, written from the rule's own assertion text, together with the field
// the rule is about. FeRD stylesheets of Factur-X 1.07.3 report the EN 16931 rules under ids
// "FX-SCH-A-nnnnnn" with the business rule code in brackets at the start of the text; those get
// the text of that code. Syntax rules (CII-SR, CII-DT, UBL-SR, UBL-CR, UBL-DT, and FeRD asserts
// without a business rule) get a generic sentence naming the element they concern, unless the
// table has a sentence of their own.
// tests/validation/tools/extract_sef_rules.py lists every id and text of the stylesheets.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quittel::validation {

struct GermanRuleText {
  std::string message;  // the German sentence
  std::string field;    // the business term the rule is about ("BT-115"), empty when none
};

// The table entry of a business rule id, nullopt when the table has none.
std::optional<GermanRuleText> businessRuleText(std::string_view ruleId);

// Rule id families that get a generic text instead of a table entry.
bool isGenericRuleFamily(std::string_view ruleId);

// The German text of a Schematron message: the table entry of the id (where stylesheets assert
// different things under one id, the entry for the official text and the stylesheet's rule pack
// path, e.g. "en16931-1.3.9/EN16931-CII-validation.sef.json"); for an id of a generic family (or
// no id, "SCHEMATRON") the entry of a business rule code in brackets at the start of the
// official text, else the generic sentence. The generic sentence names an element or attribute
// only when the official subject is one ("Das Element „Issue Time“ ..."); otherwise it names
// the business term the text mentions, or the place. nullopt for an unknown id of another
// family (the caller keeps the official text then).
std::optional<GermanRuleText> germanRuleText(std::string_view ruleId, std::string_view officialText,
                                             std::string_view stylesheet = {});

// Every id of the table, for tests.
std::vector<std::string> businessRuleIds();

}  // namespace quittel::validation
