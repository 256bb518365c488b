#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pdfread/object_numbers.hpp"
#include "pdfread/text_pieces.hpp"
#include "recognition/readers.hpp"
#include "recognition/values.hpp"
#include "util/utf8.hpp"

namespace quittel::recognition {

namespace {

struct Item {
  std::string text;
  double x, y, width, height;  // y of the baseline, measured from the bottom of the page
};

struct Line {
  std::vector<Item> items;
  double y = 0;  // y of its first item
  double height = 0;
};

void silence(const std::string&, void*) {}

DocumentResult unreadable() {
  return DocumentResult::failure("FILE-PDF",
                                 "Die PDF-Datei konnte nicht gelesen werden (beschädigt oder mit Kennwort geschützt).");
}

// Text items read over all pages: far more than any invoice has, few enough to stay fast.
constexpr std::size_t kMaxPdfTextItems = 100000;
// Text pieces a single content stream (a page, mostly) may draw before the library lays the
// page out: a dense page of small print has about 3,000; the layout's time grows with the
// square of this number (8,000 pieces: about 3 s).
constexpr std::size_t kMaxPiecesInOneStream = 8000;

DocumentResult tooManyItems() {
  return DocumentResult::failure("FILE-SIZE", "Die PDF-Datei enthält zu viele Textstücke für eine Rechnung.");
}

// The library sets up colour management for every page of a document with an output intent
// (every PDF/A file has one): four colour transforms from the embedded ICC profile, some 20 ms
// per page, for text extraction that never looks at a colour. The catalog's key is renamed
// (same length, so every offset stays) wherever it stands as a plain name; the document then
// reads as one without output intent. A key inside a compressed object stream is not seen and
// simply keeps the slower path.
constexpr std::string_view kOutputIntentsKey = "/OutputIntents";

bool endsName(char c) {
  return std::string_view(" \t\r\n\f/<>[]()%{}", 15).find(c) != std::string_view::npos || c == '\0';
}

std::optional<std::string> withoutOutputIntents(std::string_view bytes) {
  std::optional<std::string> copy;
  for (std::size_t at = bytes.find(kOutputIntentsKey); at != std::string_view::npos;
       at = bytes.find(kOutputIntentsKey, at + kOutputIntentsKey.size())) {
    const std::size_t end = at + kOutputIntentsKey.size();
    if (end < bytes.size() && !endsName(bytes[end])) continue;
    if (!copy) copy.emplace(bytes);
    (*copy)[end - 1] = 'z';  // "/OutputIntentz": a key nobody reads
  }
  return copy;
}

// Whether the lines at `i - 1` and `i` have an empty line between them. A step past 1.9 line
// heights is one. Writers whose glyph boxes are taller than their line spacing leave an empty line
// less far apart than that: a step past 1.75 times the smaller step of the neighbouring lines is
// one as well, where those steps are whole line steps (0.8 to 1.9 heights; lines of two columns
// side by side lie closer).
bool emptyLineBefore(const std::vector<Line>& lines, std::size_t i) {
  const double step = lines[i - 1].y - lines[i].y;
  const double height = lines[i - 1].height;
  if (!(height > 0)) return step > 12;
  if (step > 1.9 * height) return true;
  std::optional<double> local;
  auto neighbour = [&](std::size_t upper) {
    if (upper + 1 >= lines.size()) return;
    const double s = lines[upper].y - lines[upper + 1].y;
    const double h = lines[upper].height;
    if (s >= 0.8 * h && s < 1.9 * h) local = local ? std::min(*local, s) : s;
  };
  if (i >= 2) neighbour(i - 2);
  neighbour(i);
  return local && step > 1.75 * *local;
}

// Text drawn twice at (nearly) the same place: a second pass a fraction of a point aside for
// "bold", an invisible text layer laid over the visible text (render mode 3), a shadow. The PDF
// library joins copies that overlap into one word ("KaminskiKaminski") or keeps both words, and
// the line then reads each word twice. A glyph that covers most of an earlier glyph of the same
// character (or is mostly covered by it) is such a copy: legible text never sets a character
// over itself. The glyphs seen on a page are kept in cells of 8 pt by their centres; a copy's
// centre lies in the same cell or the next (glyphs of more than 16 pt are let be).
class GlyphsSeen {
 public:
  struct Box {
    double x0, y0, x1, y1;
  };

  // Whether `b` repeats an earlier glyph of character `unit`; if not, it is remembered.
  bool repeats(char16_t unit, const Box& b) {
    const double w = b.x1 - b.x0, h = b.y1 - b.y0;
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return false;
    const long cx = cell((b.x0 + b.x1) / 2), cy = cell((b.y0 + b.y1) / 2);
    for (long dx = -1; dx <= 1; ++dx) {
      for (long dy = -1; dy <= 1; ++dy) {
        for (auto at = cells_.first(key(unit, cx + dx, cy + dy)); at; at = cells_.next(*at)) {
          if (over(b, cells_.at(*at), 0.6)) return true;
        }
      }
    }
    cells_.add(key(unit, cx, cy), b);
    return false;
  }

