#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "AudioLayout.h"
#include "File.h"

namespace tarvel {

// The lowest and highest sample of a run of frames, every channel together, on the 16-bit scale of the
// silence test: 8-bit samples count 256 times, 24-bit ones 1/256 and 32-bit ones 1/65536 of their value
// (rounded down), floats 32768 times theirs, held within -32768..32767; a NaN spans the whole scale. A run
// of no frames is empty: its lowest lies above its highest.
struct SampleRange {
  std::int16_t lowest = INT16_MAX;
  std::int16_t highest = INT16_MIN;

  bool Empty() const { return lowest > highest; }
  void Include(const SampleRange& other);
};

// A waveform drawn from a source read once: `frames` frames from `firstFrame` split into buckets of as
// near equal length as whole frames allow, bucket b holding frames [Start(b), Start(b + 1)). Four bytes a
// bucket, whatever the source's length.
struct WaveformSummary {
  std::uint64_t firstFrame = 0;
  std::uint64_t frames = 0;
  std::vector<SampleRange> buckets;

  // The first frame of bucket `bucket` (Start(buckets.size()) is one past the last frame), relative to
  // firstFrame.
  std::uint64_t Start(std::size_t bucket) const;

  // The range of the buckets that hold any of the frames [from, to), relative to firstFrame: exact when
  // the two fall on bucket starts, and never narrower than the frames' own range.
  SampleRange RangeOf(std::uint64_t from, std::uint64_t to) const;
};

// The most buckets a summary holds: the width in pixels of the widest screens sold, so that a strip as
// wide as a screen has a bucket for every column, and a thousand files take under 16 MiB.
inline constexpr std::size_t MaxSummaryBuckets = 3840;

// Reads the frames [firstFrame, firstFrame + frames) of an open source, laid out as its header check
// found, once and in order through `buffer` (BufferSize bytes), into `buckets` buckets (at most
// MaxSummaryBuckets). Frames past the layout's whole frames are not read: the summary ends with the last.
WaveformSummary SummarizeWaveform(File& source, const AudioLayout& layout, std::uint64_t firstFrame,
                                  std::uint64_t frames, std::size_t buckets, std::uint8_t* buffer);

}  // namespace tarvel
