#pragma once
// Bounded decoding of deflate data (zlib streams of PDF files, raw deflate of ZIP parts). A
// decoder that inflates a stream whole lets a few kilobytes of crafted input (a deflate bomb)
// take gigabytes before any size can be checked; every function here hands the output over in
// chunks of 64 KiB and stops as soon as its caller's limit is passed.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quittel::pdfread {

enum class DeflateWrapper {
  Zlib,  // RFC 1950: header and Adler-32 check (PDF FlateDecode)
  Raw,   // RFC 1951 without a wrapper (ZIP method 8)
};

enum class InflateEnd {
  Complete,  // the end of the deflate data was reached (for Zlib: with a valid check)
  BrokenOff, // the input ended before the deflate data did
  Damaged,   // the data is not valid deflate data (or the decoder could not start)
  Stopped,   // the sink asked to stop
};

// Feeds the decoded bytes, chunk by chunk, to `sink`; a sink returning false ends the decoding.
// Every chunk decoded is handed over, also the last one before damage.
InflateEnd inflateChunks(std::string_view input, DeflateWrapper wrapper,
                         const std::function<bool(std::string_view)>& sink);

// Inflates zlib data with at most `limit` bytes of output; false when the output would pass
// the limit. Data that ends early or breaks off yields what was decoded so far.
bool inflateBounded(std::string_view input, std::size_t limit, std::string& out);

// The first `limit` bytes of the inflated zlib data (a longer stream is cut there); data that
// breaks off yields what came before the fault, nothing at all when not even that.
std::optional<std::string> inflatePrefix(std::string_view input, std::size_t limit);

enum class RawInflate { Complete, TooLarge, Damaged };

// Inflates complete raw deflate data of at most `limit` bytes into `out` (left unspecified
// unless Complete).
RawInflate inflateRaw(std::string_view input, std::size_t limit, std::string& out);

// Inflates a zlib stream and compares it with `expected` as it goes; true only for a complete
// stream with a valid Adler-32 check whose output equals `expected` byte for byte. A hostile
// stream costs at most the size of `expected`.
bool inflatesTo(std::string_view zlibData, std::string_view expected);

}  // namespace quittel::pdfread
