/*
 * Turns the SVRL report of a Schematron run into findings with severity, German text and field
 * label. SvrlStream pushes the bytes piece by piece into a SAX parser, whose callbacks file
 * messages in a SvrlReader; finish then ends the parse, checks it and builds the result from the
 * filed messages. Calls must come in that order, with finish once at the end, since nothing resets
 * the parser or the lists. parseSvrl does the same for a report already held as one string.
 */
#include "validation/svrl.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "util/error.hpp"
#include "util/utf8.hpp"
#include "validation/business_terms.hpp"
#include "validation/rule_texts.hpp"

namespace quittel::validation {

namespace {

constexpr const char* kSvrlNs = "http://purl.oclc.org/dsdl/svrl";

// One failed-assert or successful-report of the result: its attributes without namespace and
// the text of its first svrl:text child.
struct SvrlMessage {
  std::optional<std::string> flag, role, id, location;
  std::string text;
};

// Reads the result document as a stream of parser events and keeps only the messages, so that
// the result of a large invoice (one fired-rule element per rule and context node) is never
// held as a document tree.
struct SvrlReader {
  std::vector<SvrlMessage> asserts, reports;  // in document order
  // Refers to its message by list and index rather than by pointer, because the vectors grow while
  // elements are open and growth moves their contents.
  struct Open {
    std::vector<SvrlMessage>* list = nullptr;  // a message element: where it is filed
    std::size_t index = 0;
    bool textSeen = false;  // its first svrl:text child has begun
  };
  struct Capture {
    std::vector<SvrlMessage>* list;
    std::size_t index;
    std::size_t depth;  // of the svrl:text element
  };
  std::vector<Open> open;         // one entry per open element
  std::vector<Capture> captures;  // the texts being read (all text inside them belongs to each)
  bool sawRoot = false;

  // Compares the namespace URI, not the prefix, so a report may bind the SVRL namespace to
  // whatever prefix it likes.
  static bool isSvrl(const xmlChar* uri, const xmlChar* local, const char* name) {
    return uri != nullptr && xmlStrEqual(uri, BAD_CAST kSvrlNs) && xmlStrEqual(local, BAD_CAST name);
  }

  static void onStart(void* ctx, const xmlChar* local, const xmlChar*, const xmlChar* uri, int, const xmlChar**,
                      int nbAttributes, int, const xmlChar** attributes) {
    auto* r = static_cast<SvrlReader*>(ctx);
    r->sawRoot = true;
    if (!r->open.empty() && r->open.back().list != nullptr && !r->open.back().textSeen && isSvrl(uri, local, "text")) {
      r->open.back().textSeen = true;
      // The text element itself is pushed only at the end of this function, hence the + 1: with
      // the root and a failed-assert open, size is 2 and the text element gets depth 3.
      r->captures.push_back({r->open.back().list, r->open.back().index, r->open.size() + 1});
    }
    Open o;
    const bool isAssert = isSvrl(uri, local, "failed-assert");
    if (isAssert || isSvrl(uri, local, "successful-report")) {
      o.list = isAssert ? &r->asserts : &r->reports;
      o.index = o.list->size();
      SvrlMessage& m = o.list->emplace_back();
      for (int i = 0; i < nbAttributes; ++i) {
        // libxml2 passes five pointers per attribute: local name, prefix, URI, value start and
        // value end. The value is not null-terminated, so its length is end minus start.
        const xmlChar* const* a = attributes + 5 * i;
        if (a[2] != nullptr) continue;  // only attributes without namespace
        const char* name = reinterpret_cast<const char*>(a[0]);
        std::optional<std::string>* slot = std::strcmp(name, "flag") == 0       ? &m.flag
                                           : std::strcmp(name, "role") == 0     ? &m.role
                                           : std::strcmp(name, "id") == 0       ? &m.id
                                           : std::strcmp(name, "location") == 0 ? &m.location
                                                                                : nullptr;
        if (slot != nullptr) *slot = std::string(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
      }
    }
    // Pushed for every element, message or not, so that onEnd can pop blindly and the size of the
    // stack equals the depth.
    r->open.push_back(o);
  }
  static void onEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* r = static_cast<SvrlReader*>(ctx);
    // Must run before the pop below, while the size still counts the element that is ending;
    // elements nested inside the text have a greater depth and leave the capture open.
    if (!r->captures.empty() && r->captures.back().depth == r->open.size()) r->captures.pop_back();
    if (!r->open.empty()) r->open.pop_back();
  }
  static void onText(void* ctx, const xmlChar* ch, int len) {
    auto* r = static_cast<SvrlReader*>(ctx);
    if (len <= 0) return;
    for (const Capture& c : r->captures)
      (*c.list)[c.index].text.append(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len));
  }
  // Swallows the parser's error reports; failures are noticed through the return code of
  // xmlParseChunk and the wellFormed flag.
  static void onError(void*, xmlErrorPtr) {}
};

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

// Whatever is not recognised, an empty string included, counts as "error", so an odd flag never
// hides a message.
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

// Each run of white space becomes one space, and leading and trailing runs vanish, because a space
// is written only before a following character: " a \n b " gives "a b".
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

// The parser holds a raw pointer to reader, so both live in one heap object whose address stays
// fixed; ctxt is declared after reader and is therefore destroyed first.
struct SvrlStream::State {
  SvrlReader reader;
  std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt{nullptr, xmlFreeParserCtxt};
  bool failed = false;
};

SvrlStream::SvrlStream() : state_(std::make_unique<State>()) {
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof(sax));
  // Without this magic number libxml2 ignores the namespace-aware element callbacks set below.
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = SvrlReader::onStart;
  sax.endElementNs = SvrlReader::onEnd;
  sax.characters = SvrlReader::onText;
  sax.cdataBlock = SvrlReader::onText;
  sax.serror = SvrlReader::onError;
  // The second argument is what the callbacks receive as ctx. The handler struct is copied, so the
  // local one may go out of scope.
  state_->ctxt.reset(xmlCreatePushParserCtxt(&sax, &state_->reader, nullptr, 0, "svrl.xml"));
  if (!state_->ctxt) throw std::bad_alloc();
  xmlCtxtUseOptions(state_->ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES);
}

