#pragma once
// The interface's files, compiled into the program Brotli-compressed.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quittel::app {

struct EmbeddedAsset {
  std::string_view path;  // "index.html", "assets/index-1234.js", "icons/32x32.png"
  std::string_view mime;
  std::string_view brotli;
  std::size_t size;  // uncompressed size
};

std::span<const EmbeddedAsset> embeddedAssets();

struct Asset {
  std::string mime;
  std::string body;
};

// Looks up a path (without leading "/"; "" means "index.html") and decompresses it. Each asset
// is decompressed once and kept. nullopt when there is no such file.
std::optional<Asset> loadAsset(std::string_view path);

}  // namespace quittel::app
