/*
 * Finds an attachment by name in the raw bytes of a PDF and returns its decoded content.
 * readEmbeddedFile goes from the trailer through Root and Names to the EmbeddedFiles name tree,
 * takes the first file specification with a wanted name and decodes its stream. Parser turns text
 * into Object values; Document knows where each object starts, parses it on first use and keeps
 * it, so pointers to kept objects stay valid while the Document lives. Object streams are unpacked
 * only when a number has no direct definition. Parsing draws on a byte budget and an object count
 * shared by the whole Document.
 */
#include "pdfread/embedded.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "pdfread/filters.hpp"
#include "pdfread/limits.hpp"
#include "pdfread/object_index.hpp"
#include "pdfread/syntax.hpp"
#include "util/utf8.hpp"

namespace quittel::pdfread {

namespace {

// A dictionary entry is a struct of its own, not a std::pair: a pair may not hold the object
// type before that type is complete.
struct DictEntry;
using Dict = std::vector<DictEntry>;

// One struct serves all kinds, and kind tells which fields count. A Boolean is kept in number as 1
// or 0; a Reference keeps only its object number, the generation is dropped.
struct Object {
  enum class Kind { Null, Boolean, Number, String, Name, Array, Dictionary, Reference };
  Kind kind = Kind::Null;
  double number = 0;
  std::string text;  // string bytes or name
  std::vector<Object> items;
  Dict entries;
  int refNumber = 0;

  const Object* get(std::string_view key) const;
  bool isName(std::string_view n) const { return kind == Kind::Name && text == n; }
};

struct DictEntry {
  std::string key;
  Object value;
};

// Returns the first entry when a key occurs twice, and nullptr for a missing key or a value that
// is no dictionary. The result is not resolved: it may still be a Reference.
const Object* Object::get(std::string_view key) const {
  for (const auto& [k, v] : entries) {
    if (k == key) return &v;
  }
  return nullptr;
}

// A parser of PDF objects over a text, from a position.
// Every object it builds is charged to `built`; past `limit` the parse fails, so a value of
// millions of one-byte names costs no more than the limit allows.
class Parser {
 public:
  // built is held by reference, so successive parsers over the same document keep adding to one
  // count.
  Parser(std::string_view text, std::size_t pos, std::size_t& built, std::size_t limit)
      : text_(text), pos_(pos), built_(built), limit_(limit) {}

  // After a successful parse this is the byte right behind the value; after a failed one, the
  // place where parsing stopped.
  std::size_t position() const { return pos_; }

