#pragma once
// How many text pieces a PDF draws, estimated from its own bytes with bounded work before the
// PDF library lays the pages out. The library's layout takes time that grows with the square of
// the pieces on a page: a page of 40,000 tiny words in a 100 KB file keeps it busy for a
// minute. Counting first lets such a file be refused at once.
#include <cstddef>
#include <string_view>

namespace quittel::pdfread {

struct TextPieces {
  std::size_t total = 0;      // in all content streams
  std::size_t mostInOne = 0;  // in the fullest stream (a page's content, mostly)
};

// The strings shown by the text operators (Tj, ', ", each string of a TJ array) in the file's
// content streams; the strings of form XObjects count once for every XObject drawn (Do).
// Streams are inflated with bounded output; counting stops once `stopAt` is passed in all.
TextPieces estimateTextPieces(std::string_view pdf, std::size_t stopAt);

}  // namespace quittel::pdfread
