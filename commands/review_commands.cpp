// The review editor's derived values in one round trip: the invoice assembled from the editor
// values and lines, its totals, the comparison with the sums stated in the document and whether
// the lines are complete. The editor asks for them after every change, so they come together.
#include "commands/registry.hpp"
#include "invoice/assembly.hpp"
#include "invoice/totals.hpp"
#include "invoice/value_parsers.hpp"
#include "recognition/document.hpp"
#include "recognition/grid.hpp"
#include "recognition/lines.hpp"
#include "recognition/values.hpp"
#include "util/error.hpp"
#include "util/utf8.hpp"

namespace quittel::commands {

namespace {

// Every line has a name and a quantity, price and rate the decimal parser accepts.
bool linesComplete(const std::vector<invoice::EditorLine>& lines) {
  if (lines.empty()) return false;
  for (const auto& line : lines) {
    if (utf8::trimJs(line.name).empty()) return false;
    if (!invoice::parseGermanDecimal(line.qty) || !invoice::parseGermanDecimal(line.price) ||
        !invoice::parseGermanDecimal(line.rate)) {
      return false;
    }
  }
  return true;
}

Json invoiceReview(CommandContext& ctx) {
  std::vector<invoice::EditorLine> editorLines;
  for (const Json& line : ctx.arg("lines")) editorLines.push_back(invoice::editorLineFromJson(line));

  Json input = Json::object();
  input["values"] = ctx.arg("values");
  Json lines = Json::array();
  for (std::size_t i = 0; i < editorLines.size(); ++i) {
    lines.push_back(invoice::toJson(invoice::toInvoiceLine(editorLines[i], i)));
  }
  input["lines"] = lines;
  // Allowances and charges on the whole invoice, as the editor shows them.
  input["allowances"] = Json::array();
  input["charges"] = Json::array();
  if (ctx.has("adjustments")) {
    for (const Json& a : ctx.arg("adjustments")) {
      invoice::EditorAdjustment adjustment = invoice::editorAdjustmentFromJson(a);
      input[adjustment.kind == "charge" ? "charges" : "allowances"].push_back(
          invoice::toJson(invoice::toAllowanceCharge(adjustment)));
    }
  }
  if (ctx.has("seller")) input["knownSeller"] = Json{{"party", ctx.arg("seller")}};
  if (ctx.has("exemption")) input["exemptionText"] = ctx.arg("exemption");
  invoice::BuildResult built = invoice::buildInvoice(invoice::buildInputFromJson(input));
  Json builtJson = invoice::toJson(built);

  Json out = Json::object();
  out["build"] = builtJson;
  out["calculation"] = invoice::toJson(invoice::calculate(built.invoice));
  out["sums"] = ctx.has("stated") ? invoice::toJson(recognition::checkStatedTotals(
                                        built.invoice, recognition::statedSumsFromJson(ctx.arg("stated"))))
                                  : Json::array();
  out["linesComplete"] = linesComplete(editorLines);
  return out;
}

// A typed date ("1.3.25", "Rechnungsdatum: 01.03.2025") to YYYY-MM-DD, or a typed period to
// "start/end"; null when the text holds none.
Json textDate(CommandContext& ctx) {
  const std::string& kind = ctx.str("kind");
  const std::string& text = ctx.str("text");
  if (kind == "date") {
    auto date = recognition::firstDateOf(text);
    return date ? Json(*date) : Json();
  }
  if (kind == "period") {
    auto period = recognition::periodOf(text);
    return period ? Json(period->start + "/" + period->end) : Json();
  }
  fail("schema");
}

// The document as the review's document view shows it: the positioned pieces in grid order.
Json documentGrid(CommandContext& ctx) {
  recognition::DocumentResult doc = recognition::parseSourceDocument(ctx.arg("document"));
  if (!doc.document) fail("document");
  Json out = Json::array();
  for (const auto& item : recognition::toGrid(*doc.document)) {
    out.push_back(Json{{"id", item.id}, {"text", item.text}, {"area", item.area}, {"gy", item.gy}, {"gx", item.gx}});
  }
  return out;
}

}  // namespace

void registerReviewCommands(CommandTable& t) {
  t.add({"invoice_review",
         {{"values", ArgType::Object},
          {"lines", ArgType::Array},
          {"adjustments", ArgType::Array, true},
          {"seller", ArgType::Object, true},
          {"exemption", ArgType::String, true},
          {"stated", ArgType::Object, true}},
         invoiceReview});
  t.add({"document_grid", {{"document", ArgType::Object}}, documentGrid});
  t.add({"text_date", {{"text"}, {"kind"}}, textDate});
}

}  // namespace quittel::commands
