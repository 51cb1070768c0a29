#include "CutRules.h"

#include <algorithm>

namespace tarvel {

namespace {

// Loud frames closer together than this belong to one burst, so that the quiet moments inside a click or a
// word do not split it.
constexpr std::uint32_t BurstGapMs = 20;

}  // namespace

std::uint64_t FramesIn(std::uint32_t ms, std::uint32_t rate) {
  return (std::uint64_t{ms} * rate + 500) / 1000;
}

CutFrames CutFramesAt(const CutDurations& durations, std::uint32_t rate) {
  return {FramesIn(durations.keepStartMs, rate), FramesIn(durations.keepEndMs, rate),
          FramesIn(durations.minSoundMs, rate), std::max<std::uint64_t>(1, FramesIn(BurstGapMs, rate))};
}

}  // namespace tarvel
