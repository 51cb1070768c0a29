#include "SilenceTest.h"

#include <algorithm>

#include "WavLayout.h"

namespace tarvel {

namespace {

// A sample v lies within -t..t exactly when v + t, seen as unsigned, is at most 2t (for 0 <= t <= 32767).
// The test is branch-free, so the compiler can run the block scan below in vector registers.
struct SampleWindow {
  std::uint32_t offset;
  std::uint32_t span;

  bool IsLoud(std::int16_t sample) const {
    return static_cast<std::uint32_t>(sample + static_cast<std::int32_t>(offset)) > span;
  }
};

// Frames tested at once before the exact place of a loud sample is looked for.
constexpr std::size_t ScanBlockFrames = 256;

bool BlockHasLoudSample(const std::uint8_t* frames, std::size_t frameCount, SampleWindow window) {
  unsigned loud = 0;
  for (std::size_t i = 0; i < frameCount * 2; ++i) loud |= window.IsLoud(LoadSample(frames + i * SampleSize));
  return loud != 0;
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
  SampleWindow window{static_cast<std::uint32_t>(SilenceThreshold),
                      2 * static_cast<std::uint32_t>(SilenceThreshold)};
  std::size_t done = 0;
  while (done < frameCount) {
    std::size_t block = std::min(ScanBlockFrames, frameCount - done);
    const std::uint8_t* start = frames + done * FrameSize;
    if (BlockHasLoudSample(start, block, window)) return done + FirstLoudFrame(start, block, window);
    done += block;
  }
  return frameCount;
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
