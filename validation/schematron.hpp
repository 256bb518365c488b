#pragma once
// The Schematron steps run by the program's own rule engine.
#include <memory>
#include <mutex>
#include <string>

#include "validation/pipeline.hpp"

namespace quittel::schematron {
class Stylesheet;
}

namespace quittel::validation {

// Applies the rule pack's compiled stylesheets with the rule engine. A stylesheet is read
// through the given reader (so it passes the rule pack's size and digest checks) and compiled.
// Kept for the process (the default), it is compiled once and kept for the life of the process
// under the digest the manifest lists for it; a stylesheet with another digest (an updated pack)
// is compiled anew; several threads may use the kept stylesheets at once. Kept for its step, it
// is loaded when the step comes (the first one ahead, while the schema step runs) and let go
// when the step is done.
class EngineResults : public SchematronSource {
 public:
  // `sefVerifier`, when given, checks a stylesheet file whose compiled image is used instead of
  // reading its text (the same refusals, without holding the text).
  explicit EngineResults(FileReader sefReader, FileVerifier sefVerifier = {},
                         StylesheetKeeping keeping = StylesheetKeeping::ForProcess)
      : reader_(std::move(sefReader)), verifier_(std::move(sefVerifier)), keeping_(keeping) {}

  // Throws CommandError("rulepack-stylesheet") for a stylesheet the engine refuses to load
  // (malformed, or a construct it does not implement), StylesheetFailure for a dynamic error
  // on this document.
  std::string svrl(const StylesheetRef& stylesheet, const std::string& xml) override;
  void svrlTo(const StylesheetRef& stylesheet, const std::string& xml,
              const std::function<void(std::string_view)>& sink) override;

  // Compiles the stylesheet now unless it is kept already (for loading ahead of use). Kept for
  // its step, only one stylesheet is loaded ahead.
  void prepare(const StylesheetRef& stylesheet) override;

 private:
  std::shared_ptr<const schematron::Stylesheet> sheetFor(const StylesheetRef& stylesheet);

  FileReader reader_;
  FileVerifier verifier_;
  StylesheetKeeping keeping_;
  std::mutex aheadMutex_;
  std::string aheadKey_;
  std::shared_ptr<const schematron::Stylesheet> ahead_;  // loaded ahead of its step
};

}  // namespace quittel::validation
