#pragma once
// Reading the result document (SVRL) of a compiled Schematron stylesheet.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "invoice/model.hpp"

namespace quittel::validation {

// A message whose severity a level map set differently from its flag.
struct SvrlLevelChange {
  std::string ruleId;
  std::optional<std::string> location;
  std::string officialFlag;  // "fatal", "error", "warning" or "information"
  std::string level;
  std::string message;
};

struct SvrlResult {
  std::vector<invoice::Finding> findings;  // failed asserts first, then successful reports
  int informationCount = 0;                // messages of severity information (not kept)
  std::vector<SvrlLevelChange> levelChanges;
};

// Severity of an SVRL message from its flag, else its role, else "error", compared in lower
// case: "fatal"; "warning"/"warn"; "information"/"info"; anything else is an error. Answers
// nullopt for information.
std::optional<invoice::Severity> svrlSeverity(const std::string& flagOrRole);

// Parses the SVRL text. Each failed-assert and successful-report becomes a finding with the
// rule id from `id` (else "SCHEMATRON"), no fields and the `location` attribute. Its message is
// the rule pack's message for that id, else the German text of the rule (rule_texts.hpp), else
// the element's text with its white space collapsed; that official text is kept as
// `officialMessage` whenever the message differs from it. `field` names the rule's business
// term in words, with the invoice line the location points into.
// `levels` (rule id → "information", "warning", "error" or "fatal"), when given, replaces the
// severity of every message whose rule id it lists, whatever its flag; a finding whose severity
// changed keeps its flag's severity as `officialFlag`, and each change is listed. `stylesheet`
// (the stylesheet's rule pack path) picks the German text where stylesheets assert different
// things under one id.
// Throws CommandError("validation-stylesheet") when the text is not XML.
SvrlResult parseSvrl(const std::string& svrl, const std::map<std::string, std::string>& messages,
                     const std::map<std::string, std::string>* levels = nullptr, std::string_view stylesheet = {});

// The same for SVRL text that arrives in pieces (as the rule engine writes it): only the
// messages are kept, never the whole text.
class SvrlStream {
 public:
  SvrlStream();
  ~SvrlStream();
  SvrlStream(const SvrlStream&) = delete;
  SvrlStream& operator=(const SvrlStream&) = delete;
  void feed(std::string_view piece);
  // The messages of all pieces, as parseSvrl reads them; throws as parseSvrl does.
  SvrlResult finish(const std::map<std::string, std::string>& messages,
                    const std::map<std::string, std::string>* levels = nullptr, std::string_view stylesheet = {});

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// "fatal", "error", "warning" or "information": the level name of an SVRL flag or role.
std::string svrlLevel(const std::string& flagOrRole);

// Collapses each run of white space (as the interface's "\s" defines it) into one space and
// trims the ends.
std::string collapseWhiteSpace(const std::string& text);

}  // namespace quittel::validation