  static Box join(const Box& a, const Box& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
  }

  // Whether `a` and `b` overlap by more than `share` of the narrower one's width and more than
  // half of the lower one's height.
  static bool over(const Box& a, const Box& b, double share) {
    const double ox = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
    const double oy = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    return ox > share * std::min(a.x1 - a.x0, b.x1 - b.x0) && oy > 0.5 * std::min(a.y1 - a.y0, b.y1 - b.y0);
  }

  // Values under keys, those of one key chained (one allocation for all, not one per key).
  template <class Value>
  class Chains {
   public:
    std::optional<std::size_t> first(std::uint64_t k) const {
      auto it = heads_.find(k);
      if (it == heads_.end()) return std::nullopt;
      return it->second;
    }
    std::optional<std::size_t> next(std::size_t at) const { return entries_[at].next; }
    Value& at(std::size_t i) { return entries_[i].value; }
    void add(std::uint64_t k, Value v) {
      auto [it, fresh] = heads_.try_emplace(k, entries_.size());
      std::optional<std::size_t> next;
      if (!fresh) {
        next = it->second;
        it->second = entries_.size();
      }
      entries_.push_back(Entry{std::move(v), next});
    }

   private:
    struct Entry {
      Value value;
      std::optional<std::size_t> next;
    };
    std::vector<Entry> entries_;
    std::unordered_map<std::uint64_t, std::size_t> heads_;
  };

  // Runs of glyphs seen on a page by their text.
  class Runs {
   public:
    // The earlier run of `text` that `b` lies over (by more than a quarter of its width: the
    // same word never overlaps itself in legible text), with the item made of it if any.
    struct Run {
      poppler::ustring text;
      Box box;
      std::optional<std::size_t> item;
    };
    Run* earlier(const poppler::ustring& text, const Box& b) {
      const long cy = cell((b.y0 + b.y1) / 2);
      const std::uint64_t h = hashOf(text);
      for (long dy = -1; dy <= 1; ++dy) {
        for (auto at = runs_.first(h ^ static_cast<std::uint64_t>(cy + dy)); at; at = runs_.next(*at)) {
          Run& o = runs_.at(*at);
          if (o.text == text && over(b, o.box, 0.25)) return &o;
        }
      }
      return nullptr;
    }
    void add(const poppler::ustring& text, const Box& b, std::optional<std::size_t> item) {
      runs_.add(hashOf(text) ^ static_cast<std::uint64_t>(cell((b.y0 + b.y1) / 2)), Run{text, b, item});
    }

   private:
    static std::uint64_t hashOf(const poppler::ustring& text) {
      std::uint64_t h = 1469598103934665603ull;  // FNV-1a
      for (auto u : text) h = (h ^ static_cast<std::uint64_t>(u)) * 1099511628211ull;
      return h << 20;
    }
    // By text and the cell of 8 pt their middle lies in, from the top of the page.
    Chains<Run> runs_;
  };

