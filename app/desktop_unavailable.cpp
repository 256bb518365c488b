// Used when the program is built without the desktop shell (QUITTEL_GUI=OFF).
#include <iostream>

#include "app/shell.hpp"

namespace quittel::app {

int runDesktopShell(AppState&, int, char**) {
  std::cerr << "Quittel konnte nicht gestartet werden: this build has no desktop shell; use --browser\n";
  return 1;
}

}  // namespace quittel::app
