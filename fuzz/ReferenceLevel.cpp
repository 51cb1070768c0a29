/*
 * Measures signal level for the reference cut: per channel, either the standard deviation over a
 * window centred on each frame or the absolute peak. Both are put on the 16-bit scale by dividing
 * the stored values by 65536. WindowLoudness marks frames loud using exact integer variance.
 * FloorOf, LoudestOfEnds and ThresholdFor turn levels into a threshold, and FollowingKeepEndMs
 * turns them into an end margin. A NaN sample makes any window that holds it count as loud or as
 * infinitely high.
 */
#include "ReferenceLevel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvel::fuzz {

namespace {

// One step on the 16-bit scale, in stored units.
constexpr double StepUnits = 65536.0;

struct Span {
  std::uint64_t lo;
  std::uint64_t hi;
};

Span WindowSpan(std::uint64_t frame, std::uint64_t window, std::uint64_t frames) {
  // Centres the window on the frame and clips it to the file: a window of 5 at frame 1 of 100
  // gives lo -1, clipped to 0, and hi 4.
  std::int64_t lo = static_cast<std::int64_t>(frame) - static_cast<std::int64_t>(window / 2);
  std::int64_t hi = lo + static_cast<std::int64_t>(window);
  return {static_cast<std::uint64_t>(std::max<std::int64_t>(0, lo)),
          static_cast<std::uint64_t>(std::min<std::int64_t>(static_cast<std::int64_t>(frames), hi))};
}

// n^2 times the variance of one channel over [lo, hi), exactly; or nothing with a NaN among them.
bool Spread(const Samples& data, std::uint64_t channel, Span span, unsigned __int128& spread) {
  __int128 sum = 0;
  __int128 squares = 0;
  for (std::uint64_t f = span.lo; f < span.hi; ++f) {
    const Sample& s = data.values[f * data.channels + channel];
    if (s.nan) return false;
    sum += s.value;
    squares += static_cast<__int128>(s.value) * s.value;
  }
  __int128 n = static_cast<__int128>(span.hi - span.lo);
  // n * Σx² - (Σx)² equals n² times the population variance and keeps the whole sum in integers.
  spread = static_cast<unsigned __int128>(n * squares - sum * sum);
  return true;
}

// The level of one channel over a span on the 16-bit scale.
double DeviationOf(const Samples& data, std::uint64_t channel, Span span) {
  unsigned __int128 spread = 0;
  if (!Spread(data, channel, span, spread)) return std::numeric_limits<double>::infinity();
  // sqrt(n² var) / n is the standard deviation; dividing it by 65536 puts it on the 16-bit scale.
  return std::sqrt(static_cast<double>(spread)) / (static_cast<double>(span.hi - span.lo) * StepUnits);
}

double PeakOf(const Samples& data, std::uint64_t channel, Span span) {
  double largest = 0;
  for (std::uint64_t f = span.lo; f < span.hi; ++f) {
    const Sample& s = data.values[f * data.channels + channel];
    if (s.nan) return std::numeric_limits<double>::infinity();
    largest = std::max(largest, std::abs(static_cast<double>(s.value)) / StepUnits);
  }
  return largest;
}

double LevelOver(const Samples& data, Span span, bool rms) {
  double level = 0;
  for (std::uint64_t c = 0; c < data.channels; ++c) {
    level = std::max(level, rms ? DeviationOf(data, c, span) : PeakOf(data, c, span));
  }
  return level;
}

std::uint64_t FramesIn(std::uint64_t ms, std::uint64_t rate) { return (ms * rate + 500) / 1000; }

// The noise floor: the level of blocks on the first and the last 3 s (the whole file when that is no more
// than 6 s), blocks of the window, or of 20 ms for the peak; digital silence left out; the level that a
// fiftieth of them lie at or below, and no higher than -40 dBFS.
double FloorOf(const Samples& data, std::uint64_t rate, const LevelSetting& setting) {
  std::uint64_t block =
      setting.rms ? WindowOf(setting.windowMs, rate) : std::max<std::uint64_t>(1, FramesIn(20, rate));
  // The end region is a whole number of blocks and at least one block: at 48000 Hz with 50 ms RMS
  // windows, the block is 2400 frames and the end is 144000 frames.
  std::uint64_t end = std::max(block, FramesIn(3000, rate) / block * block);
  std::uint64_t frames = data.Frames();
  std::vector<Span> regions;
  if (frames <= 2 * end) {
    regions.push_back({0, frames});
  } else {
    regions.push_back({0, end});
    regions.push_back({frames - end, frames});
  }
  std::vector<double> levels;
  for (const Span& region : regions) {
    for (std::uint64_t at = region.lo; at < region.hi; at += block) {
      double level = LevelOver(data, {at, std::min(region.hi, at + block)}, setting.rms);
      if (level > 0) levels.push_back(level);
    }
  }
  if (levels.empty()) return 0;
  std::sort(levels.begin(), levels.end());
  // The 2nd percentile by index: with 101 nonzero levels, the index is 0.02 * 100 = 2.
  double floor = levels[static_cast<std::size_t>(0.02 * static_cast<double>(levels.size() - 1))];
  // -40 dBFS is 32768 * 0.01 = 327.68.
  return std::min(floor, 32768.0 * std::pow(10.0, -40.0 / 20.0));
}

std::int32_t Rounded(double amplitude) {
  // Rounds to the nearest unit and clamps to 0..32768, so an infinite level from a NaN gives
  // 32768.
  return static_cast<std::int32_t>(std::clamp<double>(std::round(amplitude), 0, 32768));
}

}  // namespace

