#include "rulepack/rule_pack.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "util/error.hpp"
#include "util/json.hpp"
#include "util/sha256.hpp"

using quittel::Json;
namespace rp = quittel::rulepack;
namespace stdfs = std::filesystem;

namespace {

// What the two commands answer: the text, or the error code.
struct Outcome {
  bool ok = false;
  Json value;
};

template <class F>
Outcome run(F&& f) {
  try {
    return {true, Json(f())};
  } catch (const quittel::CommandError& e) {
    return {false, Json(e.code())};
  }
}

// A throw-away pack folder; QUITTEL_RULEPACK points at it while the fixture lives.
class PackFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quittel-rulepack-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ::setenv("QUITTEL_RULEPACK", dir_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("QUITTEL_RULEPACK");
    std::error_code ec;
    stdfs::remove_all(dir_, ec);
  }

  void write(const std::string& rel, const std::string& bytes) {
    const stdfs::path p = dir_ / rel;
    stdfs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static Json entry(const std::string& path, const std::string& bytes) {
    return {{"path", path}, {"size", bytes.size()}, {"sha256", quittel::sha256Hex(bytes)}};
  }
  void writeManifest(const Json& files) { write("manifest.json", Json{{"version", "t"}, {"files", files}}.dump()); }

  Outcome manifest() { return run([&] { return rp::manifest(slot_); }); }
  Outcome read(const std::string& path) { return run([&] { return rp::read(slot_, path); }); }

  stdfs::path dir_;
  rp::PackSlot slot_;
};

void expectError(const Outcome& o, const std::string& code) {
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.value, Json(code));
}

}  // namespace

// A folder without manifest.json fails both commands, and works without restart once filled.
TEST_F(PackFolder, MissingManifestThenFilledWithoutRestart) {
  expectError(manifest(), "rulepack-missing");
  expectError(read("a.txt"), "rulepack-missing");
  write("a.txt", "Hallo");
  writeManifest(Json::array({entry("a.txt", "Hallo")}));
  const auto m = manifest();
  ASSERT_TRUE(m.ok);
  EXPECT_NE(m.value.get<std::string>().find("\"a.txt\""), std::string::npos);
  const auto r = read("a.txt");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, Json("Hallo"));
}

// Manifests that are not a valid file list are refused as a whole; a later good one loads.
TEST_F(PackFolder, BadManifestsAreRefused) {
  const std::string h = quittel::sha256Hex("x");
  const std::vector<std::string> bad = {
      R"({"version":"1"})",
      R"({"files":{}})",
      R"({"files":[{"path":"a","size":-1,"sha256":")" + h + R"("}]})",
      R"({"files":[{"path":"a","size":"1","sha256":")" + h + R"("}]})",
      R"({"files":[{"path":"a","size":1.0,"sha256":")" + h + R"("}]})",
      R"({"files":[{"path":"a","size":18446744073709551616,"sha256":")" + h + R"("}]})",
      R"({"files":[{"path":"a","sha256":")" + h + R"("}]})",
      R"({"files":[{"size":1,"sha256":")" + h + R"("}]})",
      R"({"files":[{"path":"a","size":1}]})",
      R"({"files":[{"path":"a","path":"b","size":1,"sha256":")" + h + R"("}]})",
      R"({"files":[],"files":[]})",
      R"({"files":[7]})",
      "\xEF\xBB\xBF{\"files\":[]}",
      R"({"files":[]} trailing)",
      "not json",
  };
  for (const auto& text : bad) {
    write("manifest.json", text);
    rp::PackSlot fresh;
    expectError(run([&] { return rp::manifest(fresh); }), "rulepack-manifest");
    EXPECT_THROW(rp::parseManifestFiles(text), quittel::CommandError) << text;
  }
  // Unknown members, also repeated ones, are skipped; the later of two entries for a path wins.
  const auto table = rp::parseManifestFiles(R"({"x":1,"x":2,"files":[{"path":"a","size":1,"sha256":"AB","note":1,"note":2},
      {"path":"a","size":2,"sha256":"CD"}]})");
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.at("a").size, 2u);
  EXPECT_EQ(table.at("a").sha256, "cd");
}

// Only listed paths are served, compared as exact strings (case matters, no normalisation).
TEST_F(PackFolder, UnlistedOrDifferentlySpelledPathIsForbidden) {
  write("xsd/Main.xsd", "<schema/>");
  write("xsd/other.xsd", "<schema/>");
  writeManifest(Json::array({entry("xsd/Main.xsd", "<schema/>")}));
  EXPECT_TRUE(read("xsd/Main.xsd").ok);
  expectError(read("xsd/other.xsd"), "rulepack-forbidden");
  expectError(read("xsd/main.xsd"), "rulepack-forbidden");
  expectError(read("./xsd/Main.xsd"), "rulepack-forbidden");
  expectError(read("manifest.json"), "rulepack-forbidden");
}

