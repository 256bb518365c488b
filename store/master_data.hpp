#pragma once
// The checks the store applies to master-data records before it keeps them. Records are the
// interface's JSON texts; the store reads only their `id` and `name` members and keeps the
// text byte for byte.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace quittel::store {

// Record kinds kept in the database. The kind's word prefixes its error codes
// ("customer-name", "article-limit", ...).
enum class Kind { Seller, Customer, Article };
const char* kindWord(Kind kind);

inline constexpr std::size_t kMaxRecordBytes = 2'097'152;    // seller, customer, article text
inline constexpr std::size_t kMaxTemplateBytes = 1'048'576;  // template text
inline constexpr std::int64_t kMaxRecords = 100'000;         // customers, articles (each)
inline constexpr std::size_t kMaxTemplates = 500;
inline constexpr std::size_t kMaxIdBytes = 64;
inline constexpr std::size_t kDisplayNameScalars = 300;

// A record id: 1 to 64 bytes, each "a"-"z", "0"-"9" or "-".
bool isValidId(std::string_view id);

// Parses JSON text as RFC 8259 JSON and nothing more: no byte order mark in front (the
// interface's JSON.parse would reject the stored text), no comments. nullopt when not JSON.
std::optional<Json> parseJsonText(std::string_view text);

// Validates a seller, customer or article text. With an id, the text's `id` member must be a
// string equal to it. Answers the display name: the `name` member trimmed of Unicode white
// space and cut to its first 300 scalar values. Throws CommandError with "<kind>-too-large",
// "<kind>-invalid" or "<kind>-name".
std::string validateRecord(Kind kind, std::optional<std::string_view> id, std::string_view json);

}  // namespace quittel::store
