#include "store/master_data.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "store/numbering.hpp"
#include "store/stored_file.hpp"
#include "util/error.hpp"
#include "util/utf8.hpp"

using namespace quittel::store;
using quittel::CommandError;

namespace {
// The error code of a validation, or "" when it passes.
std::string codeOf(Kind kind, std::optional<std::string_view> id, const std::string& json) {
  try {
    validateRecord(kind, id, json);
    return "";
  } catch (const CommandError& e) {
    return e.code();
  }
}

std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}
}  // namespace

// Ids are 1 to 64 bytes of a-z, 0-9 and "-"; everything else is refused.
TEST(RecordId, AcceptsOnlyLowerCaseDigitsAndHyphenUpTo64) {
  EXPECT_TRUE(isValidId("a"));
  EXPECT_TRUE(isValidId("cust-0z9-abc"));
  EXPECT_TRUE(isValidId(std::string(64, 'x')));
  EXPECT_FALSE(isValidId(std::string(65, 'x')));
  for (const char* bad : {"", "A", "abC", "a b", "a_b", "a.b", "a/b", "\xC3\xA4", "a\n"}) {
    EXPECT_FALSE(isValidId(bad)) << bad;
  }
}

// Each rule of the record validation yields the kind's own code; the first failing rule wins.
TEST(RecordValidation, RefusesWithTheKindsCodes) {
  struct Case {
    Kind kind;
    std::optional<std::string_view> id;
    std::string json;
    std::string code;
  };
  const std::string nbspName = "{\"id\":\"a\",\"name\":\"\xC2\xA0\xE3\x80\x80 \\t\"}";  // NBSP, ideographic space
  const std::vector<Case> cases = {
      {Kind::Customer, "a", R"({"id":"a","name":"Anna"})", ""},
      {Kind::Seller, std::nullopt, R"({"name":"Firma"})", ""},
      {Kind::Seller, std::nullopt, R"({"id":5,"name":"Firma"})", ""},  // the seller has no id check
      {Kind::Customer, "a", "not json", "customer-invalid"},
      {Kind::Customer, "a", R"([{"id":"a","name":"x"}])", "customer-invalid"},
      {Kind::Customer, "a", "\xEF\xBB\xBF{\"id\":\"a\",\"name\":\"x\"}", "customer-invalid"},  // BOM
      {Kind::Customer, "a", R"({"id":"a","name":"x"} trailing)", "customer-invalid"},
      {Kind::Customer, "a", R"({"id":"b","name":"Anna"})", "customer-invalid"},
      {Kind::Customer, "a", R"({"name":"Anna"})", "customer-invalid"},
      {Kind::Article, "a", R"({"id":1,"name":"Anna"})", "article-invalid"},
      {Kind::Article, "a", R"({"id":"b"})", "article-invalid"},  // id before name
      {Kind::Article, "a", R"({"id":"a"})", "article-name"},
      {Kind::Article, "a", R"({"id":"a","name":null})", "article-name"},
      {Kind::Article, "a", R"({"id":"a","name":17})", "article-name"},
      {Kind::Customer, "a", R"({"id":"a","name":"   "})", "customer-name"},
      {Kind::Customer, "a", nbspName, "customer-name"},
      {Kind::Seller, std::nullopt, R"({"name":""})", "seller-name"},
      {Kind::Seller, std::nullopt, "[]", "seller-invalid"},
  };
  for (const Case& c : cases) EXPECT_EQ(codeOf(c.kind, c.id, c.json), c.code) << c.json;
}

// The size limit is 2 MiB of text: exactly 2,097,152 bytes pass, one more is refused first.
TEST(RecordValidation, SizeLimitIsTwoMebibytes) {
  const std::string head = R"({"id":"a","name":"N","pad":")";
  const std::string tail = "\"}";
  const std::string exact = head + std::string(kMaxRecordBytes - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(exact.size(), 2'097'152u);
  EXPECT_EQ(codeOf(Kind::Customer, "a", exact), "");
  const std::string over = head + std::string(kMaxRecordBytes - head.size() - tail.size() + 1, 'x') + tail;
  EXPECT_EQ(codeOf(Kind::Customer, "a", over), "customer-too-large");
  EXPECT_EQ(codeOf(Kind::Seller, std::nullopt, std::string(kMaxRecordBytes + 1, ' ')), "seller-too-large");
}

