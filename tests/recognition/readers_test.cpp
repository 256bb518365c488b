#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "recognition/fields.hpp"
#include "recognition/grid.hpp"
#include "pdfread/text_pieces.hpp"
#include "recognition/readers.hpp"
#include "recognition/zip_reader.hpp"
#include "tests/recognition/zip_builder.hpp"

namespace quittel::recognition {
namespace {

using testing::buildZip;
using testing::ZipEntry;
using pdfread::estimateTextPieces;
using pdfread::TextPieces;

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QUITTEL_SOURCE_DIR) + "/tests/recognition/fixtures/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const TextBlock* blockWithText(const SourceDocument& doc, const std::string& text) {
  for (const auto& b : doc.blocks) {
    if (b.text == text) return &b;
  }
  return nullptr;
}

int countText(const SourceDocument& doc, const std::string& text) {
  int n = 0;
  for (const auto& b : doc.blocks) n += b.text == text;
  return n;
}

const GridItem* itemWithText(const std::vector<GridItem>& items, const std::string& text) {
  for (const auto& i : items) {
    if (i.text == text) return &i;
  }
  return nullptr;
}

const SheetCell* cellAt(const SourceDocument& doc, double row, double col) {
  for (const auto& c : doc.cells) {
    if (c.row == row && c.col == col) return &c;
  }
  return nullptr;
}

// Only the parts the filter asks for are unpacked, stored and deflated alike.
TEST(ZipReader, ReadsFilteredStoredAndDeflatedParts) {
  std::string zip = buildZip({{"a.xml", "stored text", 0}, {"b.xml", std::string(5000, 'x'), 8}, {"c.bin", "nope", 8}});
  auto r = readZipParts(zip, [](const std::string& n) { return n.size() > 4 && n.substr(n.size() - 4) == ".xml"; });
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.parts.size(), 2u);
  EXPECT_EQ(r.parts["a.xml"], "stored text");
  EXPECT_EQ(r.parts["b.xml"], std::string(5000, 'x'));
}

// Every refusal of the container carries its own message.
TEST(ZipReader, RefusesBrokenContainers) {
  auto all = [](const std::string&) { return true; };
  struct Case {
    std::string bytes;
    std::string message;
  } cases[] = {
      {"not a zip at all, just text that is long enough", "Die Datei ist kein gültiges Office-Dokument (ZIP-Verzeichnis fehlt)."},
      {buildZip({{"a", "x", 12}}), "Die Datei verwendet ein nicht unterstütztes Packverfahren."},
      {buildZip({{"a", "x", 0, 40 * 1024 * 1024}}), "Ein Teil der Datei ist zu groß."},
  };
  for (const auto& c : cases) {
    auto r = readZipParts(c.bytes, all);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error->ruleId, "FILE-ZIP");
    EXPECT_EQ(r.error->message, c.message);
  }
  // A directory that points past the end of the file.
  std::string zip = buildZip({{"a", "x", 0}});
  zip[zip.size() - 6] = '\x7F';
  auto r = readZipParts(zip, all);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->message, "Das ZIP-Verzeichnis der Datei ist beschädigt.");
  // Deflate data that is not deflate.
  std::string broken = buildZip({{"a", "\xFF\xFF\xFF\xFF", 0}});
  broken[8] = 8;  // local header method, and the directory's:
  broken[broken.find("PK\x01\x02") + 10] = 8;
  r = readZipParts(broken, all);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->message, "Ein Teil der Datei konnte nicht entpackt werden.");
}

// A part that declares a small size but inflates beyond 32 MiB is cancelled while streaming.
TEST(ZipReader, StopsDeflateBomb) {
  std::string zip = buildZip({{"bomb.xml", std::string(40 * 1024 * 1024, '\0'), 8, 100}});
  ASSERT_LT(zip.size(), 200000u);
  auto r = readZipParts(zip, [](const std::string&) { return true; });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->message, "Ein Teil der Datei ist zu groß.");
}

// The unpacked total over all parts read is limited to 64 MiB.
TEST(ZipReader, LimitsTotalSize) {
  std::string big(30 * 1024 * 1024, 'a');
  std::string zip = buildZip({{"1", big, 8}, {"2", big, 8}, {"3", big, 8}});
  auto r = readZipParts(zip, [](const std::string&) { return true; });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->message, "Die Datei ist zu groß.");
}

// Header text repeated in two sections appears once; field codes give their result; a text
// box becomes its own story; a table cell with two paragraphs spans two grid rows.
TEST(DocxReader, ReadsStoriesTablesFieldsAndTextBoxes) {
  auto r = readDocumentFile("Rechnung.DOCX", fixture("edge.docx"));
  ASSERT_TRUE(r.ok()) << r.error->message;
  const auto& doc = *r.document;
  EXPECT_EQ(doc.source, "docx");
  EXPECT_EQ(countText(doc, "Muster GmbH · Hauptstraße 1 · 12345 Berlin"), 1);
  const TextBlock* header = blockWithText(doc, "Muster GmbH · Hauptstraße 1 · 12345 Berlin");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->area, "header");
  EXPECT_EQ(header->id, "d1p1");
  ASSERT_NE(blockWithText(doc, "Seite 7"), nullptr);
  const TextBlock* box = blockWithText(doc, "Im Textfeld");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->area, "textbox");
  const TextBlock* second = blockWithText(doc, "vor Ort");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->paraInCell, 1);
  EXPECT_EQ(second->col, 1);
  EXPECT_EQ(second->row, 2);
  EXPECT_NE(second->id.find("t1r2c1p"), std::string::npos);
  ASSERT_NE(blockWithText(doc, "Bank: Sparkasse"), nullptr);
  EXPECT_EQ(blockWithText(doc, "Bank: Sparkasse")->area, "footer");

  auto grid = toGrid(doc);
  const GridItem* beratung = itemWithText(grid, "Beratung");
  const GridItem* vorOrt = itemWithText(grid, "vor Ort");
  const GridItem* menge = itemWithText(grid, "2");
  const GridItem* after = itemWithText(grid, "Nach der Tabelle");
  ASSERT_TRUE(beratung && vorOrt && menge && after);
  EXPECT_EQ(vorOrt->gy, beratung->gy + 1);
  EXPECT_EQ(menge->gy, beratung->gy);
  EXPECT_EQ(menge->gx, 2);
  EXPECT_EQ(after->gy, vorOrt->gy + 1);
  EXPECT_EQ(beratung->group, "body:t1");
  // Header items come before body items in grid order.
  EXPECT_LT(itemWithText(grid, "Muster GmbH · Hauptstraße 1 · 12345 Berlin")->gy, beratung->gy);
}

// Word as other programs and users leave it: a tracked move shows its text once, at its new
// place; the alignment tabs of a footer part its columns; a document in the strict namespace
// keeps its tabs.
TEST(DocxReader, TrackedMovesAlignmentTabsAndTheStrictNamespace) {
  auto docx = [](const std::string& ns, const std::string& body, const std::string& footer) {
    const std::string w = "xmlns:w=\"" + ns + "\"";
    std::vector<ZipEntry> parts = {{"word/document.xml", "<w:document " + w + "><w:body>" + body + "</w:body></w:document>"}};
    if (!footer.empty()) parts.push_back({"word/footer1.xml", "<w:ftr " + w + ">" + footer + "</w:ftr>"});
    return buildZip(parts);
  };
  const std::string transitional = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  const std::string body =
      "<w:p><w:moveToRangeStart w:id=\"0\" w:name=\"move1\"/><w:moveTo w:id=\"1\"><w:r><w:t>Anfahrt</w:t></w:r>"
      "</w:moveTo><w:moveToRangeEnd w:id=\"0\"/><w:r><w:tab/><w:t>1</w:t><w:tab/><w:t>35,00</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>Beratung</w:t></w:r><w:moveFromRangeStart w:id=\"2\" w:name=\"move1\"/>"
      "<w:moveFrom w:id=\"3\"><w:r><w:t> Anfahrt</w:t></w:r></w:moveFrom><w:moveFromRangeEnd w:id=\"2\"/></w:p>"
      "<w:moveTo w:id=\"4\"><w:p><w:r><w:t>Absatz verschoben</w:t></w:r></w:p></w:moveTo>"
      "<w:moveFrom w:id=\"5\"><w:p><w:r><w:t>Absatz vorher</w:t></w:r></w:p></w:moveFrom>";
  const std::string footer =
      "<w:p><w:r><w:t>Muster GmbH</w:t></w:r><w:r><w:ptab w:relativeTo=\"margin\" w:alignment=\"center\" "
      "w:leader=\"none\"/><w:t>IBAN DE02 1203 0000 0000 2020 51</w:t><w:ptab w:relativeTo=\"margin\" "
      "w:alignment=\"right\" w:leader=\"none\"/><w:t>Seite 1</w:t></w:r></w:p>";
  auto texts = [](const DocumentResult& r) {
    std::vector<std::string> out;
    for (const auto& b : r.document->blocks) {
      if (!b.text.empty()) out.push_back(b.text);
    }
    return out;
  };
  auto r = readDocumentFile("verschoben.docx", docx(transitional, body, footer));
  ASSERT_TRUE(r.ok()) << r.error->message;
  EXPECT_EQ(texts(r), (std::vector<std::string>{"Muster GmbH\tIBAN DE02 1203 0000 0000 2020 51\tSeite 1",
                                                "Anfahrt\t1\t35,00", "Beratung", "Absatz verschoben"}));
  auto strict = readDocumentFile("strikt.docx", docx("http://purl.oclc.org/ooxml/wordprocessingml/main", body, ""));
  ASSERT_TRUE(strict.ok()) << strict.error->message;
  EXPECT_EQ(texts(strict), (std::vector<std::string>{"Anfahrt\t1\t35,00", "Beratung", "Absatz verschoben"}));
}

