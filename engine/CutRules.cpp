#include "CutRules.h"

#include <algorithm>

namespace tarvel {

namespace {

// Loud frames closer together than this belong to one burst, so that the quiet moments inside a click or a
// word do not split it.
constexpr std::uint32_t BurstGapMs = 20;

// A cut moves at most this far to reach a zero crossing, so that it never leaves more than a few cycles of
// the lowest hum.
constexpr std::uint32_t CrossingReachMs = 10;

}  // namespace

std::uint64_t FramesIn(std::uint32_t ms, std::uint32_t rate) {
  return (std::uint64_t{ms} * rate + 500) / 1000;
}

CutFrames CutFramesAt(const CutDurations& durations, std::uint32_t rate) {
  return {FramesIn(durations.keepStartMs, rate), FramesIn(durations.keepEndMs, rate),
          FramesIn(durations.minSoundMs, rate), std::max<std::uint64_t>(1, FramesIn(BurstGapMs, rate))};
}

std::uint64_t WindowFrames(const LevelRule& level, std::uint32_t rate) {
  return std::max<std::uint64_t>(1, FramesIn(level.windowMs, rate));
}

std::uint64_t CrossingReach(std::uint32_t rate) { return FramesIn(CrossingReachMs, rate); }

std::string LevelName(const LevelRule& level) {
  return level.measure == LevelMeasure::Peak ? "peak" : "rms:" + std::to_string(level.windowMs);
}

}  // namespace tarvel
