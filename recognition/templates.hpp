#pragma once
// Learned templates: what a corrected invoice layout taught the program, recognised again by
// the vocabulary fingerprint of the next document of the same layout.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "invoice/model.hpp"
#include "recognition/document.hpp"
#include "recognition/field.hpp"
#include "recognition/lines.hpp"

namespace quittel::recognition {

struct Recognition;

inline constexpr double kTemplateThreshold = 0.6;
inline constexpr std::size_t kMaxFingerprint = 800;

struct Anchor {
  std::string label;  // normalised label without digits
  std::string rel;    // "same", "right" or "below"
  bool operator==(const Anchor&) const = default;
};

struct Template {
  int version = 1;
  std::string id;
  std::string name;
  std::string source = "word";  // word, excel or pdf
  std::string created;
  std::string updated;
  double uses = 0;
  std::vector<std::string> fingerprint;
  std::map<std::string, Anchor> anchors;
  std::map<std::string, std::string> fixed;
  std::map<std::string, std::string> renames;
  std::optional<std::string> format;
};

// Sorted distinct FNV-1a hashes of the document's layout words; items whose id (or id before
// "#") is in leaveOut do not count.
std::vector<std::string> fingerprintOf(const SourceDocument& doc, const std::set<std::string>& leaveOut = {});
double similarity(const std::vector<std::string>& a, const std::vector<std::string>& b);

struct TemplateMatch {
  std::size_t index;  // position in the list given
  double similarity;
};
std::optional<TemplateMatch> matchTemplate(const SourceDocument& doc, const std::vector<Template>& templates);

std::map<std::string, RecognizedField> applyTemplate(const SourceDocument& doc, const Template& tpl);
void applyRenames(std::vector<RecognizedLine>& lines, const Template& tpl);

struct LearnInput {
  const SourceDocument* document = nullptr;
  const Recognition* recognition = nullptr;
  std::map<std::string, std::string> values;  // confirmed flat field values
  std::vector<invoice::InvoiceLine> lines;    // confirmed lines
  std::string name;
  std::string id;
  std::string now;  // ISO timestamp
  std::optional<std::string> format;
  const Template* previous = nullptr;
};
Template learnTemplate(const LearnInput& input);

// A new template id: "v-", the time in milliseconds in base 36, "-", six random base-36 characters.
std::string newTemplateId(long long millis);

std::optional<Template> parseTemplate(const Json& value);
Json toJson(const Template& tpl);

}  // namespace quittel::recognition
