#include <cmath>
#include <cstdlib>
#include <algorithm>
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
    // strtod would also accept "inf", "nan" and hexadecimal, so the characters are restricted
    // first.
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
  }
  char* end = nullptr;
  double d = std::strtod(t.c_str(), &end);
  // The whole text must be consumed, which rejects "1.2.3"; an overflow such as "1e999" becomes
  // infinite and is rejected too.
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

// A rectangle of a sheet, rows and columns from 1, both ends included.
struct Area {
  long r0 = 1, r1 = 1048576, c0 = 1, c1 = 16384;
  bool holds(long row, long col) const { return row >= r0 && row <= r1 && col >= c0 && col <= c1; }
};

// The areas of a print area ("'Rechnung'!$A$1:$F$48,'Rechnung'!$H$1:$I$12", "$A:$F", "$1:$40");
// empty when it cannot be read, so that the whole sheet is read then.
std::vector<Area> printAreas(const std::string& text) {
  std::vector<Area> out;
  std::size_t start = 0;
  while (start <= text.size() && out.size() < 32) {
    // Parts are parted by commas outside quoted sheet names.
    std::size_t end = start;
    bool quoted = false;
    while (end < text.size() && (quoted || text[end] != ',')) {
      if (text[end] == '\'') quoted = !quoted;
      ++end;
    }
    std::string partText = text.substr(start, end - start);
    if (auto bang = partText.rfind('!'); bang != std::string::npos) partText = partText.substr(bang + 1);
    std::string plain;
    for (char c : partText) {
      if (c != '$' && c != ' ') plain += c;
    }
    auto colon = plain.find(':');
    std::string a = plain.substr(0, colon), b = colon == std::string::npos ? a : plain.substr(colon + 1);
    auto parse = [](const std::string& ref, long& row, long& col) {
      std::size_t i = 0;
      col = 0;
      row = 0;
      while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && i < 3) col = col * 26 + (ref[i++] - 'A' + 1);
      std::size_t digits = 0;
      while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9' && digits < 7) {
        row = row * 10 + (ref[i++] - '0');
        ++digits;
      }
      return i == ref.size() && (col > 0 || row > 0);
    };
    long ra = 0, ca = 0, rb = 0, cb = 0;
    if (!parse(a, ra, ca) || !parse(b, rb, cb) || (ra == 0) != (rb == 0) || (ca == 0) != (cb == 0)) return {};
    Area area;
    if (ra > 0) {
      area.r0 = std::min(ra, rb);
      area.r1 = std::max(ra, rb);
    }
    if (ca > 0) {
      area.c0 = std::min(ca, cb);
      area.c1 = std::max(ca, cb);
    }
    out.push_back(area);
    if (end >= text.size()) break;
    start = end + 1;
  }
  return out;
}

// The value of a formula whose result the writing program did not store (libraries that write
// formulas leave the cached value out or store 0): arithmetic, percentages and SUM, ROUND, ABS,
// MIN, MAX over cells and ranges of the same sheet. Anything else (text, conditions, other
// sheets) gives no value. Bounded in depth, in steps per sheet and in the cells of a range.
class FormulaValues {
 public:
  std::map<std::pair<long, long>, const Element*> cells;  // (row, col) -> <c>
  // Shared formulas: index -> master text and its row and column.
  std::map<std::string, std::tuple<std::string, long, long>> shared;

  // The cell's number: its stored value, else its formula's value.
  std::optional<double> valueOf(long row, long col) {
    auto it = cells.find({row, col});
    if (it == cells.end()) return 0.0;  // an empty cell counts as 0
    const Element* c = it->second;
    const std::string type = c->attr("t").value_or("n");
    if (type != "n") return std::nullopt;
    const Element* v = c->child("v");
    const Element* f = c->child("f");
    std::optional<double> stored = v ? numberOf(v->text) : std::nullopt;
    if (stored && (*stored != 0 || !f)) return stored;
    if (!f) return 0.0;
    if (auto e = formulaOf(row, col)) return e;
    return stored;
  }

