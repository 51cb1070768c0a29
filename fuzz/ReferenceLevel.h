#pragma once

#include <cstdint>
#include <vector>

namespace tarvel::fuzz {

// A sample counted in 1/65536 steps of the 16-bit scale, whatever its format; floats held to full scale.
struct Sample {
  std::int64_t value = 0;
  bool nan = false;
};

// The samples of whole frames, interleaved.
struct Samples {
  std::vector<Sample> values;
  std::uint64_t channels = 2;

  std::uint64_t Frames() const { return channels == 0 ? 0 : values.size() / channels; }
  Samples Part(std::uint64_t first, std::uint64_t count) const;
};

// How the fuzzer set the level and the threshold: the peak or a window of `windowMs`, and the threshold as
// given, `decibels` below the loudest level or above the noise floor, or the automatic one.
enum class Base { Given, BelowPeak, AboveFloor, Auto };

struct LevelSetting {
  bool rms = false;
  std::uint32_t windowMs = 20;
  Base base = Base::Given;
  double decibels = 0;
};

// Whether each frame is loud by the windowed measure: each channel's population standard deviation over
// the frames from i - N/2 to i - N/2 + N - 1 that the data holds, above the threshold. Worked out frame by
// frame from the window's own samples.
std::vector<bool> WindowLoudness(const Samples& data, std::int32_t threshold, std::uint64_t window);

// The frames of a window of `ms` at `rate`, at least 1.
std::uint64_t WindowOf(std::uint32_t ms, std::uint64_t rate);

// The loudest level of the first and the last 10 s of the file (all of it where it lasts 20 s or less), by
// the setting's measure.
double LoudestOfEnds(const Samples& data, std::uint64_t rate, const LevelSetting& setting);

// The end's margin that follows the take, in ms: 150 where the threshold lies 30 dB or more below the
// loudest level of the ends, 8 more for each dB nearer, and no more than the 30 dB give.
std::uint32_t FollowingKeepEndMs(const Samples& data, std::uint64_t rate, const LevelSetting& setting,
                                 std::int32_t threshold);

// The threshold that the setting gives the file, from its samples, or `given`.
std::int32_t ThresholdFor(const Samples& data, std::uint64_t rate, const LevelSetting& setting,
                          std::int32_t given);

}  // namespace tarvel::fuzz
