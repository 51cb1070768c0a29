/*
 * Checks SilenceTest's two scans, which give the first loud sample and the end of the last loud
 * one, and checks LargestMagnitude, against plain references written here that decode one sample
 * at a time. Each format is decoded to the 16-bit scale, where a sample is silent when it lies
 * within minus to plus the threshold, bounds included, and NaN is always loud. Fixed tables pin
 * the bounds for each format. Random noise near the threshold, with one loudest sample placed at
 * block edges and in the tail, checks that the block scans and the peak search match the
 * references. Big-endian formats are checked by reversing each sample and decoding it as its
 * little-endian twin.
 */
#include "SilenceTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "FrameLevel.h"
#include "SamplePeak.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

using testing::Bytes;
using testing::Frame;

// Lowest byte first, keeping only `width` bytes: 0x010203 at width 3 gives 03 02 01.
Bytes LittleEndian(std::uint64_t value, std::size_t width) {
  Bytes bytes;
  for (std::size_t i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return bytes;
}

// bit_cast keeps the exact bit pattern, so NaN, infinities and negative zero reach the bytes
// unchanged.
Bytes FloatBytes(float value) { return LittleEndian(std::bit_cast<std::uint32_t>(value), 4); }
Bytes DoubleBytes(double value) { return LittleEndian(std::bit_cast<std::uint64_t>(value), 8); }
// Two's complement cut to `width` bytes: -256 at width 3 gives 00 FF FF.
Bytes IntBytes(std::int64_t value, std::size_t width) {
  return LittleEndian(static_cast<std::uint64_t>(value), width);
}

// One stereo Signed16 frame, the threshold, and whether both of its samples count as silent.
struct FrameCase {
  std::int32_t threshold;
  Frame frame;
  bool silent;
};

class StereoFrames : public ::testing::TestWithParam<FrameCase> {};

// Both channels must be quiet, bounds included, compared on 32-bit values.
TEST_P(StereoFrames, AreSilentWhenBothSamplesAre) {
  const FrameCase& c = GetParam();
  Bytes frame;
  testing::AppendFrames(frame, c.frame, 1);
  SilenceTest test(SampleFormat::Signed16, c.threshold);
  // Counts are in samples, so a silent two-sample frame puts the first loud sample at 2, the
  // count, and the end of the last loud one at 0.
  EXPECT_EQ(test.FirstLoudSample(frame.data(), 2) == 2, c.silent);
  EXPECT_EQ(test.EndOfLastLoudSample(frame.data(), 2) == 0, c.silent);
}

// A threshold of 32768 takes in -32768; a negative threshold makes even 0 loud; INT32_MAX makes
// every 16-bit value silent.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, StereoFrames,
    ::testing::Values(FrameCase{0, {0, 0}, true}, FrameCase{0, {0, 1}, false}, FrameCase{0, {-1, 0}, false},
                      FrameCase{100, {100, -100}, true}, FrameCase{100, {-100, 100}, true},
                      FrameCase{100, {101, 0}, false}, FrameCase{100, {0, -101}, false},
                      FrameCase{32767, {32767, -32767}, true}, FrameCase{32767, {-32768, 0}, false},
                      FrameCase{32767, {0, -32768}, false}, FrameCase{32768, {-32768, -32768}, true},
                      FrameCase{32768, {32767, -32768}, true}, FrameCase{-1, {0, 0}, false},
                      FrameCase{INT32_MIN, {0, 0}, false}, FrameCase{INT32_MAX, {-32768, 32767}, true}));

struct SampleCase {
  const char* name;
  SampleFormat format;
  Bytes sample;
  std::int32_t threshold;
  bool silent;
};

class Samples : public ::testing::TestWithParam<SampleCase> {};

