#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarvel {

// Every field and sample on disk is little-endian. The loads are plain memory loads where the machine is
// little-endian too, so that loops over samples vectorise.
template <typename Unsigned>
Unsigned LoadLittleEndian(const std::uint8_t* bytes) {
  Unsigned value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::big) {
    Unsigned swapped = 0;
    for (std::size_t i = 0; i < sizeof value; ++i, value >>= 8) swapped = (swapped << 8) | (value & 0xFF);
    value = swapped;
  }
  return value;
}

inline std::uint16_t LoadUint16(const std::uint8_t* bytes) { return LoadLittleEndian<std::uint16_t>(bytes); }
inline std::uint32_t LoadUint32(const std::uint8_t* bytes) { return LoadLittleEndian<std::uint32_t>(bytes); }
inline std::uint64_t LoadUint64(const std::uint8_t* bytes) { return LoadLittleEndian<std::uint64_t>(bytes); }

inline std::int16_t LoadInt16(const std::uint8_t* bytes) {
  return static_cast<std::int16_t>(LoadUint16(bytes));
}

// A 24-bit sample, widened with its sign.
inline std::int32_t LoadInt24(const std::uint8_t* bytes) {
  std::uint32_t top =
      std::uint32_t{bytes[0]} << 8 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 24;
  return static_cast<std::int32_t>(top) >> 8;
}

inline void StoreUint32(std::uint8_t* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void StoreUint64(std::uint8_t* bytes, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace tarvel
