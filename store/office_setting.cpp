#include "store/office_setting.hpp"

#include <cctype>
#include <cstdlib>

#include "util/error.hpp"
#include "util/fs.hpp"

namespace quittel::store {

namespace stdfs = std::filesystem;

namespace {

constexpr std::size_t kMaxConninfoBytes = 1000;

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

bool officeDatabaseFromEnvironment() {
  const char* env = std::getenv("QUITTEL_DATABASE");
  return env != nullptr && *env != '\0';
}

std::optional<std::string> officeDatabase(const stdfs::path& dataDirectory) {
  if (officeDatabaseFromEnvironment()) return std::string(std::getenv("QUITTEL_DATABASE"));
  const auto text = fs::readFile(dataDirectory / kOfficeSettingFile, kMaxConninfoBytes + 2);
  if (!text) return std::nullopt;
  std::string value = trimmed(*text);
  if (value.empty()) return std::nullopt;
  return value;
}

bool carriesPassword(std::string_view conninfo) {
  const std::string lower = lowerAscii(conninfo);
  if (lower.find("password") != std::string::npos) return true;
  for (const char* scheme : {"postgresql://", "postgres://"}) {
    if (!lower.starts_with(scheme)) continue;
    const std::string rest = lower.substr(std::string_view(scheme).size());
    const auto at = rest.find('@');
    const auto slash = rest.find('/');
    if (at == std::string::npos || (slash != std::string::npos && slash < at)) return false;
    return rest.substr(0, at).find(':') != std::string::npos;
  }
  return false;
}

void saveOfficeDatabase(const stdfs::path& dataDirectory, const std::optional<std::string>& conninfo) {
  const stdfs::path file = dataDirectory / kOfficeSettingFile;
  if (!conninfo) {
    std::error_code ec;
    stdfs::remove(file, ec);
    if (ec) fail("office-setting-write");
    return;
  }
  const std::string value = trimmed(*conninfo);
  if (value.empty() || value.size() > kMaxConninfoBytes || value.find_first_of("\r\n") != std::string::npos) {
    fail("office-setting");
  }
  if (carriesPassword(value)) fail("office-password");
  if (!fs::createPrivateFolders(dataDirectory) || !fs::writeFileAtomic(file, value + "\n")) fail("office-setting-write");
}

std::shared_ptr<Store> openConfiguredStore(const stdfs::path& dataDirectory) {
  if (auto office = officeDatabase(dataDirectory)) return Store::openOffice(*office);
  return Store::open(dataDirectory);
}

}  // namespace quittel::store
