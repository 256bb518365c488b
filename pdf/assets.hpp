#pragma once
#include <cstdint>
#include <span>

namespace quittel::pdf {

// The files a hybrid invoice PDF needs, built into the program: Noto Sans Regular and Bold
// (TrueType) and the sRGB output-intent profile. The spans refer to static data.
struct PdfAssets {
  std::span<const std::uint8_t> regularFont;
  std::span<const std::uint8_t> boldFont;
  std::span<const std::uint8_t> iccProfile;
};

PdfAssets pdfAssets();

}  // namespace quittel::pdf
