#include "SamplePeak.h"

#include <algorithm>
#include <limits>

#include "FrameLevel.h"
#include "SampleValues.h"
#include "Samples24.h"
#include "VectorClones.h"

namespace tarvel {

namespace {

// Samples looked at together: a fixed count, which the compiler turns into vector instructions.
constexpr std::size_t PeakBlock = 512;

// The lowest and highest of some sample values, 0 when there are none; the magnitude is the larger of
// the highest and the lowest's opposite.
struct ValueSpan {
  std::int32_t lowest = 0;
  std::int32_t highest = 0;

  void Join(ValueSpan other) {
    lowest = std::min(lowest, other.lowest);
    highest = std::max(highest, other.highest);
  }
  std::int64_t Magnitude() const { return std::max(std::int64_t{highest}, -std::int64_t{lowest}); }
};

template <auto Value, std::size_t Size>
[[gnu::always_inline]] inline ValueSpan SpanOf(const std::uint8_t* bytes, std::size_t count) {
  std::int32_t lowest = 0;
  std::int32_t highest = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t x = Value(bytes + i * Size);
    lowest = std::min(lowest, x);
    highest = std::max(highest, x);
  }
  return {lowest, highest};
}

template <FourSamples24 (*Load)(const std::uint8_t*)>
[[gnu::always_inline]] inline ValueSpan SpanOf24(const std::uint8_t* bytes, std::size_t groups) {
  std::int32_t lowest = 0;
  std::int32_t highest = 0;
  for (std::size_t group = 0; group < groups; ++group) {
    FourSamples24 four = Load(bytes + BytesOfFourSamples24 * group);
    // Pairs, not a list of five: the compiler vectorises only these.
    lowest = std::min(std::min(std::min(lowest, four.a), std::min(four.b, four.c)), four.d);
    highest = std::max(std::max(std::max(highest, four.a), std::max(four.b, four.c)), four.d);
  }
  return {lowest, highest};
}

TARVEL_VECTOR_CLONES ValueSpan SpanOfBlock16(const std::uint8_t* bytes) {
  return SpanOf<Value16, 2>(bytes, PeakBlock);
}
TARVEL_VECTOR_CLONES ValueSpan SpanOfBlock16Big(const std::uint8_t* bytes) {
  return SpanOf<Value16Big, 2>(bytes, PeakBlock);
}
TARVEL_VECTOR_CLONES ValueSpan SpanOfBlock24(const std::uint8_t* bytes) {
  return SpanOf24<TopAligned24>(bytes, PeakBlock / 4);
}
TARVEL_VECTOR_CLONES ValueSpan SpanOfBlock24Big(const std::uint8_t* bytes) {
  return SpanOf24<TopAligned24Big>(bytes, PeakBlock / 4);
}
TARVEL_VECTOR_CLONES ValueSpan SpanOfBlock32(const std::uint8_t* bytes) {
  return SpanOf<Value32, 4>(bytes, PeakBlock);
}
TARVEL_VECTOR_CLONES ValueSpan SpanOfBlock32Big(const std::uint8_t* bytes) {
  return SpanOf<Value32Big, 4>(bytes, PeakBlock);
}

// A 24-bit sample at the top of a word, as the blocks see it.
std::int32_t TopValue24(const std::uint8_t* sample) { return Value24(sample) * 256; }
std::int32_t TopValue24Big(const std::uint8_t* sample) { return Value24Big(sample) * 256; }

// Whole blocks by the vectorised loop, the rest one sample at a time; `scale` steps of the values to one
// of the 16-bit scale.
template <ValueSpan (*Block)(const std::uint8_t*), auto Value, std::size_t Size>
double MagnitudeOfStored(const std::uint8_t* bytes, std::size_t count, double scale) {
  ValueSpan span;
  std::size_t i = 0;
  for (; count - i >= PeakBlock; i += PeakBlock) span.Join(Block(bytes + i * Size));
  span.Join(SpanOf<Value, Size>(bytes + i * Size, count - i));
  return static_cast<double>(span.Magnitude()) / scale;
}

// The same over decoded samples, whose NaN is the one value below the range of the others.
double MagnitudeOfDecoded(SampleFormat format, const std::uint8_t* bytes, std::size_t count,
                          std::vector<std::int32_t>& scratch) {
  scratch.resize(count);
  DecodeSamples(format, bytes, count, scratch.data());
  std::int64_t largest = 0;
  for (std::int32_t value : scratch) {
    std::int64_t x = value;
    largest = std::max(largest, x < 0 ? -x : x);
  }
  if (IsFloatFormat(format) && largest > std::int64_t{INT32_MAX})
    return std::numeric_limits<double>::infinity();
  return static_cast<double>(largest) / static_cast<double>(Scale(format));
}

}  // namespace

double LargestMagnitude(SampleFormat format, const std::uint8_t* bytes, std::size_t count,
                        std::vector<std::int32_t>& scratch) {
  constexpr double TopScale = 65536;  // a 24-bit sample at the top of a word, or a 32-bit one
  switch (format) {
    case SampleFormat::Signed16:
      return MagnitudeOfStored<SpanOfBlock16, Value16, 2>(bytes, count, 1);
    case SampleFormat::Signed16Big:
      return MagnitudeOfStored<SpanOfBlock16Big, Value16Big, 2>(bytes, count, 1);
    case SampleFormat::Signed24:
      return MagnitudeOfStored<SpanOfBlock24, TopValue24, 3>(bytes, count, TopScale);
    case SampleFormat::Signed24Big:
      return MagnitudeOfStored<SpanOfBlock24Big, TopValue24Big, 3>(bytes, count, TopScale);
    case SampleFormat::Signed32:
      return MagnitudeOfStored<SpanOfBlock32, Value32, 4>(bytes, count, TopScale);
    case SampleFormat::Signed32Big:
      return MagnitudeOfStored<SpanOfBlock32Big, Value32Big, 4>(bytes, count, TopScale);
    default:
      return MagnitudeOfDecoded(format, bytes, count, scratch);
  }
}

}  // namespace tarvel
