#pragma once

#include <cstdint>

namespace tarvel::fuzz {

// The first byte of every input sets up its batch; the rest of the input is the source.
constexpr std::uint8_t ThresholdBits = 0x07;  // which of the fuzzer's thresholds
constexpr std::uint8_t ReplaceBit = 0x08;     // the result replaces its source
constexpr std::uint8_t AnyWavBit = 0x10;      // the source is read by the rules that take any PCM WAV
constexpr std::uint8_t CutBit = 0x20;         // a second byte sets the cut's durations
constexpr std::uint8_t LevelBit = 0x40;       // a further byte sets the level and the threshold's base
constexpr std::uint8_t StructuredBit = 0x80;  // the rest describes the source's stretches (see below)

// The second byte, with CutBit: two bits for each margin and three for the shortest sound, each an index
// into its table of milliseconds; the top bit makes the end's margin follow the take instead.
constexpr std::uint32_t KeepMs[] = {0, 1, 5, 60000};
constexpr std::uint32_t MinSoundMs[] = {0, 1, 2, 5, 10, 25, 30, 60000};
constexpr std::uint8_t EndMarginFollowsBit = 0x80;

inline std::uint32_t KeepStartMsOf(std::uint8_t cut) { return KeepMs[cut & 0x03]; }
inline std::uint32_t KeepEndMsOf(std::uint8_t cut) { return KeepMs[(cut >> 2) & 0x03]; }
inline std::uint32_t MinSoundMsOf(std::uint8_t cut) { return MinSoundMs[(cut >> 4) & 0x07]; }
inline bool EndMarginFollowsOf(std::uint8_t cut) { return (cut & EndMarginFollowsBit) != 0; }

// The level byte, with LevelBit: two bits for the measure (the peak, or a window of 1, 20 or 1000 ms), two
// for the threshold's base (as given, below the loudest level, above the floor, or automatic) and three for
// its dB.
constexpr std::uint32_t WindowMs[] = {0, 1, 20, 1000};
constexpr double RelativeDb[] = {0, 6, 12.5, 20, 30, 40, 60, 96.3};

inline std::uint32_t WindowMsOf(std::uint8_t level) { return WindowMs[level & 0x03]; }
inline int BaseOf(std::uint8_t level) { return (level >> 2) & 0x03; }
inline double RelativeDbOf(std::uint8_t level) { return RelativeDb[(level >> 4) & 0x07]; }

// With StructuredBit, the bytes after the setting describe a canonical stereo 16-bit source instead of
// being one, so that its levels are the input's to pick: random bytes seldom hold a stretch whose level
// lies between two thresholds that a rule chooses from, such as just over a floor or just under the
// loudest level. The first byte picks the rate; then each pair of bytes is one stretch, the first its
// length in frames, the second its level in half dB below full scale (255 is silence). A stretch's frames
// alternate between +A and -A on both channels, so that its level is A by either measure.
constexpr std::uint32_t StructuredRates[] = {1000, 2000, 4000, 8000};
constexpr std::size_t MaxStretches = 8;

inline std::uint32_t StructuredRateOf(std::uint8_t rate) { return StructuredRates[rate & 0x03]; }
inline std::uint32_t StretchFramesOf(std::uint8_t length) { return 2 * (std::uint32_t{length} + 1); }
inline double StretchDbOf(std::uint8_t level) { return -level / 2.0; }

}  // namespace tarvel::fuzz