// A manifest cannot send a read out of the pack folder: absolute paths and ".." components are
// refused even when listed with the right size and digest; names that only look alike are fine.
TEST_F(PackFolder, ListedPathsLeadingOutOfThePackAreForbidden) {
  const std::string secret = "geheim";
  const stdfs::path outside = dir_.parent_path() / (dir_.filename().string() + "-outside.txt");
  std::ofstream(outside, std::ios::binary) << secret;
  write("xsd/a..b.xsd", "<schema/>");
  write("..x/c.xsd", "<schema/>");
  const std::string up = "../" + outside.filename().string();
  writeManifest(Json::array({entry(up, secret), entry("xsd/../../" + outside.filename().string(), secret),
                             entry(outside.string(), secret), entry("xsd/a..b.xsd", "<schema/>"),
                             entry("..x/c.xsd", "<schema/>")}));
  expectError(read(up), "rulepack-forbidden");
  expectError(read("xsd/../../" + outside.filename().string()), "rulepack-forbidden");
  expectError(read(outside.string()), "rulepack-forbidden");
  EXPECT_TRUE(read("xsd/a..b.xsd").ok);
  EXPECT_TRUE(read("..x/c.xsd").ok);
  const auto located = run([&] { return rp::withPack(slot_, [&](const rp::RulePack& p) { return p.locate(up).string(); }); });
  expectError(located, "rulepack-forbidden");
  stdfs::remove(outside);
}

// An empty file list forbids everything; a listed file that is gone is "missing".
TEST_F(PackFolder, EmptyTableAndVanishedFile) {
  writeManifest(Json::array());
  expectError(read("a"), "rulepack-forbidden");
  write("manifest.json", Json{{"files", Json::array({entry("gone.txt", "x")})}}.dump());
  rp::PackSlot fresh;
  expectError(run([&] { return rp::read(fresh, "gone.txt"); }), "rulepack-missing");
}

// Size and digest: a longer file is refused without reading it whole; a changed byte by its
// digest; an upper-case digest in the manifest is accepted.
TEST_F(PackFolder, SizeBeforeDigest) {
  write("a.txt", "Hallo!");  // one byte appended
  write("b.txt", "Hbllo");   // one byte changed
  write("c.txt", "Hallo");
  std::string upper = quittel::sha256Hex("Hallo");
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A sparse 64 GiB file listed as five bytes: refused from its length alone.
  {
    std::ofstream(dir_ / "huge.bin", std::ios::binary) << "";
    stdfs::resize_file(dir_ / "huge.bin", std::uintmax_t{64} << 30);
  }
  writeManifest(Json::array({entry("a.txt", "Hallo"), entry("b.txt", "Hallo"),
                             Json{{"path", "c.txt"}, {"size", 5}, {"sha256", upper}}, entry("huge.bin", "Hallo")}));
  expectError(read("a.txt"), "rulepack-tampered");
  expectError(read("b.txt"), "rulepack-tampered");
  expectError(read("huge.bin"), "rulepack-tampered");
  const auto ok = read("c.txt");
  ASSERT_TRUE(ok.ok) << ok.value;
  EXPECT_EQ(ok.value, Json("Hallo"));
}

// An intact file that is not UTF-8 is "rulepack-encoding"; a byte order mark is kept.
TEST_F(PackFolder, EncodingOfListedFiles) {
  const std::string latin1 = "Stra\xDF" "e";
  const std::string bom = "\xEF\xBB\xBF{}";
  write("l.txt", latin1);
  write("bom.json", bom);
  writeManifest(Json::array({entry("l.txt", latin1), entry("bom.json", bom)}));
  expectError(read("l.txt"), "rulepack-encoding");
  const auto r = read("bom.json");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value.get<std::string>(), bom);
}

