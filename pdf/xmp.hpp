#pragma once
// The XMP metadata packet of a PDF/A document.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quittel::pdf {

// What the packet states. The document fills it from its Info dictionary when it is saved, so
// that both always agree; empty texts and absent dates are left out.
struct XmpProperties {
  std::string title;
  std::string author;
  std::string subject;
  std::string creatorTool;
  std::string producer;
  std::optional<std::int64_t> createDate;
  std::optional<std::int64_t> modifyDate;
  int pdfaPart = 0;  // 0: no PDF/A identification
  std::string pdfaConformance;
  // Further complete rdf:Description elements, written after the standard ones in this order.
  std::vector<std::string> descriptions;
};

// The five XML special characters as predefined entities.
std::string escapeXml(std::string_view text);

std::string xmpPacket(const XmpProperties& properties);

// The Factur-X description (document type, file name, version, conformance level) and the
// PDF/A extension schema description that declares its properties.
std::vector<std::string> facturXDescriptions(std::string_view conformanceLevel);

}  // namespace quittel::pdf
