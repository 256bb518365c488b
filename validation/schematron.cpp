#include "validation/schematron.hpp"

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/paths.hpp"
#include "schematron/engine.hpp"
#include "schematron/image.hpp"
#include "util/error.hpp"

namespace quittel::validation {

namespace {

using Compiled = std::shared_ptr<const schematron::Stylesheet>;

// A stylesheet as a new process gets it: from its compiled image in the user's cache folder when
// there is an intact one for the listed digest, else compiled from the export (and its image
// kept for the next process). The export is verified against the manifest either way, on a
// thread of its own while the image loads, so that a pack file that no longer matches its
// listing is refused exactly as without images; the image is used only with the verified file.
// An image is written under the digest of the text it was compiled from, so that a reader that
// does not verify (or a listing that is wrong) can never make an image stand for other rules.
Compiled loadOrCompile(const StylesheetRef& stylesheet, const FileReader& reader, const FileVerifier& verifier) {
  const auto folder = platform::cacheDirectory();
  const auto listed = schematron::imageKeyFromHex(stylesheet.sha256);
  if (!folder || !listed) return schematron::compileStylesheet(reader(stylesheet.sef));
  const schematron::ImageFolder images(*folder / "regeln");
  // With an image at hand the export is only verified, in pieces when a verifier is given, else
  // read and its text let go at once (it is as large as the loaded stylesheet); should the image
  // be refused, the text is read again.
  std::error_code ec;
  const bool imageThere = std::filesystem::exists(images.pathFor(*listed), ec);
  std::optional<std::string> sef;
  auto checked = std::async(std::launch::async, [&] {
    if (!imageThere) {
      sef = reader(stylesheet.sef);
    } else if (verifier) {
      verifier(stylesheet.sef);
    } else {
      reader(stylesheet.sef);
    }
  });
  Compiled image;
  if (imageThere) {
    try {
      image = images.load(*listed);
    } catch (...) {
      image = nullptr;  // no image (out of memory while reading it): compiled below
    }
  }
  checked.get();  // the reader's refusal, as without images
  if (image) return image;
  if (!sef) sef = reader(stylesheet.sef);
  Compiled made = schematron::compileStylesheet(*sef);
  images.store(*made, schematron::imageKeyOf(*sef));
  return made;
}

// Stylesheets compiled in this process, by path and digest. The first caller compiles; callers
// that need the same stylesheet meanwhile wait for that compilation instead of repeating it.
std::mutex gKeptMutex;
std::map<std::string, std::shared_future<Compiled>> gKept;

std::string keyOf(const StylesheetRef& stylesheet) { return stylesheet.sef + '\n' + stylesheet.sha256; }

// A stylesheet loaded for one use only, with the kept ones' error.
Compiled loadedOnce(const StylesheetRef& stylesheet, const FileReader& reader, const FileVerifier& verifier) {
  try {
    return loadOrCompile(stylesheet, reader, verifier);
  } catch (const schematron::LoadError&) {
    throw CommandError("rulepack-stylesheet");
  }
}

Compiled compiled(const StylesheetRef& stylesheet, const FileReader& reader, const FileVerifier& verifier) {
  const std::string key = keyOf(stylesheet);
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
      promise.set_value(loadOrCompile(stylesheet, reader, verifier));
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

Compiled EngineResults::sheetFor(const StylesheetRef& stylesheet) {
  if (keeping_ == StylesheetKeeping::ForProcess) return compiled(stylesheet, reader_, verifier_);
  {
    std::lock_guard lock(aheadMutex_);
    if (ahead_ && aheadKey_ == keyOf(stylesheet)) {
      aheadKey_.clear();
      return std::exchange(ahead_, nullptr);
    }
  }
  return loadedOnce(stylesheet, reader_, verifier_);
}

void EngineResults::prepare(const StylesheetRef& stylesheet) {
  if (keeping_ == StylesheetKeeping::ForProcess) {
    compiled(stylesheet, reader_, verifier_);
    return;
  }
  // One stylesheet ahead: the others are loaded when their step comes, after the one before has
  // been let go.
  std::lock_guard lock(aheadMutex_);
  if (ahead_) return;
  ahead_ = loadedOnce(stylesheet, reader_, verifier_);
  aheadKey_ = keyOf(stylesheet);
}

void EngineResults::svrlTo(const StylesheetRef& stylesheet, const std::string& xml,
                           const std::function<void(std::string_view)>& sink) {
  const Compiled sheet = sheetFor(stylesheet);
  try {
    schematron::transform(*sheet, xml, sink);
  } catch (const schematron::DynamicError& e) {
    throw StylesheetFailure(e.code(), e.what());
  }
}

std::string EngineResults::svrl(const StylesheetRef& stylesheet, const std::string& xml) {
  const Compiled sheet = sheetFor(stylesheet);
  try {
    return schematron::transform(*sheet, xml);
  } catch (const schematron::DynamicError& e) {
    throw StylesheetFailure(e.code(), e.what());
  }
}

}  // namespace quittel::validation
