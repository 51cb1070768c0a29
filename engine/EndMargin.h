#pragma once

#include <cstdint>

#include "AudioLayout.h"
#include "FileThreshold.h"
#include "SampleSource.h"

namespace tarvel {

// The margin after the sound that follows the take (`--keep-end=auto`). A word's decay sinks from its
// loudest level into the noise at a rate of its own; the nearer the threshold lies to the loudest level,
// the more of that decay lies under the threshold, where no level test sees it, and the longer the margin
// that keeps it. So the margin is FollowingMarginBaseMs where the threshold lies at least
// FollowingMarginDepthDb below the loudest level, and FollowingMarginMsPerDb longer for each dB that it
// lies nearer, up to the whole depth.
inline constexpr std::uint32_t FollowingMarginBaseMs = 150;
inline constexpr double FollowingMarginDepthDb = 30;
inline constexpr double FollowingMarginMsPerDb = 8;

// The margin in whole milliseconds for a loudest level and a threshold on the 16-bit scale. A threshold of
// 0 or below lies infinitely far below any level; a loudest level of 0 lies under any threshold above 0.
std::uint32_t FollowingEndMarginMs(double loudestLevel, std::int32_t threshold);

// The margin of one file, whose threshold is resolved: from the loudest level of its first and last 10 s
// in its measure, which the automatic threshold has measured already and any other is measured for here.
// The plan records the level and the margin in `threshold`.
std::uint32_t EndMarginOf(SampleSource& source, const AudioLayout& layout, FileThreshold& threshold);

}  // namespace tarvel
