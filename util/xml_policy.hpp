#pragma once
// What every parse of a received XML file accepts, and the German words for what it refuses.
// The readers, the schema step and the rule engine apply the same policy:
//
// - the text is UTF-8; an XML declaration may name only UTF-8 or UTF-16 (what the e-invoice
//   syntaxes allow; the caller has already decoded the bytes to UTF-8 with decodeXmlBytes, so
//   the parser is always told UTF-8 and ignores the declaration). Any other encoding (UTF-7, Latin-1, EBCDIC, ...)
//   is refused before parsing, since a parser honouring it would see markup the bytes hide;
// - no document type declaration: the screen below refuses one it finds in the markup, and the
//   parsers stop when their internal-subset hook fires, so no entity is ever declared;
// - at most kMaxAttributesPerElement attributes plus namespace declarations on one element and
//   at most kMaxNamespacesInScope namespace declarations in scope: libxml2 checks duplicates and
//   looks prefixes up linearly, so more would cost the square of the count on every parse.
//
// screenXml is one linear pass over the bytes with constant memory per open element; it runs
// before any parser sees the text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quittel::xmlpolicy {

inline constexpr std::size_t kMaxAttributesPerElement = 256;
inline constexpr std::size_t kMaxNamespacesInScope = 256;

// Finding ids (stable).
inline constexpr std::string_view kDoctypeId = "XML-DOCTYPE";
inline constexpr std::string_view kEncodingId = "XML-ENCODING";
inline constexpr std::string_view kMarkupId = "XML-MARKUP";

inline constexpr std::string_view kDoctypeMessage =
    "XML-Dateien mit DOCTYPE werden aus Sicherheitsgründen nicht verarbeitet.";

// "Die Datei ist in der Zeichenkodierung „<declared>“ geschrieben. ..." (declared is shortened
// and reduced to printable ASCII).
std::string encodingMessage(std::string_view declared);
std::string attributesMessage();
std::string namespacesMessage();

struct Refusal {
  std::string id;       // one of the ids above
  std::string message;  // German, formal address
};

// The encoding named in the XML declaration at the start of the text (after an optional UTF-8
// byte order mark); nullopt when there is no declaration or it names none.
std::optional<std::string> declaredEncoding(std::string_view text);

// True for the names UTF-8 and UTF-16 (any letter case, also "UTF8", "UTF16", "UTF-16LE/BE").
bool isAllowedEncoding(std::string_view name);

// The first thing in the text the policy refuses, nullopt when the text may be parsed. Does not
// check well-formedness: malformed markup is left to the parser.
std::optional<Refusal> screenXml(std::string_view text);

// The bytes of a received XML file as the text every reader is given, always UTF-8: a UTF-8 byte
// order mark is dropped and malformed UTF-8 becomes U+FFFD; a UTF-16 file (byte order mark, or
// "<?" written in 16 bits) is decoded, unpaired surrogates becoming U+FFFD, and the encoding
// its declaration names is rewritten as "UTF-8", since that is what the text now is (a
// declaration naming another encoding stays as it is, for the screen to refuse).
std::string decodeXmlBytes(std::string_view bytes);
// Whether decodeXmlBytes would hand back the bytes unchanged (UTF-8 without byte order mark),
// so that a caller may use them as they are instead of a decoded copy.
bool isDecodedXml(std::string_view bytes);

}  // namespace quittel::xmlpolicy
