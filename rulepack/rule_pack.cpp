#include "rulepack/rule_pack.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "util/error.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/sha256.hpp"
#include "util/utf8.hpp"

namespace quittel::rulepack {

namespace {

constexpr const char* kManifestName = "manifest.json";

// Builds the JSON tree like the library's own parser, but notices a member that is given twice
// where the manifest's format forbids it: `files` in the root object and `path`, `size` or
// `sha256` in a file entry. Other repeated members are skipped like any unknown member.
class ManifestSax : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return put(Json()); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(v)); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    stack_.push_back({Json::object(), {}});
    return true;
  }
  bool key(string_t& k) override {
    Frame& top = stack_.back();
    if (top.value.contains(k) && guarded(k)) return false;
    top.key = k;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    stack_.push_back({Json::array(), {}});
    return true;
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  Json result;

 private:
  struct Frame {
    Json value;
    std::string key;
  };

  bool guarded(const std::string& k) const {
    if (stack_.size() == 1) return k == "files";
    if (stack_.size() == 3 && stack_[0].key == "files" && stack_[1].value.is_array()) {
      return k == "path" || k == "size" || k == "sha256";
    }
    return false;
  }

  bool put(Json v) {
    if (stack_.empty()) {
      result = std::move(v);
    } else if (stack_.back().value.is_array()) {
      stack_.back().value.push_back(std::move(v));
    } else {
      stack_.back().value[stack_.back().key] = std::move(v);
    }
    return true;
  }

  bool close() {
    Json v = std::move(stack_.back().value);
    stack_.pop_back();
    return put(std::move(v));
  }

  std::vector<Frame> stack_;
};

std::string lowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

FileTable parseManifestFiles(std::string_view text) {
  // A byte order mark is no part of JSON; the interface's parser refuses it as well.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") fail("rulepack-manifest");
  ManifestSax sax;
  bool parsed = false;
  try {
    parsed = Json::sax_parse(text, &sax, nlohmann::detail::input_format_t::json, true);
  } catch (const nlohmann::json::exception&) {
    parsed = false;
  }
  if (!parsed || !sax.result.is_object()) fail("rulepack-manifest");
  const auto files = sax.result.find("files");
  if (files == sax.result.end() || !files->is_array()) fail("rulepack-manifest");

  FileTable table;
  for (const Json& entry : *files) {
    if (!entry.is_object()) fail("rulepack-manifest");
    const auto path = entry.find("path");
    const auto size = entry.find("size");
    const auto digest = entry.find("sha256");
    if (path == entry.end() || !path->is_string()) fail("rulepack-manifest");
    if (size == entry.end() || !size->is_number_unsigned()) fail("rulepack-manifest");
    if (digest == entry.end() || !digest->is_string()) fail("rulepack-manifest");
    table.insert_or_assign(path->get<std::string>(),
                           ListedFile{size->get<std::uint64_t>(), lowerAscii(digest->get<std::string>())});
  }
  return table;
}

