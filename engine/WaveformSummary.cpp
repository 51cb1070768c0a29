/*
 * Reduces a run of frames to a fixed number of buckets, each holding the lowest and highest sample
 * on a 16-bit scale, and answers range queries over them. SummarizeSamples reads the frames in
 * order through a buffer and hands each bucket's share of each read to one reduction function,
 * which RangeOfFormat picks by sample format. Those functions inline Reduce, so each format's loop
 * is built on its own. A FLAC stream takes the same path with its decoded samples as the source.
 */
#include "WaveformSummary.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

#include "FlacContainer.h"
#include "FlacSamples.h"
#include "G711.h"
#include "SampleValues.h"
#include "VectorClones.h"
#include "WavLayout.h"

namespace tarvel {

namespace {

// Samples reduced at once: a fixed count lets the compiler turn each block into vector instructions.
constexpr std::size_t BlockSamples = 512;

template <typename Number>
struct Extremes {
  Number lowest;
  Number highest;
  int unordered = 0;  // a NaN was met

  void Include(Number value) {
    // A NaN compares false both ways, so it never moves lowest or highest; `value != value` holds
    // only for a NaN, which marks the run unordered.
    lowest = value < lowest ? value : lowest;
    highest = value > highest ? value : highest;
    if constexpr (std::is_floating_point_v<Number>) unordered |= value != value;
  }
};

// Widens `extremes` by `count` samples of `size` bytes, each read by `load`. Inlined into each format's
// reduction below, so that each is built, and vectorised, for its own format and for each vector width.
template <typename Number, typename Load>
[[gnu::always_inline]] inline void Reduce(Extremes<Number>& extremes, const std::uint8_t* samples,
                                          std::size_t count, Load load, std::size_t size) {
  std::size_t i = 0;
  // Full blocks of 512 work on a local copy that is written back after each block, and the rest go
  // one at a time: 1300 samples are two blocks and 276 singles. `count - i` cannot wrap, since i
  // never passes count.
  for (; count - i >= BlockSamples; i += BlockSamples) {
    Extremes<Number> block = extremes;
    for (std::size_t j = 0; j < BlockSamples; ++j) block.Include(load(samples + (i + j) * size));
    extremes = block;
  }
  for (; i < count; ++i) extremes.Include(load(samples + i * size));
}

std::int16_t OnScale(std::int32_t value) { return static_cast<std::int16_t>(value); }

// G.711 bytes decoded through a table of all 256, made once.
using G711Table = std::array<std::int16_t, 256>;

// Runs the decoder on each of the 256 byte values once at static initialisation, so each sample
// costs one table lookup.
G711Table DecodedBytes(std::int16_t (*decode)(std::uint8_t)) {
  G711Table table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte)
    table[byte] = decode(static_cast<std::uint8_t>(byte));
  return table;
}

const G711Table MuLawTable = DecodedBytes(DecodeMuLaw);
const G711Table ALawTable = DecodedBytes(DecodeALaw);

std::int16_t ValueMuLaw(const std::uint8_t* sample) { return MuLawTable[*sample]; }
std::int16_t ValueALaw(const std::uint8_t* sample) { return ALawTable[*sample]; }

template <typename Number>
Extremes<Number> NoSamples() {
  // lowest starts at the type's highest value and highest at its lowest, so a run of no samples
  // stays inverted, which callers read as empty.
  return {std::numeric_limits<Number>::max(), std::numeric_limits<Number>::lowest()};
}

// The range of an integer format whose values, `size` bytes each, are read by `load`, moved to the 16-bit
// scale by a shift either way, which keeps their order.
template <typename Number>
[[gnu::always_inline]] inline SampleRange IntegerRange(const std::uint8_t* samples, std::size_t count,
                                                       Number (*load)(const std::uint8_t*), std::size_t size,
                                                       int up, int down) {
  Extremes<Number> extremes = NoSamples<Number>();
  Reduce(extremes, samples, count, load, size);
  if (extremes.lowest > extremes.highest) return {};
  // Each value is widened to 32 bits before scaling, and the right shift of a negative value
  // rounds down. A 24-bit -8388608 >> 8 gives -32768 and 8388607 >> 8 gives 32767, while 8-bit
  // values are multiplied by 256.
  return {OnScale((std::int32_t{extremes.lowest} * (1 << up)) >> down),
          OnScale((std::int32_t{extremes.highest} * (1 << up)) >> down)};
}

std::int16_t FloatOnScale(double value) {
  // For example, 1.0 gives 32768, held to 32767, and -0.5 gives -16384; infinities are held at the
  // ends.
  return static_cast<std::int16_t>(std::clamp(std::floor(value * 32768.0), -32768.0, 32767.0));
}

[[gnu::always_inline]] inline SampleRange FloatRange(const std::uint8_t* samples, std::size_t count,
                                                     double (*load)(const std::uint8_t*), std::size_t size) {
  Extremes<double> extremes = NoSamples<double>();
  Reduce(extremes, samples, count, load, size);
  if (extremes.unordered) return {INT16_MIN, INT16_MAX};
  if (extremes.lowest > extremes.highest) return {};
  return {FloatOnScale(extremes.lowest), FloatOnScale(extremes.highest)};
}

// One function a format, each built and vectorised for its own loads.
TARVEL_VECTOR_CLONES SampleRange Range8(const std::uint8_t* s, std::size_t n) {
  return IntegerRange(s, n, Value8, 1, 8, 0);
}
TARVEL_VECTOR_CLONES SampleRange RangeSigned8(const std::uint8_t* s, std::size_t n) {
  return IntegerRange(s, n, ValueSigned8, 1, 8, 0);
}
TARVEL_VECTOR_CLONES SampleRange Range16(const std::uint8_t* s, std::size_t n) {
  return IntegerRange(s, n, Value16, 2, 0, 0);
}
TARVEL_VECTOR_CLONES SampleRange Range16Big(const std::uint8_t* s, std::size_t n) {
  return IntegerRange(s, n, Value16Big, 2, 0, 0);
}
TARVEL_VECTOR_CLONES SampleRange Range24(const std::uint8_t* s, std::size_t n) {
  return IntegerRange(s, n, Value24, 3, 0, 8);
}
TARVEL_VECTOR_CLONES SampleRange Range24Big(const std::uint8_t* s, std::size_t n) {
  return IntegerRange(s, n, Value24Big, 3, 0, 8);
}
TARVEL_VECTOR_CLONES SampleRange Range32(const std::uint8_t* s, std::size_t n) {
  return IntegerRange(s, n, Value32, 4, 0, 16);
}
TARVEL_VECTOR_CLONES SampleRange Range32Big(const std::uint8_t* s, std::size_t n) {
  return IntegerRange(s, n, Value32Big, 4, 0, 16);
}
TARVEL_VECTOR_CLONES SampleRange RangeF32(const std::uint8_t* s, std::size_t n) {
  return FloatRange(s, n, ValueF32, 4);
}
TARVEL_VECTOR_CLONES SampleRange RangeF32Big(const std::uint8_t* s, std::size_t n) {
  return FloatRange(s, n, ValueF32Big, 4);
}
TARVEL_VECTOR_CLONES SampleRange RangeF64(const std::uint8_t* s, std::size_t n) {
  return FloatRange(s, n, ValueF64, 8);
}
TARVEL_VECTOR_CLONES SampleRange RangeF64Big(const std::uint8_t* s, std::size_t n) {
  return FloatRange(s, n, ValueF64Big, 8);
}
SampleRange RangeMuLaw(const std::uint8_t* s, std::size_t n) {
  return IntegerRange(s, n, ValueMuLaw, 1, 0, 0);
}
SampleRange RangeALaw(const std::uint8_t* s, std::size_t n) { return IntegerRange(s, n, ValueALaw, 1, 0, 0); }

using RangeFunction = SampleRange (*)(const std::uint8_t*, std::size_t);

RangeFunction RangeOfFormat(SampleFormat format) {
  switch (format) {
    case SampleFormat::Unsigned8:
      return Range8;
    case SampleFormat::Signed8:
      return RangeSigned8;
    case SampleFormat::Signed16:
      return Range16;
    case SampleFormat::Signed16Big:
      return Range16Big;
    case SampleFormat::Signed24:
      return Range24;
    case SampleFormat::Signed24Big:
      return Range24Big;
    case SampleFormat::Signed32:
      return Range32;
    case SampleFormat::Signed32Big:
      return Range32Big;
    case SampleFormat::Float32:
      return RangeF32;
    case SampleFormat::Float32Big:
      return RangeF32Big;
    case SampleFormat::Float64:
      return RangeF64;
    case SampleFormat::Float64Big:
      return RangeF64Big;
    case SampleFormat::MuLaw:
      return RangeMuLaw;
    case SampleFormat::ALaw:
      // A-law drops out of the switch to the return below, so every path returns a function.
      break;
  }
  return RangeALaw;
}

// The bucket that holds `frame`, of a summary of at least one frame.
std::size_t BucketOf(const WaveformSummary& summary, std::uint64_t frame) {
  std::size_t count = summary.buckets.size();
  // Starts from the proportional guess and steps to the last bucket whose start is at or before
  // `frame`. With 10 frames in 4 buckets (starts 0, 2, 5, 7), frame 4 guesses 4 * 4 / 10 = 1, and
  // since Start(2) = 5 exceeds 4, the result is bucket 1.
  std::size_t bucket =
      static_cast<std::size_t>(std::min<std::uint64_t>(count - 1, frame * count / summary.frames));
  while (bucket > 0 && summary.Start(bucket) > frame) --bucket;
  while (bucket + 1 < count && summary.Start(bucket + 1) <= frame) ++bucket;
  return bucket;
}

}  // namespace

