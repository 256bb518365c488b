/*
 * Reads separated text into sheet cells and chooses the reader for a file by its name.
 * readAnyDocument takes out PDF files and hands the rest to readDocumentFile, which checks the
 * size and picks a reader by extension. readCsv settles encoding and separator first, then walks
 * the text once, byte by byte, collecting a field that emit turns into a cell. Row, column, field
 * and text budget are shared between that walk and emit.
 */
#include <algorithm>
#include <string>

#include "recognition/readers.hpp"
#include "recognition/values.hpp"
#include "util/utf8.hpp"

namespace quittel::recognition {

DocumentResult readCsv(std::string_view fileName, std::string_view input) {
  std::string text = utf8::isValid(input) ? std::string(input) : utf8::encode(utf8::decode(input));
  // The byte order mark goes before parsing, since it would otherwise land in the first field.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);

  // Separator: the candidate that splits the first line into the most parts, ";" on ties.
  std::string_view first(text);
  first = first.substr(0, first.find('\n'));
  char separator = ';';
  auto parts = [&](char c) { return std::count(first.begin(), first.end(), c); };
  long best = parts(';');
  for (char c : {'\t', ','}) {
    // Strictly more is needed to displace the current choice, so a tab also beats a comma on ties.
    // "Pos;Menge, netto;Preis" has two semicolons and one comma and stays with ";".
    if (parts(c) > best) {
      best = parts(c);
      separator = c;
    }
  }

  TextBudget budget;
  bool overBudget = false;
  SourceDocument doc;
  doc.source = "csv";
  doc.fileName = std::string(fileName);
  std::size_t row = 1;
  std::size_t col = 1;
  std::string field;
  bool quoted = false;
  // Ends the current field. An empty one makes no cell but still advances the column, so in "a;;b"
  // the text b keeps column 3.
  auto emit = [&]() {
    std::string value = trimText(field);
    field.clear();
    if (!value.empty() && doc.cells.size() < kMaxItems) {
      SheetCell cell;
      char letter = static_cast<char>('A' + std::min<std::size_t>(col, 26) - 1);
      cell.id = std::string("CSV!") + letter + std::to_string(row);
      cell.sheet = "CSV";
      cell.row = static_cast<double>(row);
      cell.col = static_cast<double>(col);
      cell.text = cutText(value);
      cell.value = cell.text;
      // Counted twice because the cell holds the text twice, as text and as value.
      overBudget = overBudget || !budget.take(cell.text) || !budget.take(cell.text);
      doc.cells.push_back(std::move(cell));
    }
    ++col;
  };
  // Reaching kMaxItems ends the reading and keeps the cells so far, whereas an exceeded budget
  // refuses the whole file below.
  for (std::size_t i = 0; i < text.size() && doc.cells.size() < kMaxItems && !overBudget; ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        // A doubled quote inside quotes stands for one: "a ""b""" in the file gives a "b".
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        // Separators and line breaks inside quotes belong to the field, so such a break does not
        // advance the row.
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == separator) {
      emit();
    } else if (c == '\n') {
      emit();
      ++row;
      col = 1;
    } else if (c != '\r') {
      field += c;
    }
  }
  // Picks up a last line that has no line end; after a final line break the field is empty and col
  // is 1, so nothing is added.
  if (!field.empty() || col > 1) emit();
  if (overBudget) return tooMuchText();
  return DocumentResult::success(std::move(doc));
}

DocumentResult readDocumentFile(std::string_view fileName, std::string_view bytes) {
  if (bytes.size() > kMaxFileBytes) {
    return DocumentResult::failure("FILE-SIZE", "Die Datei ist zu groß für eine Rechnung.");
  }
  std::string name(fileName);
  std::size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : lowerCase(name.substr(dot + 1));
  if (ext == "docx" || ext == "docm" || ext == "dotx") return readDocx(fileName, bytes);
  if (ext == "xlsx" || ext == "xlsm" || ext == "xltx") return readXlsx(fileName, bytes);
  if (ext == "csv" || ext == "txt") return readCsv(fileName, bytes);
  if (ext == "doc" || ext == "xls") {
    return DocumentResult::failure(
        "FILE-OLD",
        "Ältere Word- und Excel-Dateien (.doc, .xls) bitte in Word bzw. Excel öffnen und dort im Reiter „Quittel“ "
        "auf „E-Rechnung erstellen“ klicken – oder als .docx/.xlsx speichern.");
  }
  return DocumentResult::failure("FILE-TYPE",
                                 "Dieser Dateityp wird nicht unterstützt. Möglich sind Word (.docx), Excel (.xlsx), "
                                 "CSV und PDF.");
}

DocumentResult readAnyDocument(std::string_view fileName, std::string_view bytes) {
  std::string lower = lowerCase(fileName);
  // The length test keeps size() - 4 from wrapping below zero. PDF must be caught here, as
  // readDocumentFile answers that extension with FILE-TYPE.
  if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".pdf") == 0) return readPdfText(fileName, bytes);
  return readDocumentFile(fileName, bytes);
}

}  // namespace quittel::recognition
