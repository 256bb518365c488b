// Documents through the rule engine's own XML reader: the bytes are the input document of a small
// stylesheet that visits every node, attribute and text (count, names and string value), so that
// the tree built from the parser's events is read back whole. Bounds as in a real check.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "schematron/engine.hpp"

namespace {

// string-join(for $n in //node() | //@* return concat(name($n), '=', string($n)), ';') and
// count(//node()), as the export writes them.
constexpr const char* kWalk = R"({"N":"package","C":[{"N":"co","id":"0","binds":"","C":[{"N":"mode","onNo":"TC","C":[
{"N":"templateRule","rank":"0","prec":"0","seq":"0","slots":"2","C":[{"N":"p.nodeTest","role":"match","test":"ND"},
{"N":"sequence","role":"action","C":[
{"N":"valueOf","C":[{"N":"fn","name":"string-join","C":[
{"N":"for","slot":"0","C":[
{"N":"union","op":"|","C":[
{"N":"slash","op":"/","C":[{"N":"root"},{"N":"axis","name":"descendant","nodeTest":"*N"}]},
{"N":"slash","op":"/","C":[{"N":"slash","op":"/","C":[{"N":"root"},{"N":"axis","name":"descendant-or-self","nodeTest":"*N"}]},{"N":"axis","name":"attribute","nodeTest":"*NA"}]}]},
{"N":"fn","name":"concat","C":[{"N":"fn","name":"name","C":[{"N":"varRef","name":"n","slot":"0"}]},{"N":"str","val":"="},
{"N":"fn","name":"string","C":[{"N":"varRef","name":"n","slot":"0"}]}]}]},
{"N":"str","val":";"}]}]},
{"N":"valueOf","C":[{"N":"fn","name":"count","C":[{"N":"slash","op":"/","C":[{"N":"root"},{"N":"axis","name":"descendant","nodeTest":"*N"}]}]}]}
]}]}]}]}]})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::shared_ptr<const quittel::schematron::Stylesheet> walk = quittel::schematron::compileStylesheet(kWalk);
  std::string_view xml(reinterpret_cast<const char*>(data), size);
  quittel::schematron::Limits limits;
  limits.maxElements = 20'000;
  limits.maxDepth = 200;
  limits.maxOutputBytes = 1 << 20;
  limits.maxSteps = 5'000'000;
  try {
    quittel::schematron::transform(*walk, xml, {}, limits);
  } catch (const quittel::schematron::DynamicError&) {
  }
  return 0;
}