  // Comments count as white space. The inner loop stops at the line end, which the next round then
  // skips as white.
  void skipWhite() {
    while (pos_ < text_.size()) {
      if (isWhite(text_[pos_])) {
        ++pos_;
      } else if (text_[pos_] == '%') {
        while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  // The next regular word (a keyword or number), without consuming it.
  std::string_view peekWord() {
    // White space before the word is consumed for good, so pos_ may move although the word stays.
    // At a delimiter or the end of the text the result is empty.
    skipWhite();
    std::size_t end = pos_;
    while (end < text_.size() && !isWhite(text_[end]) && !isDelimiter(text_[end])) ++end;
    return text_.substr(pos_, end - pos_);
  }

  // Compares the whole word, so "streams" does not pass for "stream".
  bool keyword(std::string_view word) {
    if (peekWord() != word) return false;
    pos_ += word.size();
    return true;
  }

  // Dispatches on the first character. Failure anywhere inside a container makes the whole value
  // fail; no partial objects are returned.
  std::optional<Object> parse(int depth = 0) {
    if (depth > kMaxNesting || built_ >= limit_) return std::nullopt;
    ++built_;
    skipWhite();
    if (pos_ >= text_.size()) return std::nullopt;
    const char c = text_[pos_];
    // "<<" has to be tested before "<", or a dictionary would be read as a hex string.
    if (c == '<' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '<') return dictionary(depth);
    if (c == '<') return hexString();
    if (c == '(') return literalString();
    if (c == '[') return array(depth);
    if (c == '/') return name();
    if (isDigit(c) || c == '-' || c == '+' || c == '.') return numberOrReference();
    const std::string_view word = peekWord();
    Object o;
    if (word == "true" || word == "false") {
      o.kind = Object::Kind::Boolean;
      o.number = word == "true" ? 1 : 0;
    } else if (word != "null") {
      // Unknown words such as "endobj" end up here, and so do stray delimiters, for which the word
      // is empty.
      return std::nullopt;
    }
    pos_ += word.size();
    return o;
  }

 private:
  // Expects alternating name keys and values up to ">>". Duplicate keys are stored as they come.
  std::optional<Object> dictionary(int depth) {
    pos_ += 2;
    Object o;
    o.kind = Object::Kind::Dictionary;
    for (;;) {
      skipWhite();
      if (pos_ + 1 < text_.size() && text_[pos_] == '>' && text_[pos_ + 1] == '>') {
        pos_ += 2;
        return o;
      }
      if (pos_ >= text_.size() || text_[pos_] != '/') return std::nullopt;
      auto key = name();
      auto value = parse(depth + 1);
      if (!key || !value) return std::nullopt;
      o.entries.push_back(DictEntry{std::move(key->text), std::move(*value)});
    }
  }

  std::optional<Object> array(int depth) {
    ++pos_;
    Object o;
    o.kind = Object::Kind::Array;
    for (;;) {
      skipWhite();
      if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        return o;
      }
      auto item = parse(depth + 1);
      if (!item) return std::nullopt;
      o.items.push_back(std::move(*item));
    }
  }

  std::optional<Object> name() {
    ++pos_;
    Object o;
    o.kind = Object::Kind::Name;
    while (pos_ < text_.size() && !isWhite(text_[pos_]) && !isDelimiter(text_[pos_])) {
      const char c = text_[pos_];
      // An escape needs two hex digits: "A#42" gives "AB", since 4 * 16 + 2 = 66. A "#" without
      // them stays in the name as it is.
      if (c == '#' && pos_ + 2 < text_.size() && hexValue(text_[pos_ + 1]) >= 0 && hexValue(text_[pos_ + 2]) >= 0) {
        o.text += static_cast<char>(hexValue(text_[pos_ + 1]) * 16 + hexValue(text_[pos_ + 2]));
        pos_ += 3;
      } else {
        o.text += c;
        ++pos_;
      }
    }
    return o;
  }

  std::optional<Object> hexString() {
    ++pos_;
    Object o;
    o.kind = Object::Kind::String;
    // Holds the first digit of a pair until the second arrives; -1 means none is waiting.
    int high = -1;
    while (pos_ < text_.size() && text_[pos_] != '>') {
      const int v = hexValue(text_[pos_++]);
      // White space and other characters that are not hex digits are skipped within the string.
      if (v < 0) continue;
      if (high < 0) {
        high = v;
      } else {
        o.text += static_cast<char>(high * 16 + v);
        high = -1;
      }
    }
    if (pos_ >= text_.size()) return std::nullopt;
    ++pos_;
    // An odd last digit counts as if a 0 followed: "<41 5>" gives the bytes 0x41 and 0x50.
    if (high >= 0) o.text += static_cast<char>(high * 16);
    return o;
  }

  std::optional<Object> literalString() {
    ++pos_;
    Object o;
    o.kind = Object::Kind::String;
    // Balanced parentheses belong to the text without a backslash, so only the one that brings
    // this count to 0 ends the string: "(a(b)c)" gives "a(b)c".
    int open = 1;
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '(') {
        ++open;
      } else if (c == ')') {
        if (--open == 0) return o;
      } else if (c == '\\' && pos_ < text_.size()) {
        c = text_[pos_++];
        switch (c) {
          case 'n': c = '\n'; break;
          case 'r': c = '\r'; break;
          case 't': c = '\t'; break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          // A backslash before a line end joins the lines. The continue skips the append below,
          // and CR LF counts as one line end.
          case '\r':
            if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
            continue;
          case '\n': continue;
          default:
            // Takes one to three octal digits: "\101" gives 65, the letter A. Values above 255
            // keep their low eight bits. Other escaped characters, parentheses included, stand for
            // themselves and leave the nesting count alone.
            if (c >= '0' && c <= '7') {
              int v = c - '0';
              for (int k = 0; k < 2 && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '7'; ++k) {
                v = v * 8 + (text_[pos_++] - '0');
              }
              c = static_cast<char>(v & 0xFF);
            }
        }
      }
      o.text += c;
    }
    return std::nullopt;
  }