// Every format is measured on the 16-bit scale, bounds included.
TEST_P(Samples, AreSilentWithinTheThresholdOnTheSixteenBitScale) {
  const SampleCase& c = GetParam();
  SilenceTest test(c.format, c.threshold);
  // With one sample, silent means FirstLoudSample returns 1 and EndOfLastLoudSample returns 0.
  EXPECT_EQ(test.FirstLoudSample(c.sample.data(), 1) == 1, c.silent);
  EXPECT_EQ(test.EndOfLastLoudSample(c.sample.data(), 1) == 0, c.silent);
}

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Infinity = std::numeric_limits<double>::infinity();

// Unsigned 8-bit decodes as (byte - 128) * 256, so 127 is -256 and is loud below 256; 24-bit
// divides by 256 and 32-bit by 65536, so 257 and 65537 land just over 1; floats multiply by 32768,
// so 0.5 gives 16384.
INSTANTIATE_TEST_SUITE_P(
    Formats, Samples,
    ::testing::Values(
        SampleCase{"U8MidpointAtZero", SampleFormat::Unsigned8, {128}, 0, true},
        SampleCase{"U8OneStepAtZero", SampleFormat::Unsigned8, {129}, 0, false},
        SampleCase{"U8OneStepBelow256", SampleFormat::Unsigned8, {127}, 255, false},
        SampleCase{"U8OneStepAt256", SampleFormat::Unsigned8, {127}, 256, true},
        SampleCase{"U8TopAt32512", SampleFormat::Unsigned8, {255}, 32512, true},
        SampleCase{"U8TopBelow32512", SampleFormat::Unsigned8, {255}, 32511, false},
        SampleCase{"U8BottomAt32767", SampleFormat::Unsigned8, {0}, 32767, false},
        SampleCase{"U8BottomAt32768", SampleFormat::Unsigned8, {0}, 32768, true},
        SampleCase{"S24At256", SampleFormat::Signed24, IntBytes(256, 3), 1, true},
        SampleCase{"S24Above256", SampleFormat::Signed24, IntBytes(257, 3), 1, false},
        SampleCase{"S24AtMinus256", SampleFormat::Signed24, IntBytes(-256, 3), 1, true},
        SampleCase{"S24BelowMinus256", SampleFormat::Signed24, IntBytes(-257, 3), 1, false},
        SampleCase{"S24LowestAt32767", SampleFormat::Signed24, IntBytes(-8388608, 3), 32767, false},
        SampleCase{"S24HighestAt32767", SampleFormat::Signed24, IntBytes(8388607, 3), 32767, false},
        SampleCase{"S24LowestAt32768", SampleFormat::Signed24, IntBytes(-8388608, 3), 32768, true},
        SampleCase{"S32At65536", SampleFormat::Signed32, IntBytes(65536, 4), 1, true},
        SampleCase{"S32Above65536", SampleFormat::Signed32, IntBytes(65537, 4), 1, false},
        SampleCase{"S32BelowMinus65536", SampleFormat::Signed32, IntBytes(-65537, 4), 1, false},
        SampleCase{"S32LowestAt32767", SampleFormat::Signed32, IntBytes(INT32_MIN, 4), 32767, false},
        SampleCase{"S32LowestAt32768", SampleFormat::Signed32, IntBytes(INT32_MIN, 4), 32768, true},
        SampleCase{"F32HalfAt16384", SampleFormat::Float32, FloatBytes(0.5f), 16384, true},
        SampleCase{"F32HalfBelow16384", SampleFormat::Float32, FloatBytes(-0.5f), 16383, false},
        SampleCase{"F32FullScaleAt32768", SampleFormat::Float32, FloatBytes(-1.0f), 32768, true},
        SampleCase{"F32BeyondFullScale", SampleFormat::Float32, FloatBytes(1.5f), 32768, false},
        SampleCase{"F32NegativeZeroAtZero", SampleFormat::Float32, FloatBytes(-0.0f), 0, true},
        SampleCase{"F32TinyAtZero", SampleFormat::Float32, FloatBytes(1e-10f), 0, false},
        SampleCase{"F32NaN", SampleFormat::Float32, FloatBytes(std::nanf("")), 32768, false},
        SampleCase{"F32Infinity", SampleFormat::Float32, FloatBytes(-std::numeric_limits<float>::infinity()),
                   INT32_MAX, false},
        SampleCase{"F64At100", SampleFormat::Float64, DoubleBytes(100.0 / 32768), 100, true},
        SampleCase{"F64JustAbove100", SampleFormat::Float64, DoubleBytes(std::nextafter(100.0 / 32768, 1.0)),
                   100, false},
        SampleCase{"F64NaN", SampleFormat::Float64, DoubleBytes(NaN), 32768, false},
        SampleCase{"F64Infinity", SampleFormat::Float64, DoubleBytes(Infinity), 32768, false},
        SampleCase{"S8At256", SampleFormat::Signed8, {0xFF}, 256, true},
        SampleCase{"S8Below256", SampleFormat::Signed8, {0xFF}, 255, false},
        SampleCase{"S8LowestAt32768", SampleFormat::Signed8, {0x80}, 32768, true},
        SampleCase{"S16BigAt258", SampleFormat::Signed16Big, {0x01, 0x02}, 258, true},
        SampleCase{"S16BigBelow258", SampleFormat::Signed16Big, {0x01, 0x02}, 257, false},
        SampleCase{"S24BigAtMinus256", SampleFormat::Signed24Big, {0xFF, 0xFF, 0x00}, 1, true},
        SampleCase{"S24BigBelowMinus256", SampleFormat::Signed24Big, {0xFF, 0xFE, 0xFF}, 1, false},
        SampleCase{"S32BigAt65536", SampleFormat::Signed32Big, {0x00, 0x01, 0x00, 0x00}, 1, true},
        SampleCase{"S32BigAbove65536", SampleFormat::Signed32Big, {0x00, 0x01, 0x00, 0x01}, 1, false},
        SampleCase{"F32BigHalfAt16384", SampleFormat::Float32Big, {0x3F, 0x00, 0x00, 0x00}, 16384, true},
        SampleCase{"F32BigHalfBelow16384", SampleFormat::Float32Big, {0x3F, 0x00, 0x00, 0x00}, 16383, false},
        SampleCase{
            "F64BigMinusOneAt32768", SampleFormat::Float64Big, {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}, 32768, true},
        SampleCase{"F64BigMinusOneBelow32768",
                   SampleFormat::Float64Big,
                   {0xBF, 0xF0, 0, 0, 0, 0, 0, 0},
                   32767,
                   false},
        // G.711 bytes by their decoded value: mu-law 0xFF and 0x7F are both zero, 0x80 the top, 32124;
        // A-law 0xD5 is the smallest step up, 8, and 0xAA the top, 32256.
        SampleCase{"MuLawZeroAtZero", SampleFormat::MuLaw, {0xFF}, 0, true},
        SampleCase{"MuLawNegativeZeroAtZero", SampleFormat::MuLaw, {0x7F}, 0, true},
        SampleCase{"MuLawFirstStepAtZero", SampleFormat::MuLaw, {0xFE}, 0, false},
        SampleCase{"MuLawFirstStepAt8", SampleFormat::MuLaw, {0xFE}, 8, true},
        SampleCase{"MuLawTopAt32124", SampleFormat::MuLaw, {0x80}, 32124, true},
        SampleCase{"MuLawTopBelow32124", SampleFormat::MuLaw, {0x80}, 32123, false},
        SampleCase{"MuLawBottomBelow32124", SampleFormat::MuLaw, {0x00}, 32123, false},
        SampleCase{"ALawSmallestAt8", SampleFormat::ALaw, {0xD5}, 8, true},
        SampleCase{"ALawSmallestBelow8", SampleFormat::ALaw, {0x55}, 7, false},
        SampleCase{"ALawTopAt32256", SampleFormat::ALaw, {0xAA}, 32256, true},
        SampleCase{"ALawTopBelow32256", SampleFormat::ALaw, {0x2A}, 32255, false},
        SampleCase{"NegativeThresholdMuLaw", SampleFormat::MuLaw, {0xFF}, -1, false},
        SampleCase{"NegativeThresholdU8", SampleFormat::Unsigned8, {128}, -1, false},
        SampleCase{"NegativeThresholdS24", SampleFormat::Signed24, IntBytes(0, 3), -1, false},
        SampleCase{"NegativeThresholdF32", SampleFormat::Float32, FloatBytes(0.0f), -1, false}),
    [](const ::testing::TestParamInfo<SampleCase>& info) { return info.param.name; });

