#include "validation/svrl.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

#include "util/error.hpp"
#include "util/utf8.hpp"
#include "validation/business_terms.hpp"
#include "validation/rule_texts.hpp"

namespace quittel::validation {

namespace {

constexpr const char* kSvrlNs = "http://purl.oclc.org/dsdl/svrl";

bool isSvrl(const xmlNode* n, const char* local) {
  return n->type == XML_ELEMENT_NODE && n->ns != nullptr && xmlStrEqual(n->ns->href, BAD_CAST kSvrlNs) &&
         xmlStrEqual(n->name, BAD_CAST local);
}

std::optional<std::string> attribute(const xmlNode* n, const char* name) {
  xmlChar* v = xmlGetNoNsProp(n, BAD_CAST name);
  if (v == nullptr) return std::nullopt;
  std::string out(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return out;
}

std::string textContent(const xmlNode* n) {
  xmlChar* v = xmlNodeGetContent(n);
  if (v == nullptr) return {};
  std::string out(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return out;
}

void collectElements(const xmlNode* n, const char* local, std::vector<const xmlNode*>& out) {
  for (const xmlNode* c = n; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (isSvrl(c, local)) out.push_back(c);
    collectElements(c->children, local, out);
  }
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

std::string svrlLevel(const std::string& flagOrRole) {
  const std::string s = lower(flagOrRole);
  if (s == "fatal") return "fatal";
  if (s == "warning" || s == "warn") return "warning";
  if (s == "information" || s == "info") return "information";
  return "error";
}

std::optional<invoice::Severity> svrlSeverity(const std::string& flagOrRole) {
  const std::string level = svrlLevel(flagOrRole);
  if (level == "information") return std::nullopt;
  return invoice::parseSeverity(level);
}

std::string collapseWhiteSpace(const std::string& text) {
  std::string out;
  bool pendingSpace = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    auto c = utf8::next(text, pos);
    if (!c) {  // not UTF-8 (cannot come from the XML parser); keep the byte
      pos = start + 1;
      if (pendingSpace && !out.empty()) out += ' ';
      pendingSpace = false;
      out += text[start];
      continue;
    }
    if (utf8::isJsWhiteSpace(*c)) {
      pendingSpace = true;
      continue;
    }
    if (pendingSpace && !out.empty()) out += ' ';
    pendingSpace = false;
    out.append(text, start, pos - start);
  }
  return out;
}

SvrlResult parseSvrl(const std::string& svrl, const std::map<std::string, std::string>& messages,
                     const std::map<std::string, std::string>* levels, std::string_view stylesheet) {
  if (svrl.size() > static_cast<std::size_t>(INT32_MAX)) throw CommandError("validation-stylesheet");
  xmlDocPtr doc = xmlReadMemory(svrl.data(), static_cast<int>(svrl.size()), "svrl.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES);
  if (doc == nullptr || xmlDocGetRootElement(doc) == nullptr) {
    if (doc != nullptr) xmlFreeDoc(doc);
    throw CommandError("validation-stylesheet");
  }
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> guard(doc, xmlFreeDoc);

  std::vector<const xmlNode*> elements;
  collectElements(xmlDocGetRootElement(doc), "failed-assert", elements);
  collectElements(xmlDocGetRootElement(doc), "successful-report", elements);

  SvrlResult result;
  for (const xmlNode* e : elements) {
    const auto flag = attribute(e, "flag");
    const auto role = attribute(e, "role");
    const std::string official = svrlLevel(flag ? *flag : role ? *role : "error");
    const auto id = attribute(e, "id");
    const std::string ruleId = id && !id->empty() ? *id : "SCHEMATRON";
    std::string level = official;
    if (levels != nullptr && id && !id->empty()) {
      if (auto l = levels->find(*id); l != levels->end()) level = l->second;
    }
    if (level == official && level == "information") {
      ++result.informationCount;
      continue;
    }
    invoice::Finding f;
    f.ruleId = ruleId;
    std::string officialText;
    for (const xmlNode* c = e->children; c != nullptr; c = c->next) {
      if (isSvrl(c, "text")) {
        officialText = collapseWhiteSpace(textContent(c));
        break;
      }
    }
    f.location = attribute(e, "location");
    // The message a user reads: the rule pack's own text for the id, else the program's German
    // text of the rule, else the official text. The official text always travels along.
    const auto german = germanRuleText(f.ruleId, officialText, stylesheet);
    if (auto m = messages.find(f.ruleId); m != messages.end()) {
      f.message = m->second;
    } else if (german) {
      f.message = german->message;
    } else {
      f.message = officialText;
    }
    if (f.message != officialText) f.officialMessage = officialText;
    if (german && !german->field.empty()) {
      if (std::string label = fieldLabel(german->field, f.location.value_or("")); !label.empty()) f.field = std::move(label);
    }
    if (level != official) {
      result.levelChanges.push_back({f.ruleId, f.location, official, level, f.message});
    }
    if (level == "information") {
      ++result.informationCount;
      continue;
    }
    f.severity = invoice::parseSeverity(level);
    if (level != official) f.officialFlag = official;
    result.findings.push_back(std::move(f));
  }
  return result;
}

}  // namespace quittel::validation
