/*
 * Turns a per-frame loudness list into the bounds of the sound. Bursts groups loud frames that lie
 * within maxGap of each other. SoundStart and SoundEnd then take the first and the last burst that
 * is at least minSound frames long. CountsAt converts the millisecond setting into those frame
 * counts beforehand.
 */
#include "ReferenceCut.h"

#include <algorithm>

namespace tarvel::fuzz {

namespace {

struct Burst {
  std::uint64_t first;
  std::uint64_t last;
};

// Every burst, in order: each loud frame joins the burst before it when it is at most `maxGap` frames
// after that burst's last one.
std::vector<Burst> Bursts(const std::vector<bool>& loud, std::uint64_t maxGap) {
  std::vector<Burst> bursts;
  for (std::uint64_t i = 0; i < loud.size(); ++i) {
    if (!loud[i]) continue;
    // Example with maxGap 2: loud frames 0, 2 and 5 give the bursts [0,2] and [5,5], since 2 - 0
    // <= 2 but 5 - 2 > 2.
    if (!bursts.empty() && i - bursts.back().last <= maxGap) {
      bursts.back().last = i;
    } else {
      bursts.push_back({i, i});
    }
  }
  return bursts;
}

bool IsSound(const Burst& burst, std::uint64_t minSound) { return burst.last - burst.first + 1 >= minSound; }

// Rounds to the nearest frame: 20 ms at 44100 Hz is (882000 + 500) / 1000 = 882 frames.
std::uint64_t Frames(std::uint64_t ms, std::uint64_t rate) { return (ms * rate + 500) / 1000; }

}  // namespace

CutCounts CountsAt(const CutSetting& setting, std::uint64_t rate) {
  return {Frames(setting.keepStartMs, rate), Frames(setting.keepEndMs, rate),
          Frames(setting.minSoundMs, rate), std::max<std::uint64_t>(1, Frames(20, rate))};
}

std::uint64_t SoundStart(const std::vector<bool>& loud, const CutCounts& counts) {
  for (const Burst& burst : Bursts(loud, counts.maxGap)) {
    if (IsSound(burst, counts.minSound)) return burst.first;
  }
  return loud.size();
}

std::uint64_t SoundEnd(const std::vector<bool>& loud, const CutCounts& counts, bool openAtStart) {
  std::vector<Burst> bursts = Bursts(loud, counts.maxGap);
  for (auto burst = bursts.rbegin(); burst != bursts.rend(); ++burst) {
    if (IsSound(*burst, counts.minSound) || (openAtStart && burst->first < counts.maxGap))
      return burst->last + 1;
  }
  return 0;
}

}  // namespace tarvel::fuzz
