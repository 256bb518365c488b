// Compiled images of stylesheets: the rule pack's stylesheets round-trip through their images
// without any change of result, and every kind of damage makes the reader refuse the image.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>

#include "schematron/engine.hpp"
#include "schematron/image.hpp"
#include "schematron/xsd_regex.hpp"

namespace quittel::schematron {
namespace {

namespace stdfs = std::filesystem;
const stdfs::path kShared = QUITTEL_SHARED_DIR;
const stdfs::path kPack = kShared / "rulepack";
const stdfs::path kCorpus = kShared / "corpus/einvoices";

std::string readFile(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void collectSefs(const nlohmann::json& j, std::set<std::string>& out) {
  if (j.is_object()) {
    if (j.contains("sef") && j["sef"].is_string()) out.insert(j["sef"].get<std::string>());
    for (auto& [k, v] : j.items()) collectSefs(v, out);
  } else if (j.is_array()) {
    for (auto& v : j) collectSefs(v, out);
  }
}

// Every stylesheet the rule pack's manifest lists.
std::vector<stdfs::path> manifestStylesheets() {
  if (!stdfs::exists(kPack / "manifest.json")) return {};
  std::set<std::string> paths;
  collectSefs(nlohmann::json::parse(readFile(kPack / "manifest.json")), paths);
  std::vector<stdfs::path> out;
  for (const auto& p : paths) out.push_back(kPack / p);
  return out;
}

bool regexAvailable() {
  try {
    Regex::compile("a", "");
    return true;
  } catch (const RegexError&) {
    return false;
  }
}

// The result of a transform as text: the SVRL, or the dynamic error's code. The report's time of
// creation (the one value the stylesheets take from the clock, with current-dateTime(), in the
// form the engine writes it) is blanked out, so that two runs on either side of a second compare
// equal; everything else, dates and times taken from the invoice included, is compared as
// written.
std::string outcome(const Stylesheet& ss, const std::string& xml) {
  try {
    static const std::regex created(R"((<dct:created\b[^>]*>)\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ(</dct:created>))");
    return std::regex_replace(transform(ss, xml, "rechnung.xml"), created, "$1(now)$2");
  } catch (const DynamicError& e) {
    return "error " + e.code();
  }
}

// Each listed stylesheet gives the same SVRL from its image as compiled directly, on every XML
// e-invoice of the corpus; and the image of the loaded image is the same bytes (nothing the
// compiler made is lost or changed on the way).
TEST(SchematronImage, ManifestStylesheetsRoundTripWithIdenticalResults) {
  const auto sefs = manifestStylesheets();
  if (sefs.empty() || !stdfs::exists(kCorpus)) GTEST_SKIP() << "rule pack or corpus missing";
  if (!regexAvailable()) GTEST_SKIP() << "regular expressions not available";
  std::vector<std::string> invoices;
  for (const auto& e : stdfs::directory_iterator(kCorpus))
    if (e.path().extension() == ".xml") invoices.push_back(readFile(e.path()));
  ASSERT_FALSE(invoices.empty());
  for (const auto& sef : sefs) {
    const std::string text = readFile(sef);
    const ImageKey key = imageKeyOf(text);
    const auto direct = compileStylesheet(text);
    const std::string image = writeImage(*direct, key);
    const auto loaded = readImage(image, key);
    ASSERT_NE(loaded, nullptr) << sef;
    EXPECT_EQ(writeImage(*loaded, key), image) << sef;
    // Bytes the reader says it is done with are never looked at again: overwritten as soon as it
    // says so, the same stylesheet comes out; and by the end it is done with all of them.
    std::string scribbled = image;
    std::size_t released = 0;
    const auto again = readImage(scribbled, key, [&](const char* before) {
      const std::size_t upTo = static_cast<std::size_t>(before - scribbled.data());
      ASSERT_GE(upTo, released);
      ASSERT_LE(upTo, scribbled.size());
      std::fill(scribbled.begin() + static_cast<std::ptrdiff_t>(released),
                scribbled.begin() + static_cast<std::ptrdiff_t>(upTo), '\xA5');
      released = upTo;
    });
    ASSERT_NE(again, nullptr) << sef;
    EXPECT_EQ(writeImage(*again, key), image) << sef;
    EXPECT_EQ(released, image.size()) << sef;
    for (std::size_t i = 0; i < invoices.size(); ++i)
      EXPECT_EQ(outcome(*loaded, invoices[i]), outcome(*direct, invoices[i])) << sef << " on invoice " << i;
  }
}

// Damage anywhere (a flipped bit in header or body, a cut, bytes added), another format number,
// another key or another engine version: the reader refuses, it never loads part of an image.
TEST(SchematronImage, DamagedStaleOrForeignImagesAreRefused) {
  const auto sefs = manifestStylesheets();
  if (sefs.empty()) GTEST_SKIP() << "rule pack missing";
  // The smallest listed stylesheet is enough to show each damage.
  stdfs::path smallest = sefs.front();
  for (const auto& s : sefs)
    if (stdfs::file_size(s) < stdfs::file_size(smallest)) smallest = s;
  const std::string text = readFile(smallest);
  const ImageKey key = imageKeyOf(text);
  const std::string image = writeImage(*compileStylesheet(text), key);
  ASSERT_NE(readImage(image, key), nullptr);

  ImageKey otherKey = key;
  otherKey[5] ^= 0x40;
  EXPECT_EQ(readImage(image, otherKey), nullptr) << "image of another export";

  struct Damage {
    const char* what;
    std::string bytes;
  };
  auto flipped = [&](std::size_t at) {
    std::string b = image;
    b[at] = static_cast<char>(b[at] ^ 0x01);
    return b;
  };
  const std::size_t header = 96;
  const Damage damages[] = {
      {"magic", flipped(0)},
      {"format number", flipped(8)},
      {"byte order", flipped(12)},
      {"engine version", flipped(16)},
      {"key", flipped(48)},
      {"body length", flipped(80)},
      {"checksum", flipped(88)},
      {"first body byte", flipped(header)},
      {"middle of the body", flipped(header + (image.size() - header) / 2)},
      {"last byte", flipped(image.size() - 1)},
      {"cut in the header", image.substr(0, 40)},
      {"cut after the header", image.substr(0, header)},
      {"cut in the body", image.substr(0, image.size() / 2)},
      {"one byte short", image.substr(0, image.size() - 1)},
      {"one byte more", image + '\0'},
      {"empty", std::string()},
  };
  for (const auto& d : damages) EXPECT_EQ(readImage(d.bytes, key), nullptr) << d.what;
}

// Images in a folder: stored under the key, loaded again, and a folder that cannot be made
// (its path is a file) only means there is no image.
TEST(SchematronImage, FolderStoresAndLoadsAndFailsQuietly) {
  const auto sefs = manifestStylesheets();
  if (sefs.empty()) GTEST_SKIP() << "rule pack missing";
  stdfs::path smallest = sefs.front();
  for (const auto& s : sefs)
    if (stdfs::file_size(s) < stdfs::file_size(smallest)) smallest = s;
  const std::string text = readFile(smallest);
  const ImageKey key = imageKeyOf(text);
  const auto ss = compileStylesheet(text);

  const stdfs::path dir = stdfs::temp_directory_path() / ("quittel-image-test-" + std::to_string(::getpid()));
  stdfs::remove_all(dir);
  const ImageFolder folder(dir / "images");
  EXPECT_EQ(folder.load(key), nullptr);
  ASSERT_TRUE(folder.store(*ss, key));
  EXPECT_NE(folder.load(key), nullptr);
  std::size_t files = 0;
  for (const auto& e : stdfs::directory_iterator(dir / "images")) {
    EXPECT_EQ(e.path(), folder.pathFor(key)) << "no temporary file is left behind";
    ++files;
  }
  EXPECT_EQ(files, 1u);
  ASSERT_TRUE(folder.store(*ss, key)) << "an image already there is replaced";
  // An image of the same stylesheet by another engine version goes when this one is stored; an
  // image of another stylesheet stays.
  std::string hex = folder.pathFor(key).filename().string().substr(0, 64);
  const stdfs::path older = dir / "images" / (hex + "-1-000000000000.regeln");
  const stdfs::path other = dir / "images" / (std::string(64, 'a') + "-1-000000000000.regeln");
  std::ofstream(older) << "old";
  std::ofstream(other) << "other";
  ASSERT_TRUE(folder.store(*ss, key));
  EXPECT_FALSE(stdfs::exists(older));
  EXPECT_TRUE(stdfs::exists(other));
  EXPECT_NE(folder.load(key), nullptr);

  std::ofstream(dir / "blocked") << "a file, not a folder";
  const ImageFolder blocked(dir / "blocked" / "images");
  EXPECT_FALSE(blocked.store(*ss, key));
  EXPECT_EQ(blocked.load(key), nullptr);
  stdfs::remove_all(dir);
}

// The image fuzz target's seeds are the image of the small stylesheet beside this test (its body
// alone and the whole image); they must stay images this reader takes, or the fuzzer would
// start from bytes refused at once. QUITTEL_WRITE_IMAGE_SEEDS=1 writes them anew.
TEST(SchematronImage, FuzzSeedsAreImagesOfTheSmallStylesheet) {
  const stdfs::path source = QUITTEL_SOURCE_DIR;
  const std::string text = readFile(source / "tests/schematron/fixtures/small.sef.json");
  const ImageKey key = imageKeyOf(text);
  const auto direct = compileStylesheet(text);
  const std::string image = writeImage(*direct, key);
  const stdfs::path seeds = source / "tests/fuzz/seeds/image_fuzz";
  if (std::getenv("QUITTEL_WRITE_IMAGE_SEEDS")) {
    std::ofstream(seeds / "small-image", std::ios::binary) << image;
    std::ofstream(seeds / "small-body", std::ios::binary) << image.substr(96);
  }
  const auto body = detail::readImageBody(readFile(seeds / "small-body"));
  ASSERT_NE(body, nullptr) << "remake the seeds with QUITTEL_WRITE_IMAGE_SEEDS=1";
  const std::string xml = "<r xmlns='urn:x'><a n='1'>1.50</a><a>2.00</a><b>x</b><a>bad</a></r>";
  EXPECT_EQ(outcome(*body, xml), outcome(*direct, xml));
  EXPECT_NE(outcome(*direct, xml).find("3 true false"), std::string::npos) << "the function, variable and rules ran";
}

}  // namespace
}  // namespace quittel::schematron
