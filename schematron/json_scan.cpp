// The stylesheet export's JSON reader (json_scan.hpp).
#include "schematron/json_scan.hpp"

#include <cstdint>
#include <vector>

#include "util/utf8.hpp"

namespace quittel::schematron::detail {

namespace {

// Walks a JSON text once from front to back, checking its grammar and reporting what it finds to
// the handler. run() keeps the stack of open containers and deals with commas and closing
// brackets, while value() reads down to the next complete value. The methods share the position
// p_, each moving it past what it has read, and a false from the grammar or the handler ends the
// whole scan. Keys and strings are decoded into one shared buffer, so a handler must copy or move
// a text it wants to keep.
class Scanner {
 public:
  Scanner(std::string_view text, JsonEvents& events) : s_(text), ev_(events) {}

  bool run() {
    // Containers open at this point: true for an object, false for an array.
    std::vector<bool> open;
    skipSpace();
    if (!value(open)) return false;
    // Here a complete value has just been read. For [1,{"a":2}] value() opens the array and reads
    // 1; after the comma it opens the object and reads 2; then two rounds close both containers.
    while (!open.empty()) {
      skipSpace();
      if (p_ >= s_.size()) return false;
      char c = s_[p_];
      bool object = open.back();
      if (c == (object ? '}' : ']')) {
        ++p_;
        open.pop_back();
        if (!(object ? ev_.endObject() : ev_.endArray())) return false;
        continue;
      }
      if (c != ',') return false;
      ++p_;
      skipSpace();
      if (object && !member()) return false;
      // A closing bracket straight after a comma is no value, so [1,] fails here.
      if (!value(open)) return false;
    }
    skipSpace();
    // Anything but white space after the value, as in "1 2", makes the text invalid.
    return p_ == s_.size();
  }

 private:
  // A value; a container is opened (and its first member or element read) and left on `open`.
  bool value(std::vector<bool>& open) {
    // Each opening bracket takes one more round instead of a recursive call, so depth costs an
    // entry on `open` and no call stack.
    for (;;) {
      if (p_ >= s_.size()) return false;
      char c = s_[p_];
      if (c == '{' || c == '[') {
        ++p_;
        bool object = c == '{';
        if (!(object ? ev_.startObject() : ev_.startArray())) return false;
        skipSpace();
        if (p_ < s_.size() && s_[p_] == (object ? '}' : ']')) {
          // An empty container is closed at once and never reaches `open`; run() sees it as a
          // complete value.
          ++p_;
          return object ? ev_.endObject() : ev_.endArray();
        }
        open.push_back(object);
        if (object && !member()) return false;
        skipSpace();
        continue;  // the first value inside
      }
      if (c == '"') {
        if (!string(buf_)) return false;
        return ev_.string(buf_);
      }
      if (literal("true") || literal("false") || literal("null")) return ev_.scalar();
      if (c == '-' || (c >= '0' && c <= '9')) return number() && ev_.scalar();
      return false;
    }
  }

  // `"name" :` of an object member.
  bool member() {
    if (p_ >= s_.size() || s_[p_] != '"' || !string(buf_)) return false;
    skipSpace();
    if (p_ >= s_.size() || s_[p_] != ':') return false;
    ++p_;
    skipSpace();
    return ev_.key(buf_);
  }

  void skipSpace() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r')) ++p_;
  }

  // Does not look at what follows the word: "truex" passes here and fails in run(), where x is
  // neither a comma, a closing bracket nor the end.
  bool literal(std::string_view word) {
    if (s_.substr(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  bool digits() {
    std::size_t start = p_;
    while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') ++p_;
    return p_ > start;
  }

  // Expects p_ at a minus sign or a digit.
  bool number() {
    if (s_[p_] == '-') ++p_;
    // A leading zero must be the whole integer part. In "01" the number ends after the 0, and
    // run() then rejects the 1.
    if (p_ < s_.size() && s_[p_] == '0') {
      ++p_;
    } else if (!digits()) {
      return false;
    }
    if (p_ < s_.size() && s_[p_] == '.') {
      ++p_;
      if (!digits()) return false;
    }
    if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
      ++p_;
      if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) ++p_;
      if (!digits()) return false;
    }
    return true;
  }

  // Gives 0 to 0xFFFF, or -1 for a short or malformed escape.
  int hex4() {
    if (p_ + 4 > s_.size()) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[p_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return -1;
    }
    return v;
  }

  // The string at p_ (its opening quote), decoded into `out`.
  bool string(std::string& out) {
    out.clear();
    ++p_;
    for (;;) {
      std::size_t run = p_;
      while (p_ < s_.size() && s_[p_] != '"' && s_[p_] != '\\' && static_cast<unsigned char>(s_[p_]) >= 0x20) ++p_;
      std::string_view raw = s_.substr(run, p_ - run);
      // Checking run by run is enough: a run ends only at an ASCII byte or the end of the text,
      // which never lies within a UTF-8 sequence.
      if (!utf8::isValid(raw)) return false;
      out.append(raw);
      if (p_ >= s_.size() || static_cast<unsigned char>(s_[p_]) < 0x20) return false;
      if (s_[p_++] == '"') return true;
      if (p_ >= s_.size()) return false;
      char e = s_[p_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          int hi = hex4();
          if (hi < 0) return false;
          char32_t cp = static_cast<char32_t>(hi);
          if (hi >= 0xDC00 && hi <= 0xDFFF) return false;  // a lone low surrogate
          if (hi >= 0xD800 && hi <= 0xDBFF) {
            if (p_ + 2 > s_.size() || s_[p_] != '\\' || s_[p_ + 1] != 'u') return false;
            p_ += 2;
            int lo = hex4();
            // Also catches the -1 of a failed hex4().
            if (lo < 0xDC00 || lo > 0xDFFF) return false;
            cp = 0x10000 + ((static_cast<char32_t>(hi) - 0xD800) << 10) + (static_cast<char32_t>(lo) - 0xDC00);
          }
          utf8::append(out, cp);
          break;
        }
        default: return false;
      }
    }
  }

  std::string_view s_;
  JsonEvents& ev_;
  std::size_t p_ = 0;
  std::string buf_;
};

}  // namespace

// The handler may already have received events when the result is false, so what it built until
// then is incomplete.
bool scanJson(std::string_view text, JsonEvents& events) { return Scanner(text, events).run(); }

}  // namespace quittel::schematron::detail
