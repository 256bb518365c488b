/*
 * For each entry, buildZip appends a local header, name and payload to the output and collects a
 * matching directory record in a second string. That directory and the end record follow after the
 * last entry, because they need the final offsets and sizes. The functions are inline so that
 * several test sources can include the header.
 */
#pragma once
// Builds ZIP archives in memory for the reader tests: stored or deflated entries, with the
// declared sizes and method under the test's control.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quittel::recognition::testing {

struct ZipEntry {
  std::string name;
  std::string data;
  int method = 8;                       // 0 stored, 8 deflate, anything else as given
  // Written to both headers, while the compressed size still follows the real payload, so a test
  // can make the two disagree.
  std::int64_t declaredSize = -1;       // uncompressed size written; -1 for the true size
};

inline std::string deflateRaw(const std::string& data) {
  z_stream zs{};
  // Negative window bits produce a raw deflate stream without the zlib header and trailer, as ZIP
  // entries require.
  deflateInit2(&zs, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // The bound is large enough for a single deflate call with Z_FINISH to complete.
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

inline void put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
// The low half goes first, so 0x04034b50 is stored as the bytes 50 4b 03 04.
inline void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

inline std::string buildZip(const std::vector<ZipEntry>& entries) {
  std::string out;
  std::string directory;
  for (const auto& e : entries) {
    // Methods other than 8 leave the data as it is, whatever the number claims.
    std::string payload = e.method == 8 ? deflateRaw(e.data) : e.data;
    std::uint32_t size = e.declaredSize >= 0 ? static_cast<std::uint32_t>(e.declaredSize)
                                             : static_cast<std::uint32_t>(e.data.size());
    // Taken before the local header is appended, since the directory record must point at that
    // header's first byte.
    std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(e.method));
    put32(out, 0);
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>(payload.size()));
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, 0);
    out += e.name;
    out += payload;
    put32(directory, 0x02014b50);
    put16(directory, 20);
    put16(directory, 20);
    put16(directory, 0);
    put16(directory, static_cast<std::uint32_t>(e.method));
    put32(directory, 0);
    put32(directory, 0);
    put32(directory, static_cast<std::uint32_t>(payload.size()));
    put32(directory, size);
    put16(directory, static_cast<std::uint32_t>(e.name.size()));
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0);
    put32(directory, offset);
    directory += e.name;
  }
  std::uint32_t start = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, start);
  put16(out, 0);
  return out;
}

}  // namespace quittel::recognition::testing
