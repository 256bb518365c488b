#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quittel::utf8 {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool isValid(std::string_view bytes);

// Decodes one scalar value starting at pos and advances pos; nullopt (pos unchanged) on
// malformed input.
std::optional<char32_t> next(std::string_view bytes, std::size_t& pos);

// Decodes valid UTF-8; malformed sequences become U+FFFD, one per offending byte.
std::u32string decode(std::string_view bytes);
// The bytes as valid UTF-8 for display: unchanged when valid, else every malformed byte
// becomes U+FFFD (as decode does).
std::string repaired(std::string_view bytes);
std::string encode(std::u32string_view scalars);
void append(std::string& out, char32_t scalar);

// Number of Unicode scalar values (what the back end calls "characters").
std::size_t countScalars(std::string_view bytes);
// Number of UTF-16 code units (what the interface's string length counts).
std::size_t utf16Length(std::string_view bytes);

// The first n scalar values of a valid UTF-8 string.
std::string truncateScalars(std::string_view bytes, std::size_t n);

// White space as the Unicode White_Space property defines it (the back end's trim).
bool isWhiteSpace(char32_t c);
// White space as the interface's String.prototype.trim and "\s" define it (WhiteSpace and
// LineTerminator of ECMAScript: like White_Space, plus U+FEFF, minus U+0085 and U+001C..U+001F
// are not included in either).
bool isJsWhiteSpace(char32_t c);

// Removes leading and trailing White_Space characters.
std::string trim(std::string_view bytes);
// Removes leading and trailing ECMAScript white space.
std::string trimJs(std::string_view bytes);

}  // namespace quittel::utf8