// The display name is trimmed and cut to 300 scalar values, never inside a multi-byte character.
TEST(RecordValidation, DisplayNameIsTrimmedAndCutTo300Scalars) {
  const std::string name400 = repeat("\xC3\xA4", 200) + repeat("b", 200);  // 200 x "ä", then 200 x "b"
  const std::string shown = validateRecord(Kind::Customer, "a", R"({"id":"a","name":"  )" + name400 + R"( \n"})");
  EXPECT_EQ(quittel::utf8::countScalars(shown), 300u);
  EXPECT_EQ(shown, repeat("\xC3\xA4", 200) + repeat("b", 100));
  EXPECT_EQ(validateRecord(Kind::Customer, "a", R"({"id":"a","name":"\u00a0Anna Berg\u3000"})"), "Anna Berg");
}

// Own-form numbers: "RE-", four digits, "-", five to nine digits, nothing else.
TEST(OwnNumber, RecognisesOnlyTheProgramsForm) {
  const auto own = parseOwnNumber("RE-2025-00042");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->year, "2025");
  EXPECT_EQ(own->sequence, 42);
  EXPECT_EQ(parseOwnNumber("RE-2025-100000")->sequence, 100000);
  EXPECT_EQ(parseOwnNumber("RE-2025-999999999")->sequence, 999999999);
  for (const char* other : {"RE-2025-7", "RE-2025-0001", "RE-2025-1234567890", "re-2025-00001", "RE-25-00001",
                            "RE-2025-00001 ", " RE-2025-00001", "RE-2025-0000a", "RE_2025-00001", "2025/17",
                            "RE-2O25-00001", ""}) {
    EXPECT_FALSE(parseOwnNumber(other)) << other;
  }
}

// Proposals pad to five digits, write longer sequences in full and treat values below 1 as 0.
TEST(OwnNumber, ProposalFormatting) {
  EXPECT_EQ(proposeInvoiceNumber("2025", 0), "RE-2025-00001");
  EXPECT_EQ(proposeInvoiceNumber("2025", 122), "RE-2025-00123");
  EXPECT_EQ(proposeInvoiceNumber("2025", 99999), "RE-2025-100000");
  EXPECT_EQ(proposeInvoiceNumber("2025", -5), "RE-2025-00001");
  EXPECT_EQ(proposeInvoiceNumber("2025", INT64_MAX), "RE-2025-9223372036854775808");
  EXPECT_TRUE(isYearText("0000"));
  for (const char* bad : {"25", "20255", "", "20a5", "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x95", " 2025"}) {
    EXPECT_FALSE(isYearText(bad)) << bad;
  }
}

// The files column round-trips compactly; anything but an array of {path, sha256} strings is unreadable.
TEST(StoredFiles, SerialiseAndParseStrictly) {
  const std::vector<StoredFile> files = {{"2025/RE-2025-00001.pdf", std::string(64, 'a')},
                                         {"2025/RE-2025-00001.xml", std::string(64, 'b')}};
  const std::string text = serializeStoredFiles(files);
  EXPECT_EQ(text, "[{\"path\":\"2025/RE-2025-00001.pdf\",\"sha256\":\"" + std::string(64, 'a') +
                      "\"},{\"path\":\"2025/RE-2025-00001.xml\",\"sha256\":\"" + std::string(64, 'b') + "\"}]");
  EXPECT_EQ(parseStoredFiles(text), files);
  EXPECT_EQ(serializeStoredFiles({}), "[]");
  EXPECT_EQ(parseStoredFiles("[]"), std::vector<StoredFile>{});
  for (const char* bad : {"", "nope", "{}", "[1]", R"([{"path":"a"}])", R"([{"path":"a","sha256":5}])",
                          R"([{"path":"a","sha256":"b"},null])"}) {
    EXPECT_FALSE(parseStoredFiles(bad)) << bad;
  }
}
