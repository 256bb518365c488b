#include "validation/schematron.hpp"

#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "schematron/engine.hpp"
#include "util/error.hpp"

namespace quittel::validation {

namespace {

using Compiled = std::shared_ptr<const schematron::Stylesheet>;

// Stylesheets compiled in this process, by path and digest. The first caller compiles; callers
// that need the same stylesheet meanwhile wait for that compilation instead of repeating it.
std::mutex gKeptMutex;
std::map<std::string, std::shared_future<Compiled>> gKept;

Compiled compiled(const StylesheetRef& stylesheet, const FileReader& reader) {
  const std::string key = stylesheet.sef + '\n' + stylesheet.sha256;
  std::promise<Compiled> promise;
  std::shared_future<Compiled> future;
  bool compileHere = false;
  {
    std::lock_guard lock(gKeptMutex);
    auto it = gKept.find(key);
    if (it == gKept.end()) {
      future = promise.get_future().share();
      gKept.emplace(key, future);
      compileHere = true;
    } else {
      future = it->second;
    }
  }
  if (compileHere) {
    try {
      promise.set_value(schematron::compileStylesheet(reader(stylesheet.sef)));
    } catch (...) {
      // A failed compilation is not kept: the next use tries again (the pack may be repaired).
      {
        std::lock_guard lock(gKeptMutex);
        gKept.erase(key);
      }
      promise.set_exception(std::current_exception());
    }
  }
  try {
    return future.get();
  } catch (const schematron::LoadError&) {
    throw CommandError("rulepack-stylesheet");
  }
}

}  // namespace

void EngineResults::svrlTo(const StylesheetRef& stylesheet, const std::string& xml,
                           const std::function<void(std::string_view)>& sink) {
  const Compiled sheet = compiled(stylesheet, reader_);
  try {
    schematron::transform(*sheet, xml, sink);
  } catch (const schematron::DynamicError& e) {
    throw StylesheetFailure(e.code(), e.what());
  }
}

void EngineResults::prepare(const StylesheetRef& stylesheet) { compiled(stylesheet, reader_); }

std::string EngineResults::svrl(const StylesheetRef& stylesheet, const std::string& xml) {
  const Compiled sheet = compiled(stylesheet, reader_);
  try {
    return schematron::transform(*sheet, xml);
  } catch (const schematron::DynamicError& e) {
    throw StylesheetFailure(e.code(), e.what());
  }
}

}  // namespace quittel::validation