void SampleRange::Include(const SampleRange& other) {
  lowest = std::min(lowest, other.lowest);
  highest = std::max(highest, other.highest);
}

// Rounds down, with Start(0) = 0 and Start(size) = frames, so the buckets tile the frames without
// gaps; with more buckets than frames, some buckets are empty.
std::uint64_t WaveformSummary::Start(std::size_t bucket) const { return frames * bucket / buckets.size(); }

SampleRange WaveformSummary::RangeOf(std::uint64_t from, std::uint64_t to) const {
  SampleRange range;
  // Frames past the summary are dropped. An empty request returns an empty range, which also keeps
  // BucketOf from dividing by zero frames.
  to = std::min(to, frames);
  if (from >= to) return range;
  std::size_t last = BucketOf(*this, to - 1);
  for (std::size_t bucket = BucketOf(*this, from); bucket <= last; ++bucket) range.Include(buckets[bucket]);
  return range;
}

namespace {

WaveformSummary SummarizeSamples(SampleSource& source, const AudioLayout& layout, std::uint64_t firstFrame,
                                 std::uint64_t frames, std::size_t buckets, std::uint8_t* buffer) {
  WaveformSummary summary;
  // Both the start and the count are held to the layout's whole frames, so a request past the end
  // yields fewer frames or none.
  summary.firstFrame = std::min(firstFrame, layout.WholeFrames());
  summary.frames = std::min(frames, layout.WholeFrames() - summary.firstFrame);
  summary.buckets.resize(std::min(buckets, MaxSummaryBuckets));
  // With no buckets there is nothing to fill; with buckets but no frames, each bucket stays empty.
  if (summary.buckets.empty()) return summary;

  RangeFunction range = RangeOfFormat(layout.format);
  // Each read takes as many whole frames as the buffer holds, so a frame never spans two reads.
  const std::uint64_t framesPerBuffer = BufferSize / layout.frameSize;
  std::size_t bucket = 0;
  for (std::uint64_t done = 0; done < summary.frames;) {
    std::uint64_t end = done + std::min(framesPerBuffer, summary.frames - done);
    std::size_t length = static_cast<std::size_t>((end - done) * layout.frameSize);
    // The source's size was taken when its header was checked.
    source.ExpectBytes(
        source.ReadAt(layout.dataOffset + (summary.firstFrame + done) * layout.frameSize, buffer, length),
        length);
    // `bucket` carries across reads, so a bucket cut by a read's end is widened by the next read.
    // With 10 frames in 4 buckets and 6 frames a read, the first read fills buckets 0 and 1 and
    // frame 5 of bucket 2, then breaks because Start(3) = 7 > 6.
    for (; bucket < summary.buckets.size(); ++bucket) {
      std::uint64_t from = std::max(summary.Start(bucket), done);
      std::uint64_t to = std::min(summary.Start(bucket + 1), end);
      if (from < to) {
        // The count passed is in samples, frames times channels, because all channels count
        // together.
        summary.buckets[bucket].Include(range(buffer + (from - done) * layout.frameSize,
                                              static_cast<std::size_t>((to - from) * layout.channels)));
      }
      if (summary.Start(bucket + 1) > end) break;
    }
    done = end;
  }
  return summary;
}

}  // namespace

// A FLAC stream is summarised from its decoded samples, each frame decoded once, in order.
WaveformSummary SummarizeWaveform(File& source, const AudioLayout& layout, std::uint64_t firstFrame,
                                  std::uint64_t frames, std::size_t buckets, std::uint8_t* buffer) {
  if (layout.container != &FlacContainer()) {
    return SummarizeSamples(source, layout, firstFrame, frames, buckets, buffer);
  }
  std::variant<FlacStreamEnds, Rejection> found = FindFlacStreamEnds(source);
  const auto* ends = std::get_if<FlacStreamEnds>(&found);
  // When no FLAC stream ends are found, the summary asks for no frames, so its buckets are all
  // empty.
  if (ends == nullptr || !ends->first) return SummarizeSamples(source, layout, firstFrame, 0, buckets, buffer);
  FlacSamples samples(source, *ends);
  return SummarizeSamples(samples, layout, firstFrame, frames, buckets, buffer);
}

}  // namespace tarvel
