// Master data, templates, numbering and the register listing. Every command except the
// template ones runs with the store (store/with_store.hpp): under the store slot's lock, with
// the database opened on first use.
#include "commands/registry.hpp"
#include "core/archive_location.hpp"
#include "platform/paths.hpp"
#include "store/templates.hpp"
#include "store/with_store.hpp"
#include "util/error.hpp"
#include "util/utf8.hpp"

namespace quittel::commands {

namespace {

using store::Kind;
using store::Store;

Json stringArray(std::vector<std::string> texts) {
  Json out = Json::array();
  for (std::string& t : texts) out.push_back(std::move(t));
  return out;
}

// A register text column for display: the register is read as stored bytes, and a tampered
// row may hold bytes that are not UTF-8. The list must stay usable exactly then, so such
// sequences are shown as U+FFFD; verification works on the stored bytes and reports the row.
std::string registerText(const std::string& value) { return utf8::repaired(value); }

Json registerEntries(const std::vector<store::RegisterRow>& rows, const std::filesystem::path& archive) {
  Json out = Json::array();
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {  // newest first
    Json files = Json::array();
    for (const store::StoredFile& f : row->files) files.push_back(core::displayText(archive / f.path));
    out.push_back(Json{{"number", registerText(row->number)},
                       {"issueDate", registerText(row->issueDate)},
                       {"buyer", registerText(row->buyer)},
                       {"total", registerText(row->total)},
                       {"currency", registerText(row->currency)},
                       {"format", registerText(row->format)},
                       {"status", registerText(row->status)},
                       {"files", std::move(files)},
                       {"createdAt", row->createdAt}});
  }
  return out;
}

void addRecordCommands(CommandTable& t, Kind kind) {
  const std::string word = store::kindWord(kind);
  t.add({word + "_list", {}, [kind](CommandContext& ctx) -> Json {
           return store::withStore(ctx.state().store, [&](Store& s) { return stringArray(s.listRecords(kind)); });
         }});
  t.add({word + "_save", {{"id"}, {"json"}}, [kind](CommandContext& ctx) -> Json {
           store::withStore(ctx.state().store, [&](Store& s) { s.saveRecord(kind, ctx.str("id"), ctx.str("json")); });
           return nullptr;
         }});
  t.add({word + "_delete", {{"id"}}, [kind](CommandContext& ctx) -> Json {
           store::withStore(ctx.state().store, [&](Store& s) { s.deleteRecord(kind, ctx.str("id")); });
           return nullptr;
         }});
}

std::filesystem::path templates() { return store::templateFolder(platform::dataDirectory()); }
bool office() { return store::officeDatabase(platform::dataDirectory()).has_value(); }

}  // namespace

void registerStoreCommands(CommandTable& t) {
  t.add({"seller_get", {}, [](CommandContext& ctx) -> Json {
           return store::withStore(ctx.state().store, [](Store& s) -> Json {
             std::optional<std::string> seller = s.sellerGet();
             if (!seller) return nullptr;
             return std::move(*seller);
           });
         }});
  t.add({"seller_save", {{"json"}}, [](CommandContext& ctx) -> Json {
           store::withStore(ctx.state().store, [&](Store& s) { s.sellerSave(ctx.str("json")); });
           return nullptr;
         }});
  addRecordCommands(t, Kind::Customer);
  addRecordCommands(t, Kind::Article);

  // Templates are files of the data directory at a single workplace and rows of the office
  // database in an office, where every seat shares them.
  t.add({"template_list", {}, [](CommandContext& ctx) -> Json {
           if (!office()) return stringArray(store::listTemplates(templates()));
           return store::withStore(ctx.state().store, [](Store& s) { return stringArray(s.listTemplates()); });
         }});
  t.add({"template_save", {{"id"}, {"json"}}, [](CommandContext& ctx) -> Json {
           if (!office()) {
             store::saveTemplate(templates(), ctx.str("id"), ctx.str("json"));
           } else {
             store::withStore(ctx.state().store, [&](Store& s) { s.saveTemplate(ctx.str("id"), ctx.str("json")); });
           }
           return nullptr;
         }});
  t.add({"template_delete", {{"id"}}, [](CommandContext& ctx) -> Json {
           if (!office()) {
             store::deleteTemplate(templates(), ctx.str("id"));
           } else {
             store::withStore(ctx.state().store, [&](Store& s) { s.deleteTemplate(ctx.str("id")); });
           }
           return nullptr;
         }});

  t.add({"number_next", {{"year"}}, [](CommandContext& ctx) -> Json {
           return store::withStore(ctx.state().store, [&](Store& s) { return Json(s.nextNumber(ctx.str("year"))); });
         }});
  t.add({"invoice_list", {}, [](CommandContext& ctx) -> Json {
           return store::withStore(ctx.state().store, [](Store& s) {
             const std::vector<store::RegisterRow> rows = s.registerRows();
             return registerEntries(rows, core::resolveArchiveDir());
           });
         }});
}

}  // namespace quittel::commands
