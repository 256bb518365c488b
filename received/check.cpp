#include "received/check.hpp"

#include "validation/schematron.hpp"

namespace quittel::received {

ReceivedCheck checkReceivedFile(const validation::RulepackAccess& rulepack, const std::string& fileName,
                                const std::string& bytes, const std::string& today) {
  validation::EngineResults engine(rulepack.read);
  ReceivedCheck check{validation::checkReceivedFile(rulepack, fileName, bytes, engine, today), std::nullopt};
  check.visible = addVisibleCheck(check.result, bytes);
  return check;
}

Json toJson(const ReceivedCheck& check) {
  Json answer = validation::toJson(check.result);
  if (check.visible) annotateVisibleCheck(answer, *check.visible);
  return answer;
}

}  // namespace quittel::received