// Verifying a file without its text refuses exactly what reading it refuses, with the same code,
// also where the file is read in several pieces: a sequence of several bytes that a piece cuts in
// two is no fault, a malformed byte or a changed one far into the file is.
TEST_F(PackFolder, VerifyRefusesWhatReadRefuses) {
  std::string euros;
  while (euros.size() < (700u << 10)) euros += "\xE2\x82\xAC";  // cut by pieces of any size but 3k
  std::string late = euros;
  late[late.size() - 100] = '\xFF';
  std::string changed = euros;
  changed[changed.size() - 2] = '\x83';  // still UTF-8, another digest
  std::string cut = euros.substr(0, euros.size() - 1);
  write("euros.txt", euros);
  write("late.txt", late);
  write("changed.txt", changed);
  write("cut.txt", cut);
  write("short.txt", "Hall");
  write("long.txt", "Hallo!");
  write("l.txt", "Stra\xDF" "e");
  write("empty.txt", "");
  writeManifest(Json::array({entry("euros.txt", euros), entry("late.txt", late), entry("changed.txt", euros),
                             entry("cut.txt", cut), entry("short.txt", "Hallo"), entry("long.txt", "Hallo"),
                             entry("l.txt", "Stra\xDF" "e"), entry("empty.txt", ""), entry("gone.txt", "x"),
                             entry("../outside.txt", "x")}));
  const struct {
    const char* path;
    const char* code;  // nullptr: intact
  } cases[] = {
      {"euros.txt", nullptr},          {"empty.txt", nullptr},
      {"late.txt", "rulepack-encoding"}, {"cut.txt", "rulepack-encoding"},
      {"l.txt", "rulepack-encoding"},  {"changed.txt", "rulepack-tampered"},
      {"short.txt", "rulepack-tampered"}, {"long.txt", "rulepack-tampered"},
      {"gone.txt", "rulepack-missing"}, {"../outside.txt", "rulepack-forbidden"},
      {"unlisted.txt", "rulepack-forbidden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome verified = run([&] {
      rp::verify(slot_, c.path);
      return std::string("intact");
    });
    const Outcome read = this->read(c.path);
    if (c.code == nullptr) {
      EXPECT_TRUE(verified.ok) << verified.value;
      EXPECT_TRUE(read.ok) << read.value;
    } else {
      expectError(verified, c.code);
      expectError(read, c.code);
    }
  }
}

// After the first load the table stays; rulepack_manifest answers the text on disk now.
TEST_F(PackFolder, ManifestChangedAfterLoad) {
  write("a.txt", "eins");
  write("b.txt", "zwei");
  writeManifest(Json::array({entry("a.txt", "eins")}));
  ASSERT_TRUE(read("a.txt").ok);
  writeManifest(Json::array({entry("b.txt", "zwei"), entry("a.txt", "EINS")}));
  const auto m = manifest();
  ASSERT_TRUE(m.ok);
  EXPECT_NE(m.value.get<std::string>().find("b.txt"), std::string::npos);
  EXPECT_TRUE(read("a.txt").ok);
  expectError(read("b.txt"), "rulepack-forbidden");
  // Once loaded, a manifest that became unreadable only affects rulepack_manifest.
  stdfs::remove(dir_ / "manifest.json");
  expectError(manifest(), "rulepack-missing");
  EXPECT_TRUE(read("a.txt").ok);
}

// A manifest that is not UTF-8 counts as missing, not as unreadable.
TEST_F(PackFolder, ManifestNotUtf8IsMissing) {
  write("manifest.json", "{\"files\":[],\"v\":\"\xFF\"}");
  expectError(manifest(), "rulepack-missing");
}

// A lock poisoned by an abnormal end answers "internal" from both commands.
TEST_F(PackFolder, PoisonedLockAnswersInternal) {
  writeManifest(Json::array());
  ASSERT_TRUE(manifest().ok);
  EXPECT_THROW(slot_.with([](auto&) -> int { throw std::runtime_error("boom"); }), std::runtime_error);
  expectError(manifest(), "internal");
  expectError(read("a"), "internal");
}

// Where the pack is looked for: the variable as it stands, else beside the executable.
TEST(RulePackFolder, Location) {
  auto env = [](std::optional<std::string> v) {
    return [v](const std::string& name) -> std::optional<std::string> {
      return name == "QUITTEL_RULEPACK" ? v : std::nullopt;
    };
  };
  EXPECT_EQ(rp::locateFolder(env("/opt/pack"), stdfs::path("/usr/bin/quittel")), stdfs::path("/opt/pack"));
  EXPECT_EQ(rp::locateFolder(env(""), stdfs::path("/usr/bin/quittel")), stdfs::path(""));
  EXPECT_EQ(rp::locateFolder(env(std::nullopt), stdfs::path("/usr/bin/quittel")),
            stdfs::path("/usr/bin/Regelpaket"));
  EXPECT_EQ(rp::locateFolder(env(std::nullopt), stdfs::path("quittel")), stdfs::path("Regelpaket"));
  const auto own = rp::locateFolder(env(std::nullopt));
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->filename(), "Regelpaket");
}

// The built program carries the official pack beside it and serves its files intact.
TEST(RulePackInstalled, OfficialPackBesideExecutable) {
  const stdfs::path folder = stdfs::path(QUITTEL_BINARY_DIR) / "app" / "Regelpaket";
  if (!stdfs::exists(stdfs::path(QUITTEL_SHARED_DIR) / "rulepack/manifest.json")) GTEST_SKIP();
  ASSERT_TRUE(stdfs::exists(folder / "manifest.json"));
  auto pack = rp::load(folder);
  EXPECT_GT(pack->files().size(), 40u);
  for (const auto& [path, listed] : pack->files()) {
    if (path.find(".sef.json") != std::string::npos) continue;  // large; one is enough below
    EXPECT_NO_THROW(pack->read(path)) << path;
  }
  EXPECT_NO_THROW(pack->read("schematron/xrechnung-3.0.2/XRechnung-CII-validation.sef.json"));
}
