/*
 * Turns a SourceDocument into JSON and reads such JSON back with checks, and also measures and
 * cuts text in UTF-16 units. Writing leaves out unset optional fields instead of storing null, and
 * reading relies on that, since a null number, date or cell value makes it fail. Reading stops at
 * the first broken item with a failure result, so a caller gets either a whole document or an
 * error, not a partly filled one. Both directions share kDocumentSchema, so a change to the key
 * names or the schema has to be made in both.
 */
#include "recognition/document.hpp"

#include <cmath>
#include <set>

#include "util/utf8.hpp"

namespace quittel::recognition {

std::size_t textLength(std::string_view text) { return utf8::utf16Length(text); }

// Returns the longest run of whole characters from the start of the text that fits in n UTF-16
// units. The result can be shorter than n, because a character needing two units is dropped rather
// than split: "a😀b" with n = 2 gives "a", as the emoji would bring the count to 3.
std::string cutText(std::string_view text, std::size_t n) {
  if (text.size() <= n) return std::string(text);  // bytes >= UTF-16 units
  std::string out;
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    auto c = utf8::next(text, pos);
    if (!c) {
      // An undecodable byte is stepped over singly and counted as one unit, like U+FFFD. This
      // keeps the loop moving, while the append below still copies the original byte, not a
      // replacement character.
      pos = start + 1;
      c = 0xFFFD;
    }
    // Code points above U+FFFF take a surrogate pair in UTF-16, hence two units.
    std::size_t w = *c > 0xFFFF ? 2 : 1;
    if (units + w > n) break;
    units += w;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

DocumentResult tooMuchText() {
  return DocumentResult::failure("FILE-SIZE",
                                 "Die Datei enthält zu viel Text für eine Rechnung (mehr als 8 MB). Bitte nur die "
                                 "Rechnung selbst verwenden.");
}

// A cell without a value falls through to null. Numbers stay doubles here, unlike rows and
// columns, which go through number().
Json toJson(const CellValue& value) {
  if (std::holds_alternative<double>(value)) return std::get<double>(value);
  if (std::holds_alternative<std::string>(value)) return std::get<std::string>(value);
  if (std::holds_alternative<bool>(value)) return std::get<bool>(value);
  return nullptr;
}

namespace {

// Writes nothing when the value is unset, so the key is missing rather than null.
void putNumber(Json& j, const char* key, const std::optional<double>& v) {
  if (!v) return;
  double d = *v;
  // Whole numbers are stored as integers, so 12.0 becomes 12 while 12.5 stays a double. The limit
  // lies just below 2^53, where doubles still hold every integer exactly, and it keeps the cast
  // within int64 range. NaN fails the first test and infinity the second, so neither reaches the
  // cast.
  if (d == std::floor(d) && std::fabs(d) < 9e15) {
    j[key] = static_cast<std::int64_t>(d);
  } else {
    j[key] = d;
  }
}

Json number(double d) {
  if (d == std::floor(d) && std::fabs(d) < 9e15) return static_cast<std::int64_t>(d);
  return d;
}

}  // namespace

Json toJson(const SourceDocument& doc) {
  Json j = Json::object();
  j["schema"] = kDocumentSchema;
  j["source"] = doc.source;
  if (doc.fileName) j["fileName"] = *doc.fileName;
  // A document with neither blocks nor cells still gets an empty "blocks" list. With cells only,
  // the key is left out.
  if (!doc.blocks.empty() || doc.cells.empty()) {
    Json blocks = Json::array();
    for (const auto& b : doc.blocks) {
      Json o = Json::object();
      o["id"] = b.id;
      o["text"] = b.text;
      o["area"] = b.area;
      o["order"] = number(b.order);
      putNumber(o, "table", b.table);
      putNumber(o, "row", b.row);
      putNumber(o, "col", b.col);
      putNumber(o, "paraInCell", b.paraInCell);
      putNumber(o, "size", b.size);
      putNumber(o, "page", b.page);
      putNumber(o, "x", b.x);
      putNumber(o, "y", b.y);
      if (b.bold) o["bold"] = *b.bold;
      if (!b.spans.empty()) {
        Json spans = Json::array();
        for (const auto& s : b.spans) {
          Json sj = Json::object();
          sj["text"] = s.text;
          sj["x"] = number(s.x);
          sj["w"] = number(s.width);
          spans.push_back(std::move(sj));
        }
        o["spans"] = std::move(spans);
      }
      blocks.push_back(std::move(o));
    }
    j["blocks"] = std::move(blocks);
  }
  if (!doc.cells.empty()) {
    Json cells = Json::array();
    for (const auto& c : doc.cells) {
      Json o = Json::object();
      o["id"] = c.id;
      o["sheet"] = c.sheet;
      o["row"] = number(c.row);
      o["col"] = number(c.col);
      // An empty cell must omit the key, because parseSourceDocument rejects a null value.
      if (!std::holds_alternative<std::monostate>(c.value)) o["value"] = toJson(c.value);
      o["text"] = c.text;
      if (c.date) o["date"] = *c.date;
      if (c.merged) o["merged"] = *c.merged;
      if (c.bold) o["bold"] = *c.bold;
      if (c.percent) o["percent"] = *c.percent;
      cells.push_back(std::move(o));
    }
    j["cells"] = std::move(cells);
  }
  return j;
}

Json toJson(const DocumentError& error) {
  return Json{{"ruleId", error.ruleId}, {"severity", "fatal"}, {"fields", Json::array()}, {"message", error.message}};
}

namespace {

DocumentResult invalid(const char* message) { return DocumentResult::failure("DOC-INVALID", message); }

// Returns false only if the key is present but not a finite number. A missing key counts as fine
// and leaves out untouched, so a caller that requires the value must also test out itself.
bool optionalFinite(const Json& o, const char* key, std::optional<double>& out) {
  auto it = o.find(key);
  if (it == o.end()) return true;
  if (!it->is_number()) return false;
  double d = it->get<double>();
  if (!std::isfinite(d)) return false;
  out = d;
  return true;
}

}  // namespace

DocumentResult parseSourceDocument(const Json& value) {
  if (!value.is_object()) return invalid("Unbekanntes Dokumentformat.");
  auto schema = value.find("schema");
  // The order of the tests matters: the iterator may be dereferenced only after the end check, and
  // get<std::string>() throws on a non-string.
  if (schema == value.end() || !schema->is_string() || schema->get<std::string>() != kDocumentSchema) {
    return invalid("Unbekanntes Dokumentformat.");
  }
  static const std::set<std::string> sources = {"word", "excel", "docx", "xlsx", "csv", "pdf"};
  auto source = value.find("source");
  if (source == value.end() || !source->is_string() || !sources.count(source->get<std::string>())) {
    return invalid("Unbekannte Dokumentquelle.");
  }
  auto blocks = value.find("blocks");
  auto cells = value.find("cells");
  // An explicit null counts as present but not a list (the record never carries null).
  if ((blocks != value.end() && !blocks->is_array()) || (cells != value.end() && !cells->is_array())) {
    return invalid("Dokumentinhalt ist beschädigt.");
  }
  // A missing list counts as zero items, so the loops below never dereference its end iterator.
  std::size_t nBlocks = blocks != value.end() ? blocks->size() : 0;
  std::size_t nCells = cells != value.end() ? cells->size() : 0;
  if (nBlocks == 0 && nCells == 0) return invalid("Das Dokument enthält keinen Text.");
  // The limit applies to blocks and cells together, and is tested before any item is copied.
  if (nBlocks + nCells > kMaxItems) return invalid("Das Dokument ist zu groß für eine Rechnung.");

  SourceDocument doc;
  doc.source = source->get<std::string>();
  auto fileName = value.find("fileName");
  // A file name of the wrong type is ignored rather than failing the document.
  if (fileName != value.end() && fileName->is_string()) doc.fileName = fileName->get<std::string>();

  static const std::set<std::string> areas = {"body", "header", "footer", "textbox"};
  for (std::size_t i = 0; i < nBlocks; ++i) {
    const Json& b = (*blocks)[i];
    const char* broken = "Ein Absatz des Dokuments ist beschädigt.";
    if (!b.is_object()) return invalid(broken);
    auto id = b.find("id");
    auto text = b.find("text");
    auto area = b.find("area");
    auto order = b.find("order");
    if (id == b.end() || !id->is_string() || text == b.end() || !text->is_string() || area == b.end() ||
        !area->is_string() || !areas.count(area->get<std::string>()) || order == b.end() || !order->is_number()) {
      return invalid(broken);
    }
    TextBlock block;
    block.id = id->get<std::string>();
    block.text = text->get<std::string>();
    block.area = area->get<std::string>();
    block.order = order->get<double>();
    if (!optionalFinite(b, "table", block.table) || !optionalFinite(b, "row", block.row) ||
        !optionalFinite(b, "col", block.col) || !optionalFinite(b, "paraInCell", block.paraInCell) ||
        !optionalFinite(b, "size", block.size) || !optionalFinite(b, "page", block.page) ||
        !optionalFinite(b, "x", block.x) || !optionalFinite(b, "y", block.y)) {
      return invalid(broken);
    }
    // The limit counts UTF-16 units, not bytes.
    if (textLength(block.text) > kMaxTextLength) return invalid("Ein Absatz ist zu lang.");
    auto bold = b.find("bold");
    // Formatting flags are lenient: a non-boolean is dropped, whereas a malformed number above
    // fails the whole document.
    if (bold != b.end() && bold->is_boolean()) block.bold = bold->get<bool>();
    auto spans = b.find("spans");
    if (spans != b.end()) {
      // Every span carries a piece of the block's text, so there cannot be more of them than
      // the text has units.
      if (!spans->is_array() || spans->size() > kMaxTextLength) return invalid(broken);
      for (const Json& s : *spans) {
        if (!s.is_object()) return invalid(broken);
        auto st = s.find("text");
        std::optional<double> x, w;
        // x and w are required here, so their presence is tested separately. A span {"text": "A",
        // "x": 10} passes both optionalFinite calls but fails on !w. A width of 0 is accepted, a
        // negative one is not.
        if (st == s.end() || !st->is_string() || !optionalFinite(s, "x", x) || !optionalFinite(s, "w", w) || !x ||
            !w || *w < 0) {
          return invalid(broken);
        }
        if (textLength(st->get<std::string>()) > kMaxTextLength) return invalid("Ein Absatz ist zu lang.");
        block.spans.push_back(TextSpan{st->get<std::string>(), *x, *w});
      }
    }
    doc.blocks.push_back(std::move(block));
  }
  for (std::size_t i = 0; i < nCells; ++i) {
    const Json& c = (*cells)[i];
    const char* broken = "Eine Zelle des Dokuments ist beschädigt.";
    if (!c.is_object()) return invalid(broken);
    auto id = c.find("id");
    auto sheet = c.find("sheet");
    auto text = c.find("text");
    auto row = c.find("row");
    auto col = c.find("col");
    if (id == c.end() || !id->is_string() || sheet == c.end() || !sheet->is_string() || text == c.end() ||
        !text->is_string() || row == c.end() || !row->is_number() || col == c.end() || !col->is_number()) {
      return invalid(broken);
    }
    SheetCell cell;
    cell.id = id->get<std::string>();
    cell.sheet = sheet->get<std::string>();
    cell.text = text->get<std::string>();
    cell.row = row->get<double>();
    cell.col = col->get<double>();
    // A missing value leaves the cell's default in place. A present one must be a number, string
    // or boolean; null, arrays and objects end in the failure branch.
    auto v = c.find("value");
    if (v != c.end()) {
      if (v->is_number()) {
        cell.value = v->get<double>();
      } else if (v->is_string()) {
        cell.value = v->get<std::string>();
      } else if (v->is_boolean()) {
        cell.value = v->get<bool>();
      } else {
        return invalid(broken);
      }
    }
    auto date = c.find("date");
    if (date != c.end()) {
      // Only the type is checked; the content of the date string is taken over as it is.
      if (!date->is_string()) return invalid(broken);
      cell.date = date->get<std::string>();
    }
    if (textLength(cell.text) > kMaxTextLength) return invalid("Eine Zelle ist zu lang.");
    auto merged = c.find("merged");
    if (merged != c.end() && merged->is_string()) cell.merged = merged->get<std::string>();
    auto bold = c.find("bold");
    if (bold != c.end() && bold->is_boolean()) cell.bold = bold->get<bool>();
    auto percent = c.find("percent");
    if (percent != c.end() && percent->is_boolean()) cell.percent = percent->get<bool>();
    doc.cells.push_back(std::move(cell));
  }
  return DocumentResult::success(std::move(doc));
}

}  // namespace quittel::recognition
