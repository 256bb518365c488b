/*
 * Formats decimal strings, currencies and dates as German text, leaving the number work to the
 * invoice module's formatters.
 */
#include "pdf/format.hpp"

#include "invoice/german_number.hpp"

namespace quittel::pdf {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string formatAmount(std::string_view value, int decimals) { return invoice::formatGermanAmount(value, decimals); }

std::string formatNumber(std::string_view value, int minDecimals, int maxDecimals) {
  return invoice::formatGermanNumber(value, minDecimals, maxDecimals);
}

// Only the exact code "EUR" becomes the sign; another code is printed as given.
std::string formatMoney(std::string_view value, std::string_view currency) {
  return formatAmount(value, 2) + " " + (currency == "EUR" ? std::string("€") : std::string(currency));
}

std::string formatDate(std::string_view iso) {
  bool isoForm = iso.size() == 10;
  // Checks just the shape: ten characters, dashes at indexes 4 and 7, digits elsewhere. The
  // calendar is not consulted, so "2025-13-40" comes out as "40.13.2025".
  for (std::size_t i = 0; isoForm && i < iso.size(); ++i) isoForm = (i == 4 || i == 7) ? iso[i] == '-' : isDigit(iso[i]);
  if (isoForm) {
    return std::string(iso.substr(8, 2)) + "." + std::string(iso.substr(5, 2)) + "." + std::string(iso.substr(0, 4));
  }
  return std::string(iso);
}

std::string formatDate(const std::optional<std::string>& iso) { return iso ? formatDate(std::string_view(*iso)) : ""; }

std::string formatPercent(std::string_view rate) { return formatNumber(rate, 0, 2) + " %"; }

}  // namespace quittel::pdf
