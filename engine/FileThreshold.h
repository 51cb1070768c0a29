#pragma once

#include <cstdint>
#include <optional>

#include "AudioLayout.h"
#include "CutRules.h"
#include "File.h"

namespace tarvel {

// What the level and the threshold of one file came to before its scans, as its plan records them: the
// one amplitude that the scans use, as if it had been given as the threshold.
struct FileThreshold {
  std::int32_t threshold = 0;
  LevelRule level;
  double backOffDb = 0;
  bool followsFile = false;          // the threshold was taken from the file's own levels
  std::optional<double> peakLevel;   // the loudest level in the file's measure, where it was measured
  std::optional<double> floorLevel;  // the noise floor, where one was found
  bool levelChosen = false;          // the level and the back-off as the automatic threshold chose them
  bool backOffChosen = false;
  std::optional<double> loudestOfEnds;       // the loudest level of the first and last 10 s, where measured
  std::optional<std::uint32_t> endMarginMs;  // the margin after the sound, where it followed the take
  // The loudest level of every frame lies at or below the threshold: the file holds no sound, and its
  // scans are not run.
  bool holdsNoSound = false;
};

// The noise floor of a file in its measure, on the 16-bit scale: measured on its first and last seconds
// only, where the silence to cut lies. Nothing when those hold no level above 0.
std::optional<double> NoiseFloor(SampleSource& source, const AudioLayout& layout, const LevelRule& level);

// The loudest level of every frame of a file in its measure, which reads the whole of it.
double LoudestLevel(SampleSource& source, const AudioLayout& layout, const LevelRule& level);

// The same over the first and the last 10 s of a file only (the whole of one of 20 s or less).
double LoudestLevelOfEnds(SampleSource& source, const AudioLayout& layout, const LevelRule& level);

// Resolves the threshold of `cut` for one file: as given, or from the file's levels.
FileThreshold ResolveThreshold(SampleSource& source, const AudioLayout& layout, const CutRules& cut);

// A level on the 16-bit scale in dBFS; nothing for 0, which has none.
std::optional<double> LevelInDecibels(std::optional<double> level);

}  // namespace tarvel
