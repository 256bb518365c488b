// Document reading and recognition for the review screen. Reader and recognition problems are
// data problems: they come back as Result values ({"ok":false,"error":[finding]}); only broken
// arguments (Base64 that does not decode, records of the wrong shape) fail with an error code.
#include <chrono>
#include <cstdio>

#include "commands/registry.hpp"
#include "invoice/model.hpp"
#include "recognition/fields.hpp"
#include "recognition/readers.hpp"
#include "recognition/templates.hpp"
#include "util/base64.hpp"
#include "util/error.hpp"
#include "util/time.hpp"

namespace quittel::commands {

namespace {

using namespace quittel::recognition;

// Shared envelope for the commands that answer Results; template_match, template_learn and
// invoice_check_sums answer their value bare instead.
Json success(Json value) { return Json{{"ok", true}, {"value", std::move(value)}}; }

Json failure(const DocumentError& error) { return Json{{"ok", false}, {"error", Json::array({toJson(error)})}}; }

Json documentResult(const DocumentResult& r) { return r.ok() ? success(toJson(*r.document)) : failure(*r.error); }

// The document argument: a SourceDocument record; a broken one fails with "document".
SourceDocument documentArg(const CommandContext& ctx, const std::string& name) {
  // The callers answer a bare value with no ok flag, so a document problem cannot travel back as a
  // Result here and has to be thrown; invoiceRecognize parses the document itself and returns the
  // finding.
  DocumentResult r = parseSourceDocument(ctx.arg(name));
  if (!r.ok()) fail("document");
  return std::move(*r.document);
}

// A template given as an object or as its stored JSON text; nullopt when it does not parse.
std::optional<Template> templateOf(const Json& j) {
  if (j.is_string()) {
    // The false turns parse exceptions off: malformed text gives a discarded value, which becomes
    // nullopt, so each caller decides whether a bad template is an error or is skipped.
    Json parsed = Json::parse(j.get<std::string>(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parseTemplate(parsed);
  }
  return parseTemplate(j);
}

// An absent seller gives nullopt. A seller that is present must hold a "party" object or the
// command fails with "seller", while a "payment" that is not an object is ignored and leaves the
// payment unset.
std::optional<KnownSellerData> sellerArg(const CommandContext& ctx) {
  if (!ctx.has("seller")) return std::nullopt;
  const Json& s = ctx.arg("seller");
  if (!s.is_object() || !s.contains("party") || !s["party"].is_object()) fail("seller");
  KnownSellerData k{invoice::partyFromJson(s["party"]), std::nullopt};
  if (s.contains("payment") && s["payment"].is_object()) k.payment = invoice::paymentFromJson(s["payment"]);
  return k;
}

Json documentRead(CommandContext& ctx) {
  const std::string& data = ctx.str("data");
  // Base64 of a file over the size limit is refused before decoding.
  if (data.size() / 4 * 3 > kMaxFileBytes + 3) {
    return failure(DocumentError{"FILE-SIZE", "Die Datei ist zu groß für eine Rechnung."});
  }
  auto bytes = base64Decode(data);
  if (!bytes) fail("document-data");
  return documentResult(readAnyDocument(ctx.str("name"), *bytes));
}

Json invoiceRecognize(CommandContext& ctx) {
  DocumentResult doc = parseSourceDocument(ctx.arg("document"));
  if (!doc.ok()) return failure(*doc.error);
  RecognizeOptions options;
  // Declared outside the if because options.tpl points into it; it has to live until
  // recognizeInvoice has returned.
  std::optional<Template> tpl;
  if (ctx.has("template")) {
    tpl = templateOf(ctx.arg("template"));
    if (!tpl) fail("template");
    options.tpl = &*tpl;
  }
  options.knownSeller = sellerArg(ctx);
  return success(toJson(recognizeInvoice(*doc.document, options)));
}

Json templateMatch(CommandContext& ctx) {
  SourceDocument doc = documentArg(ctx, "document");
  std::vector<Template> templates;
  // Templates that do not parse are skipped, so the compact list no longer lines up with the
  // caller's. positions[k] keeps the original index: with the first of three templates broken it
  // holds {1, 2}, and a match at 0 is answered as index 1.
  std::vector<std::size_t> positions;
  const Json& list = ctx.arg("templates");
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (auto t = templateOf(list[i])) {
      templates.push_back(std::move(*t));
      positions.push_back(i);
    }
  }
  auto m = matchTemplate(doc, templates);
  // No match is an ordinary answer, JSON null, not an error.
  if (!m) return nullptr;
  return Json{{"index", positions[m->index]}, {"id", templates[m->index].id}, {"similarity", m->similarity}};
}

Json templateLearn(CommandContext& ctx) {
  SourceDocument doc = documentArg(ctx, "document");
  RecognizeOptions options;
  // Both are referred to by pointer further down, from options.tpl and in.previous, so they must
  // stay in scope and unmoved until learnTemplate returns.
  std::optional<Template> used, previous;
  if (ctx.has("template")) {
    used = templateOf(ctx.arg("template"));
    if (!used) fail("template");
    options.tpl = &*used;
  }
  if (ctx.has("previous")) {
    previous = templateOf(ctx.arg("previous"));
    if (!previous) fail("template");
  }
  options.knownSeller = sellerArg(ctx);
  // The recognition the user corrected, reproduced from the same inputs.
  Recognition recognition = recognizeInvoice(doc, options);
  // The input borrows doc, recognition and previous by address; these locals outlive the
  // learnTemplate call at the end.
  LearnInput in;
  in.document = &doc;
  in.recognition = &recognition;
  const Json& values = ctx.arg("values");
  for (auto it = values.begin(); it != values.end(); ++it) {
    // The argument check covers just the outer object, so the member types are checked here.
    if (!it.value().is_string()) fail("schema");
    in.values[it.key()] = it.value().get<std::string>();
  }
  for (const auto& l : ctx.arg("lines")) {
    if (!l.is_object()) fail("schema");
    in.lines.push_back(invoice::invoiceLineFromJson(l));
  }
  in.name = ctx.has("name") ? ctx.str("name") : "";
  long long millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // An explicit id wins, then the id of the previous template, so that relearning keeps its
  // identity; otherwise a new id is made from the current time.
  in.id = ctx.has("id") ? ctx.str("id") : (previous ? previous->id : newTemplateId(millis));
  std::string stamp = isoUtc(millis / 1000);  // "...:SSZ" -> "...:SS.mmmZ" as the interface writes it
  // Holds the dot, three digits and the terminating zero. The padding matters: a remainder of 45
  // ms must give ".045", not ".45".
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis % 1000));
  // Cuts the final "Z", inserts the milliseconds and puts the "Z" back: "...:07Z" with 45 ms
  // becomes "...:07.045Z". The same millis value feeds both parts, so they cannot disagree across
  // a second boundary.
  in.now = stamp.substr(0, stamp.size() - 1) + fraction + "Z";
  if (ctx.has("format")) in.format = ctx.str("format");
  in.previous = previous ? &*previous : nullptr;
  return toJson(learnTemplate(in));
}

Json invoiceCheckSums(CommandContext& ctx) {
  invoice::Invoice inv = invoice::invoiceFromJson(ctx.arg("invoice"));
  return invoice::toJson(checkStatedTotals(inv, statedSumsFromJson(ctx.arg("stated"))));
}

}  // namespace

