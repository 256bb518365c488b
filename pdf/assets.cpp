/*
 * Gathers the linked-in font arrays and the colour profile into one set of spans, copying none of
 * their bytes.
 */
#include "pdf/assets.hpp"

#include <cstddef>

#include "pdf/icc_profile.hpp"

namespace quittel::pdf {
namespace embedded {
extern const unsigned char notoSansRegular[];
extern const std::size_t notoSansRegularSize;
extern const unsigned char notoSansBold[];
extern const std::size_t notoSansBoldSize;
}  // namespace embedded

PdfAssets pdfAssets() {
  // Bound by reference, since a span into a local copy would dangle after the return.
  const std::string& icc = srgbIccProfile();
  return {{embedded::notoSansRegular, embedded::notoSansRegularSize},
          {embedded::notoSansBold, embedded::notoSansBoldSize},
          {reinterpret_cast<const std::uint8_t*>(icc.data()), icc.size()}};
}

}  // namespace quittel::pdf
