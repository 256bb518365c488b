/*
 * Hands an archived file to the user's mail program. composeMail resolves the attachment through
 * requireInArchive, then checks a non-empty recipient, and touches the desktop only after both
 * have passed. The desktop gets a draft with the attachment, or else a percent-encoded mailto link
 * and the file shown in its folder.
 */
#include "core/mail.hpp"

#include "core/verify.hpp"
#include "util/error.hpp"
#include "util/utf8.hpp"

namespace quittel::core {

std::string mailtoEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // The unsigned type keeps bytes from 0x80 up positive, so c >> 4 stays within 0 to 15 as an
  // index into hex. The bytes C3 A4 of "ä" become "%C3%A4".
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string mailtoLink(std::string_view to, std::string_view subject, std::string_view body) {
  return "mailto:" + mailtoEncode(to) + "?subject=" + mailtoEncode(subject) + "&body=" + mailtoEncode(body);
}

bool isAcceptableMailAddress(std::string_view to) {
  const std::string a = utf8::trim(to);
  if (a.size() > 254 || !utf8::isValid(a)) return false;
  const auto at = a.find('@');
  if (at == std::string::npos || at == 0 || at == a.size() - 1 || a.find('@', at + 1) != std::string::npos) {
    return false;
  }
  for (char32_t c : utf8::decode(a)) {
    if (utf8::isWhiteSpace(c) || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (c == ',' || c == ';' || c == '<' || c == '>') return false;
  }
  return true;
}

std::string composeMail(const stdfs::path& archiveDir, const std::string& to, const std::string& subject,
                        const std::string& body, const std::string& attachment, platform::Desktop& desktop) {
  const stdfs::path file = requireInArchive(archiveDir, attachment);
  // An empty recipient passes unchecked; the fallback link then starts with "mailto:?subject=".
  if (!to.empty() && !isAcceptableMailAddress(to)) fail("mail-address");
  if (desktop.composeMailWithAttachment(to, subject, body, file)) return "outlook";
  desktop.openUri(mailtoLink(to, subject, body));
  desktop.showInFileManager(file);
  return "fallback";
}

}  // namespace quittel::core
