#pragma once
// A received file is checked: the e-invoice read from the XML or hybrid PDF, its format
// detected and validated with the rule pack (validation/pipeline_check.hpp), and for a hybrid
// PDF the pages a person reads compared with the embedded invoice (visible_check.hpp). The
// command line (`quittel check`) and the command `einvoice_check` both answer from here.
#include <optional>
#include <string>

#include "received/visible_check.hpp"
#include "util/json.hpp"
#include "validation/pipeline_check.hpp"

namespace quittel::received {

struct ReceivedCheck {
  validation::CheckResult result;      // with the visible check's step and findings in its report
  std::optional<VisibleCheck> visible;  // for a hybrid PDF whose embedded invoice was read
};

// `fileName` decides the kind (".pdf" or ".xml", any case); `today` (YYYY-MM-DD) picks the
// format version when the invoice names none. The Schematron steps run in the rule engine.
ReceivedCheck checkReceivedFile(const validation::RulepackAccess& rulepack, const std::string& fileName,
                                const std::string& bytes, const std::string& today);

// The check result's JSON (validation::toJson) with the visible check's fields not checked in
// its step's record.
Json toJson(const ReceivedCheck& check);

}  // namespace quittel::received
