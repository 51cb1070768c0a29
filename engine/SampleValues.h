/*
 * Decodes one stored sample of each format, signed 8, 16, 24 and 32-bit integers in little or big
 * endian plus 32 and 64-bit floats, into an int32 or a double.
 */
#pragma once

#include <bit>
#include <cstdint>

#include "BigEndian.h"
#include "LittleEndian.h"

namespace tarvel {

// The value of one sample of each stored format, widened: integers with their sign (unsigned 8-bit ones
// less 128), floats in double precision, where x * 32768 is exact.
inline std::int32_t Value8(const std::uint8_t* sample) { return static_cast<std::int32_t>(*sample) - 128; }
// The byte is taken as two's complement: 0xFF gives -1, where Value8 gives 127.
inline std::int32_t ValueSigned8(const std::uint8_t* sample) { return static_cast<std::int8_t>(*sample); }
inline std::int32_t Value16(const std::uint8_t* sample) { return LoadInt16(sample); }
inline std::int32_t Value16Big(const std::uint8_t* sample) {
  // Casting through int16 restores the sign: bytes FF FE give 0xFFFE, which is -2.
  return static_cast<std::int16_t>(LoadBigUint16(sample));
}
inline std::int32_t Value24(const std::uint8_t* sample) { return LoadInt24(sample); }
inline std::int32_t Value24Big(const std::uint8_t* sample) {
  // The three bytes fill the top of a word so that the arithmetic shift by 8 brings the sign down:
  // bytes 80 00 00 give 0x80000000, then -8388608.
  std::uint32_t top =
      std::uint32_t{sample[2]} << 8 | std::uint32_t{sample[1]} << 16 | std::uint32_t{sample[0]} << 24;
  return static_cast<std::int32_t>(top) >> 8;
}
inline std::int32_t Value32(const std::uint8_t* sample) {
  return static_cast<std::int32_t>(LoadUint32(sample));
}
inline std::int32_t Value32Big(const std::uint8_t* sample) {
  return static_cast<std::int32_t>(LoadBigUint32(sample));
}
// Widening float to double is exact, and a NaN stays a NaN.
inline double ValueF32(const std::uint8_t* sample) { return std::bit_cast<float>(LoadUint32(sample)); }
inline double ValueF32Big(const std::uint8_t* sample) { return std::bit_cast<float>(LoadBigUint32(sample)); }
inline double ValueF64(const std::uint8_t* sample) { return std::bit_cast<double>(LoadUint64(sample)); }
inline double ValueF64Big(const std::uint8_t* sample) { return std::bit_cast<double>(LoadBigUint64(sample)); }

}  // namespace tarvel