// The little-endian format of a big-endian one, whose samples are the same bytes in reverse order.
std::optional<SampleFormat> LittleEndianOf(SampleFormat format) {
  switch (format) {
    case SampleFormat::Signed16Big:
      return SampleFormat::Signed16;
    case SampleFormat::Signed24Big:
      return SampleFormat::Signed24;
    case SampleFormat::Signed32Big:
      return SampleFormat::Signed32;
    case SampleFormat::Float32Big:
      return SampleFormat::Float32;
    case SampleFormat::Float64Big:
      return SampleFormat::Float64;
    // One-byte and little-endian formats have no twin and are decoded as they are.
    default:
      return std::nullopt;
  }
}

Bytes Reversed(const std::uint8_t* sample, std::size_t size) {
  // Reverse iterators run from the sample's last byte back to its first.
  return Bytes(std::make_reverse_iterator(sample + size), std::make_reverse_iterator(sample));
}

// G.711 as its segments define it: mu-law steps of 2 from 33 in each segment, less the bias of 33; A-law
// steps of 2 from 1 in the first segment and from 33 in the others; both times the scale of 16 bits.
double PlainG711(SampleFormat format, std::uint8_t byte) {
  if (format == SampleFormat::MuLaw) {
    int inverted = 0xFF - byte;
    // For mu-law 0x80: inverted is 127, the step is 2 * 15 + 33 = 63 and the segment is 7, so 4 *
    // ((63 << 7) - 33) = 32124; 0xFF inverts to 0 and gives 0, and 0xFE gives 8.
    int magnitude = 4 * (((2 * (inverted % 16) + 33) << (inverted / 16 % 8)) - 33);
    // A set top bit in the inverted byte marks a negative value.
    return inverted >= 128 ? -magnitude : magnitude;
  }
  // XOR with 0x55 flips A-law's even bits: 0xD5 gives 128, segment 0, step 0, so +8; 0xAA gives
  // 255, segment 7, step 30, so 8 * (63 << 6) = 32256.
  int bits = byte ^ 0x55;
  int segment = bits / 16 % 8;
  int step = 2 * (bits % 16);
  int magnitude = 8 * (segment == 0 ? step + 1 : (step + 33) << (segment - 1));
  // After the flip, a set top bit marks a positive value, the reverse of mu-law.
  return bits >= 128 ? magnitude : -magnitude;
}

