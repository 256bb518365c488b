#pragma once
// The JSON form of the model's records, written and read from one list of fields per record
// (private to the invoice folder). A record type gets its form from one overload
// `fields(Tag<T>)` returning a tuple of the field kinds below; `writeRecord` and `readRecord`
// walk that tuple, so a field is named once for both directions and keys keep their order.
// The conventions (absent optional keys, required strings reading as "", CommandError("schema")
// for a member of the wrong JSON type) are those documented in model.hpp.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "util/error.hpp"
#include "util/json.hpp"

namespace quittel::invoice::json {

template <typename T>
struct Tag {};

// The member `key` of an object; null when it is absent or JSON null.
inline const Json* member(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return nullptr;
  return &*it;
}

inline void requireObject(const Json& j) {
  if (!j.is_object()) fail("schema");
}

inline std::string reqString(const Json& j, const char* key, const char* fallback = "") {
  const Json* m = member(j, key);
  if (!m) return fallback;
  if (!m->is_string()) fail("schema");
  return m->get<std::string>();
}

inline std::optional<std::string> optString(const Json& j, const char* key) {
  const Json* m = member(j, key);
  if (!m) return std::nullopt;
  if (!m->is_string()) fail("schema");
  return m->get<std::string>();
}

template <typename T>
T readRecord(const Json& j);
template <typename T>
Json writeRecord(const T& v);

// One element of a list: a record, or a plain string.
template <typename T>
Json writeValue(const T& v) {
  return writeRecord(v);
}
inline Json writeValue(const std::string& v) { return v; }
template <typename T>
T readValue(const Json& j) {
  return readRecord<T>(j);
}
template <>
inline std::string readValue<std::string>(const Json& j) {
  if (!j.is_string()) fail("schema");
  return j.get<std::string>();
}

// ---- field kinds ----

// A required string: always written; absent reads as `fallback`.
template <typename S>
struct Text {
  const char* key;
  std::string S::*field;
  const char* fallback = "";
  void write(Json& j, const S& v) const { j[key] = v.*field; }
  void read(const Json& j, S& v) const { v.*field = reqString(j, key, fallback); }
};

// An optional string: written when present.
template <typename S>
struct OptText {
  const char* key;
  std::optional<std::string> S::*field;
  void write(Json& j, const S& v) const {
    if (v.*field) j[key] = *(v.*field);
  }
  void read(const Json& j, S& v) const { v.*field = optString(j, key); }
};

// A list: written when non-empty (or always, for lists that are always written).
template <typename S, typename T>
struct List {
  const char* key;
  std::vector<T> S::*field;
  bool always = false;
  void write(Json& j, const S& v) const {
    if ((v.*field).empty() && !always) return;
    Json arr = Json::array();
    for (const auto& item : v.*field) arr.push_back(writeValue(item));
    j[key] = std::move(arr);
  }
  void read(const Json& j, S& v) const {
    std::vector<T> out;
    if (const Json* m = member(j, key)) {
      if (!m->is_array()) fail("schema");
      out.reserve(m->size());
      for (const auto& item : *m) out.push_back(readValue<T>(item));
    }
    v.*field = std::move(out);
  }
};

// A record that is always there: always written; absent reads as an empty object would.
template <typename S, typename T>
struct Record {
  const char* key;
  T S::*field;
  void write(Json& j, const S& v) const { j[key] = writeRecord(v.*field); }
  void read(const Json& j, S& v) const {
    const Json* m = member(j, key);
    v.*field = readRecord<T>(m ? *m : Json::object());
  }
};

// An optional record: written when present.
template <typename S, typename T>
struct OptRecord {
  const char* key;
  std::optional<T> S::*field;
  void write(Json& j, const S& v) const {
    if (v.*field) j[key] = writeRecord(*(v.*field));
  }
  void read(const Json& j, S& v) const {
    const Json* m = member(j, key);
    v.*field = m ? std::optional<T>(readRecord<T>(*m)) : std::nullopt;
  }
};

// A field with its own conversion (numbers, enums, required objects).
template <typename S, typename W, typename R>
struct Custom {
  const char* key;
  W writeFn;
  R readFn;
  void write(Json& j, const S& v) const { writeFn(j[key], v); }
  void read(const Json& j, S& v) const { readFn(member(j, key), v); }
};
template <typename S, typename W, typename R>
Custom<S, W, R> custom(const char* key, W w, R r) {
  return {key, w, r};
}

template <typename S>
Text<S> text(const char* key, std::string S::*field, const char* fallback = "") {
  return {key, field, fallback};
}
template <typename S>
OptText<S> optText(const char* key, std::optional<std::string> S::*field) {
  return {key, field};
}
template <typename S, typename T>
List<S, T> list(const char* key, std::vector<T> S::*field, bool always = false) {
  return {key, field, always};
}
template <typename S, typename T>
Record<S, T> record(const char* key, T S::*field) {
  return {key, field};
}
template <typename S, typename T>
OptRecord<S, T> optRecord(const char* key, std::optional<T> S::*field) {
  return {key, field};
}

// ---- walking a record's fields ----

template <typename T>
Json writeRecord(const T& v) {
  Json j = Json::object();
  std::apply([&](const auto&... f) { (f.write(j, v), ...); }, fields(Tag<T>{}));
  return j;
}

template <typename T>
T readRecord(const Json& j) {
  requireObject(j);
  T v;
  std::apply([&](const auto&... f) { (f.read(j, v), ...); }, fields(Tag<T>{}));
  return v;
}

}  // namespace quittel::invoice::json
