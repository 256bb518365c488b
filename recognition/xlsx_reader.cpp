#include <cmath>
#include <cstdlib>
#include <cctype>
#include <map>
#include <set>
#include <tuple>

#include "recognition/readers.hpp"
#include "recognition/regex.hpp"
#include "recognition/values.hpp"
#include "recognition/xml_tree.hpp"
#include "recognition/zip_reader.hpp"

namespace quittel::recognition {

namespace {

using xml::Element;

struct NumberFormat {
  bool date = false;
  bool percent = false;      // the value × 100 is shown with a percent sign
  bool percentSign = false;  // the value is shown as it is, with a percent sign in the format's text
  std::optional<int> places;
  bool currency = false;
  // Text the format sets before or after the number ("Std." of 0" Std."), as the cell shows it.
  std::string prefix, suffix;
};

// The literal text before and after the number placeholders of a format's first section: quoted
// text, escaped characters and characters shown as they are; colours, conditions and fills are
// none.
void literalText(const std::string& code, NumberFormat& f) {
  std::string before, after;
  bool number = false;
  auto put = [&](std::string_view text) { (number ? after : before) += text; };
  for (std::size_t i = 0; i < code.size() && i < 256; ++i) {
    const char c = code[i];
    if (c == ';') break;
    if (c == '"') {
      std::size_t end = code.find('"', i + 1);
      if (end == std::string::npos) end = code.size();
      put(std::string_view(code).substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '\\' && i + 1 < code.size()) {
      std::size_t len = 1;
      while (i + 1 + len < code.size() && (static_cast<unsigned char>(code[i + 1 + len]) & 0xC0) == 0x80) ++len;
      put(std::string_view(code).substr(i + 1, len));
      i += len;
    } else if (c == '[') {
      std::size_t end = code.find(']', i);
      if (end == std::string::npos) break;
      i = end;
    } else if (c == '_' || c == '*') {
      if (c == '_') put(" ");
      ++i;
    } else if (c == '0' || c == '#' || c == '?' || c == '.' || c == ',' || c == '%' || c == 'E' || c == 'e' ||
               (number && after.empty() && (c == '+' || c == '-') && i > 0 && (code[i - 1] == 'E' || code[i - 1] == 'e'))) {
      if (number && !after.empty()) break;  // a second number (a fraction): the text is no suffix
      number = true;
    } else {
      put(std::string_view(&code[i], 1));
    }
  }
  f.prefix = trimText(before).empty() ? "" : before;
  f.suffix = trimText(after).empty() ? "" : after;
}

DocumentResult refuse(const char* message) { return DocumentResult::failure("FILE-XLSX", message); }

NumberFormat classify(int id, const std::optional<std::string>& code) {
  NumberFormat f;
  if (!code) {
    f.date = (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
    f.percent = id == 9 || id == 10;
    if (id == 2 || id == 4) f.places = 2;
    return f;
  }
  static const Regex quoted(R"("[^"]*"|\[[^\]]*\]|\\.)");
  std::string c = quoted.replaceAll(*code, "");
  static const Regex quotedPercent(R"("[^"]*%[^"]*"|\\%)");
  bool hasZero = c.find('0') != std::string::npos;
  bool dateLetters = false;
  for (char ch : c) {
    if (ch == 'd' || ch == 'D' || ch == 'y' || ch == 'Y') dateLetters = true;
  }
  bool month = c.find('m') != std::string::npos || c.find('M') != std::string::npos;
  f.date = dateLetters || (month && !hasZero);
  f.percent = c.find('%') != std::string::npos;
  f.percentSign = !f.percent && quotedPercent.test(*code);
  static const Regex decimals(R"(0[.,](0+))");
  if (auto m = decimals.search(c)) {
    f.places = static_cast<int>(m->str(1).size());
  } else if (hasZero) {
    f.places = 0;
  }
  f.currency = code->find("€") != std::string::npos || code->find("EUR") != std::string::npos;
  if (!f.date && !f.percent && !f.percentSign && !f.currency) literalText(*code, f);
  return f;
}

// Characters XML cannot hold are stored escaped as _xHHHH_ ("_x000D_" for a carriage return,
// "_x005F_" for an underscore): the text as the cell shows it.
std::string unescaped(const std::string& text) {
  if (text.find("_x") == std::string::npos) return text;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
      int code = 0;
      bool ok = true;
      for (std::size_t k = 2; k < 6 && ok; ++k) {
        int h = hex(text[i + k]);
        ok = h >= 0;
        code = code * 16 + h;
      }
      if (ok) {
        const auto cp = static_cast<unsigned>(code);
        if (cp < 0x80) {
          out += static_cast<char>(cp);
        } else if (cp < 0x800) {
          out += static_cast<char>(0xC0 | (cp >> 6));
          out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
          out += "\xEF\xBF\xBD";  // half of a surrogate pair: no character of its own
        } else {
          out += static_cast<char>(0xE0 | (cp >> 12));
          out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        i += 6;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string joinedText(const Element& e) {
  if (const Element* t = e.child("t")) return unescaped(t->text);
  std::string out;
  for (const auto& r : e.children) {
    if (r->name != "r") continue;
    if (const Element* t = r->child("t")) out += t->text;
  }
  return unescaped(out);
}

// The finite number of a stored value, as the interface's Number() reads it; nullopt otherwise.
std::optional<double> numberOf(const std::string& raw) {
  std::string t = trimText(raw);
  if (t.empty()) return std::nullopt;
  for (char c : t) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
  }
  char* end = nullptr;
  double d = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::string formatNumber(double value, const NumberFormat& f) {
  if (f.percentSign) {
    std::string s = f.places ? formatGerman(value, *f.places)
                             : (value == std::floor(value) ? formatGerman(value, 0) : formatGermanUpTo(value, 4));
    return s + " %";
  }
  if (f.percent) {
    double p = value * 100;
    std::string s = f.places ? formatGerman(p, *f.places)
                             : (p == std::floor(p) ? formatGerman(p, 0) : formatGermanUpTo(p, 4));
    return s + " %";
  }
  std::string s = f.places ? formatGerman(value, *f.places)
                           : (value == std::floor(value) ? formatGerman(value, 0) : formatGermanUpTo(value, 4));
  if (f.currency) s += " €";
  if (!f.prefix.empty() || !f.suffix.empty()) s = trimText(f.prefix + s + f.suffix);
  return s;
}

constexpr std::size_t kMaxSheets = 32;

// The names of the sheets a sheet's formulas refer to ("Positionen!F14", "'Deckblatt 1'!B3").
std::set<std::string> sheetsReferredTo(const Element& data) {
  std::set<std::string> out;
  std::size_t formulas = 0;
  for (const auto& row : data.children) {
    if (row->name != "row") continue;
    for (const auto& c : row->children) {
      if (c->name != "c") continue;
      const Element* f = c->child("f");
      if (!f || f->text.find('!') == std::string::npos) continue;
      if (++formulas > 10000 || out.size() > kMaxSheets) return out;
      const std::string& t = f->text;
      for (std::size_t bang = t.find('!'); bang != std::string::npos; bang = t.find('!', bang + 1)) {
        if (bang == 0) continue;
        std::size_t end = bang;
        if (t[end - 1] == '\'') {
          // Quoted: the name runs back to the opening quote; a doubled quote stands for one.
          std::string name;
          std::size_t i = end - 1;
          bool closed = false;
          while (i > 0) {
            --i;
            if (t[i] == '\'') {
              if (i > 0 && t[i - 1] == '\'') {
                name.insert(name.begin(), '\'');
                --i;
                continue;
              }
              closed = true;
              break;
            }
            name.insert(name.begin(), t[i]);
          }
          if (closed && !name.empty()) out.insert(name);
        } else {
          std::size_t start = end;
          while (start > 0) {
            unsigned char ch = static_cast<unsigned char>(t[start - 1]);
            if (!(std::isalnum(ch) || ch == '_' || ch == '.' || ch >= 0x80)) break;
            --start;
          }
          if (start < end) out.insert(t.substr(start, end - start));
        }
      }
    }
  }
  return out;
}

// Reads the cells of one sheet into doc; false when the text is more than one document may hold.
// Hidden rows and columns are not part of what the sheet shows and are left out.
bool readSheet(const Element& sheet, const std::string& sheetName, const std::vector<std::string>& shared,
               const std::vector<NumberFormat>& styles, bool date1904, TextBudget& budget, SourceDocument& doc) {
  std::map<std::string, std::string> merges;  // top-left reference -> range
  if (const Element* mc = sheet.child("mergeCells")) {
    for (const auto& m : mc->children) {
      auto ref = m->attr("ref");
      if (m->name != "mergeCell" || !ref) continue;
      merges[ref->substr(0, ref->find(':'))] = *ref;
    }
  }
  auto yes = [](const std::optional<std::string>& v) { return v && (*v == "1" || *v == "true"); };
  std::vector<std::pair<double, double>> hiddenColumns;  // min, max
  if (const Element* cols = sheet.child("cols")) {
    for (const auto& col : cols->children) {
      if (col->name != "col" || !yes(col->attr("hidden"))) continue;
      double lo = std::strtod(col->attr("min").value_or("0").c_str(), nullptr);
      double hi = std::strtod(col->attr("max").value_or("0").c_str(), nullptr);
      if (hiddenColumns.size() < 1000) hiddenColumns.emplace_back(lo, hi);
    }
  }
  auto hiddenColumn = [&](double col) {
    for (const auto& [lo, hi] : hiddenColumns) {
      if (col >= lo && col <= hi) return true;
    }
    return false;
  };
  static const Regex reference(R"(^([A-Z]{1,3})(\d{1,7})$)");
  const Element* data = sheet.child("sheetData");
  if (!data) return true;
  // Rows and cells may leave out their references: a row follows the one before, a cell the cell
  // before it in its row.
  double rowNumber = 0;
  for (const auto& row : data->children) {
    if (row->name != "row") continue;
    double stated = std::strtod(row->attr("r").value_or("0").c_str(), nullptr);
    rowNumber = stated >= 1 && stated <= 1048576 ? std::floor(stated) : rowNumber + 1;
    if (yes(row->attr("hidden"))) continue;
    double col = 0;
    for (const auto& c : row->children) {
      if (doc.cells.size() >= kMaxItems) break;
      if (c->name != "c") continue;
      auto given = c->attr("r");
      auto m = given ? reference.search(*given) : std::nullopt;
      if (given && !m) continue;
      if (m) {
        col = 0;
        for (char ch : m->str(1)) col = col * 26 + (ch - 'A' + 1);
        rowNumber = std::strtod(m->str(2).c_str(), nullptr);
      } else {
        col += 1;
      }
      if (col > 16384) continue;
      std::string letters;
      for (auto n = static_cast<long>(col); n > 0; n = (n - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
      }
      const std::string ref = m ? *given : letters + std::to_string(static_cast<long long>(rowNumber));
      if (hiddenColumn(col)) continue;
      SheetCell cell;
      cell.id = sheetName + "!" + ref;
      cell.sheet = sheetName;
      cell.row = rowNumber;
      cell.col = col;
      std::string type = c->attr("t").value_or("n");
      const Element* v = c->child("v");
      std::string raw = v ? v->text : "";
      if (type == "s") {
        auto index = numberOf(raw);
        if (!index || *index < 0 || *index >= static_cast<double>(shared.size())) continue;
        cell.text = shared[static_cast<std::size_t>(*index)];
        cell.value = cell.text;
      } else if (type == "inlineStr") {
        const Element* is = c->child("is");
        cell.text = is ? cutText(joinedText(*is)) : "";
        cell.value = cell.text;
      } else if (type == "str") {
        cell.text = cutText(unescaped(raw));
        cell.value = cell.text;
      } else if (type == "b") {
        bool b = trimText(raw) == "1" || trimText(raw) == "true";
        cell.value = b;
        cell.text = b ? "WAHR" : "FALSCH";
      } else if (type == "e") {
        cell.text = raw.empty() ? "#FEHLER" : raw;
      } else {
        auto number = numberOf(raw);
        if (!number) continue;
        cell.value = *number;
        NumberFormat f;
        auto s = c->attr("s");
        std::size_t styleIndex = s ? static_cast<std::size_t>(std::strtoul(s->c_str(), nullptr, 10)) : 0;
        if (styleIndex < styles.size()) f = styles[styleIndex];
        // Workbooks of the 1904 date system count their days from 1 January 1904.
        std::optional<std::string> date = f.date ? serialDate(*number + (date1904 ? 1462 : 0)) : std::nullopt;
        if (date) {
          cell.text = germanDate(*date);
          cell.date = date;
        } else {
          cell.text = formatNumber(*number, f);
          if (f.percent || f.percentSign) cell.percent = true;
        }
      }
      bool noValue = std::holds_alternative<std::monostate>(cell.value) ||
                     (std::holds_alternative<std::string>(cell.value) && trimText(std::get<std::string>(cell.value)).empty());
      if (trimText(cell.text).empty() && noValue) continue;
      cell.text = cutText(cell.text);
      const auto* stored = std::get_if<std::string>(&cell.value);
      if (!budget.take(cell.text) || (stored && !budget.take(*stored))) return false;
      auto merged = merges.find(ref);
      if (merged != merges.end()) cell.merged = merged->second;
      doc.cells.push_back(std::move(cell));
    }
  }
  return true;
}

}  // namespace

DocumentResult readXlsx(std::string_view fileName, std::string_view bytes) {
  // The parts a workbook is read from: the workbook, its relationships, shared strings and
  // styles at the top of xl/, and the worksheets, whatever names the writing program gave them.
  static const Regex wanted(R"(^(?:_rels/\.rels|xl/[^/]+\.xml|xl/_rels/[^/]+\.rels|xl/worksheets/[^/]+\.xml)$)");
  ZipResult zip = readZipParts(bytes, [](const std::string& name) { return wanted.test(name); });
  if (!zip.ok()) return DocumentResult{std::nullopt, zip.error};
  auto part = [&](const std::string& name) -> std::unique_ptr<Element> {
    auto it = zip.parts.find(name);
    if (it == zip.parts.end()) return nullptr;
    return xml::parseXmlSafely(it->second).root;
  };
  // A relationship's target as a part name: relative to the folder of the part it belongs to, or
  // absolute from the package's root.
  auto resolve = [](const std::string& folder, std::string target) {
    if (target.rfind("/", 0) == 0) return target.substr(1);
    while (target.rfind("./", 0) == 0) target.erase(0, 2);
    std::string base = folder;
    while (target.rfind("../", 0) == 0) {
      target.erase(0, 3);
      auto slash = base.find_last_of('/', base.size() >= 2 ? base.size() - 2 : 0);
      base = slash == std::string::npos ? "" : base.substr(0, slash + 1);
    }
    return base + target;
  };
  // The targets of a part's relationships of the given type, by id.
  auto relationships = [&](const std::string& relsName, const std::string& folder) {
    std::vector<std::tuple<std::string, std::string, std::string>> out;  // id, type, part
    if (auto rels = part(relsName)) {
      for (const auto& rel : rels->children) {
        if (rel->name != "Relationship") continue;
        auto target = rel->attr("Target");
        if (!target || rel->attr("TargetMode") == std::optional<std::string>("External")) continue;
        std::string name = resolve(folder, *target);
        // Some writers give the target from the package's root without the leading slash.
        if (!zip.parts.count(name) && zip.parts.count(resolve("", *target))) name = resolve("", *target);
        out.emplace_back(rel->attr("Id").value_or(""), rel->attr("Type").value_or(""), name);
      }
    }
    return out;
  };
  auto endsWith = [](const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  };
  std::string workbookName = "xl/workbook.xml";
  if (!zip.parts.count(workbookName)) {
    for (const auto& [id, type, target] : relationships("_rels/.rels", "")) {
      if (endsWith(type, "/officeDocument") && zip.parts.count(target)) workbookName = target;
    }
  }
  const std::string workbookFolder = workbookName.substr(0, workbookName.find_last_of('/') + 1);
  const auto workbookRels = relationships(
      workbookFolder + "_rels/" + workbookName.substr(workbookFolder.size()) + ".rels", workbookFolder);
  auto partOfType = [&](std::string_view type, const std::string& usual) {
    for (const auto& [id, t, target] : workbookRels) {
      if (endsWith(t, type) && zip.parts.count(target)) return target;
    }
    return usual;
  };
  auto workbook = part(workbookName);
  if (!workbook) return refuse("Die Datei ist keine Excel-Arbeitsmappe.");
  bool date1904 = false;
  if (const Element* pr = workbook->child("workbookPr")) {
    auto v = pr->attr("date1904");
    date1904 = v && (*v == "1" || *v == "true");
  }

  // Sheet choice: the active tab unless it is hidden, else the first visible sheet.
  std::vector<const Element*> sheets;
  if (const Element* list = workbook->child("sheets")) {
    for (const auto& s : list->children) {
      if (s->name == "sheet") sheets.push_back(s.get());
    }
  }
  std::size_t active = 0;
  if (const Element* view = workbook->path({"bookViews", "workbookView"})) {
    if (auto tab = view->attr("activeTab")) active = static_cast<std::size_t>(std::strtoul(tab->c_str(), nullptr, 10));
  }
  auto hidden = [](const Element* s) {
    auto state = s->attr("state");
    return state && (*state == "hidden" || *state == "veryHidden");
  };
  std::optional<std::size_t> chosen;
  if (active < sheets.size() && !hidden(sheets[active])) {
    chosen = active;
  } else {
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      if (!hidden(sheets[i])) {
        chosen = i;
        break;
      }
    }
  }
  if (!chosen) return refuse("Die Arbeitsmappe enthält kein sichtbares Blatt.");

  auto partOf = [&](const Element* sheetEntry, std::size_t index) {
    if (auto rid = sheetEntry->attr("id")) {
      for (const auto& [id, type, target] : workbookRels) {
        if (id == *rid) return target;
      }
    }
    return workbookFolder + "worksheets/sheet" + std::to_string(index + 1) + ".xml";
  };
  // The visible sheets, parsed; the chosen one must be readable.
  struct Loaded {
    std::string name;
    std::unique_ptr<Element> root;
  };
  std::vector<Loaded> loaded;
  std::size_t chosenLoaded = 0;
  for (std::size_t i = 0; i < sheets.size() && loaded.size() < kMaxSheets; ++i) {
    if (hidden(sheets[i])) continue;
    auto root = part(partOf(sheets[i], i));
    if (i == *chosen) {
      if (!root) return refuse("Das Tabellenblatt konnte nicht gelesen werden.");
      chosenLoaded = loaded.size();
    } else if (!root) {
      continue;
    }
    loaded.push_back(Loaded{sheets[i]->attr("name").value_or("Tabelle" + std::to_string(i + 1)), std::move(root)});
  }
  // One invoice over several sheets (a cover with the totals, the items on a sheet of their own):
  // the chosen sheet is read with every visible sheet its formulas refer to or whose formulas refer
  // to it, in the order of the tabs. Sheets without such a link (other invoices of the same
  // workbook) are left alone.
  std::vector<std::set<std::string>> refers(loaded.size());
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    if (const Element* data = loaded[i].root->child("sheetData")) refers[i] = sheetsReferredTo(*data);
  }
  std::vector<std::size_t> toRead;
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    if (i == chosenLoaded || refers[chosenLoaded].count(loaded[i].name) || refers[i].count(loaded[chosenLoaded].name)) {
      toRead.push_back(i);
    }
  }

  std::vector<std::string> shared;
  if (auto sst = part(partOfType("/sharedStrings", workbookFolder + "sharedStrings.xml"))) {
    for (const auto& si : sst->children) {
      // Stored cut: one long shared string may be used by every cell of the sheet.
      if (si->name == "si") shared.push_back(cutText(joinedText(*si)));
    }
  }

  std::vector<NumberFormat> styles;
  if (auto st = part(partOfType("/styles", workbookFolder + "styles.xml"))) {
    std::map<int, std::string> codes;
    if (const Element* fmts = st->child("numFmts")) {
      for (const auto& f : fmts->children) {
        auto id = f->attr("numFmtId");
        auto code = f->attr("formatCode");
        if (f->name == "numFmt" && id && code) codes[std::atoi(id->c_str())] = *code;
      }
    }
    if (const Element* xfs = st->child("cellXfs")) {
      for (const auto& xf : xfs->children) {
        if (xf->name != "xf") continue;
        int id = std::atoi(xf->attr("numFmtId").value_or("0").c_str());
        auto code = codes.find(id);
        styles.push_back(classify(id, code == codes.end() ? std::nullopt : std::optional<std::string>(code->second)));
      }
    }
  }

  TextBudget budget;
  SourceDocument doc;
  doc.source = "xlsx";
  doc.fileName = std::string(fileName);
  for (std::size_t index : toRead) {
    if (!readSheet(*loaded[index].root, loaded[index].name, shared, styles, date1904, budget, doc)) return tooMuchText();
  }
  return DocumentResult::success(std::move(doc));
}

}  // namespace quittel::recognition
