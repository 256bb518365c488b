#include "pdf/icc_profile.hpp"

#include <cstdint>
#include <initializer_list>

namespace quittel::pdf {
namespace {

// s15Fixed16Number values (value × 65536).
constexpr std::int32_t kD50[3] = {0xF6D6, 0x10000, 0xD32D};  // PCS illuminant 0.9642 1.0 0.8249
constexpr std::int32_t kD65[3] = {0xF351, 0x10000, 0x116CC};  // display white 0.9505 1.0 1.0891
// Colorant tristimulus values: the sRGB primaries (x, y) R 0.64 0.33, G 0.30 0.60, B 0.15 0.06
// with white D65, adapted to D50 with the Bradford transform, rounded so that each row sums
// exactly to the D50 value above (white maps to the PCS white).
constexpr std::int32_t kRed[3] = {0x6FA0, 0x38F5, 0x0390};
constexpr std::int32_t kGreen[3] = {0x6297, 0xB787, 0x18D9};
constexpr std::int32_t kBlue[3] = {0x249F, 0x0F84, 0xB6C4};
// The sRGB decoding function sampled at 26 equidistant points, × 65535:
// V ≤ 0.04045: V / 12.92, else ((V + 0.055) / 1.055)^2.4. Linear interpolation between the
// samples stays within 0.6 steps of 8-bit sRGB over the whole range.
constexpr std::uint16_t kCurve[26] = {0,     203,   471,   879,   1441,  2170,  3078,  4176,  5474,
                                      6982,  8708,  10659, 12844, 15271, 17946, 20876, 24067, 27527,
                                      31260, 35273, 39572, 44161, 49047, 54235, 59729, 65535};

class Writer {
 public:
  void u8(std::uint8_t v) { out += static_cast<char>(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v >> 8));
    u8(static_cast<std::uint8_t>(v));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v));
  }
  void sig(const char (&s)[5]) { out.append(s, 4); }
  void zeros(std::size_t n) { out.append(n, '\0'); }
  void align() {
    while (out.size() % 4 != 0) u8(0);
  }
  void xyz(const std::int32_t (&v)[3]) {
    sig("XYZ ");
    zeros(4);
    for (const auto c : v) u32(static_cast<std::uint32_t>(c));
  }
  std::string out;
};

std::string build() {
  // Tag data first, then the header and tag table in front of it.
  struct Tag {
    const char* signature;
    std::size_t offset, size;
  };
  constexpr std::size_t kTagCount = 9;
  constexpr std::size_t kDataStart = 128 + 4 + kTagCount * 12;
  Writer data;
  auto place = [&](auto&& writeTag) {
    const std::size_t start = data.out.size();
    writeTag();
    const std::size_t size = data.out.size() - start;
    data.align();
    return std::pair{kDataStart + start, size};
  };
  const auto desc = place([&] {
    // textDescriptionType: ASCII name, empty Unicode and ScriptCode descriptions.
    data.sig("desc");
    data.zeros(4);
    const char name[] = "sRGB";
    data.u32(sizeof name);
    data.out.append(name, sizeof name);
    data.u32(0);  // Unicode language code
    data.u32(0);  // Unicode count
    data.u16(0);  // ScriptCode code
    data.u8(0);   // ScriptCode count
    data.zeros(67);
  });
  const auto cprt = place([&] {
    data.sig("text");
    data.zeros(4);
    const char text[] = "Quittel";
    data.out.append(text, sizeof text);
  });
  const auto wtpt = place([&] { data.xyz(kD65); });
  const auto rXYZ = place([&] { data.xyz(kRed); });
  const auto gXYZ = place([&] { data.xyz(kGreen); });
  const auto bXYZ = place([&] { data.xyz(kBlue); });
  const auto trc = place([&] {
    data.sig("curv");
    data.zeros(4);
    data.u32(26);
    for (const auto v : kCurve) data.u16(v);
  });
  const Tag tags[kTagCount] = {{"desc", desc.first, desc.second}, {"cprt", cprt.first, cprt.second},
                               {"wtpt", wtpt.first, wtpt.second}, {"rXYZ", rXYZ.first, rXYZ.second},
                               {"gXYZ", gXYZ.first, gXYZ.second}, {"bXYZ", bXYZ.first, bXYZ.second},
                               {"rTRC", trc.first, trc.second},   {"gTRC", trc.first, trc.second},
                               {"bTRC", trc.first, trc.second}};

  Writer head;
  head.u32(static_cast<std::uint32_t>(kDataStart + data.out.size()));  // profile size
  head.zeros(4);                                                        // preferred CMM: none
  head.u32(0x02100000);                                                 // version 2.1.0
  head.sig("mntr");
  head.sig("RGB ");
  head.sig("XYZ ");
  for (const int v : {2026, 12, 14, 0, 0, 0}) head.u16(static_cast<std::uint16_t>(v));  // creation date
  head.sig("acsp");
  head.zeros(4);   // primary platform: none
  head.zeros(4);   // flags
  head.zeros(8);   // device manufacturer and model
  head.zeros(8);   // device attributes
  head.u32(0);     // rendering intent: perceptual
  for (const auto c : kD50) head.u32(static_cast<std::uint32_t>(c));
  head.zeros(4);   // creator
  head.zeros(44);  // reserved
  head.u32(kTagCount);
  for (const Tag& t : tags) {
    head.out.append(t.signature, 4);
    head.u32(static_cast<std::uint32_t>(t.offset));
    head.u32(static_cast<std::uint32_t>(t.size));
  }
  return head.out + data.out;
}

}  // namespace

const std::string& srgbIccProfile() {
  static const std::string profile = build();
  return profile;
}

}  // namespace quittel::pdf