  // The value of the cell's own formula (nullopt when it has none or it cannot be worked out).
  std::optional<double> formulaOf(long row, long col) {
    auto it = cells.find({row, col});
    if (it == cells.end()) return std::nullopt;
    const Element* f = it->second->child("f");
    if (!f) return std::nullopt;
    std::string text = f->text;
    long dRow = 0, dCol = 0;
    if (f->attr("t") == std::optional<std::string>("shared")) {
      auto si = f->attr("si");
      if (!si) return std::nullopt;
      auto master = shared.find(*si);
      if (master == shared.end()) return std::nullopt;
      if (trimText(text).empty()) {
        text = std::get<0>(master->second);
        dRow = row - std::get<1>(master->second);
        dCol = col - std::get<2>(master->second);
      }
    }
    if (trimText(text).empty()) return std::nullopt;
    auto key = std::make_pair(row, col);
    if (auto m = memo_.find(key); m != memo_.end()) return m->second;
    if (!active_.insert(key).second || active_.size() > 64) return std::nullopt;  // a cycle, or too deep
    Parser parser{*this, text, 0, dRow, dCol};
    std::optional<double> value = parser.expression();
    parser.skipSpace();
    if (parser.pos != text.size()) value = std::nullopt;
    if (value && !std::isfinite(*value)) value = std::nullopt;
    active_.erase(key);
    memo_[key] = value;
    return value;
  }

 private:
  std::map<std::pair<long, long>, std::optional<double>> memo_;
  std::set<std::pair<long, long>> active_;
  long steps_ = 0;

  struct Parser {
    FormulaValues& owner;
    const std::string& text;
    std::size_t pos;
    long dRow, dCol;

    void skipSpace() {
      while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\r' || text[pos] == '\t')) ++pos;
    }
    bool take(char c) {
      skipSpace();
      if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
      }
      return false;
    }
    bool budget() { return ++owner.steps_ <= 200000; }

    // A cell reference at pos ("C5", "$C$5"), moved by the shared formula's offset where it is
    // not anchored.
    std::optional<std::pair<long, long>> reference() {
      skipSpace();
      std::size_t p = pos;
      bool colFixed = p < text.size() && text[p] == '$';
      if (colFixed) ++p;
      long col = 0;
      std::size_t letters = 0;
      while (p < text.size() && text[p] >= 'A' && text[p] <= 'Z' && letters < 3) {
        col = col * 26 + (text[p] - 'A' + 1);
        ++p;
        ++letters;
      }
      if (letters == 0) return std::nullopt;
      bool rowFixed = p < text.size() && text[p] == '$';
      if (rowFixed) ++p;
      long row = 0;
      std::size_t digits = 0;
      while (p < text.size() && text[p] >= '0' && text[p] <= '9' && digits < 7) {
        row = row * 10 + (text[p] - '0');
        ++p;
        ++digits;
      }
      if (digits == 0 || (p < text.size() && (std::isalnum(static_cast<unsigned char>(text[p])) || text[p] == '(' ||
                                              text[p] == '!' || text[p] == '_'))) {
        return std::nullopt;
      }
      pos = p;
      if (!colFixed) col += dCol;
      if (!rowFixed) row += dRow;
      if (row < 1 || row > 1048576 || col < 1 || col > 16384) return std::nullopt;
      return std::make_pair(row, col);
    }

    // The numbers of an argument: a range's cells (text and empty cells left out, as SUM does) or
    // one expression's value.
    bool argument(std::vector<double>& out) {
      std::size_t start = pos;
      if (auto a = reference()) {
        if (take(':')) {
          auto b = reference();
          if (!b) return false;
          long r0 = std::min(a->first, b->first), r1 = std::max(a->first, b->first);
          long c0 = std::min(a->second, b->second), c1 = std::max(a->second, b->second);
          if ((r1 - r0 + 1) * (c1 - c0 + 1) > 10000) return false;
          for (auto it = owner.cells.lower_bound({r0, 0}); it != owner.cells.end() && it->first.first <= r1; ++it) {
            if (!budget()) return false;
            if (it->first.second < c0 || it->first.second > c1) continue;
            const std::string type = it->second->attr("t").value_or("n");
            if (type != "n") continue;
            auto v = owner.valueOf(it->first.first, it->first.second);
            if (!v) return false;
            out.push_back(*v);
          }
          return true;
        }
        pos = start;
      }
      auto v = expression();
      if (!v) return false;
      out.push_back(*v);
      return true;
    }

    std::optional<double> function(const std::string& name) {
      std::vector<double> args;
      if (!take(')')) {
        do {
          if (!argument(args)) return std::nullopt;
        } while (take(',') || take(';'));
        if (!take(')')) return std::nullopt;
      }
      if (name == "SUM") {
        double sum = 0;
        for (double a : args) sum += a;
        return sum;
      }
      if (name == "ROUND" && args.size() == 2 && std::fabs(args[1]) <= 10) {
        double scale = std::pow(10.0, std::floor(args[1]));
        double x = args[0] * scale;
        // Half away from zero, as the sheet rounds; the product's binary error is allowed for.
        double r = std::floor(std::fabs(x) + 0.5 + 1e-9);
        return std::copysign(r, x) / scale;
      }
      if (name == "ABS" && args.size() == 1) return std::fabs(args[0]);
      if ((name == "MIN" || name == "MAX") && !args.empty()) {
        double m = args[0];
        for (double a : args) m = name == "MIN" ? std::min(m, a) : std::max(m, a);
        return m;
      }
      return std::nullopt;
    }

