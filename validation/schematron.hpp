#pragma once
// The Schematron steps run by the program's own rule engine.
#include <string>

#include "validation/pipeline.hpp"

namespace quittel::validation {

// Applies the rule pack's compiled stylesheets with the rule engine. A stylesheet is read
// through the given reader (so it passes the rule pack's size and digest checks), compiled
// once and kept for the life of the process under the digest the manifest lists for it; a
// stylesheet with another digest (an updated pack) is compiled anew. Several threads may use
// the kept stylesheets at once.
class EngineResults : public SchematronSource {
 public:
  // `sefVerifier`, when given, checks a stylesheet file whose compiled image is used instead of
  // reading its text (the same refusals, without holding the text).
  explicit EngineResults(FileReader sefReader, FileVerifier sefVerifier = {})
      : reader_(std::move(sefReader)), verifier_(std::move(sefVerifier)) {}

  // Throws CommandError("rulepack-stylesheet") for a stylesheet the engine refuses to load
  // (malformed, or a construct it does not implement), StylesheetFailure for a dynamic error
  // on this document.
  std::string svrl(const StylesheetRef& stylesheet, const std::string& xml) override;
  void svrlTo(const StylesheetRef& stylesheet, const std::string& xml,
              const std::function<void(std::string_view)>& sink) override;

  // Compiles the stylesheet now unless it is kept already (for loading ahead of use).
  void prepare(const StylesheetRef& stylesheet) override;

 private:
  FileReader reader_;
  FileVerifier verifier_;
};

}  // namespace quittel::validation
