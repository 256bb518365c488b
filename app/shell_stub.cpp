/*
 * Stands in for both ways of hosting the interface: each entry point prints an error and returns
 * 1.
 */
#include <iostream>

#include "app/shell.hpp"

namespace quittel::app {

int runDesktopShell(AppState&, int, char**) {
  std::cerr << "Quittel konnte nicht gestartet werden: this build has no desktop shell\n";
  return 1;
}

int runBrowserMode(AppState&, int) {
  std::cerr << "Quittel konnte nicht gestartet werden: browser mode not built\n";
  return 1;
}

}  // namespace quittel::app