// A sample's plain value on the 16-bit scale, one sample at a time, for the block scans to agree with.
double PlainValue(SampleFormat format, const std::uint8_t* p) {
  // Big-endian samples are reversed and decoded as their little-endian twin.
  if (std::optional<SampleFormat> little = LittleEndianOf(format)) {
    Bytes reversed = Reversed(p, SampleBytes(format));
    return PlainValue(*little, reversed.data());
  }
  switch (format) {
    case SampleFormat::Signed8:
      return static_cast<std::int8_t>(p[0]) * 256.0;
    case SampleFormat::MuLaw:
    case SampleFormat::ALaw:
      return PlainG711(format, p[0]);
    case SampleFormat::Unsigned8:
      return (p[0] - 128) * 256.0;
    case SampleFormat::Signed16:
      return static_cast<std::int16_t>(p[0] | p[1] << 8);
    case SampleFormat::Signed24: {
      std::int32_t s = p[0] | p[1] << 8 | p[2] << 16;
      // Sign-extends 24 bits: FF FF FF reads as 16777215, less 1 << 24 gives -1, which scales to
      // -1/256.
      if (s >= 1 << 23) s -= 1 << 24;
      return s / 256.0;
    }
    case SampleFormat::Signed32:
      // The top byte is widened to unsigned before the shift by 24, so it never shifts into an
      // int's sign bit; the sum is then read as signed.
      return static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24) / 65536.0;
    case SampleFormat::Float32: {
      float x;
      std::memcpy(&x, p, 4);
      // Full scale 1.0 maps to 32768; NaN stays NaN.
      return double(x) * 32768;
    }
    default:
      break;
  }
  // Only Float64 reaches this point.
  double x;
  std::memcpy(&x, p, 8);
  return x * 32768;
}

