#include "FrameLevel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

#include "G711.h"
#include "SampleValues.h"

namespace tarvel {

namespace {

using Wide = unsigned __int128;

constexpr double FloatSteps = 2147483648.0;  // 2^31: full scale in 1/65536 steps of the 16-bit scale
constexpr std::int32_t LargestFloatSample = INT32_MAX;

// The windows of this many frames at a time are first looked at together: a stretch whose samples all
// lie within the threshold, or each channel within twice the threshold of its own lowest, holds no loud
// frame, whatever its windows' means are; only the stretches that fail both are measured frame by frame.
constexpr std::uint64_t StretchFrames = 4096;

bool IsFloat(SampleFormat format) {
  return format == SampleFormat::Float32 || format == SampleFormat::Float64 ||
         format == SampleFormat::Float32Big || format == SampleFormat::Float64Big;
}

std::int32_t FloatSample(double value) {
  if (std::isnan(value)) return NaNSample;
  double clamped = std::clamp(value, -1.0, 1.0) * FloatSteps;
  return static_cast<std::int32_t>(
      std::clamp(std::nearbyint(clamped), -double{LargestFloatSample}, double{LargestFloatSample}));
}

// The value function is a template argument, so that each loop is built, and vectorised, for its format.
template <auto Value, std::size_t Size, std::int32_t Factor>
void DecodeEach(const std::uint8_t* bytes, std::size_t count, std::int32_t* out) {
  for (std::size_t i = 0; i < count; ++i)
    out[i] = static_cast<std::int32_t>(Value(bytes + i * Size)) * Factor;
}

template <auto Value, std::size_t Size>
void DecodeFloats(const std::uint8_t* bytes, std::size_t count, std::int32_t* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = FloatSample(Value(bytes + i * Size));
}

// The sums of one channel's window.
struct WindowSums {
  std::int64_t sum = 0;
  Wide squares = 0;
  std::uint64_t nans = 0;

  void Add(std::int32_t x, bool floats) {
    if (floats && x == NaNSample) {
      ++nans;
      return;
    }
    sum += x;
    squares += static_cast<Wide>(static_cast<std::uint64_t>(std::int64_t{x} * x));
  }
  void Remove(std::int32_t x, bool floats) {
    if (floats && x == NaNSample) {
      --nans;
      return;
    }
    sum -= x;
    squares -= static_cast<Wide>(static_cast<std::uint64_t>(std::int64_t{x} * x));
  }

  // n * sum(x^2) - sum(x)^2, which is n^2 times the variance.
  Wide Spread(std::uint64_t n) const {
    std::uint64_t magnitude = static_cast<std::uint64_t>(sum < 0 ? -(sum + 1) : sum) + (sum < 0 ? 1 : 0);
    return static_cast<Wide>(n) * squares - static_cast<Wide>(magnitude) * magnitude;
  }

