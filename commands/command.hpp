#pragma once
// The command layer: named commands with JSON arguments and results, one error convention.
//
// A command body gets its decoded arguments and the AppState. It answers a JSON value or fails
// by throwing CommandError with a code. Arguments are checked against the command's declared
// argument list before the body runs; a missing argument or one of the wrong JSON type is
// refused with a text that begins with "invalid args" and names the argument and the command.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_state.hpp"
#include "util/json.hpp"

namespace quittel::commands {

enum class ArgType { String, Object, Array, Number, Boolean, Any };

struct ArgSpec {
  std::string name;
  ArgType type = ArgType::String;
  bool optional = false;  // an optional argument may be absent or null
};

class CommandContext {
 public:
  CommandContext(AppState& state, const Json& args) : state_(state), args_(args) {}
  AppState& state() const { return state_; }
  const Json& args() const { return args_; }
  // A declared argument (already type-checked). Absent optional arguments read as null.
  const Json& arg(const std::string& name) const;
  const std::string& str(const std::string& name) const;
  bool has(const std::string& name) const;

 private:
  AppState& state_;
  const Json& args_;
};

using Handler = std::function<Json(CommandContext&)>;

struct CommandSpec {
  std::string name;
  std::vector<ArgSpec> args;
  Handler handler;
};

class CommandTable {
 public:
  void add(CommandSpec spec);
  const CommandSpec* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, CommandSpec, std::less<>> commands_;
};

// Permission identifiers: "allow-" / "deny-" followed by the command name with "_" as "-".
std::string allowPermission(std::string_view command);
std::string denyPermission(std::string_view command);

// The set of permissions a window was granted. A command runs only when its allow permission
// is granted and its deny permission is not.
class Capability {
 public:
  static Capability grantAll(const CommandTable& table);
  void grant(std::string permission) { granted_.insert(std::move(permission)); }
  bool allows(std::string_view command) const;

 private:
  std::set<std::string, std::less<>> granted_;
};

struct Outcome {
  bool ok = false;
  Json value;  // the result, or the error string when !ok
};

// Routes one call: exact name match, permission check, argument check, body. Never throws.
Outcome dispatch(const CommandTable& table, const Capability& capability, AppState& state, std::string_view name,
                 const Json& args);

// The program's complete table: the core commands and the interface's added commands.
const CommandTable& commandTable();

// Runs a command against a table that grants everything (the headless entry and tests).
Outcome call(AppState& state, std::string_view name, const Json& args);

}  // namespace quittel::commands
