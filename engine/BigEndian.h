#pragma once

#include <cstddef>
#include <cstdint>

#include "LittleEndian.h"

namespace tarvel {

// AIFF's fields and most of its samples are big-endian. The loads swap a little-endian load, a pattern
// the compiler turns into one byte-swap instruction, or a shuffle in a vectorised loop.
inline std::uint16_t SwapBytes(std::uint16_t value) {
  return static_cast<std::uint16_t>(value >> 8 | value << 8);
}

inline std::uint32_t SwapBytes(std::uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

inline std::uint64_t SwapBytes(std::uint64_t value) {
  return std::uint64_t{SwapBytes(static_cast<std::uint32_t>(value))} << 32 |
         SwapBytes(static_cast<std::uint32_t>(value >> 32));
}

inline std::uint16_t LoadBigUint16(const std::uint8_t* bytes) { return SwapBytes(LoadUint16(bytes)); }
inline std::uint32_t LoadBigUint32(const std::uint8_t* bytes) { return SwapBytes(LoadUint32(bytes)); }
inline std::uint64_t LoadBigUint64(const std::uint8_t* bytes) { return SwapBytes(LoadUint64(bytes)); }

inline void StoreBigUint32(std::uint8_t* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

}  // namespace tarvel