  double Level(std::uint64_t n, std::int64_t scale) const {
    if (nans > 0) return std::numeric_limits<double>::infinity();
    return std::sqrt(static_cast<double>(Spread(n))) / (static_cast<double>(n) * static_cast<double>(scale));
  }
};

}  // namespace

bool IsFloatFormat(SampleFormat format) { return IsFloat(format); }

std::int64_t Scale(SampleFormat format) {
  switch (format) {
    case SampleFormat::Signed24:
    case SampleFormat::Signed24Big:
      return 256;
    case SampleFormat::Signed32:
    case SampleFormat::Signed32Big:
    case SampleFormat::Float32:
    case SampleFormat::Float64:
    case SampleFormat::Float32Big:
    case SampleFormat::Float64Big:
      return 65536;
    default:
      return 1;
  }
}

void DecodeSamples(SampleFormat format, const std::uint8_t* bytes, std::size_t count, std::int32_t* out) {
  switch (format) {
    case SampleFormat::Unsigned8:
      return DecodeEach<Value8, 1, 256>(bytes, count, out);
    case SampleFormat::Signed8:
      return DecodeEach<ValueSigned8, 1, 256>(bytes, count, out);
    case SampleFormat::Signed16:
      return DecodeEach<Value16, 2, 1>(bytes, count, out);
    case SampleFormat::Signed16Big:
      return DecodeEach<Value16Big, 2, 1>(bytes, count, out);
    case SampleFormat::Signed24:
      return DecodeEach<Value24, 3, 1>(bytes, count, out);
    case SampleFormat::Signed24Big:
      return DecodeEach<Value24Big, 3, 1>(bytes, count, out);
    case SampleFormat::Signed32:
      return DecodeEach<Value32, 4, 1>(bytes, count, out);
    case SampleFormat::Signed32Big:
      return DecodeEach<Value32Big, 4, 1>(bytes, count, out);
    case SampleFormat::Float32:
      return DecodeFloats<ValueF32, 4>(bytes, count, out);
    case SampleFormat::Float32Big:
      return DecodeFloats<ValueF32Big, 4>(bytes, count, out);
    case SampleFormat::Float64:
      return DecodeFloats<ValueF64, 8>(bytes, count, out);
    case SampleFormat::Float64Big:
      return DecodeFloats<ValueF64Big, 8>(bytes, count, out);
    case SampleFormat::MuLaw:
      for (std::size_t i = 0; i < count; ++i) out[i] = DecodeMuLaw(bytes[i]);
      return;
    case SampleFormat::ALaw:
      for (std::size_t i = 0; i < count; ++i) out[i] = DecodeALaw(bytes[i]);
      return;
  }
}

FrameLevel::FrameLevel(SampleFormat format, std::uint16_t channels, std::int32_t threshold,
                       const LevelRule& level, std::uint32_t rate)
    : format_(format),
      channels_(channels),
      threshold_(threshold),
      test_(format, threshold),
      window_(level.measure == LevelMeasure::Peak ? 0 : WindowFrames(level, rate)),
      scale_(Scale(format)) {}

// Every window of the frames [first, end) is quiet when every sample lies within the threshold (the
// deviation from the mean is at most the largest magnitude), or when each channel's samples lie within
// twice the threshold of one another (at most half the span from the lowest to the highest). Only the
// second look needs the values.
bool FrameLevel::QuietThroughout(HeldFrames& held, std::uint64_t first, std::uint64_t end) const {
  const std::size_t frameBytes = channels_ * SampleBytes(format_);
  std::size_t samples = static_cast<std::size_t>((end - first) * channels_);
  if (test_.FirstLoudSample(held.Stored() + (first - held.FirstHeld()) * frameBytes, samples) == samples)
    return true;
  DecodedFrames frames = held.Values();
  bool floats = IsFloat(format_);
  std::int64_t span = 2 * std::int64_t{threshold_} * scale_;
  for (std::uint16_t channel = 0; channel < channels_; ++channel) {
    std::int32_t lowest = INT32_MAX;
    std::int32_t highest = INT32_MIN;
    for (std::uint64_t f = first; f < end; ++f) {
      std::int32_t x = frames.Frame(f)[channel];
      if (floats && x == NaNSample) return false;
      lowest = std::min(lowest, x);
      highest = std::max(highest, x);
    }
    if (std::int64_t{highest} - lowest > span) return false;
  }
  return true;
}

namespace {

// The frames [lo, hi) of frame `frame`'s window within [0, dataFrames).
struct Window {
  std::uint64_t lo;
  std::uint64_t hi;
};

Window WindowOf(std::uint64_t frame, std::uint64_t window, std::uint64_t dataFrames) {
  std::uint64_t before = window / 2;
  return {frame >= before ? frame - before : 0, std::min(dataFrames, frame + window - before)};
}

// The sliding sums of every channel, moved one frame at a time in either direction.
class SlidingWindows {
 public:
  SlidingWindows(const DecodedFrames& frames, bool floats, Window start)
      : frames_(frames), floats_(floats), sums_(frames.channels), at_(start) {
    for (std::uint64_t f = at_.lo; f < at_.hi; ++f) Add(f);
  }

  void MoveTo(Window next) {
    if (next.lo == at_.lo + 1 && next.hi == at_.hi + 1) return Slide(at_.hi++, at_.lo++);
    if (next.lo + 1 == at_.lo && next.hi + 1 == at_.hi) return Slide(--at_.lo, --at_.hi);
    while (at_.hi < next.hi) Add(at_.hi++);
    while (at_.lo > next.lo) Add(--at_.lo);
    while (at_.lo < next.lo) Remove(at_.lo++);
    while (at_.hi > next.hi) Remove(--at_.hi);
  }