void registerDocumentCommands(CommandTable& t) {
  // An ArgSpec with just a name is a required string; a third value of true makes the argument
  // optional.
  t.add({"document_read", {{"name"}, {"data"}}, documentRead});
  // Declared as Any so that a value of the wrong JSON type reaches parseSourceDocument and its
  // outcome comes back as a Result, instead of being refused as invalid arguments.
  t.add({"document_parse", {{"json", ArgType::Any}},
         [](CommandContext& ctx) -> Json { return documentResult(parseSourceDocument(ctx.arg("json"))); }});
  t.add({"invoice_recognize",
         {{"document", ArgType::Object}, {"template", ArgType::Any, true}, {"seller", ArgType::Object, true}},
         invoiceRecognize});
  t.add({"template_match", {{"document", ArgType::Object}, {"templates", ArgType::Array}}, templateMatch});
  t.add({"template_learn",
         {{"document", ArgType::Object},
          {"values", ArgType::Object},
          {"lines", ArgType::Array},
          {"name", ArgType::String, true},
          {"id", ArgType::String, true},
          {"format", ArgType::String, true},
          {"template", ArgType::Any, true},
          {"previous", ArgType::Any, true},
          {"seller", ArgType::Object, true}},
         templateLearn});
  t.add({"invoice_check_sums", {{"invoice", ArgType::Object}, {"stated", ArgType::Object}}, invoiceCheckSums});
}

}  // namespace quittel::commands
