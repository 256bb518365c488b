// The invoice XML embedded in a hybrid (ZUGFeRD/Factur-X) PDF.
#include <poppler-document.h>
#include <poppler-embedded-file.h>
#include <poppler-global.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>

#include "pdfread/embedded.hpp"
#include "pdfread/object_numbers.hpp"
#include "util/xml_policy.hpp"
#include "xml/dom.hpp"
#include "xml/readers.hpp"

namespace quittel::xml {

namespace {

// Poppler reports damage in broken files on stderr; the caller gets the reason as a finding.
void silencePoppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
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
  // The PDF library sizes its object table by the numbers the file names, before reading it.
  if (!pdfread::objectNumbersPlausible(pdfBytes)) {
    return R::failure({readFailure("sie nennt mehr Objekte, als eine Datei dieser Größe enthalten kann (beschädigt)")});
  }
  try {
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(pdfBytes.data(), static_cast<int>(pdfBytes.size())));
    if (!doc) return R::failure({readFailure("Dokument kann nicht geladen werden (beschädigt oder verschlüsselt)")});
    if (doc->is_locked()) return R::failure({readFailure("Dokument ist mit einem Kennwort geschützt")});
    // The names and the content come from our own bounded reader: the library decodes a stream
    // whole before anything can be checked, and cuts a UTF-16 file name at its first zero byte.
    const std::vector<std::string_view> wanted(kInvoiceNames.begin(), kInvoiceNames.end());
    auto data = pdfread::readEmbeddedFile(pdfBytes, wanted, kMaxEmbeddedSize);
    switch (data.status) {
      case pdfread::EmbeddedFileData::Status::Found: return R::success(PdfInvoiceXml{data.name, xmlpolicy::decodeXmlBytes(data.bytes)});
      case pdfread::EmbeddedFileData::Status::TooLarge:
        return R::failure({importFinding("PDF-XML-SIZE",
                                         "Die in der PDF-Datei eingebettete E-Rechnung ist zu groß (mehr als 64 MB).")});
      case pdfread::EmbeddedFileData::Status::Encrypted: return R::failure({readFailure("Dokument ist verschlüsselt")});
      case pdfread::EmbeddedFileData::Status::Unreadable:
        return R::failure({readFailure("eingebettete Datei kann nicht gelesen werden")});
      case pdfread::EmbeddedFileData::Status::Absent: break;
    }
    // A file the library names but our reader cannot find is not read at all.
    for (auto* file : doc->embedded_files()) {
      if (!file || !file->is_valid()) continue;
      const std::string name = pdfread::pdfTextToUtf8(file->name());
      if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) {
        return R::failure({readFailure("eingebettete Datei kann nicht gelesen werden")});
      }
    }
  } catch (const std::exception& e) {
    return R::failure({readFailure(e.what())});
  }
  return R::failure({importFinding("PDF-NO-XML", "Die PDF-Datei enthält keine eingebettete E-Rechnung (factur-x.xml).")});
}

}  // namespace quittel::xml
