#pragma once
// Small text helpers shared by the recognition steps.
#include <string>
#include <string_view>
#include <vector>

namespace quittel::recognition {

// At least n letters (any script) in the text.
bool hasLetters(std::string_view text, std::size_t n);
// Any ASCII digit in the text.
bool hasDigit(std::string_view text);
// Splits at the separators people put between parts of one line (" · ", " | ", " – ", ...).
std::vector<std::string> splitSeparators(std::string_view text);
bool hasSeparator(std::string_view text);

}  // namespace quittel::recognition
