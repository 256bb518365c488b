#pragma once
// The rule engine: executes compiled XSLT 3.0 stylesheets in Saxon's export format (SEF, the
// JSON form the rule pack ships for its Schematron rules) and answers their principal result,
// the SVRL report, as XML text.
//
// A stylesheet is compiled once into an immutable tree and may then be applied from several
// threads at once. Loading refuses anything the engine does not implement, so an unknown
// construct can never make a rule pass silently.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace quittel::schematron {

// The SEF text is malformed, or uses an instruction, expression kind or function this engine
// does not implement; the message names the construct (e.g. "unsupported expression 'iterate'").
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A dynamic error while a stylesheet runs. `code()` is the XPath/XSLT error code ("XPTY0004",
// "FORG0001", "FORX0002", ...), "QTLIMIT" when the document exceeded one of the bounds, or
// "QTBUDGET" when the transform used up its work budget (Limits::maxSteps).
class DynamicError : public std::runtime_error {
 public:
  DynamicError(std::string code, const std::string& message)
      : std::runtime_error(code + ": " + message), code_(std::move(code)) {}
  const std::string& code() const noexcept { return code_; }

 private:
  std::string code_;
};

// Bounds of one transform.
struct Limits {
  std::size_t maxDocumentBytes = 64u << 20;  // input XML text
  std::size_t maxElements = 2'000'000;       // elements of the input document
  std::size_t maxDepth = 2'000;              // nesting of templates, functions and expressions
  // Expressions being evaluated inside one another (across calls): bounds the stack the
  // transform needs, whatever the compiled form (a compiled image may be forged).
  std::size_t maxNesting = 4'000;
  std::size_t maxOutputBytes = 64u << 20;    // serialized result
  // Work budget: the steps one transform may take (expressions evaluated, nodes visited by axis
  // steps, values compared or copied, items sorted). A count, not a clock, so that the same
  // document and stylesheet always end the same way; beyond it the transform ends with
  // "QTBUDGET". Measured with the rule pack's stylesheets: a typical invoice takes well under
  // one million steps, a 2,000-line invoice at most about 78 million (FeRD EXTENDED), so the
  // budget leaves room for invoices of more than 20,000 lines.
  std::uint64_t maxSteps = kDefaultMaxSteps;
  static constexpr std::uint64_t kDefaultMaxSteps = 1'000'000'000;
};

// What one transform used of its bounds.
struct TransformStats {
  std::uint64_t steps = 0;
};

class Stylesheet;

// Compiles a SEF text. Throws LoadError.
std::shared_ptr<const Stylesheet> compileStylesheet(std::string_view sefJson);

// Applies the stylesheet to the XML document (its document node is the initial match
// selection; `documentUri` is what document-uri() and base-uri() answer for it) and answers
// the serialized principal result. Throws DynamicError, also for XML that is not well-formed
// ("FODC0002").
// `stats`, when given, receives the work done, also when the transform ends with an error.
std::string transform(const Stylesheet& stylesheet, std::string_view xml, const std::string& documentUri = {},
                      const Limits& limits = {}, TransformStats* stats = nullptr);

// The same, handing the serialized result to `sink` in pieces, in order, as it is written (the
// whole text is never held). Nothing reaches the sink when the transform stops before its
// result is complete; an error while the result is written (SENR0001, QTLIMIT) ends it after
// some pieces.
using OutputSink = std::function<void(std::string_view)>;
void transform(const Stylesheet& stylesheet, std::string_view xml, const OutputSink& sink,
               const std::string& documentUri = {}, const Limits& limits = {}, TransformStats* stats = nullptr);

}  // namespace quittel::schematron
