/*
 * Checks XMP packets mainly by parsing them with libxml2 and comparing XPath results, so layout
 * and attribute order don't matter. Both packet tests start from the same sample properties, and
 * the Factur-X one adds its descriptions before the packet is built. Raw string searches cover
 * what must match byte for byte: the xpacket wrapper and the escaped characters. A failed parse
 * leaves a null document, so these tests assert on it before any query.
 */
#include "pdf/xmp.hpp"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>

using namespace quittel::pdf;

namespace {

// Owns the parsed tree and frees it once; copying is deleted because two owners would free the
// same document.
struct XmlDoc {
  // Malformed text leaves doc null instead of throwing. The options forbid network access and keep
  // parser messages out of the test output.
  explicit XmlDoc(const std::string& text)
      : doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "xmp.xml", nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {}
  ~XmlDoc() { xmlFreeDoc(doc); }
  XmlDoc(const XmlDoc&) = delete;
  XmlDoc& operator=(const XmlDoc&) = delete;

  // The string value of an XPath expression over the XMP namespaces.
  std::string value(const std::string& expression) const {
    std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> ctx(xmlXPathNewContext(doc), xmlXPathFreeContext);
    const std::pair<const char*, const char*> ns[] = {
        {"x", "adobe:ns:meta/"},
        {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
        {"dc", "http://purl.org/dc/elements/1.1/"},
        {"xmp", "http://ns.adobe.com/xap/1.0/"},
        {"pdf", "http://ns.adobe.com/pdf/1.3/"},
        {"pdfaid", "http://www.aiim.org/pdfa/ns/id/"},
        {"fx", "urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#"},
        {"pdfaExtension", "http://www.aiim.org/pdfa/ns/extension/"},
        {"pdfaSchema", "http://www.aiim.org/pdfa/ns/schema#"},
        {"pdfaProperty", "http://www.aiim.org/pdfa/ns/property#"}};
    // Expressions resolve prefixes through this table, not through the packet's own declarations.
    // A prefix missing here makes the evaluation fail, which comes back as an empty string.
    for (const auto& [prefix, uri] : ns) xmlXPathRegisterNs(ctx.get(), BAD_CAST prefix, BAD_CAST uri);
    // string() turns any result into text: a node set gives its first node's text, and count(...)
    // gives a number such as "4". No match gives an empty string, so a missing element looks the
    // same as an empty one.
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST("string(" + expression + ")").c_str(), ctx.get());
    std::string out = result && result->stringval ? reinterpret_cast<const char*>(result->stringval) : "";
    xmlXPathFreeObject(result);
    return out;
  }

  xmlDocPtr doc;
};

XmpProperties sample() {
  XmpProperties p;
  p.title = "Rechnung R-1";
  // Author and subject together contain all five characters that XML escaping must handle.
  p.author = "Müller & Söhne <GmbH>";
  p.subject = "Rechnung R-1 an \"Kunde\" 'X'";
  p.creatorTool = "Quittel";
  p.producer = "Quittel";
  // This is 2025-02-28T23:59:59Z, the last second of a day and month, so formatting in a time zone
  // ahead of UTC would show 1 March.
  p.createDate = 1740787199;
  p.modifyDate = 1740787199;
  p.pdfaPart = 3;
  p.pdfaConformance = "B";
  return p;
}

}  // namespace

