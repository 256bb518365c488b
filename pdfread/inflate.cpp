/*
 * Runs zlib in one loop, inflateChunks, and builds the other functions on it as sinks that differ
 * in what they do at the limit. inflateBounded and inflateRaw refuse a chunk that would pass it,
 * inflatePrefix cuts the chunk to fit, and inflatesTo stores nothing and compares instead. The
 * sink's refusal ends the loop, so at most one chunk is decoded beyond what is accepted.
 */
#include "pdfread/inflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace quittel::pdfread {

InflateEnd inflateChunks(std::string_view input, DeflateWrapper wrapper,
                         const std::function<bool(std::string_view)>& sink) {
  z_stream z{};
  // Negative window bits make zlib expect raw deflate data, without header or checksum.
  if (inflateInit2(&z, wrapper == DeflateWrapper::Raw ? -MAX_WBITS : MAX_WBITS) != Z_OK) return InflateEnd::Damaged;
  unsigned char chunk[65536];
  std::size_t consumed = 0;
  InflateEnd end = InflateEnd::Damaged;
  for (;;) {
    // zlib counts its input in 32 bits: longer input is fed in pieces.
    if (z.avail_in == 0 && consumed < input.size()) {
      const std::size_t piece = std::min<std::size_t>(input.size() - consumed, UINT_MAX);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + consumed));
      z.avail_in = static_cast<uInt>(piece);
      consumed += piece;
    }
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = sizeof chunk - z.avail_out;
    // The sink runs before `rc` is examined, so bytes produced in the same call as the end or an
    // error still reach it. Its refusal also takes precedence: the result is then Stopped, even on
    // the last chunk.
    if (produced > 0 && !sink(std::string_view(reinterpret_cast<const char*>(chunk), produced))) {
      end = InflateEnd::Stopped;
      break;
    }
    if (rc == Z_STREAM_END) {
      end = InflateEnd::Complete;
      break;
    }
    // Z_BUF_ERROR only means that this call could make no progress, so it is left to the check
    // below.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      end = InflateEnd::Damaged;
      break;
    }
    // No progress possible: the input ended before the deflate data did.
    if ((rc == Z_BUF_ERROR || produced == 0) && z.avail_in == 0 && consumed == input.size()) {
      end = InflateEnd::BrokenOff;
      break;
    }
  }
  inflateEnd(&z);
  return end;
}

bool inflateBounded(std::string_view input, std::size_t limit, std::string& out) {
  bool withinLimit = true;
  // The end of the data, damage or a stream that breaks off: keep what was decoded, as readers
  // of damaged PDFs do.
  inflateChunks(input, DeflateWrapper::Zlib, [&](std::string_view piece) {
    // A chunk is taken whole or not at all: with a limit of 100000 and 150000 bytes of output,
    // `out` grows to 65536 and the result is false.
    if (out.size() + piece.size() > limit) {
      withinLimit = false;
      return false;
    }
    out.append(piece);
    return true;
  });
  return withinLimit;
}

std::optional<std::string> inflatePrefix(std::string_view input, std::size_t limit) {
  std::string out;
  if (limit == 0) return out;
  const InflateEnd end = inflateChunks(input, DeflateWrapper::Zlib, [&](std::string_view piece) {
    // The subtraction cannot wrap, since decoding stops once `out` reaches the limit.
    out.append(piece.substr(0, limit - out.size()));
    return out.size() < limit;
  });
  if (end == InflateEnd::Damaged && out.empty()) return std::nullopt;
  return out;
}

RawInflate inflateRaw(std::string_view input, std::size_t limit, std::string& out) {
  bool tooLarge = false;
  const InflateEnd end = inflateChunks(input, DeflateWrapper::Raw, [&](std::string_view piece) {
    if (out.size() + piece.size() > limit) {
      tooLarge = true;
      return false;
    }
    out.append(piece);
    return true;
  });
  // Checked first, because the refusal ends as Stopped and would otherwise be reported as Damaged,
  // as input that breaks off is.
  if (tooLarge) return RawInflate::TooLarge;
  return end == InflateEnd::Complete ? RawInflate::Complete : RawInflate::Damaged;
}

bool inflatesTo(std::string_view zlibData, std::string_view expected) {
  std::size_t produced = 0;
  const InflateEnd end = inflateChunks(zlibData, DeflateWrapper::Zlib, [&](std::string_view piece) {
    if (piece.size() > expected.size() - produced) return false;  // output longer than expected
    if (std::memcmp(piece.data(), expected.data() + produced, piece.size()) != 0) return false;
    produced += piece.size();
    return true;
  });
  // Both conditions are needed: a stream may match `expected` so far and then break off, or end
  // properly but too short.
  return end == InflateEnd::Complete && produced == expected.size();
}

}  // namespace quittel::pdfread