 private:
  static long cell(double v) { return static_cast<long>(std::floor(std::clamp(v, -1e6, 1e6) / 8)); }
  static std::uint64_t key(char16_t unit, long cx, long cy) {
    return (static_cast<std::uint64_t>(unit) << 40) ^ (static_cast<std::uint64_t>(cx & 0xFFFFF) << 20) ^
           static_cast<std::uint64_t>(cy & 0xFFFFF);
  }
  Chains<Box> cells_;
};

// A word's glyphs drawn again further left than the glyph before them start a copy that the
// library joined to the word: a word with its copies ("KaminskiKaminski") falls into runs of
// glyphs left to right (upright text only). A run of the same text as an earlier run, over it,
// is a copy (one a little bigger or smaller than the text drifts too far from its glyphs for
// them to cover each other); of the runs kept, glyphs that repeat earlier ones go. Each part
// left is handed to `keep` with its box, which gives the index of the item it made, if any;
// `moveTo` puts the item of a whole run into another box. A word whose glyph boxes the library
// does not give (a glyph of several characters) is kept as it is.
template <class Keep, class MoveTo>
void withoutRepeats(const poppler::text_box& t, GlyphsSeen& seen, GlyphsSeen::Runs& runs, Keep keep, MoveTo moveTo) {
  const poppler::ustring text = t.text();
  std::vector<GlyphsSeen::Box> boxes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const poppler::rectf r = t.char_bbox(i);
    if (!(r.width() > 0) || !(r.height() > 0)) {
      keep(text, t.bbox());
      return;
    }
    boxes.push_back({r.left(), r.top(), r.right(), r.bottom()});
  }
  auto centre = [&](std::size_t i) { return (boxes[i].x0 + boxes[i].x1) / 2; };
  for (std::size_t from = 0; from < text.size();) {
    std::size_t to = from + 1;
    while (to < text.size() && (t.rotation() != 0 || centre(to) > centre(to - 1))) ++to;
    GlyphsSeen::Box run = boxes[from];
    for (std::size_t i = from; i < to; ++i) run = GlyphsSeen::join(run, boxes[i]);
    poppler::ustring runText;
    for (std::size_t i = from; i < to; ++i) runText.push_back(text[i]);
    if (auto* copy = runs.earlier(runText, run)) {
      // Of a text and its copy, the one drawn wider stands for both: a layer for searching or
      // a shadow is not drawn larger than the text it lies over. Of copies as wide, the upper
      // one, then the left one does: a shadow falls below and to the right, a second pass for
      // bold to the right.
      const double wider = (run.x1 - run.x0) - (copy->box.x1 - copy->box.x0);
      const bool upper = run.y1 < copy->box.y1 - 0.1;
      const bool left = run.y1 <= copy->box.y1 + 0.1 && run.x0 < copy->box.x0 - 0.1;
      if (copy->item && (wider > 0.5 || (wider > -0.5 && (upper || left)))) {
        copy->box = run;
        moveTo(*copy->item, run);
      }
    } else {
      std::optional<std::size_t> made;
      poppler::ustring kept;
      std::optional<GlyphsSeen::Box> box;
      for (std::size_t i = from; i < to; ++i) {
        const auto unit = static_cast<char16_t>(text[i]);
        // Halves of a character beyond 16 bits are never taken apart.
        const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
        if (!surrogate && seen.repeats(unit, boxes[i])) continue;
        kept.push_back(text[i]);
        box = box ? GlyphsSeen::join(*box, boxes[i]) : boxes[i];
      }
      if (box && kept.size() == text.size()) {
        made = keep(text, t.bbox());
      } else if (box && kept.size() == to - from) {
        made = keep(kept, poppler::rectf(run.x0, run.y0, run.x1 - run.x0, run.y1 - run.y0));
      } else if (box) {
        keep(kept, poppler::rectf(box->x0, box->y0, box->x1 - box->x0, box->y1 - box->y0));
      }
      runs.add(runText, run, made);
    }
    from = to;
  }
}

// Whether a page's words may hold text drawn twice: two words overlapping, or a word whose
// glyphs go back left (a copy the library joined to it). Pages without either, nearly all, are
// read as the library gives them.
bool mayHoldCopies(const std::vector<poppler::text_box>& words) {
  std::vector<GlyphsSeen::Box> boxes;
  boxes.reserve(words.size());
  for (const auto& t : words) {
    const poppler::rectf b = t.bbox();
    boxes.push_back({b.left(), b.top(), b.right(), b.bottom()});
    if (t.rotation() != 0) continue;
    double before = -1e300;
    const std::size_t n = t.text().size();
    for (std::size_t i = 0; i < n; ++i) {
      const poppler::rectf r = t.char_bbox(i);
      const double centre = (r.left() + r.right()) / 2;
      if (!(centre > before)) return true;
      before = centre;
    }
  }
  std::vector<std::size_t> order(boxes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return boxes[a].y0 < boxes[b].y0; });
  for (std::size_t k = 0; k < order.size(); ++k) {
    const auto& a = boxes[order[k]];
    for (std::size_t j = k + 1; j < order.size() && boxes[order[j]].y0 < a.y1; ++j) {
      const auto& b = boxes[order[j]];
      // Words of a line touch at most; any overlap beyond half a point is looked at closely.
      const double ox = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
      const double oy = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
      if (ox > 0.5 && oy > 0.5 * std::min(a.y1 - a.y0, b.y1 - b.y0)) return true;
    }
  }
  return false;
}