  double Level(std::int64_t scale) const {
    double loudest = 0;
    for (const WindowSums& sums : sums_) loudest = std::max(loudest, sums.Level(at_.hi - at_.lo, scale));
    return loudest;
  }

  std::uint64_t Frames() const { return at_.hi - at_.lo; }

  bool HasNaN() const {
    return std::any_of(sums_.begin(), sums_.end(), [](const WindowSums& sums) { return sums.nans > 0; });
  }

  // The largest spread of the channels, n^2 times the largest variance: the loudest channel's, found
  // without a square root for each frame.
  Wide LargestSpread() const {
    Wide largest = 0;
    for (const WindowSums& sums : sums_) largest = std::max(largest, sums.Spread(Frames()));
    return largest;
  }

  bool Loud(Wide limit) const {
    std::uint64_t n = at_.hi - at_.lo;
    Wide bound = limit * n * n;
    return std::any_of(sums_.begin(), sums_.end(),
                       [&](const WindowSums& sums) { return sums.nans > 0 || sums.Spread(n) > bound; });
  }

 private:
  void Add(std::uint64_t frame) {
    const std::int32_t* x = frames_.Frame(frame);
    for (std::size_t c = 0; c < sums_.size(); ++c) sums_[c].Add(x[c], floats_);
  }
  void Remove(std::uint64_t frame) {
    const std::int32_t* x = frames_.Frame(frame);
    for (std::size_t c = 0; c < sums_.size(); ++c) sums_[c].Remove(x[c], floats_);
  }
  // A whole window moved by one frame, the common step of a walk: one frame in, one out.
  void Slide(std::uint64_t in, std::uint64_t out) {
    const std::int32_t* x = frames_.Frame(in);
    const std::int32_t* y = frames_.Frame(out);
    if (floats_) {
      for (std::size_t c = 0; c < sums_.size(); ++c) {
        sums_[c].Add(x[c], true);
        sums_[c].Remove(y[c], true);
      }
      return;
    }
    for (std::size_t c = 0; c < sums_.size(); ++c) {
      WindowSums& sums = sums_[c];
      sums.sum += std::int64_t{x[c]} - y[c];
      sums.squares += static_cast<Wide>(static_cast<std::uint64_t>(std::int64_t{x[c]} * x[c]));
      sums.squares -= static_cast<Wide>(static_cast<std::uint64_t>(std::int64_t{y[c]} * y[c]));
    }
  }

