// Office databases: set-up, seats joining, row versions between seats, shared templates, a lost
// connection, and the rule that Quittel stores no password.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pg_support.hpp"
#include "store/office_setting.hpp"
#include "store/store.hpp"
#include "test_support.hpp"
#include "util/error.hpp"

using namespace quittel::store;
using quittel::CommandError;
using quittel::testing::PgDatabase;
using quittel::testing::pgExec;
using quittel::testing::pgText;
using quittel::testing::TempDir;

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

// Ends the seats' connections to the current database, as a server restart would.
constexpr const char* kEndSeats =
    "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'quittel' AND "
    "datname = current_database() AND pid <> pg_backend_pid()";

class OfficeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = quittel::testing::testServer();
    if (!server) GTEST_SKIP() << quittel::testing::kNoTestServer;
    db.emplace(*server);
  }
  std::optional<std::string> server;
  std::optional<PgDatabase> db;
};

}  // namespace

// A seat cannot join before `office init`; init creates once, a second init finds it up to date; every seat shares one register id and owner.
TEST_F(OfficeTest, InitThenSeatsJoin) {
  EXPECT_EQ(codeOf([&] { Store::openOffice(db->conninfo()); }), "office-empty");
  EXPECT_TRUE(Store::initOffice(db->conninfo(), "Muster GmbH"));
  EXPECT_FALSE(Store::initOffice(db->conninfo(), "Andere"));
  auto a = Store::openOffice(db->conninfo());
  auto b = Store::openOffice(db->conninfo());
  EXPECT_TRUE(a->isOffice());
  EXPECT_EQ(a->registerId(), b->registerId());
  const OfficeInfo info = b->officeInfo();
  EXPECT_EQ(info.owner, "Muster GmbH");
  EXPECT_EQ(info.schemaVersion, 1);
  EXPECT_NE(info.server.find("127.0.0.1"), std::string::npos) << info.server;
  // A schema of a newer program is refused.
  pgExec(db->conninfo(), "UPDATE schema_version SET version = 99");
  EXPECT_EQ(codeOf([&] { Store::openOffice(db->conninfo()); }), "store-newer");
}

// An unreachable server is "office-offline", not a generic store failure.
TEST_F(OfficeTest, UnreachableServerIsOffline) {
  EXPECT_EQ(codeOf([] { Store::openOffice("host=127.0.0.1 port=1 dbname=quittel connect_timeout=2"); }),
            "office-offline");
  EXPECT_EQ(codeOf([] { Store::initOffice("host=127.0.0.1 port=1 dbname=quittel connect_timeout=2", ""); }),
            "office-offline");
}

// Two seats edit one customer: the later save of a changed record is refused, an unchanged text passes, and after reading again the save works.
TEST_F(OfficeTest, RowVersionRefusesTheLaterSave) {
  Store::initOffice(db->conninfo(), "");
  auto a = Store::openOffice(db->conninfo());
  auto b = Store::openOffice(db->conninfo());
  a->saveRecord(Kind::Customer, "k1", customer("k1", "Anna"));
  a->listRecords(Kind::Customer);
  b->listRecords(Kind::Customer);
  a->saveRecord(Kind::Customer, "k1", customer("k1", "Anna Berg"));
  a->saveRecord(Kind::Customer, "k1", customer("k1", "Anna Berg KG"));  // its own saves raise what it saw
  EXPECT_EQ(codeOf([&] { b->saveRecord(Kind::Customer, "k1", customer("k1", "Anna B.")); }), "customer-changed");
  EXPECT_NO_THROW(b->saveRecord(Kind::Customer, "k1", customer("k1", "Anna Berg KG")));  // nothing to overwrite
  EXPECT_EQ(b->listRecords(Kind::Customer), std::vector<std::string>{customer("k1", "Anna Berg KG")});
  b->saveRecord(Kind::Customer, "k1", customer("k1", "Anna B."));
  EXPECT_EQ(pgText(db->conninfo(), "SELECT version FROM customer WHERE id = 'k1'"), "4");

  // A record another seat created meanwhile under the same id is not silently replaced either.
  b->saveRecord(Kind::Article, "a1", customer("a1", "Schraube"));
  EXPECT_EQ(codeOf([&] { a->saveRecord(Kind::Article, "a1", customer("a1", "Mutter")); }), "article-changed");

  // The seller and templates carry versions too.
  a->sellerSave(R"({"name":"Firma"})");
  a->sellerGet();
  b->sellerGet();
  a->sellerSave(R"({"name":"Firma A"})");
  EXPECT_EQ(codeOf([&] { b->sellerSave(R"({"name":"Firma B"})"); }), "seller-changed");
  a->saveTemplate("t1", R"({"id":"t1","v":1})");
  b->listTemplates();
  a->saveTemplate("t1", R"({"id":"t1","v":2})");
  EXPECT_EQ(codeOf([&] { b->saveTemplate("t1", R"({"id":"t1","v":3})"); }), "template-changed");
}

