#pragma once
// A recognised field value with its confidence and the grid items it came from.
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace quittel::recognition {

struct RecognizedField {
  std::string value;
  double confidence = 0;
  std::vector<std::string> sources;  // grid item ids
  std::string rule;                  // "label", "pattern", "title", ... "template", "known"
};

// "missing" when absent or empty, "ok" from confidence 0.9, "check" otherwise.
std::string fieldStatus(const std::optional<RecognizedField>& field);

Json toJson(const RecognizedField& field);

}  // namespace quittel::recognition