// Cells merged across columns: the head "Menge" over the quantity and the unit, a sum label over
// the first four columns, a row that leaves its first grid column out. Every cell stands under the
// head of its grid column, so that the items read their price and amount from the right cells.
TEST(DocxReader, CellsMergedAcrossColumnsKeepTheirGridColumn) {
  auto cell = [](const std::string& text, int span = 1) {
    return "<w:tc>" + (span > 1 ? "<w:tcPr><w:gridSpan w:val=\"" + std::to_string(span) + "\"/></w:tcPr>" : std::string()) +
           "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p></w:tc>";
  };
  const std::string table =
      "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/><w:gridCol/><w:gridCol/><w:gridCol/><w:gridCol/></w:tblGrid>"
      "<w:tr>" + cell("Pos.") + cell("Bezeichnung") + cell("Menge", 2) + cell("Einzelpreis") + cell("Gesamt") + "</w:tr>"
      "<w:tr>" + cell("1") + cell("Beratung") + cell("2") + cell("Std.") + cell("80,00") + cell("160,00") + "</w:tr>"
      "<w:tr><w:trPr><w:gridBefore w:val=\"1\"/></w:trPr>" + cell("Material") + cell("3") + cell("Stk") + cell("5,00") +
      cell("15,00") + "</w:tr>"
      "<w:tr>" + cell("Summe netto", 5) + cell("175,00") + "</w:tr></w:tbl>";
  auto r = readDocumentFile(
      "verbunden.docx",
      buildZip({{"word/document.xml",
                 "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
                 "<w:p><w:r><w:t>Rechnung</w:t></w:r></w:p>" + table + "</w:body></w:document>"}}));
  ASSERT_TRUE(r.ok()) << r.error->message;
  const TextBlock* price = blockWithText(*r.document, "Einzelpreis");
  const TextBlock* material = blockWithText(*r.document, "Material");
  const TextBlock* net = blockWithText(*r.document, "175,00");
  ASSERT_TRUE(price && material && net);
  EXPECT_EQ(price->col, 5);
  EXPECT_EQ(material->col, 2);
  EXPECT_EQ(net->col, 6);
  Recognition rec = recognizeInvoice(*r.document);
  ASSERT_EQ(rec.lines.size(), 2u);
  EXPECT_EQ(rec.lines[0].line.unitCode, "HUR");
  EXPECT_EQ(rec.lines[0].line.netPrice, "80");
  EXPECT_EQ(rec.lines[1].line.name, "Material");
  EXPECT_EQ(rec.lines[1].line.quantity, "3");
  EXPECT_EQ(rec.lines[1].line.netPrice, "5");
}

// Items set with tabs in paragraphs numbered by Word ("1." and a tab before each, shown by the
// program, not held in the text): the number is read before the text, so that every part stands
// under its head. Levels count on and start again under a higher one; a paragraph style may number
// its paragraphs too; bullets add nothing.
TEST(DocxReader, AutomaticNumbersOfParagraphs) {
  const std::string numbering =
      "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:abstractNum w:abstractNumId=\"3\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
      "<w:lvlText w:val=\"%1.\"/></w:lvl><w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"lowerLetter\"/>"
      "<w:lvlText w:val=\"%1.%2)\"/><w:suff w:val=\"space\"/></w:lvl></w:abstractNum>"
      "<w:abstractNum w:abstractNumId=\"4\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"•\"/>"
      "</w:lvl></w:abstractNum>"
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"3\"/></w:num><w:num w:numId=\"2\"><w:abstractNumId w:val=\"4\"/></w:num>"
      "</w:numbering>";
  auto para = [](const std::string& text, int numId = 0, int level = 0) {
    std::string pPr = numId ? "<w:pPr><w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" +
                                  std::to_string(numId) + "\"/></w:numPr></w:pPr>"
                            : "";
    std::string runs;
    std::size_t start = 0;
    while (true) {
      std::size_t tab = text.find('\t', start);
      runs += "<w:r><w:t>" + text.substr(start, tab == std::string::npos ? std::string::npos : tab - start) + "</w:t></w:r>";
      if (tab == std::string::npos) break;
      runs += "<w:r><w:tab/></w:r>";
      start = tab + 1;
    }
    return "<w:p>" + pPr + runs + "</w:p>";
  };
  // The second item numbered through its paragraph style, which is based on a numbered one.
  const std::string styles =
      "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:style w:type=\"paragraph\" w:styleId=\"Nummern\"><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
      "</w:style><w:style w:type=\"paragraph\" w:styleId=\"Posten\"><w:basedOn w:val=\"Nummern\"/></w:style></w:styles>";
  std::string styled = para("Material\t3\t5,00\t15,00");
  styled.replace(0, 5, "<w:p><w:pPr><w:pStyle w:val=\"Posten\"/></w:pPr>");
  const std::string body = para("Rechnung") + para("Pos.\tBezeichnung\tMenge\tEinzelpreis\tGesamt") +
                           para("Beratung\t2\t80,00\t160,00", 1) + para("vor Ort", 1, 1) + para("Fahrt", 1, 1) +
                           styled + para("Summe netto\t175,00") + para("Barzahlung möglich", 2);
  auto r = readDocumentFile(
      "nummern.docx",
      buildZip({{"word/document.xml",
                 "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" + body +
                     "</w:body></w:document>"},
                {"word/numbering.xml", numbering},
                {"word/styles.xml", styles}}));
  ASSERT_TRUE(r.ok()) << r.error->message;
  EXPECT_NE(blockWithText(*r.document, "1.\tBeratung\t2\t80,00\t160,00"), nullptr);
  EXPECT_NE(blockWithText(*r.document, "1.a) vor Ort"), nullptr);
  EXPECT_NE(blockWithText(*r.document, "1.b) Fahrt"), nullptr);
  EXPECT_NE(blockWithText(*r.document, "2.\tMaterial\t3\t5,00\t15,00"), nullptr);
  EXPECT_NE(blockWithText(*r.document, "Barzahlung möglich"), nullptr);
  Recognition rec = recognizeInvoice(*r.document);
  ASSERT_EQ(rec.lines.size(), 2u);
  EXPECT_EQ(rec.lines[0].line.name, "Beratung");
  EXPECT_EQ(rec.lines[0].line.netPrice, "80");
  EXPECT_EQ(rec.lines[1].line.quantity, "3");
  EXPECT_EQ(rec.lines[1].line.netPrice, "5");
}

// The active sheet is hidden, so the first visible sheet is read with its number formats.
TEST(XlsxReader, ReadsVisibleSheetWithFormats) {
  auto r = readDocumentFile("mappe.xlsx", fixture("edge.xlsx"));
  ASSERT_TRUE(r.ok()) << r.error->message;
  const auto& doc = *r.document;
  ASSERT_FALSE(doc.cells.empty());
  EXPECT_EQ(doc.cells[0].sheet, "Rechnung");
  EXPECT_EQ(doc.cells[0].id, "Rechnung!A1");
  EXPECT_EQ(doc.cells[0].merged, "A1:C1");
  const SheetCell* amount = cellAt(doc, 2, 2);
  ASSERT_NE(amount, nullptr);
  EXPECT_EQ(amount->text, "1.234,50 €");
  EXPECT_EQ(std::get<double>(amount->value), 1234.5);
  const SheetCell* date = cellAt(doc, 3, 2);
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->text, "15.03.2023");
  EXPECT_EQ(date->date, "2023-03-15");
  EXPECT_EQ(cellAt(doc, 4, 2)->text, "19 %");
  EXPECT_EQ(cellAt(doc, 5, 2)->text, "2,5");
  EXPECT_EQ(cellAt(doc, 6, 2)->text, "3,00");
  EXPECT_EQ(cellAt(doc, 7, 2)->text, "WAHR");
}

// Percentages stored as numbers pass their number format through: 0.05 shown as a percentage
// and 19 with the sign in the format's text both read "… %" and count as percentages, so that the
// discount's cell in the quantity column is no quantity (the row is an allowance on the whole
// invoice, its percentage of the lines) and the rate cell gives 19 %.
TEST(XlsxReader, PercentagesStoredAsNumbers) {
  const std::string styles =
      "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"0&quot; %&quot;\"/></numFmts>"
      "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"9\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>";
  auto text = [](const std::string& ref, const std::string& t) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + t + "</t></is></c>";
  };
  auto number = [](const std::string& ref, const std::string& v, int style = 0) {
    return "<c r=\"" + ref + "\" s=\"" + std::to_string(style) + "\"><v>" + v + "</v></c>";
  };
  const std::string sheet =
      "<worksheet><sheetData>"
      "<row r=\"1\">" + text("A1", "Bezeichnung") + text("B1", "Menge") + text("C1", "Einzelpreis") +
      text("D1", "USt") + text("E1", "Gesamt") + "</row>"
      "<row r=\"2\">" + text("A2", "Beratung") + number("B2", "2") + number("C2", "80") + number("D2", "19", 2) +
      number("E2", "160") + "</row>"
      "<row r=\"3\">" + text("A3", "Rabatt") + number("B3", "0.05", 1) + number("E3", "-8") + "</row>"
      "<row r=\"4\">" + text("A4", "Summe netto") + number("E4", "152") + "</row>"
      "</sheetData></worksheet>";
  auto r = readDocumentFile("prozent.xlsx", buildZip({{"xl/workbook.xml", "<workbook><sheets><sheet name=\"R\"/></sheets></workbook>"},
                                                     {"xl/styles.xml", styles},
                                                     {"xl/worksheets/sheet1.xml", sheet}}));
  ASSERT_TRUE(r.ok()) << r.error->message;
  const SheetCell* rate = cellAt(*r.document, 2, 4);
  const SheetCell* discount = cellAt(*r.document, 3, 2);
  ASSERT_TRUE(rate && discount);
  EXPECT_EQ(rate->text, "19 %");
  EXPECT_EQ(discount->text, "5 %");
  EXPECT_TRUE(rate->percent.value_or(false));
  EXPECT_TRUE(discount->percent.value_or(false));
  EXPECT_FALSE(cellAt(*r.document, 2, 2)->percent.has_value());
  // The flag survives the document's record.
  auto back = parseSourceDocument(toJson(*r.document));
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(cellAt(*back.document, 3, 2)->percent.value_or(false));

  Recognition rec = recognizeInvoice(*r.document);
  ASSERT_EQ(rec.lines.size(), 1u);
  EXPECT_EQ(rec.lines[0].line.name, "Beratung");
  EXPECT_EQ(rec.lines[0].line.vatRate, "19");
  ASSERT_EQ(rec.invoice.allowances.size(), 1u);
  EXPECT_EQ(rec.invoice.allowances[0].amount.value_or(""), "8.00");
  EXPECT_EQ(rec.invoice.allowances[0].percent.value_or(""), "5");
}

