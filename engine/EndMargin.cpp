/*
 * Turns the loudest level of a file's ends and its threshold into the margin kept after the sound.
 */
#include "EndMargin.h"

#include <algorithm>
#include <cmath>

namespace tarvel {

std::uint32_t FollowingEndMarginMs(double loudestLevel, std::int32_t threshold) {
  double nearer = 0;
  if (threshold > 0) {
    // Example: a loudest level of 3000 with a threshold of 300 lies 20 dB above it, so nearer is
    // 10 and the margin is 230 ms.
    nearer = loudestLevel <= 0 ? FollowingMarginDepthDb
                               : FollowingMarginDepthDb - 20.0 * std::log10(loudestLevel / threshold);
  }
  nearer = std::clamp(nearer, 0.0, FollowingMarginDepthDb);
  return static_cast<std::uint32_t>(std::lround(FollowingMarginBaseMs + FollowingMarginMsPerDb * nearer));
}

std::uint32_t EndMarginOf(SampleSource& source, const AudioLayout& layout, FileThreshold& threshold) {
  // Measured here only when the automatic threshold left no level behind.
  if (!threshold.loudestOfEnds) threshold.loudestOfEnds = LoudestLevelOfEnds(source, layout, threshold.level);
  threshold.endMarginMs = FollowingEndMarginMs(*threshold.loudestOfEnds, threshold.threshold);
  return *threshold.endMarginMs;
}

}  // namespace tarvel
