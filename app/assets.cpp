/*
 * Turns a request path into bytes and a MIME type. A development folder is tried first where test
 * hooks are compiled in; after that the embedded table is searched and the match decompressed.
 * Decompressed assets stay in one map shared by all callers under one mutex, while development
 * files bypass it and are read from disk on every request.
 */
#include "app/assets.hpp"

#include <brotli/decode.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "util/fs.hpp"

namespace quittel::app {

namespace {

// Interface developers can serve a freshly built interface folder instead of the compiled-in
// files (QUITTEL_UI_DIR=ui/dist) without relinking. Only plain relative names are looked up.
// Test builds only: the shipped program serves nothing but its own compiled-in interface.
std::optional<Asset> loadDevelopmentAsset([[maybe_unused]] std::string_view path) {
#ifndef QUITTEL_DEV_HOOKS
  return std::nullopt;
#else
  const char* dir = std::getenv("QUITTEL_UI_DIR");
  if (dir == nullptr || *dir == '\0') return std::nullopt;
  if (path.empty() || path.front() == '/' || path.find("..") != std::string_view::npos) return std::nullopt;
  for (char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '_' || c == '-' || c == '/';
    if (!plain) return std::nullopt;
  }
  std::string mime;
  // The embedded table's MIME type wins; the extension is consulted only for paths the table does
  // not list.
  for (const auto& e : embeddedAssets()) {
    if (e.path == path) mime = e.mime;
  }
  if (mime.empty()) {
    // "assets/index-1234.js" yields ".js"; without a dot the view is empty and the type falls
    // through to application/octet-stream.
    const std::string_view ext = path.substr(path.rfind('.') == std::string_view::npos ? path.size() : path.rfind('.'));
    mime = ext == ".js" ? "text/javascript; charset=utf-8"
           : ext == ".css" ? "text/css; charset=utf-8"
           : ext == ".html" ? "text/html; charset=utf-8"
           : ext == ".json" ? "application/json"
           : ext == ".svg" ? "image/svg+xml"
           : ext == ".png" ? "image/png"
                           : "application/octet-stream";
  }
  auto body = fs::readFile(std::filesystem::path(dir) / std::string(path), std::uintmax_t{64} << 20);
  if (!body) return std::nullopt;
  return Asset{mime, std::move(*body)};
#endif
}

}  // namespace

std::optional<Asset> loadAsset(std::string_view path) {
  if (path.empty()) path = "index.html";
  if (auto dev = loadDevelopmentAsset(path)) return dev;
  static std::mutex mutex;
  static std::map<std::string, Asset, std::less<>> cache;
  // Held through decompression too, so two simultaneous first requests for an asset do the work
  // once.
  std::lock_guard lock(mutex);
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  for (const auto& e : embeddedAssets()) {
    if (e.path != path) continue;
    std::string body(e.size, '\0');
    // Goes in as the buffer's capacity and comes back as the bytes written; a result shorter than
    // the recorded size is refused.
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