// The packet is well-formed XML with the xpacket wrapper; names with & < > " ' survive as
// their text, and the dates are ISO 8601 UTC to the second.
TEST(Xmp, PacketIsWellFormedAndCarriesTheInfoValues) {
  const std::string packet = xmpPacket(sample());
  // Searching backwards from position 0 can only match at the very start, so nothing may precede
  // the wrapper. The escaped bytes are the UTF-8 byte order mark.
  EXPECT_EQ(packet.rfind("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>", 0), 0u);
  EXPECT_NE(packet.find("<?xpacket end=\"w\"?>"), std::string::npos);
  // Looks at the raw packet because parsing turns the entities back into plain characters.
  EXPECT_NE(packet.find("M\xC3\xBCller &amp; S\xC3\xB6hne &lt;GmbH&gt;"), std::string::npos);
  XmlDoc xml(packet);
  ASSERT_NE(xml.doc, nullptr);
  EXPECT_EQ(xml.value("//dc:format"), "application/pdf");
  EXPECT_EQ(xml.value("//dc:title/rdf:Alt/rdf:li[@xml:lang='x-default']"), "Rechnung R-1");
  EXPECT_EQ(xml.value("//dc:creator/rdf:Seq/rdf:li"), "Müller & Söhne <GmbH>");
  EXPECT_EQ(xml.value("//dc:description/rdf:Alt/rdf:li"), "Rechnung R-1 an \"Kunde\" 'X'");
  EXPECT_EQ(xml.value("//xmp:CreatorTool"), "Quittel");
  EXPECT_EQ(xml.value("//xmp:CreateDate"), "2025-02-28T23:59:59Z");
  EXPECT_EQ(xml.value("//xmp:ModifyDate"), "2025-02-28T23:59:59Z");
  EXPECT_EQ(xml.value("//xmp:MetadataDate"), "2025-02-28T23:59:59Z");
  EXPECT_EQ(xml.value("//pdf:Producer"), "Quittel");
  EXPECT_EQ(xml.value("//pdfaid:part"), "3");
  EXPECT_EQ(xml.value("//pdfaid:conformance"), "B");
  // With no extra descriptions set, the packet holds exactly four blocks.
  EXPECT_EQ(xml.value("count(//rdf:Description[@rdf:about=''])"), "4");
}

// The Factur-X blocks name the document, its file and the conformance level, and the
// extension schema declares the four fx properties in order.
TEST(Xmp, FacturXDescriptionsDeclareTheirSchema) {
  XmpProperties p = sample();
  p.descriptions = facturXDescriptions("EXTENDED");
  XmlDoc xml(xmpPacket(p));
  ASSERT_NE(xml.doc, nullptr);
  EXPECT_EQ(xml.value("//fx:DocumentType"), "INVOICE");
  EXPECT_EQ(xml.value("//fx:DocumentFileName"), "factur-x.xml");
  EXPECT_EQ(xml.value("//fx:Version"), "1.0");
  EXPECT_EQ(xml.value("//fx:ConformanceLevel"), "EXTENDED");
  const std::string schema = "//pdfaExtension:schemas/rdf:Bag/rdf:li[@rdf:parseType='Resource']";
  EXPECT_EQ(xml.value(schema + "/pdfaSchema:schema"), "Factur-X PDFA Extension Schema");
  EXPECT_EQ(xml.value(schema + "/pdfaSchema:namespaceURI"), "urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#");
  EXPECT_EQ(xml.value(schema + "/pdfaSchema:prefix"), "fx");
  const std::string properties = schema + "/pdfaSchema:property/rdf:Seq/rdf:li";
  // The count rules out a fifth property, which the loop below would not notice.
  EXPECT_EQ(xml.value("count(" + properties + ")"), "4");
  const char* names[] = {"DocumentFileName", "DocumentType", "Version", "ConformanceLevel"};
  for (int i = 0; i < 4; ++i) {
    // XPath positions start at 1 and the array at 0, so li[1] is compared with DocumentFileName.
    const std::string item = properties + "[" + std::to_string(i + 1) + "]";
    EXPECT_EQ(xml.value(item + "/pdfaProperty:name"), names[i]);
    EXPECT_EQ(xml.value(item + "/pdfaProperty:valueType"), "Text");
    EXPECT_EQ(xml.value(item + "/pdfaProperty:category"), "external");
  }
  // The second entry is DocumentType, whose description is the value itself.
  EXPECT_EQ(xml.value(properties + "[2]/pdfaProperty:description"), "INVOICE");
}

// Escaping covers exactly the five predefined entities.
TEST(Xmp, EscapesTheFiveXmlCharacters) {
  // An ampersand that escaping adds must not be escaped again: < becomes &lt;, not &amp;lt;. The
  // euro sign passes through unchanged.
  EXPECT_EQ(escapeXml("a&b<c>d\"e'f €"), "a&amp;b&lt;c&gt;d&quot;e&apos;f €");
}
