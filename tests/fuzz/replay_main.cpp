// Runs the fuzz targets without libFuzzer over their seed corpora, so that every ordinary build
// and test run exercises each target with the small real files and the crafted inputs kept as
// seeds. Each target's entry point is compiled under its own name (see CMakeLists.txt).
//   fuzz_replay <target> [file or folder ...]
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <algorithm>
#include <string>
#include <vector>

#define QUITTEL_FUZZ_TARGET(name) extern "C" int quittel_fuzz_##name(const uint8_t* data, size_t size);
#include "fuzz_targets.inc"
#undef QUITTEL_FUZZ_TARGET

namespace {

using Entry = int (*)(const uint8_t*, size_t);

const std::map<std::string, Entry>& targets() {
  static const std::map<std::string, Entry> map = {
#define QUITTEL_FUZZ_TARGET(name) {#name, &quittel_fuzz_##name},
#include "fuzz_targets.inc"
#undef QUITTEL_FUZZ_TARGET
  };
  return map;
}

int run(Entry entry, const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return 1;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !targets().count(argv[1])) {
    std::fprintf(stderr, "usage: fuzz_replay <target> [file or folder ...]\n");
    return 64;
  }
  Entry entry = targets().at(argv[1]);
  // The empty input first: every target must take it.
  entry(reinterpret_cast<const uint8_t*>(""), 0);
  int status = 0;
  std::size_t count = 1;
  for (int i = 2; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      std::vector<std::filesystem::path> files;
      for (const auto& e : std::filesystem::directory_iterator(p)) {
        if (e.is_regular_file()) files.push_back(e.path());
      }
      std::sort(files.begin(), files.end());
      for (const auto& f : files) {
        status |= run(entry, f);
        ++count;
      }
    } else if (std::filesystem::exists(p)) {
      status |= run(entry, p);
      ++count;
    }
  }
  std::printf("%s: %zu inputs\n", argv[1], count);
  return status;
}