// The plain rule: within -t..t, bounds included; NaN is loud.
bool PlainSilent(SampleFormat format, const std::uint8_t* p, std::int32_t t) {
  double value = PlainValue(format, p);
  // NaN fails both comparisons and so counts as loud; a negative t leaves the range empty, so
  // every sample is loud.
  return value >= -double(t) && value <= double(t);
}

// The index of the first loud sample, or count when all are silent.
std::size_t PlainFirstLoud(SampleFormat format, const Bytes& bytes, std::size_t count, std::int32_t t) {
  std::size_t size = SampleBytes(format);
  std::size_t i = 0;
  while (i < count && PlainSilent(format, bytes.data() + i * size, t)) ++i;
  return i;
}

// One past the last loud sample, or 0 when all are silent.
std::size_t PlainEndOfLastLoud(SampleFormat format, const Bytes& bytes, std::size_t count, std::int32_t t) {
  std::size_t size = SampleBytes(format);
  std::size_t end = count;
  while (end > 0 && PlainSilent(format, bytes.data() + (end - 1) * size, t)) --end;
  return end;
}

// Random samples near the threshold, silent and loud alike, in the format's own encoding.
Bytes RandomSamples(std::mt19937& random, SampleFormat format, std::size_t count, std::int32_t t) {
  // Values reach 0.1% beyond the threshold, so some samples land just outside it and the rest
  // inside.
  std::uniform_real_distribution<double> scale(-1.001, 1.001);
  std::size_t size = SampleBytes(format);
  Bytes bytes;
  std::optional<SampleFormat> little = LittleEndianOf(format);
  for (std::size_t i = 0; i < count; ++i) {
    // Thresholds of -1 and 0 still get a spread of ±1.001; for t = 100 the values fall within
    // ±100.1.
    double value = scale(random) * std::max(t, 1);  // on the 16-bit scale
    Bytes sample;
    switch (little.value_or(format)) {
      case SampleFormat::Signed8:
        // Integer formats round to their own step and clamp to their range.
        sample = IntBytes(std::clamp(std::lround(value / 256), -128L, 127L), 1);
        break;
      case SampleFormat::MuLaw:
      case SampleFormat::ALaw:
        // G.711 codes are drawn as any byte at all, not as a value near the threshold.
        sample = {static_cast<std::uint8_t>(random())};
        break;
      case SampleFormat::Unsigned8:
        sample = {static_cast<std::uint8_t>(std::clamp(128 + std::lround(value / 256), 0L, 255L))};
        break;
      case SampleFormat::Signed16:
        sample = IntBytes(std::clamp(std::lround(value), -32768L, 32767L), 2);
        break;
      case SampleFormat::Signed24:
        sample = IntBytes(std::clamp(std::lround(value * 256), -8388608L, 8388607L), 3);
        break;
      case SampleFormat::Signed32:
        sample = IntBytes(std::clamp<std::int64_t>(std::llround(value * 65536), INT32_MIN, INT32_MAX), 4);
        break;
      case SampleFormat::Float32:
        sample = FloatBytes(static_cast<float>(value / 32768));
        break;
      default:
        sample = DoubleBytes(value / 32768);
        break;
    }
    // Big-endian formats are encoded as their twin and then reversed.
    if (little) sample = Reversed(sample.data(), size);
    bytes.insert(bytes.end(), sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(size));
  }
  return bytes;
}

