// The reading copy's page images: a PDF of many pages is rendered only as far as the cap.
#include "commands/pdf_pages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quittel::commands {
namespace {

// A PDF of `count` empty A4 pages.
std::string pagesPdf(int count) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < count; ++i) {
    kids += std::to_string(3 + i) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>";
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    const std::string n = std::to_string(off);
    out += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Rendering stops at the cap; the page count still names every page.
TEST(PdfPages, RenderedUpToTheCap) {
  const RenderedPages few = renderPdfPages(pagesPdf(2), 24, 20);
  EXPECT_EQ(few.images.size(), 2u);
  EXPECT_EQ(few.pageCount, 2);
  const RenderedPages many = renderPdfPages(pagesPdf(25), 24, 20);
  EXPECT_EQ(many.images.size(), 20u);
  EXPECT_EQ(many.pageCount, 25);
  for (const auto& png : many.images) EXPECT_EQ(png.substr(1, 3), "PNG");
}

}  // namespace
}  // namespace quittel::commands
