#pragma once
// A small, bounded reader for the ZIP container of Office documents. Only the parts a reader
// asks for are unpacked; each is streamed and cancelled as soon as a limit is exceeded, so a
// compressed bomb costs at most the part limit of memory.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "recognition/document.hpp"

namespace quittel::recognition {

struct ZipResult {
  std::map<std::string, std::string> parts;  // part name -> text (UTF-8)
  std::optional<DocumentError> error;        // FILE-ZIP when the archive was refused
  bool ok() const { return !error.has_value(); }
};

using ZipNameFilter = std::function<bool(const std::string& name)>;

ZipResult readZipParts(std::string_view bytes, const ZipNameFilter& filter);

}  // namespace quittel::recognition