// Copies frames first through first + count - 1 with all their channels; the range must lie within
// the samples.
Samples Samples::Part(std::uint64_t first, std::uint64_t count) const {
  Samples part;
  part.channels = channels;
  part.values.assign(values.begin() + static_cast<std::ptrdiff_t>(first * channels),
                     values.begin() + static_cast<std::ptrdiff_t>((first + count) * channels));
  return part;
}

std::uint64_t WindowOf(std::uint32_t ms, std::uint64_t rate) {
  return std::max<std::uint64_t>(1, FramesIn(ms, rate));
}

std::vector<bool> WindowLoudness(const Samples& data, std::int32_t threshold, std::uint64_t window) {
  std::vector<bool> loud;
  const std::uint64_t frames = data.Frames();
  for (std::uint64_t i = 0; i < frames; ++i) {
    Span span = WindowSpan(i, window, frames);
    // A negative threshold makes every frame loud without any computing, so the threshold is never
    // cast to unsigned below.
    bool frameLoud = threshold < 0;
    for (std::uint64_t c = 0; c < data.channels && !frameLoud; ++c) {
      unsigned __int128 spread = 0;
      if (!Spread(data, c, span, spread)) {
        frameLoud = true;
        continue;
      }
      // Loud when the deviation exceeds T: spread / n^2 > (T * 65536)^2.
      unsigned __int128 n = span.hi - span.lo;
      unsigned __int128 limit = static_cast<unsigned __int128>(threshold) * 65536;
      frameLoud = spread > limit * limit * n * n;
    }
    loud.push_back(frameLoud);
  }
  return loud;
}

double LoudestOfEnds(const Samples& data, std::uint64_t rate, const LevelSetting& setting) {
  std::uint64_t frames = data.Frames();
  std::uint64_t end = FramesIn(10000, rate);
  std::uint64_t window = setting.rms ? WindowOf(setting.windowMs, rate) : 1;
  double loudest = 0;
  for (std::uint64_t i = 0; i < frames; ++i) {
    // Only the first and the last 10 s are scanned, unless the file is no longer than 20 s, in
    // which case every frame is.
    if (frames > 2 * end && i >= end && i < frames - end) continue;
    Span span = setting.rms ? WindowSpan(i, window, frames) : Span{i, i + 1};
    loudest = std::max(loudest, LevelOver(data, span, setting.rms));
  }
  return loudest;
}

std::uint32_t FollowingKeepEndMs(const Samples& data, std::uint64_t rate, const LevelSetting& setting,
                                 std::int32_t threshold) {
  // Without a positive threshold the log ratio below has no meaning, so the shortest margin is
  // used.
  if (threshold <= 0) return 150;
  double loudest = LoudestOfEnds(data, rate, setting);
  // nearer is how many dB the loudest level sits below a point 30 dB above the threshold, held to
  // 0..30, so the margin runs from 150 to 390 ms. Example: a loudest level ten times the threshold
  // is 20 dB above it, so nearer is 10 and the margin is 230 ms; silence gives 390.
  double nearer = loudest <= 0 ? 30 : 30 - 20.0 * std::log10(loudest / threshold);
  return static_cast<std::uint32_t>(std::lround(150 + 8 * std::min(30.0, std::max(0.0, nearer))));
}

std::int32_t ThresholdFor(const Samples& data, std::uint64_t rate, const LevelSetting& setting,
                          std::int32_t given) {
  switch (setting.base) {
    case Base::Given:
      return given;
    // BelowPeak scans every frame, not only the ends, and lowers the loudest level by `decibels`.
    case Base::BelowPeak: {
      double loudest = 0;
      std::uint64_t window = setting.rms ? WindowOf(setting.windowMs, rate) : 1;
      for (std::uint64_t i = 0; i < data.Frames(); ++i) {
        Span span = setting.rms ? WindowSpan(i, window, data.Frames()) : Span{i, i + 1};
        loudest = std::max(loudest, LevelOver(data, span, setting.rms));
      }
      return Rounded(loudest * std::pow(10.0, -setting.decibels / 20.0));
    }
    case Base::AboveFloor:
      break;
    case Base::Auto:
      // The higher of 4 dB over the floor and 33 dB under the loudest level of the first and the last
      // 10 s, and at least -84 dBFS.
      return Rounded(std::max({FloorOf(data, rate, setting) * std::pow(10.0, 4.0 / 20.0),
                               LoudestOfEnds(data, rate, setting) * std::pow(10.0, -33.0 / 20.0),
                               32768.0 * std::pow(10.0, -84.0 / 20.0)}));
  }
  // AboveFloor ends up here: the floor raised by `decibels`.
  return Rounded(FloorOf(data, rate, setting) * std::pow(10.0, setting.decibels / 20.0));
}

}  // namespace tarvel::fuzz