  std::optional<Object> numberOrReference() {
    const std::string_view word = peekWord();
    Object o;
    o.kind = Object::Kind::Number;
    o.number = parseNumber(word);
    pos_ += word.size();
    // Only a plain run of digits can begin a reference; "-1" or "1.5" is returned as a number at
    // once.
    const bool integer = !word.empty() && std::all_of(word.begin(), word.end(), isDigit);
    if (!integer) return o;
    // "N G R": look ahead for the generation and the keyword.
    const std::size_t after = pos_;
    const std::string_view generation = peekWord();
    if (!generation.empty() && std::all_of(generation.begin(), generation.end(), isDigit)) {
      pos_ += generation.size();
      if (peekWord() == "R") {
        ++pos_;
        o.kind = Object::Kind::Reference;
        // The range is checked before the cast because converting a double that does not fit into
        // int is undefined. Numbers of 1e9 and above become -1.
        o.refNumber = o.number < 1e9 ? static_cast<int>(o.number) : -1;
        return o;
      }
    }
    // Undoes the lookahead. In "[12 0 5]" the 0 was read as a possible generation and must be
    // parsed again as the next item, while "12 0 R" has already returned reference 12.
    pos_ = after;
    return o;
  }

  // scale is 0 before the decimal point and then the weight of the last digit read: "-12.5" builds
  // 12, adds 5 * 0.1 and negates. A second point or another character ends the number, so "1.2.3"
  // gives 1.2, although the caller consumes the whole word.
  static double parseNumber(std::string_view word) {
    double value = 0, scale = 0;
    bool negative = false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      const char c = word[i];
      if (i == 0 && (c == '-' || c == '+')) {
        negative = c == '-';
      } else if (c == '.' && scale == 0) {
        scale = 1;
      } else if (isDigit(c)) {
        if (scale > 0) {
          scale /= 10;
          value += (c - '0') * scale;
        } else {
          value = value * 10 + (c - '0');
        }
      } else {
        break;
      }
    }
    return negative ? -value : value;
  }

  std::string_view text_;
  std::size_t pos_;
  std::size_t& built_;
  std::size_t limit_;
};

// The objects of one PDF, each parsed at most once and kept: lookups hand out references to
// the kept objects, never copies, and every object built is charged to one budget.
class Document {
 public:
  explicit Document(std::string_view pdf)
      : pdf_(pdf), index_(pdf), budget_(kParseBudgetPerByte * pdf.size() + kParseBudgetBase) {
    // A later definition of a number replaces an earlier one, as incremental updates do.
    for (const auto& h : index_.headers()) direct_[static_cast<int>(h.number)] = h.body;
  }

  // The value at `pos` of `text`; nullopt when it is malformed or a budget is spent.
  std::optional<Object> parseAt(std::string_view text, std::size_t pos, std::size_t* after = nullptr) {
    if (budget_ == 0) return std::nullopt;
    // The limit is an absolute value of built_: this value may add kMaxObjectsPerValue objects,
    // but never take the document past kMaxObjectsBuilt.
    const std::size_t limit = std::min(built_ + kMaxObjectsPerValue, kMaxObjectsBuilt);
    Parser p(text, pos, built_, limit);
    auto value = p.parse();
    // The extra 1 makes a parse that moves nowhere cost something too, so repeated failures also
    // use up the budget.
    const std::size_t used = p.position() - pos + 1;
    // Clamped at 0, since the unsigned subtraction would otherwise wrap round to a huge budget.
    budget_ = used >= budget_ ? 0 : budget_ - used;
    if (after) *after = p.position();
    return value;
  }

  // `o` itself, or the object a reference (chain) leads to; nullptr when that is missing.
  const Object* resolve(const Object& o) {
    const Object* current = &o;
    for (int hops = 0; current->kind == Object::Kind::Reference; ++hops) {
      // Stops reference loops such as 1 to 2 to 1: after nine lookups that still give a reference
      // the object counts as missing.
      if (hops > 8) return nullptr;
      current = object(current->refNumber);
      if (!current) return nullptr;
    }
    return current;
  }

