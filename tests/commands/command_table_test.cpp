/*
 * Checks the command table and the dispatcher that guards it. The first test reads the table
 * directly through find(), while the argument tests go through call(), which takes a state, a name
 * and JSON arguments and returns an outcome. On success its value is the result, on refusal an
 * error code or text. The last test uses dispatch() instead, so that it can pass its own
 * capability.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/command.hpp"

using quittel::AppState;
using quittel::Json;
using namespace quittel::commands;

namespace {
// Holds required arguments only. Their order counts, because the vectors are compared position by
// position.
struct Expected {
  const char* name;
  std::vector<std::pair<std::string, ArgType>> args;
};

// The core command set, with argument names and types exactly as callers use them.
const std::vector<Expected> kCoreCommands = {
    {"app_info", {}},
    {"seller_get", {}},
    {"seller_save", {{"json", ArgType::String}}},
    {"customer_list", {}},
    {"customer_save", {{"id", ArgType::String}, {"json", ArgType::String}}},
    {"customer_delete", {{"id", ArgType::String}}},
    {"article_list", {}},
    {"article_save", {{"id", ArgType::String}, {"json", ArgType::String}}},
    {"article_delete", {{"id", ArgType::String}}},
    {"template_list", {}},
    {"template_save", {{"id", ArgType::String}, {"json", ArgType::String}}},
    {"template_delete", {{"id", ArgType::String}}},
    {"number_next", {{"year", ArgType::String}}},
    {"invoice_finalize", {{"request", ArgType::Object}}},
    {"invoice_list", {}},
    {"archive_dir_info", {}},
    {"archive_dir_choose", {}},
    {"archive_dir_reset", {}},
    {"archive_verify", {}},
    {"archive_export", {}},
    {"archive_reveal", {{"path", ArgType::String}}},
    {"mail_compose",
     {{"to", ArgType::String}, {"subject", ArgType::String}, {"body", ArgType::String}, {"attachment", ArgType::String}}},
    {"rulepack_manifest", {}},
    {"rulepack_read", {{"path", ArgType::String}}},
    {"pending_import", {}},
};
}  // namespace

// Every core command exists with exactly its required arguments.
TEST(CommandTable, HasTheCoreCommandsWithTheirArguments) {
  // The loop below walks from this list to the table, so a row lost here would go unnoticed
  // without the count. Adding a core command means raising it.
  ASSERT_EQ(kCoreCommands.size(), 25u);
  for (const auto& e : kCoreCommands) {
    const CommandSpec* spec = commandTable().find(e.name);
    ASSERT_NE(spec, nullptr) << e.name;
    std::vector<std::pair<std::string, ArgType>> required;
    for (const auto& a : spec->args) {
      // Optional arguments are skipped: a command may gain one without failing here, but a new
      // required one breaks the comparison.
      if (!a.optional) required.emplace_back(a.name, a.type);
    }
    EXPECT_EQ(required, e.args) << e.name;
  }
}

// app_info answers the same object in every state, member order included.
TEST(CommandTable, AppInfo) {
  AppState state;
  auto out = call(state, "app_info", Json::object());
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.value.dump(), R"({"appVersion":"2.0.2","mode":"single"})");
  // Json() is null, not an empty object; a command without arguments accepts both.
  EXPECT_EQ(call(state, "app_info", Json()).value.dump(), out.value.dump());
}

// Names match exactly; missing or mistyped arguments are refused before the body runs.
TEST(CommandTable, RefusesUnknownCommandsAndBadArguments) {
  AppState state;
  EXPECT_FALSE(call(state, "App_Info", Json::object()).ok);
  EXPECT_EQ(call(state, "nope", Json::object()).value, "unknown-command");

  auto missing = call(state, "customer_save", Json{{"id", "a"}});
  ASSERT_FALSE(missing.ok);
  const std::string text = missing.value.get<std::string>();
  // rfind with position 0 can match only at the start, so this is a prefix test. The remaining
  // wording is free as long as it names the argument and the command.
  EXPECT_EQ(text.rfind("invalid args", 0), 0u) << text;
  EXPECT_NE(text.find("json"), std::string::npos);
  EXPECT_NE(text.find("customer_save"), std::string::npos);

  // The number 5 is refused for a String argument, not converted to "5".
  auto wrongType = call(state, "customer_save", Json{{"id", "a"}, {"json", 5}});
  ASSERT_FALSE(wrongType.ok);
  EXPECT_EQ(wrongType.value.get<std::string>().rfind("invalid args `json`", 0), 0u);

  auto notObject = call(state, "invoice_finalize", Json{{"request", "text"}});
  EXPECT_EQ(notObject.value.get<std::string>().rfind("invalid args `request`", 0), 0u);
}

// The dispatcher consults the capability before any handler runs.
TEST(CommandTable, PermissionsGateEveryCommand) {
  EXPECT_EQ(allowPermission("archive_dir_choose"), "allow-archive-dir-choose");
  EXPECT_EQ(denyPermission("seller_save"), "deny-seller-save");
  AppState state;
  // A default capability grants nothing, so even a command without arguments is refused.
  Capability none;
  EXPECT_EQ(dispatch(commandTable(), none, state, "app_info", Json::object()).value, "not-allowed");
  Capability all = Capability::grantAll(commandTable());
  EXPECT_TRUE(dispatch(commandTable(), all, state, "app_info", Json::object()).ok);
  // grant() takes deny names too, and the deny outweighs the allow that grantAll already gave.
  all.grant(denyPermission("app_info"));
  EXPECT_FALSE(dispatch(commandTable(), all, state, "app_info", Json::object()).ok);
}
