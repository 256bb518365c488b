#pragma once
// Learned recognition templates: one JSON file per template, named "<id>.json", in the folder
// `vorlagen` of the data directory. Templates are not in the database and take no lock: a save
// writes "<id>.json.tmp" and renames it over the target, so a concurrent listing never reads
// half a file.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quittel::store {

// The template folder of a data directory.
std::filesystem::path templateFolder(const std::filesystem::path& dataDirectory);

// True for a file name whose part after the last "." is exactly "json" and whose last "." is
// not its first character.
bool isTemplateFileName(std::string_view fileName);

// The texts of the stored templates in file-name byte order. Of the matching names only the
// first 500 are considered; files that are too large (over 1 MiB), unreadable, not UTF-8 or
// not a JSON object are skipped silently. An unreadable folder lists as empty.
std::vector<std::string> listTemplates(const std::filesystem::path& folder);

// The checks of a template before it is stored: "template-id", "template-too-large",
// "template-invalid" (not an object with a string `id` equal to the id).
void validateTemplate(std::string_view id, std::string_view json);

// Stores a template, replacing an earlier version of the same id. Errors: "template-id",
// "template-too-large", "template-invalid" (not an object with a string `id` equal to the id),
// "template-limit" (a new template when 500 are listed), "template-write". A failed write
// leaves the earlier version intact.
void saveTemplate(const std::filesystem::path& folder, std::string_view id, std::string_view json);

// Deletes a template; a missing file is no error. Errors: "template-id", "template-write".
void deleteTemplate(const std::filesystem::path& folder, std::string_view id);

}  // namespace quittel::store
