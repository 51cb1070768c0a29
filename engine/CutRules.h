#pragma once

#include <cstdint>

namespace tarvel {

// The three durations that move the cut away from the first and the last loud frame, in milliseconds; all
// 0 puts the cut exactly there.
struct CutDurations {
  std::uint32_t keepStartMs = 0;  // silence kept in front of the sound
  std::uint32_t keepEndMs = 0;    // silence kept after it
  std::uint32_t minSoundMs = 0;   // bursts of sound shorter than this, before or after it, are clicks
};

// Where the cut of one file falls: read from the front end once per file.
struct CutRules {
  std::int32_t SilenceThreshold = 0;
  CutDurations durations;
};

// The durations counted in frames at a file's own rate.
struct CutFrames {
  std::uint64_t keepStart = 0;
  std::uint64_t keepEnd = 0;
  std::uint64_t minSound = 0;  // 0 or 1: every loud frame is sound
  std::uint64_t maxGap = 1;    // the most by which one loud frame of a burst may follow the one before
};

// `ms` milliseconds at `rate` frames a second, rounded to the nearest frame; 0 at a rate of 0.
std::uint64_t FramesIn(std::uint32_t ms, std::uint32_t rate);

CutFrames CutFramesAt(const CutDurations& durations, std::uint32_t rate);

}  // namespace tarvel
