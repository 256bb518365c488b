#include "store/templates.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "store/master_data.hpp"
#include "test_support.hpp"
#include "util/error.hpp"

using namespace quittel::store;
using quittel::CommandError;
using quittel::testing::readText;
using quittel::testing::TempDir;
using quittel::testing::writeText;

namespace {
std::string tpl(const std::string& id, const std::string& extra = "") {
  return R"({"id":")" + id + R"(")" + extra + "}";
}

std::string codeOf(const std::function<void()>& f) {
  try {
    f();
    return "";
  } catch (const CommandError& e) {
    return e.code();
  }
}
}  // namespace

// Only names ending in exactly ".json" (lower case, not a bare ".json") count as templates.
TEST(TemplateFiles, ExtensionRule) {
  for (const char* yes : {"a.json", "a.b.json", "..json", "A.json", "x-1.json"}) EXPECT_TRUE(isTemplateFileName(yes)) << yes;
  for (const char* no : {".json", "a.JSON", "a.Json", "a.json.tmp", "a.jsonx", "ajson", "a.json ", "a."}) {
    EXPECT_FALSE(isTemplateFileName(no)) << no;
  }
}

// Listing keeps matching files in byte order and silently skips what is not a readable JSON object.
TEST(TemplateFiles, ListingSkipsAndSortsByBytes) {
  TempDir dir;
  const auto v = dir / "vorlagen";
  EXPECT_TRUE(listTemplates(v).empty());  // missing folder
  writeText(v / "b.json", tpl("b"));
  writeText(v / "B.json", tpl("B"));  // upper case sorts first in byte order
  writeText(v / "a.json", " " + tpl("a") + "\n");
  writeText(v / "UPPER.JSON", tpl("upper"));
  writeText(v / ".json", tpl("dot"));
  writeText(v / "array.json", "[1,2]");
  writeText(v / "broken.json", "{\"id\":");
  writeText(v / "latin1.json", "{\"id\":\"x\",\"n\":\"\xE4\"}");
  writeText(v / "bom.json", "\xEF\xBB\xBF" + tpl("bom"));
  writeText(v / "big.json", tpl("big", ",\"p\":\"" + std::string(kMaxTemplateBytes, 'x') + "\""));
  writeText(v / "c.json.tmp", tpl("c"));
  std::filesystem::create_directories(v / "dir.json");
  const std::vector<std::string> expected = {tpl("B"), " " + tpl("a") + "\n", tpl("b")};
  EXPECT_EQ(listTemplates(v), expected);
}

// At most the first 500 matching names are read, even when some of them are then skipped.
TEST(TemplateFiles, ListingReadsAtMost500) {
  TempDir dir;
  const auto v = dir / "vorlagen";
  char name[32];
  for (int i = 0; i < 501; ++i) {
    std::snprintf(name, sizeof name, "t%03d", i);
    writeText(v / (std::string(name) + ".json"), tpl(name));
  }
  auto listed = listTemplates(v);
  ASSERT_EQ(listed.size(), 500u);
  EXPECT_EQ(listed.front(), tpl("t000"));
  EXPECT_EQ(listed.back(), tpl("t499"));
  writeText(v / "t000.json", "[]");  // now skipped, but still one of the first 500 names
  EXPECT_EQ(listTemplates(v).size(), 499u);
}

// Saving checks id and text, writes through a temporary file and replaces the earlier version.
TEST(TemplateFiles, SaveChecksAndReplaces) {
  TempDir dir;
  const auto v = dir / "data" / "vorlagen";
  saveTemplate(v, "t1", tpl("t1", ",\"v\":1"));
  saveTemplate(v, "t1", tpl("t1", ",\"v\":2"));
  EXPECT_EQ(readText(v / "t1.json"), tpl("t1", ",\"v\":2"));
  EXPECT_FALSE(std::filesystem::exists(v / "t1.json.tmp"));

  EXPECT_EQ(codeOf([&] { saveTemplate(v, "T1", tpl("T1")); }), "template-id");
  EXPECT_EQ(codeOf([&] { saveTemplate(v, std::string(65, 't'), tpl(std::string(65, 't'))); }), "template-id");
  EXPECT_EQ(codeOf([&] { saveTemplate(v, "t2", tpl("t3")); }), "template-invalid");
  EXPECT_EQ(codeOf([&] { saveTemplate(v, "t2", "[]"); }), "template-invalid");
  EXPECT_EQ(codeOf([&] { saveTemplate(v, "t2", R"({"id":2})"); }), "template-invalid");
  EXPECT_EQ(codeOf([&] { saveTemplate(v, "t2", tpl("t2", ",\"p\":\"" + std::string(kMaxTemplateBytes, 'x') + "\"")); }),
            "template-too-large");
  EXPECT_FALSE(std::filesystem::exists(v / "t2.json"));

  // A folder that cannot be created, or a target that cannot be replaced, is "template-write".
  writeText(dir / "file", "x");
  EXPECT_EQ(codeOf([&] { saveTemplate(dir / "file" / "vorlagen", "t1", tpl("t1")); }), "template-write");
  std::filesystem::create_directories(v / "busy.json" / "inner");
  EXPECT_EQ(codeOf([&] { saveTemplate(v, "busy", tpl("busy")); }), "template-write");
  EXPECT_FALSE(std::filesystem::exists(v / "busy.json.tmp"));
  EXPECT_EQ(readText(v / "t1.json"), tpl("t1", ",\"v\":2"));
}

// With 500 listed templates a new one is refused while an existing one can still be replaced.
TEST(TemplateFiles, LimitRefusesOnlyNewTemplates) {
  TempDir dir;
  const auto v = dir / "vorlagen";
  char name[32];
  for (int i = 0; i < 500; ++i) {
    std::snprintf(name, sizeof name, "t%03d", i);
    writeText(v / (std::string(name) + ".json"), tpl(name));
  }
  EXPECT_EQ(codeOf([&] { saveTemplate(v, "new", tpl("new")); }), "template-limit");
  EXPECT_EQ(codeOf([&] { saveTemplate(v, "t123", tpl("t123", ",\"v\":9")); }), "");
  writeText(v / "t000.json", "kaputt");  // no longer listed: room for one more
  EXPECT_EQ(codeOf([&] { saveTemplate(v, "new", tpl("new")); }), "");
}

// Deleting removes the file; a missing file or folder is no error; a bad id is refused.
TEST(TemplateFiles, DeleteIsIdempotent) {
  TempDir dir;
  const auto v = dir / "vorlagen";
  EXPECT_NO_THROW(deleteTemplate(v, "none"));
  saveTemplate(v, "t1", tpl("t1"));
  deleteTemplate(v, "t1");
  EXPECT_FALSE(std::filesystem::exists(v / "t1.json"));
  EXPECT_NO_THROW(deleteTemplate(v, "t1"));
  EXPECT_EQ(codeOf([&] { deleteTemplate(v, "../x"); }), "template-id");
  std::filesystem::create_directories(v / "full.json" / "inner");
  EXPECT_EQ(codeOf([&] { deleteTemplate(v, "full"); }), "template-write");
}
