#pragma once
// Whether the object numbers a PDF names are plausible for its size, checked before the PDF
// library is given the file. The library sizes its table of objects by the largest number it
// meets (about 40 bytes per number, before any object is read): in an object header "N G obj"
// (when it rebuilds a damaged cross-reference table), in a cross-reference subsection
// "first count", in the /Size of the trailer or of a cross-reference stream and its /Index
// ranges; an object stream's /N sizes its arrays the same way. A file of a few hundred bytes
// naming object 30,000,000 made it take more than a gigabyte. Any PDF has fewer objects than
// the limit below: a number beyond it is refused, whatever else the file holds.
#include <cstddef>
#include <string_view>

namespace quittel::pdfread {

// The largest object number (or count) accepted for a file of `size` bytes.
std::size_t maxObjectNumber(std::size_t size);

// False when an object header, a cross-reference subsection, the /Size or /Index of a trailer
// or cross-reference stream, or an object stream's /N names a number beyond maxObjectNumber.
// One pass over the bytes; dictionaries are followed for at most kMaxDictionary bytes.
bool objectNumbersPlausible(std::string_view pdf);

}  // namespace quittel::pdfread
