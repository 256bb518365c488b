#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "commands/command.hpp"
#include "core/archive_layout.hpp"
#include "store/store.hpp"
#include "test_support.hpp"

using quittel::AppState;
using quittel::Json;
using quittel::commands::call;
using quittel::testing::RawDb;
using quittel::testing::ScopedEnv;
using quittel::testing::TempDir;
using quittel::testing::writeText;
namespace store = quittel::store;

namespace {

class StoreCommands : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv data{"QUITTEL_DATA", (dir / "data").string()};
  ScopedEnv archive{"QUITTEL_ARCHIVE", (dir / "archiv").string()};
  AppState state;

  // The result of a command that must succeed.
  Json ok(const std::string& name, const Json& args = Json::object()) {
    auto outcome = call(state, name, args);
    if (!outcome.ok) throw std::runtime_error(name + " failed: " + outcome.value.dump());
    return outcome.value;
  }
  // The error of a command that must fail.
  std::string error(const std::string& name, const Json& args = Json::object()) {
    auto outcome = call(state, name, args);
    if (outcome.ok) throw std::runtime_error(name + " succeeded: " + outcome.value.dump());
    return outcome.value.get<std::string>();
  }
  std::filesystem::path db() const { return dir / "data" / "quittel.db"; }
};

std::string customer(const std::string& id, const std::string& name) {
  return Json{{"id", id}, {"name", name}}.dump();
}

}  // namespace

// seller_get on a fresh database answers null; the saved text comes back as a JSON string.
TEST_F(StoreCommands, SellerAnswersNullThenTheStoredText) {
  EXPECT_TRUE(ok("seller_get").is_null());
  EXPECT_TRUE(std::filesystem::exists(db()));
  EXPECT_TRUE(ok("seller_save", {{"json", R"({"name":"Firma"})"}}).is_null());
  EXPECT_EQ(ok("seller_get"), Json(R"({"name":"Firma"})"));
  EXPECT_EQ(error("seller_save", {{"json", R"({"name":""})"}}), "seller-name");
}

// A missing argument is refused by the dispatcher before the store is opened.
TEST_F(StoreCommands, MissingArgumentDoesNotOpenTheStore) {
  EXPECT_EQ(error("customer_save", {{"id", "a"}}).rfind("invalid args", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "data"));
}

// Lists answer the stored texts as strings, ordered anna, Bernd, carl; delete and article commands work alike.
TEST_F(StoreCommands, CustomerAndArticleCommands) {
  ok("customer_save", {{"id", "c"}, {"json", customer("c", "carl")}});
  ok("customer_save", {{"id", "b"}, {"json", customer("b", "Bernd")}});
  ok("customer_save", {{"id", "a"}, {"json", customer("a", "anna")}});
  EXPECT_EQ(ok("customer_list"), Json::array({customer("a", "anna"), customer("b", "Bernd"), customer("c", "carl")}));
  EXPECT_EQ(error("customer_save", {{"id", "a"}, {"json", customer("b", "x")}}), "customer-invalid");
  EXPECT_EQ(error("customer_delete", {{"id", "A"}}), "customer-id");
  ok("customer_delete", {{"id", "b"}});
  ok("customer_delete", {{"id", "b"}});
  EXPECT_EQ(ok("customer_list").size(), 2u);
  EXPECT_EQ(error("article_save", {{"id", "x"}, {"json", customer("x", " ")}}), "article-name");
  ok("article_save", {{"id", "x"}, {"json", customer("x", "Schraube")}});
  EXPECT_EQ(ok("article_list"), Json::array({customer("x", "Schraube")}));
}

// Templates live as files in vorlagen of the data directory, without the database.
TEST_F(StoreCommands, TemplateCommandsUseTheFolder) {
  EXPECT_EQ(ok("template_list"), Json::array());
  ok("template_save", {{"id", "t1"}, {"json", R"({"id":"t1"})"}});
  EXPECT_TRUE(std::filesystem::exists(dir / "data" / "vorlagen" / "t1.json"));
  EXPECT_EQ(ok("template_list"), Json::array({R"({"id":"t1"})"}));
  EXPECT_EQ(error("template_save", {{"id", "t_1"}, {"json", R"({"id":"t_1"})"}}), "template-id");
  ok("template_delete", {{"id", "t1"}});
  ok("template_delete", {{"id", "t1"}});
  EXPECT_EQ(ok("template_list"), Json::array());
  EXPECT_FALSE(std::filesystem::exists(db()));
}

// number_next proposes from the range and checks the year.
TEST_F(StoreCommands, NumberNext) {
  EXPECT_EQ(ok("number_next", {{"year", "2025"}}), Json("RE-2025-00001"));
  EXPECT_EQ(error("number_next", {{"year", "25"}}), "number-year");
  EXPECT_EQ(error("number_next", {{"year", ""}}), "number-year");
}

