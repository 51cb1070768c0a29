#include "SilenceTest.h"

#include <bit>

#include "G711.h"
#include "SampleValues.h"
#include "Samples24.h"
#include "VectorClones.h"

namespace tarvel {

namespace {

// On the 16-bit scale no integer sample lies beyond -32768..32767, so from this threshold on all are silent.
constexpr std::int32_t AllIntegersSilent = 32768;

// Samples tested at once before the exact place of a loud one is looked for. A fixed count lets the
// compiler turn each block test into vector instructions; the loops over one block keep no early exit.
constexpr std::size_t BlockSamples = 512;

// An integer sample, widened with its sign, is silent within lowest..highest: the threshold scaled to the
// sample's own width.
struct IntegerWindow {
  std::int32_t lowest;
  std::int32_t highest;

  int IsLoud(std::int32_t value) const { return (value < lowest) | (value > highest); }
};

IntegerWindow ScaledWindow(std::int32_t threshold, std::int32_t scale) {
  return {-threshold * scale, threshold * scale};
}

// Floats are compared in double precision, where x * 32768 is exact; NaN compares false and so is loud.
struct FloatWindow {
  double lowest;
  double highest;

  int IsLoud(double value) const { return !(value * 32768.0 >= lowest) | !(value * 32768.0 <= highest); }
};

// A G.711 byte holds a sign and seven bits of magnitude that grow with the decoded value once the law's
// inverted bits are flipped back, so a byte is loud exactly when that code lies above the threshold's
// highest silent code: one byte comparison, which vectorises as the 8-bit tests do.
struct G711Window {
  std::uint8_t flip;
  std::int32_t highestSilent;  // -1 when even the smallest magnitude is loud

  int IsLoud(std::uint8_t byte) const { return ((byte ^ flip) & 0x7F) > highestSilent; }
};

constexpr std::uint8_t MuLawFlip = 0x7F;
constexpr std::uint8_t ALawFlip = 0x55;

std::uint8_t ByteValue(const std::uint8_t* sample) { return *sample; }

// Whether a block of samples, `size` bytes each, holds a loud one. Inlined into each block test below, so
// that each is built, and vectorised, for its own sample format and for each vector width.
template <typename Window, typename Value>
[[gnu::always_inline]] inline bool AnyLoud(const std::uint8_t* samples, Window window,
                                           Value (*value)(const std::uint8_t*), std::size_t size) {
  int loud = 0;
  for (std::size_t i = 0; i < BlockSamples; ++i) loud |= window.IsLoud(value(samples + i * size));
  return loud != 0;
}

TARVEL_VECTOR_CLONES bool BlockHasLoud8(const std::uint8_t* samples, IntegerWindow window) {
  return AnyLoud(samples, window, Value8, 1);
}

TARVEL_VECTOR_CLONES bool BlockHasLoud16(const std::uint8_t* samples, IntegerWindow window) {
  return AnyLoud(samples, window, Value16, 2);
}

TARVEL_VECTOR_CLONES bool BlockHasLoudSigned8(const std::uint8_t* samples, IntegerWindow window) {
  return AnyLoud(samples, window, ValueSigned8, 1);
}

TARVEL_VECTOR_CLONES bool BlockHasLoud16Big(const std::uint8_t* samples, IntegerWindow window) {
  return AnyLoud(samples, window, Value16Big, 2);
}

// 24-bit samples are tested as whole words, each sample at the top of one: against the window times 256.
template <FourSamples24 (*Load)(const std::uint8_t*)>
[[gnu::always_inline]] inline bool AnyLoud24(const std::uint8_t* samples, IntegerWindow window) {
  IntegerWindow shifted{window.lowest * 256, window.highest * 256};
  int loud = 0;
  for (std::size_t group = 0; group < BlockSamples / 4; ++group) {
    FourSamples24 four = Load(samples + BytesOfFourSamples24 * group);
    loud |= shifted.IsLoud(four.a) | shifted.IsLoud(four.b) | shifted.IsLoud(four.c) | shifted.IsLoud(four.d);
  }
  return loud != 0;
}

TARVEL_VECTOR_CLONES bool BlockHasLoud24(const std::uint8_t* samples, IntegerWindow window) {
  return AnyLoud24<TopAligned24>(samples, window);
}

TARVEL_VECTOR_CLONES bool BlockHasLoud24Big(const std::uint8_t* samples, IntegerWindow window) {
  return AnyLoud24<TopAligned24Big>(samples, window);
}

TARVEL_VECTOR_CLONES bool BlockHasLoud32(const std::uint8_t* samples, IntegerWindow window) {
  return AnyLoud(samples, window, Value32, 4);
}

TARVEL_VECTOR_CLONES bool BlockHasLoud32Big(const std::uint8_t* samples, IntegerWindow window) {
  return AnyLoud(samples, window, Value32Big, 4);
}

TARVEL_VECTOR_CLONES bool BlockHasLoudF32(const std::uint8_t* samples, FloatWindow window) {
  return AnyLoud(samples, window, ValueF32, 4);
}

TARVEL_VECTOR_CLONES bool BlockHasLoudF64(const std::uint8_t* samples, FloatWindow window) {
  return AnyLoud(samples, window, ValueF64, 8);
}

TARVEL_VECTOR_CLONES bool BlockHasLoudF32Big(const std::uint8_t* samples, FloatWindow window) {
  return AnyLoud(samples, window, ValueF32Big, 4);
}

TARVEL_VECTOR_CLONES bool BlockHasLoudF64Big(const std::uint8_t* samples, FloatWindow window) {
  return AnyLoud(samples, window, ValueF64Big, 8);
}

TARVEL_VECTOR_CLONES bool BlockHasLoudG711(const std::uint8_t* samples, G711Window window) {
  return AnyLoud(samples, window, ByteValue, 1);
}

// The scans of one sample format: whole blocks by the vectorised test, the exact sample one by one.
template <typename Window, typename Value>
struct Scanner {
  Window window;
  Value (*value)(const std::uint8_t*);
  bool (*blockHasLoud)(const std::uint8_t*, Window);
  std::size_t size;

