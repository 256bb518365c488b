#include "store/store.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "store/numbering.hpp"
#include "test_support.hpp"
#include "util/error.hpp"

using namespace quittel::store;
using quittel::CommandError;
using quittel::testing::RawDb;
using quittel::testing::readText;
using quittel::testing::TempDir;
using quittel::testing::writeText;

namespace {

template <class F>
std::string codeOf(F&& f) {
  try {
    f();
    return "";
  } catch (const CommandError& e) {
    return e.code();
  }
}

std::string customer(const std::string& id, const std::string& name) {
  return R"({"id":")" + id + R"(","name":")" + name + R"("})";
}

NewInvoice invoice(const std::string& number, const std::string& prev, const std::string& chain) {
  NewInvoice inv;
  inv.number = number;
  inv.issueDate = "2025-03-07";
  inv.buyer = "Anna Berg";
  inv.total = "119.00";
  inv.currency = "EUR";
  inv.format = "xrechnung-cii";
  inv.files = {{"2025/" + number + ".xml", std::string(64, 'c')}};
  inv.prevHash = prev;
  inv.chainHash = chain;
  inv.createdAt = 1735689600;
  return inv;
}

class StoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path db() const { return dir / "quittel.db"; }
};

}  // namespace

// A fresh data directory: folders and file are created, the schema is complete and user_version reads 1.
TEST_F(StoreTest, FreshDirectoryGetsSchemaVersionOne) {
  const auto data = dir / "deep/er/Quittel";
  auto store = Store::open(data);
  EXPECT_TRUE(std::filesystem::is_regular_file(data / "quittel.db"));
  RawDb raw(data / "quittel.db");
  EXPECT_EQ(raw.integer("PRAGMA user_version"), 1);
  EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
  std::set<std::string> names;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(raw.handle(), "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) names.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  EXPECT_EQ(names, (std::set<std::string>{"seller", "customer", "article", "setting", "number_range", "invoice",
                                          "invoice_event", "invoice_date", "customer_name", "article_name"}));
  // Opening again finds version 1 and changes nothing.
  store.reset();
  EXPECT_NO_THROW(Store::open(data));
}

// A database of a newer schema is refused with "store-newer" and left byte for byte unchanged.
TEST_F(StoreTest, NewerDatabaseIsRefusedAndUnchanged) {
  {
    RawDb raw(db());
    raw.mustExec("CREATE TABLE future (x); INSERT INTO future VALUES (1); PRAGMA user_version = 2;");
  }
  const std::string before = readText(db());
  EXPECT_EQ(codeOf([&] { Store::open(dir.path()); }), "store-newer");
  EXPECT_EQ(codeOf([&] { Store::open(dir.path()); }), "store-newer");
  EXPECT_EQ(readText(db()), before);
  EXPECT_FALSE(std::filesystem::exists(dir / "quittel.db-wal"));
}

// Opening fails with "store-open" when folder or file cannot be made, and "store" for a file that is no database.
TEST_F(StoreTest, OpenFailures) {
  writeText(dir / "plainfile", "x");
  EXPECT_EQ(codeOf([&] { Store::open(dir / "plainfile"); }), "store-open");
  EXPECT_EQ(codeOf([&] { Store::open(dir / "plainfile" / "below"); }), "store-open");
  std::filesystem::create_directories(dir / "d1" / "quittel.db");
  EXPECT_EQ(codeOf([&] { Store::open(dir / "d1"); }), "store-open");
  writeText(dir / "d2" / "quittel.db", std::string(4096, 'G'));
  EXPECT_EQ(codeOf([&] { Store::open(dir / "d2"); }), "store");
}

