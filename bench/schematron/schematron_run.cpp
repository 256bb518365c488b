// schematron_run [--repeat N] [--max-steps N] <sef-file> <xml-file>...
//
// Compiles the SEF once, then prints for each XML file one JSON line with the failed asserts and
// successful reports of its SVRL, in document order:
//   {"sef":"<path>","loadMs":<ms>}
//   {"xml":"<path>","ok":true,"ms":<ms>,"steps":<n>,"results":[{"kind":..,"id":..,"flag":..,"role":..,"location":..,"text":..}]}
//   {"xml":"<path>","ok":false,"error":"<code>","message":"..","steps":<n>}
// `steps` is the work the transform counted against its budget (--max-steps lowers the budget).
// A stylesheet the engine refuses prints {"load":false,"error":".."} and exits with 2.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "schematron/engine.hpp"
#include "schematron/image.hpp"

namespace {

// One compiled stylesheet serves every input: main loads it, optionally passes it through an
// image, then for each file runs the transform, parses the resulting SVRL with libxml2 and lets
// collect turn the tree into a JSON array. An unreadable input, a DynamicError or SVRL that does
// not parse becomes a JSON line and the loop moves on, so the exit code is still 0 in those cases.
// Per-file lines end in std::endl, which flushes them, so a reader sees finished files while later
// ones run.
constexpr const char* kSvrlNs = "http://purl.oclc.org/dsdl/svrl";

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// Whitespace is only remembered, and written as one space when the next other character arrives.
// Leading whitespace is dropped because out is still empty, trailing whitespace because nothing
// follows it: "  a \n b " gives "a b".
std::string collapse(const std::string& s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// A missing attribute and an empty one both give "". libxml2 hands back an allocated copy, which
// must be released with xmlFree.
std::string prop(const xmlNode* n, const char* name) {
  xmlChar* v = xmlGetNoNsProp(n, BAD_CAST name);
  if (!v) return {};
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

// Matches on the namespace URI, so the prefix used in the SVRL does not matter; elements without a
// namespace have a null ns and are rejected before href is read.
bool isSvrl(const xmlNode* n, const char* local) {
  return n->type == XML_ELEMENT_NODE && n->ns && xmlStrEqual(n->ns->href, BAD_CAST kSvrlNs) &&
         xmlStrEqual(n->name, BAD_CAST local);
}

// Visits n and its following siblings, descending before moving on, which yields document order. A
// null n adds nothing.
void collect(const xmlNode* n, nlohmann::json& out) {
  for (const xmlNode* c = n; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    bool fa = isSvrl(c, "failed-assert"), sr = isSvrl(c, "successful-report");
    if (fa || sr) {
      std::string text;
      // Only direct text children count; several are joined without a separator, and each
      // contributes the text of its nested elements too.
      for (const xmlNode* t = c->children; t; t = t->next) {
        if (!isSvrl(t, "text")) continue;
        xmlChar* v = xmlNodeGetContent(t);
        if (v) {
          text += reinterpret_cast<const char*>(v);
          xmlFree(v);
        }
      }
      out.push_back({{"kind", fa ? "failed-assert" : "successful-report"},
                     {"id", prop(c, "id")},
                     {"flag", prop(c, "flag")},
                     {"role", prop(c, "role")},
                     {"location", prop(c, "location")},
                     {"text", collapse(text)}});
      // A matched element is not searched for further results inside it.
      continue;
    }
    collect(c->children, out);
  }
}

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 1;
  quittel::schematron::Limits limits;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option given last, without a value, fails this test and is taken as a path.
    if (a == "--repeat" && i + 1 < argc) {
      // atoi gives 0 for non-numeric text; raising it to 1 guarantees at least one timing for the
      // median below.
      repeat = std::max(1, std::atoi(argv[++i]));
      continue;
    }
    if (a == "--max-steps" && i + 1 < argc) {
      limits.maxSteps = std::strtoull(argv[++i], nullptr, 10);
      continue;
    }
    args.push_back(a);
  }
  if (args.size() < 2) {
    std::cerr << "usage: schematron_run [--repeat N] <sef-file> <xml-file>...\n";
    return 1;
  }
  std::string sef;
  if (!readFile(args[0], sef)) {
    std::cout << nlohmann::json{{"load", false}, {"error", "cannot read " + args[0]}}.dump() << "\n";
    return 2;
  }
  // loadMs starts after the file is read and includes the image round trip when that is switched
  // on.
  auto t0 = std::chrono::steady_clock::now();
  std::shared_ptr<const quittel::schematron::Stylesheet> ss;
  try {
    ss = quittel::schematron::compileStylesheet(sef);
  } catch (const quittel::schematron::LoadError& e) {
    std::cout << nlohmann::json{{"load", false}, {"error", e.what()}}.dump() << "\n";
    return 2;
  }
  // QUITTEL_RUN_VIA_IMAGE=1: the stylesheet runs as a check loads it from the compiled-rule
  // cache, written to its image and read back (for the differential proof of the images).
  if (const char* via = std::getenv("QUITTEL_RUN_VIA_IMAGE"); via && std::string(via) == "1") {
    // The key is derived from the SEF text, so this must run before sef is cleared.
    const auto key = quittel::schematron::imageKeyOf(sef);
    ss = quittel::schematron::readImage(quittel::schematron::writeImage(*ss, key), key);
    if (!ss) {
      std::cout << nlohmann::json{{"load", false}, {"error", "the image was refused"}}.dump() << "\n";
      return 2;
    }
  }
  sef.clear();
  sef.shrink_to_fit();
  std::cout << nlohmann::json{{"sef", args[0]}, {"loadMs", msSince(t0)}}.dump() << std::endl;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& path = args[i];
    std::string xml;
    if (!readFile(path, xml)) {
      std::cout << nlohmann::json{{"xml", path}, {"ok", false}, {"error", "io"}, {"message", "cannot read file"}}.dump() << std::endl;
      continue;
    }
    std::vector<double> times;
    std::string svrl;
    // Declared outside the try block so that the catch can still report the steps.
    quittel::schematron::TransformStats stats;
    try {
      for (int r = 0; r < repeat; ++r) {
        auto t1 = std::chrono::steady_clock::now();
        // Each repetition overwrites svrl, so the reported results come from the last run.
        svrl = quittel::schematron::transform(*ss, xml, {}, limits, &stats);
        times.push_back(msSince(t1));
      }
    } catch (const quittel::schematron::DynamicError& e) {
      std::cout << nlohmann::json{{"xml", path}, {"ok", false}, {"error", e.code()}, {"message", e.what()}, {"steps", stats.steps}}.dump() << std::endl;
      continue;
    }
    // Sorting makes times[size / 2] the median; for an even count it is the upper middle value,
    // such as the third of four.
    std::sort(times.begin(), times.end());
    nlohmann::json results = nlohmann::json::array();
    // Parser messages are suppressed, leaving a null document as the sign of failure.
    // XML_PARSE_HUGE lifts libxml2's built-in size limits for large reports.
    xmlDocPtr doc = xmlReadMemory(svrl.data(), static_cast<int>(svrl.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    if (!doc) {
      std::cout << nlohmann::json{{"xml", path}, {"ok", false}, {"error", "svrl"}, {"message", "the SVRL is not well-formed"}}.dump() << std::endl;
      continue;
    }
    collect(xmlDocGetRootElement(doc), results);
    // The results hold their own string copies, so the tree can go before they are printed.
    xmlFreeDoc(doc);
    std::cout << nlohmann::json{{"xml", path}, {"ok", true}, {"ms", times[times.size() / 2]}, {"steps", stats.steps}, {"results", results}}.dump() << std::endl;
  }
  return 0;
}