// A line in the top or bottom tenth of a page, as read: its block, page, band (+1 top, -1 bottom)
// and the height of its baseline.
struct BandLine {
  std::size_t block;
  int page;
  int band;
  double y;
  bool tenth;  // in the top or bottom tenth, else only in the bottom fifth
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An amount with its cents ("120,00", "9.90").
bool hasAmount(const std::string& text) {
  for (std::size_t i = 0; i + 3 < text.size(); ++i) {
    if (isDigit(text[i]) && (text[i + 1] == ',' || text[i + 1] == '.') && isDigit(text[i + 2]) &&
        isDigit(text[i + 3]) && (i + 4 == text.size() || !isDigit(text[i + 4]))) {
      return true;
    }
  }
  return false;
}

// The page's number in words of its own ("Seite 2 von 3", "Blatt 2", "Page 2 of 3", "- 2 -",
// "2/3"), not a row that names a page beside an amount ("Übertrag von Seite 1  1.234,56").
bool namesPageNumber(const std::string& text) {
  if (hasAmount(text)) return false;
  std::string lower;
  for (char c : text) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (std::string_view word : {"seite", "blatt", "page", "pagina", "página", "sida", "side"}) {
    for (std::size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
      if (at > 0 && std::isalpha(static_cast<unsigned char>(lower[at - 1]))) continue;
      std::size_t k = at + word.size();
      while (k < lower.size() && (lower[k] == ' ' || lower[k] == ':' || lower[k] == '.')) ++k;
      if (k < lower.size() && isDigit(lower[k])) return true;
    }
  }
  // The line is no more than a number, set between dashes or over the count of pages.
  std::string bare;
  for (char c : lower) {
    if (c != ' ' && c != '\t') bare += c;
  }
  auto digits = [](std::string_view v) {
    return !v.empty() && v.size() <= 3 && std::all_of(v.begin(), v.end(), isDigit);
  };
  if (bare.size() >= 3 && bare.front() == '-' && bare.back() == '-') {
    return digits(std::string_view(bare).substr(1, bare.size() - 2));
  }
  std::size_t slash = bare.find('/');
  if (slash != std::string::npos) return digits(std::string_view(bare).substr(0, slash)) &&
                                         digits(std::string_view(bare).substr(slash + 1));
  return false;
}

// What stays of a line from page to page: a page number's digits aside.
std::string runningKey(const std::string& text) {
  if (!namesPageNumber(text)) return text;
  std::string out;
  for (char c : text) {
    if (!isDigit(c)) out += c;
  }
  return out;
}

// The page head and foot of a document of several pages are what repeats at the same place on
// other pages (a letterhead, a footer of the bank and tax data) and the page numbers. Any other
// line at the top of a later page or at the foot of an earlier one is part of the page's text
// (the items of a table running over the page, a heading), and is read in its place among the
// rest, not before the first page's text or after the last one's. So is such a line of the first
// page under its page head (the buyer's address right under a letterhead repeated on every page)
// and of the last page over its foot; what stands alone at the very top of the first page or the
// foot of the last is their own head and foot.
void keepOnlyRunningHeads(SourceDocument& doc, const std::vector<BandLine>& bands) {
  int first = INT_MAX, last = INT_MIN;
  for (const auto& b : doc.blocks) {
    if (!b.page || b.text.empty()) continue;
    first = std::min(first, static_cast<int>(*b.page));
    last = std::max(last, static_cast<int>(*b.page));
  }
  if (first >= last) return;
  // The lines of each band and text, by height: a repeat lies near in that order.
  std::map<std::pair<int, std::string>, std::vector<std::size_t>> same;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    same[{bands[i].band, runningKey(doc.blocks[bands[i].block].text)}].push_back(i);
  }
  std::vector<bool> running(bands.size(), false);
  for (auto& [key, group] : same) {
    std::sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) { return bands[a].y < bands[b].y; });
    for (std::size_t g = 0; g < group.size(); ++g) {
      const BandLine& line = bands[group[g]];
      const TextBlock& block = doc.blocks[line.block];
      if (namesPageNumber(block.text)) {
        running[group[g]] = true;
        continue;
      }
      const double tolerance = std::clamp(block.size.value_or(0) / 2, 2.0, 12.0);
      bool repeated = false;
      // A few neighbours each way suffice: more copies at one height than pages cannot be.
      for (std::size_t k = g, steps = 0; k-- > 0 && steps < 16 && !repeated; ++steps) {
        if (line.y - bands[group[k]].y > tolerance) break;
        repeated = bands[group[k]].page != line.page;
      }
      for (std::size_t k = g + 1, steps = 0; k < group.size() && steps < 16 && !repeated; ++k, ++steps) {
        if (bands[group[k]].y - line.y > tolerance) break;
        repeated = bands[group[k]].page != line.page;
      }
      running[group[g]] = repeated;
    }
  }
  // Above the bottom tenth, in the bottom fifth (a footer fixed to the foot of a page whose
  // margin is larger than usual), a line is page foot where it repeats so. (Not so at the top:
  // the buyer's address stands at the same place on a cover letter and the invoice after it.)
  for (std::size_t i = 0; i < bands.size(); ++i) {
    if (!bands[i].tenth && running[i]) doc.blocks[bands[i].block].area = bands[i].band > 0 ? "header" : "footer";
  }
  // Of the first page's top and the last page's foot, the band's outermost running line.
  std::optional<double> firstHead, lastFoot;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    if (!running[i] || !bands[i].tenth) continue;
    if (bands[i].band > 0 && bands[i].page == first) firstHead = std::max(firstHead.value_or(bands[i].y), bands[i].y);
    if (bands[i].band < 0 && bands[i].page == last) lastFoot = std::min(lastFoot.value_or(bands[i].y), bands[i].y);
  }
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const BandLine& line = bands[i];
    if (running[i] || !line.tenth) continue;
    const bool own = (line.band > 0 && line.page == first && !(firstHead && *firstHead > line.y)) ||
                     (line.band < 0 && line.page == last && !(lastFoot && *lastFoot < line.y));
    if (!own) doc.blocks[line.block].area = "body";
  }
}

