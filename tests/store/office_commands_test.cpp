// Office mode through the command table: joining an office from the settings, the commands on
// the server, and what an office refuses.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "commands/command.hpp"
#include "pg_support.hpp"
#include "store/store.hpp"
#include "test_support.hpp"

using quittel::AppState;
using quittel::Json;
using quittel::commands::call;
using quittel::testing::PgDatabase;
using quittel::testing::ScopedEnv;
using quittel::testing::TempDir;

namespace {

class OfficeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto server = quittel::testing::testServer();
    if (!server) GTEST_SKIP() << quittel::testing::kNoTestServer;
    db.emplace(*server);
  }
  Json ok(const std::string& name, const Json& args = Json::object()) {
    auto outcome = call(state, name, args);
    if (!outcome.ok) throw std::runtime_error(name + " failed: " + outcome.value.dump());
    return outcome.value;
  }
  std::string error(const std::string& name, const Json& args = Json::object()) {
    auto outcome = call(state, name, args);
    if (outcome.ok) throw std::runtime_error(name + " succeeded: " + outcome.value.dump());
    return outcome.value.get<std::string>();
  }

  TempDir dir;
  ScopedEnv data{"QUITTEL_DATA", (dir / "data").string()};
  ScopedEnv archive{"QUITTEL_ARCHIVE", (dir / "archiv").string()};
  ScopedEnv noDatabase{"QUITTEL_DATABASE", nullptr};
  std::optional<PgDatabase> db;
  AppState state;
};

}  // namespace

// A workplace joins an office from the settings and leaves it again; what it saves meanwhile lives on the server.
TEST_F(OfficeCommands, JoinWorkOnTheServerAndLeave) {
  EXPECT_EQ(ok("app_info")["mode"], "single");
  EXPECT_EQ(ok("office_info"), Json({{"mode", "single"}}));
  ok("customer_save", {{"id", "lokal"}, {"json", R"({"id":"lokal","name":"Nur hier"})"}});

  EXPECT_EQ(error("office_connect", {{"database", db->conninfo() + " password=geheim"}}), "office-password");
  EXPECT_EQ(error("office_connect", {{"database", db->conninfo()}}), "office-empty");
  quittel::store::Store::initOffice(db->conninfo(), "Muster GmbH");
  const Json info = ok("office_connect", {{"database", db->conninfo()}});
  EXPECT_EQ(info["connected"], true);
  EXPECT_EQ(info["owner"], "Muster GmbH");
  EXPECT_EQ(ok("app_info")["mode"], "office");

  EXPECT_EQ(ok("customer_list"), Json::array());  // the server's list, not the workplace's file
  ok("customer_save", {{"id", "k1"}, {"json", R"({"id":"k1","name":"Anna"})"}});
  ok("template_save", {{"id", "t1"}, {"json", R"({"id":"t1"})"}});
  EXPECT_EQ(ok("template_list"), Json::array({R"({"id":"t1"})"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "vorlagen"));
  EXPECT_EQ(ok("number_next", {{"year", "2025"}}), "RE-2025-00001");
  EXPECT_EQ(error("archive_dir_reset"), "office-archive-move");

  // A second seat of the same office sees the customer; a stale save of it is refused.
  AppState other;
  const auto seatCall = [&](const std::string& name, const Json& args) { return call(other, name, args); };
  EXPECT_EQ(seatCall("customer_list", Json::object()).value, Json::array({R"({"id":"k1","name":"Anna"})"}));
  ok("customer_save", {{"id", "k1"}, {"json", R"({"id":"k1","name":"Anna Berg"})"}});
  const auto stale = seatCall("customer_save", {{"id", "k1"}, {"json", R"({"id":"k1","name":"Anna B."})"}});
  EXPECT_FALSE(stale.ok);
  EXPECT_EQ(stale.value, "customer-changed");

  EXPECT_EQ(ok("office_disconnect"), Json({{"mode", "single"}}));
  EXPECT_EQ(ok("customer_list"), Json::array({R"({"id":"lokal","name":"Nur hier"})"}));
}

// A server that cannot be reached: office_info says so with the code, store commands answer "office-offline".
TEST_F(OfficeCommands, UnreachableServerIsReported) {
  ScopedEnv env("QUITTEL_DATABASE", std::string("host=127.0.0.1 port=1 dbname=quittel connect_timeout=2"));
  EXPECT_EQ(ok("app_info")["mode"], "office");
  const Json info = ok("office_info");
  EXPECT_EQ(info["connected"], false);
  EXPECT_EQ(info["error"], "office-offline");
  EXPECT_EQ(info["fromEnvironment"], true);
  EXPECT_EQ(error("number_next", {{"year", "2025"}}), "office-offline");
  EXPECT_EQ(error("invoice_list"), "office-offline");
}