// The legacy numbers.json: only four-digit years are taken, the larger value wins, odd files are ignored.
TEST_F(StoreTest, LegacyNumbersAreTakenOver) {
  const auto numbers = dir / "state" / "numbers.json";
  writeText(numbers, R"({"2024": 17, "abc": 3, "20245": 9})");
  {
    auto store = Store::open(dir.path());
    EXPECT_EQ(store->lastNumber("2024"), 17);
    RawDb raw(db());
    EXPECT_EQ(raw.integer("SELECT count(*) FROM number_range"), 1);
    EXPECT_EQ(raw.text("SELECT prefix FROM number_range"), "RE");
    // A larger stored value stays; a smaller one is raised by the next open.
    raw.mustExec("UPDATE number_range SET last = 30");
  }
  EXPECT_EQ(Store::open(dir.path())->lastNumber("2024"), 30);
  writeText(numbers, R"({"2024": 40, "2023": 5})");
  auto store = Store::open(dir.path());
  EXPECT_EQ(store->lastNumber("2024"), 40);
  EXPECT_EQ(store->nextNumber("2024"), "RE-2024-00041");
  EXPECT_EQ(store->lastNumber("2023"), 5);
  EXPECT_TRUE(std::filesystem::exists(numbers));  // left in place
}

// Files that are not an object of integers are skipped whole, without error.
TEST_F(StoreTest, LegacyNumbersOfAnotherShapeAreIgnored) {
  const auto numbers = dir / "state" / "numbers.json";
  for (const std::string& text : std::vector<std::string>{"not json {", "[2024, 17]", R"({"2024": "17"})", R"({"2024": 17.5, "2023": 3})",
                                 R"({"2024": 18446744073709551615})", "\xEF\xBB\xBF{\"2024\": 3}",
                                 std::string("{\"2024\": 3, \"x\": \"\xFF\"}")}) {
    writeText(numbers, text);
    auto store = Store::open(dir.path());
    EXPECT_EQ(store->lastNumber("2024"), 0) << text;
    EXPECT_EQ(store->lastNumber("2023"), 0) << text;
  }
  std::filesystem::remove(numbers);
  std::filesystem::create_directories(numbers);  // unreadable: a folder
  EXPECT_NO_THROW(Store::open(dir.path()));
}

// A negative year value makes every open answer "number-invalid" until the file is corrected; nothing is taken.
TEST_F(StoreTest, NegativeLegacyNumberRefusesTheOpen) {
  const auto numbers = dir / "state" / "numbers.json";
  writeText(numbers, R"({"2023": 4, "2024": -1})");
  EXPECT_EQ(codeOf([&] { Store::open(dir.path()); }), "number-invalid");
  EXPECT_EQ(codeOf([&] { Store::open(dir.path()); }), "number-invalid");
  {
    RawDb raw(db());
    EXPECT_EQ(raw.integer("SELECT count(*) FROM number_range"), 0);  // the whole takeover rolled back
  }
  writeText(numbers, R"({"abc": -1, "2023": 4})");  // names that are not years are not checked
  EXPECT_EQ(Store::open(dir.path())->lastNumber("2023"), 4);
}

// Seller: null before the first save, then the saved text unchanged; a later save replaces it.
TEST_F(StoreTest, SellerRoundTrip) {
  auto store = Store::open(dir.path());
  EXPECT_FALSE(store->sellerGet());
  store->sellerSave("{ \"name\" : \"Firma A\" }");
  EXPECT_EQ(store->sellerGet(), "{ \"name\" : \"Firma A\" }");
  EXPECT_EQ(codeOf([&] { store->sellerSave(R"({"name":" "})"); }), "seller-name");
  store->sellerSave(R"({"name":"Firma B"})");
  EXPECT_EQ(store->sellerGet(), R"({"name":"Firma B"})");
  RawDb raw(db());
  EXPECT_EQ(raw.integer("SELECT count(*) FROM seller"), 1);
  EXPECT_GT(raw.integer("SELECT updated_at FROM seller"), 1600000000);
}

