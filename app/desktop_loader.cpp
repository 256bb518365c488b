// Opens the desktop window by loading its module (see desktop_module.hpp).
#include <dlfcn.h>

#include <iostream>
#include <string>

#include "app/desktop_module.hpp"
#include "app/shell.hpp"
#include "platform/desktop.hpp"

namespace quittel::app {

int runDesktopShell(AppState& state, int argc, char** argv) {
  // Only the module beside the program is loaded: a bare name would let the library search
  // path (LD_LIBRARY_PATH, the system folders) pick whatever file carries that name.
  const auto dir = platform::executableDirectory();
  void* module = dir ? dlopen((*dir / kDesktopModuleName).c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
  auto entry = module != nullptr ? reinterpret_cast<DesktopMain>(dlsym(module, kDesktopMainSymbol)) : nullptr;
  if (entry == nullptr) {
    const char* why = dir ? dlerror() : "Programmordner unbekannt";
    std::cerr << "Quittel konnte nicht gestartet werden: das Programmfenster (" << kDesktopModuleName
              << ") fehlt neben dem Programm oder lässt sich nicht laden. Bitte Quittel neu installieren."
              << (why != nullptr ? std::string(" (") + why + ")" : std::string()) << '\n';
    return 1;
  }
  const DesktopHost host{kDesktopHostVersion, bridgeScript, loadAsset, contentSecurityPolicy, handleCall};
  // The module stays loaded until the process ends: GTK keeps its types registered.
  return entry(&host, &state, argc, argv);
}

}  // namespace quittel::app