double jsRound(double v) { return std::floor(v + 0.5); }
double tenth(double v) { return std::floor(v * 10 + 0.5) / 10; }

// A letter and the accent a writer draws apart from it (TeX without T1 fonts sets "ö" as an "o"
// with a diaeresis over it; the library reads a combining mark after the letter) become the one
// letter of the Latin alphabets, as every other text of the document has it.
// TeX's bitmap fonts (T1 encoding without outline fonts installed) name their glyphs only by
// their codes, which the library reads as Latin-1: "ß" (code 255) comes out as "ÿ", the euro of
// the companion encoding (code 191) as "¿", the en and em dash (codes 21, 22) as control
// characters. German text has none of these: "ÿ" after a small letter is "ß", "¿" standing alone
// or right after a digit is "€", and those two codes are the dashes.
std::string repairTexCodes(std::string text) {
  if (text.find("\xC3\xBF") == std::string::npos && text.find("\xC2\xBF") == std::string::npos &&
      text.find('\x15') == std::string::npos && text.find('\x16') == std::string::npos) {
    return text;
  }
  std::string out;
  out.reserve(text.size() + 4);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\x15') {
      out += "\xE2\x80\x93";
      continue;
    }
    if (c == '\x16') {
      out += "\xE2\x80\x94";
      continue;
    }
    if (c == '\xC3' && i + 1 < text.size() && text[i + 1] == '\xBF' && !out.empty()) {
      const unsigned char before = static_cast<unsigned char>(out.back());
      // A small ASCII letter, or the last byte of ä, ö, ü (0xC3 0xA4, 0xB6, 0xBC).
      const bool small = (before >= 'a' && before <= 'z') ||
                         (out.size() >= 2 && static_cast<unsigned char>(out[out.size() - 2]) == 0xC3 &&
                          (before == 0xA4 || before == 0xB6 || before == 0xBC));
      if (small) {
        out += "\xC3\x9F";
        ++i;
        continue;
      }
    }
    if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xBF') {
      const bool alone = text.size() == 2;
      const bool afterDigit = !out.empty() && out.back() >= '0' && out.back() <= '9';
      if (alone || afterDigit) {
        out += "\xE2\x82\xAC";
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string composeMarks(const std::string& text) {
  bool any = false;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    // Combining diacritical marks U+0300 to U+036F: 0xCC 0x80 to 0xCD 0xAF.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xCC || (c == 0xCD && static_cast<unsigned char>(text[i + 1]) <= 0xAF)) any = true;
  }
  if (!any) return text;
  struct Composed {
    char32_t mark;
    char base;
    char32_t letter;
  };
  static constexpr Composed kComposed[] = {
    {0x300, 'A', 0xC0}, {0x300, 'E', 0xC8}, {0x300, 'I', 0xCC}, {0x300, 'O', 0xD2}, {0x300, 'U', 0xD9},
    {0x300, 'a', 0xE0}, {0x300, 'e', 0xE8}, {0x300, 'i', 0xEC}, {0x300, 'o', 0xF2}, {0x300, 'u', 0xF9},
    {0x301, 'A', 0xC1}, {0x301, 'C', 0x106}, {0x301, 'E', 0xC9}, {0x301, 'I', 0xCD}, {0x301, 'L', 0x139},
    {0x301, 'N', 0x143}, {0x301, 'O', 0xD3}, {0x301, 'R', 0x154}, {0x301, 'S', 0x15A}, {0x301, 'U', 0xDA},
    {0x301, 'Y', 0xDD}, {0x301, 'Z', 0x179}, {0x301, 'a', 0xE1}, {0x301, 'c', 0x107}, {0x301, 'e', 0xE9},
    {0x301, 'i', 0xED}, {0x301, 'l', 0x13A}, {0x301, 'n', 0x144}, {0x301, 'o', 0xF3}, {0x301, 'r', 0x155},
    {0x301, 's', 0x15B}, {0x301, 'u', 0xFA}, {0x301, 'y', 0xFD}, {0x301, 'z', 0x17A}, {0x302, 'A', 0xC2},
    {0x302, 'C', 0x108}, {0x302, 'E', 0xCA}, {0x302, 'G', 0x11C}, {0x302, 'H', 0x124}, {0x302, 'I', 0xCE},
    {0x302, 'J', 0x134}, {0x302, 'O', 0xD4}, {0x302, 'S', 0x15C}, {0x302, 'U', 0xDB}, {0x302, 'W', 0x174},
    {0x302, 'Y', 0x176}, {0x302, 'a', 0xE2}, {0x302, 'c', 0x109}, {0x302, 'e', 0xEA}, {0x302, 'g', 0x11D},
    {0x302, 'h', 0x125}, {0x302, 'i', 0xEE}, {0x302, 'j', 0x135}, {0x302, 'o', 0xF4}, {0x302, 's', 0x15D},
    {0x302, 'u', 0xFB}, {0x302, 'w', 0x175}, {0x302, 'y', 0x177}, {0x303, 'A', 0xC3}, {0x303, 'I', 0x128},
    {0x303, 'N', 0xD1}, {0x303, 'O', 0xD5}, {0x303, 'U', 0x168}, {0x303, 'a', 0xE3}, {0x303, 'i', 0x129},
    {0x303, 'n', 0xF1}, {0x303, 'o', 0xF5}, {0x303, 'u', 0x169}, {0x304, 'A', 0x100}, {0x304, 'E', 0x112},
    {0x304, 'I', 0x12A}, {0x304, 'O', 0x14C}, {0x304, 'U', 0x16A}, {0x304, 'a', 0x101}, {0x304, 'e', 0x113},
    {0x304, 'i', 0x12B}, {0x304, 'o', 0x14D}, {0x304, 'u', 0x16B}, {0x306, 'A', 0x102}, {0x306, 'E', 0x114},
    {0x306, 'G', 0x11E}, {0x306, 'I', 0x12C}, {0x306, 'O', 0x14E}, {0x306, 'U', 0x16C}, {0x306, 'a', 0x103},
    {0x306, 'e', 0x115}, {0x306, 'g', 0x11F}, {0x306, 'i', 0x12D}, {0x306, 'o', 0x14F}, {0x306, 'u', 0x16D},
    {0x307, 'C', 0x10A}, {0x307, 'E', 0x116}, {0x307, 'G', 0x120}, {0x307, 'I', 0x130}, {0x307, 'Z', 0x17B},
    {0x307, 'c', 0x10B}, {0x307, 'e', 0x117}, {0x307, 'g', 0x121}, {0x307, 'z', 0x17C}, {0x308, 'A', 0xC4},
    {0x308, 'E', 0xCB}, {0x308, 'I', 0xCF}, {0x308, 'O', 0xD6}, {0x308, 'U', 0xDC}, {0x308, 'Y', 0x178},
    {0x308, 'a', 0xE4}, {0x308, 'e', 0xEB}, {0x308, 'i', 0xEF}, {0x308, 'o', 0xF6}, {0x308, 'u', 0xFC},
    {0x308, 'y', 0xFF}, {0x30A, 'A', 0xC5}, {0x30A, 'U', 0x16E}, {0x30A, 'a', 0xE5}, {0x30A, 'u', 0x16F},
    {0x30B, 'O', 0x150}, {0x30B, 'U', 0x170}, {0x30B, 'o', 0x151}, {0x30B, 'u', 0x171}, {0x30C, 'C', 0x10C},
    {0x30C, 'D', 0x10E}, {0x30C, 'E', 0x11A}, {0x30C, 'L', 0x13D}, {0x30C, 'N', 0x147}, {0x30C, 'R', 0x158},
    {0x30C, 'S', 0x160}, {0x30C, 'T', 0x164}, {0x30C, 'Z', 0x17D}, {0x30C, 'c', 0x10D}, {0x30C, 'd', 0x10F},
    {0x30C, 'e', 0x11B}, {0x30C, 'l', 0x13E}, {0x30C, 'n', 0x148}, {0x30C, 'r', 0x159}, {0x30C, 's', 0x161},
    {0x30C, 't', 0x165}, {0x30C, 'z', 0x17E}, {0x327, 'C', 0xC7}, {0x327, 'G', 0x122}, {0x327, 'K', 0x136},
    {0x327, 'L', 0x13B}, {0x327, 'N', 0x145}, {0x327, 'R', 0x156}, {0x327, 'S', 0x15E}, {0x327, 'T', 0x162},
    {0x327, 'c', 0xE7}, {0x327, 'g', 0x123}, {0x327, 'k', 0x137}, {0x327, 'l', 0x13C}, {0x327, 'n', 0x146},
    {0x327, 'r', 0x157}, {0x327, 's', 0x15F}, {0x327, 't', 0x163}, {0x328, 'A', 0x104}, {0x328, 'E', 0x118},
    {0x328, 'I', 0x12E}, {0x328, 'U', 0x172}, {0x328, 'a', 0x105}, {0x328, 'e', 0x119}, {0x328, 'i', 0x12F},
    {0x328, 'u', 0x173}};
  std::u32string in = utf8::decode(text), out;
  out.reserve(in.size());
  for (char32_t c : in) {
    if (c >= 0x300 && c <= 0x36F && !out.empty()) {
      // A dotless i under the mark is the i of that letter.
      const char32_t base = out.back() == 0x131 ? U'i' : out.back();
      const Composed* hit = nullptr;
      for (const auto& k : kComposed) {
        if (k.mark == c && static_cast<char32_t>(static_cast<unsigned char>(k.base)) == base) hit = &k;
      }
      if (hit) {
        out.back() = hit->letter;
        continue;
      }
    }
    out.push_back(c);
  }
  return utf8::encode(out);
}

}  // namespace