  // The object of that number (a stream's dictionary); nullptr when it is missing or malformed.
  const Object* object(int number) {
    const Entry* entry = lookup(number);
    return entry && entry->value ? &*entry->value : nullptr;
  }

  // The trailer dictionary: of the last "trailer" keyword, else of the last cross-reference
  // stream.
  const Object* trailer() {
    int tried = 0;
    // Searches backwards from the end of the file and tries at most 64 occurrences.
    for (std::size_t pos = pdf_.rfind("trailer"); pos != std::string_view::npos && tried < 64;
         pos = pos == 0 ? std::string_view::npos : pdf_.rfind("trailer", pos - 1), ++tried) {
      auto value = parseAt(pdf_, pos + 7);
      // The word may also occur in other text, so only a dictionary with a Root entry is accepted;
      // otherwise the search goes on towards the start.
      if (value && value->kind == Object::Kind::Dictionary && value->get("Root")) {
        // Stored in a member because the caller goes on using the pointer and this value has no
        // place in cache_.
        trailer_ = std::move(value);
        return &*trailer_;
      }
    }
    const Object* found = nullptr;
    std::size_t best = 0;
    for (const auto& [number, offset] : direct_) {
      // direct_ is ordered by object number, not by file position, so the greatest offset has to
      // be tracked. Objects before the best one so far are not even parsed.
      if (offset < best) continue;
      const Object* value = object(number);
      if (value && value->kind == Object::Kind::Dictionary && value->get("Type") && value->get("Type")->isName("XRef") &&
          value->get("Root")) {
        found = value;
        best = offset;
      }
    }
    return found;
  }

  // The raw bytes of the stream of that object number, and its dictionary.
  std::optional<std::string_view> streamData(int number, const Object*& dictionary) {
    const Entry* entry = lookup(number);
    // A stream is always a directly written object, and only for those does the entry record where
    // the value ends, which is where "stream" must follow.
    if (!entry || !entry->direct || !entry->value || entry->value->kind != Object::Kind::Dictionary) {
      return std::nullopt;
    }
    // Only keyword is called on this parser, so it charges nothing to the object count.
    Parser p(pdf_, entry->after, built_, built_ + 1);
    if (!p.keyword("stream")) return std::nullopt;
    std::size_t start = p.position();
    if (start < pdf_.size() && pdf_[start] == '\r') ++start;
    if (start < pdf_.size() && pdf_[start] == '\n') ++start;
    dictionary = &*entry->value;
    if (const Object* length = dictionary->get("Length")) {
      const Object* resolved = resolve(*length);
      // The bound keeps start + n inside the file. It also guards the cast to size_t.
      if (resolved && resolved->kind == Object::Kind::Number && resolved->number >= 0 &&
          resolved->number <= static_cast<double>(pdf_.size() - start)) {
        const auto n = static_cast<std::size_t>(resolved->number);
        Parser end(pdf_, start + n, built_, built_ + 1);
        // The declared length is believed only when "endstream" follows the n bytes, with white
        // space allowed between.
        if (end.keyword("endstream")) return pdf_.substr(start, n);
      }
    }
    // A wrong length: the data reaches to "endstream", without the line end before it.
    auto found = index_.endstreamFrom(start);
    if (!found) return std::nullopt;
    std::size_t end = *found;
    // Removes a single line end, be it LF, CR or CR LF: "ABC\r\nendstream" leaves "ABC".
    if (end > start && pdf_[end - 1] == '\n') --end;
    if (end > start && pdf_[end - 1] == '\r') --end;
    return pdf_.substr(start, end - start);
  }

