#pragma once
// Decimal values in German notation, as readers expect them on an invoice page and in messages:
// "." between thousands, "," before the decimals. The one formatter of amounts and numbers for
// every module (the visual invoice, recognition, the checks of received files).
#include <string>
#include <string_view>

namespace quittel::invoice {

// Rounded to exactly `decimals` places (0 to 20; a tie away from zero), "-" in front of a
// negative value: "1234.5" → "1.234,50". A value that rounds to zero has no sign. Text that is
// not a valid decimal counts as 0.
std::string formatGermanAmount(std::string_view value, int decimals = 2);

// formatGermanAmount with the value's own number of significant decimals, kept between the two
// bounds: "2.500" → "2,5", "3" with minDecimals 2 → "3,00".
std::string formatGermanNumber(std::string_view value, int minDecimals = 0, int maxDecimals = 4);

}  // namespace quittel::invoice
