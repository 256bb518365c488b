// The store's operations, run once on each backend: the SQLite file of a single workplace and
// an office database on PostgreSQL (skipped, with a message, only when no server is given).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pg_support.hpp"
#include "store/store.hpp"
#include "test_support.hpp"
#include "util/error.hpp"

using namespace quittel::store;
using quittel::CommandError;
using quittel::testing::PgDatabase;
using quittel::testing::TempDir;

namespace {

// The suite's parameter: a TEST_P body runs once for each value, and only SetUp and open() branch
// on it, so the tests themselves stay the same for both backends.
enum class Backend { Sqlite, Postgres };

// Gives the code of the CommandError that f throws, or "" when f returns normally. Exceptions of
// other types pass through and fail the test.
template <class F>
std::string codeOf(F&& f) {
  try {
    f();
    return "";
  } catch (const CommandError& e) {
    return e.code();
  }
}

// The text is joined without JSON escaping, so id and name must hold no quotes or backslashes.
// Tests compare stored records with this exact text, so its spacing and key order matter.
std::string customer(const std::string& id, const std::string& name) {
  return R"({"id":")" + id + R"(","name":")" + name + R"("})";
}

// Everything but number, prev and chain is fixed, so a second call with the same arguments
// rebuilds the values to compare a stored row with. The hashes are fillers of the right length,
// not computed from the content.
NewInvoice invoice(const std::string& number, const std::string& prev, const std::string& chain) {
  NewInvoice inv;
  inv.number = number;
  inv.issueDate = "2025-03-07";
  inv.buyer = "B\xC3\xBCro M\xC3\xBCller & S\xC3\xB6hne \xE2\x82\xAC";  // Büro Müller & Söhne €
  inv.total = "119.00";
  inv.currency = "EUR";
  inv.format = "zugferd-en16931";
  inv.files = {{"2025/" + number + ".pdf", std::string(64, 'a')}, {"2025/" + number + ".xml", std::string(64, 'c')}};
  inv.prevHash = prev;
  inv.chainHash = chain;
  inv.createdAt = 1735689600;
  return inv;
}

class BackendTest : public ::testing::TestWithParam<Backend> {
 protected:
  // SQLite needs no preparation here. For PostgreSQL, initOffice must run before the first open();
  // a skip raised in SetUp keeps the test body from running.
  void SetUp() override {
    if (GetParam() == Backend::Sqlite) return;
    const auto server = quittel::testing::testServer();
    if (!server) GTEST_SKIP() << quittel::testing::kNoTestServer;
    pg.emplace(*server);
    Store::initOffice(pg->conninfo(), "Muster GmbH");
  }
  // Repeated calls within a test reach the same folder or database, which lets a test check
  // through a second store what the first one saved.
  std::shared_ptr<Store> open() {
    return GetParam() == Backend::Sqlite ? Store::open(dir.path()) : Store::openOffice(pg->conninfo());
  }

  TempDir dir;
  std::optional<PgDatabase> pg;
};

}  // namespace

// Seller: null before the first save, then the text byte for byte, replaced by a later save and seen by a new connection.
TEST_P(BackendTest, SellerRoundTrip) {
  auto store = open();
  EXPECT_FALSE(store->sellerGet());
  // The odd spaces around the colon would be lost if the JSON were parsed and written out again.
  store->sellerSave("{ \"name\" : \"Firma \xC3\x84\" }");
  EXPECT_EQ(store->sellerGet(), "{ \"name\" : \"Firma \xC3\x84\" }");
  EXPECT_EQ(codeOf([&] { store->sellerSave(R"({"name":" "})"); }), "seller-name");
  store->sellerSave(R"({"name":"Firma B"})");
  EXPECT_EQ(open()->sellerGet(), R"({"name":"Firma B"})");
}

