#include "commands/registry.hpp"

namespace quittel::commands {

void registerArchiveCommands(CommandTable& t) {
  t.add(notImplemented("invoice_finalize", {{"request", ArgType::Object}}));
  t.add(notImplemented("archive_dir_info", {}));
  t.add(notImplemented("archive_dir_choose", {}));
  t.add(notImplemented("archive_dir_reset", {}));
  t.add(notImplemented("archive_verify", {}));
  t.add(notImplemented("archive_export", {}));
  t.add(notImplemented("archive_reveal", {{"path"}}));
  t.add(notImplemented("mail_compose", {{"to"}, {"subject"}, {"body"}, {"attachment"}}));
}

}  // namespace quittel::commands

#include "commands/cli.hpp"
#include "util/fs.hpp"

namespace quittel::commands {

int archiveDirCommandLine(AppState&, const std::string&, const std::string& resultFile) {
  Json result = Json::object();
  result["error"] = "not-implemented";
  fs::writeFileAtomic(resultFile, result.dump());
  return 1;
}

}  // namespace quittel::commands
