#pragma once
// The relationship a hybrid PDF declares for an embedded file (the AFRelationship entry of its
// file specification), read from the raw bytes: the file specifications in the file body and in
// compressed object streams are searched, with bounded work for any input.
#include <optional>
#include <string>
#include <string_view>

namespace quittel::pdfread {

struct FileRelationship {
  bool found = false;        // a file specification naming the file with an embedded stream
  std::string relationship;  // its AFRelationship name without "/", "" when it has none
};

FileRelationship embeddedFileRelationship(std::string_view pdfBytes, std::string_view fileName);

}  // namespace quittel::pdfread
