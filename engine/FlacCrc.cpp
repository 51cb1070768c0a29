#include "FlacCrc.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tarvel {

namespace {

constexpr std::uint8_t Crc8Polynomial = 0x07;
constexpr std::uint16_t Crc16Polynomial = 0x8005;
constexpr std::size_t Slices = 8;

constexpr std::array<std::uint8_t, 256> MakeCrc8Table() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80) ? ((crc << 1) ^ Crc8Polynomial) : (crc << 1);
    table[byte] = static_cast<std::uint8_t>(crc);
  }
  return table;
}

// Table k holds the CRC of a byte followed by k zero bytes, so that the eight bytes of a step are looked
// up at once, each in the table of the bytes that follow it in the step.
using Crc16Tables = std::array<std::array<std::uint16_t, 256>, Slices>;

constexpr Crc16Tables MakeCrc16Tables() {
  Crc16Tables tables{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned crc = byte << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? ((crc << 1) ^ Crc16Polynomial) : (crc << 1);
    tables[0][byte] = static_cast<std::uint16_t>(crc);
  }
  for (std::size_t k = 1; k < Slices; ++k) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      std::uint16_t previous = tables[k - 1][byte];
      tables[k][byte] = static_cast<std::uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
    }
  }
  return tables;
}

constexpr std::array<std::uint8_t, 256> Crc8Table = MakeCrc8Table();
constexpr Crc16Tables Crc16Table = MakeCrc16Tables();

std::uint16_t Crc16Step(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>((crc << 8) ^ Crc16Table[0][(crc >> 8) ^ byte]);
}

// The product of two polynomials of degree below 16 modulo the CRC-16 polynomial.
std::uint16_t MultiplyModulo(std::uint16_t a, std::uint16_t b) {
  std::uint32_t product = 0;
  for (int bit = 15; bit >= 0; --bit) {
    product <<= 1;
    if (product & 0x10000) product ^= 0x10000 | Crc16Polynomial;
    if ((b >> bit) & 1) product ^= a;
  }
  return static_cast<std::uint16_t>(product);
}

}  // namespace

std::uint8_t FlacCrc8(const std::uint8_t* bytes, std::size_t size, std::uint8_t crc) {
  for (std::size_t i = 0; i < size; ++i) crc = Crc8Table[crc ^ bytes[i]];
  return crc;
}

std::uint16_t FlacCrc16Bytewise(const std::uint8_t* bytes, std::size_t size, std::uint16_t crc) {
  for (std::size_t i = 0; i < size; ++i) crc = Crc16Step(crc, bytes[i]);
  return crc;
}

std::uint16_t FlacCrc16Sliced(const std::uint8_t* bytes, std::size_t size, std::uint16_t crc) {
  const auto& t = Crc16Table;
  std::size_t i = 0;
  for (; i + Slices <= size; i += Slices) {
    const std::uint8_t* b = bytes + i;
    crc = static_cast<std::uint16_t>(t[7][b[0] ^ (crc >> 8)] ^ t[6][b[1] ^ (crc & 0xFF)] ^ t[5][b[2]] ^
                                     t[4][b[3]] ^ t[3][b[4]] ^ t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]]);
  }
  for (; i < size; ++i) crc = Crc16Step(crc, bytes[i]);
  return crc;
}

#if defined(__x86_64__)

