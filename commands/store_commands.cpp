#include "commands/registry.hpp"

namespace quittel::commands {

void registerStoreCommands(CommandTable& t) {
  const ArgSpec id{"id"}, json{"json"};
  t.add(notImplemented("seller_get", {}));
  t.add(notImplemented("seller_save", {json}));
  for (const char* kind : {"customer", "article", "template"}) {
    t.add(notImplemented(std::string(kind) + "_list", {}));
    t.add(notImplemented(std::string(kind) + "_save", {id, json}));
    t.add(notImplemented(std::string(kind) + "_delete", {id}));
  }
  t.add(notImplemented("number_next", {{"year"}}));
  t.add(notImplemented("invoice_list", {}));
}

}  // namespace quittel::commands
