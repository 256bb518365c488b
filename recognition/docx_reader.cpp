/*
 * Turns the bytes of a Word file into a SourceDocument of positioned text blocks. readDocx unpacks
 * the parts it needs, loads list definitions and style numbering, then hands headers, footers and
 * body as stories to one DocxBuilder. A story is walked down through tables and paragraphs, while
 * text boxes met on the way are set aside and read as stories of their own. The builder carries
 * counters, list numbers, the text budget and the stories already read from call to call, so the
 * order of the readStory calls decides block ids and order.
 */
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

#include "recognition/readers.hpp"
#include "recognition/regex.hpp"
#include "recognition/xml_tree.hpp"
#include "recognition/zip_reader.hpp"

namespace quittel::recognition {

namespace {

using xml::Element;

bool wordNamespace(const std::string& ns) {
  return ns == xml::kWordNamespace || ns == "http://purl.oclc.org/ooxml/wordprocessingml/main";
}

// Word's automatic numbering of paragraphs ("1." before an item set with tabs): the numbers the
// program shows, which the text itself does not hold. Bullets add nothing.
class ListNumbers {
 public:
  // The defaults stand for what a definition leaves out: counting from 1, in digits, followed by a
  // tab. The text is a pattern such as "%1.%2.", in which %1 is the number of level 0.
  struct Level {
    long start = 1;
    std::string format = "decimal";
    std::string text;
    std::string suffix = "\t";
  };

  // Works in two passes, the abstract definitions first and then the num elements that refer to
  // them by id, so their order in the part does not matter. A num whose definition is unknown is
  // left out, and its paragraphs then get no number.
  void read(const Element& numbering) {
    std::map<std::string, std::map<long, Level>> abstracts;
    for (const auto& a : numbering.children) {
      if (a->name != "abstractNum" || abstracts.size() > 1000) continue;
      auto id = a->attr("abstractNumId");
      if (!id) continue;
      auto& levels = abstracts[*id];
      for (const auto& l : a->children) {
        if (l->name != "lvl") continue;
        long ilvl = std::strtol(l->attr("ilvl").value_or("0").c_str(), nullptr, 10);
        if (ilvl < 0 || ilvl > 8) continue;
        Level level;
        if (const Element* e = l->child("start")) level.start = std::strtol(e->attr("val").value_or("1").c_str(), nullptr, 10);
        if (const Element* e = l->child("numFmt")) level.format = e->attr("val").value_or("decimal");
        if (const Element* e = l->child("lvlText")) level.text = e->attr("val").value_or("");
        if (const Element* e = l->child("suff")) {
          auto v = e->attr("val").value_or("tab");
          level.suffix = v == "space" ? " " : v == "nothing" ? "" : "\t";
        }
        levels[ilvl] = level;
      }
    }
    for (const auto& n : numbering.children) {
      if (n->name != "num" || lists_.size() > 1000) continue;
      auto id = n->attr("numId");
      const Element* abstractId = n->child("abstractNumId");
      if (!id || !abstractId) continue;
      auto a = abstracts.find(abstractId->attr("val").value_or(""));
      if (a == abstracts.end()) continue;
      List list;
      // The list takes a copy, because the start overrides below change it and other lists may use
      // the same definition.
      list.levels = a->second;
      for (const auto& o : n->children) {
        if (o->name != "lvlOverride") continue;
        long ilvl = std::strtol(o->attr("ilvl").value_or("0").c_str(), nullptr, 10);
        // Without the count check, operator[] would make up a level that the definition does not
        // have.
        if (const Element* so = o->child("startOverride"); so && list.levels.count(ilvl)) {
          list.levels[ilvl].start = std::strtol(so->attr("val").value_or("1").c_str(), nullptr, 10);
        }
      }
      lists_[*id] = std::move(list);
    }
  }

