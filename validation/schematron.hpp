#pragma once
// Sources of Schematron results for the validation pipeline.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "util/json.hpp"
#include "validation/pipeline.hpp"

namespace quittel::validation {

// Results computed by the caller and handed in with a command: an object keyed by stylesheet
// path whose values are {"sha256": <digest of the XML the result belongs to>, "svrl": <text>}.
// A result for another XML text (other digest) is not used.
class SuppliedResults : public SchematronSource {
 public:
  SuppliedResults() = default;
  // Throws CommandError("validation-results") when the argument has another shape.
  explicit SuppliedResults(const Json& results);
  std::optional<std::string> svrl(const StylesheetRef& stylesheet, const std::string& xml,
                                  const std::string& xmlSha256) override;

 private:
  struct Entry {
    std::string sha256;
    std::string svrl;
  };
  std::map<std::string, Entry> results_;
};

// A long-lived Node process running SaxonJS (validation/schematron-worker/worker.js). Each
// compiled stylesheet is sent to it once and kept there, parsed, for later transforms.
class SchematronWorker {
 public:
  // Starts `node <script>`. Throws CommandError("validation-worker") when it cannot start.
  explicit SchematronWorker(const std::filesystem::path& script);
  ~SchematronWorker();
  SchematronWorker(const SchematronWorker&) = delete;
  SchematronWorker& operator=(const SchematronWorker&) = delete;

  // Applies the stylesheet at `path` to the XML and answers the SVRL text; `sefText` is asked
  // for the compiled stylesheet when the worker does not hold it yet. `millis`, when given,
  // receives the worker's own transform time. Throws CommandError("validation-stylesheet")
  // when the transform fails and "validation-worker" when the worker is gone.
  std::string transform(const std::string& path, const std::string& xml, const std::function<std::string()>& sefText,
                        double* millis = nullptr);

  // The worker script: QUITTEL_SCHEMATRON_WORKER, else schematron-worker/worker.js beside the
  // executable; nullopt when neither exists.
  static std::optional<std::filesystem::path> locate();

 private:
  Json roundTrip(const Json& request);
  void stop();

  int pid_ = -1;
  int toWorker_ = -1;
  int fromWorker_ = -1;
  std::string buffer_;
  long nextId_ = 1;
  std::set<std::string> loaded_;
};

// Schematron results computed on demand by a worker; the compiled stylesheets come through the
// given reader (so they pass the rule pack's size and digest checks).
class WorkerResults : public SchematronSource {
 public:
  WorkerResults(SchematronWorker& worker, FileReader sefReader) : worker_(worker), reader_(std::move(sefReader)) {}
  std::optional<std::string> svrl(const StylesheetRef& stylesheet, const std::string& xml,
                                  const std::string& xmlSha256) override;
  // Milliseconds spent in the worker's transforms so far (bench and diagnostics).
  double transformMillis() const { return millis_; }

 private:
  SchematronWorker& worker_;
  FileReader reader_;
  double millis_ = 0;
};

// A source that first uses supplied results and falls back to another source.
class ChainedResults : public SchematronSource {
 public:
  ChainedResults(SchematronSource& first, SchematronSource& second) : first_(first), second_(second) {}
  std::optional<std::string> svrl(const StylesheetRef& s, const std::string& xml, const std::string& sha) override {
    if (auto r = first_.svrl(s, xml, sha)) return r;
    return second_.svrl(s, xml, sha);
  }

 private:
  SchematronSource& first_;
  SchematronSource& second_;
};

}  // namespace quittel::validation

namespace quittel::validation {

// Results computed on demand by one worker shared by the whole process (started on first use,
// kept until exit; calls are serialised). For headless callers only.
class SharedWorkerResults : public SchematronSource {
 public:
  explicit SharedWorkerResults(FileReader sefReader) : reader_(std::move(sefReader)) {}
  // Throws CommandError("validation-worker") when no worker script is installed or it fails.
  std::optional<std::string> svrl(const StylesheetRef& stylesheet, const std::string& xml,
                                  const std::string& xmlSha256) override;
  double transformMillis() const { return millis_; }

 private:
  FileReader reader_;
  double millis_ = 0;
};

}  // namespace quittel::validation
