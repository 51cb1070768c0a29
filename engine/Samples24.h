#pragma once

#include <cstdint>

#include "BigEndian.h"
#include "LittleEndian.h"

namespace tarvel {

// Four 24-bit samples fill three 32-bit words. Each sample, moved to the top of a word by shifts alone, is
// its value times 256: so loops over 24-bit samples load whole words and vectorise, where loads of three
// bytes each do not.
struct FourSamples24 {
  std::int32_t a, b, c, d;
};

inline constexpr std::size_t BytesOfFourSamples24 = 12;

[[gnu::always_inline]] inline FourSamples24 TopAligned24(const std::uint8_t* bytes) {
  std::uint32_t a = LoadUint32(bytes);
  std::uint32_t b = LoadUint32(bytes + 4);
  std::uint32_t c = LoadUint32(bytes + 8);
  return {static_cast<std::int32_t>(a << 8), static_cast<std::int32_t>(((a >> 16) & 0xFF00u) | (b << 16)),
          static_cast<std::int32_t>(((b >> 8) & 0xFFFF00u) | (c << 24)),
          static_cast<std::int32_t>(c & 0xFFFFFF00u)};
}

// The same for big-endian samples: the words are loaded big-endian, so the first sample fills the top of
// the first word.
[[gnu::always_inline]] inline FourSamples24 TopAligned24Big(const std::uint8_t* bytes) {
  std::uint32_t a = LoadBigUint32(bytes);
  std::uint32_t b = LoadBigUint32(bytes + 4);
  std::uint32_t c = LoadBigUint32(bytes + 8);
  return {static_cast<std::int32_t>(a & 0xFFFFFF00u),
          static_cast<std::int32_t>((a << 24) | ((b >> 8) & 0xFFFF00u)),
          static_cast<std::int32_t>((b << 16) | ((c >> 16) & 0xFF00u)), static_cast<std::int32_t>(c << 8)};
}

}  // namespace tarvel
