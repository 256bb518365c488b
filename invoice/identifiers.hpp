#pragma once
// Tests of identifiers and simple formats: IBAN, BIC, VAT identification number, German tax
// number, Leitweg-ID, e-mail address and calendar date.
//
// They live beside the model because building an invoice already needs two of them (the IBAN
// decides whether a payment is created, the Leitweg-ID whether the buyer is an authority); the
// pre-checks use all of them. Every test is pure and accepts any text.
#include <string_view>

namespace quittel::invoice {

// "YYYY-MM-DD" naming a real calendar date (29 February only in leap years).
bool isValidDate(std::string_view text);

// The trimmed text is one address: no white space, one "@", a domain with a point inside.
bool isValidEmail(std::string_view text);

// After normalizeId: country code, check digits, the length of that country, MOD 97-10.
// Countries outside the length table are invalid.
bool isValidIban(std::string_view text);

// After normalizeId: 4 letters bank, 2 letters country, 2 letters/digits location, optionally
// 3 letters/digits branch.
bool isValidBic(std::string_view text);

enum class VatIdCheck { Valid, Invalid, UnknownCountry };
// After normalizeId and removing points and hyphens: the pattern of the country prefix, and
// for DE the MOD 11,10 check digit. A prefix without a known pattern: UnknownCountry.
VatIdCheck checkVatId(std::string_view text);

// Digits, spaces and "/" only, and 10, 11 or 13 digits.
bool isValidGermanTaxNumber(std::string_view text);

// After normalizeId: coarse address (2-12 digits), optional fine address (1-30 letters and
// digits), two check digits, and MOD 97-10 over the text without hyphens.
bool isValidLeitwegId(std::string_view text);

}  // namespace quittel::invoice