// What a sheet hides is not read: a hidden helper column (a purchase price beside the selling
// price) and a hidden row (a line the user hid instead of deleting it) take no part in the items.
TEST(XlsxReader, HiddenRowsAndColumnsAreLeftOut) {
  auto text = [](const std::string& ref, const std::string& t) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + t + "</t></is></c>";
  };
  auto number = [](const std::string& ref, const std::string& v) { return "<c r=\"" + ref + "\"><v>" + v + "</v></c>"; };
  const std::string sheet =
      "<worksheet><cols><col min=\"1\" max=\"4\" width=\"12\"/><col min=\"5\" max=\"5\" width=\"9\" hidden=\"1\"/></cols>"
      "<sheetData>"
      "<row r=\"1\">" + text("A1", "Bezeichnung") + text("B1", "Menge") + text("C1", "Einzelpreis") +
      text("D1", "Gesamt") + text("E1", "Einkauf") + "</row>"
      "<row r=\"2\">" + text("A2", "Beratung") + number("B2", "2") + number("C2", "80") + number("D2", "160") +
      number("E2", "45") + "</row>"
      "<row r=\"3\" hidden=\"1\">" + text("A3", "Anfahrt") + number("B3", "1") + number("C3", "30") + number("D3", "30") +
      "</row>"
      "<row r=\"4\">" + text("A4", "Schulung") + number("B4", "3") + number("C4", "50") + number("D4", "150") +
      number("E4", "20") + "</row>"
      "<row r=\"6\">" + text("C6", "Summe netto") + number("D6", "310") + "</row>"
      "</sheetData></worksheet>";
  auto r = readDocumentFile("versteckt.xlsx", buildZip({{"xl/workbook.xml", "<workbook><sheets><sheet name=\"R\"/></sheets></workbook>"},
                                                       {"xl/worksheets/sheet1.xml", sheet}}));
  ASSERT_TRUE(r.ok()) << r.error->message;
  EXPECT_EQ(cellAt(*r.document, 3, 1), nullptr);
  EXPECT_EQ(cellAt(*r.document, 2, 5), nullptr);
  EXPECT_EQ(cellAt(*r.document, 1, 5), nullptr);
  ASSERT_NE(cellAt(*r.document, 4, 4), nullptr);
  Recognition rec = recognizeInvoice(*r.document);
  ASSERT_EQ(rec.lines.size(), 2u);
  EXPECT_EQ(rec.lines[0].line.name, "Beratung");
  EXPECT_EQ(rec.lines[1].line.name, "Schulung");
  EXPECT_EQ(rec.lines[1].line.netPrice, "50");
}

// One invoice over two sheets: a cover with the address and the totals, the items on a sheet of
// their own that the cover's formulas sum. Both are read, the cover first as the tabs have it,
// each sheet's rows below the rows of the one before; a third visible sheet that no formula links
// (another invoice of the same workbook) is left alone, and so are links to hidden sheets.
TEST(XlsxReader, ReadsTheSheetsLinkedByFormulas) {
  auto text = [](const std::string& ref, const std::string& t) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + t + "</t></is></c>";
  };
  auto number = [](const std::string& ref, const std::string& v, const std::string& formula = "") {
    return "<c r=\"" + ref + "\">" + (formula.empty() ? "" : "<f>" + formula + "</f>") + "<v>" + v + "</v></c>";
  };
  const std::string cover =
      "<worksheet><sheetData>"
      "<row r=\"1\">" + text("A1", "Rechnung Nr. 7") + "</row>"
      "<row r=\"3\">" + text("D3", "Summe netto") + number("E3", "310", "SUM('Positionen 2027'!D2:D3)") + "</row>"
      "<row r=\"4\">" + text("D4", "Hilfswert") + number("E4", "95", "Stammdaten!A1") + "</row>"
      "</sheetData></worksheet>";
  const std::string items =
      "<worksheet><sheetData>"
      "<row r=\"1\">" + text("A1", "Bezeichnung") + text("B1", "Menge") + text("C1", "Einzelpreis") + text("D1", "Gesamt") +
      "</row>"
      "<row r=\"2\">" + text("A2", "Beratung") + number("B2", "2") + number("C2", "80") + number("D2", "160") + "</row>"
      "<row r=\"3\">" + text("A3", "Schulung") + number("B3", "3") + number("C3", "50") + number("D3", "150") + "</row>"
      "</sheetData></worksheet>";
  const std::string other =
      "<worksheet><sheetData><row r=\"1\">" + text("A1", "Rechnung Nr. 6") + "</row></sheetData></worksheet>";
  const std::string workbook =
      "<workbook><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>"
      "<sheet name=\"Deckblatt\" sheetId=\"1\"/><sheet name=\"Positionen 2027\" sheetId=\"2\"/>"
      "<sheet name=\"Vorige\" sheetId=\"3\"/><sheet name=\"Stammdaten\" sheetId=\"4\" state=\"hidden\"/></sheets></workbook>";
  auto r = readDocumentFile("mappe.xlsx", buildZip({{"xl/workbook.xml", workbook},
                                                   {"xl/worksheets/sheet1.xml", cover},
                                                   {"xl/worksheets/sheet2.xml", items},
                                                   {"xl/worksheets/sheet3.xml", other},
                                                   {"xl/worksheets/sheet4.xml", other}}));
  ASSERT_TRUE(r.ok()) << r.error->message;
  std::set<std::string> sheets;
  for (const auto& c : r.document->cells) sheets.insert(c.sheet);
  EXPECT_EQ(sheets, (std::set<std::string>{"Deckblatt", "Positionen 2027"}));
  EXPECT_EQ(r.document->cells.front().id, "Deckblatt!A1");
  const auto grid = toGrid(*r.document);
  const GridItem* net = itemWithText(grid, "Summe netto");
  const GridItem* head = itemWithText(grid, "Bezeichnung");
  ASSERT_TRUE(net && head);
  EXPECT_GT(head->gy, net->gy);
  Recognition rec = recognizeInvoice(*r.document);
  ASSERT_EQ(rec.lines.size(), 2u);
  EXPECT_EQ(rec.lines[1].line.name, "Schulung");

  // The same workbook with the items sheet active: the cover is read too, still first.
  std::string itemsActive = workbook;
  itemsActive.replace(itemsActive.find("activeTab=\"0\""), 13, "activeTab=\"1\"");
  auto again = readDocumentFile("mappe.xlsx", buildZip({{"xl/workbook.xml", itemsActive},
                                                       {"xl/worksheets/sheet1.xml", cover},
                                                       {"xl/worksheets/sheet2.xml", items},
                                                       {"xl/worksheets/sheet3.xml", other}}));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.document->cells.front().id, "Deckblatt!A1");
  EXPECT_EQ(recognizeInvoice(*again.document).lines.size(), 2u);
}

// A cover whose totals are typed in, beside the items on a sheet of their own that no formula
// links: the items' amounts add up to the cover's net, so the items sheet is the invoice's too.
// A sheet of another invoice, whose amounts add up to its own total only, is left alone.
TEST(XlsxReader, ReadsAnUnlinkedItemsSheetThatAddsUpToTheCover) {
  auto text = [](const std::string& ref, const std::string& t) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + t + "</t></is></c>";
  };
  auto number = [](const std::string& ref, const std::string& v) {
    return "<c r=\"" + ref + "\"><v>" + v + "</v></c>";
  };
  const std::string cover =
      "<worksheet><sheetData>"
      "<row r=\"1\">" + text("A1", "Rechnung Nr. 7") + "</row>"
      "<row r=\"3\">" + text("D3", "Summe netto") + number("E3", "310.5") + "</row>"
      "<row r=\"4\">" + text("D4", "zzgl. 19 % USt.") + number("E4", "59") + "</row>"
      "<row r=\"5\">" + text("D5", "Gesamtbetrag") + number("E5", "369.5") + "</row>"
      "</sheetData></worksheet>";
  auto itemsSheet = [&](const char* a, const char* b, const char* total) {
    return "<worksheet><sheetData>"
           "<row r=\"1\">" + text("A1", "Pos") + text("B1", "Bezeichnung") + text("C1", "Menge") +
           text("D1", "Einzelpreis") + text("E1", "Gesamt") + "</row>"
           "<row r=\"2\">" + number("A2", "1") + text("B2", "Beratung") + number("C2", "2") + number("D2", a) +
           number("E2", std::to_string(2 * std::stod(a))) + "</row>"
           "<row r=\"3\">" + number("A3", "2") + text("B3", "Schulung") + number("C3", "1") + number("D3", b) +
           number("E3", b) + "</row>"
           "<row r=\"5\">" + text("D5", "Summe") + number("E5", total) + "</row>"
           "</sheetData></worksheet>";
  };
  const std::string workbook =
      "<workbook><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>"
      "<sheet name=\"Rechnung\" sheetId=\"1\"/><sheet name=\"Alt\" sheetId=\"2\"/>"
      "<sheet name=\"Positionen\" sheetId=\"3\"/></sheets></workbook>";
  auto r = readDocumentFile("mappe.xlsx", buildZip({{"xl/workbook.xml", workbook},
                                                   {"xl/worksheets/sheet1.xml", cover},
                                                   {"xl/worksheets/sheet2.xml", itemsSheet("40", "55", "135")},
                                                   {"xl/worksheets/sheet3.xml", itemsSheet("80.25", "150", "310.5")}}));
  ASSERT_TRUE(r.ok()) << r.error->message;
  std::set<std::string> sheets;
  for (const auto& c : r.document->cells) sheets.insert(c.sheet);
  EXPECT_EQ(sheets, (std::set<std::string>{"Rechnung", "Positionen"}));
  Recognition rec = recognizeInvoice(*r.document);
  ASSERT_EQ(rec.lines.size(), 2u);
  EXPECT_EQ(rec.lines[0].line.netPrice, "80.25");
}

// The text a number format sets around the number is part of what the cell shows: a quantity
// formatted 0,0" Std." is hours, so that a sheet without a unit column still gives each item its
// unit. Colours, padding and the negative section add nothing; currency formats read as before.
TEST(XlsxReader, TextOfNumberFormatsIsShown) {
  const std::string styles =
      "<styleSheet><numFmts>"
      "<numFmt numFmtId=\"164\" formatCode=\"0.0&quot; Std.&quot;\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"0\\ &quot;m²&quot;\"/>"
      "<numFmt numFmtId=\"166\" formatCode=\"&quot;Pos. &quot;0\"/>"
      "<numFmt numFmtId=\"167\" formatCode=\"#,##0.00_ ;[Red]\\-#,##0.00\\ \"/>"
      "<numFmt numFmtId=\"168\" formatCode=\"#,##0.00\\ &quot;€&quot;\"/>"
      "</numFmts><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf numFmtId=\"166\"/>"
      "<xf numFmtId=\"167\"/><xf numFmtId=\"168\"/></cellXfs></styleSheet>";
  auto text = [](const std::string& ref, const std::string& t) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + t + "</t></is></c>";
  };
  auto number = [](const std::string& ref, const std::string& v, int style = 0) {
    return "<c r=\"" + ref + "\" s=\"" + std::to_string(style) + "\"><v>" + v + "</v></c>";
  };
  const std::string sheet =
      "<worksheet><sheetData>"
      "<row r=\"1\">" + text("A1", "Nr.") + text("B1", "Bezeichnung") + text("C1", "Menge") + text("D1", "Einzelpreis") +
      text("E1", "Gesamt") + "</row>"
      "<row r=\"2\">" + number("A2", "1", 3) + text("B2", "Beratung") + number("C2", "7.5", 1) + number("D2", "80", 4) +
      number("E2", "600", 5) + "</row>"
      "<row r=\"3\">" + number("A3", "2", 3) + text("B3", "Fliesen verlegen") + number("C3", "12", 2) +
      number("D3", "45", 4) + number("E3", "540", 5) + "</row>"
      "<row r=\"4\">" + text("D4", "Summe netto") + number("E4", "1140", 5) + "</row>"
      "</sheetData></worksheet>";
  auto r = readDocumentFile("formate.xlsx", buildZip({{"xl/workbook.xml", "<workbook><sheets><sheet name=\"R\"/></sheets></workbook>"},
                                                     {"xl/styles.xml", styles},
                                                     {"xl/worksheets/sheet1.xml", sheet}}));
  ASSERT_TRUE(r.ok()) << r.error->message;
  const auto& doc = *r.document;
  EXPECT_EQ(cellAt(doc, 2, 3)->text, "7,5 Std.");
  EXPECT_EQ(cellAt(doc, 3, 3)->text, "12 m²");
  EXPECT_EQ(cellAt(doc, 2, 1)->text, "Pos. 1");
  EXPECT_EQ(cellAt(doc, 2, 4)->text, "80,00");
  EXPECT_EQ(cellAt(doc, 2, 5)->text, "600,00 €");
  Recognition rec = recognizeInvoice(doc);
  ASSERT_EQ(rec.lines.size(), 2u);
  EXPECT_EQ(rec.lines[0].line.unitCode, "HUR");
  EXPECT_EQ(rec.lines[0].line.quantity, "7.5");
  EXPECT_EQ(rec.lines[1].line.unitCode, "MTK");
}

