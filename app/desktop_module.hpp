#pragma once
// The desktop window lives in a module of its own, `quittel-desktop.so` beside the executable,
// loaded only when the window opens: GTK and WebKitGTK (some 150 shared libraries) are then
// never mapped and relocated for the command-line modes (`check`, `call`, `view`, ...).
//
// The module links nothing of the program: everything it needs from the back end comes
// through this table, filled by the executable.
#include <optional>
#include <string>
#include <string_view>

#include "app/assets.hpp"
#include "app/host.hpp"

namespace quittel::app {

// Raised whenever the table changes; a module built for another layout is refused.
inline constexpr int kDesktopHostVersion = 1;

struct DesktopHost {
  int version = kDesktopHostVersion;
  std::string (*bridgeScript)(Transport transport) = nullptr;
  std::optional<Asset> (*loadAsset)(std::string_view path) = nullptr;
  std::string (*contentSecurityPolicy)() = nullptr;
  std::string (*handleCall)(AppState& state, std::string_view requestJson) = nullptr;
};

// The module's entry, looked up by this name: opens the main window and runs the event loop
// until it is closed; returns the exit code.
using DesktopMain = int (*)(const DesktopHost* host, AppState* state, int argc, char** argv);
inline constexpr const char* kDesktopMainSymbol = "quittel_desktop_main";
inline constexpr const char* kDesktopModuleName = "quittel-desktop.so";

}  // namespace quittel::app
