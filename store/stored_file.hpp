#pragma once
// The register's record of one archived file and the `files` column that holds them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quittel::store {

struct StoredFile {
  std::string path;    // relative to the archive folder, "/" as separator: "2025/RE-2025-00001.pdf"
  std::string sha256;  // 64 lower-case hex digits of the file's bytes
  bool operator==(const StoredFile&) const = default;
};

// The column text: a compact JSON array of {"path":...,"sha256":...} objects in list order,
// without white space.
std::string serializeStoredFiles(const std::vector<StoredFile>& files);

// Reads the column back. nullopt when the text is not a JSON array whose every element is an
// object with string members `path` and `sha256`; readers then treat the invoice as having no
// files.
std::optional<std::vector<StoredFile>> parseStoredFiles(std::string_view text);

}  // namespace quittel::store
