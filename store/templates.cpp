/*
 * Reads, checks, writes and removes template files directly on disk, with no state kept between
 * calls. Saving runs the checks first, then creates the folder, then applies the limit by listing
 * the folder again, so each new template costs a full read of the stored ones. Listing tolerates
 * bad files by leaving them out, while saving and deleting report problems through fail with a
 * code.
 */
#include "store/templates.hpp"

#include <algorithm>
#include <system_error>

#include "store/master_data.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/utf8.hpp"

namespace quittel::store {

namespace stdfs = std::filesystem;

stdfs::path templateFolder(const stdfs::path& dataDirectory) { return dataDirectory / "vorlagen"; }

bool isTemplateFileName(std::string_view fileName) {
  const auto dot = fileName.rfind('.');
  return dot != std::string_view::npos && dot != 0 && fileName.substr(dot + 1) == "json";
}

std::vector<std::string> listTemplates(const stdfs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  stdfs::directory_iterator it(folder, ec);
  if (ec) return {};
  for (const stdfs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return {};
    std::string name = it->path().filename().string();
    if (isTemplateFileName(name)) names.push_back(std::move(name));
  }
  // A failed increment moves the iterator to the end, which ends the loop normally; this check
  // keeps a partly read folder from passing as a complete list.
  if (ec) return {};
  std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned char
  // The cut comes before the contents are checked, so a skipped file still uses up one of the
  // places.
  if (names.size() > kMaxTemplates) names.resize(kMaxTemplates);

  std::vector<std::string> texts;
  for (const std::string& name : names) {
    const stdfs::path file = folder / name;
    const auto size = stdfs::file_size(file, ec);
    if (ec || size > kMaxTemplateBytes) continue;
    std::optional<std::string> text = fs::readFile(file, kMaxTemplateBytes);
    if (!text || !utf8::isValid(*text)) continue;
    const std::optional<Json> value = parseJsonText(*text);
    if (!value || !value->is_object()) continue;
    texts.push_back(std::move(*text));
  }
  return texts;
}

void validateTemplate(std::string_view id, std::string_view json) {
  if (!isValidId(id)) fail("template-id");
  if (json.size() > kMaxTemplateBytes) fail("template-too-large");
  const std::optional<Json> value = parseJsonText(json);
  if (!value || !value->is_object()) fail("template-invalid");
  const auto member = value->find("id");
  // The order matters: the end iterator must not be dereferenced, and get_ref throws when the
  // member is not a string.
  if (member == value->end() || !member->is_string() || member->get_ref<const std::string&>() != id) {
    fail("template-invalid");
  }
}

void saveTemplate(const stdfs::path& folder, std::string_view id, std::string_view json) {
  validateTemplate(id, json);

  std::error_code ec;
  if (!fs::createPrivateFolders(folder)) fail("template-write");
  const stdfs::path target = folder / (std::string(id) + ".json");
  // symlink_status does not follow links, so a dangling link also counts as existing. Replacing an
  // existing entry bypasses the limit, so a full folder still accepts updates.
  const bool exists = stdfs::exists(stdfs::symlink_status(target, ec));
  if (!exists && listTemplates(folder).size() >= kMaxTemplates) fail("template-limit");
  // A fresh temporary file beside the target, renamed over it; removed when anything fails.
  if (!fs::writeFileAtomic(target, json)) fail("template-write");
}

void deleteTemplate(const stdfs::path& folder, std::string_view id) {
  // The id becomes part of a path, so it is checked before the file name is built.
  if (!isValidId(id)) fail("template-id");
  std::error_code ec;
  stdfs::remove(folder / (std::string(id) + ".json"), ec);
  if (ec && ec != std::errc::no_such_file_or_directory) fail("template-write");
}

}  // namespace quittel::store
