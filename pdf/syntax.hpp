#pragma once
// Lexical building blocks of the PDF file format: the tokens this writer emits for names,
// strings, numbers and dates, and the Flate filter for streams.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quittel::pdf {

// Every failure while building or writing a PDF. The message is German: it ends up in the
// finding that tells the user why the PDF could not be made.
class PdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "/Name", with every byte outside the regular printable set written as #xx.
std::string nameToken(std::string_view name);

// "(...)" with the delimiters, the backslash and control bytes escaped.
std::string literalString(std::string_view bytes);

// "<0A1B...>" in upper-case hex.
std::string hexString(std::string_view bytes);

// A PDF text string from UTF-8: printable ASCII as a literal string, anything else as
// UTF-16BE with byte order mark (malformed UTF-8 becomes U+FFFD).
std::string textString(std::string_view utf8);

// A PDF number without exponent: at most three decimals, trailing zeros removed, never "-0".
// Throws PdfError for values that are not finite.
std::string number(double value);

// "D:YYYYMMDDHHmmSSZ" for a Unix time (UTC).
std::string dateString(std::int64_t unixSeconds);

// zlib-wrapped Deflate, as the FlateDecode filter expects.
std::string deflate(std::string_view data);

}  // namespace quittel::pdf
