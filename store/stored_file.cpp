/*
 * Converts lists of archived-file records to JSON text and back, with malformed text read as
 * nullopt rather than as a partial list.
 */
#include "store/stored_file.hpp"

#include "store/master_data.hpp"
#include "util/json.hpp"

namespace quittel::store {

std::string serializeStoredFiles(const std::vector<StoredFile>& files) {
  Json array = Json::array();
  for (const StoredFile& f : files) array.push_back(Json{{"path", f.path}, {"sha256", f.sha256}});
  return array.dump();
}

std::optional<std::vector<StoredFile>> parseStoredFiles(std::string_view text) {
  const std::optional<Json> value = parseJsonText(text);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<StoredFile> files;
  files.reserve(value->size());
  for (const Json& item : *value) {
    if (!item.is_object()) return std::nullopt;
    const auto path = item.find("path");
    const auto sha = item.find("sha256");
    // The end checks must come before the dereferences, and the string checks before get, which
    // throws on another type. Extra members are ignored.
    if (path == item.end() || sha == item.end() || !path->is_string() || !sha->is_string()) return std::nullopt;
    files.push_back({path->get<std::string>(), sha->get<std::string>()});
  }
  return files;
}

}  // namespace quittel::store