// A sample loud at every threshold below the top of the range.
Bytes LoudestSample(SampleFormat format) {
  if (std::optional<SampleFormat> little = LittleEndianOf(format)) {
    Bytes sample = LoudestSample(*little);
    return Reversed(sample.data(), sample.size());
  }
  switch (format) {
    case SampleFormat::Signed8:
      return {0x80};
    case SampleFormat::MuLaw:
      return {0x00};
    case SampleFormat::ALaw:
      return {0x2A};
    case SampleFormat::Unsigned8:
      return {0};
    case SampleFormat::Signed16:
      return IntBytes(-32768, 2);
    case SampleFormat::Signed24:
      return IntBytes(-8388608, 3);
    case SampleFormat::Signed32:
      return IntBytes(INT32_MIN, 4);
    case SampleFormat::Float32:
      return FloatBytes(std::nanf(""));
    default:
      break;
  }
  return DoubleBytes(NaN);
}

// Puts the loudest sample of `format` at sample `at` of `bytes`.
void PutLoudestSample(Bytes& bytes, SampleFormat format, std::size_t at) {
  // Overwrites the slot of sample `at`, which begins `at` times the sample size into the bytes.
  Bytes loud = LoudestSample(format);
  std::copy(loud.begin(), loud.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at * SampleBytes(format)));
}

// The fourteen formats that the parameterised tests run over.
const SampleFormat EveryFormat[] = {
    SampleFormat::Unsigned8,   SampleFormat::Signed16,    SampleFormat::Signed24,   SampleFormat::Signed32,
    SampleFormat::Float32,     SampleFormat::Float64,     SampleFormat::Signed8,    SampleFormat::Signed16Big,
    SampleFormat::Signed24Big, SampleFormat::Signed32Big, SampleFormat::Float32Big, SampleFormat::Float64Big,
    SampleFormat::MuLaw,       SampleFormat::ALaw};

class BlockScans : public ::testing::TestWithParam<SampleFormat> {};

