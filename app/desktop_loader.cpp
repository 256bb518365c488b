// Opens the desktop window by loading its module (see desktop_module.hpp).
#include <dlfcn.h>

#include <iostream>
#include <string>

#include "app/desktop_module.hpp"
#include "app/shell.hpp"
#include "platform/desktop.hpp"

namespace quittel::app {

int runDesktopShell(AppState& state, int argc, char** argv) {
  const auto dir = platform::executableDirectory();
  const std::string path = dir ? (*dir / kDesktopModuleName).string() : std::string(kDesktopModuleName);
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto entry = module != nullptr ? reinterpret_cast<DesktopMain>(dlsym(module, kDesktopMainSymbol)) : nullptr;
  if (entry == nullptr) {
    const char* why = dlerror();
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
