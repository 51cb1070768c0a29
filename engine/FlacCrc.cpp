#include "FlacCrc.h"

#include <array>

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

std::uint16_t FlacCrc16(const std::uint8_t* bytes, std::size_t size, std::uint16_t crc) {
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