  // The number shown before a paragraph with these numbering properties, with its suffix.
  std::string next(const Element* numPr) {
    // A paragraph without numbering, or with an unknown list or level, gets an empty string and
    // moves no counter.
    if (!numPr) return "";
    const Element* idElement = numPr->child("numId");
    if (!idElement) return "";
    auto it = lists_.find(idElement->attr("val").value_or(""));
    if (it == lists_.end()) return "";
    List& list = it->second;
    long ilvl = 0;
    if (const Element* l = numPr->child("ilvl")) ilvl = std::strtol(l->attr("val").value_or("0").c_str(), nullptr, 10);
    if (ilvl < 0 || ilvl > 8 || !list.levels.count(ilvl)) return "";
    // The level counts on; the levels under it start again.
    list.counts[ilvl] = list.counts.count(ilvl) ? list.counts[ilvl] + 1 : list.levels[ilvl].start;
    // After 1, 1.1 and 1.2 the next paragraph of level 0 becomes 2, and the one below it 2.1,
    // because the count of level 1 was erased.
    for (long deeper = ilvl + 1; deeper <= 8; ++deeper) list.counts.erase(deeper);
    const Level& level = list.levels[ilvl];
    // Comes after the counting, so numbered levels below a bullet start again too.
    if (level.format == "bullet" || level.format == "none") return "";
    std::string out;
    // With level 0 at 2 and level 1 at 3, both decimal, "%1.%2." becomes "2.3.". The size check
    // ends the filling of an overlong pattern.
    for (std::size_t i = 0; i < level.text.size() && out.size() < 64; ++i) {
      if (level.text[i] == '%' && i + 1 < level.text.size() && level.text[i + 1] >= '1' && level.text[i + 1] <= '9') {
        long at = level.text[i + 1] - '1';
        // A level that no paragraph has used yet shows its start value but does not begin to
        // count.
        long value = list.counts.count(at) ? list.counts[at] : (list.levels.count(at) ? list.levels[at].start : 1);
        out += shown(value, list.levels.count(at) ? list.levels[at].format : "decimal");
        ++i;
      } else {
        out += level.text[i];
      }
    }
    return out.empty() ? "" : out + level.suffix;
  }

 private:
  // A level missing from counts has not been used since its last restart, so its next paragraph
  // takes the start value.
  struct List {
    std::map<long, Level> levels;
    std::map<long, long> counts;
  };
  std::map<std::string, List> lists_;

