#pragma once
// Readers that turn a file's bytes into a SourceDocument. All are bounded: at most 20 MiB of
// input, 20,000 items, 5,000 UTF-16 units per text, and the ZIP limits of zip_reader.hpp.
#include <string_view>

#include "recognition/document.hpp"

namespace quittel::recognition {

// DOCX/DOCM/DOTX, XLSX/XLSM/XLTX and CSV/TXT by the file name's extension; older and unknown
// formats are refused with a finding that tells the user what to do instead.
DocumentResult readDocumentFile(std::string_view fileName, std::string_view bytes);

DocumentResult readDocx(std::string_view fileName, std::string_view bytes);
DocumentResult readXlsx(std::string_view fileName, std::string_view bytes);
DocumentResult readCsv(std::string_view fileName, std::string_view text);

// Text of the first ten pages of a PDF as positioned lines.
DocumentResult readPdfText(std::string_view fileName, std::string_view bytes);

// The reader the screens use for a picked file: PDF by its extension, everything else through
// readDocumentFile.
DocumentResult readAnyDocument(std::string_view fileName, std::string_view bytes);

}  // namespace quittel::recognition
