#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarvel {

// The three durations that move the cut away from the first and the last loud frame, in milliseconds; all
// 0 puts the cut exactly there.
struct CutDurations {
  std::uint32_t keepStartMs = 0;  // silence kept in front of the sound
  std::uint32_t keepEndMs = 0;    // silence kept after it
  std::uint32_t minSoundMs = 0;   // bursts of sound shorter than this, before or after it, are clicks
};

// How the level of a frame is measured: the magnitude of each sample, or the population standard
// deviation of each channel over a window of `windowMs` around the frame, which no constant value reaches.
enum class LevelMeasure { Peak, Rms };

inline constexpr std::uint32_t DefaultWindowMs = 20;
inline constexpr std::uint32_t MaxWindowMs = 1000;

struct LevelRule {
  LevelMeasure measure = LevelMeasure::Peak;
  std::uint32_t windowMs = DefaultWindowMs;

  bool operator==(const LevelRule&) const = default;
};

// Where the threshold comes from: the amplitude as given, `decibels` below the file's loudest level,
// `decibels` above its noise floor, or the program's own rule for unknown recordings.
enum class ThresholdBase { Given, BelowPeak, AboveFloor, Auto };

struct ThresholdRule {
  ThresholdBase base = ThresholdBase::Given;
  double decibels = 0;
};

// Which ends of the sound are cut; the other keeps everything.
enum class CutEnds { Both, StartOnly, EndOnly };

inline constexpr double MaxBackOffDb = 60;

// The rules that move the cut besides the threshold and the durations, each off by default. A level or
// back-off left unset is peak and 0 dB, or the choice of the automatic threshold.
struct CutOptions {
  ThresholdRule threshold;
  std::optional<LevelRule> level;
  std::optional<double> backOffDb;
  bool zeroCross = false;
  CutEnds ends = CutEnds::Both;
  bool endMarginFollows = false;  // the margin after the sound follows the take, in place of keepEndMs
};

// Where the cut of one file falls: read from the front end once per file.
struct CutRules {
  std::int32_t SilenceThreshold = 0;
  CutDurations durations;
  CutOptions options = {};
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

// The frames of the level's window at `rate`: at least 1, which no sample value makes loud.
std::uint64_t WindowFrames(const LevelRule& level, std::uint32_t rate);

// How far a cut may move to reach a zero crossing: 10 ms, in frames.
std::uint64_t CrossingReach(std::uint32_t rate);

// The level as a report names it: "peak" or "rms:MS".
std::string LevelName(const LevelRule& level);

}  // namespace tarvel
