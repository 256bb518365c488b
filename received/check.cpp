#include "received/check.hpp"

#include "validation/schematron.hpp"

namespace quittel::received {

ReceivedCheck checkReceivedFile(const validation::RulepackAccess& rulepack, const std::string& fileName,
                                const std::string& bytes, const std::string& today) {
  validation::EngineResults engine(rulepack.read, rulepack.verify, rulepack.keeping);
  if (!validation::endsWithIgnoringCase(fileName, ".pdf")) {
    return {validation::checkReceivedFile(rulepack, fileName, bytes, engine, today), std::nullopt};
  }
  // The embedded invoice is taken out of the PDF once, for the rule check and for the comparison
  // with the pages.
  const auto extracted = xml::extractPdfInvoiceXml(bytes);
  ReceivedCheck check{validation::checkReceivedPdf(rulepack, fileName, extracted, engine, today), std::nullopt};
  if (extracted.ok) check.visible = addVisibleCheck(check.result, bytes, extracted.value);
  return check;
}

Json toJson(const ReceivedCheck& check) {
  Json answer = validation::toJson(check.result);
  if (check.visible) annotateVisibleCheck(answer, *check.visible);
  return answer;
}

}  // namespace quittel::received
