/*
 * Computes SHA-256 through OpenSSL's EVP interface, writes bytes as hex and draws random bytes. A
 * hash object takes its updates in order and is then finished once. A failing OpenSSL call becomes
 * a std::runtime_error, not a CommandError, so inside a Slot body it poisons the slot.
 */
#include "util/sha256.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace quittel {

struct Sha256::Impl {
  EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  if (impl_->ctx == nullptr || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("sha256 init");
  }
}

// Defined here because destroying the unique_ptr needs the complete Impl.
Sha256::~Sha256() { EVP_MD_CTX_free(impl_->ctx); }

void Sha256::update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

void Sha256::update(const void* data, std::size_t size) {
  // An empty update is skipped, so data may then be null.
  if (size != 0 && EVP_DigestUpdate(impl_->ctx, data, size) != 1) throw std::runtime_error("sha256 update");
}

// Ends the hash: the context is not initialised again for further updates.
std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> out{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(impl_->ctx, out.data(), &len) != 1 || len != 32) throw std::runtime_error("sha256 final");
  return out;
}

std::string Sha256::finishHex() {
  auto d = finish();
  return toHex(d.data(), d.size());
}

std::string sha256Hex(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finishHex();
}

std::string toHex(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    // High nibble first: 0xAF becomes "af".
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 15];
  }
  return out;
}

void randomBytes(void* out, std::size_t size) {
  if (size != 0 && RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(size)) != 1) {
    throw std::runtime_error("random source failed");
  }
}

}  // namespace quittel
