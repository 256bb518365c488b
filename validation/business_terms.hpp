#pragma once
// German names of the EN 16931 business terms (BT-1 … BT-165) and groups (BG-1 … BG-32), and
// the affected field of a finding in words ("Zahlbetrag (BT-115)", "Position 3 – Nettobetrag
// (BT-131)").
#include <optional>
#include <string>
#include <string_view>

namespace quittel::validation {

// The German name of a business term or group ("BT-115" → "Zahlbetrag"); nullopt for an id
// outside the table. Terms of an invoice line are named as seen within the line ("BT-131" →
// "Nettobetrag").
std::optional<std::string_view> businessTermName(std::string_view id);

// Whether the term or group belongs to an invoice line (BG-25 and its parts).
bool isLineTerm(std::string_view id);

// The 1-based number of the invoice line a Schematron location points into (CII
// IncludedSupplyChainTradeLineItem, UBL InvoiceLine / CreditNoteLine, in any of the location
// notations the stylesheets write), nullopt when the location is not inside a line.
std::optional<int> lineNumberOf(std::string_view location);

// The affected field in words. `reference` is a term id ("BT-131") or a pre-check field
// reference ("BG-25[2]/BT-129", index from 0); the line comes from the reference's index, else
// from `location`. Line terms read "Position 3 – Nettobetrag (BT-131)", or "Nettobetrag einer
// Position (BT-131)" when the line is unknown. Empty when the term is not in the table.
std::string fieldLabel(std::string_view reference, std::string_view location = {});

}  // namespace quittel::validation