  // The stream's data with its filters applied; each step stops at the limit.
  EmbeddedFileData::Status decode(const Object& dictionary, std::string_view raw, std::size_t limit, std::string& out) {
    // The views point into kept objects, which outlive this call. Without a Filter entry the list
    // stays empty and the raw bytes are the result.
    std::vector<std::string_view> filters;
    const Object* filter = dictionary.get("Filter") ? resolve(*dictionary.get("Filter")) : nullptr;
    if (filter && filter->kind == Object::Kind::Name) filters.push_back(filter->text);
    if (filter && filter->kind == Object::Kind::Array) {
      for (const auto& f : filter->items) {
        if (f.kind != Object::Kind::Name) return EmbeddedFileData::Status::Unreadable;
        filters.push_back(f.text);
      }
    }
    if (const Object* parms = dictionary.get("DecodeParms")) {
      // A predictor needs a further step after decompression that is not done here, so such a
      // stream is reported rather than returned with altered bytes.
      if (hasPredictor(*parms)) return EmbeddedFileData::Status::Unreadable;
    }
    std::string current(raw);
    // Filters run in the order of the array, each on the output of the one before. The limit holds
    // for every intermediate result, not just the last.
    for (const auto& f : filters) {
      std::string next;
      const FilterResult decoded = applyFilter(f, current, limit, next);
      if (decoded == FilterResult::Unsupported) return EmbeddedFileData::Status::Unreadable;
      if (decoded == FilterResult::TooLarge) return EmbeddedFileData::Status::TooLarge;
      current = std::move(next);
    }
    // Catches unfiltered data, which no filter has measured against the limit.
    if (current.size() > limit) return EmbeddedFileData::Status::TooLarge;
    out = std::move(current);
    return EmbeddedFileData::Status::Found;
  }

 private:
  struct Unpacked {
    std::string data;
  };
  struct Entry {
    std::optional<Object> value;
    std::size_t after = 0;  // right after the value, for a directly written object
    bool direct = false;
  };

  // The kept entry of an object number, parsed on first use.
  const Entry* lookup(int number) {
    // A malformed object is kept as an entry without a value, so it is neither parsed nor charged
    // a second time.
    if (auto it = cache_.find(number); it != cache_.end()) return &it->second;
    Entry entry;
    if (auto it = direct_.find(number); it != direct_.end()) {
      entry.direct = true;
      entry.value = parseAt(pdf_, it->second, &entry.after);
    } else {
      if (!objectStreamsRead_) readObjectStreams();
      if (auto packed = packed_.find(number); packed != packed_.end()) {
        entry.value = parseAt(packed->second.first->data, packed->second.second);
      } else {
        // The number is defined nowhere. Nothing is cached for it, but the object streams are not
        // read again either.
        return nullptr;
      }
    }
    return &cache_.insert_or_assign(number, std::move(entry)).first->second;
  }

  bool hasPredictor(const Object& parms) {
    const Object* resolved = resolve(parms);
    if (!resolved) return false;
    if (resolved->kind == Object::Kind::Array) {
      for (const auto& p : resolved->items) {
        if (hasPredictor(p)) return true;
      }
      return false;
    }
    if (resolved->kind != Object::Kind::Dictionary) return false;
    const Object* predictor = resolved->get("Predictor");
    // In the PDF format 1 means no prediction, the same as leaving the entry out.
    return predictor && predictor->kind == Object::Kind::Number && predictor->number > 1;
  }

