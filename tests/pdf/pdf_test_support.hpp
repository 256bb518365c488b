#pragma once
// Helpers of the PDF tests: running the poppler and qpdf tools on a written file, reading
// drawn texts back from a page's content stream, and parsing XML.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/document.hpp"

namespace quittel::pdf::test {

struct CommandOutput {
  int status = -1;
  std::string output;  // stdout and stderr
};

// Runs a shell command line (arguments quoted by the caller).
CommandOutput run(const std::string& commandLine);
bool toolAvailable(const std::string& tool);
std::string quote(const std::string& argument);

// A fresh directory below the build tree for files a test writes and keeps.
std::filesystem::path artifactDirectory(const std::string& name);
void writeBytes(const std::filesystem::path& path, std::string_view bytes);
std::string readBytes(const std::filesystem::path& path);

// One text drawn by a content stream: font resource number, size, position, colour and text.
struct DrawnText {
  int font = 0;  // 1-based resource number (/F1, /F2)
  double size = 0;
  double x = 0, y = 0;
  Rgb color;
  std::string text;  // UTF-8, decoded through the fonts' glyph use
};

// Decodes the texts of a page (before saving: glyph ids of the full fonts).
std::vector<DrawnText> drawnTexts(const PdfDocument& document, const Page& page, const std::vector<const Font*>& fonts);

// The filled rectangles and stroked lines as raw operator lines.
std::vector<std::string> graphicsLines(const Page& page);

// Inflates a zlib stream.
std::string inflate(std::string_view data);

}  // namespace quittel::pdf::test
