#include "FileThreshold.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Decibels.h"
#include "FrameLevel.h"
#include "ParallelSearch.h"
#include "SamplePeak.h"
#include "WavLayout.h"

namespace tarvel {

namespace {

constexpr std::int32_t MaxThreshold = 32768;

// The noise floor is measured on this much of each end: where a take's lead-in and tail lie, and little
// enough that a long file is not read for it.
constexpr std::uint32_t FloorSecondsMs = 3000;

// It is the level that this share of the measured blocks lie at or below: near the quietest, since a floor
// too high cuts speech and one too low only keeps some noise. Blocks of digital silence (level 0) are left
// out, so that zeros in front of the room tone do not pull the floor down; a click lifts only the few
// blocks it falls in; and an end that is sound from its first frame still has the floor of the other end,
// or of the pauses between words, among its quietest blocks. Where zeros are the only silence, the
// quietest blocks are the edges of the sound, far below its body.
constexpr double FloorShare = 0.02;

// A floor above this is sound, not silence, whatever the ends hold: so a file that is loud from its first
// frame to its last is not cut by a threshold above its floor. Noise this loud is rare in a recording made
// to be kept.
constexpr double FloorCeilingDb = -40;

// The peak's blocks, where the windows of the RMS measure have no length of their own.
constexpr std::uint32_t PeakFloorBlockMs = 20;

// The automatic threshold for a batch of unknown takes: the windowed measure, which neither a DC offset nor
// the peaks of noise deceive, and the higher of two levels. Just over the floor, where the noise is far
// below the speech, the cut would keep the faint decay of a room long after the words; so the threshold
// never lies more than AutoBelowPeakDb below the loudest level. Where the noise is loud, the threshold
// follows it, only just above it, since the ends of the speech sink into it. No back-off: measured on
// batches of spoken takes (the README tells how), every lower threshold kept more decay or noise than
// speech, and margins (`-k`) keep the speech that lies under the noise better.
constexpr LevelRule AutoLevel{LevelMeasure::Rms, DefaultWindowMs};
constexpr double AutoAboveFloorDb = 4;
constexpr double AutoBelowPeakDb = 33;
constexpr double AutoBackOffDb = 0;
constexpr double AutoLowestDb = -84;  // 2 steps: dither alone is not sound

// The loudest level that the automatic threshold follows is that of the first and the last 10 s,
// the speech whose ends are cut: so a long recording is not read twice, and a loud moment in the middle
// of it does not lift the threshold over the quiet words at its ends.
constexpr std::uint32_t AutoPeakSecondsMs = 10000;

// Reads chunks of the data, each with the frames that its windows read before and after it, into buffers
// of its own: one reader for each thread that reads.
class ChunkReader {
 public:
  ChunkReader(SampleSource& source, const AudioLayout& layout, std::uint64_t before, std::uint64_t after)
      : source_(source), layout_(layout), before_(before), after_(after) {}

  // The frames [first, end) and those around them, as stored.
  void Read(std::uint64_t first, std::uint64_t end) {
    readFirst_ = first - std::min(first, before_);
    readEnd_ = std::min(layout_.WholeFrames(), end + after_);
    auto bytes = static_cast<std::size_t>((readEnd_ - readFirst_) * layout_.frameSize);
    raw_.resize(bytes);
    source_.ExpectBytes(
        source_.ReadAt(layout_.dataOffset + readFirst_ * layout_.frameSize, raw_.data(), bytes), bytes);
  }

  const std::uint8_t* Raw() const { return raw_.data(); }
  std::size_t Samples() const { return static_cast<std::size_t>((readEnd_ - readFirst_) * layout_.channels); }
  std::vector<std::int32_t>& Scratch() { return decoded_; }

  DecodedFrames Decode() {
    decoded_.resize(Samples());
    DecodeSamples(layout_.format, raw_.data(), decoded_.size(), decoded_.data());
    return {decoded_.data(), readFirst_, readEnd_ - readFirst_, layout_.channels};
  }

