// Generation and checking of e-invoices with the rule pack.
//
// Schematron results come from the caller: both commands take an optional `results` object
// keyed by stylesheet path ({"sha256": <digest of the XML>, "svrl": <text>}). When a needed
// result is missing they answer {"pending": {"xml", "sha256", "stylesheets"}} instead of a
// result; the caller applies those stylesheets to that XML and calls again with the results.
// Headless callers may pass `worker: true` to have missing results computed by the program's
// SaxonJS worker instead.
#include "commands/registry.hpp"
#include "recognition/visible_check.hpp"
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

bool useWorker(const CommandContext& ctx) { return ctx.has("worker") && ctx.arg("worker").get<bool>(); }

Json pendingAnswer(const validation::PendingSchematron& pending) { return Json{{"pending", validation::toJson(pending)}}; }

Json checkBody(CommandContext& ctx) {
  const std::string& name = ctx.str("name");
  const auto bytes = base64Decode(ctx.str("data"));
  if (!bytes) throw CommandError("einvoice-data");
  if (bytes->size() > kMaxCheckedFile) throw CommandError("einvoice-too-large");
  const auto access = packAccess(ctx.state());
  validation::SuppliedResults supplied(ctx.arg("results"));
  validation::SharedWorkerResults worker(access.read);
  validation::ChainedResults chained(supplied, worker);
  validation::SchematronSource& source = useWorker(ctx) ? static_cast<validation::SchematronSource&>(chained) : supplied;
  auto outcome = validation::checkReceivedFile(access, name, *bytes, source, validation::todayUtc());
  if (outcome.pending) return pendingAnswer(*outcome.pending);
  const auto visible = recognition::addVisibleCheck(*outcome.result, *bytes);
  Json answer = validation::toJson(*outcome.result);
  if (visible) recognition::annotateVisibleCheck(answer, *visible);
  return answer;
}

Json generateBody(CommandContext& ctx) {
  const invoice::IssueRequest request = invoice::issueRequestFromJson(ctx.arg("request"));
  const auto access = packAccess(ctx.state());
  validation::SuppliedResults supplied(ctx.arg("results"));
  validation::SharedWorkerResults worker(access.read);
  validation::ChainedResults chained(supplied, worker);
  validation::SchematronSource& source = useWorker(ctx) ? static_cast<validation::SchematronSource&>(chained) : supplied;
  const auto outcome = validation::generateInvoice(access, request, source);
  if (outcome.pending) return pendingAnswer(*outcome.pending);
  return validation::toJson(*outcome.result);
}

}  // namespace

void registerValidationCommands(CommandTable& t) {
  t.add({"einvoice_check",
         {{"name"}, {"data"}, {"results", ArgType::Object, true}, {"worker", ArgType::Boolean, true}},
         checkBody});
  t.add({"invoice_generate",
         {{"request", ArgType::Object}, {"results", ArgType::Object, true}, {"worker", ArgType::Boolean, true}},
         generateBody});
}

}  // namespace quittel::commands
