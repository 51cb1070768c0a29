#pragma once

#include <cstdint>
#include <vector>

namespace tarvel::fuzz {

// The three cut durations in milliseconds, as the fuzzer picked them; and whether the end's margin follows
// the take instead of keepEndMs.
struct CutSetting {
  std::uint32_t keepStartMs = 0;
  std::uint32_t keepEndMs = 0;
  std::uint32_t minSoundMs = 0;
  bool keepEndFollows = false;
};

// The durations counted in frames at a rate, worked out the plain way.
struct CutCounts {
  std::uint64_t keepStart;
  std::uint64_t keepEnd;
  std::uint64_t minSound;
  std::uint64_t maxGap;
};

CutCounts CountsAt(const CutSetting& setting, std::uint64_t rate);

// Over the loudness of every frame in order: the first frame of the first burst long enough to be sound,
// or the number of frames when there is none.
std::uint64_t SoundStart(const std::vector<bool>& loud, const CutCounts& counts);

// One past the last frame of the last burst long enough to be sound, or 0. With `openAtStart`, a burst
// whose first frame lies closer to the start than the largest gap counts as sound whatever its length.
std::uint64_t SoundEnd(const std::vector<bool>& loud, const CutCounts& counts, bool openAtStart);

}  // namespace tarvel::fuzz
