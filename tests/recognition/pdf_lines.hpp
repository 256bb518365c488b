#pragma once
// PDF sources for recognition tests, written line by line as the PDF reader gives them.
#include <string>
#include <vector>

#include "recognition/document.hpp"

namespace quittel::recognition {

struct Piece {
  std::string text;
  double x0, x1;
};

// A PDF source from lines of positioned pieces, joined into block texts as the PDF reader joins
// them (a tab for a wide gap, a space for a narrow one); font size 10, 14 points per line.
inline SourceDocument pdfLines(const std::vector<std::vector<Piece>>& lines) {
  SourceDocument doc;
  doc.source = "pdf";
  double y = 200;
  int n = 0;
  for (const auto& pieces : lines) {
    TextBlock b;
    b.id = "pdf1l" + std::to_string(n);
    b.order = n++;
    b.page = 1;
    b.size = 10;
    b.y = y;
    y += 14;
    const Piece* prev = nullptr;
    for (const auto& p : pieces) {
      if (prev) b.text += p.x0 - prev->x1 > 15 ? "\t" : " ";
      b.text += p.text;
      b.spans.push_back(TextSpan{p.text, p.x0, p.x1 - p.x0});
      prev = &p;
    }
    if (!pieces.empty()) b.x = pieces.front().x0;
    doc.blocks.push_back(std::move(b));
  }
  return doc;
}

}  // namespace quittel::recognition