// Workbooks as other programs write them: parts under names of their own found through the
// relationships, rows and cells without references (each follows the one before), characters
// stored escaped (_x000D_), and dates of the 1904 date system.
TEST(XlsxReader, WorkbooksOfOtherWriters) {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  const std::string root =
      "<Relationships><Relationship Id=\"r1\" Type=\"" + rel + "officeDocument\" Target=\"xl/mappe.xml\"/></Relationships>";
  const std::string workbook =
      "<workbook><workbookPr date1904=\"1\"/><sheets><sheet name=\"Blatt\" sheetId=\"1\" r:id=\"s1\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"/></sheets></workbook>";
  const std::string rels =
      "<Relationships><Relationship Id=\"s1\" Type=\"" + rel + "worksheet\" Target=\"/xl/worksheets/Rechnung.xml\"/>"
      "<Relationship Id=\"t\" Type=\"" + rel + "sharedStrings\" Target=\"texte.xml\"/>"
      "<Relationship Id=\"f\" Type=\"" + rel + "styles\" Target=\"./formate.xml\"/></Relationships>";
  const std::string strings =
      "<sst><si><t>Beratung_x000D_\nvor Ort</t></si><si><t>Konto_x005F_x000D_</t></si><si><t>Datum</t></si></sst>";
  const std::string styles = "<styleSheet><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
  // 1 January 2027 is 46388 days after 30 December 1899 and 44926 after 1 January 1904.
  const std::string sheet =
      "<worksheet><sheetData>"
      "<row><c t=\"s\"><v>2</v></c><c s=\"1\"><v>44926</v></c></row>"
      "<row r=\"3\"><c t=\"s\"><v>0</v></c><c><v>2</v></c><c r=\"E3\" t=\"s\"><v>1</v></c><c><v>7</v></c></row>"
      "<row><c t=\"inlineStr\"><is><t>Zeile_x0009_vier</t></is></c></row>"
      "</sheetData></worksheet>";
  auto r = readDocumentFile("fremd.xlsx", buildZip({{"_rels/.rels", root},
                                                   {"xl/mappe.xml", workbook},
                                                   {"xl/_rels/mappe.xml.rels", rels},
                                                   {"xl/texte.xml", strings},
                                                   {"xl/formate.xml", styles},
                                                   {"xl/worksheets/Rechnung.xml", sheet}}));
  ASSERT_TRUE(r.ok()) << r.error->message;
  const auto& doc = *r.document;
  ASSERT_NE(cellAt(doc, 1, 1), nullptr);
  EXPECT_EQ(cellAt(doc, 1, 1)->text, "Datum");
  ASSERT_NE(cellAt(doc, 1, 2), nullptr);
  EXPECT_EQ(cellAt(doc, 1, 2)->date, "2027-01-01");
  ASSERT_TRUE(cellAt(doc, 3, 1) && cellAt(doc, 3, 2) && cellAt(doc, 3, 5) && cellAt(doc, 3, 6));
  EXPECT_EQ(cellAt(doc, 3, 1)->text, "Beratung\r\nvor Ort");
  EXPECT_EQ(cellAt(doc, 3, 2)->id, "Blatt!B3");
  EXPECT_EQ(cellAt(doc, 3, 5)->text, "Konto_x000D_");
  EXPECT_EQ(cellAt(doc, 3, 6)->id, "Blatt!F3");
  ASSERT_NE(cellAt(doc, 4, 1), nullptr);
  EXPECT_EQ(cellAt(doc, 4, 1)->text, "Zeile\tvier");
}

// Workbooks written by libraries that do not calculate: formulas without their result stored, or
// with 0 stored. The reader works out arithmetic, percentages, SUM and ROUND over the sheet's own
// cells (a shared formula's copies moved by their offset, anchored references kept); a formula it
// cannot work out (another sheet, a condition, a cycle) gives no value.
TEST(XlsxReader, FormulasWithoutStoredResults) {
  auto text = [](const std::string& ref, const std::string& t) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + t + "</t></is></c>";
  };
  auto number = [](const std::string& ref, const std::string& v) { return "<c r=\"" + ref + "\"><v>" + v + "</v></c>"; };
  auto formula = [](const std::string& ref, const std::string& f, const std::string& stored = "") {
    return "<c r=\"" + ref + "\"><f>" + f + "</f>" + (stored.empty() ? "" : "<v>" + stored + "</v>") + "</c>";
  };
  const std::string sheet =
      "<worksheet><sheetData>"
      "<row r=\"1\">" + text("A1", "Bezeichnung") + text("B1", "Menge") + text("C1", "Einzelpreis") + text("D1", "Gesamt") +
      number("F1", "0.19") + "</row>"
      "<row r=\"2\">" + text("A2", "Beratung") + number("B2", "2.5") + number("C2", "80") +
      "<c r=\"D2\"><f t=\"shared\" ref=\"D2:D4\" si=\"0\">ROUND(B2*C2,2)</f></c></row>"
      "<row r=\"3\">" + text("A3", "Material") + number("B3", "3") + number("C3", "4.35") +
      "<c r=\"D3\"><f t=\"shared\" si=\"0\"/><v>0</v></c></row>"
      "<row r=\"4\">" + text("A4", "Anfahrt") + number("B4", "1") + number("C4", "30") + "<c r=\"D4\"><f t=\"shared\" si=\"0\"/></c></row>"
      "<row r=\"6\">" + text("C6", "Summe netto") + formula("D6", "SUM(D2:D5)", "0") + "</row>"
      "<row r=\"7\">" + text("C7", "USt. 19 %") + formula("D7", "ROUND(D6*$F$1,2)") + "</row>"
      "<row r=\"8\">" + text("C8", "Rechnungsbetrag") + formula("D8", "D6+D7") + "</row>"
      "<row r=\"9\">" + formula("A9", "Andere!B2*2") + formula("B9", "IF(D8&gt;0,1,2)") + formula("C9", "C9+1") +
      formula("E9", "-(D6-D2)/2+5%") + "</row>"
      "</sheetData></worksheet>";
  auto r = readDocumentFile("formeln.xlsx", buildZip({{"xl/workbook.xml", "<workbook><sheets><sheet name=\"R\"/></sheets></workbook>"},
                                                     {"xl/worksheets/sheet1.xml", sheet}}));
  ASSERT_TRUE(r.ok()) << r.error->message;
  const auto& doc = *r.document;
  auto valueAt = [&](double row, double col) -> std::optional<double> {
    const SheetCell* c = cellAt(doc, row, col);
    if (!c || !std::holds_alternative<double>(c->value)) return std::nullopt;
    return std::get<double>(c->value);
  };
  EXPECT_EQ(valueAt(2, 4), 200.0);
  EXPECT_EQ(valueAt(3, 4), 13.05);
  EXPECT_EQ(valueAt(4, 4), 30.0);
  EXPECT_EQ(valueAt(6, 4), 243.05);
  EXPECT_EQ(valueAt(7, 4), 46.18);
  EXPECT_EQ(valueAt(8, 4), 289.23);
  EXPECT_EQ(cellAt(doc, 9, 1), nullptr);
  EXPECT_EQ(cellAt(doc, 9, 2), nullptr);
  EXPECT_EQ(cellAt(doc, 9, 3), nullptr);
  ASSERT_TRUE(valueAt(9, 5));
  EXPECT_NEAR(*valueAt(9, 5), -21.475, 1e-9);
  Recognition rec = recognizeInvoice(doc);
  ASSERT_EQ(rec.lines.size(), 3u);
  EXPECT_EQ(rec.lines[1].line.netPrice, "4.35");
  EXPECT_FALSE(std::any_of(rec.findings.begin(), rec.findings.end(),
                           [](const auto& f) { return f.ruleId == "RECOG-SUM-MISMATCH"; }));
}

// A print area leaves out what the user keeps beside the invoice (a calculation with a purchase
// price and a margin right of it, notes under it): only the cells inside it are read. A print area
// of two ranges works the same, one of whole columns bounds only the columns, and one that cannot
// be read leaves the sheet whole.
TEST(XlsxReader, PrintAreaBoundsWhatIsRead) {
  auto text = [](const std::string& ref, const std::string& t) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + t + "</t></is></c>";
  };
  auto number = [](const std::string& ref, const std::string& v) { return "<c r=\"" + ref + "\"><v>" + v + "</v></c>"; };
  const std::string sheet =
      "<worksheet><sheetData>"
      "<row r=\"1\">" + text("A1", "Bezeichnung") + text("B1", "Menge") + text("C1", "Einzelpreis") + text("D1", "Gesamt") +
      text("F1", "EK") + text("G1", "Aufschlag") + "</row>"
      "<row r=\"2\">" + text("A2", "Beratung") + number("B2", "2") + number("C2", "80") + number("D2", "160") +
      number("F2", "50") + number("G2", "60") + "</row>"
      "<row r=\"3\">" + text("A3", "Material") + number("B3", "3") + number("C3", "5") + number("D3", "15") +
      number("F3", "2") + number("G3", "9") + "</row>"
      "<row r=\"5\">" + text("C5", "Summe netto") + number("D5", "175") + "</row>"
      "<row r=\"9\">" + text("A9", "intern: Marge prüfen") + number("B9", "1") + number("C9", "99") + number("D9", "99") +
      "</row>"
      "</sheetData></worksheet>";
  struct Case {
    std::string area;
    bool readsHelper, readsNote;
  };
  for (const auto& [area, readsHelper, readsNote] : std::vector<Case>{{"'R'!$A$1:$D$6", false, false},
                                                                      {"R!$A$1:$D$3,R!$C$5:$D$5", false, false},
                                                                      {"$A:$D", false, true},
                                                                      {"Unsinn", true, true}}) {
    const std::string workbook =
        "<workbook><sheets><sheet name=\"R\" sheetId=\"1\"/></sheets><definedNames>"
        "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">" + area + "</definedName></definedNames></workbook>";
    auto r = readDocumentFile("druck.xlsx", buildZip({{"xl/workbook.xml", workbook}, {"xl/worksheets/sheet1.xml", sheet}}));
    ASSERT_TRUE(r.ok()) << r.error->message;
    EXPECT_EQ(cellAt(*r.document, 2, 6) != nullptr, readsHelper) << area;
    EXPECT_NE(cellAt(*r.document, 5, 4), nullptr) << area;
    EXPECT_EQ(cellAt(*r.document, 9, 1) != nullptr, readsNote) << area;
    if (readsNote) continue;
    Recognition rec = recognizeInvoice(*r.document);
    EXPECT_EQ(rec.lines.size(), 2u) << area;
    EXPECT_FALSE(std::any_of(rec.findings.begin(), rec.findings.end(),
                             [](const auto& f) { return f.ruleId == "RECOG-SUM-MISMATCH"; }))
        << area;
  }
}