std::optional<stdfs::path> executablePath() {
  std::error_code ec;
  stdfs::path exe = stdfs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

std::optional<stdfs::path> locateFolder(const platform::EnvLookup& env, const std::optional<stdfs::path>& executable) {
  if (auto value = env("QUITTEL_RULEPACK")) return stdfs::path(*value);
  std::optional<stdfs::path> exe = executable ? executable : executablePath();
  if (!exe) return std::nullopt;
  if (!exe->has_parent_path()) return stdfs::path("Regelpaket");
  return exe->parent_path() / "Regelpaket";
}

namespace {
std::string readManifest(const stdfs::path& folder) {
  auto text = fs::readFile(folder / kManifestName);
  if (!text || !utf8::isValid(*text)) fail("rulepack-missing");
  return std::move(*text);
}
// A listed path must stay inside the pack folder: relative, with no ".." component, and
// without a NUL byte (which would cut the name short on its way to the system). The manifest
// may be tampered with, and its digests prove nothing about where a path leads.
bool staysInsidePack(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::shared_ptr<RulePack> load(const stdfs::path& folder) {
  const std::string text = readManifest(folder);
  return std::make_shared<RulePack>(folder, parseManifestFiles(text));
}

std::string RulePack::manifestText() const { return readManifest(folder_); }

stdfs::path RulePack::locate(const std::string& path) const {
  if (files_.find(path) == files_.end() || !staysInsidePack(path)) fail("rulepack-forbidden");
  return folder_ / path;
}

std::string RulePack::read(const std::string& path) const {
  const auto listed = files_.find(path);
  if (listed == files_.end() || !staysInsidePack(path)) fail("rulepack-forbidden");
  // Reading stops at the listed size: a longer file is refused before any hashing.
  bool tooLarge = false;
  auto bytes = fs::readFile(folder_ / path, listed->second.size, &tooLarge);
  if (tooLarge) fail("rulepack-tampered");
  if (!bytes) fail("rulepack-missing");
  if (bytes->size() != listed->second.size) fail("rulepack-tampered");
  if (sha256Hex(*bytes) != listed->second.sha256) fail("rulepack-tampered");
  if (!utf8::isValid(*bytes)) fail("rulepack-encoding");
  return std::move(*bytes);
}

namespace {

// The length of the UTF-8 sequence a lead byte starts (1 for anything that is no lead byte of a
// longer one: the validator judges it).
std::size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Where a piece of a longer text may be cut so that no UTF-8 sequence is split: before a lead
// byte among the last three whose sequence does not end within the piece, else at its end.
// Pieces cut there are each well-formed exactly when the whole text is.
std::size_t completeSequencesEnd(std::string_view piece) {
  for (std::size_t back = 1; back <= 3 && back <= piece.size(); ++back) {
    const auto byte = static_cast<unsigned char>(piece[piece.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: its lead is further back
    return sequenceLength(byte) > back ? piece.size() - back : piece.size();
  }
  return piece.size();
}

}  // namespace

void RulePack::verify(const std::string& path) const {
  const auto listed = files_.find(path);
  if (listed == files_.end() || !staysInsidePack(path)) fail("rulepack-forbidden");
  // The same checks as read, in the same order, over pieces of the file: its length first (a
  // longer file is refused before any hashing), then the digest, then the encoding.
  const stdfs::path file = folder_ / path;
  std::error_code ec;
  if (!stdfs::is_regular_file(file, ec)) fail("rulepack-missing");
  std::ifstream in(file, std::ios::binary);
  if (!in) fail("rulepack-missing");
  in.seekg(0, std::ios::end);
  const auto end = in.tellg();
  if (end < 0) fail("rulepack-missing");
  const auto size = static_cast<std::uintmax_t>(end);
  if (size > listed->second.size) fail("rulepack-tampered");
  in.seekg(0, std::ios::beg);
  constexpr std::size_t kPiece = 256 << 10;
  std::vector<char> buffer(kPiece + 3);
  Sha256 digest;
  bool wellFormed = true;
  std::size_t carried = 0;  // the start of a sequence that the previous piece cut off
  for (std::uintmax_t left = size; left > 0;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uintmax_t>(left, kPiece));
    if (!in.read(buffer.data() + carried, static_cast<std::streamsize>(want))) fail("rulepack-missing");
    left -= want;
    digest.update(buffer.data() + carried, want);
    const std::string_view piece(buffer.data(), carried + want);
    const std::size_t cut = left > 0 ? completeSequencesEnd(piece) : piece.size();
    wellFormed = wellFormed && utf8::isValid(piece.substr(0, cut));
    carried = piece.size() - cut;
    std::memmove(buffer.data(), buffer.data() + cut, carried);
  }
  if (size != listed->second.size) fail("rulepack-tampered");
  if (digest.finishHex() != listed->second.sha256) fail("rulepack-tampered");
  if (!wellFormed) fail("rulepack-encoding");
}

std::string manifest(PackSlot& slot) {
  return withPack(slot, [](const RulePack& pack) { return pack.manifestText(); });
}

std::string read(PackSlot& slot, const std::string& path) {
  return withPack(slot, [&](const RulePack& pack) { return pack.read(path); });
}

void verify(PackSlot& slot, const std::string& path) {
  withPack(slot, [&](const RulePack& pack) { pack.verify(path); });
}

}  // namespace quittel::rulepack
