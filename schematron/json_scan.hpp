#pragma once
// A small strict JSON reader for the stylesheet export: one forward pass over the text, events
// to a handler, no values built. Strings are checked to be well-formed UTF-8 and their escapes
// decoded (a lone surrogate is an error); numbers are checked for JSON's syntax and reported
// without their value, since the export's numbers are never used. Nesting is the handler's to
// bound (it refuses by answering false). The JSON library's general reader builds every string
// character by character and took most of a large stylesheet's load time.
#include <string>
#include <string_view>

namespace quittel::schematron::detail {

// The handler's callbacks answer false to stop the reading.
class JsonEvents {
 public:
  virtual ~JsonEvents() = default;
  virtual bool scalar() = 0;  // a number, true, false or null
  virtual bool string(std::string& value) = 0;
  virtual bool key(std::string& name) = 0;
  virtual bool startObject() = 0;
  virtual bool endObject() = 0;
  virtual bool startArray() = 0;
  virtual bool endArray() = 0;
};

// Reads one JSON value (and nothing but white space around it). False when the text is no JSON
// or the handler stopped.
bool scanJson(std::string_view text, JsonEvents& events);

}  // namespace quittel::schematron::detail