// A workbook whose cells all use the given shared strings.
std::string workbookWithSharedStrings(const std::vector<std::string>& strings, std::size_t cells) {
  std::string sst = "<sst>";
  for (const auto& text : strings) sst += "<si><t>" + text + "</t></si>";
  sst += "</sst>";
  std::string sheet = "<worksheet><sheetData><row r=\"1\">";
  for (std::size_t i = 0; i < cells; ++i) {
    sheet += "<c r=\"A" + std::to_string(i + 1) + "\" t=\"s\"><v>" + std::to_string(i % strings.size()) + "</v></c>";
  }
  sheet += "</row></sheetData></worksheet>";
  return buildZip({{"xl/workbook.xml", "<workbook><sheets><sheet name=\"T\"/></sheets></workbook>"},
                   {"xl/sharedStrings.xml", sst},
                   {"xl/worksheets/sheet1.xml", sheet}});
}

// Every stored text is cut, also a shared string used by many cells (value and display text);
// a document whose kept text passes 8 MiB is refused with FILE-SIZE instead of growing to
// gigabytes from a few kilobytes.
TEST(XlsxReader, SharedStringsAreCutAndTheTotalIsBounded) {
  const std::string longText(100000, 'x');
  auto cut = readDocumentFile("lang.xlsx", workbookWithSharedStrings({longText, "kurz"}, 4));
  ASSERT_TRUE(cut.ok()) << cut.error->message;
  ASSERT_EQ(cut.document->cells.size(), 4u);
  EXPECT_EQ(cut.document->cells[0].text, std::string(kMaxTextLength, 'x'));
  EXPECT_EQ(std::get<std::string>(cut.document->cells[0].value), std::string(kMaxTextLength, 'x'));
  EXPECT_EQ(cut.document->cells[1].text, "kurz");

  const std::string zip = workbookWithSharedStrings({longText}, kMaxItems);
  EXPECT_LT(zip.size(), 200000u);
  auto flood = readDocumentFile("flut.xlsx", zip);
  ASSERT_FALSE(flood.ok());
  EXPECT_EQ(flood.error->ruleId, "FILE-SIZE");
  EXPECT_EQ(flood.error->message,
            "Die Datei enthält zu viel Text für eine Rechnung (mehr als 8 MB). Bitte nur die Rechnung selbst "
            "verwenden.");

  // Long inline texts count the same way (the sheet stays below the XML parser's own 10 MB
  // limit for one part).
  std::string sheet = "<worksheet><sheetData><row r=\"1\">";
  for (std::size_t i = 0; i < 1500; ++i) {
    sheet += "<c r=\"A" + std::to_string(i + 1) + "\" t=\"inlineStr\"><is><t>" + std::string(6000, 'y') + "</t></is></c>";
  }
  sheet += "</row></sheetData></worksheet>";
  auto inlined = readDocumentFile(
      "inline.xlsx", buildZip({{"xl/workbook.xml", "<workbook><sheets><sheet name=\"T\"/></sheets></workbook>"},
                               {"xl/worksheets/sheet1.xml", sheet}}));
  ASSERT_FALSE(inlined.ok());
  EXPECT_EQ(inlined.error->ruleId, "FILE-SIZE");
}

// Word documents are held to the same total.
TEST(DocxReader, TotalTextIsBounded) {
  std::string body = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  for (int i = 0; i < 1700; ++i) body += "<w:p><w:r><w:t>" + std::string(5000, 'z') + "</w:t></w:r></w:p>";
  body += "</w:body></w:document>";
  auto r = readDocumentFile("viel.docx", buildZip({{"word/document.xml", body}}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->ruleId, "FILE-SIZE");
}

// The separator that splits the first line most wins; quotes protect separators and quotes.
TEST(CsvReader, ChoosesSeparatorAndHonoursQuotes) {
  auto r = readDocumentFile("liste.csv", fixture("separator.csv"));
  ASSERT_TRUE(r.ok());
  const auto& doc = *r.document;
  ASSERT_NE(cellAt(doc, 1, 1), nullptr);
  EXPECT_EQ(cellAt(doc, 1, 1)->text, "a,b");
  EXPECT_EQ(cellAt(doc, 1, 3)->text, "d;e");
  EXPECT_EQ(cellAt(doc, 1, 4)->text, "f,g");
  EXPECT_EQ(cellAt(doc, 2, 1)->text, "Zeile \"zwei\"");
  EXPECT_EQ(cellAt(doc, 2, 2)->id, "CSV!B2");
  EXPECT_EQ(cellAt(doc, 3, 1), nullptr);
  EXPECT_EQ(cellAt(doc, 4, 1), nullptr);
  EXPECT_EQ(cellAt(doc, 4, 2)->text, "x");
}

// File types and sizes are checked before any reader runs.
TEST(DocumentFile, RefusesByTypeAndSize) {
  EXPECT_EQ(readDocumentFile("alt.doc", "x").error->ruleId, "FILE-OLD");
  EXPECT_EQ(readDocumentFile("alt.XLS", "x").error->ruleId, "FILE-OLD");
  EXPECT_EQ(readDocumentFile("bild.png", "x").error->ruleId, "FILE-TYPE");
  EXPECT_EQ(readDocumentFile("ohne", "x").error->ruleId, "FILE-TYPE");
  EXPECT_EQ(readDocumentFile("gross.csv", std::string(kMaxFileBytes + 1, 'a')).error->ruleId, "FILE-SIZE");
  auto noDoc = readDocumentFile("leer.docx", buildZip({{"word/other.xml", "<a/>"}}));
  EXPECT_EQ(noDoc.error->ruleId, "FILE-DOCX");
  auto doctype = readDocumentFile(
      "böse.docx", buildZip({{"word/document.xml", "<!DOCTYPE x [<!ENTITY a \"b\">]><w:document/>"}}));
  EXPECT_EQ(doctype.error->ruleId, "XML-DOCTYPE");
  auto noBook = readDocumentFile("leer.xlsx", buildZip({{"xl/styles.xml", "<a/>"}}));
  EXPECT_EQ(noBook.error->message, "Die Datei ist keine Excel-Arbeitsmappe.");
}

// A PDF with drawings only is refused as scanned; garbage is refused as unreadable.
TEST(PdfReader, RefusesScannedAndBrokenFiles) {
  auto scanned = readAnyDocument("scan.pdf", fixture("scanned.pdf"));
  ASSERT_FALSE(scanned.ok());
  EXPECT_EQ(scanned.error->ruleId, "FILE-PDF");
  EXPECT_NE(scanned.error->message.find("eingescannt"), std::string::npos);
  auto broken = readPdfText("x.pdf", "%PDF-1.4 nothing here");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error->message,
            "Die PDF-Datei konnte nicht gelesen werden (beschädigt oder mit Kennwort geschützt).");
}

// A PDF file of the given objects, numbered from 1 (the first is the catalog), with its
// cross-reference table.
std::string pdfOfObjects(const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

struct Word {
  double x, y, size;
  std::string text;
};

// A PDF (pages of 1000 x 1000 pt, or as `pageBox` says) whose pages all show `content`, with
// Helvetica as /F1. `catalogExtra` is written into the catalog dictionary.
std::string pdfWithContent(const std::string& content, int pages = 1, const std::string& catalogExtra = "",
                           const std::string& pageBox = "/MediaBox [0 0 1000 1000]") {
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + i) + " 0 R ";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R" + catalogExtra + " >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream"};
  for (int i = 0; i < pages; ++i) {
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R " + pageBox + " /Contents 3 0 R /Resources << /Font << /F1 << "
        "/Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
  }
  return pdfOfObjects(objects);
}

// A PDF as above in Helvetica with the given words at their baselines.
std::string pdfWithWords(const std::vector<Word>& words, int pages = 1, const std::string& catalogExtra = "") {
  std::string content = "BT\n";
  for (const auto& w : words) {
    content += "/F1 " + std::to_string(w.size) + " Tf 1 0 0 1 " + std::to_string(w.x) + " " + std::to_string(w.y) +
               " Tm (" + w.text + ") Tj\n";
  }
  content += "ET\n";
  return pdfWithContent(content, pages, catalogExtra);
}

// The non-empty lines the PDF reader reads from a page drawn by `content`.
std::vector<std::string> linesOfContent(const std::string& content) {
  auto r = readPdfText("inhalt.pdf", pdfWithContent(content));
  EXPECT_TRUE(r.ok()) << r.error->message;
  std::vector<std::string> lines;
  if (!r.ok()) return lines;
  for (const auto& b : r.document->blocks) {
    if (!b.text.empty()) lines.push_back(b.text);
  }
  return lines;
}

// Text drawn twice at nearly the same place reads once: a second pass 0.3 pt aside ("fake
// bold"), an invisible copy (render mode 3) laid over it a little off, also in a slightly smaller
// size (a text layer whose glyphs drift from the text's; the library joins such copies into one
// word). Letters and words that repeat side by side or on the next line, even set tightly, are
// no copies.
TEST(PdfReader, ReadsTextDrawnTwiceOnce) {
  auto copies = [](const std::string& text, double size, double x, double y, const std::string& copy) {
    auto at = [&](double cx, double cy, double csize) {
      return "/F1 " + std::to_string(csize) + " Tf 1 0 0 1 " + std::to_string(cx) + " " + std::to_string(cy) + " Tm (" +
             text + ") Tj\n";
    };
    std::string out = "BT 0 Tr " + at(x, y, size);
    if (copy == "bold") out += at(x + 0.3, y, size);
    if (copy == "layer") out += "3 Tr " + at(x + 0.4, y - 0.6, size);
    if (copy == "smaller layer") out += "3 Tr " + at(x + 0.4, y - 0.6, size * 0.96);
    return out + "ET\n";
  };
  const std::string rest = "BT /F1 10 Tf 1 0 0 1 100 700 Tm (Zahlbar sofort) Tj ET\n";
  for (const std::string copy : {"bold", "layer", "smaller layer"}) {
    SCOPED_TRACE(copy);
    const std::string content = copies("Elektro Kaminski OHG", 14, 300, 900, copy) +
                                copies("Summe netto 1.100,00", 10, 100, 850, copy) +
                                copies("Stk 11 Halle", 10, 100, 800, copy) + rest;
    EXPECT_EQ(linesOfContent(content), (std::vector<std::string>{"Elektro Kaminski OHG", "Summe netto 1.100,00",
                                                                 "Stk 11 Halle", "Zahlbar sofort"}));
  }
  // Of a text and its shadow (drawn before or after it, 1.2 pt right and 0.6 pt below), the
  // text's place counts.
  // The address beside the invoice's data, lines 4 pt apart: each line keeps its words.
  const std::vector<Word> page = {
      {56.7, 684, 10, "Logistik Nord GmbH & Co. KG"}, {56.7, 672, 10, "Containerweg 90"},
      {56.7, 660, 10, "21129 Hamburg"},      {360, 700, 8.5, "Rechnungsnummer:"}, {450, 700, 8.5, "AR-2027-7301"},
      {360, 688, 8.5, "Rechnungsdatum:"},     {450, 688, 8.5, "16.01.2027"},      {360, 676, 8.5, "Kundennummer:"},
      {450, 676, 8.5, "73158"},               {360, 664, 8.5, "Lieferdatum:"},    {450, 664, 8.5, "08.01.2027"}};
  auto linesOf = [&](int shadow) {
    std::string content = "BT ";
    for (const auto& w : page) {
      auto at = [&](double dx, double dy) {
        return "/F1 " + std::to_string(w.size) + " Tf 1 0 0 1 " + std::to_string(w.x + dx) + " " +
               std::to_string(w.y - dy) + " Tm (" + w.text + ") Tj\n";
      };
      content += shadow == 0 ? at(0, 0) : shadow == 1 ? at(0, 0) + at(1.2, 0.6) : at(1.2, 0.6) + at(0, 0);
    }
    return linesOfContent(content + "ET\n");
  };
  EXPECT_EQ(linesOf(1), linesOf(0));
  EXPECT_EQ(linesOf(2), linesOf(0));
  // An accent drawn over its letter, after it or before it (as TeX sets accents), is no copy:
  // the word stays one, the letter and its accent composed.
  const std::string accent =
      "BT /F1 10 Tf 1 0 0 1 100 900 Tm (Gro) Tj 1 0 0 1 111.5 900 Tm (\\310) Tj 1 0 0 1 116.12 900 Tm (\\373e) Tj "
      "1 0 0 1 100 880 Tm (Zeile zwei) Tj 1 0 0 1 100 860 Tm (Zeile drei) Tj ET\n";
  EXPECT_EQ(linesOfContent(accent), (std::vector<std::string>{"Größe", "Zeile zwei", "Zeile drei"}));
  // The accent drawn first, then its letter under it (as TeX sets an accent).
  const std::string accentFirst =
      "BT /F1 10 Tf 1 0 0 1 100 900 Tm (Gr) Tj 1 0 0 1 112.0 900 Tm (\\310) Tj 1 0 0 1 110.56 900 Tm (o) Tj "
      "1 0 0 1 116.12 900 Tm (\\373e) Tj 1 0 0 1 100 880 Tm (Zeile zwei) Tj 1 0 0 1 100 860 Tm (Zeile drei) Tj ET\n";
  EXPECT_EQ(linesOfContent(accentFirst), (std::vector<std::string>{"Größe", "Zeile zwei", "Zeile drei"}));
  // Repeats that are none: tightly set letters, the same word on two lines close together.
  const std::string tight =
      "BT /F1 10 Tf -0.9 Tc 1 0 0 1 100 900 Tm (Allee) Tj 1 0 0 1 130 900 Tm (111) Tj 0 Tc 1 0 0 1 100 891 Tm (Stk) Tj "
      "1 0 0 1 100 882 Tm (Stk) Tj 1 0 0 1 100 860 Tm (Ende) Tj ET\n";
  EXPECT_EQ(linesOfContent(tight), (std::vector<std::string>{"Allee 111", "Stk", "Stk", "Ende"}));
}

// A page stored in landscape and shown upright (/Rotate 90, its content drawn turned the other
// way) reads as it is shown: its top lines in the page header, its bottom line in the footer,
// the rest in the body, top to bottom.
TEST(PdfReader, ReadsAPageTurnedByItsRotationAsShown) {
  std::string content = "q 0 1 -1 0 800 0 cm BT /F1 10 Tf\n";
  const std::vector<std::pair<int, std::string>> lines = {
      {780, "Briefkopf"}, {730, "Absender"}, {600, "Rechnung"}, {120, "Summe"}, {20, "Seite 1 von 1"}};
  for (const auto& [y, text] : lines) content += "1 0 0 1 50 " + std::to_string(y) + " Tm (" + text + ") Tj\n";
  content += "ET Q\n";
  auto r = readPdfText("quer.pdf", pdfWithContent(content, 1, "", "/MediaBox [0 0 800 500] /Rotate 90"));
  ASSERT_TRUE(r.ok()) << r.error->message;
  std::vector<std::string> read;
  for (const auto& b : r.document->blocks) {
    if (!b.text.empty()) read.push_back(b.area + ":" + b.text);
  }
  EXPECT_EQ(read, (std::vector<std::string>{"header:Briefkopf", "header:Absender", "body:Rechnung", "body:Summe",
                                            "footer:Seite 1 von 1"}));
}

// Readable text, but one or two lines only: too little for an invoice, and not for want of a
// text layer (a scan's message would mislead).
TEST(PdfReader, RefusesTooLittleText) {
  auto twoLines = readPdfText("kurz.pdf", pdfWithWords({{100, 900, 10, "Invoice-ID: R-1"}, {100, 880, 10, "Total: 238 EUR"}}));
  ASSERT_FALSE(twoLines.ok());
  EXPECT_EQ(twoLines.error->ruleId, "FILE-PDF");
  EXPECT_EQ(twoLines.error->message,
            "Diese PDF-Datei enthält nur zwei Textzeilen, zu wenig für eine Rechnung. Bitte die Rechnung als Word- "
            "oder Excel-Datei verwenden.");
}

// Words join the first line from the top whose baseline lies within half their height (at
// least 2 pt); within a line they read from left to right.
TEST(PdfReader, GroupsWordsIntoLinesByBaseline) {
  auto r = readPdfText("zeilen.pdf", pdfWithWords({{300, 900, 10, "Beta"},
                                                    {100, 901, 10, "Alpha"},
                                                    {100, 880, 10, "Gamma"},
                                                    {300, 878.5, 1, "delta"},
                                                    {100, 850, 10, "Epsilon"},
                                                    {300, 846, 10, "Zeta"},
                                                    {100, 800, 10, "Eta"}}));
  ASSERT_TRUE(r.ok()) << r.error->message;
  std::vector<std::string> lines;
  for (const auto& b : r.document->blocks) {
    if (!b.text.empty()) lines.push_back(b.text);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"Alpha\tBeta", "Gamma\tdelta", "Epsilon\tZeta", "Eta"}));
}

// Two words that the PDF sets apart, even by little more than a tenth of the font size (a label
// clipped at its cell's edge right before the value of the next cell in a sheet's PDF), are two
// words of the line; words with a wider gap are set apart by a tab.
TEST(PdfReader, NarrowGapBetweenWordsIsASpace) {
  // "Nummer" in Helvetica 10 pt is 38.33 pt wide.
  for (const auto& [gap, expected] : std::vector<std::pair<double, std::string>>{
           {1.2, "Nummer RE-7"}, {4.0, "Nummer RE-7"}, {30.0, "Nummer\tRE-7"}}) {
    auto r = readPdfText("luecke.pdf", pdfWithWords({{100, 900, 10, "Nummer"}, {100 + 38.33 + gap, 900, 10, "RE-7"},
                                                      {100, 880, 10, "Rechnung an Muster GmbH"},
                                                      {100, 860, 10, "Summe 10,00 EUR"}}));
    ASSERT_TRUE(r.ok()) << r.error->message;
    ASSERT_FALSE(r.document->blocks.empty());
    EXPECT_EQ(r.document->blocks.front().text, expected) << gap;
  }
}

// The recipient's address set high on the first page, its first line in the page's top tenth
// (the header by position) and the rest under it, after an empty line under the sender's line:
// the empty line stays above the address, so the address reads as one.
TEST(PdfReader, AddressReachingFromTheHeaderIntoTheBody) {
  auto r = readPdfText("hoch.pdf", pdfWithWords({{100, 930, 9, "Holzbau Wendel KG, Tannenweg 4, 78050 Villingen"},
                                                  {100, 909, 9, "Praxis Dr. Ahrens"},
                                                  {100, 899, 9, "Bickenstrasse 12"},
                                                  {100, 889, 9, "78050 Villingen"},
                                                  {100, 850, 12, "Rechnung"},
                                                  {100, 820, 9, "Rechnungsnummer: HW-204"},
                                                  {100, 808, 9, "Rechnungsdatum: 04.01.2027"}}));
  ASSERT_TRUE(r.ok());
  Recognition rec = recognizeInvoice(*r.document);
  auto value = [&](const std::string& key) {
    auto it = rec.fields.find(key);
    return it == rec.fields.end() ? std::string() : it->second.value;
  };
  EXPECT_EQ(value("buyer.name"), "Praxis Dr. Ahrens");
  EXPECT_EQ(value("buyer.street"), "Bickenstrasse 12");
  EXPECT_EQ(value("buyer.postCode"), "78050");
}

