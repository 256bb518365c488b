#pragma once
// Pages of a PDF the program drew itself, rendered as PNG images for the interface (its content
// security policy admits images, not embedded PDF viewers).
#include <string>
#include <vector>

namespace quittel::commands {

// One PNG per page at the given resolution. Throws CommandError("einvoice-view") when the PDF
// cannot be loaded or a page cannot be rendered.
std::vector<std::string> renderPdfPages(const std::string& pdf, double dpi);

// A PNG of 8-bit RGB pixels (rows of width × 3 bytes, top row first).
std::string encodePng(const std::string& rgb, int width, int height);

}  // namespace quittel::commands