  // Other formats, and values a format cannot show (0 as a letter, 4000 as a Roman numeral), come
  // out as digits. The upper bound also limits the letter form, which grows by one letter every 26
  // values.
  static std::string shown(long value, const std::string& format) {
    if (value < 0 || value > 100000) return std::to_string(value);
    if ((format == "lowerLetter" || format == "upperLetter") && value >= 1) {
      // Letters repeat after z: for 28, 27 / 26 + 1 gives two letters and 27 % 26 gives b, so
      // "bb".
      std::string s(static_cast<std::size_t>((value - 1) / 26 + 1), static_cast<char>('a' + (value - 1) % 26));
      if (format == "upperLetter") {
        for (char& c : s) c = static_cast<char>(c - 'a' + 'A');
      }
      return s;
    }
    if ((format == "lowerRoman" || format == "upperRoman") && value >= 1 && value < 4000) {
      // The subtractive pairs stand in order of size, so taking the largest fitting entry again
      // and again is enough: 14 gives x, then iv.
      static const std::pair<long, const char*> numerals[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                              {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                              {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"},
                                                              {1, "i"}};
      std::string s;
      for (const auto& [n, text] : numerals) {
        for (; value >= n; value -= n) s += text;
      }
      if (format == "upperRoman") {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      return s;
    }
    return std::to_string(value);
  }
};

// Reads the stories of one DOCX into blocks, in the numbering the recognition relies on.
class DocxBuilder {
 public:
  std::vector<TextBlock> blocks;
  bool overBudget = false;  // more text than one document may hold; reading stops
  // Must be filled before the first readStory, like styleNumbering, because paragraphs get their
  // numbers while they are read.
  ListNumbers numbers;
  // The numbering of paragraph styles ("Listennummer"), also through the styles they are based on.
  std::map<std::string, const Element*> styleNumbering;

  // Collects all paragraph styles before following basedOn, so a style may stand ahead of the one
  // it builds on. The resulting map points into the given tree, which must stay alive while
  // stories are read.
  void readStyles(const Element& styles) {
    std::map<std::string, const Element*> own;
    std::map<std::string, std::string> basedOn;
    for (const auto& st : styles.children) {
      if (st->name != "style" || st->attr("type") != std::optional<std::string>("paragraph") || own.size() > 5000) continue;
      auto id = st->attr("styleId");
      if (!id) continue;
      const Element* pPr = st->child("pPr");
      // A null entry means that the style exists without numbering of its own, and the search goes
      // on with its base.
      own[*id] = pPr ? pPr->child("numPr") : nullptr;
      if (const Element* b = st->child("basedOn")) basedOn[*id] = b->attr("val").value_or("");
    }
    for (const auto& [id, numPr] : own) {
      const Element* found = numPr;
      std::string at = id;
      // The nearest style with numbering wins; the depth limit ends a chain of styles that refer
      // to each other in a circle.
      for (int depth = 0; !found && depth < 10 && basedOn.count(at); ++depth) {
        at = basedOn[at];
        auto it = own.find(at);
        if (it == own.end()) break;
        found = it->second;
      }
      if (found) styleNumbering[id] = found;
    }
  }

  // Reads one story and the text boxes found in it; a repeat of an already read story is skipped.
  void readStory(const Element& root, const std::string& area) {
    std::vector<const Element*> boxes;
    readOne(root, area, boxes);
    // Boxes of a header or footer keep its area, so their text is not mistaken for a box of the
    // page body.
    std::string boxArea = area == "body" ? "textbox" : area;
    // Text boxes may contain text boxes; those are read after their own box.
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      std::vector<const Element*> nested;
      readOne(*boxes[i], boxArea, nested);
      boxes.insert(boxes.end(), nested.begin(), nested.end());
      if (boxes.size() > 10000) break;
    }
  }

 private:
  // The pieces count lives as long as the cell is read and gives its blocks their paraInCell, from
  // 0 on.
  struct Cell {
    double table, row, col;
    int pieces = 0;
  };

  // Counts repeats that are dropped as well, so ids stay distinct but may skip a number.
  int story_ = 0;
  int paragraph_ = 0;
  // Runs through the whole document, whereas paragraph_ starts again with each story.
  int tables_ = 0;
  double order_ = 0;
  std::set<std::pair<std::string, std::string>> seen_;
  // Blocks wait here until readOne knows whether their story is a repeat.
  std::vector<TextBlock> current_;

  TextBudget budget_;

  // Reaching kMaxItems ends the reading but keeps the blocks so far, whereas overBudget makes
  // readDocx refuse the document.
  bool full() const { return overBudget || blocks.size() + current_.size() >= kMaxItems; }

  // Reads a story completely, then compares its area and joined text with those before. A repeat
  // gives back the order numbers it used; otherwise its blocks are kept and an empty block,
  // "d2end" for story 2, closes it. Boxes found are handed back even from a repeat.
  void readOne(const Element& root, const std::string& area, std::vector<const Element*>& boxes) {
    ++story_;
    paragraph_ = 0;
    current_.clear();
    double orderBefore = order_;
    readChildren(root, area, nullptr, boxes);
    std::string full;
    for (const auto& b : current_) {
      full += b.text;
      full += '\n';
    }
    if (!seen_.insert({area, full}).second) {
      order_ = orderBefore;
      return;
    }
    for (auto& b : current_) {
      if (blocks.size() >= kMaxItems) return;
      // The budget is charged here and not while reading, so a header repeated in several parts
      // counts once.
      if (!budget_.take(b.text)) {
        overBudget = true;
        return;
      }
      blocks.push_back(std::move(b));
    }
    if (blocks.size() >= kMaxItems) return;
    TextBlock end;
    end.id = "d" + std::to_string(story_) + "end";
    end.area = area;
    end.order = order_++;
    blocks.push_back(std::move(end));
  }

  // The cell is null outside tables. Wrappers pass it on, so a paragraph inside a content control
  // still belongs to its cell.
  void readChildren(const Element& parent, const std::string& area, Cell* cell, std::vector<const Element*>& boxes) {
    for (const auto& child : parent.children) {
      if (full()) return;
      const std::string& n = child->name;
      if (n == "p") {
        readParagraph(*child, area, cell, boxes);
      } else if (n == "tbl") {
        readTable(*child, area, boxes);
      } else if (n == "sdt" || n == "sdtContent" || n == "customXml" || n == "ins" || n == "moveTo" ||
                 n == "smartTag") {
        // A tracked move's destination is the text's place now; its source (moveFrom) is left out.
        readChildren(*child, area, cell, boxes);
      }
    }
  }

  // Rows and cells may be wrapped in content controls or custom XML.
  static void findWrapped(const Element& parent, std::string_view name, std::vector<const Element*>& out) {
    // A found element is not searched further, which keeps the rows of a nested table out of the
    // outer one.
    for (const auto& child : parent.children) {
      if (child->name == name) {
        out.push_back(child.get());
      } else if (child->name == "sdt" || child->name == "sdtContent" || child->name == "customXml") {
        findWrapped(*child, name, out);
      }
    }
  }

  void readTable(const Element& table, const std::string& area, std::vector<const Element*>& boxes) {
    double number = ++tables_;
    std::vector<const Element*> rows;
    findWrapped(table, "tr", rows);
    // A cell's column is the first column of the table's grid it covers: cells merged across
    // columns (gridSpan) and grid columns left out at the row's start (gridBefore) move the cells
    // after them, so that every cell stands under the head of its column.
    auto count = [](const Element* parent, std::string_view pr, std::string_view name) {
      const Element* props = parent->child(pr);
      const Element* e = props ? props->child(name) : nullptr;
      long n = e ? std::strtol(e->attr("val").value_or("1").c_str(), nullptr, 10) : 1;
      // A missing, unreadable or out-of-range value counts as one column.
      return n >= 1 && n <= 64 ? static_cast<double>(n) : 1.0;
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
      std::vector<const Element*> cells;
      findWrapped(*rows[r], "tc", cells);
      const Element* trPr = rows[r]->child("trPr");
      // With a gridBefore of 1 and a first cell spanning 2 columns, the first cell gets column 2
      // and the next one column 4.
      double col = 1;
      if (trPr && trPr->child("gridBefore")) col += count(rows[r], "trPr", "gridBefore");
      for (std::size_t c = 0; c < cells.size(); ++c) {
        Cell cell{number, static_cast<double>(r + 1), col};
        readChildren(*cells[c], area, &cell, boxes);
        if (full()) return;
        col += count(cells[c], "tcPr", "gridSpan");
      }
    }
  }

  // A Word field runs as begin, instruction, separate, result, end. Fields nest, so text is hidden
  // while any open field is in its instruction, even the result of an inner one.
  struct FieldState {
    std::vector<bool> inCode;  // per open field: still in its instruction part
    bool hidden() const {
      for (bool b : inCode) {
        if (b) return true;
      }
      return false;
    }
  };

  // Enters every element not named here, such as runs and links. The field state is passed by
  // reference because the marks of one field usually sit in different runs.
  void paragraphText(const Element& e, std::string& out, FieldState& fields, std::vector<const Element*>& boxes) {
    for (const auto& child : e.children) {
      const std::string& n = child->name;
      if (n == "fldChar") {
        auto type = child->attr("fldCharType");
        if (type == "begin") {
          fields.inCode.push_back(true);
        } else if (type == "separate") {
          if (!fields.inCode.empty()) fields.inCode.back() = false;
        } else if (type == "end") {
          if (!fields.inCode.empty()) fields.inCode.pop_back();
        }
      } else if (n == "t") {
        if (!fields.hidden()) out += child->text;
      } else if (n == "tab" || n == "ptab") {
        // A tab of the text (an alignment tab of a header or footer too), in the transitional or
        // the strict namespace; tabs of other vocabularies in the paragraph are none.
        if (wordNamespace(child->ns) && !fields.hidden()) out += '\t';
      } else if (n == "br" || n == "cr") {
        if (!fields.hidden()) out += '\n';
      } else if (n == "noBreakHyphen") {
        if (!fields.hidden()) out += '-';
      } else if (n == "delText" || n == "instrText" || n == "pPr" || n == "rPr" || n == "Fallback" ||
                 n == "moveFrom") {
        // Entering pPr would add a tab for each tab stop it defines, and Fallback holds a second
        // form of content already given beside it.
        continue;
      } else if (n == "txbxContent") {
        boxes.push_back(child.get());
      } else {
        paragraphText(*child, out, fields, boxes);
      }
    }
  }

  void readParagraph(const Element& p, const std::string& area, Cell* cell, std::vector<const Element*>& boxes) {
    std::string text;
    if (const Element* pPr = p.child("pPr")) {
      const Element* numPr = pPr->child("numPr");
      // Numbering on the paragraph itself goes before that of its style, even when it names no
      // known list and so yields no number.
      if (!numPr) {
        if (const Element* style = pPr->child("pStyle")) {
          auto it = styleNumbering.find(style->attr("val").value_or(""));
          if (it != styleNumbering.end()) numPr = it->second;
        }
      }
      text = numbers.next(numPr);
    }
    FieldState fields;
    paragraphText(p, text, fields, boxes);
    std::size_t start = 0;
    // Each line break starts a new block, and the list number stays with the first: "1.", a tab
    // and "Beratung", then a break and "10 Std", give two blocks. An empty paragraph still gives
    // one empty block.
    while (true) {
      std::size_t nl = text.find('\n', start);
      std::string piece = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      if (full()) return;
      TextBlock b;
      // The number runs through the story, not the cell: "d3t1r2c1p7" is the seventh block of
      // story 3, in row 2 and column 1 of table 1.
      int number = ++paragraph_;
      std::string s = std::to_string(story_);
      if (cell) {
        b.id = "d" + s + "t" + fmt(cell->table) + "r" + fmt(cell->row) + "c" + fmt(cell->col) + "p" +
               std::to_string(number);
        b.table = cell->table;
        b.row = cell->row;
        b.col = cell->col;
        b.paraInCell = cell->pieces++;
      } else {
        b.id = "d" + s + "p" + std::to_string(number);
      }
      b.text = cutText(piece);
      b.area = area;
      b.order = order_++;
      current_.push_back(std::move(b));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }

  static std::string fmt(double d) { return std::to_string(static_cast<long long>(d)); }
};

}  // namespace

// Lists, styles, headers or footers that do not parse are passed over, but without a readable body
// the document is refused.
DocumentResult readDocx(std::string_view fileName, std::string_view bytes) {
  static const Regex partName(R"(^word/(document|header\d*|footer\d*|numbering|styles)\.xml$)");
  ZipResult zip = readZipParts(bytes, [](const std::string& name) { return partName.test(name); });
  if (!zip.ok()) return DocumentResult{std::nullopt, zip.error};
  auto document = zip.parts.find("word/document.xml");
  if (document == zip.parts.end()) {
    return DocumentResult::failure("FILE-DOCX", "Die Datei ist kein Word-Dokument (word/document.xml fehlt).");
  }
  DocxBuilder builder;
  if (auto numbering = zip.parts.find("word/numbering.xml"); numbering != zip.parts.end()) {
    // The tree may go at the end of this block, because read copies what it needs.
    if (auto parsed = xml::parseXmlSafely(numbering->second); parsed.root) builder.numbers.read(*parsed.root);
  }
  std::unique_ptr<Element> styles;  // the numbering of styles points into it
  if (auto part = zip.parts.find("word/styles.xml"); part != zip.parts.end()) {
    styles = xml::parseXmlSafely(part->second).root;
    if (styles) builder.readStyles(*styles);
  }
  static const Regex header(R"(^word/header\d*\.xml$)");
  static const Regex footer(R"(^word/footer\d*\.xml$)");
  for (const auto* kind : {&header, &footer}) {
    for (const auto& [name, text] : zip.parts) {
      if (!kind->test(name)) continue;
      auto parsed = xml::parseXmlSafely(text);
      if (!parsed.root) continue;
      builder.readStory(*parsed.root, kind == &header ? "header" : "footer");
    }
  }
  auto parsed = xml::parseXmlSafely(document->second);
  if (!parsed.root) return DocumentResult{std::nullopt, parsed.error};
  const Element* body = parsed.root->child("body");
  if (!body) return DocumentResult::failure("FILE-DOCX", "Das Word-Dokument enthält keinen Text.");
  builder.readStory(*body, "body");
  // Any story may have set the flag; from then on full() ends the reading of later ones at once.
  if (builder.overBudget) return tooMuchText();
  SourceDocument doc;
  doc.source = "docx";
  doc.fileName = std::string(fileName);
  doc.blocks = std::move(builder.blocks);
  return DocumentResult::success(std::move(doc));
}

}  // namespace quittel::recognition