// Customers and articles: validation codes, NOCASE-then-id order, replacement and deletion, on both backends alike.
TEST_P(BackendTest, RecordsListSaveAndDelete) {
  auto store = open();
  // One case per rule. The last text is 2 * 1024 * 1024 + 1 bytes of spaces, which is not JSON
  // either, so its code also shows that size is checked before parsing.
  const struct {
    std::string id, json, code;
  } refused[] = {
      {"K1", customer("K1", "a"), "customer-id"},
      {"k1", "[1]", "customer-invalid"},
      {"k1", customer("k2", "a"), "customer-invalid"},
      {"k1", R"({"id":"k1","name":"  "})", "customer-name"},
      {"k1", std::string(2'097'153, ' '), "customer-too-large"},
  };
  for (const auto& c : refused) EXPECT_EQ(codeOf([&] { store->saveRecord(Kind::Customer, c.id, c.json); }), c.code);

  // Saved out of order on purpose: k5 comes before k4, yet "Anna" and "anna" tie without case and
  // the id puts k4 first. The name starting with byte C3 sorts after the ASCII letters.
  store->saveRecord(Kind::Customer, "k1", customer("k1", "carl"));
  store->saveRecord(Kind::Customer, "k2", customer("k2", "\xC3\x84rger GmbH"));
  store->saveRecord(Kind::Customer, "k3", customer("k3", "Bernd"));
  store->saveRecord(Kind::Customer, "k5", customer("k5", "anna"));
  store->saveRecord(Kind::Customer, "k4", customer("k4", "Anna"));
  const std::vector<std::string> expected = {customer("k4", "Anna"), customer("k5", "anna"), customer("k3", "Bernd"),
                                             customer("k1", "carl"), customer("k2", "\xC3\x84rger GmbH")};
  EXPECT_EQ(store->listRecords(Kind::Customer), expected);
  EXPECT_EQ(store->countRecords(Kind::Customer), 5);

  store->saveRecord(Kind::Customer, "k1", customer("k1", "Aaron"));
  EXPECT_EQ(store->listRecords(Kind::Customer).front(), customer("k1", "Aaron"));
  store->deleteRecord(Kind::Customer, "k1");
  // Deleting an unknown id is no error and changes no count: 5 records less k1 leaves 4.
  store->deleteRecord(Kind::Customer, "never-there");
  EXPECT_EQ(store->countRecords(Kind::Customer), 4);
  store->saveRecord(Kind::Article, "a1", customer("a1", "Schraube"));
  EXPECT_EQ(open()->listRecords(Kind::Article), std::vector<std::string>{customer("a1", "Schraube")});
}

// Numbering and register: proposal, a committed invoice with its counter, rollback without commit, a duplicate refused.
TEST_P(BackendTest, RegisterAndNumbering) {
  auto store = open();
  EXPECT_EQ(store->nextNumber("2025"), "RE-2025-00001");
  EXPECT_EQ(codeOf([&] { store->nextNumber("25"); }), "number-year");
  EXPECT_EQ(store->lastChainHash(), kGenesisHash);
  {
    // The block ends the transaction before the next one starts on the same store.
    Transaction tx(*store);
    EXPECT_EQ(tx.lastNumber("2025"), 0);
    tx.insertInvoice(invoice("RE-2025-00001", kGenesisHash, std::string(64, '1')));
    tx.setLastNumber("2025", 1);
    tx.commit();
  }
  {
    Transaction tx(*store);  // left without commit: rolled back
    tx.insertInvoice(invoice("RE-2025-00002", std::string(64, '1'), std::string(64, '2')));
    tx.setLastNumber("2025", 2);
  }
  {
    Transaction tx(*store);
    // The refusal is caught inside codeOf, so tx is still open here and ends uncommitted with the
    // block.
    EXPECT_EQ(codeOf([&] { tx.insertInvoice(invoice("RE-2025-00001", kGenesisHash, std::string(64, '9'))); }), "store");
  }
  auto other = open();
  EXPECT_EQ(other->lastNumber("2025"), 1);
  // The rolled-back 00002 is proposed again, so an abandoned invoice leaves no gap in the numbers.
  EXPECT_EQ(other->nextNumber("2025"), "RE-2025-00002");
  EXPECT_TRUE(other->invoiceExists("RE-2025-00001"));
  EXPECT_FALSE(other->invoiceExists("RE-2025-00002"));
  EXPECT_EQ(other->lastChainHash(), std::string(64, '1'));
  const auto rows = other->registerRows();
  ASSERT_EQ(rows.size(), 1u);
  const NewInvoice want = invoice("RE-2025-00001", kGenesisHash, std::string(64, '1'));
  EXPECT_EQ(rows[0].number, want.number);
  EXPECT_EQ(rows[0].buyer, want.buyer);
  EXPECT_EQ(rows[0].files, want.files);
  EXPECT_EQ(rows[0].status, "final");
  EXPECT_EQ(rows[0].createdAt, want.createdAt);
  EXPECT_EQ(rows[0].prevHash, kGenesisHash);
  EXPECT_EQ(store->registerId(), other->registerId());
  EXPECT_EQ(store->registerId().size(), 32u);
}

INSTANTIATE_TEST_SUITE_P(Backends, BackendTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           // Becomes the last part of the test's name, where GoogleTest accepts
                           // only letters, digits and underscores.
                           return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });
