// `quittel check` as new processes with the compiled-rule cache: the first check keeps the
// compiled stylesheets in the cache folder, later checks use them, a damaged image is made again,
// and a cache that cannot be written or a pack file that no longer matches its manifest changes
// nothing about the result.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace stdfs = std::filesystem;

namespace {

const stdfs::path kShared = QUITTEL_SHARED_DIR;
const stdfs::path kCorpus = kShared / "corpus/einvoices";

std::string quoted(const std::string& s) { return "'" + s + "'"; }

struct Check {
  int exitCode;
  std::string output;
};

// `quittel check FILE` with the cache folder under `cache` (XDG_CACHE_HOME; "" leaves no cache
// folder at all: no XDG_CACHE_HOME, LOCALAPPDATA or HOME) and the rule pack `pack`.
Check check(const stdfs::path& file, const std::string& cache, const stdfs::path& pack) {
  std::string env = "env -u LOCALAPPDATA -u XDG_CACHE_HOME";
  env += cache.empty() ? " -u HOME" : " XDG_CACHE_HOME=" + quoted(cache);
  env += " QUITTEL_RULEPACK=" + quoted(pack.string());
  std::string output;
  FILE* pipe = popen((env + " " + QUITTEL_EXE + " check " + quoted(file.string()) + " 2>&1").c_str(), "r");
  std::array<char, 4096> buf{};
  while (std::fgets(buf.data(), buf.size(), pipe) != nullptr) output += buf.data();
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string readFile(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const stdfs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The files of the cache folder's images, by path.
std::map<stdfs::path, std::string> images(const stdfs::path& cache) {
  std::map<stdfs::path, std::string> out;
  if (!stdfs::exists(cache)) return out;
  for (const auto& e : stdfs::recursive_directory_iterator(cache))
    if (e.is_regular_file()) out[e.path()] = readFile(e.path());
  return out;
}

stdfs::path tempDir(const std::string& name) {
  auto dir = stdfs::temp_directory_path() / ("quittel-" + name + "-" + std::to_string(getpid()));
  stdfs::remove_all(dir);
  stdfs::create_directories(dir);
  return dir;
}

// One e-invoice of each syntax and a hybrid PDF from the corpus (the first of each kind).
std::vector<stdfs::path> invoices() {
  std::vector<stdfs::path> all, out;
  if (!stdfs::exists(kCorpus)) return out;
  for (const auto& e : stdfs::directory_iterator(kCorpus)) all.push_back(e.path());
  std::sort(all.begin(), all.end());
  for (const char* kind : {"_cii_valid", "_ubl_valid", ".pdf"})
    for (const auto& p : all)
      if (p.filename().string().find(kind) != std::string::npos) {
        out.push_back(p);
        break;
      }
  return out;
}

TEST(RuleCache, LaterChecksUseTheImagesAndDamagedOnesAreMadeAgain) {
  const auto files = invoices();
  if (files.empty() || !stdfs::exists(kShared / "rulepack/manifest.json")) GTEST_SKIP() << "corpus or rule pack missing";
  const stdfs::path pack = kShared / "rulepack";
  const stdfs::path dir = tempDir("rule-cache");
  for (const auto& file : files) {
    const Check plain = check(file, "", pack);  // no cache folder: compiled as before
    ASSERT_NE(plain.exitCode, -1) << file;
    const stdfs::path cache = dir / file.filename();
    const Check first = check(file, cache.string(), pack);
    EXPECT_EQ(first.exitCode, plain.exitCode) << file;
    EXPECT_EQ(first.output, plain.output) << file;
    const auto made = images(cache);
    ASSERT_FALSE(made.empty()) << "the first check keeps its compiled rules: " << file;
    for (const auto& [path, bytes] : made) {
      EXPECT_EQ(path.parent_path(), cache / "quittel" / "regeln") << path;
      EXPECT_EQ(path.extension(), ".regeln") << "no temporary file is left: " << path;
    }
    const Check later = check(file, cache.string(), pack);
    EXPECT_EQ(later.output, plain.output) << file;
    EXPECT_EQ(images(cache), made) << "a later check uses the images as they are";

    // Each damage to every image: the check answers the same and the image is made again.
    struct Damage {
      const char* what;
      std::string (*apply)(const std::string&);
    };
    const Damage damages[] = {
        {"a flipped byte in the body", [](const std::string& b) {
           std::string d = b;
           d[d.size() / 2] = static_cast<char>(d[d.size() / 2] ^ 0x10);
           return d;
         }},
        {"cut short", [](const std::string& b) { return b.substr(0, b.size() / 3); }},
        {"another format number", [](const std::string& b) {
           std::string d = b;
           d[8] = static_cast<char>(d[8] + 1);
           return d;
         }},
        {"the image of another key", [](const std::string& b) {
           std::string d = b;
           d[60] = static_cast<char>(d[60] ^ 0x01);
           return d;
         }},
        {"empty", [](const std::string&) { return std::string(); }},
    };
    for (const auto& damage : damages) {
      for (const auto& [path, bytes] : made) writeFile(path, damage.apply(bytes));
      const Check again = check(file, cache.string(), pack);
      EXPECT_EQ(again.exitCode, plain.exitCode) << damage.what << " " << file;
      EXPECT_EQ(again.output, plain.output) << damage.what << " " << file;
      EXPECT_EQ(images(cache), made) << "made again after " << damage.what << " " << file;
    }
  }
  stdfs::remove_all(dir);
}

// Several checks that find the cache empty at once each make the images; all of them answer as
// without a cache, and what stays is one intact image per stylesheet (no temporary file).
TEST(RuleCache, ChecksStartedTogetherAllSucceed) {
  const auto files = invoices();
  if (files.empty() || !stdfs::exists(kShared / "rulepack/manifest.json")) GTEST_SKIP() << "corpus or rule pack missing";
  const stdfs::path pack = kShared / "rulepack";
  const stdfs::path dir = tempDir("rule-cache-together");
  const Check plain = check(files[0], "", pack);
  const stdfs::path cache = dir / "cache";
  std::string command = "env -u LOCALAPPDATA XDG_CACHE_HOME=" + quoted(cache.string()) +
                        " QUITTEL_RULEPACK=" + quoted(pack.string()) + " " + QUITTEL_EXE + " check " +
                        quoted(files[0].string()) + " 2>&1";
  std::vector<FILE*> pipes;
  for (int i = 0; i < 4; ++i) pipes.push_back(popen(command.c_str(), "r"));
  for (FILE* pipe : pipes) {
    std::string output;
    std::array<char, 4096> buf{};
    while (std::fgets(buf.data(), buf.size(), pipe) != nullptr) output += buf.data();
    const int status = pclose(pipe);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, plain.exitCode);
    EXPECT_EQ(output, plain.output);
  }
  const auto made = images(cache);
  EXPECT_FALSE(made.empty());
  for (const auto& [path, bytes] : made) EXPECT_EQ(path.extension(), ".regeln") << path;
  EXPECT_EQ(check(files[0], cache.string(), pack).output, plain.output);
  EXPECT_EQ(images(cache), made) << "the images made together are intact";
  stdfs::remove_all(dir);
}

// A cache folder that cannot be made (its path runs through a file) or none at all: the check
// answers as with a cache, and says nothing about it.
TEST(RuleCache, UnwritableCacheStillChecks) {
  const auto files = invoices();
  if (files.empty() || !stdfs::exists(kShared / "rulepack/manifest.json")) GTEST_SKIP() << "corpus or rule pack missing";
  const stdfs::path pack = kShared / "rulepack";
  const stdfs::path dir = tempDir("rule-cache-blocked");
  writeFile(dir / "file", "not a folder");
  const Check cached = check(files[0], (dir / "cache").string(), pack);
  const Check blocked = check(files[0], (dir / "file" / "cache").string(), pack);
  EXPECT_EQ(blocked.exitCode, cached.exitCode);
  EXPECT_EQ(blocked.output, cached.output);
  const Check none = check(files[0], "", pack);
  EXPECT_EQ(none.exitCode, cached.exitCode);
  EXPECT_EQ(none.output, cached.output);
  stdfs::remove_all(dir);
}

// A stylesheet file changed after its image was made (same size, one byte different): the check
// refuses the pack file exactly as without any image, and never runs the kept rules.
TEST(RuleCache, ChangedPackFileIsRefusedDespiteItsImage) {
  const auto files = invoices();
  const stdfs::path shared = kShared / "rulepack";
  if (files.empty() || !stdfs::exists(shared / "manifest.json")) GTEST_SKIP() << "corpus or rule pack missing";
  // A pack of links to the shared one, with real copies of the stylesheets so that one can change.
  const stdfs::path dir = tempDir("rule-cache-tampered");
  const stdfs::path pack = dir / "pack";
  for (const auto& e : stdfs::recursive_directory_iterator(shared)) {
    const stdfs::path to = pack / stdfs::relative(e.path(), shared);
    if (e.is_directory()) {
      stdfs::create_directories(to);
    } else if (e.path().string().find(".sef.json") != std::string::npos) {
      stdfs::copy_file(e.path(), to);
    } else {
      stdfs::create_symlink(e.path(), to);
    }
  }
  const stdfs::path cache = dir / "cache";
  const Check intact = check(files[0], cache.string(), pack);
  ASSERT_FALSE(images(cache).empty());
  for (const auto& e : stdfs::recursive_directory_iterator(pack)) {
    if (e.path().string().find(".sef.json") == std::string::npos) continue;
    std::string text = readFile(e.path());
    text[text.size() / 2] = text[text.size() / 2] == ' ' ? '\t' : ' ';
    writeFile(e.path(), text);
  }
  const Check withImages = check(files[0], cache.string(), pack);
  const Check withoutCache = check(files[0], "", pack);
  EXPECT_EQ(withImages.exitCode, withoutCache.exitCode);
  EXPECT_EQ(withImages.output, withoutCache.output);
  EXPECT_NE(withImages.output, intact.output) << "the changed file is refused";
  stdfs::remove_all(dir);
}

}  // namespace