  // The objects packed into object streams (/Type /ObjStm); a directly written object of the
  // same number takes precedence.
  void readObjectStreams() {
    // Set before the work starts: resolving a stream's Length can call lookup, which would
    // otherwise enter this function again.
    objectStreamsRead_ = true;
    // One allowance for all object streams together. Each is decoded with what remains as its
    // limit, so the subtraction below cannot go under 0.
    std::size_t budget = kMaxObjectStreamBytes;
    std::vector<int> numbers;
    for (const auto& entry : direct_) numbers.push_back(entry.first);
    for (int number : numbers) {
      // Only objects whose dictionary says ObjStm are looked at as streams.
      const Object* value = object(number);
      if (!value || !value->get("Type") || !value->get("Type")->isName("ObjStm")) continue;
      const Object* dictionary = nullptr;
      auto raw = streamData(number, dictionary);
      if (!raw) continue;
      auto unpacked = std::make_shared<Unpacked>();
      if (decode(*dictionary, *raw, budget, unpacked->data) != EmbeddedFileData::Status::Found) continue;
      budget -= unpacked->data.size();
      const Object* count = dictionary->get("N");
      const Object* first = dictionary->get("First");
      if (!count || !first || count->kind != Object::Kind::Number || first->kind != Object::Kind::Number) continue;
      if (first->number < 0 || first->number > static_cast<double>(unpacked->data.size())) continue;
      const auto firstOffset = static_cast<std::size_t>(first->number);
      // The part before First lists pairs of object number and offset relative to First. With
      // First 20, "11 0 12 40" puts object 11 at byte 20 and object 12 at byte 60.
      const std::string_view headerText = std::string_view(unpacked->data).substr(0, firstOffset);
      std::size_t at = 0;
      for (double k = 0; k < count->number && k < 1e6; ++k) {
        // at carries the position from one number to the next.
        auto objNumber = parseAt(headerText, at, &at);
        auto offset = parseAt(headerText, at, &at);
        // After a malformed pair the reader no longer knows which number is which, so the rest is
        // given up; an offset outside the data costs just its own object.
        if (!objNumber || !offset || objNumber->kind != Object::Kind::Number || offset->kind != Object::Kind::Number) break;
        if (offset->number < 0 || firstOffset + offset->number >= static_cast<double>(unpacked->data.size())) continue;
        const int objectNumber = objNumber->number < 1e9 ? static_cast<int>(objNumber->number) : -1;
        if (direct_.count(objectNumber)) continue;
        packed_.try_emplace(objectNumber, unpacked, firstOffset + static_cast<std::size_t>(offset->number));
      }
      objectStreams_.push_back(std::move(unpacked));
    }
  }

  std::string_view pdf_;
  ObjectIndex index_;
  std::size_t budget_;
  std::size_t built_ = 0;
  // Object number to the offset of its body in the file.
  std::map<int, std::size_t> direct_;
  // Has to be a container with stable addresses such as std::map: callers hold pointers into it
  // while further lookups insert entries.
  std::map<int, Entry> cache_;
  std::optional<Object> trailer_;
  bool objectStreamsRead_ = false;
  std::vector<std::shared_ptr<Unpacked>> objectStreams_;
  // Object number to the unpacked stream holding it and the byte offset of the value in that
  // stream's data.
  std::map<int, std::pair<std::shared_ptr<Unpacked>, std::size_t>> packed_;
};

// The entries of a name tree, depth first, as references to the kept objects; stops at the
// limits and at repeated nodes.
void collectNames(Document& doc, const Object& node, int depth, std::set<int>& visited,
                  std::vector<std::pair<const std::string*, const Object*>>& out) {
  if (depth > kMaxTreeDepth || out.size() >= kMaxTreeEntries) return;
  // A node reached by reference is visited once, which ends loops among Kids and avoids listing
  // shared nodes twice.
  if (node.kind == Object::Kind::Reference && !visited.insert(node.refNumber).second) return;
  const Object* resolved = doc.resolve(node);
  if (!resolved || resolved->kind != Object::Kind::Dictionary) return;
  if (const Object* names = resolved->get("Names")) {
    const Object* list = doc.resolve(*names);
    if (list && list->kind == Object::Kind::Array) {
      // Names alternates keys and values; a key left over at the end has no value and is ignored.
      for (std::size_t i = 0; i + 1 < list->items.size() && out.size() < kMaxTreeEntries; i += 2) {
        const Object* key = doc.resolve(list->items[i]);
        // The value is passed on unresolved, so listing the tree does not parse the file
        // specifications.
        if (key && key->kind == Object::Kind::String) out.emplace_back(&key->text, &list->items[i + 1]);
      }
    }
  }
  if (const Object* kids = resolved->get("Kids")) {
    const Object* list = doc.resolve(*kids);
    if (list && list->kind == Object::Kind::Array) {
      for (const auto& kid : list->items) collectNames(doc, kid, depth + 1, visited, out);
    }
  }
}

// Accepts a null or non-dictionary dict and answers nullptr, so that steps along a path can be
// chained and checked once at the end.
const Object* lookup(Document& doc, const Object* dict, std::string_view key) {
  if (!dict || dict->kind != Object::Kind::Dictionary) return nullptr;
  const Object* value = dict->get(key);
  return value ? doc.resolve(*value) : nullptr;
}

}  // namespace

