// Generation, checking and viewing of e-invoices with the rule pack. The Schematron steps run in
// the program's own rule engine; the commands answer in one call.
#include "commands/pdf_pages.hpp"
#include "commands/registry.hpp"
#include "received/check.hpp"
#include "received/view.hpp"
#include "rulepack/rule_pack.hpp"
#include "util/base64.hpp"
#include "util/error.hpp"
#include "validation/pipeline_generate.hpp"
#include "validation/schematron.hpp"

namespace quittel::commands {

namespace {

// Received files larger than this are no invoice the program checks.
constexpr std::size_t kMaxCheckedFile = 64u << 20;
// Pages of the reading copy shown as images; the PDF itself holds them all.
constexpr int kMaxImagePages = 20;

validation::RulepackAccess packAccess(AppState& state) {
  return {[&state] { return rulepack::manifest(state.rulepack); },
          [&state](const std::string& path) { return rulepack::read(state.rulepack, path); },
          nullptr,
          [&state](const std::string& path) { rulepack::verify(state.rulepack, path); }};
}

Json checkBody(CommandContext& ctx) {
  const std::string& name = ctx.str("name");
  const auto bytes = base64Decode(ctx.str("data"));
  if (!bytes) throw CommandError("einvoice-data");
  if (bytes->size() > kMaxCheckedFile) throw CommandError("einvoice-too-large");
  return received::toJson(received::checkReceivedFile(packAccess(ctx.state()), name, *bytes, validation::todayUtc()));
}

Json generateBody(CommandContext& ctx) {
  const invoice::IssueRequest request = invoice::issueRequestFromJson(ctx.arg("request"));
  const auto access = packAccess(ctx.state());
  validation::EngineResults engine(access.read, access.verify);
  return validation::toJson(validation::generateInvoice(access, request, engine));
}

Json viewBody(CommandContext& ctx) {
  const auto bytes = base64Decode(ctx.str("data"));
  if (!bytes) throw CommandError("einvoice-data");
  if (bytes->size() > kMaxCheckedFile) throw CommandError("einvoice-too-large");
  const received::EInvoiceView view = received::viewReceivedFile(ctx.str("name"), *bytes);
  Json answer = received::toJson(view);
  // The interface shows the pages as images (96 dpi: an A4 page is 794 × 1123 pixels).
  if (ctx.has("images") && ctx.arg("images").get<bool>()) {
    const RenderedPages rendered = renderPdfPages(view.pdf, 96, kMaxImagePages);
    Json pages = Json::array();
    for (const std::string& png : rendered.images) pages.push_back(base64Encode(png));
    answer["pages"] = std::move(pages);
    if (rendered.pageCount > kMaxImagePages) {
      answer["pagesNote"] = "Angezeigt werden die ersten " + std::to_string(kMaxImagePages) + " von " +
                            std::to_string(rendered.pageCount) +
                            " Seiten. Die vollständige Darstellung enthält die PDF-Datei, die Sie speichern können.";
    }
  }
  return answer;
}

}  // namespace

void registerValidationCommands(CommandTable& t) {
  t.add({"einvoice_check",
         {{"name"}, {"data"}},
         checkBody});
  t.add({"einvoice_view", {{"name"}, {"data"}, {"images", ArgType::Boolean, true}}, viewBody});
  t.add({"invoice_generate",
         {{"request", ArgType::Object}},
         generateBody});
}

}  // namespace quittel::commands