namespace {

// x^power modulo the CRC-16 polynomial, by shifting.
constexpr std::uint64_t PowerModulo(unsigned power) {
  std::uint32_t remainder = 1;
  for (unsigned i = 0; i < power; ++i) {
    remainder <<= 1;
    if (remainder & 0x10000) remainder ^= 0x10000 | Crc16Polynomial;
  }
  return remainder;
}

// A block of 128 bits shifted past `bits` more is its upper half times x^(bits + 64) and its lower half
// times x^bits: the CRC of the message is unchanged where both are taken modulo the polynomial.
struct Fold {
  std::uint64_t upper;
  std::uint64_t lower;
};
constexpr std::size_t FoldBytes = 16;
constexpr std::size_t Lanes = 4;  // blocks folded side by side, each past the other lanes' blocks
constexpr Fold PastOneBlock{PowerModulo(192), PowerModulo(128)};
constexpr Fold PastLanes{PowerModulo(64 + 8 * FoldBytes * Lanes), PowerModulo(8 * FoldBytes * Lanes)};

// The order of a block's bytes turned around, so that its first byte is its highest.
__attribute__((target("pclmul,ssse3"))) __m128i Reversed(__m128i block) {
  const __m128i order = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return _mm_shuffle_epi8(block, order);
}

// The 16 bytes at `bytes` as one polynomial of degree below 128, the first byte's top bit highest.
__attribute__((target("pclmul,ssse3"))) __m128i LoadBlock(const std::uint8_t* bytes) {
  return Reversed(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

// `block` shifted by a fold and reduced, with `next` added.
__attribute__((target("pclmul,ssse3"))) __m128i Folded(__m128i block, const Fold& fold, __m128i next) {
  const __m128i constants =
      _mm_set_epi64x(static_cast<long long>(fold.upper), static_cast<long long>(fold.lower));
  __m128i upper = _mm_clmulepi64_si128(block, constants, 0x11);
  __m128i lower = _mm_clmulepi64_si128(block, constants, 0x00);
  return _mm_xor_si128(_mm_xor_si128(upper, lower), next);
}

// Folds the message with carry-less products into one block that leaves the same remainder, whose CRC the
// tables then take, with the bytes after the last whole block: four lanes at a time while the message
// lasts, since each product waits for the one before it in its lane, then a block at a time.
__attribute__((target("pclmul,ssse3"))) std::uint16_t FlacCrc16Folded(const std::uint8_t* bytes,
                                                                      std::size_t size, std::uint16_t crc) {
  // A starting value is the same as that value XORed into the first two bytes with a start of 0.
  const __m128i start = _mm_set_epi64x(static_cast<long long>(std::uint64_t{crc} << 48), 0);
  constexpr std::size_t Step = FoldBytes * Lanes;
  __m128i block;
  std::size_t at = 0;
  if (size >= 2 * Step) {
    __m128i lanes[Lanes];
    for (std::size_t lane = 0; lane < Lanes; ++lane) lanes[lane] = LoadBlock(bytes + lane * FoldBytes);
    lanes[0] = _mm_xor_si128(lanes[0], start);
    for (at = Step; at + Step <= size; at += Step) {
      for (std::size_t lane = 0; lane < Lanes; ++lane)
        lanes[lane] = Folded(lanes[lane], PastLanes, LoadBlock(bytes + at + lane * FoldBytes));
    }
    block = lanes[0];
    for (std::size_t lane = 1; lane < Lanes; ++lane) block = Folded(block, PastOneBlock, lanes[lane]);
  } else {
    block = _mm_xor_si128(LoadBlock(bytes), start);
    at = FoldBytes;
  }
  for (; at + FoldBytes <= size; at += FoldBytes) block = Folded(block, PastOneBlock, LoadBlock(bytes + at));
  std::uint8_t folded[FoldBytes];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), Reversed(block));
  return FlacCrc16Sliced(bytes + at, size - at, FlacCrc16Sliced(folded, FoldBytes, 0));
}

// Below this the tables alone are as fast.
constexpr std::size_t FoldedFrom = 2 * FoldBytes;

bool CanFold() {
  static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  return supported;
}

}  // namespace

std::uint16_t FlacCrc16(const std::uint8_t* bytes, std::size_t size, std::uint16_t crc) {
  if (size >= FoldedFrom && CanFold()) return FlacCrc16Folded(bytes, size, crc);
  return FlacCrc16Sliced(bytes, size, crc);
}

#else

std::uint16_t FlacCrc16(const std::uint8_t* bytes, std::size_t size, std::uint16_t crc) {
  return FlacCrc16Sliced(bytes, size, crc);
}

#endif

// Zero bytes after the message multiply its remainder by x^8 each: the CRC times x^(8 zeros), the power
// taken by squaring.
std::uint16_t FlacCrc16AfterZeros(std::uint16_t crc, std::uint64_t zeros) {
  std::uint16_t power = 1;
  std::uint16_t square = 0x0100;  // x^8
  for (; zeros != 0; zeros >>= 1) {
    if (zeros & 1) power = MultiplyModulo(power, square);
    square = MultiplyModulo(square, square);
  }
  return MultiplyModulo(crc, power);
}

}  // namespace tarvel
