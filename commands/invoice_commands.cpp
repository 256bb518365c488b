// Invoice core for the interface: totals, assembly from editor values, editor line conversion
// and the pre-checks. All bodies are pure computations over their arguments; records that do
// not have the documented shape are refused with "schema".
#include "commands/registry.hpp"
#include "invoice/assembly.hpp"
#include "invoice/totals.hpp"
#include "util/error.hpp"
#include "validation/prechecks.hpp"

namespace quittel::commands {

namespace {

Json findingsJson(const std::vector<invoice::Finding>& findings) { return invoice::toJson(findings); }

// A null argument gives the default options, and a null member counts as one left out. Other keys
// are ignored. A member of the wrong kind fails with "schema"; the shape of codelists is left to
// CodeLists::fromJson.
validation::PrecheckOptions precheckOptions(const Json& j) {
  validation::PrecheckOptions o;
  if (j.is_null()) return o;
  if (!j.is_object()) fail("schema");
  if (auto it = j.find("codelists"); it != j.end() && !it->is_null()) o.codelists = validation::CodeLists::fromJson(*it);
  if (auto it = j.find("buyerType"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) fail("schema");
    o.buyerType = it->get<std::string>();
  }
  // Leaves the target at its default when the key is missing or null. Only a real JSON boolean is
  // taken: 1 or "true" fails with "schema" instead of being converted.
  auto flag = [&](const char* key, bool& target) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    if (!it->is_boolean()) fail("schema");
    target = it->get<bool>();
  };
  flag("sellerIsSmallBusiness", o.sellerIsSmallBusiness);
  flag("requireNumber", o.requireNumber);
  if (auto it = j.find("messages"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) fail("schema");
    // Collected in a local map first, so o.messages is replaced as a whole once every text has
    // proved to be a string. An empty object therefore assigns an empty map.
    std::map<std::string, std::string> messages;
    for (const auto& [rule, text] : it->items()) {
      if (!text.is_string()) fail("schema");
      messages.emplace(rule, text.get<std::string>());
    }
    o.messages = std::move(messages);
  }
  return o;
}

}  // namespace

void registerInvoiceCommands(CommandTable& t) {
  t.add({"invoice_calculate", {{"invoice", ArgType::Object}}, [](CommandContext& ctx) -> Json {
           return invoice::toJson(invoice::calculate(invoice::invoiceFromJson(ctx.arg("invoice"))));
         }});

  t.add({"invoice_build",
         {{"values", ArgType::Object},
          {"lines", ArgType::Array, true},
          {"allowances", ArgType::Array, true},
          {"charges", ArgType::Array, true},
          {"seller", ArgType::Object, true},
          {"exemption", ArgType::String, true}},
         [](CommandContext& ctx) -> Json {
           Json input = Json::object();
           // Optional arguments are copied only when the caller gave them, so buildInputFromJson
           // finds a missing key rather than an invented null or an empty list.
           input["values"] = ctx.arg("values");
           if (ctx.has("lines")) input["lines"] = ctx.arg("lines");
           if (ctx.has("allowances")) input["allowances"] = ctx.arg("allowances");
           if (ctx.has("charges")) input["charges"] = ctx.arg("charges");
           // The caller passes the bare party, while the build input expects it one level deeper:
           // a seller S becomes {"party": S}.
           if (ctx.has("seller")) input["knownSeller"] = Json{{"party", ctx.arg("seller")}};
           if (ctx.has("exemption")) input["exemptionText"] = ctx.arg("exemption");
           return invoice::toJson(invoice::buildInvoice(invoice::buildInputFromJson(input)));
         }});

  t.add({"invoice_editor_lines", {{"lines", ArgType::Array}}, [](CommandContext& ctx) -> Json {
           Json out = Json::array();
           // The position counts from zero and goes into the conversion along with the line, so
           // three lines are converted with 0, 1 and 2. invoice_review numbers its lines the same
           // way; the two must agree for a line to come out alike in both.
           std::size_t index = 0;
           for (const Json& line : ctx.arg("lines")) {
             out.push_back(invoice::toJson(invoice::toInvoiceLine(invoice::editorLineFromJson(line), index++)));
           }
           return out;
         }});

  t.add({"invoice_precheck",
         {{"invoice", ArgType::Object}, {"options", ArgType::Object, true}},
         [](CommandContext& ctx) -> Json {
           invoice::Invoice inv = invoice::invoiceFromJson(ctx.arg("invoice"));
           // Missing options become a JSON null, which precheckOptions turns into the defaults, so
           // there is one path for both cases.
           validation::PrecheckOptions options = precheckOptions(ctx.has("options") ? ctx.arg("options") : Json());
           return findingsJson(validation::runPrechecks(inv, options));
         }});

  t.add({"invoice_xrechnung_rules",
         {{"invoice", ArgType::Object}, {"format", ArgType::String}},
         [](CommandContext& ctx) -> Json {
           invoice::Invoice inv = invoice::invoiceFromJson(ctx.arg("invoice"));
           return findingsJson(validation::checkGermanXrechnungRules(inv, ctx.str("format")));
         }});
}

}  // namespace quittel::commands
