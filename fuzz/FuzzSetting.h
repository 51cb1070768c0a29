#pragma once

#include <cstdint>

namespace tarvel::fuzz {

// The first byte of every input sets up its batch; the rest of the input is the source.
constexpr std::uint8_t ThresholdBits = 0x07;  // which of the fuzzer's thresholds
constexpr std::uint8_t ReplaceBit = 0x08;     // the result replaces its source
constexpr std::uint8_t AnyWavBit = 0x10;      // the source is read by the rules that take any PCM WAV
constexpr std::uint8_t CutBit = 0x20;         // a second byte sets the cut's durations
constexpr std::uint8_t LevelBit = 0x40;       // a further byte sets the level and the threshold's base

// The second byte, with CutBit: two bits for each margin and three for the shortest sound, each an index
// into its table of milliseconds.
constexpr std::uint32_t KeepMs[] = {0, 1, 5, 60000};
constexpr std::uint32_t MinSoundMs[] = {0, 1, 2, 5, 10, 25, 30, 60000};

inline std::uint32_t KeepStartMsOf(std::uint8_t cut) { return KeepMs[cut & 0x03]; }
inline std::uint32_t KeepEndMsOf(std::uint8_t cut) { return KeepMs[(cut >> 2) & 0x03]; }
inline std::uint32_t MinSoundMsOf(std::uint8_t cut) { return MinSoundMs[(cut >> 4) & 0x07]; }

// The level byte, with LevelBit: two bits for the measure (the peak, or a window of 1, 20 or 1000 ms), two
// for the threshold's base (as given, below the loudest level, above the floor, or automatic) and three for
// its dB.
constexpr std::uint32_t WindowMs[] = {0, 1, 20, 1000};
constexpr double RelativeDb[] = {0, 6, 12.5, 20, 30, 40, 60, 96.3};

inline std::uint32_t WindowMsOf(std::uint8_t level) { return WindowMs[level & 0x03]; }
inline int BaseOf(std::uint8_t level) { return (level >> 2) & 0x03; }
inline double RelativeDbOf(std::uint8_t level) { return RelativeDb[(level >> 4) & 0x07]; }

}  // namespace tarvel::fuzz
