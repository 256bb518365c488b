// Fuzzes the reader of received PDF bytes (pdfread/) on arbitrary input: the embedded-file
// reader (objects, cross references, object streams, name trees, filters), the file
// specification's relationship, the text-piece count, the screen of object numbers, the search
// for a carried XML and the bounded inflate in all its forms. Every one must stay within the limits of
// pdfread/limits.hpp: what the reader refuses, and why, is written there. Past a limit the
// functions answer "absent" or "too large"; an input that takes longer than a few seconds or
// more than the fuzzer's memory limit is a fault, as is any crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pdfread/carried_xml.hpp"
#include "pdfread/embedded.hpp"
#include "pdfread/filespec.hpp"
#include "pdfread/inflate.hpp"
#include "pdfread/object_numbers.hpp"
#include "pdfread/text_pieces.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quittel::pdfread;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  constexpr std::size_t kLimit = 1u << 20;
  (void)readEmbeddedFile(bytes, {"factur-x.xml", "zugferd-invoice.xml"}, kLimit);
  (void)embeddedFileRelationship(bytes, "factur-x.xml");
  (void)estimateTextPieces(bytes, 100000);
  (void)objectNumbersPlausible(bytes);
  // The first line stands for the XML a PDF may carry.
  (void)pdfCarriesXml(bytes, bytes.substr(0, bytes.find('\n')));
  (void)pdfTextToUtf8(std::string(bytes.substr(0, 256)));
  std::string out;
  (void)inflateBounded(bytes, kLimit, out);
  (void)inflatePrefix(bytes, kLimit);
  out.clear();
  (void)inflateRaw(bytes, kLimit, out);
  (void)inflatesTo(bytes, "<?xml");
  return 0;
}