 private:
  SampleSource& source_;
  const AudioLayout& layout_;
  std::uint64_t before_;
  std::uint64_t after_;
  std::uint64_t readFirst_ = 0;
  std::uint64_t readEnd_ = 0;
  std::vector<std::uint8_t> raw_;
  std::vector<std::int32_t> decoded_;
};

// Reads the frames [from, to) of the data in chunks of `chunkFrames`, each with the frames that its
// windows read around it, and hands each over: `visit(thread, reader, chunkFirst, chunkEnd)`. A read long
// enough to gain by it is shared by threads, each with a reader of its own.
template <typename Visitor>
void VisitChunks(SampleSource& source, const AudioLayout& layout, std::uint64_t before, std::uint64_t after,
                 std::uint64_t from, std::uint64_t to, std::uint64_t chunkFrames, Visitor visit) {
  if (from >= to) return;
  const unsigned threads = ThreadsToRead((to - from) * layout.frameSize);
  std::vector<ChunkReader> readers(threads, ChunkReader(source, layout, before, after));
  VisitChunksInParallel((to - from + chunkFrames - 1) / chunkFrames, threads,
                        [&](unsigned thread, std::uint64_t chunk) {
                          std::uint64_t first = from + chunk * chunkFrames;
                          std::uint64_t end = std::min(to, first + chunkFrames);
                          ChunkReader& reader = readers[thread];
                          reader.Read(first, end);
                          visit(thread, reader, first, end);
                        });
}

// The measures of the levels read this much at a time: enough for few reads, and little enough that their
// decoded samples stay in the cache and add little to the program's memory.
constexpr std::size_t ChunkBytes = 128 * 1024;

// As many frames as a chunk holds, in whole blocks of `block` frames.
std::uint64_t ChunkFrames(const AudioLayout& layout, std::uint64_t block) {
  std::uint64_t frames = std::max<std::uint64_t>(1, ChunkBytes / layout.frameSize);
  return std::max(block, frames / block * block);
}

double Amplitude(double decibels) { return 32768.0 * std::pow(10.0, decibels / 20.0); }

// Whether the loudest level of the first and the last AutoPeakSecondsMs is that of every frame.
bool EndsHoldEveryFrame(const AudioLayout& layout) {
  return layout.WholeFrames() <= 2 * FramesIn(AutoPeakSecondsMs, layout.sampleRate);
}

// A level that lies this far below the threshold lies below it in the scans' own terms too: a float sample
// or a G.711 code is tested by its own value, of which the measured level is rounded to a 1/65536 step,
// and a windowed level is a square root, rounded far more finely.
constexpr double LevelMargin = 2.0 / 65536;

// Whether no frame of a file whose loudest level is `loudest` is loud at `threshold`, so that its scans
// could find no sound. A whole-number PCM sample is measured exactly as the test on single samples compares
// it; a window of level 0 is one that the scans' windows measure as 0 too.
bool NoFrameAbove(double loudest, std::int32_t threshold, const LevelRule& level, SampleFormat format) {
  bool wholeNumbers = !IsFloatFormat(format) && format != SampleFormat::MuLaw && format != SampleFormat::ALaw;
  if (level.measure == LevelMeasure::Peak && wholeNumbers) return loudest <= threshold;
  if (level.measure == LevelMeasure::Rms && loudest == 0) return true;
  return loudest + LevelMargin < threshold;
}

std::int32_t RoundedThreshold(double amplitude) {
  return static_cast<std::int32_t>(std::clamp<double>(std::round(amplitude), 0, MaxThreshold));
}

}  // namespace

std::optional<double> NoiseFloor(SampleSource& source, const AudioLayout& layout, const LevelRule& level) {
  const std::uint64_t frames = layout.WholeFrames();
  const std::uint64_t block = level.measure == LevelMeasure::Rms
                                  ? WindowFrames(level, layout.sampleRate)
                                  : std::max<std::uint64_t>(1, FramesIn(PeakFloorBlockMs, layout.sampleRate));
  const std::uint64_t end = std::max(block, FramesIn(FloorSecondsMs, layout.sampleRate) / block * block);
  std::vector<double> levels;
  ChunkReader reader(source, layout, 0, 0);
  auto measure = [&](std::uint64_t from, std::uint64_t to) {
    const std::uint64_t chunkFrames = ChunkFrames(layout, block);
    for (std::uint64_t first = from; first < to; first += chunkFrames) {
      std::uint64_t last = std::min(to, first + chunkFrames);
      reader.Read(first, last);
      DecodedFrames decoded = reader.Decode();
      for (std::uint64_t at = first; at < last; at += block) {
        double blockLevel = BlockLevel(decoded, at, std::min(last, at + block), level.measure, layout.format);
        if (blockLevel > 0) levels.push_back(blockLevel);
      }
    }
  };
  if (frames <= 2 * end) {
    measure(0, frames);
  } else {
    measure(0, end);
    measure(frames - end, frames);
  }
  if (levels.empty()) return std::nullopt;
  auto share =
      levels.begin() + static_cast<std::ptrdiff_t>(FloorShare * static_cast<double>(levels.size() - 1));
  std::nth_element(levels.begin(), share, levels.end());
  return std::min(*share, Amplitude(FloorCeilingDb));
}

namespace {

// The loudest level of the frames [from, to), whose windows read the frames around them.
double LoudestLevelIn(SampleSource& source, const AudioLayout& layout, const LevelRule& level,
                      std::uint64_t from, std::uint64_t to) {
  FrameLevel measure(layout.format, layout.channels, 0, level, layout.sampleRate);
  std::vector<double> loudest(ThreadsToRead((to - from) * layout.frameSize), 0.0);
  const std::uint64_t frames = layout.WholeFrames();
  VisitChunks(source, layout, measure.Before(), measure.After(), from, to, ChunkFrames(layout, 1),
              [&](unsigned thread, ChunkReader& reader, std::uint64_t first, std::uint64_t last) {
                loudest[thread] =
                    std::max(loudest[thread], measure.LoudestIn(reader.Decode(), frames, first, last));
              });
  return *std::max_element(loudest.begin(), loudest.end());
}

// The largest magnitude of every sample of the frames [from, to), read where they lie.
double LoudestPeakIn(SampleSource& source, const AudioLayout& layout, std::uint64_t from, std::uint64_t to) {
  std::vector<double> loudest(ThreadsToRead((to - from) * layout.frameSize), 0.0);
  VisitChunks(source, layout, 0, 0, from, to, ChunkFrames(layout, 1),
              [&](unsigned thread, ChunkReader& reader, std::uint64_t, std::uint64_t) {
                loudest[thread] = std::max(
                    loudest[thread],
                    LargestMagnitude(layout.format, reader.Raw(), reader.Samples(), reader.Scratch()));
              });
  return *std::max_element(loudest.begin(), loudest.end());
}

double LoudestLevelOfRange(SampleSource& source, const AudioLayout& layout, const LevelRule& level,
                           std::uint64_t from, std::uint64_t to) {
  if (level.measure == LevelMeasure::Peak) return LoudestPeakIn(source, layout, from, to);
  return LoudestLevelIn(source, layout, level, from, to);
}

}  // namespace

double LoudestLevel(SampleSource& source, const AudioLayout& layout, const LevelRule& level) {
  return LoudestLevelOfRange(source, layout, level, 0, layout.WholeFrames());
}

double LoudestLevelOfEnds(SampleSource& source, const AudioLayout& layout, const LevelRule& level) {
  const std::uint64_t frames = layout.WholeFrames();
  const std::uint64_t end = FramesIn(AutoPeakSecondsMs, layout.sampleRate);
  if (EndsHoldEveryFrame(layout)) return LoudestLevel(source, layout, level);
  return std::max(LoudestLevelOfRange(source, layout, level, 0, end),
                  LoudestLevelOfRange(source, layout, level, frames - end, frames));
}

std::optional<double> LevelInDecibels(std::optional<double> level) {
  if (!level || *level <= 0) return std::nullopt;
  return 20.0 * std::log10(*level / 32768.0);
}

FileThreshold ResolveThreshold(SampleSource& source, const AudioLayout& layout, const CutRules& cut) {
  const CutOptions& options = cut.options;
  FileThreshold resolved;
  resolved.threshold = cut.SilenceThreshold;
  resolved.level = options.level.value_or(LevelRule{});
  resolved.backOffDb = options.backOffDb.value_or(0);
  const ThresholdRule& rule = options.threshold;
  if (rule.base == ThresholdBase::Given) return resolved;
  resolved.followsFile = true;
  if (rule.base == ThresholdBase::Auto) {
    resolved.levelChosen = !options.level;
    resolved.backOffChosen = !options.backOffDb;
    resolved.level = options.level.value_or(AutoLevel);
    resolved.backOffDb = options.backOffDb.value_or(AutoBackOffDb);
  }
  resolved.floorLevel = NoiseFloor(source, layout, resolved.level);
  double floor = resolved.floorLevel.value_or(0);
  switch (rule.base) {
    case ThresholdBase::BelowPeak:
      resolved.peakLevel = LoudestLevel(source, layout, resolved.level);
      resolved.threshold = RoundedThreshold(*resolved.peakLevel * std::pow(10.0, -rule.decibels / 20.0));
      resolved.holdsNoSound =
          NoFrameAbove(*resolved.peakLevel, resolved.threshold, resolved.level, layout.format);
      break;
    case ThresholdBase::AboveFloor:
      resolved.threshold = RoundedThreshold(floor * std::pow(10.0, rule.decibels / 20.0));
      break;
    case ThresholdBase::Auto:
      resolved.peakLevel = LoudestLevelOfEnds(source, layout, resolved.level);
      resolved.loudestOfEnds = resolved.peakLevel;
      resolved.threshold = RoundedThreshold(
          std::max({floor * std::pow(10.0, AutoAboveFloorDb / 20.0),
                    *resolved.peakLevel * std::pow(10.0, -AutoBelowPeakDb / 20.0), Amplitude(AutoLowestDb)}));
      resolved.holdsNoSound =
          EndsHoldEveryFrame(layout) &&
          NoFrameAbove(*resolved.peakLevel, resolved.threshold, resolved.level, layout.format);
      break;
    case ThresholdBase::Given:
      break;
  }
  return resolved;
}

}  // namespace tarvel
