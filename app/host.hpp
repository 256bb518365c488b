#pragma once
// What the desktop window and the browser mode share: the content security policy, the page's
// bridge script and the handling of one command call.
#include <string>
#include <string_view>

#include "commands/app_state.hpp"
#include "commands/command.hpp"

namespace quittel::app {

enum class Transport { ScriptMessage, Http };

// The policy sent with every page response.
std::string contentSecurityPolicy();

// The classic script served as "bridge.js": it sets globalThis.__QUITTEL_SHELL__ with
// invoke(command, args) → Promise (resolves with the result, rejects with the error value).
std::string bridgeScript(Transport transport);

// The capability of the main window: every command allowed.
const commands::Capability& mainWindowCapability();

// Runs one call given as {"command": name, "args": {...}} and answers
// {"ok":true,"value":result} or {"ok":false,"error":code}. Never throws. A request that is no
// such object, or nests arrays and objects more than 256 levels deep, is "invalid-call".
std::string handleCall(AppState& state, std::string_view requestJson);

}  // namespace quittel::app
