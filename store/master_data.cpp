/*
 * Gates record texts before they are stored. validateRecord parses a text through parseJsonText,
 * checks its members and returns the display name, while isValidId covers the id separately.
 * Failures are thrown as codes that begin with the word from kindWord.
 */
#include "store/master_data.hpp"

#include "util/error.hpp"
#include "util/utf8.hpp"

namespace quittel::store {

const char* kindWord(Kind kind) {
  switch (kind) {
    case Kind::Seller: return "seller";
    case Kind::Customer: return "customer";
    case Kind::Article: return "article";
  }
  return "record";
}

bool isValidId(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdBytes) return false;
  for (const char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

std::optional<Json> parseJsonText(std::string_view text) {
  // The JSON parser skips a leading byte order mark by itself, so it has to be refused before
  // parsing.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string validateRecord(Kind kind, std::optional<std::string_view> id, std::string_view json) {
  const std::string word = kindWord(kind);
  // Checked first, so an oversized text is never parsed.
  if (json.size() > kMaxRecordBytes) fail(word + "-too-large");
  const std::optional<Json> value = parseJsonText(json);
  if (!value || !value->is_object()) fail(word + "-invalid");
  if (id) {
    const auto it = value->find("id");
    // The type test must precede get_ref, which throws the JSON library's own exception on a
    // non-string.
    if (it == value->end() || !it->is_string() || it->get_ref<const std::string&>() != *id) fail(word + "-invalid");
  }
  const auto name = value->find("name");
  if (name == value->end() || !name->is_string()) fail(word + "-name");
  const std::string trimmed = utf8::trim(name->get_ref<const std::string&>());
  // A name of white space alone ends up here.
  if (trimmed.empty()) fail(word + "-name");
  return utf8::truncateScalars(trimmed, kDisplayNameScalars);
}

}  // namespace quittel::store
