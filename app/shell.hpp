#pragma once
// The two ways the interface is hosted: the desktop window and the loopback browser mode.
#include "commands/app_state.hpp"

namespace quittel::app {

// Opens the main window and runs the event loop until it is closed. Returns the exit code.
int runDesktopShell(AppState& state, int argc, char** argv);

// Serves the interface and the commands on 127.0.0.1; prints the start URL (with the
// per-process token) and serves until killed. port 0 picks a free port.
int runBrowserMode(AppState& state, int port);

}  // namespace quittel::app
