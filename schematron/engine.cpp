#include "schematron/engine.hpp"

namespace quittel::schematron {

class Stylesheet {};

std::shared_ptr<const Stylesheet> compileStylesheet(std::string_view) {
  throw LoadError("the rule engine is not built yet");
}

std::string transform(const Stylesheet&, std::string_view, const std::string&, const Limits&) {
  throw DynamicError("QTLIMIT", "the rule engine is not built yet");
}

}  // namespace quittel::schematron
