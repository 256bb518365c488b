/*
 * Turns the bytes of a PDF into PNG images, with poppler drawing the pages and zlib compressing
 * the pixels. renderPdfPages draws page after page, reorders the pixels into tightly packed RGB
 * and passes them to encodePng, which builds the file from length-prefixed chunks with checksums.
 * Nothing is kept between calls. A page that fails ends the whole call with an exception, so no
 * partial list is returned.
 */
#include "commands/pdf_pages.hpp"

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <zlib.h>

#include <memory>

#include "util/error.hpp"

namespace quittel::commands {

namespace {

// PNG stores its numbers with the highest byte first. Shifting gives that order on every machine:
// 1000 becomes 00 00 03 E8.
void appendBigEndian(std::string& out, std::uint32_t v) {
  out += static_cast<char>((v >> 24) & 0xFF);
  out += static_cast<char>((v >> 16) & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

// The length counts the data alone, while the checksum covers the type as well. IEND thus has
// length 0 but still a checksum over its four letters.
void appendChunk(std::string& out, const char* type, const std::string& data) {
  appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  out += typed;
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
  appendBigEndian(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

// Expects width × height × 3 bytes without padding between rows; a shorter string would give short
// rows or std::out_of_range.
std::string encodePng(const std::string& rgb, int width, int height) {
  std::string raw;
  // Each row takes one extra byte for its filter: a 2 × 2 image needs 2 × (6 + 1) = 14 bytes.
  raw.reserve(static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) * 3 + 1));
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // filter: none
    raw.append(rgb, static_cast<std::size_t>(y) * width * 3, static_cast<std::size_t>(width) * 3);
  }
  // compressBound gives the largest size the result can have. compress2 then overwrites size with
  // the real length, and the resize below cuts off the unused rest.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 6) != Z_OK) {
    throw CommandError("einvoice-view");
  }
  packed.resize(size);

  std::string png("\x89PNG\r\n\x1A\n", 8);
  std::string header;
  appendBigEndian(header, static_cast<std::uint32_t>(width));
  appendBigEndian(header, static_cast<std::uint32_t>(height));
  header += '\x08';  // bit depth
  header += '\x02';  // colour type: RGB
  // Compression, filter and interlace method, all zero; they bring the header to the required 13
  // bytes.
  header += std::string(3, '\0');
  appendChunk(png, "IHDR", header);
  appendChunk(png, "IDAT", packed);
  appendChunk(png, "IEND", {});
  return png;
}

RenderedPages renderPdfPages(const std::string& pdf, double dpi, int maxPages) {
  // poppler does not copy the bytes, so pdf must outlive doc.
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
  if (!doc || doc->is_locked()) throw CommandError("einvoice-view");
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_image_format(poppler::image::format_argb32);
  RenderedPages pages;
  pages.pageCount = doc->pages();
  for (int i = 0; i < pages.pageCount && i < maxPages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) throw CommandError("einvoice-view");
    const poppler::image image = renderer.render_page(page.get(), dpi, dpi);
    // The copy below relies on four bytes per pixel in a fixed order, so another format must not
    // get past here.
    if (!image.is_valid() || image.format() != poppler::image::format_argb32) throw CommandError("einvoice-view");
    const int w = image.width(), h = image.height();
    std::string rgb(static_cast<std::size_t>(w) * h * 3, '\0');
    for (int y = 0; y < h; ++y) {
      // Rows are found by bytes_per_row, not w * 4, because a row may end in padding.
      const auto* row = reinterpret_cast<const unsigned char*>(image.const_data() + static_cast<std::ptrdiff_t>(y) * image.bytes_per_row());
      for (int x = 0; x < w; ++x) {
        // ARGB32 in native (little-endian) order: B, G, R, A.
        const std::size_t o = (static_cast<std::size_t>(y) * w + x) * 3;
        rgb[o] = static_cast<char>(row[x * 4 + 2]);
        rgb[o + 1] = static_cast<char>(row[x * 4 + 1]);
        rgb[o + 2] = static_cast<char>(row[x * 4]);
      }
    }
    pages.images.push_back(encodePng(rgb, w, h));
  }
  return pages;
}

}  // namespace quittel::commands
