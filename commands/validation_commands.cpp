// Generation and checking of e-invoices with the rule pack. The Schematron steps run in the
// program's own rule engine; both commands answer in one call.
#include "commands/registry.hpp"
#include "rulepack/rule_pack.hpp"
#include "util/base64.hpp"
#include "util/error.hpp"
#include "validation/pipeline_check.hpp"
#include "validation/pipeline_generate.hpp"
#include "validation/schematron.hpp"

namespace quittel::commands {

namespace {

// Received files larger than this are no invoice the program checks.
constexpr std::size_t kMaxCheckedFile = 64u << 20;

validation::RulepackAccess packAccess(AppState& state) {
  return {[&state] { return rulepack::manifest(state.rulepack); },
          [&state](const std::string& path) { return rulepack::read(state.rulepack, path); }};
}

Json checkBody(CommandContext& ctx) {
  const std::string& name = ctx.str("name");
  const auto bytes = base64Decode(ctx.str("data"));
  if (!bytes) throw CommandError("einvoice-data");
  if (bytes->size() > kMaxCheckedFile) throw CommandError("einvoice-too-large");
  const auto access = packAccess(ctx.state());
  validation::EngineResults engine(access.read);
  return validation::toJson(validation::checkReceivedFile(access, name, *bytes, engine, validation::todayUtc()));
}

Json generateBody(CommandContext& ctx) {
  const invoice::IssueRequest request = invoice::issueRequestFromJson(ctx.arg("request"));
  const auto access = packAccess(ctx.state());
  validation::EngineResults engine(access.read);
  return validation::toJson(validation::generateInvoice(access, request, engine));
}

}  // namespace

void registerValidationCommands(CommandTable& t) {
  t.add({"einvoice_check",
         {{"name"}, {"data"}},
         checkBody});
  t.add({"invoice_generate",
         {{"request", ArgType::Object}},
         generateBody});
}

}  // namespace quittel::commands