// Templates are shared rows, listed in the order of a template folder's file names, with the folder's checks.
TEST_F(OfficeTest, TemplatesAreShared) {
  Store::initOffice(db->conninfo(), "");
  auto a = Store::openOffice(db->conninfo());
  auto b = Store::openOffice(db->conninfo());
  a->saveTemplate("a", R"({"id":"a"})");
  a->saveTemplate("a-b", R"({"id":"a-b"})");
  EXPECT_EQ(b->listTemplates(), (std::vector<std::string>{R"({"id":"a-b"})", R"({"id":"a"})"}));  // "-" < "."
  EXPECT_EQ(codeOf([&] { b->saveTemplate("A", R"({"id":"A"})"); }), "template-id");
  EXPECT_EQ(codeOf([&] { b->saveTemplate("x", R"({"id":"y"})"); }), "template-invalid");
  b->deleteTemplate("a");
  EXPECT_EQ(a->listTemplates(), std::vector<std::string>{R"({"id":"a-b"})"});
}

// A connection the server ended fails the call in progress with "office-offline"; the next call connects again.
TEST_F(OfficeTest, LostConnectionComesBack) {
  Store::initOffice(db->conninfo(), "");
  auto seat = Store::openOffice(db->conninfo());
  seat->saveRecord(Kind::Customer, "k1", customer("k1", "Anna"));
  pgExec(db->conninfo(), kEndSeats);
  EXPECT_EQ(codeOf([&] { seat->listRecords(Kind::Customer); }), "office-offline");
  EXPECT_EQ(seat->listRecords(Kind::Customer), std::vector<std::string>{customer("k1", "Anna")});
  // Lost inside a transaction: nothing of it runs after the reconnect.
  {
    Transaction tx(*seat);
    pgExec(db->conninfo(), kEndSeats);
    EXPECT_EQ(codeOf([&] { tx.setLastNumber("2025", 7); }), "office-offline");
    EXPECT_EQ(codeOf([&] { tx.setLastNumber("2025", 7); }), "office-offline");
  }
  EXPECT_EQ(seat->lastNumber("2025"), 0);
}

// Quittel keeps no password: a connection string carrying one is refused for the setting file; others round-trip.
TEST(OfficeSetting, NoPasswordIsStored) {
  const struct {
    const char* conninfo;
    bool password;
  } cases[] = {
      {"service=quittel", false},
      {"host=server dbname=quittel user=kasse", false},
      {"postgresql://kasse@server/quittel", false},
      {"postgresql://kasse@server:5432/quittel?sslmode=require", false},
      {"host=server password=geheim", true},
      {"host=server PASSWORD = geheim", true},
      {"postgresql://kasse:geheim@server/quittel", true},
      {"postgres://kasse@server/quittel?password=geheim", true},
  };
  TempDir dir;
  quittel::testing::ScopedEnv noEnv("QUITTEL_DATABASE", nullptr);
  for (const auto& c : cases) {
    EXPECT_EQ(carriesPassword(c.conninfo), c.password) << c.conninfo;
    if (c.password) {
      EXPECT_EQ(codeOf([&] { saveOfficeDatabase(dir.path(), std::string(c.conninfo)); }), "office-password");
      EXPECT_NE(officeDatabase(dir.path()), c.conninfo);  // the earlier setting stays
    } else {
      saveOfficeDatabase(dir.path(), std::string(c.conninfo));
      EXPECT_EQ(officeDatabase(dir.path()), c.conninfo);
    }
  }
  EXPECT_EQ(codeOf([&] { saveOfficeDatabase(dir.path(), std::string("a\nb")); }), "office-setting");
  saveOfficeDatabase(dir.path(), std::nullopt);
  EXPECT_EQ(officeDatabase(dir.path()), std::nullopt);
  quittel::testing::ScopedEnv env("QUITTEL_DATABASE", std::string("service=buero"));
  EXPECT_EQ(officeDatabase(dir.path()), "service=buero");
}
