#include "G711.h"

namespace tarvel {

namespace {

// Mu-law adds this bias before it compresses, and takes it off again when it expands.
constexpr int MuLawBias = 0x84;

// A-law inverts every other bit, so that silence on a line is not a run of zero bits.
constexpr std::uint8_t ALawInversion = 0x55;

}  // namespace

std::int16_t DecodeMuLaw(std::uint8_t byte) {
  int inverted = ~byte & 0xFF;
  int exponent = (inverted >> 4) & 0x07;
  int magnitude = ((((inverted & 0x0F) << 3) + MuLawBias) << exponent) - MuLawBias;
  return static_cast<std::int16_t>(inverted & 0x80 ? -magnitude : magnitude);
}

std::int16_t DecodeALaw(std::uint8_t byte) {
  int bits = byte ^ ALawInversion;
  int segment = (bits >> 4) & 0x07;
  int magnitude = ((bits & 0x0F) << 4) + 8;
  if (segment > 0) magnitude = (magnitude + 0x100) << (segment - 1);
  return static_cast<std::int16_t>(bits & 0x80 ? magnitude : -magnitude);
}

}  // namespace tarvel
