#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "util/base64.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/sha256.hpp"
#include "util/slot.hpp"
#include "util/time.hpp"
#include "util/utf8.hpp"

using namespace quittel;

// Known digests, including the empty input and a multi-block input fed in pieces.
TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 h;
  const std::string block(1000, 'a');
  for (int i = 0; i < 1000; ++i) h.update(block);
  EXPECT_EQ(h.finishHex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Encoding follows the standard alphabet with padding; decoding is strict.
TEST(Base64, RoundTripAndStrictness) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\xfe\x00", 3), "//4A"}};
  for (const auto& [raw, enc] : vectors) {
    EXPECT_EQ(base64Encode(raw), enc);
    EXPECT_EQ(base64Decode(enc), raw);
  }
  for (const char* bad : {"Zg", "Zg=", "Zm9v\n", "Zg==Zg==", "Z===", "Zh==", "Zm9=", "Zm-v", "Zm_v", "Zm 9v"}) {
    EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
  }
}

// Validation refuses overlongs, surrogates, values above U+10FFFF and truncated sequences.
TEST(Utf8, Validation) {
  EXPECT_TRUE(utf8::isValid("Grüße € 𝄞"));
  for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\xFF", "\x80"}) {
    EXPECT_FALSE(utf8::isValid(bad)) << bad;
    // Inside long ASCII text, at every offset of a word and at the very end.
    for (std::size_t at = 0; at <= 17; ++at) {
      const std::string text = std::string(at, 'a') + bad + std::string(17 - at, 'b');
      EXPECT_FALSE(utf8::isValid(text)) << at << ' ' << bad;
      EXPECT_TRUE(utf8::isValid(std::string(at, 'a') + "€" + std::string(17 - at, 'b'))) << at;
    }
  }
}

// Scalar values and UTF-16 units are counted differently for characters outside the BMP.
TEST(Utf8, CountingAndTruncation) {
  EXPECT_EQ(utf8::countScalars("Äpfel€𝄞"), 7u);
  EXPECT_EQ(utf8::utf16Length("Äpfel€𝄞"), 8u);
  EXPECT_EQ(utf8::truncateScalars("Äpfel€𝄞", 6), "Äpfel€");
  EXPECT_EQ(utf8::truncateScalars("abc", 10), "abc");
  EXPECT_EQ(utf8::truncateScalars("abc", 0), "");
}

// The two trims differ only in U+0085 and U+FEFF.
TEST(Utf8, Trimming) {
  EXPECT_EQ(utf8::trim("\u00A0\u3000 Müller GmbH\u2003\t\r\n"), "Müller GmbH");
  EXPECT_EQ(utf8::trim("\u0085x\u0085"), "x");
  EXPECT_EQ(utf8::trim("\uFEFFx"), "\uFEFFx");
  EXPECT_EQ(utf8::trimJs("\uFEFFx\u2028"), "x");
  EXPECT_EQ(utf8::trimJs("\u0085x"), "\u0085x");
  EXPECT_EQ(utf8::trim(" \t "), "");
  EXPECT_EQ(utf8::trim("a b"), "a b");
}

