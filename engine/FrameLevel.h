#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CutRules.h"
#include "SilenceTest.h"

namespace tarvel {

// Samples as the level stage reads them, whatever stored them: whole numbers, `Scale(format)` of them to
// one step of the 16-bit scale, frames interleaved. So 8-bit samples count 256 each, 16-bit ones and G.711
// their value, 24-bit ones 1/256 and 32-bit ones 1/65536 of a step; floats are held to full scale and
// counted in 1/65536 steps, NaN as the one value below that range (NaNSample). A decoder of another
// container (a compressed one) hands its frames to the level stage in this form.
struct DecodedFrames {
  const std::int32_t* samples;
  std::uint64_t first;  // the index of the frame that `samples` starts with, in the data
  std::uint64_t count;  // frames held
  std::uint16_t channels;

  const std::int32_t* Frame(std::uint64_t frame) const { return samples + (frame - first) * channels; }
};

inline constexpr std::int32_t NaNSample = INT32_MIN;

bool IsFloatFormat(SampleFormat format);

// Steps of the format's whole numbers to one step of the 16-bit scale.
std::int64_t Scale(SampleFormat format);

// Decodes `count` samples of `format` into `out`.
void DecodeSamples(SampleFormat format, const std::uint8_t* bytes, std::size_t count, std::int32_t* out);

// Frames held as read, which the level stage asks for: their bytes as stored, and their values only where
// a quick look at the bytes cannot answer, so that most of a long silence is never decoded.
class HeldFrames {
 public:
  virtual std::uint64_t FirstHeld() const = 0;  // the index in the data of the first frame held
  virtual const std::uint8_t* Stored() const = 0;
  virtual DecodedFrames Values() = 0;

 protected:
  ~HeldFrames() = default;
};

// The level stage of one file: which frames are loud, by the one measure chosen for the file, against its
// threshold on the 16-bit scale. The data spans frames [0, dataFrames) as the windows see it; a frame's
// window is cut short at its ends.
//
// Peak: a frame is loud when one of its samples lies outside -T..T, the test on single samples.
// RMS: each channel's level is the population standard deviation sqrt(mean(x^2) - mean(x)^2) of the N
// frames from i - N/2 on; a frame is loud when one channel's level lies above T. Compared exactly, in
// whole numbers: n * sum(x^2) - sum(x)^2 > (n * T * scale)^2.
class FrameLevel {
 public:
  FrameLevel(SampleFormat format, std::uint16_t channels, std::int32_t threshold, const LevelRule& level,
             std::uint32_t rate);

  bool IsPeak() const { return window_ == 0; }

  // The frames before and after a frame that its window reads.
  std::uint64_t Before() const { return window_ / 2; }
  std::uint64_t After() const { return window_ == 0 ? 0 : window_ - 1 - window_ / 2; }

  const SilenceTest& Test() const { return test_; }
  SampleFormat Format() const { return format_; }

  // The first loud frame in [from, to), or `to`; one past the last one, or `from`. `held` holds every
  // frame that the windows of [from, to) read, within [0, dataFrames); a quick look tests their stored
  // bytes first.
  std::uint64_t FirstLoud(HeldFrames& held, std::uint64_t dataFrames, std::uint64_t from,
                          std::uint64_t to) const;
  std::uint64_t EndOfLastLoud(HeldFrames& held, std::uint64_t dataFrames, std::uint64_t from,
                              std::uint64_t to) const;

  // The loudest level of the frames [from, to); `frames` holds their windows.
  double LoudestIn(const DecodedFrames& frames, std::uint64_t dataFrames, std::uint64_t from,
                   std::uint64_t to) const;

  // How many frames in a row lie above `lower`, counted from `to` back towards `from` (backward) or from
  // `from` on towards `to`: one window slid along, not one measured for each frame.
  std::uint64_t FramesAbove(const DecodedFrames& frames, std::uint64_t dataFrames, std::uint64_t from,
                            std::uint64_t to, double lower, bool backward) const;

  // The level of one frame on the 16-bit scale, the loudest of its channels'; infinite with a NaN.
  double LevelOf(const DecodedFrames& frames, std::uint64_t dataFrames, std::uint64_t frame) const;

 private:
  bool QuietThroughout(HeldFrames& held, std::uint64_t first, std::uint64_t end) const;
  // Whether whole windows of this file's samples may be summed in 64 bits, and their spreads formed in 64
  // bits too.
  bool SumsWholeWindows() const;
  bool IsNarrow() const;

  SampleFormat format_;
  std::uint16_t channels_;
  std::int32_t threshold_;
  SilenceTest test_;
  std::uint64_t window_;  // 0 for the peak
  std::int64_t scale_;
};

// Frame `frame` is a zero crossing when, on every channel, its sample is 0 or it and the sample before it
// have opposite signs. `frames` holds the frame and the one before it.
bool IsZeroCrossing(const DecodedFrames& frames, std::uint64_t frame, SampleFormat format);

// The level of a block of frames on the 16-bit scale, the loudest channel's: its largest magnitude, or its
// population standard deviation. Infinite with a NaN.
double BlockLevel(const DecodedFrames& frames, std::uint64_t from, std::uint64_t to, LevelMeasure measure,
                  SampleFormat format);

}  // namespace tarvel
