#pragma once
// The program's own checks of an invoice before it is written and validated with the rule
// pack: what § 14 UStG and the E-RechV require, formats of identifiers and codes, consistency of
// VAT categories, rates and exemption reasons, and the German XRechnung rules that the user can
// fix in the editor. Each finding names the EN 16931 term and carries a German message, most
// with a legal reference. Any finding other than a warning stops generation.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "invoice/model.hpp"

namespace quittel::validation {

using invoice::Finding;
using invoice::Invoice;
using invoice::Severity;

// The code list lookups of the rule pack.
class CodeLists {
 public:
  // The rule pack's code list file: {"units":[{"code","name"}], "countries":[{"code"}],
  // "currencies":[{"code"}], "vatex":[{"code"}], "paymentMeans":[{"code"}], "euCountries":[codes]}.
  // Entries without a string code are skipped; a missing list is empty. Not an object: throws
  // CommandError("schema").
  static CodeLists fromJson(const Json& file);

  bool isUnit(std::string_view code) const;
  bool isCountry(std::string_view code) const;
  bool isCurrency(std::string_view code) const;
  bool isPaymentMeans(std::string_view code) const;
  bool isVatex(std::string_view code) const;  // ignoring case
  bool isEuCountry(std::string_view code) const;
  // The unit's name; the code itself when the list has no name for it.
  std::string unitName(std::string_view code) const;

  std::map<std::string, std::string, std::less<>> units;  // code -> name
  std::set<std::string, std::less<>> countries;
  std::set<std::string, std::less<>> currencies;
  std::set<std::string, std::less<>> vatex;  // upper case
  std::set<std::string, std::less<>> paymentMeans;
  std::set<std::string, std::less<>> euCountries;
};

struct PrecheckOptions {
  // Without code lists the checks against them (unit, country, currency, payment means,
  // VATEX) are left to the rule pack's validation and not run here.
  std::optional<CodeLists> codelists;
  std::string buyerType = "company";  // "authority" switches on the public-sector checks
  bool sellerIsSmallBusiness = false;
  bool requireNumber = false;  // an empty invoice number is an error
  // Message templates by rule id from the rule pack; they replace the built-in texts.
  std::optional<std::map<std::string, std::string>> messages;
};

// Replaces every "{name}" by the parameter of that name; a placeholder without a parameter
// stays as written.
std::string fillPlaceholders(std::string_view message, const std::map<std::string, std::string>& params);

// The built-in message template and legal reference of a pre-check rule; nullopt for an
// unknown rule id.
struct RuleText {
  std::string_view message;
  std::string_view legalRef;  // empty: none
};
std::optional<RuleText> builtinRule(std::string_view ruleId);

// Adds findings with messages from the rule pack's templates, else the built-in ones, else the
// rule id itself.
class PrecheckCollector {
 public:
  explicit PrecheckCollector(const std::optional<std::map<std::string, std::string>>* messages = nullptr)
      : messages_(messages) {}
  void add(const std::string& ruleId, Severity severity, std::vector<std::string> fields,
           const std::map<std::string, std::string>& params = {});
  void append(const std::vector<Finding>& findings);
  std::vector<Finding> take() { return std::move(findings_); }
  const std::vector<Finding>& findings() const { return findings_; }

 private:
  const std::optional<std::map<std::string, std::string>>* messages_;
  std::vector<Finding> findings_;
};

// The pre-check run: the findings in the order of the checks (possibly none).
std::vector<Finding> runPrechecks(const Invoice& invoice, const PrecheckOptions& options);

// The German business rules for XRechnung (BR-DE): empty unless the format is
// "zugferd-xrechnung", "xrechnung-cii" or "xrechnung-ubl". Fixed messages, severity error.
std::vector<Finding> checkGermanXrechnungRules(const Invoice& invoice, std::string_view format);

}  // namespace quittel::validation
