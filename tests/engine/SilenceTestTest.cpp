#include "SilenceTest.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "WavFixture.h"

namespace tarvel {
namespace {

using testing::Bytes;
using testing::Frame;

struct SilenceCase {
  std::int32_t threshold;
  Frame frame;
  bool silent;
};

class SilenceTestTable : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(SilenceTestTable, ComparesBothChannelsInclusively) {
  const SilenceCase& c = GetParam();
  EXPECT_EQ(IsSilentFrame(c.frame.left, c.frame.right, c.threshold), c.silent);
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, SilenceTestTable,
    ::testing::Values(SilenceCase{0, {0, 0}, true}, SilenceCase{0, {0, 1}, false},
                      SilenceCase{0, {-1, 0}, false}, SilenceCase{100, {100, -100}, true},
                      SilenceCase{100, {-100, 100}, true}, SilenceCase{100, {101, 0}, false},
                      SilenceCase{100, {0, -101}, false}, SilenceCase{32767, {32767, -32767}, true},
                      SilenceCase{32767, {-32768, 0}, false}, SilenceCase{32767, {0, -32768}, false},
                      SilenceCase{32768, {-32768, -32768}, true}, SilenceCase{32768, {32767, -32768}, true},
                      SilenceCase{-1, {0, 0}, false}, SilenceCase{INT32_MIN, {0, 0}, false},
                      SilenceCase{INT32_MAX, {-32768, 32767}, true}));

Bytes RandomFrames(std::mt19937& random, std::size_t count, int amplitude) {
  std::uniform_int_distribution<int> sample(-amplitude, amplitude);
  Bytes bytes;
  for (std::size_t i = 0; i < count; ++i) {
    testing::AppendFrames(
        bytes, Frame{static_cast<std::int16_t>(sample(random)), static_cast<std::int16_t>(sample(random))},
        1);
  }
  return bytes;
}

std::size_t NaiveLeading(const Bytes& bytes, std::size_t frames, std::int32_t threshold) {
  std::size_t n = 0;
  while (n < frames &&
         IsSilentFrame(static_cast<std::int16_t>(bytes[4 * n] | bytes[4 * n + 1] << 8),
                       static_cast<std::int16_t>(bytes[4 * n + 2] | bytes[4 * n + 3] << 8), threshold)) {
    ++n;
  }
  return n;
}

// The block scan must agree with the frame-by-frame test wherever the first loud frame falls, including
// inside and at the edges of the blocks it tests at once, and in the frames after the last whole block.
TEST(CountLeadingSilentFrames, AgreesWithTheFrameTestWhereverTheFirstLoudFrameIs) {
  constexpr std::size_t Frames = 2100;  // eight blocks of 256 frames and 52 frames more
  std::mt19937 random(7);
  for (std::int32_t threshold : {-1, 0, 1, 100, 32766, 32767, 32768}) {
    for (std::size_t loudAt : {0u, 1u, 255u, 256u, 257u, 511u, 1000u, 2047u, 2048u, 2099u}) {
      Bytes bytes = RandomFrames(random, Frames, threshold <= 0 ? 0 : std::min(threshold, 32767));
      std::size_t sample = 4 * loudAt + 2 * (loudAt % 2);  // the left or the right sample
      bytes[sample] = 0x00;
      bytes[sample + 1] = 0x80;  // -32768, loud for every threshold below 32768
      SCOPED_TRACE(::testing::Message() << "threshold " << threshold << ", loud frame " << loudAt);
      EXPECT_EQ(CountLeadingSilentFrames(bytes.data(), Frames, threshold),
                NaiveLeading(bytes, Frames, threshold));
    }
  }
}

TEST(CountLeadingSilentFrames, CountsAllFramesWhenNoneIsLoud) {
  Bytes bytes(4 * 1000, 0);
  EXPECT_EQ(CountLeadingSilentFrames(bytes.data(), 1000, 0), 1000u);
  EXPECT_EQ(CountLeadingSilentFrames(bytes.data(), 0, 0), 0u);
}

Bytes Values(std::initializer_list<std::int16_t> values) {
  Bytes bytes;
  for (std::int16_t value : values) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8));
  }
  return bytes;
}

TEST(CountTrailingSilentFrames, PairsValuesFromTheEnd) {
  // Five values: the pairs are (5000, 0) and (0, 0) from the end; the first value belongs to no frame.
  Bytes odd = Values({9000, 5000, 0, 0, 0});
  EXPECT_EQ(CountTrailingSilentFrames(odd.data(), 5, 0), 1u);
  EXPECT_EQ(CountTrailingSilentFrames(odd.data(), 5, 5000), 2u);
  EXPECT_EQ(CountTrailingSilentFrames(odd.data(), 5, 32768), 2u);
  // Four values: the pairs are (9000, 5000) and (0, 0).
  EXPECT_EQ(CountTrailingSilentFrames(odd.data(), 4, 5000), 1u);
  EXPECT_EQ(CountTrailingSilentFrames(odd.data(), 1, 32768), 0u);
  EXPECT_EQ(CountTrailingSilentFrames(odd.data(), 0, 32768), 0u);
}

TEST(CountTrailingSilentFrames, StopsAtALoudRightSample) {
  Bytes bytes = Values({0, 0, 0, -101, 0, 0});
  EXPECT_EQ(CountTrailingSilentFrames(bytes.data(), 6, 100), 1u);
  EXPECT_EQ(CountTrailingSilentFrames(bytes.data(), 6, 101), 3u);
}

}  // namespace
}  // namespace tarvel