// An empty line between two blocks of text becomes an empty block (the blocks' boundary). Where
// the glyph boxes are taller than the line spacing (as in PDFs exported from office programs), an
// empty line lies less than two box heights below the text: the step against that of the
// neighbouring lines tells it. Text evenly spaced, and the lines of two columns set side by side
// (closer than a line), have none.
TEST(PdfReader, FindsEmptyLinesByTheLineSpacing) {
  auto linesOf = [](const std::vector<double>& baselines) {
    std::vector<Word> words;
    for (std::size_t i = 0; i < baselines.size(); ++i) words.push_back({100, baselines[i], 12, "L" + std::to_string(i)});
    auto r = readPdfText("abstand.pdf", pdfWithWords(words));
    EXPECT_TRUE(r.ok());
    std::string out;
    if (!r.ok()) return out;
    for (const auto& b : r.document->blocks) out += b.text.empty() ? "_ " : b.text + " ";
    return out;
  };
  struct Case {
    std::vector<double> baselines;
    std::string lines;
  };
  const std::vector<Case> cases = {
      // Lines 9 pt apart, one empty line of 9 pt between the second and third.
      {{900, 891, 873, 864, 855}, "L0 L1 _ L2 L3 L4 "},
      // The same step where every line is that far apart: no empty line.
      {{900, 882, 864, 846, 828}, "L0 L1 L2 L3 L4 "},
      // A step of 18 pt between lines 9 pt apart on one side only (a block boundary) is one too.
      {{900, 891, 882, 864, 846, 828}, "L0 L1 L2 _ L3 L4 L5 "},
      // Two columns whose lines interleave: the small steps are no line spacing.
      {{900, 893, 882, 875, 864, 857}, "L0 L1 L2 L3 L4 L5 "},
      // Far apart, more than twice the glyph box: empty whatever the spacing.
      {{900, 870, 840, 810}, "L0 _ L1 _ L2 _ L3 "},
  };
  for (const auto& c : cases) EXPECT_EQ(linesOf(c.baselines), c.lines) << c.lines;
}

// A PDF of 1000 x 1000 pt pages, each drawn by its content stream, in Helvetica as /F1.
std::string pdfWithPages(const std::vector<std::vector<Word>>& pages) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (const auto& words : pages) {
    std::string content = "BT\n";
    for (const auto& w : words) {
      content += "/F1 " + std::to_string(w.size) + " Tf 1 0 0 1 " + std::to_string(w.x) + " " +
                 std::to_string(w.y) + " Tm (" + w.text + ") Tj\n";
    }
    content += "ET\n";
    const std::size_t stream = objects.size() + 1;
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    kids += std::to_string(objects.size() + 1) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1000] /Contents " + std::to_string(stream) +
                      " 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  return pdfOfObjects(objects);
}

// Of a document of several pages only what repeats at the same place at the top or foot of the
// pages, and the page numbers, is page head or foot: the items at the top of a later page and at
// the foot of an earlier one are text of their page, read in its place (not before the first
// page's text, where they would stand for the sender's data), and so is the first page's text
// under the head repeated and the last page's over the foot; a line repeated just above the bottom
// tenth (a footer in a larger margin) is page foot too. A page of its own keeps its top and foot
// as head and foot.
TEST(PdfReader, PageHeadsAndFeetAreWhatRepeatsOnThePages) {
  const std::vector<std::vector<Word>> pages = {
      {{100, 960, 10, "Muster GmbH - Hafenweg 2"},
       {100, 945, 10, "Kunde AG"},
       {100, 500, 10, "Rechnung 17"},
       {100, 480, 10, "Pos Text Betrag"},
       {100, 170, 10, "0 Anfahrt 10,00"},
       {100, 150, 8, "Amtsgericht Hamburg HRB 1"},
       {100, 60, 10, "1 Wartung 120,00"},
       {100, 40, 8, "Bank IBAN DE02"},
       {800, 40, 8, "Seite 1 von 3"}},
      {{100, 960, 10, "Muster GmbH - Hafenweg 2"},
       {100, 940, 10, "Pos Text Betrag"},
       {100, 930, 10, "Uebertrag von Seite 1 120,00"},
       {100, 910, 10, "2 Kabel 9,90"},
       {100, 500, 10, "3 Montage 85,00"},
       {100, 150, 8, "Amtsgericht Hamburg HRB 1"},
       {100, 40, 8, "Bank IBAN DE02"},
       {800, 40, 8, "Seite 2 von 3"}},
      {{100, 960, 10, "Muster GmbH - Hafenweg 2"},
       {100, 940, 10, "Summe 214,90"},
       {100, 500, 10, "Zahlbar sofort"},
       {100, 150, 8, "Amtsgericht Hamburg HRB 1"},
       {100, 60, 10, "Seitenende"},
       {800, 40, 8, "- 3 -"},
       {100, 25, 8, "USt-IdNr. DE123"}}};
  auto r = readPdfText("seiten.pdf", pdfWithPages(pages));
  ASSERT_TRUE(r.ok()) << r.error->message;
  std::map<std::pair<int, std::string>, std::string> areas;
  for (const auto& b : r.document->blocks) {
    if (!b.text.empty()) areas[{static_cast<int>(b.page.value_or(0)), b.text}] = b.area;
  }
  const struct {
    int page;
    std::string text, area;
  } cases[] = {
      {1, "Muster GmbH - Hafenweg 2", "header"}, {2, "Muster GmbH - Hafenweg 2", "header"},
      {3, "Muster GmbH - Hafenweg 2", "header"}, {1, "1 Wartung 120,00", "body"},
      // The table's head repeated over the rest of its rows is read with them.
      {1, "Pos Text Betrag", "body"},             {2, "Pos Text Betrag", "body"},
      {2, "Uebertrag von Seite 1 120,00", "body"}, {2, "2 Kabel 9,90", "body"},
      {3, "Summe 214,90", "body"},                {1, "Bank IBAN DE02\tSeite 1 von 3", "footer"},
      {2, "Bank IBAN DE02\tSeite 2 von 3", "footer"}, {3, "- 3 -", "footer"},
      // Under the head repeated on every page, the first page's own text; over the foot, the
      // last page's. The foot of the last page under its page number is its foot, as on a page
      // of its own.
      {1, "Kunde AG", "body"}, {3, "Seitenende", "body"}, {3, "USt-IdNr. DE123", "footer"},
      // Above the bottom tenth (a larger margin) only what repeats is page foot.
      {1, "0 Anfahrt 10,00", "body"}, {1, "Amtsgericht Hamburg HRB 1", "footer"},
      {2, "Amtsgericht Hamburg HRB 1", "footer"}, {3, "Amtsgericht Hamburg HRB 1", "footer"},
  };
  for (const auto& c : cases) {
    auto at = areas.find({c.page, c.text});
    ASSERT_NE(at, areas.end()) << c.page << " " << c.text;
    EXPECT_EQ(at->second, c.area) << c.page << " " << c.text;
  }
  auto one = readPdfText("eine.pdf", pdfWithPages({pages[1]}));
  ASSERT_TRUE(one.ok());
  for (const auto& b : one.document->blocks) {
    if (b.text == "2 Kabel 9,90") {
      EXPECT_EQ(b.area, "header");
    }
  }
}

// Each page's head stands before its own text in the grid, the head of a later page after the
// text of the page before: an address that starts in the first page's head (and stands at the
// same place on the next page, as on a cover letter and the invoice after it) runs on into the
// first page's text, not into the next page's head.
TEST(PdfReader, PageHeadsStandBeforeTheirOwnPagesText) {
  const std::vector<Word> page = {{100, 960, 10, "Muster GmbH - Hafenweg 2"},
                                  {100, 948, 10, "Kunde AG"},
                                  {100, 936, 10, "Ring 5"},
                                  {100, 924, 10, "12345 Ort"},
                                  {100, 500, 10, "Text"}};
  auto r = readPdfText("zwei.pdf", pdfWithPages({page, page}));
  ASSERT_TRUE(r.ok()) << r.error->message;
  std::vector<std::pair<double, std::string>> order;
  for (const auto& item : toGrid(*r.document)) order.emplace_back(item.page.value_or(0), item.text);
  const std::vector<std::pair<double, std::string>> expected = {
      {1, "Muster GmbH - Hafenweg 2"}, {1, "Kunde AG"}, {1, "Ring 5"}, {1, "12345 Ort"}, {1, "Text"},
      {2, "Muster GmbH - Hafenweg 2"}, {2, "Kunde AG"}, {2, "Ring 5"}, {2, "12345 Ort"}, {2, "Text"}};
  EXPECT_EQ(order, expected);
}

// A document with an output intent (every PDF/A file) reads the same text: the reader hides the
// intent from the PDF library, whose colour set-up text needs nothing of, without moving a byte.
TEST(PdfReader, OutputIntentLeavesTheTextAsItIs) {
  const std::vector<Word> words = {{100, 900, 10, "Rechnung"}, {300, 900, 10, "Nr. 17"}, {100, 850, 10, "Summe"}};
  const std::vector<std::string> expected = {"Rechnung\tNr. 17", "Summe"};
  for (const std::string& extra : {std::string(), std::string(" /OutputIntents [<< /S /GTS_PDFA1 >>]"),
                                   std::string("/OutputIntents[<</S/GTS_PDFA1/DestOutputProfile 9 0 R>>]"),
                                   std::string(" /OutputIntentsOther 1 /OutputIntents [] /Title (/OutputIntents)")}) {
    auto r = readPdfText("intent.pdf", pdfWithWords(words, 2, extra));
    ASSERT_TRUE(r.ok()) << extra << ": " << r.error->message;
    std::vector<std::string> lines;
    for (const auto& b : r.document->blocks) {
      if (!b.text.empty() && b.page == 2) lines.push_back(b.text);
    }
    EXPECT_EQ(lines, expected) << extra;
  }
}

// A one-page PDF (1000 x 1000 pt) of a content stream in Helvetica whose codes map to Unicode by
// the character pairs `chars` (codes 5 to 255 map to themselves).
std::string pdfWithCMap(const std::string& content, const std::string& chars) {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Id def "
      "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfrange <05> <FF> <0005> endbfrange " +
      chars + " endcmap CMapName currentdict /CMap defineresource pop end end\n";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1000] /Contents 3 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
      "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "endstream"};
  return pdfOfObjects(objects);
}

// Control characters drawn as invisible glyphs between words (tab, carriage return) are spaces:
// a line's tabs stand only for the gaps between its pieces, which make the grid's columns.
TEST(PdfReader, ControlCharactersInTextAreSpaces) {
  // Code 1 of the font stands for tab, carriage return, space and no-break space, as a word
  // processor's export writes them.
  const std::string content =
      "BT /F1 10 Tf 1 0 0 1 100 900 Tm (Acme\\001GmbH) Tj 1 0 0 1 100 880 Tm (IBAN:\\001DE02) Tj "
      "1 0 0 1 100 860 Tm (Zeile drei) Tj ET\n";
  auto r = readPdfText("steuerzeichen.pdf", pdfWithCMap(content, "1 beginbfchar <01> <0009000D002000A0> endbfchar"));
  ASSERT_TRUE(r.ok()) << r.error->message;
  std::vector<std::string> lines;
  for (const auto& b : r.document->blocks) {
    if (!b.text.empty()) lines.push_back(b.text);
  }
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& l : lines) EXPECT_EQ(l.find_first_of("\t\r"), std::string::npos) << l;
  auto grid = toGrid(*r.document);
  ASSERT_GE(grid.size(), 2u);
  EXPECT_EQ(normalizeText(grid[0].text), "Acme GmbH");
  EXPECT_EQ(normalizeText(grid[1].text), "IBAN: DE02");
}

