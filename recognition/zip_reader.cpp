/*
 * Unpacks the parts of a ZIP archive that a filter selects and returns them as UTF-8 text by name.
 * It finds the end record from the back of the file, follows it to the central directory, and goes
 * from each selected entry to its local header and data. Offsets and lengths come from the file
 * itself, so each is checked against the buffer before it is used to read. A failed check refuses
 * the whole archive, and parts already unpacked are dropped.
 */
#include "recognition/zip_reader.hpp"

#include <cstdint>

#include "pdfread/inflate.hpp"
#include "util/utf8.hpp"

namespace quittel::recognition {

namespace {

// Little-endian: bytes 34 12 give 0x1234. The unsigned cast keeps bytes from 0x80 up from being
// sign-extended. There is no bounds check here; callers make sure the field lies inside the
// buffer.
std::uint32_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

std::uint32_t u32(std::string_view b, std::size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

ZipResult refuse(const char* message) {
  ZipResult r;
  r.error = DocumentError{"FILE-ZIP", message};
  return r;
}

const char* const kTooLarge = "Ein Teil der Datei ist zu groß.";

std::string decodeText(std::string data) {
  if (utf8::isValid(data)) return data;
  return utf8::encode(utf8::decode(data));
}

}  // namespace

ZipResult readZipParts(std::string_view bytes, const ZipNameFilter& filter) {
  // 1. End-of-central-directory record, searched backwards over the largest comment length.
  if (bytes.size() < 22) return refuse("Die Datei ist kein gültiges Office-Dokument (ZIP-Verzeichnis fehlt).");
  std::size_t eocd = std::string_view::npos;
  std::size_t start = bytes.size() - 22;
  std::size_t stop = start > 65535 ? start - 65535 : 0;
  // The test runs before the decrement, so `stop` itself is visited and an index of 0 does not
  // wrap. For 100000 bytes the search runs from 99978 down to 34443.
  for (std::size_t i = start + 1; i-- > stop;) {
    if (u32(bytes, i) == 0x06054b50) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string_view::npos) {
    return refuse("Die Datei ist kein gültiges Office-Dokument (ZIP-Verzeichnis fehlt).");
  }
  std::uint32_t count = u16(bytes, eocd + 10);
  std::size_t pos = u32(bytes, eocd + 16);
  if (count > kZipMaxEntries) return refuse("Die Datei enthält zu viele Teile.");

  ZipResult result;
  std::size_t total = 0;
  for (std::uint32_t e = 0; e < count; ++e) {
    // The order matters: comparing `pos` with the size first keeps the unsigned subtraction from
    // wrapping. 46 is the fixed length of a directory entry.
    if (pos > bytes.size() || bytes.size() - pos < 46 || u32(bytes, pos) != 0x02014b50) {
      return refuse("Das ZIP-Verzeichnis der Datei ist beschädigt.");
    }
    std::uint32_t method = u16(bytes, pos + 10);
    std::size_t compressed = u32(bytes, pos + 20);
    std::size_t uncompressed = u32(bytes, pos + 24);
    std::size_t nameLength = u16(bytes, pos + 28);
    std::size_t extraLength = u16(bytes, pos + 30);
    std::size_t commentLength = u16(bytes, pos + 32);
    std::size_t localOffset = u32(bytes, pos + 42);
    if (bytes.size() - pos - 46 < nameLength) return refuse("Das ZIP-Verzeichnis der Datei ist beschädigt.");
    std::string name = decodeText(std::string(bytes.substr(pos + 46, nameLength)));
    // Advanced before the filter so that skipped entries still lead to the next one. The extra and
    // comment lengths are unchecked here; the test at the top of the loop catches a position past
    // the end.
    pos += 46 + nameLength + extraLength + commentLength;
    if (!filter(name)) continue;

    // An early refusal by the declared size only; the limits below apply to the actual bytes.
    if (uncompressed > kZipMaxPartBytes) return refuse(kTooLarge);
    if (localOffset > bytes.size() || bytes.size() - localOffset < 30 || u32(bytes, localOffset) != 0x04034b50) {
      return refuse("Ein Teil der Datei ist beschädigt.");
    }
    // The local header has its own name and extra lengths, which may differ from the directory's.
    // With offset 100, name 8 and extra 20, the data starts at 158.
    std::size_t dataStart = localOffset + 30 + u16(bytes, localOffset + 26) + u16(bytes, localOffset + 28);
    if (dataStart > bytes.size() || bytes.size() - dataStart < compressed) {
      return refuse("Ein Teil der Datei ist beschädigt.");
    }
    std::string_view data = bytes.substr(dataStart, compressed);
    std::string content;
    if (method == 0) {
      if (data.size() > kZipMaxPartBytes) return refuse(kTooLarge);
      content.assign(data);
    } else if (method == 8) {
      const pdfread::RawInflate inflated = pdfread::inflateRaw(data, kZipMaxPartBytes, content);
      if (inflated == pdfread::RawInflate::TooLarge) return refuse(kTooLarge);
      if (inflated != pdfread::RawInflate::Complete) return refuse("Ein Teil der Datei konnte nicht entpackt werden.");
    } else {
      return refuse("Die Datei verwendet ein nicht unterstütztes Packverfahren.");
    }
    // Counts unpacked bytes before any re-encoding. When a name occurs twice, both copies count
    // but the later one replaces the earlier.
    total += content.size();
    if (total > kZipMaxTotalBytes) return refuse("Die Datei ist zu groß.");
    result.parts[name] = decodeText(std::move(content));
  }
  return result;
}

}  // namespace quittel::recognition
