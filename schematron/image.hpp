#pragma once
// Compiled images of stylesheets: a compiled Stylesheet written as a flat binary file, so that a
// later process loads it in a fraction of the time the export takes to read and compile.
//
// An image is keyed by the SHA-256 of the export it was compiled from and by the engine's image
// version (the format and the compiler that made it). Its bytes are untrusted (a cache file
// anyone may have damaged): the reader checks the header, the length, a checksum over the body,
// every count, index, string and enumeration value, and the invariants the compiler guarantees
// (operand counts, references, patterns, nesting), and refuses anything else. A refused image
// is compiled again from the export, never used.
//
// Layout (integers little-endian):
//   header  "QTLIMG\r\n", u32 format, u32 byte-order mark, 32 bytes engine id, 32 bytes key,
//           u64 body length, u64 body checksum
//   body    string table, node tests, expressions, functions, templates, global variables, modes, initial
//           mode, cache slots (image_write.cpp writes them, image_read.cpp reads them).
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quittel::schematron {

class Stylesheet;

using ImageKey = std::array<std::uint8_t, 32>;

// The engine's image version: the format number and an id of the compiler's sources, so that an
// image made by another build of the engine is never taken for one of this build.
std::string_view imageEngineId();

// The image of a compiled stylesheet under its key. Throws std::runtime_error for a stylesheet
// the format cannot hold (e.g. a slot number beyond its bounds).
std::string writeImage(const Stylesheet& stylesheet, const ImageKey& key);

// Told while an image is read that the bytes before the given place are no longer needed (the
// caller may give their memory back; they are never looked at again).
using ReleaseBytes = std::function<void(const char* before)>;

// The stylesheet of an image, or nullptr when the bytes are no intact image of this engine
// version under this key.
std::shared_ptr<const Stylesheet> readImage(std::string_view bytes, const ImageKey& key,
                                            const ReleaseBytes& release = {});

namespace detail {
// The body alone, without header and checksum (for the fuzz target); nullptr when refused.
std::shared_ptr<const Stylesheet> readImageBody(std::string_view body, const ReleaseBytes& release = {});
std::uint64_t imageChecksum(std::string_view bytes);
}  // namespace detail

// Images in a cache folder: one file per key and engine version, written atomically (a file of
// its own, then renamed), so that processes building the same image at once all succeed and a
// reader never sees half an image. Every failure (folder missing or read-only, disk full) only
// means that there is no image; nothing is reported.
class ImageFolder {
 public:
  explicit ImageFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

  std::filesystem::path pathFor(const ImageKey& key) const;
  // The kept stylesheet, or nullptr when there is none or it is damaged, stale or foreign.
  std::shared_ptr<const Stylesheet> load(const ImageKey& key) const;
  // Keeps the stylesheet's image; false when it could not be written.
  bool store(const Stylesheet& stylesheet, const ImageKey& key) const noexcept;

 private:
  std::filesystem::path folder_;
};

// The key of an export text: its SHA-256.
ImageKey imageKeyOf(std::string_view sefText);
// The key from 64 hexadecimal digits (a manifest's listed digest); nullopt for other text.
std::optional<ImageKey> imageKeyFromHex(std::string_view hex);

}  // namespace quittel::schematron
