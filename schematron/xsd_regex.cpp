#include "schematron/xsd_regex.hpp"

namespace quittel::schematron {

struct Regex::Impl {};

Regex::Regex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Regex::~Regex() = default;

std::shared_ptr<const Regex> Regex::compile(std::string_view, std::string_view) {
  throw RegexError("FORX0002", "regular expressions are not built yet");
}

bool Regex::matches(std::string_view) const { return false; }
std::string Regex::replace(std::string_view, std::string_view) const { return {}; }
std::vector<std::string> Regex::tokenize(std::string_view) const { return {}; }

std::string translateXsdRegex(std::string_view, std::string_view) {
  throw RegexError("FORX0002", "regular expressions are not built yet");
}

}  // namespace quittel::schematron