DocumentResult readPdfText(std::string_view fileName, std::string_view bytes) {
  if (bytes.size() > kMaxFileBytes) {
    return DocumentResult::failure("FILE-SIZE", "Die Datei ist zu groß für eine Rechnung.");
  }
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return unreadable();
  // The PDF library sizes its object table by the numbers the file names, before reading it.
  if (!pdfread::objectNumbersPlausible(bytes)) return unreadable();
  pdfread::TextPieces pieces = pdfread::estimateTextPieces(bytes, kMaxPdfTextItems);
  if (pieces.total > kMaxPdfTextItems || pieces.mostInOne > kMaxPiecesInOneStream) return tooManyItems();
  poppler::set_debug_error_function(silence, nullptr);
  const std::optional<std::string> plain = withoutOutputIntents(bytes);
  if (plain) bytes = *plain;
  std::unique_ptr<poppler::document> pdf(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!pdf || pdf->is_locked()) return unreadable();

  SourceDocument doc;
  doc.source = "pdf";
  doc.fileName = std::string(fileName);
  int n = 0;
  std::size_t itemsRead = 0;
  TextBudget budget;
  std::vector<BandLine> bands;
  int pages = std::min(pdf->pages(), 10);
  for (int p = 0; p < pages && doc.blocks.size() < kMaxItems; ++p) {
    std::unique_ptr<poppler::page> page(pdf->create_page(p));
    if (!page) continue;
    poppler::rectf box = page->page_rect(poppler::crop_box);
    // The library places the text on the page as it is shown, turned by the page's rotation: a
    // page turned by a quarter (stored in landscape, shown upright) is as high as its box is wide.
    const auto turn = page->orientation();
    const double shownHeight =
        turn == poppler::page::landscape || turn == poppler::page::seascape ? box.width() : box.height();
    double pageHeight = shownHeight > 0 ? shownHeight : 842;
    std::vector<Item> items;
    GlyphsSeen seen;
    GlyphsSeen::Runs runs;
    bool tooMany = false;
    auto keep = [&](const poppler::ustring& word, const poppler::rectf& b) -> std::optional<std::size_t> {
      poppler::byte_array utf8 = word.to_utf8();
      std::string text = repairTexCodes(std::string(utf8.begin(), utf8.end()));
      // Some writers draw control characters as invisible glyphs between the words ("Acme",
      // tab, carriage return, "GmbH"): they are spaces. Tabs in a line's text stand only for
      // the gaps between pieces, which decide the columns.
      for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
      }
      text = trimText(composeMarks(text));
      if (text.empty()) return std::nullopt;
      double height = b.height() > 0 ? b.height() : 10;
      Item item{std::move(text), b.x(), pageHeight - b.bottom(), b.width(), height};
      if (!std::isfinite(item.x) || !std::isfinite(item.y) || !std::isfinite(item.width) || !std::isfinite(item.height)) {
        return std::nullopt;
      }
      if (++itemsRead > kMaxPdfTextItems) tooMany = true;
      items.push_back(std::move(item));
      return items.size() - 1;
    };
    auto moveTo = [&](std::size_t i, const GlyphsSeen::Box& b) {
      Item& item = items[i];
      if (!std::isfinite(b.x0) || !std::isfinite(b.y1) || !(b.x1 > b.x0) || !(b.y1 > b.y0)) return;
      item.x = b.x0;
      item.y = pageHeight - b.y1;
      item.width = b.x1 - b.x0;
      item.height = b.y1 - b.y0;
    };
    const std::vector<poppler::text_box> words = page->text_list();
    const bool copies = mayHoldCopies(words);
    for (const auto& t : words) {
      if (copies) {
        withoutRepeats(t, seen, runs, keep, moveTo);
      } else {
        keep(t.text(), t.bbox());
      }
      if (tooMany) return tooManyItems();
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      if (a.y != b.y) return a.y > b.y;
      return a.x < b.x;
    });
    // An item joins the first line (from the top) whose baseline lies less than its tolerance
    // above its own. Items come from the top, so every line so far lies at or above the item
    // and the lines' baselines strictly descend: that line is found by binary search.
    std::vector<Line> lines;
    for (auto& item : items) {
      const double tolerance = std::max(2.0, item.height / 2);
      auto at = std::partition_point(lines.begin(), lines.end(),
                                     [&](const Line& line) { return !(line.y - item.y < tolerance); });
      Line* target = nullptr;
      if (at != lines.end() && std::fabs(at->y - item.y) < tolerance) target = &*at;
      if (!target) {
        lines.push_back(Line{{}, item.y, 0});
        target = &lines.back();
      }
      target->height = std::max(target->height, item.height);
      target->items.push_back(std::move(item));
    }
    const Line* previous = nullptr;
    for (auto& line : lines) {
      if (doc.blocks.size() >= kMaxItems) break;
      std::stable_sort(line.items.begin(), line.items.end(), [](const Item& a, const Item& b) { return a.x < b.x; });
      double pageNo = p + 1;
      if (previous) {
        const std::size_t index = static_cast<std::size_t>(&line - lines.data());
        if (emptyLineBefore(lines, index)) {
          // An empty line before the header's last line, between two lines of the header, is the
          // header's: the blocks of an area are read together, and an empty line of the body
          // there would part the header's last line from the body's first right under it (an
          // address set high on the first page).
          auto inHeader = [&](const Line& l) { return l.y / pageHeight > 0.9; };
          const bool beforeLastOfHeader = p == 0 && inHeader(*previous) && inHeader(line) &&
                                          index + 1 < lines.size() && !inHeader(lines[index + 1]);
          TextBlock gap;
          gap.id = "pdf" + std::to_string(p + 1) + "g" + std::to_string(n);
          gap.area = beforeLastOfHeader ? "header" : "body";
          gap.order = n;
          gap.page = pageNo;
          doc.blocks.push_back(std::move(gap));
          ++n;
          if (doc.blocks.size() >= kMaxItems) break;
        }
      }
      std::string text;
      std::vector<TextSpan> spans;
      std::size_t units = 0, start = 0;  // UTF-16 length of text[0, start)
      const Item* prev = nullptr;
      for (const auto& item : line.items) {
        if (prev) {
          // Pieces the PDF sets apart are words of their own even by a narrow gap (a label clipped
          // at its cell's edge right before the next cell's value); pieces that touch are parts of
          // one word.
          double gap = item.x - (prev->x + prev->width);
          if (gap > 1.5 * item.height) {
            text += '\t';
          } else if (gap > 0.05 * item.height && !text.empty() && text.back() != ' ' && item.text.front() != ' ') {
            text += ' ';
          }
        }
        text += item.text;
        units += textLength(std::string_view(text).substr(start));
        start = text.size();
        if (units <= kMaxTextLength) spans.push_back(TextSpan{item.text, tenth(item.x), tenth(item.width)});
        prev = &item;
      }
      double relative = line.y / pageHeight;
      TextBlock block;
      block.id = "pdf" + std::to_string(p + 1) + "l" + std::to_string(n);
      block.text = cutText(text);
      block.area = relative > 0.9 ? "header" : relative < 0.1 ? "footer" : "body";
      if (relative > 0.9 || relative < 0.2) {
        bands.push_back(BandLine{doc.blocks.size(), p + 1, relative > 0.9 ? 1 : -1, line.y, block.area != "body"});
      }
      block.order = n;
      block.page = pageNo;
      block.x = jsRound(line.items.front().x);
      block.y = jsRound(pageHeight - line.y);
      block.size = jsRound(line.height);
      block.spans = std::move(spans);
      bool kept = budget.take(block.text);
      for (const auto& span : block.spans) kept = budget.take(span.text) && kept;
      if (!kept) return tooMuchText();
      doc.blocks.push_back(std::move(block));
      ++n;
      previous = &line;
    }
  }
  keepOnlyRunningHeads(doc, bands);
  std::size_t withText = 0;
  for (const auto& b : doc.blocks) {
    if (!trimText(b.text).empty()) ++withText;
  }
  if (withText == 0) {
    return DocumentResult::failure("FILE-PDF",
                                   "Diese PDF-Datei enthält keinen lesbaren Text (vermutlich eingescannt). Bitte die "
                                   "Rechnung als Word- oder Excel-Datei verwenden.");
  }
  // A page of one or two readable lines is no scan, but too little for an invoice.
  if (withText < 3) {
    return DocumentResult::failure("FILE-PDF", std::string("Diese PDF-Datei enthält nur ") +
                                                   (withText == 1 ? "eine Textzeile" : "zwei Textzeilen") +
                                                   ", zu wenig für eine Rechnung. Bitte die Rechnung als Word- "
                                                   "oder Excel-Datei verwenden.");
  }
  return DocumentResult::success(std::move(doc));
}

}  // namespace quittel::recognition
