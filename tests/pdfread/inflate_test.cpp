// The one bounded inflate behind every reader of deflate data (PDF streams, ZIP parts, the
// check of the program's own hybrid).
#include "pdfread/inflate.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace quittel::pdfread {
namespace {

std::string deflate(const std::string& data, int windowBits) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string zlibOf(const std::string& data) { return deflate(data, MAX_WBITS); }
std::string rawOf(const std::string& data) { return deflate(data, -MAX_WBITS); }

// How each form ends on complete, oversized, broken-off and damaged data: the limit is never
// passed, and what the callers keep of damaged data is what they always kept.
TEST(Inflate, EachFormStopsAtItsLimit) {
  const std::string text(200000, 'x');
  const std::string zlib = zlibOf(text);
  const std::string brokenOff = zlib.substr(0, zlib.size() / 2);
  std::string damaged = zlib;
  damaged[2] = static_cast<char>(0xFF);

  std::string out;
  EXPECT_TRUE(inflateBounded(zlib, text.size(), out));
  EXPECT_EQ(out, text);
  out.clear();
  EXPECT_FALSE(inflateBounded(zlib, text.size() - 1, out));
  EXPECT_LE(out.size(), text.size() - 1);
  out.clear();
  EXPECT_TRUE(inflateBounded(brokenOff, text.size(), out));  // what came before the break is kept
  EXPECT_EQ(out, text.substr(0, out.size()));

  EXPECT_EQ(inflatePrefix(zlib, 1000), text.substr(0, 1000));
  EXPECT_EQ(inflatePrefix(zlib, 0), "");
  EXPECT_EQ(inflatePrefix(damaged, 1000), std::nullopt);
  EXPECT_EQ(inflatePrefix("", 1000), "");

  const std::string raw = rawOf(text);
  out.clear();
  EXPECT_EQ(inflateRaw(raw, text.size(), out), RawInflate::Complete);
  EXPECT_EQ(out, text);
  out.clear();
  EXPECT_EQ(inflateRaw(raw, text.size() - 1, out), RawInflate::TooLarge);
  out.clear();
  EXPECT_EQ(inflateRaw(raw.substr(0, raw.size() / 2), text.size(), out), RawInflate::Damaged);
  out.clear();
  EXPECT_EQ(inflateRaw(zlib, text.size(), out), RawInflate::Damaged);  // a zlib header is no raw data
}

// A bomb costs no more than the caller's limit, whatever it would inflate to.
TEST(Inflate, BombIsCutAtTheLimit) {
  const std::string bomb = zlibOf(std::string(16u << 20, '\0'));
  std::string out;
  EXPECT_FALSE(inflateBounded(bomb, 1u << 20, out));
  EXPECT_LE(out.size(), 1u << 20);
  EXPECT_EQ(inflatePrefix(bomb, 4096)->size(), 4096u);
  EXPECT_FALSE(inflatesTo(bomb, std::string(100, '\0')));
  std::size_t seen = 0;
  EXPECT_EQ(inflateChunks(bomb, DeflateWrapper::Zlib, [&](std::string_view piece) {
              seen += piece.size();
              return seen < 200000;
            }),
            InflateEnd::Stopped);
  EXPECT_LT(seen, 200000u + 65536u);
}

}  // namespace
}  // namespace quittel::pdfread
