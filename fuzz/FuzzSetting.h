#pragma once

#include <cstdint>

namespace tarvel::fuzz {

// The first byte of every input sets up its batch; the rest of the input is the source.
constexpr std::uint8_t ThresholdBits = 0x07;  // which of the fuzzer's thresholds
constexpr std::uint8_t ReplaceBit = 0x08;     // the result replaces its source
constexpr std::uint8_t AnyWavBit = 0x10;      // the source is read by the rules that take any PCM WAV

}  // namespace tarvel::fuzz