// Civil time conversion at the epoch, a leap day and the far future.
TEST(Time, UtcConversion) {
  EXPECT_EQ(isoUtc(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(isoUtc(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(isoUtc(4102444799), "2099-12-31T23:59:59Z");
  const auto now = unixSeconds();
  EXPECT_GT(now, 1700000000);
}

// Ordered JSON keeps members in insertion order.
TEST(Json, KeepsMemberOrder) {
  Json j = Json::object();
  j["z"] = 1;
  j["a"] = 2;
  EXPECT_EQ(j.dump(), R"({"z":1,"a":2})");
  EXPECT_EQ(Json::parse(R"({"b":1,"a":2})").dump(), R"({"b":1,"a":2})");
}

// Atomic writes replace the target and leave no temporary file; size limits are honoured.
TEST(Fs, AtomicWriteAndLimitedRead) {
  const auto dir = std::filesystem::temp_directory_path() / ("quittel-fs-" + std::to_string(unixSeconds()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "setting.txt";
  ASSERT_TRUE(fs::writeFileAtomic(file, "one"));
  ASSERT_TRUE(fs::writeFileAtomic(file, "two!"));
  EXPECT_EQ(fs::readFile(file), "two!");
  EXPECT_FALSE(std::filesystem::exists(dir / "setting.txt.tmp"));
  bool tooLarge = false;
  EXPECT_FALSE(fs::readFile(file, 3, &tooLarge).has_value());
  EXPECT_TRUE(tooLarge);
  EXPECT_EQ(fs::readFile(file, 4), "two!");
  EXPECT_FALSE(fs::writeFileAtomic(dir / "missing" / "x.txt", "x"));
  EXPECT_FALSE(fs::readFile(dir).has_value());  // a folder is not read (it would claim a huge size)
  std::filesystem::remove_all(dir);
}

// The temporary file of an atomic write is a fresh private file: a link planted under the old
// fixed name is neither followed nor truncated, nothing is left behind, and new files and
// folders are the owner's alone.
TEST(Fs, AtomicWriteIsPrivateAndFollowsNoPlantedLink) {
  namespace stdfs = std::filesystem;
  const auto dir = stdfs::temp_directory_path() / ("quittel-fs-private-" + std::to_string(::getpid()));
  stdfs::remove_all(dir);
  ASSERT_TRUE(fs::createPrivateFolders(dir / "daten" / "state"));
  EXPECT_EQ(stdfs::status(dir / "daten").permissions() & stdfs::perms::all, stdfs::perms::owner_all);
  EXPECT_EQ(stdfs::status(dir / "daten" / "state").permissions() & stdfs::perms::all, stdfs::perms::owner_all);
  EXPECT_TRUE(fs::createPrivateFolders(dir / "daten"));  // existing: nothing to do
  const auto victim = dir / "victim.txt";
  std::ofstream(victim) << "keep";
  const auto setting = dir / "daten" / "state" / "archive_dir.txt";
  stdfs::create_symlink(victim, dir / "daten" / "state" / "archive_dir.txt.tmp");
  ASSERT_TRUE(fs::writeFileAtomic(setting, "/archiv"));
  EXPECT_EQ(fs::readFile(victim), "keep");
  EXPECT_EQ(fs::readFile(setting), "/archiv");
  EXPECT_EQ(stdfs::status(setting).permissions() & stdfs::perms::all,
            stdfs::perms::owner_read | stdfs::perms::owner_write);
  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(dir / "daten" / "state")) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"archive_dir.txt", "archive_dir.txt.tmp"}));
  // A link at the target itself is replaced, not written through.
  stdfs::create_symlink(victim, dir / "daten" / "link.txt");
  ASSERT_TRUE(fs::writeFileAtomic(dir / "daten" / "link.txt", "neu"));
  EXPECT_EQ(fs::readFile(victim), "keep");
  EXPECT_FALSE(stdfs::is_symlink(dir / "daten" / "link.txt"));
  stdfs::remove_all(dir);
}

// A body that fails abnormally poisons the slot; a CommandError does not.
TEST(Slot, PoisoningAndLazyFill) {
  Slot<int> slot;
  EXPECT_EQ(slot.with([](std::optional<int>& v) { return v.has_value(); }), false);
  slot.with([](std::optional<int>& v) { v = 7; });
  EXPECT_THROW(slot.with([](std::optional<int>&) -> int { throw CommandError("store"); }), CommandError);
  EXPECT_FALSE(slot.poisoned());
  EXPECT_THROW(slot.with([](std::optional<int>&) -> int { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_TRUE(slot.poisoned());
  try {
    slot.with([](std::optional<int>& v) { return *v; });
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.code(), "internal");
  }
}
