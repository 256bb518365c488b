#pragma once
// The stream filters the reader decodes, each with bounded output: FlateDecode (zlib, no
// predictor), ASCIIHexDecode and ASCII85Decode, by their full and abbreviated names. Other
// filters (LZW, RunLength, image codecs) are not decoded: no invoice attachment or content
// stream the program reads uses them.
#include <cstddef>
#include <string>
#include <string_view>

namespace quittel::pdfread {

enum class FilterResult {
  Decoded,      // `out` holds the decoded data
  TooLarge,     // the output would pass the limit
  Unsupported,  // a filter this reader does not decode
};

// Applies the filter named `name` (without "/") to `input`, appending at most `limit` bytes.
FilterResult applyFilter(std::string_view name, std::string_view input, std::size_t limit, std::string& out);

}  // namespace quittel::pdfread
