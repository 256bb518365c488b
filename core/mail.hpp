#pragma once
// Handing an issued invoice to the user's mail program. The program never sends mail: it opens
// a draft with the file attached, or, when that is not possible, a mailto link with recipient,
// subject and text plus the archive folder with the file selected.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"

namespace quittel::core {

namespace stdfs = std::filesystem;

// Percent-encoding of the UTF-8 bytes: A-Z, a-z, 0-9, "-", ".", "_", "~" stay, every other
// byte becomes "%" and two upper-case hex digits.
std::string mailtoEncode(std::string_view text);
// "mailto:" + E(to) + "?subject=" + E(subject) + "&body=" + E(body).
std::string mailtoLink(std::string_view to, std::string_view subject, std::string_view body);

// The recipient check for a non-empty `to` (after trimming): at most 254 bytes, exactly one
// "@" that is neither first nor last, no white space, no control character, none of ",;<>".
bool isAcceptableMailAddress(std::string_view to);

// mail_compose: "archive-path" when the attachment does not lie in the archive (checked first),
// "mail-address" for a bad recipient; answers "outlook" when the draft with the attachment was
// handed to the mail program, else "fallback" after opening the mailto link and showing the
// file in the file manager.
std::string composeMail(const stdfs::path& archiveDir, const std::string& to, const std::string& subject,
                        const std::string& body, const std::string& attachment, platform::Desktop& desktop);

}  // namespace quittel::core