// Listing sorts by name with ASCII-only case folding, then id; Ä sorts after every ASCII letter.
TEST_F(StoreTest, ListOrdersByNameNocaseThenId) {
  auto store = Store::open(dir.path());
  store->saveRecord(Kind::Customer, "k1", customer("k1", "carl"));
  store->saveRecord(Kind::Customer, "k2", customer("k2", "\xC3\x84rger GmbH"));  // Ärger
  store->saveRecord(Kind::Customer, "k3", customer("k3", "Bernd"));
  store->saveRecord(Kind::Customer, "k5", customer("k5", "anna"));
  store->saveRecord(Kind::Customer, "k4", customer("k4", "Anna"));
  store->saveRecord(Kind::Customer, "k6", customer("k6", "zora"));
  const std::vector<std::string> expected = {customer("k4", "Anna"), customer("k5", "anna"), customer("k3", "Bernd"),
                                             customer("k1", "carl"), customer("k6", "zora"),
                                             customer("k2", "\xC3\x84rger GmbH")};
  EXPECT_EQ(store->listRecords(Kind::Customer), expected);
  EXPECT_TRUE(store->listRecords(Kind::Article).empty());
}

// The listing order equals SQLite's own ORDER BY name COLLATE NOCASE, id on awkward names.
TEST_F(StoreTest, ListOrderMatchesSqliteNocase) {
  auto store = Store::open(dir.path());
  const std::vector<std::string> pieces = {"a", "A", "b", "B", "Z", "z", "[", "_", "`", "{", "0", " ", "-", "\xC3\x84",
                                           "\xC3\xA4", "\xC3\x9F", "\xE2\x82\xAC", std::string("\0", 1), "ab", "AB"};
  RawDb raw(db(), 5000);
  raw.mustExec("BEGIN");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(raw.handle(), "INSERT INTO customer VALUES (?1, ?2, ?3, 0)", -1, &st, nullptr);
  unsigned seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    std::string name;
    const int len = static_cast<int>((seed = seed * 1103515245u + 12345u) >> 16) % 5;
    for (int k = 0; k < len; ++k) name += pieces[((seed = seed * 1103515245u + 12345u) >> 16) % pieces.size()];
    const std::string id = "id" + std::to_string(((seed = seed * 1103515245u + 12345u) >> 16) % 100000) + "-" +
                           std::to_string(i);
    const std::string data = "{\"id\":\"" + id + "\"}";
    sqlite3_bind_text(st, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  raw.mustExec("COMMIT");
  std::vector<std::string> expected;
  sqlite3_prepare_v2(raw.handle(), "SELECT data FROM customer ORDER BY name COLLATE NOCASE, id", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) expected.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  EXPECT_EQ(store->listRecords(Kind::Customer), expected);
}

// Saving stores the text unchanged with a trimmed, cut display name; a refused save stores nothing.
TEST_F(StoreTest, SaveKeepsTextAndRefusesWithoutChange) {
  auto store = Store::open(dir.path());
  std::string longName;
  for (int i = 0; i < 400; ++i) longName += "\xC3\xB6";  // 400 x "ö"
  const std::string text = "{\"id\":\"k1\",  \"name\":\" " + longName + "\", \"x\":[1,2]}";
  store->saveRecord(Kind::Article, "k1", text);
  EXPECT_EQ(store->listRecords(Kind::Article), std::vector<std::string>{text});
  RawDb raw(db());
  EXPECT_EQ(raw.text("SELECT name FROM article"), longName.substr(0, 600));
  EXPECT_EQ(raw.text("SELECT data FROM article"), text);

  EXPECT_EQ(codeOf([&] { store->saveRecord(Kind::Customer, "k2", customer("k3", "X")); }), "customer-invalid");
  EXPECT_EQ(codeOf([&] { store->saveRecord(Kind::Customer, "K2", customer("K2", "X")); }), "customer-id");
  EXPECT_EQ(codeOf([&] { store->saveRecord(Kind::Customer, std::string(65, 'k'), customer(std::string(65, 'k'), "X")); }),
            "customer-id");
  EXPECT_EQ(codeOf([&] { store->saveRecord(Kind::Customer, "k2", customer("k2", "  ")); }), "customer-name");
  EXPECT_EQ(codeOf([&] { store->saveRecord(Kind::Article, "a b", customer("a b", "X")); }), "article-id");
  EXPECT_EQ(store->countRecords(Kind::Customer), 0);
  store->saveRecord(Kind::Customer, std::string(64, 'k'), customer(std::string(64, 'k'), "X"));
  EXPECT_EQ(store->countRecords(Kind::Customer), 1);

  // Upsert replaces name and text; delete removes; deleting a missing id is fine, a bad id is not.
  store->saveRecord(Kind::Article, "k1", R"({"id":"k1","name":"Neu"})");
  EXPECT_EQ(raw.text("SELECT name FROM article WHERE id = 'k1'"), "Neu");
  EXPECT_EQ(store->countRecords(Kind::Article), 1);
  store->deleteRecord(Kind::Article, "k1");
  store->deleteRecord(Kind::Article, "k1");
  EXPECT_EQ(store->countRecords(Kind::Article), 0);
  EXPECT_EQ(codeOf([&] { store->deleteRecord(Kind::Article, "a_b"); }), "article-id");
}

// With 100,000 customers a new one is refused, an existing one is updated; articles have their own limit.
TEST_F(StoreTest, RecordLimitRefusesOnlyNewRecords) {
  auto store = Store::open(dir.path());
  quittel::testing::bulkInsertCustomers(db(), 99'999);
  store->saveRecord(Kind::Customer, "last-free", customer("last-free", "Letzter"));
  EXPECT_EQ(store->countRecords(Kind::Customer), 100'000);
  EXPECT_EQ(codeOf([&] { store->saveRecord(Kind::Customer, "one-more", customer("one-more", "X")); }),
            "customer-limit");
  EXPECT_EQ(store->countRecords(Kind::Customer), 100'000);
  EXPECT_NO_THROW(store->saveRecord(Kind::Customer, "c000042", customer("c000042", "Geaendert")));
  EXPECT_NO_THROW(store->saveRecord(Kind::Article, "one-more", customer("one-more", "Artikel")));
  store->deleteRecord(Kind::Customer, "c000001");
  EXPECT_NO_THROW(store->saveRecord(Kind::Customer, "one-more", customer("one-more", "X")));
}

// number_next: year check, proposal from the range, unchanged by asking twice, per year.
TEST_F(StoreTest, NextNumberProposesWithoutReserving) {
  auto store = Store::open(dir.path());
  EXPECT_EQ(store->nextNumber("2025"), "RE-2025-00001");
  EXPECT_EQ(store->nextNumber("2025"), "RE-2025-00001");
  for (const char* bad : {"25", "20255", "", "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x95"}) {
    EXPECT_EQ(codeOf([&] { store->nextNumber(bad); }), "number-year") << bad;
  }
  {
    Transaction tx(*store);
    tx.insertInvoice(invoice("RE-2025-00001", kGenesisHash, std::string(64, '1')));
    tx.setLastNumber("2025", 1);
    tx.commit();
  }
  EXPECT_EQ(store->nextNumber("2025"), "RE-2025-00002");
  EXPECT_EQ(store->nextNumber("2026"), "RE-2026-00001");
  RawDb raw(db());
  raw.mustExec("UPDATE number_range SET last = 99999");
  EXPECT_EQ(store->nextNumber("2025"), "RE-2025-100000");
  raw.mustExec("UPDATE number_range SET last = -3");
  EXPECT_EQ(store->lastNumber("2025"), 0);
  EXPECT_EQ(store->nextNumber("2025"), "RE-2025-00001");
}

// A committed transaction stores the register row, its event and the counter; the chain reads follow.
TEST_F(StoreTest, TransactionCommitsRegisterEventAndCounter) {
  auto store = Store::open(dir.path());
  EXPECT_EQ(store->lastChainHash(), kGenesisHash);
  {
    Transaction tx(*store);
    EXPECT_EQ(tx.lastNumber("2025"), 0);
    EXPECT_FALSE(tx.invoiceExists("RE-2025-00001"));
    EXPECT_EQ(tx.lastChainHash(), kGenesisHash);
    tx.insertInvoice(invoice("RE-2025-00001", kGenesisHash, std::string(64, 'a')));
    tx.setLastNumber("2025", 1);
    EXPECT_TRUE(tx.invoiceExists("RE-2025-00001"));
    tx.commit();
  }
  {
    Transaction tx(*store);
    auto second = invoice("2025/17", std::string(64, 'a'), std::string(64, 'b'));
    second.files = {{"2025/2025-17.pdf", std::string(64, 'd')}, {"2025/2025-17.xml", std::string(64, 'e')}};
    tx.insertInvoice(second);
    tx.commit();
  }
  EXPECT_EQ(store->lastChainHash(), std::string(64, 'b'));
  const auto rows = store->registerRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].number, "RE-2025-00001");
  EXPECT_EQ(rows[0].prevHash, kGenesisHash);
  EXPECT_EQ(rows[0].status, "final");
  EXPECT_EQ(rows[0].createdAt, 1735689600);
  EXPECT_EQ(rows[1].number, "2025/17");
  EXPECT_LT(rows[0].seq, rows[1].seq);
  ASSERT_EQ(rows[1].files.size(), 2u);
  EXPECT_EQ(rows[1].files[0].path, "2025/2025-17.pdf");
  EXPECT_TRUE(rows[1].filesReadable);
  RawDb raw(db());
  EXPECT_EQ(raw.integer("SELECT count(*) FROM invoice_event WHERE kind = 'created' AND detail = '' AND at = 1735689600"), 2);
  EXPECT_EQ(raw.integer("SELECT last FROM number_range WHERE year = '2025'"), 1);
  EXPECT_EQ(raw.text("SELECT files FROM invoice WHERE seq = 1"),
            "[{\"path\":\"2025/RE-2025-00001.xml\",\"sha256\":\"" + std::string(64, 'c') + "\"}]");
}

// Without commit everything of the transaction is rolled back; a failing insert leaves nothing either.
TEST_F(StoreTest, TransactionRollsBackFully) {
  auto store = Store::open(dir.path());
  {
    Transaction tx(*store);
    tx.insertInvoice(invoice("RE-2025-00001", kGenesisHash, std::string(64, 'a')));
    tx.setLastNumber("2025", 1);
  }
  EXPECT_TRUE(store->registerRows().empty());
  EXPECT_EQ(store->lastNumber("2025"), 0);
  {
    Transaction tx(*store);
    tx.insertInvoice(invoice("RE-2025-00001", kGenesisHash, std::string(64, 'a')));
    tx.commit();
  }
  EXPECT_EQ(codeOf([&] {
              Transaction tx(*store);
              tx.setLastNumber("2025", 7);
              tx.insertInvoice(invoice("RE-2025-00001", std::string(64, 'a'), std::string(64, 'b')));  // duplicate
              tx.commit();
            }),
            "store");
  EXPECT_EQ(store->registerRows().size(), 1u);
  EXPECT_EQ(store->lastNumber("2025"), 0);
  RawDb raw(db());
  EXPECT_EQ(raw.integer("SELECT count(*) FROM invoice_event"), 1);
  // A transaction cannot be nested, and the store still works after the failure.
  Transaction tx(*store);
  EXPECT_EQ(codeOf([&] { Transaction inner(*store); }), "store");
}

// While a transaction is open it holds the write lock: another connection cannot write.
TEST_F(StoreTest, TransactionHoldsTheWriteLock) {
  auto store = Store::open(dir.path());
  RawDb other(db(), 0);
  {
    Transaction tx(*store);
    EXPECT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_BUSY);
  }
  EXPECT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
  other.mustExec("ROLLBACK");
}

// A files column that is not a StoredFile array reads as no files; other rows are unaffected.
TEST_F(StoreTest, UnreadableFilesColumnMeansNoFiles) {
  auto store = Store::open(dir.path());
  {
    Transaction tx(*store);
    tx.insertInvoice(invoice("A-1", kGenesisHash, std::string(64, 'a')));
    tx.insertInvoice(invoice("A-2", std::string(64, 'a'), std::string(64, 'b')));
    tx.commit();
  }
  RawDb raw(db(), 5000);
  raw.mustExec("UPDATE invoice SET files = 'kaputt' WHERE number = 'A-1'");
  const auto rows = store->registerRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0].filesReadable);
  EXPECT_TRUE(rows[0].files.empty());
  EXPECT_EQ(rows[1].files.size(), 1u);
}
