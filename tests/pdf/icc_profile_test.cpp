#include "pdf/icc_profile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>

using quittel::pdf::srgbIccProfile;

namespace {

std::uint32_t u32(const std::string& p, std::size_t at) {
  return (std::uint32_t(std::uint8_t(p[at])) << 24) | (std::uint32_t(std::uint8_t(p[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(p[at + 2])) << 8) | std::uint32_t(std::uint8_t(p[at + 3]));
}
std::uint16_t u16(const std::string& p, std::size_t at) {
  return static_cast<std::uint16_t>((std::uint8_t(p[at]) << 8) | std::uint8_t(p[at + 1]));
}
double s15(const std::string& p, std::size_t at) { return static_cast<std::int32_t>(u32(p, at)) / 65536.0; }

struct TagEntry {
  std::uint32_t offset, size;
};

std::map<std::string, TagEntry> tagTable(const std::string& p) {
  std::map<std::string, TagEntry> tags;
  const std::uint32_t count = u32(p, 128);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = 132 + i * 12;
    tags[p.substr(at, 4)] = {u32(p, at + 4), u32(p, at + 8)};
  }
  return tags;
}

double srgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double linearToSrgb(double l) { return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055; }

}  // namespace

// The header declares a version 2 RGB display profile with an XYZ connection space, the size
// field matches the bytes and the profile stays compact.
TEST(SrgbIccProfile, HeaderIsAVersion2RgbDisplayProfile) {
  const std::string& p = srgbIccProfile();
  ASSERT_GE(p.size(), 128u);
  EXPECT_LE(p.size(), 512u);
  EXPECT_EQ(u32(p, 0), p.size());
  EXPECT_EQ(u32(p, 8), 0x02100000u);
  EXPECT_EQ(p.substr(12, 4), "mntr");
  EXPECT_EQ(p.substr(16, 4), "RGB ");
  EXPECT_EQ(p.substr(20, 4), "XYZ ");
  EXPECT_EQ(p.substr(36, 4), "acsp");
  EXPECT_NEAR(s15(p, 68), 0.9642, 1e-4);
  EXPECT_NEAR(s15(p, 72), 1.0, 1e-4);
  EXPECT_NEAR(s15(p, 76), 0.8249, 1e-4);
}

// Every tag a matrix/TRC display profile requires is present, typed and inside the profile,
// starting on a 4-byte boundary.
TEST(SrgbIccProfile, RequiredTagsArePresentAndInBounds) {
  const std::string& p = srgbIccProfile();
  const auto tags = tagTable(p);
  const std::map<std::string, std::string> expectedTypes = {
      {"desc", "desc"}, {"cprt", "text"}, {"wtpt", "XYZ "}, {"rXYZ", "XYZ "}, {"gXYZ", "XYZ "},
      {"bXYZ", "XYZ "}, {"rTRC", "curv"}, {"gTRC", "curv"}, {"bTRC", "curv"}};
  ASSERT_EQ(tags.size(), expectedTypes.size());
  for (const auto& [signature, type] : expectedTypes) {
    ASSERT_TRUE(tags.count(signature)) << signature;
    const TagEntry e = tags.at(signature);
    EXPECT_EQ(e.offset % 4, 0u) << signature;
    EXPECT_LE(e.offset + e.size, p.size()) << signature;
    EXPECT_EQ(p.substr(e.offset, 4), type) << signature;
  }
  const TagEntry desc = tags.at("desc");
  const std::uint32_t asciiCount = u32(p, desc.offset + 8);
  EXPECT_EQ(p.substr(desc.offset + 12, asciiCount), std::string("sRGB", 5));
  EXPECT_EQ(desc.size, 12 + asciiCount + 4 + 4 + 2 + 1 + 67);
}

// The colorants reproduce the sRGB primaries under D50 and add up to the connection-space
// white, so that RGB white maps to PCS white exactly.
TEST(SrgbIccProfile, ColorantsSumToTheD50White) {
  const std::string& p = srgbIccProfile();
  const auto tags = tagTable(p);
  double sum[3] = {0, 0, 0};
  for (const char* c : {"rXYZ", "gXYZ", "bXYZ"}) {
    for (int i = 0; i < 3; ++i) sum[i] += s15(p, tags.at(c).offset + 8 + 4 * i);
  }
  EXPECT_NEAR(sum[0], 0.9642, 1.0 / 65536);
  EXPECT_NEAR(sum[1], 1.0, 1.0 / 65536);
  EXPECT_NEAR(sum[2], 0.8249, 1.0 / 65536);
  // Red chromaticity under D50 after Bradford adaptation (0.6484, 0.3309).
  const std::size_t r = tags.at("rXYZ").offset + 8;
  const double X = s15(p, r), Y = s15(p, r + 4), Z = s15(p, r + 8);
  EXPECT_NEAR(X / (X + Y + Z), 0.6484, 5e-4);
  EXPECT_NEAR(Y / (X + Y + Z), 0.3309, 5e-4);
}

// The shared transfer curve is the sRGB decoding function: each sample is exact, and linear
// interpolation between the samples stays within one step of 8-bit sRGB.
TEST(SrgbIccProfile, CurveFollowsTheSrgbTransferFunction) {
  const std::string& p = srgbIccProfile();
  const std::uint32_t at = tagTable(p).at("rTRC").offset;
  const std::uint32_t n = u32(p, at + 8);
  ASSERT_GE(n, 16u);
  std::vector<double> samples;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint16_t v = u16(p, at + 12 + 2 * i);
    EXPECT_EQ(v, std::lround(srgbToLinear(double(i) / (n - 1)) * 65535)) << i;
    samples.push_back(v / 65535.0);
  }
  for (int code = 0; code <= 255; ++code) {
    const double t = code / 255.0 * (n - 1);
    const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(t), n - 2);
    const double linear = samples[i] + (samples[i + 1] - samples[i]) * (t - i);
    EXPECT_NEAR(linearToSrgb(linear) * 255, code, 1.0) << code;
  }
}
