// The streaming reader of the stylesheet export and the accessors of its compact form.
#include "schematron/sef_reader.hpp"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "schematron/engine.hpp"
#include "schematron/json_scan.hpp"

namespace quittel::schematron::detail {

namespace {

// Deeper nesting is refused while reading, so that neither the loader nor the form's destruction
// recurses without bound (the loader refuses expressions nested deeper than 1000 anyway).
constexpr std::size_t kMaxSefNesting = 1100;
constexpr const char* kTooDeep = "the stylesheet export is nested too deeply";

class SefReader final : public JsonEvents {
 public:
  SefNode root;
  std::string error;  // set when the text is valid JSON of a shape the loader cannot take

  bool string(std::string& val) override {
    if (skip_) return true;
    if (stack_.empty()) return fail("the stylesheet export has no package");
    Frame& f = stack_.back();
    if (f.inChildren) return fail("malformed stylesheet export: a child that is not an object");
    if (key_ == "C") return fail("malformed stylesheet export: children that are not a list");
    std::string_view k = intern(key_), v = intern(val);
    for (auto& a : f.node->attrs)
      if (a.first == k) {  // a repeated member: the last one counts
        a.second = v;
        return true;
      }
    f.node->attrs.emplace_back(k, v);
    return true;
  }

  bool key(std::string& val) override {
    if (!skip_) key_ = val;
    return true;
  }

  bool startObject() override {
    if (skip_) return enterSkipped();
    if (stack_.size() >= kMaxSefNesting) return fail(kTooDeep);
    if (stack_.empty()) {
      if (started_) return fail("the stylesheet export has no package");
      started_ = true;
      stack_.push_back({&root, false});
      return true;
    }
    Frame& f = stack_.back();
    if (!f.inChildren) {
      if (key_ == "C") return fail("malformed stylesheet export: children that are not a list");
      return enterSkipped();
    }
    SefNode* child = &f.node->kids.emplace_back();
    stack_.push_back({child, false});  // invalidates f
    return true;
  }

  bool endObject() override {
    if (skip_) {
      --skip_;
      return true;
    }
    SefNode* n = stack_.back().node;
    n->attrs.shrink_to_fit();
    n->kids.shrink_to_fit();
    stack_.pop_back();
    return true;
  }

  bool startArray() override {
    if (skip_) return enterSkipped();
    if (stack_.empty()) return fail("the stylesheet export has no package");
    Frame& f = stack_.back();
    if (f.inChildren) return fail("malformed stylesheet export: a child that is not an object");
    if (key_ != "C") return enterSkipped();
    f.node->kids.clear();  // a repeated "C": the last one counts
    SefNode* node = f.node;
    stack_.push_back({node, true});  // invalidates f
    return true;
  }

  bool endArray() override {
    if (skip_) {
      --skip_;
      return true;
    }
    stack_.pop_back();
    return true;
  }


 private:
  struct Frame {
    SefNode* node;
    bool inChildren;  // the frame of a "C" list rather than of an object
  };

  bool scalar() override {
    if (skip_) return true;
    if (stack_.empty()) return fail("the stylesheet export has no package");
    Frame& f = stack_.back();
    if (f.inChildren) return fail("malformed stylesheet export: a child that is not an object");
    if (key_ == "C") return fail("malformed stylesheet export: children that are not a list");
    auto& attrs = f.node->attrs;  // a member that is not a string reads as absent
    attrs.erase(std::remove_if(attrs.begin(), attrs.end(), [&](const auto& a) { return a.first == key_; }), attrs.end());
    return true;
  }

  bool enterSkipped() {
    if (stack_.size() + ++skip_ > kMaxSefNesting) return fail(kTooDeep);
    return true;
  }

  bool fail(const char* message) {
    error = message;
    return false;
  }

  std::string_view intern(const std::string& s) { return *strings_.insert(s).first; }

 public:
  std::unordered_set<std::string> takeStrings() { return std::move(strings_); }

 private:

  std::vector<Frame> stack_;
  std::size_t skip_ = 0;
  bool started_ = false;
  std::string key_;
  std::unordered_set<std::string> strings_;  // what the form's string views point into
};

}  // namespace

std::string attr(const SefNode& j, const char* name) {
  for (const auto& a : j.attrs)
    if (a.first == name) return std::string(a.second);
  return {};
}

std::string_view attrView(const SefNode& j, const char* name) {
  for (const auto& a : j.attrs)
    if (a.first == name) return a.second;
  return {};
}

long attrLong(const SefNode& j, const char* name, long dflt) {
  auto s = attr(j, name);
  if (s.empty()) return dflt;
  return std::strtol(s.c_str(), nullptr, 10);
}

std::string role(const SefNode& j) { return attr(j, "role"); }

const std::vector<SefNode>& children(const SefNode& j) { return j.kids; }

std::string_view diagCode(const SefNode& j) {
  std::string_view d = attrView(j, "diag");
  // "kind|position|code|context"
  auto a = d.find('|');
  if (a == std::string_view::npos) return {};
  auto b = d.find('|', a + 1);
  if (b == std::string_view::npos) return {};
  auto c = d.find('|', b + 1);
  return d.substr(b + 1, c == std::string_view::npos ? std::string_view::npos : c - b - 1);
}

SefForm readSef(std::string_view json) {
  SefReader reader;
  if (!scanJson(json, reader)) {
    if (!reader.error.empty()) throw LoadError(reader.error);
    throw LoadError("the stylesheet export is not valid JSON");
  }
  SefForm form;
  form.root = std::move(reader.root);
  form.strings = reader.takeStrings();  // the nodes of the set move with it, the views stay valid
  return form;
}

}  // namespace quittel::schematron::detail
