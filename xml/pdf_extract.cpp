// The invoice XML embedded in a hybrid (ZUGFeRD/Factur-X) PDF.
#include <poppler-document.h>
#include <poppler-embedded-file.h>
#include <poppler-global.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "util/utf8.hpp"
#include "xml/dom.hpp"
#include "xml/readers.hpp"

namespace quittel::xml {

namespace {

// Poppler reports damage in broken files on stderr; the caller gets the reason as a finding.
void silencePoppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// A PDF text string: UTF-16BE with byte order mark, or PDFDocEncoding (ASCII-compatible; the
// names looked for are ASCII).
std::string pdfTextToUtf8(const std::string& raw) {
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFE && static_cast<unsigned char>(raw[1]) == 0xFF) {
    std::u32string scalars;
    for (std::size_t i = 2; i + 1 < raw.size(); i += 2) {
      char32_t unit = (static_cast<unsigned char>(raw[i]) << 8) | static_cast<unsigned char>(raw[i + 1]);
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < raw.size()) {
        char32_t low = (static_cast<unsigned char>(raw[i + 2]) << 8) | static_cast<unsigned char>(raw[i + 3]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          scalars.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          i += 2;
          continue;
        }
      }
      scalars.push_back(unit >= 0xD800 && unit <= 0xDFFF ? char32_t(0xFFFD) : unit);
    }
    return utf8::encode(scalars);
  }
  if (utf8::isValid(raw)) return raw;
  return utf8::encode(utf8::decode(raw));
}

// UTF-8 decoding as a text decoder does it: the byte order mark is dropped and malformed
// sequences become U+FFFD.
std::string decodeUtf8(const std::vector<char>& bytes) {
  std::string_view view(bytes.data(), bytes.size());
  if (view.size() >= 3 && view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  if (utf8::isValid(view)) return std::string(view);
  return utf8::encode(utf8::decode(view));
}

invoice::Finding readFailure(const std::string& reason) {
  return importFinding("PDF-READ", "Die PDF-Datei ist nicht lesbar: " + reason);
}

// Received files are at most 64 MiB; their embedded XML cannot be larger.
constexpr int kMaxEmbeddedSize = 64 * 1024 * 1024;

constexpr std::array<std::string_view, 4> kInvoiceNames = {"factur-x.xml", "zugferd-invoice.xml", "xrechnung.xml",
                                                           "ZUGFeRD-invoice.xml"};

}  // namespace

invoice::Result<PdfInvoiceXml> extractPdfInvoiceXml(std::string_view pdfBytes) {
  using R = invoice::Result<PdfInvoiceXml>;
  silencePoppler();
  if (pdfBytes.size() > static_cast<std::size_t>(INT32_MAX)) return R::failure({readFailure("Datei zu groß")});
  try {
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(pdfBytes.data(), static_cast<int>(pdfBytes.size())));
    if (!doc) return R::failure({readFailure("Dokument kann nicht geladen werden (beschädigt oder verschlüsselt)")});
    if (doc->is_locked()) return R::failure({readFailure("Dokument ist mit einem Kennwort geschützt")});
    for (auto* file : doc->embedded_files()) {
      if (!file || !file->is_valid()) continue;
      std::string name = pdfTextToUtf8(file->name());
      bool wanted = false;
      for (auto candidate : kInvoiceNames) wanted = wanted || name == candidate;
      if (!wanted) continue;
      // Poppler decodes the whole stream at once; a file that declares more than any received
      // e-invoice can reasonably hold is not decoded at all.
      if (file->size() > kMaxEmbeddedSize) return R::failure({readFailure("eingebettete Datei zu groß")});
      auto data = file->data();
      if (data.size() > static_cast<std::size_t>(kMaxEmbeddedSize)) {
        return R::failure({readFailure("eingebettete Datei zu groß")});
      }
      return R::success(PdfInvoiceXml{name, decodeUtf8(data)});
    }
  } catch (const std::exception& e) {
    return R::failure({readFailure(e.what())});
  }
  return R::failure({importFinding("PDF-NO-XML", "Die PDF-Datei enthält keine eingebettete E-Rechnung (factur-x.xml).")});
}

}  // namespace quittel::xml
