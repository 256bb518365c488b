#pragma once
// Unicode block names as XML Schema regular expressions accept them in "\p{IsName}": the
// blocks of Unicode 6.0 with spaces removed, plus the names of the XML Schema 1.0 list that
// later Unicode versions renamed (Greek, CyrillicSupplementary, CombiningMarksforSymbols,
// PrivateUse, which covers the three private use areas).
#include <string_view>
#include <utility>
#include <vector>

namespace quittel::schematron {

// The code point ranges of the block (without the "Is" prefix); empty for an unknown name.
std::vector<std::pair<char32_t, char32_t>> unicodeBlockRanges(std::string_view name);

}  // namespace quittel::schematron