std::string pdfTextToUtf8(const std::string& raw) {
  // FE FF is the byte order mark of UTF-16BE. The loop then takes two bytes at a time and drops an
  // odd last byte.
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFE && static_cast<unsigned char>(raw[1]) == 0xFF) {
    std::u32string scalars;
    for (std::size_t i = 2; i + 1 < raw.size(); i += 2) {
      char32_t unit = (static_cast<unsigned char>(raw[i]) << 8) | static_cast<unsigned char>(raw[i + 1]);
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < raw.size()) {
        char32_t low = (static_cast<unsigned char>(raw[i + 2]) << 8) | static_cast<unsigned char>(raw[i + 3]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
          // extra step of 2 skips the low half.
          scalars.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          i += 2;
          continue;
        }
      }
      // A surrogate without its partner becomes U+FFFD, and the unit after it is read on its own.
      scalars.push_back(unit >= 0xD800 && unit <= 0xDFFF ? char32_t(0xFFFD) : unit);
    }
    return utf8::encode(scalars);
  }
  if (utf8::isValid(raw)) return raw;
  return utf8::encode(utf8::decode(raw));
}

// The first specification with a wanted name decides the result: if its stream cannot be read,
// later matches are not tried. Names are compared exactly, after conversion to UTF-8.
EmbeddedFileData readEmbeddedFile(std::string_view pdf, const std::vector<std::string_view>& fileNames,
                                  std::size_t limit) {
  EmbeddedFileData result;
  Document doc(pdf);
  const Object* trailer = doc.trailer();
  if (!trailer) return result;
  // Checked before anything is looked up, because strings and streams of an encrypted file would
  // be ciphertext.
  if (trailer->get("Encrypt")) {
    result.status = EmbeddedFileData::Status::Encrypted;
    return result;
  }
  const Object* catalog = lookup(doc, trailer, "Root");
  const Object* names = lookup(doc, catalog, "Names");
  // Left unresolved on purpose of the walk: collectNames can then note the root's object number
  // among the visited nodes.
  const Object* tree = names && names->kind == Object::Kind::Dictionary ? names->get("EmbeddedFiles") : nullptr;
  if (!tree) return result;
  std::vector<std::pair<const std::string*, const Object*>> entries;
  std::set<int> visited;
  collectNames(doc, *tree, 0, visited, entries);
  // Sorting by key makes the choice among several matches independent of the tree's shape; entries
  // with equal keys keep their tree order.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  for (const auto& entry : entries) {
    const Object* spec = doc.resolve(*entry.second);
    if (!spec || spec->kind != Object::Kind::Dictionary) continue;
    const Object* name = lookup(doc, spec, "UF");
    // F is the fallback when UF, the Unicode file name, is missing or not a string.
    if (!name || name->kind != Object::Kind::String) name = lookup(doc, spec, "F");
    if (!name || name->kind != Object::Kind::String) continue;
    const std::string fileName = pdfTextToUtf8(name->text);
    if (std::find(fileNames.begin(), fileNames.end(), fileName) == fileNames.end()) continue;
    result.name = fileName;
    // Set in advance, so that each early return below reports a file that was found by name but
    // could not be read.
    result.status = EmbeddedFileData::Status::Unreadable;
    const Object* files = lookup(doc, spec, "EF");
    const Object* stream = files && files->kind == Object::Kind::Dictionary ? files->get("F") : nullptr;
    // The stream is fetched by object number, so anything but a reference is of no use here.
    if (!stream || stream->kind != Object::Kind::Reference) return result;
    const Object* dictionary = nullptr;
    auto raw = doc.streamData(stream->refNumber, dictionary);
    if (!raw) return result;
    // A declared size beyond the limit is refused before anything is decoded.
    const Object* size = lookup(doc, lookup(doc, dictionary, "Params"), "Size");
    if (size && size->kind == Object::Kind::Number && size->number > static_cast<double>(limit)) {
      result.status = EmbeddedFileData::Status::TooLarge;
      return result;
    }
    result.status = doc.decode(*dictionary, *raw, limit, result.bytes);
    if (result.status != EmbeddedFileData::Status::Found) result.bytes.clear();
    return result;
  }
  return result;
}

}  // namespace quittel::pdfread
