#include <gtest/gtest.h>

#include "xml/xml_writer.hpp"

namespace quittel::xml {
namespace {

// Optional elements vanish bottom-up; blank strings, absent values and empty attributes drop.
TEST(ElementBuilding, EmptyBranchesDisappear) {
  std::optional<std::string> absent;
  auto gone = optionalElement("a", optionalElement("b", absent, std::string("  \t\n")),
                              optionalElement("c", attr("unit", "X"), std::string("")));
  EXPECT_FALSE(gone.has_value());

  auto kept = optionalElement("a", optionalElement("b", attr("empty", ""), attr("unit", absent), std::string(" A ")),
                              std::vector<std::optional<Element>>{std::nullopt, optionalElement("c", std::int64_t{0})});
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(serializeXml(*kept, {}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<a>\n"
            "  <b> A </b>\n"
            "  <c>0</c>\n"
            "</a>\n");
}

// Structural elements are written even when empty, as empty-element tags; namespace
// declarations come first, in table order, then the element's own attributes.
TEST(Serialization, StructureNamespacesAndIndentation) {
  Element root = structuralElement("r:Root", attr("version", "1"), structuralElement("r:Empty"),
                                   optionalElement("r:Mixed", std::string("text"), structuralElement("r:Inner")));
  std::string xml = serializeXml(root, {{"", "urn:default"}, {"r", "urn:r"}});
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<r:Root xmlns=\"urn:default\" xmlns:r=\"urn:r\" version=\"1\">\n"
            "  <r:Empty/>\n"
            "  <r:Mixed>\n"
            "    text\n"
            "    <r:Inner/>\n"
            "  </r:Mixed>\n"
            "</r:Root>\n");
}

// Characters XML 1.0 cannot carry are removed from text and attributes; markup characters are
// escaped, the double quote only in attributes; malformed UTF-8 cannot break the document.
TEST(Serialization, ControlCharactersAndEscaping) {
  std::string text = "Tom & \"Jerry\" <GmbH>\x07\x0B\x0C\x1F\tX\r\n\xEF\xBF\xBE\xEF\xBF\xBF\xC3\xA4";
  text += '\0';
  text += "Z";
  Element e = structuralElement("n", attr("q", "a\"b<&>\x01"), text);
  std::string xml = serializeXml(e, {});
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<n q=\"a&quot;b&lt;&amp;&gt;\">Tom &amp; \"Jerry\" &lt;GmbH&gt;\tX\r\n\xC3\xA4Z</n>\n");
  EXPECT_EQ(removeInvalidXmlCharacters("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace quittel::xml
