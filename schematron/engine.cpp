/*
 * Turns an export text into a stylesheet object and runs such an object over an XML document.
 * Compiling reads the text into a form, from which a Loader fills the stylesheet. Each transform
 * makes its own Transformer, loads the document and then runs into the sink.
 */
#include "schematron/engine.hpp"

#include <memory>
#include <string>

#include "schematron/loader.hpp"
#include "schematron/sef_reader.hpp"
#include "schematron/transformer.hpp"

namespace quittel::schematron {

using namespace detail;

std::shared_ptr<const Stylesheet> compileStylesheet(std::string_view sefJson) {
  SefForm form = readSef(sefJson);
  auto ss = std::make_shared<Stylesheet>();
  ss->strings.adopt(std::move(form.strings));  // the nodes move with the set, the form's views stay valid
  try {
    Loader(*ss).load(form.root);
  } catch (const LoadError&) {
    // LoadError is itself a std::exception, so without this handler the next one would wrap its
    // message a second time.
    throw;
  } catch (const std::exception& e) {
    throw LoadError(std::string("malformed stylesheet export: ") + e.what());
  }
  return ss;
}

void transform(const Stylesheet& stylesheet, std::string_view xml, const OutputSink& sink, const std::string& documentUri,
               const Limits& limits, TransformStats* stats) {
  Transformer t(stylesheet, limits);
  // Declared after t and so destroyed before it: the steps are read while t still exists, also
  // when an exception unwinds.
  struct Report {
    const Transformer& t;
    TransformStats* stats;
    ~Report() {
      if (stats) stats->steps = t.steps();
    }
  } report{t, stats};
  t.loadDocument(xml, documentUri);
  t.run(sink);
}

std::string transform(const Stylesheet& stylesheet, std::string_view xml, const std::string& documentUri,
                      const Limits& limits, TransformStats* stats) {
  std::string out;
  transform(stylesheet, xml, [&](std::string_view piece) { out += piece; }, documentUri, limits, stats);
  return out;
}

}  // namespace quittel::schematron