// invoice_list: newest first, files as full paths under the current archive folder, createdAt a number.
TEST_F(StoreCommands, InvoiceListNewestFirstWithFullPaths) {
  EXPECT_EQ(ok("invoice_list"), Json::array());
  {
    auto s = store::Store::open(dir / "data");
    store::Transaction tx(*s);
    std::string prev = store::kGenesisHash;
    for (const std::string n : {"A", "B", "C"}) {
      store::NewInvoice inv{n, "2025-01-02", "Käufer", "119.00", "EUR", "zugferd-en16931",
                            {{"2025/" + n + ".pdf", std::string(64, 'a')}, {"2025/" + n + ".xml", std::string(64, 'b')}},
                            prev, std::string(64, n[0]), 1735776000};
      tx.insertInvoice(inv);
      prev = inv.chainHash;
    }
    tx.commit();
  }
  Json list = ok("invoice_list");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["number"], "C");
  EXPECT_EQ(list[2]["number"], "A");
  const std::string archive = (dir / "archiv").string();
  EXPECT_EQ(list[0]["files"], Json::array({archive + "/2025/C.pdf", archive + "/2025/C.xml"}));
  EXPECT_TRUE(list[0]["createdAt"].is_number_integer());
  EXPECT_EQ(list[0]["createdAt"], 1735776000);
  EXPECT_EQ(list[0]["total"], Json("119.00"));
  std::vector<std::string> keys;
  for (const auto& [k, v] : list[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"number", "issueDate", "buyer", "total", "currency", "format", "status",
                                            "files", "createdAt"}));
  EXPECT_EQ(list[0]["status"], "final");

  // Another archive folder: the same register lists the files at the new place.
  ScopedEnv moved{"QUITTEL_ARCHIVE", (dir / "neu").string()};
  EXPECT_EQ(ok("invoice_list")[1]["files"][0], (dir / "neu").string() + "/2025/B.pdf");

  // An unreadable files column lists no files and is no error.
  RawDb(db(), 5000).mustExec("UPDATE invoice SET files = '{' WHERE number = 'B'");
  EXPECT_EQ(ok("invoice_list")[1]["files"], Json::array());
}

// A register text that is not UTF-8 (a tampered row) is listed with U+FFFD instead of making the
// whole list fail, while verification still names the row as a break of the chain.
TEST_F(StoreCommands, InvoiceListShowsTamperedBytesAndVerifyReportsThem) {
  {
    auto s = store::Store::open(dir / "data");
    store::Transaction tx(*s);
    std::string prev = store::kGenesisHash;
    for (const std::string n : {"A", "B"}) {
      store::NewInvoice inv{n, "2025-01-02", "Käufer", "119.00", "EUR", "xrechnung-cii", {}, prev, "", 1735776000};
      inv.chainHash = quittel::core::chainHash(
          prev, {inv.number, inv.issueDate, inv.buyer, inv.total, inv.currency, inv.format, inv.createdAt}, inv.files);
      tx.insertInvoice(inv);
      prev = inv.chainHash;
    }
    tx.commit();
  }
  EXPECT_EQ(ok("archive_verify")["ok"], true);
  RawDb(db(), 5000).mustExec("UPDATE invoice SET buyer = CAST(X'4BE4756665FF' AS TEXT) WHERE number = 'B'");
  const Json list = ok("invoice_list");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["buyer"], "K\uFFFDufe\uFFFD");
  EXPECT_EQ(list[1]["buyer"], "Käufer");
  const Json verified = ok("archive_verify");
  EXPECT_EQ(verified["ok"], false);
  ASSERT_EQ(verified["problems"].size(), 1u) << verified.dump();
  EXPECT_EQ(verified["problems"][0]["number"], "B");
  EXPECT_EQ(verified["problems"][0]["kind"], "chain");
}

// A failed open leaves the slot empty, so the next command opens again once the cause is gone.
TEST_F(StoreCommands, FailedOpenIsRetriedByTheNextCommand) {
  std::filesystem::create_directories(db());  // a folder where the file belongs
  EXPECT_EQ(error("customer_list"), "store-open");
  std::filesystem::remove(db());
  EXPECT_EQ(ok("customer_list"), Json::array());
}

// A negative legacy number makes every store command answer "number-invalid" until the file is corrected.
TEST_F(StoreCommands, NegativeLegacyNumberBlocksUntilCorrected) {
  writeText(dir / "data" / "state" / "numbers.json", R"({"2024": -1})");
  EXPECT_EQ(error("number_next", {{"year", "2024"}}), "number-invalid");
  EXPECT_EQ(error("customer_list"), "number-invalid");
  EXPECT_EQ(ok("template_list"), Json::array());  // templates do not touch the store
  writeText(dir / "data" / "state" / "numbers.json", R"({"2024": 41})");
  EXPECT_EQ(ok("number_next", {{"year", "2024"}}), Json("RE-2024-00042"));
}

// A database of a newer version answers "store-newer" to every store command.
TEST_F(StoreCommands, NewerDatabaseAnswersStoreNewer) {
  std::filesystem::create_directories(dir / "data");
  RawDb(db()).mustExec("PRAGMA user_version = 7");
  EXPECT_EQ(error("seller_get"), "store-newer");
  EXPECT_EQ(error("invoice_list"), "store-newer");
}

// After a fault inside the store lock the slot is poisoned and store commands answer "internal".
TEST_F(StoreCommands, PoisonedSlotAnswersInternal) {
  EXPECT_EQ(ok("number_next", {{"year", "2025"}}), Json("RE-2025-00001"));
  EXPECT_THROW(state.store.with([](auto&) -> int { throw std::logic_error("fault"); }), std::logic_error);
  EXPECT_EQ(error("number_next", {{"year", "2025"}}), "internal");
  EXPECT_EQ(error("customer_save", {{"id", "a"}, {"json", customer("a", "A")}}), "internal");
  EXPECT_EQ(ok("template_list"), Json::array());
}