SvrlStream::~SvrlStream() = default;

void SvrlStream::feed(std::string_view piece) {
  // xmlParseChunk takes an int length, so a piece is cut into parts of at most 1 MiB; 2.5 MiB
  // makes three calls. After a failure the remaining input is ignored.
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  for (std::size_t pos = 0; pos < piece.size() && !state_->failed; pos += kChunk) {
    const std::size_t n = std::min(kChunk, piece.size() - pos);
    if (xmlParseChunk(state_->ctxt.get(), piece.data() + pos, static_cast<int>(n), 0) != 0) state_->failed = true;
  }
}

SvrlResult SvrlStream::finish(const std::map<std::string, std::string>& messages,
                              const std::map<std::string, std::string>* levels, std::string_view stylesheet) {
  // The final call with terminate set to 1 makes the parser report a document that breaks off
  // early.
  if (!state_->failed && xmlParseChunk(state_->ctxt.get(), nullptr, 0, 1) != 0) state_->failed = true;
  if (state_->failed || state_->ctxt->wellFormed == 0 || !state_->reader.sawRoot) throw CommandError("validation-stylesheet");
  SvrlReader& reader = state_->reader;

  SvrlResult result;
  // All asserts come before all reports in the findings, whatever their order in the document.
  for (std::vector<SvrlMessage>* list : {&reader.asserts, &reader.reports}) {
  for (SvrlMessage& e : *list) {
    const auto& flag = e.flag;
    const auto& role = e.role;
    // A flag wins over a role even when it is empty; with neither, the level is "error".
    const std::string official = svrlLevel(flag ? *flag : role ? *role : "error");
    const auto& id = e.id;
    const std::string ruleId = id && !id->empty() ? *id : "SCHEMATRON";
    std::string level = official;
    if (levels != nullptr && id && !id->empty()) {
      if (auto l = levels->find(*id); l != levels->end()) level = l->second;
    }
    // Only messages that are informational and stay so are skipped here; one that the levels map
    // raises goes on and becomes a finding.
    if (level == official && level == "information") {
      ++result.informationCount;
      continue;
    }
    invoice::Finding f;
    f.ruleId = ruleId;
    const std::string officialText = collapseWhiteSpace(e.text);
    f.location = e.location;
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
    // Recorded before the informational check below, so a rule lowered from "warning" to
    // "information" still appears among the level changes though it yields no finding.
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
  }
  return result;
}

SvrlResult parseSvrl(const std::string& svrl, const std::map<std::string, std::string>& messages,
                     const std::map<std::string, std::string>* levels, std::string_view stylesheet) {
  if (svrl.size() > static_cast<std::size_t>(INT32_MAX)) throw CommandError("validation-stylesheet");
  SvrlStream stream;
  stream.feed(svrl);
  return stream.finish(messages, levels, stylesheet);
}

}  // namespace quittel::validation
