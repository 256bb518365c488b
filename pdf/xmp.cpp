/*
 * Assembles XMP metadata by joining strings, without an XML library, so correct nesting rests on
 * the order of the appends. Property values are escaped where they are placed in an element,
 * through escapeXml. facturXDescriptions returns finished blocks that fit
 * XmpProperties::descriptions, and xmpPacket inserts such blocks verbatim ahead of the closing
 * tags.
 */
#include "pdf/xmp.hpp"

#include "util/time.hpp"

namespace quittel::pdf {
namespace {

// Used both for the fx prefix and in the extension schema. The two must be identical, or the
// schema would declare properties of a different namespace.
constexpr std::string_view kFacturXNamespace = "urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#";

// Only the value is escaped; the name goes into both tags as given and must already be a valid
// qualified name.
std::string element(std::string_view name, std::string_view value) {
  return "<" + std::string(name) + ">" + escapeXml(value) + "</" + std::string(name) + ">\n";
}

// XMP defines dc:title and dc:description as language alternatives, so a bare text value would
// have the wrong type. The single entry serves as the default language.
std::string langAlt(std::string_view name, std::string_view value) {
  return "<" + std::string(name) + "><rdf:Alt><rdf:li xml:lang=\"x-default\">" + escapeXml(value) +
         "</rdf:li></rdf:Alt></" + std::string(name) + ">\n";
}

}  // namespace

std::string escapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each input character is handled once, so the ampersand of an inserted entity is not escaped
  // again: "a&<b" becomes "a&amp;&lt;b". UTF-8 sequences pass through byte by byte, as none of
  // their bytes equals a special character.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string xmpPacket(const XmpProperties& p) {
  std::string x;
  // The begin attribute holds the UTF-8 byte order mark, which tells a reader the encoding of the
  // packet.
  x += "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
  x += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Quittel PDF\">\n";
  x += "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";

  x += "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
  x += element("dc:format", "application/pdf");
  if (!p.title.empty()) x += langAlt("dc:title", p.title);
  // dc:creator is an ordered list in XMP, hence rdf:Seq instead of langAlt. The author text
  // becomes one entry, even if it names several people.
  if (!p.author.empty()) x += "<dc:creator><rdf:Seq><rdf:li>" + escapeXml(p.author) + "</rdf:li></rdf:Seq></dc:creator>\n";
  if (!p.subject.empty()) x += langAlt("dc:description", p.subject);
  x += "</rdf:Description>\n";

  x += "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n";
  if (!p.creatorTool.empty()) x += element("xmp:CreatorTool", p.creatorTool);
  // The test asks whether a date is set, not whether it is non-zero, so Unix time 0 is still
  // written.
  if (p.createDate) x += element("xmp:CreateDate", isoUtc(*p.createDate));
  if (p.modifyDate) {
    x += element("xmp:ModifyDate", isoUtc(*p.modifyDate));
    x += element("xmp:MetadataDate", isoUtc(*p.modifyDate));
  }
  x += "</rdf:Description>\n";

  x += "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n";
  if (!p.producer.empty()) x += element("pdf:Producer", p.producer);
  x += "</rdf:Description>\n";

  // The conformance is written without a check for empty text, so whoever sets pdfaPart must set
  // pdfaConformance too, for example 3 and "B".
  if (p.pdfaPart > 0) {
    x += "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n";
    x += element("pdfaid:part", std::to_string(p.pdfaPart));
    x += element("pdfaid:conformance", p.pdfaConformance);
    x += "</rdf:Description>\n";
  }
  // These blocks are not escaped or checked; each must be well-formed and declare the prefixes it
  // uses beyond rdf.
  for (const std::string& d : p.descriptions) x += d;

  x += "</rdf:RDF>\n";
  x += "</x:xmpmeta>\n";
  x += "<?xpacket end=\"w\"?>";
  return x;
}

std::vector<std::string> facturXDescriptions(std::string_view conformanceLevel) {
  const std::string ns(kFacturXNamespace);
  std::string fx = "<rdf:Description rdf:about=\"\" xmlns:fx=\"" + ns + "\">\n";
  fx += element("fx:DocumentType", "INVOICE");
  fx += element("fx:DocumentFileName", "factur-x.xml");
  fx += element("fx:Version", "1.0");
  fx += element("fx:ConformanceLevel", conformanceLevel);
  fx += "</rdf:Description>\n";

  struct Property {
    const char* name;
    const char* description;
  };
  // PDF/A requires properties outside the predefined schemas to be declared in an extension
  // schema. The names here must match the fx elements written above, so a new fx element also
  // needs an entry in this table.
  constexpr Property kProperties[] = {
      {"DocumentFileName", "name of the embedded XML invoice file"},
      {"DocumentType", "INVOICE"},
      {"Version", "The actual version of the Factur-X XML schema"},
      {"ConformanceLevel", "The conformance level of the embedded Factur-X data"},
  };
  std::string ext =
      "<rdf:Description rdf:about=\"\" xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" "
      "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\" "
      "xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">\n";
  // The elements opened here and before the loop stay open across the appends and are closed in
  // reverse order after it.
  ext += "<pdfaExtension:schemas>\n<rdf:Bag>\n<rdf:li rdf:parseType=\"Resource\">\n";
  ext += element("pdfaSchema:schema", "Factur-X PDFA Extension Schema");
  ext += element("pdfaSchema:namespaceURI", ns);
  ext += element("pdfaSchema:prefix", "fx");
  ext += "<pdfaSchema:property>\n<rdf:Seq>\n";
  for (const Property& property : kProperties) {
    ext += "<rdf:li rdf:parseType=\"Resource\">\n";
    ext += element("pdfaProperty:name", property.name);
    ext += element("pdfaProperty:valueType", "Text");
    ext += element("pdfaProperty:category", "external");
    ext += element("pdfaProperty:description", property.description);
    ext += "</rdf:li>\n";
  }
  ext += "</rdf:Seq>\n</pdfaSchema:property>\n</rdf:li>\n</rdf:Bag>\n</pdfaExtension:schemas>\n</rdf:Description>\n";
  return {fx, ext};
}

}  // namespace quittel::pdf