    std::optional<double> primary() {
      if (!budget()) return std::nullopt;
      skipSpace();
      if (pos >= text.size()) return std::nullopt;
      if (take('(')) {
        auto v = expression();
        if (!v || !take(')')) return std::nullopt;
        return v;
      }
      char c = text[pos];
      if ((c >= '0' && c <= '9') || c == '.') {
        std::size_t p = pos;
        while (p < text.size() && ((text[p] >= '0' && text[p] <= '9') || text[p] == '.')) ++p;
        if (p < text.size() && (text[p] == 'E' || text[p] == 'e')) {
          ++p;
          if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
          while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
        }
        auto v = numberOf(text.substr(pos, p - pos));
        if (!v) return std::nullopt;
        pos = p;
        return v;
      }
      // A function: its name, then its arguments in brackets.
      std::size_t p = pos;
      std::string name;
      while (p < text.size() && name.size() < 16 &&
             ((text[p] >= 'A' && text[p] <= 'Z') || text[p] == '.' || (p > pos && text[p] >= '0' && text[p] <= '9'))) {
        name += text[p++];
      }
      if (!name.empty() && p < text.size() && text[p] == '(') {
        pos = p + 1;
        return function(name);
      }
      auto ref = reference();
      if (!ref) return std::nullopt;
      return owner.valueOf(ref->first, ref->second);
    }

    std::optional<double> factor(int depth = 0) {
      if (depth > 32) return std::nullopt;
      if (take('-')) {
        auto v = factor(depth + 1);
        return v ? std::optional<double>(-*v) : std::nullopt;
      }
      if (take('+')) return factor(depth + 1);
      auto v = primary();
      while (v && take('%')) *v /= 100;
      return v;
    }

    std::optional<double> term() {
      auto v = factor();
      while (v) {
        if (take('*')) {
          auto w = factor();
          v = w ? std::optional<double>(*v * *w) : std::nullopt;
        } else if (take('/')) {
          auto w = factor();
          v = w && *w != 0 ? std::optional<double>(*v / *w) : std::nullopt;
        } else {
          break;
        }
      }
      return v;
    }

    std::optional<double> expression() {
      if (++depth_ > 32) return std::nullopt;
      auto v = term();
      while (v) {
        if (take('+')) {
          auto w = term();
          v = w ? std::optional<double>(*v + *w) : std::nullopt;
        } else if (take('-')) {
          auto w = term();
          v = w ? std::optional<double>(*v - *w) : std::nullopt;
        } else {
          break;
        }
      }
      --depth_;
      return v;
    }
    int depth_ = 0;
  };
};

