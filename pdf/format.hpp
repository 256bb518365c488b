#pragma once
// Numbers, amounts, dates and rates as German readers expect them on the invoice page.
// Values are decimal strings; text that is not a valid decimal counts as 0.
#include <optional>
#include <string>
#include <string_view>

namespace quittel::pdf {

// invoice::formatGermanAmount: 1234.5 → "1.234,50".
std::string formatAmount(std::string_view value, int decimals = 2);

// invoice::formatGermanNumber: 2.500 → "2,5", 3 with minDecimals 2 → "3,00".
std::string formatNumber(std::string_view value, int minDecimals = 0, int maxDecimals = 4);

// Two decimals, a space and "€" for EUR, else the currency code: "19,00 €", "12,00 CHF".
std::string formatMoney(std::string_view value, std::string_view currency);

// "2025-03-01" → "01.03.2025"; other text unchanged; empty or absent → "".
std::string formatDate(std::string_view isoDate);
std::string formatDate(const std::optional<std::string>& isoDate);
inline std::string formatDate(const std::string& isoDate) { return formatDate(std::string_view(isoDate)); }
inline std::string formatDate(const char* isoDate) { return formatDate(std::string_view(isoDate)); }

// formatNumber with at most two decimals and " %": 19 → "19 %", 5.5 → "5,5 %".
std::string formatPercent(std::string_view rate);

}  // namespace quittel::pdf
