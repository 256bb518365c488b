#pragma once
// The content of an embedded file of a PDF, read from the file's own bytes with a bounded
// decoder. A library that decodes a stream whole lets a few kilobytes of a crafted PDF (a
// deflate bomb, or one compressed twice) take gigabytes before any size can be checked; here
// every decoding step stops as soon as its output passes the limit.
//
// Objects are found by scanning the file for "N G obj" (a later definition replaces an earlier
// one, as incremental updates do) and in object streams; the embedded-files name tree of the
// catalog is walked in key order. Supported filters: FlateDecode (no predictor),
// ASCIIHexDecode, ASCII85Decode, in any chain. Encrypted files are not read.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quittel::pdfread {

struct EmbeddedFileData {
  enum class Status {
    Found,       // bytes holds the decoded content
    TooLarge,    // the declared size (/Params /Size) or a decoding step passed the limit
    Encrypted,   // the file is encrypted
    Unreadable,  // the entry's stream cannot be read or decoded
    Absent,      // no entry of such a name
  };
  Status status = Status::Absent;
  std::string name;  // the entry's file name, as UTF-8
  std::string bytes;
};

// The first entry (in name-tree key order) of the catalog's embedded files whose file name
// (/UF, else /F, as UTF-8) is one of `fileNames`, decoded with at most `limit` bytes of output
// in any step.
EmbeddedFileData readEmbeddedFile(std::string_view pdf, const std::vector<std::string_view>& fileNames,
                                  std::size_t limit);

// A PDF text string as UTF-8: UTF-16BE with byte order mark, or PDFDocEncoding (read as
// Latin-1 where it is not UTF-8 already; the names looked for are ASCII).
std::string pdfTextToUtf8(const std::string& raw);

}  // namespace quittel::pdfread
