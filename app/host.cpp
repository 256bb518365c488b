/*
 * Carries a command from the page to the command table and its result back. The generated bridge
 * script wraps each call as JSON for one of two transports; handleCall checks that text,
 * dispatches it under the main window's capability and builds the reply the script unwraps. The
 * two halves share one contract: "ok" decides whether "value" or "error" is read. The content
 * security policy for the pages is kept here as well.
 */
#include "app/host.hpp"

#include "util/json.hpp"

namespace quittel::app {

// No directive names a remote host, so scripts, styles and images from other sites are refused by
// the browser.
std::string contentSecurityPolicy() {
  return "default-src 'self'; "
         "base-uri 'none'; "
         "connect-src 'self' ipc:; "
         "font-src 'self' data:; "
         "form-action 'none'; "
         "frame-ancestors 'none'; "
         "img-src 'self' data: blob:; "
         "object-src 'none'; "
         "script-src 'self' 'wasm-unsafe-eval'; "
         "style-src 'self' 'unsafe-inline'; "
         "worker-src 'self' blob:";
}

// Joins a transport-specific start with a common end. The start must define send(command, args)
// returning a promise of the parsed reply; when the message handler is absent it returns early and
// __QUITTEL_SHELL__ stays undefined.
std::string bridgeScript(Transport transport) {
  const char* send = transport == Transport::ScriptMessage
                         ? R"JS(
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quittel;
  if (!handler) return;
  const send = (command, args) => handler.postMessage(JSON.stringify({ command, args })).then((text) => JSON.parse(text));
)JS"
                         : R"JS(
  // The page is served under /<token>/; the token is read once and kept here only.
  const token = location.pathname.split('/')[1] || '';
  const send = (command, args) =>
    fetch('/__quittel/call', {
      method: 'POST',
      credentials: 'omit',
      headers: { 'Content-Type': 'application/json', 'X-Quittel-Token': token },
      body: JSON.stringify({ command, args }),
    }).then((response) => {
      if (!response.ok) throw 'internal';
      return response.json();
    });
)JS";
  // The object is frozen and its property neither writable nor configurable, so later page scripts
  // cannot replace invoke.
  return std::string("// Quittel desktop bridge\n(function () {\n  'use strict';") + send + R"JS(
  const shell = Object.freeze({
    invoke(command, args) {
      return send(String(command), args === undefined ? {} : args).then((reply) => {
        if (reply && reply.ok === true) return reply.value;
        throw reply && typeof reply.error === 'string' ? reply.error : 'internal';
      });
    },
  });
  Object.defineProperty(globalThis, '__QUITTEL_SHELL__', { value: shell, enumerable: false, configurable: false });
})();
)JS";
}

const commands::Capability& mainWindowCapability() {
  static const commands::Capability capability = commands::Capability::grantAll(commands::commandTable());
  return capability;
}

namespace {

// True when no array or object in the JSON text nests deeper than maxDepth. Copying, printing
// and freeing a parsed value recurse once per level, so a call nested thousands of levels deep
// is refused before it is parsed.
bool nestingWithin(std::string_view text, std::size_t maxDepth) {
  // Brackets inside strings do not count: {"args":["[["]} reaches depth 2, not 4.
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth > 0 test keeps a stray closing bracket from wrapping the unsigned counter; such
      // text is left for the parser to reject.
      --depth;
    }
  }
  return true;
}

}  // namespace

std::string handleCall(AppState& state, std::string_view requestJson) {
  Json reply = Json::object();
  constexpr std::size_t kMaxNesting = 256;
  const Json request = nestingWithin(requestJson, kMaxNesting) ? Json::parse(requestJson, nullptr, false)
                                                                : Json(Json::value_t::discarded);
  // The order matters: contains must succeed before the const request is indexed, since reading a
  // missing key there is undefined.
  if (request.is_discarded() || !request.is_object() || !request.contains("command") || !request["command"].is_string()) {
    reply["ok"] = false;
    reply["error"] = "invalid-call";
    return reply.dump();
  }
  const Json args = request.contains("args") ? request["args"] : Json::object();
  const auto outcome = commands::dispatch(commands::commandTable(), mainWindowCapability(), state,
                                          request["command"].get<std::string>(), args);
  reply["ok"] = outcome.ok;
  reply[outcome.ok ? "value" : "error"] = outcome.value;
  // Invalid UTF-8 from a command must not take the channel down.
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quittel::app
