#pragma once
// Pages of a PDF the program drew itself, rendered as PNG images for the interface (its content
// security policy admits images, not embedded PDF viewers).
#include <string>
#include <vector>

namespace quittel::commands {

struct RenderedPages {
  std::vector<std::string> images;  // PNG, one per page rendered
  int pageCount = 0;                // pages of the PDF, rendered or not
};

// One PNG per page at the given resolution, for the first `maxPages` pages (rendering costs
// time and memory for every page: a received file of thousands of lines is drawn on thousands
// of pages). Throws CommandError("einvoice-view") when the PDF cannot be loaded or a page
// cannot be rendered.
RenderedPages renderPdfPages(const std::string& pdf, double dpi, int maxPages);

// A PNG of 8-bit RGB pixels (rows of width × 3 bytes, top row first).
std::string encodePng(const std::string& rgb, int width, int height);

}  // namespace quittel::commands
