#pragma once
// The rule engine: executes compiled XSLT 3.0 stylesheets in Saxon's export format (SEF, the
// JSON form the rule pack ships for its Schematron rules) and answers their principal result,
// the SVRL report, as XML text.
//
// A stylesheet is compiled once into an immutable tree and may then be applied from several
// threads at once. Loading refuses anything the engine does not implement, so an unknown
// construct can never make a rule pass silently.
#include <cstddef>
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
// "FORG0001", "FORX0002", ...) or "QTLIMIT" when the document exceeded one of the bounds.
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
  std::size_t maxOutputBytes = 64u << 20;    // serialized result
};

class Stylesheet;

// Compiles a SEF text. Throws LoadError.
std::shared_ptr<const Stylesheet> compileStylesheet(std::string_view sefJson);

// Applies the stylesheet to the XML document (its document node is the initial match
// selection; `documentUri` is what document-uri() and base-uri() answer for it) and answers
// the serialized principal result. Throws DynamicError, also for XML that is not well-formed
// ("FODC0002").
std::string transform(const Stylesheet& stylesheet, std::string_view xml, const std::string& documentUri = {},
                      const Limits& limits = {});

}  // namespace quittel::schematron
