/*
 * Keeps the commands by name and runs one after checks in a fixed order: the name must be known,
 * the capability must allow it, and the declared arguments must be present with the right type.
 * The handler then reads its arguments through a CommandContext. dispatch turns failed checks and
 * exceptions into an Outcome marked false, so callers need no try block for a handler. call does
 * the same with the shared table and a capability that grants the commands in it.
 */
#include "commands/command.hpp"

#include "util/error.hpp"

namespace quittel::commands {

namespace {
const char* typeName(ArgType t) {
  switch (t) {
    case ArgType::String: return "a string";
    case ArgType::Object: return "a map";
    case ArgType::Array: return "a sequence";
    case ArgType::Number: return "a number";
    case ArgType::Boolean: return "a boolean";
    case ArgType::Any: return "any value";
  }
  return "a value";
}

bool hasType(const Json& v, ArgType t) {
  switch (t) {
    case ArgType::String: return v.is_string();
    case ArgType::Object: return v.is_object();
    case ArgType::Array: return v.is_array();
    // Accepts whole numbers and fractions alike; a handler that needs a whole number must check
    // that itself.
    case ArgType::Number: return v.is_number();
    case ArgType::Boolean: return v.is_boolean();
    case ArgType::Any: return true;
  }
  return false;
}

std::string invalidArgs(const std::string& arg, std::string_view command, const std::string& detail) {
  return "invalid args `" + arg + "` for command `" + std::string(command) + "`: " + detail;
}

const Json& nullJson() {
  // Static, so that arg can return a reference to null that stays valid after the call.
  static const Json kNull;
  return kNull;
}
}  // namespace

// A missing name and arguments that are no object both give null instead of an error.
const Json& CommandContext::arg(const std::string& name) const {
  if (!args_.is_object()) return nullJson();
  auto it = args_.find(name);
  return it == args_.end() ? nullJson() : *it;
}

const std::string& CommandContext::str(const std::string& name) const {
  const Json& v = arg(name);
  // dispatch has checked required strings before the handler runs. An optional one that was left
  // out throws here, so a handler asks has first.
  if (!v.is_string()) throw CommandError("internal");
  return v.get_ref<const std::string&>();
}

bool CommandContext::has(const std::string& name) const { return !arg(name).is_null(); }

void CommandTable::add(CommandSpec spec) {
  // Copied first, because the spec that holds the name is moved in the next statement. Adding a
  // name again replaces the earlier command.
  const std::string name = spec.name;
  commands_.insert_or_assign(name, std::move(spec));
}

// The pointer refers into the table, so the table must outlive it; null means an unknown name.
const CommandSpec* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, spec] : commands_) out.push_back(name);
  return out;
}

// Permission names use hyphens: customer_list becomes allow-customer-list.
std::string allowPermission(std::string_view command) {
  std::string p = "allow-" + std::string(command);
  for (char& c : p) c = c == '_' ? '-' : c;
  return p;
}

std::string denyPermission(std::string_view command) {
  std::string p = "deny-" + std::string(command);
  for (char& c : p) c = c == '_' ? '-' : c;
  return p;
}

Capability Capability::grantAll(const CommandTable& table) {
  Capability c;
  for (const auto& name : table.names()) c.grant(allowPermission(name));
  return c;
}

bool Capability::allows(std::string_view command) const {
  // A denial wins over a grant of the same command.
  return granted_.count(allowPermission(command)) != 0 && granted_.count(denyPermission(command)) == 0;
}

Outcome dispatch(const CommandTable& table, const Capability& capability, AppState& state, std::string_view name,
                 const Json& args) {
  const CommandSpec* spec = table.find(name);
  if (spec == nullptr) return {false, "unknown-command"};
  if (!capability.allows(name)) return {false, "not-allowed"};
  // Null counts as no arguments. Any other value that is no object is reported under the first
  // declared argument, or under "args" if the command declares none.
  if (!args.is_null() && !args.is_object()) {
    return {false, invalidArgs(spec->args.empty() ? "args" : spec->args.front().name, name,
                               "invalid type: expected a map of named arguments")};
  }
  for (const ArgSpec& a : spec->args) {
    // An explicit null counts as missing, in line with has. Names that are not declared are not
    // looked at.
    const bool present = args.is_object() && args.contains(a.name) && !args[a.name].is_null();
    if (!present) {
      if (a.optional) continue;
      return {false, invalidArgs(a.name, name, "command " + std::string(name) + " missing required key " + a.name)};
    }
    // Also reached by an optional argument that was given, so leaving it out is allowed but a
    // wrong type is not.
    if (!hasType(args[a.name], a.type)) {
      return {false, invalidArgs(a.name, name, std::string("invalid type: expected ") + typeName(a.type))};
    }
  }
  try {
    CommandContext ctx(state, args);
    return {true, spec->handler(ctx)};
  } catch (const CommandError& e) {
    return {false, e.code()};
  } catch (...) {
    // Anything else is a fault of the program, not of the data.
    return {false, "internal"};
  }
}

Outcome call(AppState& state, std::string_view name, const Json& args) {
  // Built once, at the first call, from the names in the table at that time; a command added later
  // would not be granted.
  static const Capability kAll = Capability::grantAll(commandTable());
  return dispatch(commandTable(), kAll, state, name, args);
}

}  // namespace quittel::commands