  bool IsLoud(const std::uint8_t* samples, std::size_t i) const {
    return window.IsLoud(value(samples + i * size));
  }

  std::size_t FirstLoud(const std::uint8_t* samples, std::size_t count) const {
    std::size_t i = 0;
    while (count - i >= BlockSamples && !blockHasLoud(samples + i * size, window)) i += BlockSamples;
    while (i < count && !IsLoud(samples, i)) ++i;
    return i;
  }

  std::size_t EndOfLastLoud(const std::uint8_t* samples, std::size_t count) const {
    std::size_t end = count;
    while (end >= BlockSamples && !blockHasLoud(samples + (end - BlockSamples) * size, window)) {
      end -= BlockSamples;
    }
    while (end > 0 && !IsLoud(samples, end - 1)) --end;
    return end;
  }
};

FloatWindow ScaledFloatWindow(std::int32_t threshold) {
  return {-static_cast<double>(threshold), static_cast<double>(threshold)};
}

// (s - 128) * 256 or s * 256 lies within -T..T exactly when s lies within -(T / 256)..T / 256.
IntegerWindow EightBitWindow(std::int32_t threshold) { return {-(threshold / 256), threshold / 256}; }

template <typename Visit>
auto WithScanner(SampleFormat format, std::int32_t threshold, std::int32_t highestSilentCode, Visit visit) {
  using Integers = Scanner<IntegerWindow, std::int32_t>;
  using Floats = Scanner<FloatWindow, double>;
  switch (format) {
    case SampleFormat::Unsigned8:
      return visit(Integers{EightBitWindow(threshold), Value8, BlockHasLoud8, 1});
    case SampleFormat::Signed8:
      return visit(Integers{EightBitWindow(threshold), ValueSigned8, BlockHasLoudSigned8, 1});
    case SampleFormat::Signed16:
      return visit(Integers{ScaledWindow(threshold, 1), Value16, BlockHasLoud16, 2});
    case SampleFormat::Signed16Big:
      return visit(Integers{ScaledWindow(threshold, 1), Value16Big, BlockHasLoud16Big, 2});
    case SampleFormat::Signed24:
      return visit(Integers{ScaledWindow(threshold, 256), Value24, BlockHasLoud24, 3});
    case SampleFormat::Signed24Big:
      return visit(Integers{ScaledWindow(threshold, 256), Value24Big, BlockHasLoud24Big, 3});
    case SampleFormat::Signed32:
      return visit(Integers{ScaledWindow(threshold, 65536), Value32, BlockHasLoud32, 4});
    case SampleFormat::Signed32Big:
      return visit(Integers{ScaledWindow(threshold, 65536), Value32Big, BlockHasLoud32Big, 4});
    case SampleFormat::Float32:
      return visit(Floats{ScaledFloatWindow(threshold), ValueF32, BlockHasLoudF32, 4});
    case SampleFormat::Float32Big:
      return visit(Floats{ScaledFloatWindow(threshold), ValueF32Big, BlockHasLoudF32Big, 4});
    case SampleFormat::Float64:
      return visit(Floats{ScaledFloatWindow(threshold), ValueF64, BlockHasLoudF64, 8});
    case SampleFormat::Float64Big:
      return visit(Floats{ScaledFloatWindow(threshold), ValueF64Big, BlockHasLoudF64Big, 8});
    case SampleFormat::MuLaw:
      return visit(
          Scanner<G711Window, std::uint8_t>{{MuLawFlip, highestSilentCode}, ByteValue, BlockHasLoudG711, 1});
    case SampleFormat::ALaw:
      break;
  }
  return visit(
      Scanner<G711Window, std::uint8_t>{{ALawFlip, highestSilentCode}, ByteValue, BlockHasLoudG711, 1});
}

bool IsInteger(SampleFormat format) {
  return format != SampleFormat::Float32 && format != SampleFormat::Float64 &&
         format != SampleFormat::Float32Big && format != SampleFormat::Float64Big;
}

// The highest magnitude code of a G.711 law whose decoded value lies within the threshold; for every other
// format, unused.
std::int32_t HighestSilentCode(SampleFormat format, std::int32_t threshold) {
  std::int32_t highest = -1;
  if (format != SampleFormat::MuLaw && format != SampleFormat::ALaw) return highest;
  for (std::int32_t code = 0; code < 128; ++code) {
    std::uint8_t byte = static_cast<std::uint8_t>(code);
    std::int32_t value = format == SampleFormat::MuLaw ? DecodeMuLaw(byte ^ 0x80 ^ MuLawFlip)
                                                       : DecodeALaw(byte ^ 0x80 ^ ALawFlip);
    if (value <= threshold) highest = code;
  }
  return highest;
}

}  // namespace

std::size_t SampleBytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::Unsigned8:
    case SampleFormat::Signed8:
    case SampleFormat::MuLaw:
    case SampleFormat::ALaw:
      return 1;
    case SampleFormat::Signed16:
    case SampleFormat::Signed16Big:
      return 2;
    case SampleFormat::Signed24:
    case SampleFormat::Signed24Big:
      return 3;
    case SampleFormat::Signed32:
    case SampleFormat::Signed32Big:
    case SampleFormat::Float32:
    case SampleFormat::Float32Big:
      return 4;
    case SampleFormat::Float64:
    case SampleFormat::Float64Big:
      break;
  }
  return 8;
}

SilenceTest::SilenceTest(SampleFormat format, std::int32_t SilenceThreshold)
    : format_(format),
      threshold_(SilenceThreshold),
      highestSilentCode_(HighestSilentCode(format, SilenceThreshold)) {}

std::size_t SilenceTest::FirstLoudSample(const std::uint8_t* samples, std::size_t count) const {
  if (threshold_ < 0) return 0;
  if (IsInteger(format_) && threshold_ >= AllIntegersSilent) return count;
  return WithScanner(format_, threshold_, highestSilentCode_,
                     [&](const auto& scanner) { return scanner.FirstLoud(samples, count); });
}

std::size_t SilenceTest::EndOfLastLoudSample(const std::uint8_t* samples, std::size_t count) const {
  if (threshold_ < 0) return count;
  if (IsInteger(format_) && threshold_ >= AllIntegersSilent) return 0;
  return WithScanner(format_, threshold_, highestSilentCode_,
                     [&](const auto& scanner) { return scanner.EndOfLastLoud(samples, count); });
}

}  // namespace tarvel
