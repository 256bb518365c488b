/*
 * Inflates one zlib stream in rounds through a 64 KiB buffer, appending to a string until the
 * stream ends, fails or the limit is reached.
 */
#include "recognition/zlib_stream.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quittel::recognition {

std::optional<std::string> inflateZlib(std::string_view in, std::size_t limit) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::string out;
  std::vector<char> buf(64 * 1024);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT32_MAX));
  int rc = Z_OK;
  while (rc == Z_OK && out.size() < limit) {
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = static_cast<uInt>(buf.size());
    rc = ::inflate(&z, Z_NO_FLUSH);
    out.append(buf.data(), buf.size() - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return out.empty() ? std::nullopt : std::optional(out);
  // The loop tests the limit between rounds, so the last round can overshoot: with a limit of
  // 100000, two full rounds give 131072 bytes and the surplus is cut here.
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace quittel::recognition
