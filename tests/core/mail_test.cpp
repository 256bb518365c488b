/*
 * Tests how mailto links are encoded, which recipients are accepted and which route composeMail
 * takes to hand over an archived file. FakeDesktop stands in for the real desktop: it logs calls
 * as text, and its draftWorks flag decides whether a draft succeeds. The route test reads the
 * outcome from the returned word or error code and from that log. Its steps share one desktop, so
 * their order matters.
 */
#include "core/mail.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "util/error.hpp"
#include "util/fs.hpp"

namespace quittel::core {
namespace {

struct FakeDesktop : platform::Desktop {
  bool draftWorks = false;
  std::vector<std::string> calls;
  void showInFileManager(const stdfs::path& item) override { calls.push_back("show " + item.string()); }
  bool composeMailWithAttachment(const std::string& to, const std::string& subject, const std::string&,
                                 const stdfs::path& attachment) override {
    calls.push_back("draft " + to + " " + subject + " " + attachment.string());
    return draftWorks;
  }
  void openUri(const std::string& uri) override { calls.push_back("open " + uri); }
  platform::FolderChoice pickFolder(const std::string&, const stdfs::path&) override { return {}; }
};

// The link encoding: unreserved characters stay, every other UTF-8 byte is %XX upper-case.
TEST(Mail, LinkEncoding) {
  EXPECT_EQ(mailtoEncode("a@b.de"), "a%40b.de");
  // The ü is two bytes in UTF-8, C3 BC, and so becomes two escapes.
  EXPECT_EQ(mailtoEncode("x y\nü~-._"), "x%20y%0A%C3%BC~-._");
  EXPECT_EQ(mailtoLink("", "Rechnung RE-1", "a&b=c"), "mailto:?subject=Rechnung%20RE-1&body=a%26b%3Dc");
}

// Recipient checks; surrounding blanks alone are fine.
TEST(Mail, AddressChecks) {
  for (const char* ok : {"a@b.de", "  a@b.de ", "\xC3\xBC@b.de"}) EXPECT_TRUE(isAcceptableMailAddress(ok)) << ok;
  // The literal is split after \xA0 because a hex escape would take the following b as another
  // digit. The last entry is well formed but 255 bytes long, so only its length can refuse it.
  for (const std::string& bad : std::vector<std::string>{"a@@b.de", "a@b@c", "a b@c.de", "a@", "@b", "a", "a@b,c", "a;b@c", "<a@b>",
                                "a\x01@b", "a\xC2\xA0" "b@c", std::string(250, 'a') + "@b.de"}) {
    EXPECT_FALSE(isAcceptableMailAddress(bad)) << bad;
  }
}

// Routes: outside the archive first, then the address; draft → "outlook"; otherwise link and
// file manager → "fallback".
TEST(Mail, Routes) {
  testing::TempDir tmp;
  const auto archive = tmp / "archiv";
  stdfs::create_directories(archive / "2025");
  ASSERT_TRUE(fs::writeFileAtomic(archive / "2025/a.pdf", "%PDF-"));
  ASSERT_TRUE(fs::writeFileAtomic(tmp / "b.pdf", "%PDF-"));
  const std::string inside = (archive / "2025/a.pdf").string();
  FakeDesktop d;
  const auto code = [&](const std::string& to, const std::string& file) {
    try {
      composeMail(archive, to, "s", "b", file, d);
    } catch (const CommandError& e) {
      return e.code();
    }
    return std::string();
  };
  // Both arguments are bad here, so the code shows which check runs first.
  EXPECT_EQ(code("a@@b", (tmp / "b.pdf").string()), "archive-path");
  EXPECT_EQ(code("a@@b", inside), "mail-address");
  EXPECT_TRUE(d.calls.empty());
  d.draftWorks = true;
  EXPECT_EQ(composeMail(archive, " a@b.de ", "s", "b", inside, d), "outlook");
  d.draftWorks = false;
  // Drops the draft logged by the successful call, since the whole log is compared below.
  d.calls.clear();
  EXPECT_EQ(composeMail(archive, "", "Betreff", "b", inside, d), "fallback");
  const auto canonical = stdfs::canonical(inside).string();
  // The two blanks after "draft" enclose the empty recipient.
  EXPECT_EQ(d.calls, (std::vector<std::string>{"draft  Betreff " + canonical, "open mailto:?subject=Betreff&body=b",
                                                "show " + canonical}));
}

}  // namespace
}  // namespace quittel::core
