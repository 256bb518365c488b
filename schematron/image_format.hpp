#pragma once
// The parts of the image format that its writer and its reader share (image.hpp).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quittel::schematron::detail {

inline constexpr char kImageMagic[8] = {'Q', 'T', 'L', 'I', 'M', 'G', '\r', '\n'};
inline constexpr std::uint32_t kImageFormat = 2;
inline constexpr std::uint32_t kByteOrderMark = 0x01020304;
inline constexpr std::size_t kEngineIdSize = 32;
inline constexpr std::size_t kImageHeaderSize = 8 + 4 + 4 + kEngineIdSize + 32 + 8 + 8;
inline constexpr std::uint64_t kMaxImageBytes = 512ull << 20;

// Bounds the reader holds the body to; the compiler never comes near them.
inline constexpr std::uint32_t kMaxSlot = 1024;  // variables of one function, template or rule
inline constexpr std::uint32_t kMaxImageNesting = 1100;  // the compiler's nesting bound of 1000, and room

// Expression flags.
enum : std::uint8_t {
  kHasFrom = 1, kCurrentMode = 2, kRootKeyed = 4, kHasType = 8, kHasLiteral = 16, kHasRegex = 32
};

// Literal kinds.
enum : std::uint8_t { kLitString = 0, kLitInteger = 1, kLitDecimal = 2 };

// The numbers of enumerations, for the reader's range checks.
inline constexpr std::uint8_t kKindCount = 64;   // K
inline constexpr std::uint8_t kAxisCount = 12;   // Axis
inline constexpr std::uint8_t kTypeCount = 10;   // Type
inline constexpr std::uint8_t kCompOpCount = 6;  // CompOp
inline constexpr std::uint8_t kArithOpCount = 6; // ArithOp

inline void putU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void putU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline std::uint32_t getU32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}
inline std::uint64_t getU64(const char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

}  // namespace quittel::schematron::detail
