#pragma once
// Parsers for numbers and units as people write them in invoices and in the editor.
//
// Both are pure and return nothing for text they do not understand. They are shared by the
// editor's line conversion (invoice/assembly.hpp) and the document recognition.
#include <optional>
#include <string>
#include <string_view>

namespace quittel::invoice {

// German or English notation of a number to a plain decimal string ("1.234,50" -> "1234.5",
// "(12,00 €)" -> "-12", "1.234" -> "1234", "1.5" -> "1.5", "12,5 %" -> "12.5"); nothing for
// anything that is not one number. Currency marks and "%" are ignored; a leading or trailing
// minus, dash or enclosing parentheses make the number negative.
std::optional<std::string> parseGermanDecimal(std::string_view text);

// A unit word or code to its UN/ECE Recommendation 20/21 code ("Stk." -> "C62", "Std" ->
// "HUR", "qm" -> "MTK"); known codes are returned unchanged; nothing for an unknown word.
std::optional<std::string> normalizeUnit(std::string_view text);

// Lower case as the interface's String.prototype.toLowerCase gives it for the letters that
// occur in German and Western European text (ASCII, Latin-1, Latin Extended-A); other
// characters are kept.
std::string toLowerText(std::string_view text);
// Upper case likewise ("ß" becomes "SS").
std::string toUpperText(std::string_view text);

}  // namespace quittel::invoice