// Accents drawn apart from their letters (TeX without T1 fonts): the letter and the combining
// mark after it are the one letter, as the rest of the document writes it ("Fröhlich", not
// "Fro" + U+0308 + "hlich"); a dotless i under a diaeresis is "ï". Marks no letter takes stay.
TEST(PdfReader, AccentsDrawnApartJoinTheirLetter) {
  const std::string content =
      "BT /F1 10 Tf 1 0 0 1 100 900 Tm (Fro\\001hlich & So\\001hne) Tj 1 0 0 1 100 880 Tm (Stra\\337e Mu\\001nchen) Tj "
      "1 0 0 1 100 860 Tm (Na\\003ve Cafe\\002 x\\001) Tj ET\n";
  auto r = readPdfText("akzente.pdf",
                       pdfWithCMap(content, "3 beginbfchar <01> <0308> <02> <0301> <03> <01310308> endbfchar"));
  ASSERT_TRUE(r.ok()) << r.error->message;
  std::vector<std::string> lines;
  for (const auto& b : r.document->blocks) {
    if (!b.text.empty()) lines.push_back(b.text);
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Fröhlich & Söhne");
  EXPECT_EQ(lines[1], "Straße München");
  EXPECT_EQ(lines[2], "Naïve Café x\u0308");
}

// TeX's bitmap fonts name their glyphs by code only, which reads as Latin-1: "ß" comes as "ÿ",
// the euro as "¿", the dashes as control codes. After a small letter "ÿ" is "ß", "¿" alone or
// after a digit is "€"; elsewhere (a Spanish question) they stay.
TEST(PdfReader, CodesOfTexBitmapFontsAreTheirLetters) {
  const std::string content =
      "BT /F1 10 Tf 1 0 0 1 100 900 Tm (Stra\\001e 5, Gr\\366\\001e 2) Tj 1 0 0 1 100 880 Tm (1.234,56 \\002 und 7\\002) Tj "
      "1 0 0 1 100 860 Tm (01.12. \\003 31.12.2026 \\002Qu\\351? A\\001) Tj ET\n";
  auto r = readPdfText("tex.pdf", pdfWithCMap(content, "3 beginbfchar <01> <00FF> <02> <00BF> <03> <0015> endbfchar"));
  ASSERT_TRUE(r.ok()) << r.error->message;
  std::vector<std::string> lines;
  for (const auto& b : r.document->blocks) {
    if (!b.text.empty()) lines.push_back(b.text);
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Straße 5, Größe 2");
  EXPECT_EQ(lines[1], "1.234,56 € und 7€");
  EXPECT_EQ(lines[2], "01.12. – 31.12.2026 ¿Qué? Aÿ");
}

// Many text pieces: a page of 5,000 words is grouped into its 50 lines (one sort and a sweep, not
// a comparison of every pair). A page that draws more than 8,000 pieces is refused before the
// PDF library lays it out (its layout time grows with the square of the pieces).
TEST(PdfReader, GroupsManyPiecesAndBoundsTheirNumber) {
  auto grid = [](int count) {
    std::vector<Word> words;
    for (int i = 0; i < count; ++i) {
      words.push_back({10.0 + (i % 100) * 9.8, 980.0 - (i / 100) * 9.5, 3, "w" + std::to_string(i % 10)});
    }
    return words;
  };
  auto page = readPdfText("viele.pdf", pdfWithWords(grid(5000), 3));
  ASSERT_TRUE(page.ok()) << page.error->message;
  std::size_t lines = 0, spans = 0;
  for (const auto& b : page.document->blocks) {
    if (b.text.empty()) continue;
    ++lines;
    spans += b.spans.size();
  }
  EXPECT_EQ(lines, 150u);
  EXPECT_EQ(spans, 15000u);

  auto many = readPdfText("zu-viele.pdf", pdfWithWords(grid(8001)));
  ASSERT_FALSE(many.ok());
  EXPECT_EQ(many.error->ruleId, "FILE-SIZE");
  EXPECT_EQ(many.error->message, "Die PDF-Datei enthält zu viele Textstücke für eine Rechnung.");
}

// The pieces are counted from the streams themselves: every string of the text operators, a
// form's strings once for every time a form is drawn; strings outside text operators, image
// streams and comments do not count.
TEST(PdfReader, CountsTextPiecesBeforeLayout) {
  auto object = [](int n, const std::string& dict, const std::string& content) {
    return std::to_string(n) + " 0 obj\n<< " + dict + " /Length " + std::to_string(content.size()) +
           " >>\nstream\n" + content + "\nendstream\nendobj\n";
  };
  const std::string page = object(1, "", "BT (a) Tj [(b) -5 (c)] TJ (d) ' 1 2 (e) \" ET % (x) Tj\n/Tag (y) BDC EMC");
  EXPECT_EQ(estimateTextPieces(page, 1000).total, 5u);
  const std::string image = object(2, "/Subtype /Image", "(a) Tj (b) Tj");
  EXPECT_EQ(estimateTextPieces(page + image, 1000).total, 5u);
  std::string form = "BT";
  for (int i = 0; i < 10; ++i) form += " (w) Tj";
  form += " ET";
  const std::string drawn = object(3, "/Type /XObject /Subtype /Form", form) + object(4, "", "/X1 Do /X1 Do /X1 Do");
  TextPieces pieces = estimateTextPieces(drawn, 1000);
  EXPECT_EQ(pieces.total, 30u);
  EXPECT_EQ(pieces.mostInOne, 30u);
}

// Documents handed over as JSON are checked record by record.
TEST(SourceDocumentJson, ValidatesAndRoundTrips) {
  auto ok = parseSourceDocument(Json::parse(
      R"({"schema":"quittel-document/1","source":"word","blocks":[{"id":"a","text":"Hallo","area":"body","order":0,"x":1.5}]})"));
  ASSERT_TRUE(ok.ok());
  Json back = toJson(*ok.document);
  EXPECT_EQ(back["blocks"][0]["x"], 1.5);
  EXPECT_TRUE(parseSourceDocument(back).ok());
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {R"([])", "Unbekanntes Dokumentformat."},
      {R"({"schema":"quittel-document/2","source":"word","blocks":[]})", "Unbekanntes Dokumentformat."},
      {R"({"schema":"quittel-document/1","source":"odt","blocks":[]})", "Unbekannte Dokumentquelle."},
      {R"({"schema":"quittel-document/1","source":"word","blocks":{}})", "Dokumentinhalt ist beschädigt."},
      {R"({"schema":"quittel-document/1","source":"word","blocks":[]})", "Das Dokument enthält keinen Text."},
      {R"({"schema":"quittel-document/1","source":"word","blocks":[{"id":"a","text":"x","area":"side","order":0}]})",
       "Ein Absatz des Dokuments ist beschädigt."},
      {R"({"schema":"quittel-document/1","source":"word","blocks":[{"id":"a","text":"x","area":"body","order":0,"row":"1"}]})",
       "Ein Absatz des Dokuments ist beschädigt."},
      {R"({"schema":"quittel-document/1","source":"excel","cells":[{"id":"a","sheet":"s","text":"x","row":1,"col":1,"value":[]}]})",
       "Eine Zelle des Dokuments ist beschädigt."},
      {R"({"schema":"quittel-document/1","source":"excel","cells":[{"id":"a","sheet":"s","text":"x","row":1,"col":1,"date":5}]})",
       "Eine Zelle des Dokuments ist beschädigt."},
  };
  for (const auto& c : cases) {
    auto r = parseSourceDocument(Json::parse(c.json));
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error->ruleId, "DOC-INVALID");
    EXPECT_EQ(r.error->message, c.message) << c.json;
  }
  Json tooLong = Json::parse(R"({"schema":"quittel-document/1","source":"word","blocks":[{"id":"a","area":"body","order":0}]})");
  tooLong["blocks"][0]["text"] = std::string(5001, 'a');
  EXPECT_EQ(parseSourceDocument(tooLong).error->message, "Ein Absatz ist zu lang.");
  // 5000 characters outside the Basic Multilingual Plane are 10000 UTF-16 units.
  std::string emoji;
  for (int i = 0; i < 2501; ++i) emoji += "\xF0\x9F\x98\x80";
  tooLong["blocks"][0]["text"] = emoji;
  EXPECT_EQ(parseSourceDocument(tooLong).error->message, "Ein Absatz ist zu lang.");
  Json many = Json::parse(R"({"schema":"quittel-document/1","source":"excel","cells":[]})");
  for (int i = 0; i < 20001; ++i) many["cells"].push_back({{"id", "c"}, {"sheet", "s"}, {"text", "x"}, {"row", 1}, {"col", 1}});
  EXPECT_EQ(parseSourceDocument(many).error->message, "Das Dokument ist zu groß für eine Rechnung.");
}

// Normalisation turns special spaces and control characters into single spaces.
TEST(Grid, NormalisesTextAndSplitsTabs) {
  EXPECT_EQ(normalizeText("\xC2\xA0 a\x01\xE2\x80\xAF b \xE2\x80\x87"), "a b");
  // Invisible marks inside words go, a non-breaking hyphen is a hyphen.
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"Rechnungs\xC2\xADnummer", "Rechnungsnummer"},
           {"\xEF\xBB\xBFNetto\xE2\x80\x8B\xE2\x80\x8D" "betrag\xE2\x81\xA0", "Nettobetrag"},
           {"RE\xE2\x80\x91" "2027\xE2\x80\x90" "14", "RE-2027-14"},
           {"12,50 \xE2\x80\x93 3,00", "12,50 \xE2\x80\x93 3,00"}}) {
    EXPECT_EQ(normalizeText(in), out) << in;
  }
  SourceDocument doc;
  doc.source = "word";
  doc.blocks.push_back({"f", "Fuß", "footer", 0});
  doc.blocks.push_back({"b", "Links\t\tRechts", "body", 1});
  doc.blocks.push_back({"h", "Kopf", "header", 2});
  auto grid = toGrid(doc);
  ASSERT_EQ(grid.size(), 4u);
  EXPECT_EQ(grid[0].text, "Kopf");
  EXPECT_EQ(grid[1].id, "b#0");
  EXPECT_EQ(grid[2].id, "b#2");
  EXPECT_EQ(grid[2].gx, 2);
  EXPECT_EQ(grid[3].text, "Fuß");
  EXPECT_EQ(grid[3].gy, 2);
}

}  // namespace
}  // namespace quittel::recognition