  const DecodedFrames& frames_;
  bool floats_;
  std::vector<WindowSums> sums_;
  Window at_;
};

// The level of a window of n frames whose spread is `spread`: what WindowSums::Level gives.
double LevelOfSpread(Wide spread, std::uint64_t n, std::int64_t scale) {
  return std::sqrt(static_cast<double>(spread)) / (static_cast<double>(n) * static_cast<double>(scale));
}

// The least spread of a window of n frames whose level lies above `lower`, as LevelOfSpread computes the
// level, so that a long walk compares whole numbers only; the level never falls as the spread grows.
// The largest spread of 32-bit samples over any window is under 2^126.
Wide LeastSpreadAbove(double lower, std::uint64_t n, std::int64_t scale) {
  Wide low = 0;
  Wide high = Wide{1} << 126;
  if (!(LevelOfSpread(high, n, scale) > lower)) return high + 1;
  while (low < high) {
    Wide middle = low + (high - low) / 2;
    if (LevelOfSpread(middle, n, scale) > lower) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

// Samples of at most 24 bits lie within -32768..32768 times their scale (at most 256), so over a window of
// at most this many frames each channel's sum of squares fits in 63 bits, which a walk of whole windows
// sums far faster than in 128.
constexpr std::uint64_t WholeSumFrames = 131071;
constexpr std::int64_t LargestWholeSumScale = 256;

// Over a window of at most this many frames of samples on the 16-bit scale (scale 1), the spread
// n * sum(x^2) - sum(x)^2 fits in 63 bits too; elsewhere it is formed in 128.
constexpr std::uint64_t NarrowWindowFrames = 32768;

// Whether the window of frame `frame` lies whole within [0, dataFrames).
bool WholeWindow(std::uint64_t frame, std::uint64_t window, std::uint64_t dataFrames) {
  return frame >= window / 2 && frame - window / 2 + window <= dataFrames;
}

// How many frames in a row from `frame` on (or back, `backward`) have whole windows, at most `most`.
std::uint64_t WholeWindowsInARow(std::uint64_t frame, std::uint64_t window, std::uint64_t dataFrames,
                                 bool backward, std::uint64_t most) {
  if (!WholeWindow(frame, window, dataFrames)) return 0;
  std::uint64_t row = backward ? frame - window / 2 + 1 : dataFrames - window - (frame - window / 2) + 1;
  return std::min(most, row);
}

// Whole windows slid one frame at a time in either direction, each channel's sums in 64 bits, and the
// spread formed as `Spread`, 64 or 128 bits. The channels are a constant of the loop for the common
// counts (`Channels`, 0 for any other), so that the sums stay in registers.
template <typename Spread, std::size_t Channels>
class WholeWindows {
 public:
  WholeWindows(const DecodedFrames& frames, std::uint64_t window, std::uint64_t frame, bool backward)
      : frames_(frames), window_(window), backward_(backward), lo_(frame - window / 2) {
    if constexpr (Channels == 0) {
      sum_.resize(frames.channels);
      squares_.resize(frames.channels);
    }
    for (std::uint64_t f = lo_; f < lo_ + window_; ++f) {
      const std::int32_t* x = frames_.Frame(f);
      for (std::size_t c = 0; c < ChannelCount(); ++c) {
        sum_[c] += x[c];
        squares_[c] += std::int64_t{x[c]} * x[c];
      }
    }
  }

  void Step() {
    std::uint64_t in = backward_ ? lo_ - 1 : lo_ + window_;
    std::uint64_t out = backward_ ? lo_ + window_ - 1 : lo_;
    const std::int32_t* x = frames_.Frame(in);
    const std::int32_t* y = frames_.Frame(out);
    for (std::size_t c = 0; c < ChannelCount(); ++c) {
      sum_[c] += std::int64_t{x[c]} - y[c];
      squares_[c] += std::int64_t{x[c]} * x[c] - std::int64_t{y[c]} * y[c];
    }
    lo_ = backward_ ? lo_ - 1 : lo_ + 1;
  }

  Spread LargestSpread() const {
    Spread largest = 0;
    for (std::size_t c = 0; c < ChannelCount(); ++c) largest = std::max(largest, SpreadOf(c));
    return largest;
  }

 private:
  std::size_t ChannelCount() const {
    if constexpr (Channels == 0) return sum_.size();
    return Channels;
  }

  Spread SpreadOf(std::size_t c) const {
    if constexpr (sizeof(Spread) == sizeof(std::int64_t)) {
      return static_cast<std::int64_t>(window_) * squares_[c] - sum_[c] * sum_[c];
    } else {
      auto magnitude = static_cast<std::uint64_t>(sum_[c] < 0 ? -sum_[c] : sum_[c]);
      return static_cast<Wide>(window_) * static_cast<std::uint64_t>(squares_[c]) -
             static_cast<Wide>(magnitude) * magnitude;
    }
  }

  using Sums =
      std::conditional_t<Channels == 0, std::vector<std::int64_t>, std::array<std::int64_t, Channels>>;

  const DecodedFrames& frames_;
  std::uint64_t window_;
  bool backward_;
  Sums sum_{};
  Sums squares_{};
  std::uint64_t lo_;
};

// Runs `walk` with the whole windows that suit the samples: 64-bit spreads where they fit, and the channels
// fixed for mono and stereo.
template <typename Walk>
auto WithWholeWindows(bool narrow, const DecodedFrames& frames, std::uint64_t window, std::uint64_t frame,
                      bool backward, Walk walk) {
  auto withSpread = [&]<typename Spread>(Spread) {
    switch (frames.channels) {
      case 1:
        return walk(WholeWindows<Spread, 1>(frames, window, frame, backward));
      case 2:
        return walk(WholeWindows<Spread, 2>(frames, window, frame, backward));
      default:
        return walk(WholeWindows<Spread, 0>(frames, window, frame, backward));
    }
  };
  return narrow ? withSpread(std::int64_t{0}) : withSpread(Wide{0});
}

// (T * scale)^2, the bound of a window's variance; n^2 times it is the bound of its spread.
Wide SquaredLimit(std::int32_t threshold, std::int64_t scale) {
  auto limit = static_cast<std::uint64_t>(threshold) * static_cast<std::uint64_t>(scale);
  return static_cast<Wide>(limit) * limit;
}

}  // namespace

std::uint64_t FrameLevel::FirstLoud(HeldFrames& held, std::uint64_t dataFrames, std::uint64_t from,
                                    std::uint64_t to) const {
  const std::size_t frameBytes = channels_ * SampleBytes(format_);
  if (IsPeak()) {
    std::size_t samples = static_cast<std::size_t>((to - from) * channels_);
    std::size_t first =
        test_.FirstLoudSample(held.Stored() + (from - held.FirstHeld()) * frameBytes, samples);
    return first < samples ? from + first / channels_ : to;
  }
  if (from >= to) return to;
  if (threshold_ < 0) return from;
  const Wide limit = SquaredLimit(threshold_, scale_);
  for (std::uint64_t stretch = from; stretch < to; stretch += StretchFrames) {
    std::uint64_t end = std::min(to, stretch + StretchFrames);
    if (QuietThroughout(held, WindowOf(stretch, window_, dataFrames).lo,
                        WindowOf(end - 1, window_, dataFrames).hi))
      continue;
    DecodedFrames frames = held.Values();
    SlidingWindows windows(frames, IsFloat(format_), WindowOf(stretch, window_, dataFrames));
    for (std::uint64_t i = stretch; i < end; ++i) {
      windows.MoveTo(WindowOf(i, window_, dataFrames));
      if (windows.Loud(limit)) return i;
    }
  }
  return to;
}

std::uint64_t FrameLevel::EndOfLastLoud(HeldFrames& held, std::uint64_t dataFrames, std::uint64_t from,
                                        std::uint64_t to) const {
  const std::size_t frameBytes = channels_ * SampleBytes(format_);
  if (IsPeak()) {
    std::size_t samples = static_cast<std::size_t>((to - from) * channels_);
    std::size_t end =
        test_.EndOfLastLoudSample(held.Stored() + (from - held.FirstHeld()) * frameBytes, samples);
    return end > 0 ? from + (end + channels_ - 1) / channels_ : from;
  }
  if (from >= to) return from;
  if (threshold_ < 0) return to;
  const Wide limit = SquaredLimit(threshold_, scale_);
  for (std::uint64_t stretch = to; stretch > from;) {
    std::uint64_t begin = stretch - std::min(stretch - from, StretchFrames);
    if (!QuietThroughout(held, WindowOf(begin, window_, dataFrames).lo,
                         WindowOf(stretch - 1, window_, dataFrames).hi)) {
      DecodedFrames frames = held.Values();
      SlidingWindows windows(frames, IsFloat(format_), WindowOf(stretch - 1, window_, dataFrames));
      for (std::uint64_t i = stretch; i-- > begin;) {
        windows.MoveTo(WindowOf(i, window_, dataFrames));
        if (windows.Loud(limit)) return i + 1;
      }
    }
    stretch = begin;
  }
  return from;
}

double FrameLevel::LoudestIn(const DecodedFrames& frames, std::uint64_t dataFrames, std::uint64_t from,
                             std::uint64_t to) const {
  if (IsPeak()) return BlockLevel(frames, from, to, LevelMeasure::Peak, format_);
  if (from >= to) return 0;
  const bool floats = IsFloat(format_);
  double loudest = 0;
  Wide largest = 0;  // of the whole windows without a NaN, whose level grows with their spread
  if (std::uint64_t row =
          SumsWholeWindows() ? WholeWindowsInARow(from, window_, dataFrames, false, to - from) : 0) {
    largest = WithWholeWindows(IsNarrow(), frames, window_, from, false, [&](auto windows) {
      auto rowLargest = windows.LargestSpread();
      for (std::uint64_t step = 1; step < row; ++step) {
        windows.Step();
        rowLargest = std::max(rowLargest, windows.LargestSpread());
      }
      return static_cast<Wide>(rowLargest);
    });
    from += row;
    if (from == to) return LevelOfSpread(largest, window_, scale_);
  }
  SlidingWindows windows(frames, floats, WindowOf(from, window_, dataFrames));
  for (std::uint64_t i = from; i < to; ++i) {
    windows.MoveTo(WindowOf(i, window_, dataFrames));
    if (windows.Frames() == window_ && !(floats && windows.HasNaN())) {
      largest = std::max(largest, windows.LargestSpread());
    } else {
      loudest = std::max(loudest, windows.Level(scale_));
    }
  }
  return std::max(loudest, LevelOfSpread(largest, window_, scale_));
}

bool FrameLevel::SumsWholeWindows() const {
  return !IsPeak() && scale_ <= LargestWholeSumScale && window_ <= WholeSumFrames;
}

bool FrameLevel::IsNarrow() const {
  return SumsWholeWindows() && scale_ == 1 && window_ <= NarrowWindowFrames;
}

std::uint64_t FrameLevel::FramesAbove(const DecodedFrames& frames, std::uint64_t dataFrames,
                                      std::uint64_t from, std::uint64_t to, double lower,
                                      bool backward) const {
  if (from >= to) return 0;
  auto frameAt = [&](std::uint64_t step) { return backward ? to - 1 - step : from + step; };
  if (IsPeak()) {
    std::uint64_t step = 0;
    while (step < to - from && LevelOf(frames, dataFrames, frameAt(step)) > lower) ++step;
    return step;
  }
  const bool floats = IsFloat(format_);
  const Wide least = LeastSpreadAbove(lower, window_, scale_);
  std::uint64_t step = 0;
  if (std::uint64_t row =
          SumsWholeWindows() ? WholeWindowsInARow(frameAt(0), window_, dataFrames, backward, to - from) : 0) {
    step = WithWholeWindows(IsNarrow(), frames, window_, frameAt(0), backward, [&](auto windows) {
      using Spread = decltype(windows.LargestSpread());
      if (least > static_cast<Wide>(std::numeric_limits<Spread>::max())) return std::uint64_t{0};
      const auto bound = static_cast<Spread>(least);
      std::uint64_t above = 0;
      while (windows.LargestSpread() >= bound) {
        if (++above == row) break;
        windows.Step();
      }
      return above;
    });
    if (step < row || step == to - from) return step;
  }
  SlidingWindows windows(frames, floats, WindowOf(frameAt(step), window_, dataFrames));
  for (; step < to - from; ++step) {
    windows.MoveTo(WindowOf(frameAt(step), window_, dataFrames));
    bool above = windows.Frames() == window_ && !(floats && windows.HasNaN())
                     ? windows.LargestSpread() >= least
                     : windows.Level(scale_) > lower;
    if (!above) break;
  }
  return step;
}

double FrameLevel::LevelOf(const DecodedFrames& frames, std::uint64_t dataFrames, std::uint64_t frame) const {
  if (IsPeak()) return BlockLevel(frames, frame, frame + 1, LevelMeasure::Peak, format_);
  Window window = WindowOf(frame, window_, dataFrames);
  return BlockLevel(frames, window.lo, window.hi, LevelMeasure::Rms, format_);
}

bool IsZeroCrossing(const DecodedFrames& frames, std::uint64_t frame, SampleFormat format) {
  const bool floats = IsFloat(format);
  const std::int32_t* now = frames.Frame(frame);
  const std::int32_t* before = frames.Frame(frame - 1);
  for (std::uint16_t c = 0; c < frames.channels; ++c) {
    if (floats && (now[c] == NaNSample || before[c] == NaNSample)) return false;
    bool opposite = (now[c] > 0 && before[c] < 0) || (now[c] < 0 && before[c] > 0);
    if (now[c] != 0 && !opposite) return false;
  }
  return true;
}

double BlockLevel(const DecodedFrames& frames, std::uint64_t from, std::uint64_t to, LevelMeasure measure,
                  SampleFormat format) {
  const bool floats = IsFloat(format);
  const std::int64_t scale = Scale(format);
  double loudest = 0;
  for (std::uint16_t c = 0; c < frames.channels; ++c) {
    if (measure == LevelMeasure::Peak) {
      std::int64_t largest = 0;
      for (std::uint64_t f = from; f < to; ++f) {
        std::int32_t x = frames.Frame(f)[c];
        if (floats && x == NaNSample) return std::numeric_limits<double>::infinity();
        largest = std::max(largest, x < 0 ? -std::int64_t{x} : std::int64_t{x});
      }
      loudest = std::max(loudest, static_cast<double>(largest) / static_cast<double>(scale));
      continue;
    }
    WindowSums sums;
    for (std::uint64_t f = from; f < to; ++f) sums.Add(frames.Frame(f)[c], floats);
    if (to > from) loudest = std::max(loudest, sums.Level(to - from, scale));
  }
  return loudest;
}

}  // namespace tarvel
