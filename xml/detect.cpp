// Format detection of received e-invoices on the raw text.
#include <cctype>

#include "util/utf8.hpp"
#include "xml/readers.hpp"

namespace quittel::xml {

namespace {

// Bytes with the high bit set are accepted, so names with UTF-8 characters pass without decoding.
// The cast is needed because isalpha is undefined for negative char values.
bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80); }
// The colon is included so that a prefixed name is read in one piece; localPart splits it
// afterwards.
bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':' || (c & 0x80);
}

// Works byte by byte, which is enough for the ASCII keywords it is compared with.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The qualified name of the tag that starts at text[lt] ("<name ..."); empty when none.
std::string_view tagNameAt(std::string_view text, std::size_t lt) {
  std::size_t i = lt + 1;
  // A closing tag also ends up here: in "</ram:ID>" the slash cannot start a name, so the result
  // is empty and the end tag is never taken for a start tag.
  if (i >= text.size() || !isNameStart(text[i])) return {};
  std::size_t j = i;
  while (j < text.size() && isNameChar(text[j])) ++j;
  return text.substr(i, j - i);
}

std::string_view localPart(std::string_view qname) {
  auto colon = qname.rfind(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// The local name of the first start tag, skipping declarations, processing instructions and
// comments; empty when there is none.
std::string_view firstStartTag(std::string_view text) {
  // The order of the tests matters: "<!--" also begins with "<!", and a comment may contain '>',
  // so it has to be recognised first and skipped to its own end mark. An unterminated construct
  // ends the search with an empty result.
  std::size_t pos = 0;
  while ((pos = text.find('<', pos)) != std::string_view::npos) {
    if (text.compare(pos, 4, "<!--") == 0) {
      auto end = text.find("-->", pos + 4);
      if (end == std::string_view::npos) return {};
      pos = end + 3;
    } else if (text.compare(pos, 2, "<?") == 0) {
      auto end = text.find("?>", pos + 2);
      if (end == std::string_view::npos) return {};
      pos = end + 2;
    } else if (text.compare(pos, 2, "<!") == 0) {
      auto end = text.find('>', pos + 2);
      if (end == std::string_view::npos) return {};
      pos = end + 1;
    } else {
      // The first tag that is none of these decides; later tags are not looked at.
      return localPart(tagNameAt(text, pos));
    }
  }
  return {};
}

// Position just after the '>' of the first start tag with this local name at or after `from`;
// npos when there is none. `selfClosing` tells whether it was written as "<name/>".
std::size_t findStartTag(std::string_view text, std::string_view localName, std::size_t from, bool& selfClosing) {
  std::size_t pos = from;
  while ((pos = text.find('<', pos)) != std::string_view::npos) {
    auto qname = tagNameAt(text, pos);
    // Prefixes are ignored, so "ram:ID" and "ID" both match "ID". The whole name is compared, so a
    // longer name such as "IDX" does not.
    if (!qname.empty() && localPart(qname) == localName) {
      std::size_t after = pos + 1 + qname.size();
      if (after < text.size() && (text[after] == '>' || text[after] == '/' || std::isspace(static_cast<unsigned char>(text[after])))) {
        auto gt = text.find('>', after);
        if (gt == std::string_view::npos) return std::string_view::npos;
        // Set only when a tag is found; after npos the caller's value is unchanged.
        selfClosing = gt > 0 && text[gt - 1] == '/';
        return gt + 1;
      }
    }
    ++pos;
  }
  return std::string_view::npos;
}

// The trimmed raw text after a start tag ending at `contentStart`, up to the next '<'.
std::string textAfter(std::string_view text, std::size_t contentStart, bool selfClosing) {
  // An element without content has no text of its own; what follows the tag belongs to its
  // surroundings.
  if (selfClosing) return {};
  auto lt = text.find('<', contentStart);
  return utf8::trimJs(text.substr(contentStart, lt == std::string_view::npos ? std::string_view::npos : lt - contentStart));
}

// Reads the ID inside the guideline element, with nothing but white space allowed before it. An
// empty result means that no guideline could be read, and the caller then refuses the file as an
// unknown profile.
std::string ciiGuideline(std::string_view text) {
  bool selfClosing = false;
  auto start = findStartTag(text, "GuidelineSpecifiedDocumentContextParameter", 0, selfClosing);
  if (start == std::string_view::npos || selfClosing) return {};
  std::size_t pos = start;
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  if (pos >= text.size() || text[pos] != '<') return {};
  auto qname = tagNameAt(text, pos);
  // Checked before the search, because findStartTag would otherwise run on to an ID of some later
  // element. With the name confirmed, it finds exactly the tag at pos.
  if (localPart(qname) != "ID") return {};
  auto idStart = findStartTag(text, "ID", pos, selfClosing);
  if (idStart == std::string_view::npos) return {};
  return textAfter(text, idStart, selfClosing);
}

// The first CustomizationID in the document is used, wherever it stands.
std::string ublCustomization(std::string_view text) {
  bool selfClosing = false;
  auto start = findStartTag(text, "CustomizationID", 0, selfClosing);
  if (start == std::string_view::npos) return {};
  return textAfter(text, start, selfClosing);
}

// Leaves ok at its default; the accepting paths set it to true themselves.
DetectionResult refuse(std::string message) {
  DetectionResult r;
  r.message = std::move(message);
  return r;
}

}  // namespace

// The root element decides the syntax, the guideline or customization ID decides the format. This
// works on the raw text without an XML parser, so a recognised format does not mean that the
// document is well-formed.
DetectionResult detectEInvoiceFormat(std::string_view text, bool fromPdf) {
  auto root = firstStartTag(text);
  if (root == "CrossIndustryInvoice") {
    std::string guideline = ciiGuideline(text);
    // The lower-case copy is for matching only. Result and messages carry the guideline as it was
    // written.
    std::string g = lower(guideline);
    DetectionResult r;
    r.syntax = "cii";
    r.guideline = guideline;
    // The order and kind of these tests matter. XRechnung and BASIC identifiers both begin with
    // the EN 16931 one and add a suffix, so EN 16931 is compared for equality, last, and the
    // others by keyword. The same XRechnung guideline stands for two formats, and only fromPdf can
    // tell them apart.
    if (g.find("xrechnung") != std::string::npos) {
      r.format = fromPdf ? "zugferd-xrechnung" : "xrechnung-cii";
    } else if (g.find("extended") != std::string::npos) {
      r.format = "zugferd-extended";
    } else if (g.find("minimum") != std::string::npos || g.find("basic") != std::string::npos) {
      return refuse("Das Profil „" + guideline +
                    "“ (MINIMUM/BASIC) ist keine vollständige E-Rechnung im Sinne der EN 16931 und wird von Quittel "
                    "nicht geprüft. Unterstützt: EN 16931, EXTENDED und XRECHNUNG.");
    } else if (g == "urn:cen.eu:en16931:2017") {
      r.format = "zugferd-en16931";
    } else {
      return refuse("Das Profil „" + (guideline.empty() ? std::string("unbekannt") : guideline) +
                    "“ wird nicht unterstützt. Unterstützt: ZUGFeRD/Factur-X EN 16931, EXTENDED, XRECHNUNG sowie "
                    "XRechnung (CII und UBL).");
    }
    r.ok = true;
    return r;
  }
  // UBL uses a root element of its own for credit notes, so both names are accepted and the
  // difference is kept in creditNote.
  if (root == "Invoice" || root == "CreditNote") {
    std::string customization = ublCustomization(text);
    if (lower(customization).find("xrechnung") == std::string::npos) {
      return refuse("Diese UBL-Rechnung (" + (customization.empty() ? std::string("ohne Kennung") : customization) +
                    ") ist keine XRechnung. Quittel prüft UBL nur als XRechnung.");
    }
    DetectionResult r;
    r.ok = true;
    r.syntax = "ubl";
    r.format = "xrechnung-ubl";
    r.creditNote = root == "CreditNote";
    r.guideline = customization;
    return r;
  }
  return refuse("Die Datei ist keine E-Rechnung im Format ZUGFeRD/Factur-X (CII) oder XRechnung/UBL.");
}

// The two outcomes have different keys: a refusal carries only ok and message, a recognised file
// carries the format data and no message. Consumers have to test ok first.
Json toJson(const DetectionResult& result) {
  Json out = Json::object();
  out["ok"] = result.ok;
  if (!result.ok) {
    out["message"] = result.message;
    return out;
  }
  out["format"] = result.format;
  out["syntax"] = result.syntax;
  out["creditNote"] = result.creditNote;
  out["guideline"] = result.guideline;
  return out;
}

}  // namespace quittel::xml
