#include "app/assets.hpp"

#include <brotli/decode.h>

#include <map>
#include <mutex>

namespace quittel::app {

std::optional<Asset> loadAsset(std::string_view path) {
  if (path.empty()) path = "index.html";
  static std::mutex mutex;
  static std::map<std::string, Asset, std::less<>> cache;
  std::lock_guard lock(mutex);
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  for (const auto& e : embeddedAssets()) {
    if (e.path != path) continue;
    std::string body(e.size, '\0');
    std::size_t outSize = body.size();
    if (BrotliDecoderDecompress(e.brotli.size(), reinterpret_cast<const uint8_t*>(e.brotli.data()), &outSize,
                                reinterpret_cast<uint8_t*>(body.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
        outSize != e.size) {
      return std::nullopt;
    }
    Asset a{std::string(e.mime), std::move(body)};
    cache.emplace(std::string(path), a);
    return a;
  }
  return std::nullopt;
}

}  // namespace quittel::app
