#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvel {

// How the samples of a file are stored: integers of 8 (unsigned, 128 is zero), 16, 24 or 32 bits, or IEEE
// floats of 32 or 64 bits, little-endian; signed 8-bit integers and big-endian integers and floats, as
// AIFF holds them; or G.711 bytes, mu-law or A-law.
enum class SampleFormat {
  Unsigned8,
  Signed16,
  Signed24,
  Signed32,
  Float32,
  Float64,
  Signed8,
  Signed16Big,
  Signed24Big,
  Signed32Big,
  Float32Big,
  Float64Big,
  MuLaw,
  ALaw,
};

std::size_t SampleBytes(SampleFormat format);

// A frame is silent when every one of its samples is. A sample is silent when it lies within
// -SilenceThreshold to SilenceThreshold on the 16-bit scale, bounds included: 8-bit samples count 256
// times, 24-bit ones 1/256 and 32-bit ones 1/65536 of their value, floats 32768 times theirs (and NaN is
// loud), G.711 bytes their decoded 16-bit value. So 32768 makes every sample silent, 0 only exact zeros,
// and a negative threshold none.
class SilenceTest {
 public:
  SilenceTest(SampleFormat format, std::int32_t SilenceThreshold);

  // The index of the first loud sample among `count` samples, or `count` when all are silent.
  std::size_t FirstLoudSample(const std::uint8_t* samples, std::size_t count) const;

  // One past the index of the last loud sample among `count` samples, or 0 when all are silent.
  std::size_t EndOfLastLoudSample(const std::uint8_t* samples, std::size_t count) const;

 private:
  SampleFormat format_;
  std::int32_t threshold_;
  std::int32_t highestSilentCode_;  // for G.711 samples
};

}  // namespace tarvel
