// Images kept in a cache folder (image.hpp): found by key and engine version, written atomically.
#include <cstdio>
#include <fstream>
#include <memory>
#include <new>
#include <system_error>

#if __has_include(<sys/mman.h>) && __has_include(<unistd.h>)
#include <sys/mman.h>
#include <unistd.h>
#define QUITTEL_IMAGE_PAGES 1
#endif

#include "schematron/image.hpp"
#include "schematron/image_format.hpp"
#include "util/sha256.hpp"

namespace quittel::schematron {

namespace stdfs = std::filesystem;

std::string_view imageEngineId() {
#ifdef QUITTEL_ENGINE_ID
  static constexpr std::string_view id = QUITTEL_ENGINE_ID;
#else
  static constexpr std::string_view id = "unversioned";
#endif
  return id;
}

stdfs::path ImageFolder::pathFor(const ImageKey& key) const {
  // The engine version is part of the name, so that builds of the engine that share the folder
  // keep their own images instead of replacing each other's at every check.
  return folder_ / (toHex(key.data(), key.size()) + "-" + std::to_string(detail::kImageFormat) + "-" +
                    std::string(imageEngineId().substr(0, 12)) + ".regeln");
}

namespace {

// Room for an image's bytes that gives its memory back page by page as the reader is done with
// them, so that the bytes read and the stylesheet made from them are not held in full at once
// (an image is about half the size of its stylesheet in memory).
class ImageBytes {
 public:
  explicit ImageBytes(std::size_t size) : size_(size) {
#ifdef QUITTEL_IMAGE_PAGES
    void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    at_ = static_cast<char*>(p);
    page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#else
    owned_ = std::make_unique_for_overwrite<char[]>(size_);
    at_ = owned_.get();
#endif
  }
  ImageBytes(const ImageBytes&) = delete;
  ImageBytes& operator=(const ImageBytes&) = delete;
  ~ImageBytes() {
#ifdef QUITTEL_IMAGE_PAGES
    ::munmap(at_, size_);
#endif
  }
  char* data() { return at_; }
  // Gives back the whole pages before `before` (a place in the room).
  void releaseBefore(const char* before) {
#ifdef QUITTEL_IMAGE_PAGES
    if (before < at_ || before > at_ + size_) return;
    const std::size_t upTo = static_cast<std::size_t>(before - at_) / page_ * page_;
    if (upTo <= released_) return;
    ::madvise(at_ + released_, upTo - released_, MADV_DONTNEED);
    released_ = upTo;
#else
    (void)before;
#endif
  }

 private:
  std::size_t size_;
  char* at_ = nullptr;
#ifdef QUITTEL_IMAGE_PAGES
  std::size_t page_ = 4096, released_ = 0;
#else
  std::unique_ptr<char[]> owned_;
#endif
};

}  // namespace

std::shared_ptr<const Stylesheet> ImageFolder::load(const ImageKey& key) const {
  std::FILE* f = std::fopen(pathFor(key).string().c_str(), "rb");
  if (!f) return nullptr;
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{f};
  // One read of the whole file (its size as it is now; a file that changes meanwhile fails the
  // length or checksum test).
  if (std::fseek(f, 0, SEEK_END) != 0) return nullptr;
  const long size = std::ftell(f);
  if (size < 0 || static_cast<std::uint64_t>(size) > detail::kMaxImageBytes || std::fseek(f, 0, SEEK_SET) != 0)
    return nullptr;
  ImageBytes bytes(static_cast<std::size_t>(size) + 1);
  const std::size_t got = std::fread(bytes.data(), 1, static_cast<std::size_t>(size) + 1, f);
  if (got != static_cast<std::size_t>(size)) return nullptr;
  return readImage(std::string_view(bytes.data(), got), key,
                   [&bytes](const char* before) { bytes.releaseBefore(before); });
}

bool ImageFolder::store(const Stylesheet& stylesheet, const ImageKey& key) const noexcept {
  try {
    const std::string bytes = writeImage(stylesheet, key);
    std::error_code ec;
    stdfs::create_directories(folder_, ec);
    if (ec) return false;
    // A name of its own for each writer; the rename replaces any image of the same key at once,
    // so a reader sees the old file or the new one, never part of one.
    std::uint8_t tag[8];
    randomBytes(tag, sizeof tag);
    const stdfs::path final = pathFor(key);
    const stdfs::path temp = final.string() + "." + toHex(tag, sizeof tag) + ".tmp";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.close();
      if (!out) {
        stdfs::remove(temp, ec);
        return false;
      }
    }
    stdfs::rename(temp, final, ec);
    if (ec) {
      stdfs::remove(temp, ec);
      return false;
    }
    // Images of the same stylesheet made by other engine versions (an earlier version of the
    // program) are of no more use here: removed, so that the folder does not grow with updates.
    const std::string prefix = toHex(key.data(), key.size()) + "-";
    for (stdfs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.rfind(prefix, 0) == 0 && it->path() != final && it->path().extension() == ".regeln") {
        std::error_code ignored;
        stdfs::remove(it->path(), ignored);
      }
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace quittel::schematron
