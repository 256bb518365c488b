// The text-piece count sees through every filter the reader decodes, however the filter is
// spelled.
#include "pdfread/text_pieces.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace quittel::pdfread {
namespace {

// compressBound gives the largest size the result can have, so one call is enough. `size` goes in
// as the room and comes back as the bytes written; without the resize the unused tail of zeros
// would count in /Length.
std::string zlibOf(const std::string& data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size());
  out.resize(size);
  return out;
}

// The high half of a byte comes first, so 'B' (0x42) becomes "42", and the closing > is the
// filter's end-of-data mark. unsigned char keeps bytes above 0x7F, which zlib data has, from
// giving a negative index.
std::string hexOf(const std::string& data) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : data) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + ">";
}

// /Length counts the encoded bytes, so `data` must already be in the form that `dict` declares.
std::string streamObject(const std::string& dict, const std::string& data) {
  return "4 0 obj\n<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream\nendobj\n";
}

// Every spelling and chain of the supported filters counts the same pieces; an unsupported
// filter is left to the library.
TEST(TextPieces, CountedThroughEveryFilter) {
  std::string content = "BT";
  for (int i = 0; i < 500; ++i) content += " (x) Tj";
  content += " ET";
  struct Case {
    const char* name;
    std::string object;
    std::size_t pieces;
  } cases[] = {
      {"plain", streamObject("", content), 500},
      {"Flate", streamObject("/Filter /FlateDecode", zlibOf(content)), 500},
      {"Flate abbreviated", streamObject("/Filter /Fl", zlibOf(content)), 500},
      {"Flate with a name escape", streamObject("/Filter /Fl#61teDecode", zlibOf(content)), 500},
      {"key with a name escape", streamObject("/Filt#65r /FlateDecode", zlibOf(content)), 500},
      {"ASCIIHex", streamObject("/Filter /ASCIIHexDecode", hexOf(content)), 500},
      {"chain", streamObject("/Filter [/ASCIIHexDecode /FlateDecode]", hexOf(zlibOf(content))), 500},
      {"form with an escaped subtype",
       streamObject("/Type /XObject /Subtype /F#6Frm", content) + streamObject("", "/X Do /X Do"), 1000},
      {"unsupported filter", streamObject("/Filter /LZWDecode", content), 0},
  };
  // The form holds 500 pieces and the second stream draws it twice, hence 1000. The LZW case
  // carries plain text under its label, so 0 shows that the raw bytes were not counted.
  for (const auto& c : cases) EXPECT_EQ(estimateTextPieces(c.object, 100000).total, c.pieces) << c.name;
}

}  // namespace
}  // namespace quittel::pdfread