// Reads the cells of one sheet into doc; false when the text is more than one document may hold.
// Hidden rows and columns are not part of what the sheet shows and are left out.
bool readSheet(const Element& sheet, const std::string& sheetName, const std::vector<std::string>& shared,
               const std::vector<NumberFormat>& styles, bool date1904, const std::vector<Area>& printed,
               TextBudget& budget, SourceDocument& doc) {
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
  // before it in its row. Every cell's place first (formulas may refer to hidden cells too), then
  // the cells the sheet shows.
  struct Placed {
    long row, col;
    std::string ref;
    const Element* c;
    bool hiddenRow;
  };
  std::vector<Placed> placed;
  FormulaValues formulas;
  {
    long rowNumber = 0;
    for (const auto& row : data->children) {
      if (row->name != "row") continue;
      double stated = std::strtod(row->attr("r").value_or("0").c_str(), nullptr);
      rowNumber = stated >= 1 && stated <= 1048576 ? static_cast<long>(stated) : rowNumber + 1;
      const bool hiddenRow = yes(row->attr("hidden"));
      long col = 0;
      for (const auto& c : row->children) {
        if (placed.size() >= kMaxItems) break;
        if (c->name != "c") continue;
        auto given = c->attr("r");
        auto m = given ? reference.search(*given) : std::nullopt;
        if (given && !m) continue;
        if (m) {
          col = 0;
          for (char ch : m->str(1)) col = col * 26 + (ch - 'A' + 1);
          rowNumber = std::strtol(m->str(2).c_str(), nullptr, 10);
        } else {
          col += 1;
        }
        if (col > 16384 || rowNumber > 1048576) continue;
        std::string letters;
        for (long n = col; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
        placed.push_back(Placed{rowNumber, col, m ? *given : letters + std::to_string(rowNumber), c.get(), hiddenRow});
        formulas.cells[{rowNumber, col}] = c.get();
        if (const Element* f = c->child("f"); f && f->attr("t") == std::optional<std::string>("shared") && f->attr("si") &&
                                               !trimText(f->text).empty()) {
          formulas.shared[*f->attr("si")] = {f->text, rowNumber, col};
        }
      }
    }
  }
  for (const auto& [rowNumber, col, ref, cPtr, hiddenRow] : placed) {
    {
      if (doc.cells.size() >= kMaxItems) break;
      if (hiddenRow || hiddenColumn(static_cast<double>(col))) continue;
      // Where the sheet sets a print area, what lies outside it (helper cells beside the invoice)
      // is not printed and not read.
      const long at = rowNumber, column = col;
      if (!printed.empty() &&
          std::none_of(printed.begin(), printed.end(), [&](const Area& a) { return a.holds(at, column); })) {
        continue;
      }
      const Element* c = cPtr;
      SheetCell cell;
      cell.id = sheetName + "!" + ref;
      cell.sheet = sheetName;
      cell.row = static_cast<double>(rowNumber);
      cell.col = static_cast<double>(col);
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
        // A formula without its result stored (or with 0 stored by a program that does not
        // calculate): its value as the sheet works it out.
        if (c->child("f") && (!number || *number == 0)) {
          if (auto worked = formulas.formulaOf(rowNumber, col)) number = worked;
        }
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

// Whether the numbers of one column of `items`, from its first number down to one of its later
// ones, add up to a number of `cover` (at least two of them, at least 10 in all, to the cent).
// A column counting 1, 2, 3 ... (position numbers) adds up to nothing.
bool addsUpToAnAmountOf(const SourceDocument& items, const SourceDocument& cover) {
  std::set<long long> amounts;
  for (const auto& c : cover.cells) {
    if (const double* v = std::get_if<double>(&c.value); v && std::isfinite(*v) && std::fabs(*v) >= 10 &&
                                                         std::fabs(*v) < 1e12) {
      amounts.insert(std::llround(*v * 100));
    }
  }
  if (amounts.empty()) return false;
  std::map<double, std::vector<std::pair<double, double>>> columns;  // column: (row, value)
  for (const auto& c : items.cells) {
    if (const double* v = std::get_if<double>(&c.value); v && std::isfinite(*v) && std::fabs(*v) < 1e12) {
      columns[c.col].emplace_back(c.row, *v);
    }
  }
  for (auto& [col, values] : columns) {
    std::sort(values.begin(), values.end());
    bool counting = true;
    for (std::size_t k = 0; k < values.size(); ++k) counting = counting && values[k].second == static_cast<double>(k + 1);
    if (counting) continue;
    long long sum = 0;
    for (std::size_t k = 0; k < values.size(); ++k) {
      sum += std::llround(values[k].second * 100);
      if (k >= 1 && std::llabs(sum) >= 1000 && amounts.count(sum)) return true;
    }
  }
  return false;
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
    std::vector<Area> printed;
  };
  // The print areas by the tab's index.
  std::map<std::size_t, std::vector<Area>> printAreaOf;
  if (const Element* names = workbook->child("definedNames")) {
    for (const auto& n : names->children) {
      if (n->name != "definedName" || n->attr("name") != std::optional<std::string>("_xlnm.Print_Area")) continue;
      auto local = n->attr("localSheetId");
      if (!local) continue;
      printAreaOf[static_cast<std::size_t>(std::strtoul(local->c_str(), nullptr, 10))] = printAreas(n->text);
    }
  }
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
    loaded.push_back(Loaded{sheets[i]->attr("name").value_or("Tabelle" + std::to_string(i + 1)), std::move(root),
                            printAreaOf.count(i) ? printAreaOf[i] : std::vector<Area>{}});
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
    if (!readSheet(*loaded[index].root, loaded[index].name, shared, styles, date1904, loaded[index].printed, budget,
                   doc)) {
      return tooMuchText();
    }
  }
  // A sheet of items beside a cover without a formula linking them belongs to the invoice where
  // its amounts add up to an amount of the cover (the net the cover states): the arithmetic, not
  // a link, joins them. Other invoices of the workbook add up to their own totals.
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    if (std::find(toRead.begin(), toRead.end(), i) != toRead.end()) continue;
    SourceDocument other;
    TextBudget own;
    if (!readSheet(*loaded[i].root, loaded[i].name, shared, styles, date1904, loaded[i].printed, own, other)) continue;
    if (!addsUpToAnAmountOf(other, doc)) continue;
    for (auto& c : other.cells) {
      if (doc.cells.size() >= kMaxItems) break;
      if (!budget.take(c.text)) return tooMuchText();
      doc.cells.push_back(std::move(c));
    }
    break;
  }
  return DocumentResult::success(std::move(doc));
}

}  // namespace quittel::recognition