// The vectorised scans must agree with the plain rule wherever the first or last loud sample falls:
// inside and at the edges of the blocks they test at once, and in the samples beyond the last whole block.
TEST_P(BlockScans, AgreeWithThePlainRuleWhereverTheLoudSamplesAre) {
  constexpr std::size_t Count = 2100;  // four blocks of 512 samples and 52 more
  SampleFormat format = GetParam();
  std::size_t size = SampleBytes(format);
  // A fixed seed, so every run draws the same noise.
  std::mt19937 random(7);
  // The thresholds cover negative, zero, small and both ends of the 16-bit range; at 32768 the
  // integer and G.711 loudest samples turn silent, while the floats' NaN stays loud.
  for (std::int32_t threshold : {-1, 0, 1, 100, 32767, 32768}) {
    SilenceTest test(format, threshold);
    // Positions at the start, around the first block edge at 512, midway, around the end of the
    // last whole block at 2048, and in the 52-sample tail.
    for (std::size_t loudAt : {0u, 1u, 511u, 512u, 513u, 1000u, 2047u, 2048u, 2099u}) {
      Bytes bytes(Count * size, 0);
      // The background is zero bytes, or 128 for unsigned 8-bit, whose zero byte is full-scale
      // negative.
      if (format == SampleFormat::Unsigned8) std::fill(bytes.begin(), bytes.end(), 128);
      Bytes noisy = RandomSamples(random, format, Count, threshold);
      // Random samples that the plain rule finds loud are dropped, so wherever the background is
      // silent the placed sample is the only loud one.
      for (std::size_t i = 0; i < Count; ++i) {
        if (!PlainSilent(format, noisy.data() + i * size, threshold)) continue;
        std::copy_n(noisy.begin() + static_cast<std::ptrdiff_t>(i * size), size,
                    bytes.begin() + static_cast<std::ptrdiff_t>(i * size));
      }
      PutLoudestSample(bytes, format, loudAt);
      SCOPED_TRACE(::testing::Message() << "threshold " << threshold << ", loud sample " << loudAt);
      EXPECT_EQ(test.FirstLoudSample(bytes.data(), Count), PlainFirstLoud(format, bytes, Count, threshold));
      EXPECT_EQ(test.EndOfLastLoudSample(bytes.data(), Count),
                PlainEndOfLastLoud(format, bytes, Count, threshold));
      // A count of loudAt ends just before the loud sample, giving lengths that stop mid-block; a
      // loudAt of 0 makes the range empty.
      EXPECT_EQ(test.EndOfLastLoudSample(bytes.data(), loudAt),
                PlainEndOfLastLoud(format, bytes, loudAt, threshold));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, BlockScans, ::testing::ValuesIn(EveryFormat));

class BlockPeaks : public ::testing::TestWithParam<SampleFormat> {};

// The loudest peak, found in vectorised blocks of the stored samples, must be the largest magnitude of
// their plain values wherever the loudest sample falls and whatever its sign: inside and at the edges of
// the blocks, and beyond the last whole one. Floats count to full scale, in steps of 1/65536; NaN is
// infinite.
TEST_P(BlockPeaks, AreTheLargestMagnitudeOfThePlainValues) {
  constexpr std::size_t Count = 2100;  // four blocks of 512 samples and 52 more
  SampleFormat format = GetParam();
  std::size_t size = SampleBytes(format);
  std::mt19937 random(11);
  // One scratch vector is passed to every call.
  std::vector<std::int32_t> scratch;
  for (std::int32_t level : {1, 100, 32767}) {
    // The noise is drawn once per level and reused at every position, with and without the placed
    // sample.
    Bytes noisy = RandomSamples(random, format, Count, level);
    for (std::size_t loudAt : {0u, 1u, 511u, 512u, 513u, 2047u, 2048u, 2099u}) {
      for (bool extreme : {false, true}) {
        Bytes bytes = noisy;
        if (extreme) PutLoudestSample(bytes, format, loudAt);
        double plain = 0;
        for (std::size_t i = 0; i < Count; ++i) {
          double value = PlainValue(format, bytes.data() + i * size);
          // NaN counts as infinite, while float magnitudes are capped at full scale, so an
          // infinity or 1.5 counts as 32768.
          double magnitude = std::isnan(value) ? std::numeric_limits<double>::infinity() : std::fabs(value);
          plain = std::max(
              plain, IsFloatFormat(format) && !std::isnan(value) ? std::min(magnitude, 32768.0) : magnitude);
        }
        SCOPED_TRACE(::testing::Message()
                     << "level " << level << ", loudest sample at " << loudAt << ", extreme " << extreme);
        double peak = LargestMagnitude(format, bytes.data(), Count, scratch);
        // Floats may differ from the plain value by one step of 1/65536; integers, G.711 and a NaN
        // peak must match exactly.
        if (IsFloatFormat(format) && !std::isinf(plain)) {
          EXPECT_NEAR(peak, plain, 1.0 / 65536);
        } else {
          EXPECT_EQ(peak, plain);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, BlockPeaks, ::testing::ValuesIn(EveryFormat));

// With no samples, both scans return 0 even at threshold -1, where any sample would be loud; an
// empty vector's pointer may be null, so nothing may be read through it.
TEST(BlockScans, OfNoSamplesFindNothing) {
  Bytes none;
  SilenceTest test(SampleFormat::Signed16, -1);
  EXPECT_EQ(test.FirstLoudSample(none.data(), 0), 0u);
  EXPECT_EQ(test.EndOfLastLoudSample(none.data(), 0), 0u);
}

}  // namespace
}  // namespace tarvel
