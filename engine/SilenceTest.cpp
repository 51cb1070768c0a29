#include "SilenceTest.h"

#include <algorithm>

#include "WavLayout.h"

namespace tarvel {

namespace {

// A sample v lies within -t..t exactly when v + t, wrapped to an unsigned 16-bit value, is at most 2t (for
// 0 <= t <= 32767): the samples inside the window land on 0..2t and all others above it. Sixteen-bit lanes
// let the block scan below test eight samples in one vector instruction.
struct SampleWindow {
  std::uint16_t offset;
  std::uint16_t span;

  std::uint16_t Shifted(std::int16_t sample) const {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(sample) + offset);
  }
  bool IsLoud(std::int16_t sample) const { return Shifted(sample) > span; }
};

// Frames tested at once before the exact place of a loud sample is looked for.
constexpr std::size_t ScanBlockFrames = 256;
constexpr std::size_t ScanBlockSamples = ScanBlockFrames * FrameSize / SampleSize;

// A block holds a loud sample exactly when its largest shifted sample is loud. A maximum over a fixed
// number of samples is a loop the compiler vectorises even at -O2, where it adds no scalar remainder.
bool BlockHasLoudSample(const std::uint8_t* frames, SampleWindow window) {
  std::uint16_t highest = 0;
  for (std::size_t i = 0; i < ScanBlockSamples; ++i) {
    highest = std::max(highest, window.Shifted(LoadSample(frames + i * SampleSize)));
  }
  return highest > window.span;
}

std::size_t FirstLoudFrame(const std::uint8_t* frames, std::size_t frameCount, SampleWindow window) {
  std::size_t frame = 0;
  while (frame < frameCount && !window.IsLoud(LoadSample(frames + frame * FrameSize)) &&
         !window.IsLoud(LoadSample(frames + frame * FrameSize + SampleSize))) {
    ++frame;
  }
  return frame;
}

}  // namespace

bool IsSilentFrame(std::int16_t left, std::int16_t right, std::int32_t SilenceThreshold) {
  std::int32_t l = left;
  std::int32_t r = right;
  return l <= SilenceThreshold && l >= -SilenceThreshold && r <= SilenceThreshold && r >= -SilenceThreshold;
}

std::size_t CountLeadingSilentFrames(const std::uint8_t* frames, std::size_t frameCount,
                                     std::int32_t SilenceThreshold) {
  if (SilenceThreshold < 0) return 0;
  if (SilenceThreshold > 32767) return frameCount;
  SampleWindow window{static_cast<std::uint16_t>(SilenceThreshold),
                      static_cast<std::uint16_t>(2 * SilenceThreshold)};
  std::size_t done = 0;
  for (; frameCount - done >= ScanBlockFrames; done += ScanBlockFrames) {
    const std::uint8_t* start = frames + done * FrameSize;
    if (BlockHasLoudSample(start, window)) return done + FirstLoudFrame(start, ScanBlockFrames, window);
  }
  return done + FirstLoudFrame(frames + done * FrameSize, frameCount - done, window);
}

std::size_t CountTrailingSilentFrames(const std::uint8_t* values, std::size_t valueCount,
                                      std::int32_t SilenceThreshold) {
  std::size_t kept = valueCount;
  std::size_t removed = 0;
  while (kept >= 2 && IsSilentFrame(LoadSample(values + (kept - 2) * SampleSize),
                                    LoadSample(values + (kept - 1) * SampleSize), SilenceThreshold)) {
    kept -= 2;
    ++removed;
  }
  return removed;
}

}  // namespace tarvel
