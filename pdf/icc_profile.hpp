#pragma once
#include <string>

namespace quittel::pdf {

// A compact ICC version 2 display profile for sRGB (IEC 61966-2-1): matrix/TRC form with the
// sRGB primaries adapted to the D50 connection space (Bradford), the D65 display white as media
// white point and a 26-point sampled sRGB transfer curve shared by the three channels. It is the
// destination profile of the PDF/A output intent.
const std::string& srgbIccProfile();

}  // namespace quittel::pdf
