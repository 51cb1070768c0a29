#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "File.h"
#include "HeaderCheck.h"
#include "TarvelError.h"
#include "TempFolder.h"
#include "WavFixture.h"
#include "WaveformSummary.h"
#include "WorkBuffer.h"

namespace tarvel {
namespace {

using testing::Bytes;

void AppendLittle(Bytes& bytes, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void AppendChunk(Bytes& bytes, const char* id, const Bytes& payload) {
  bytes.insert(bytes.end(), id, id + 4);
  AppendLittle(bytes, payload.size(), 4);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
}

// A file of the any-WAV rules: a `LIST` chunk before the data and an `id3 ` chunk of loud-looking bytes
// after it, which a summary must leave out.
Bytes AnyWav(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, const Bytes& data) {
  Bytes format;
  AppendLittle(format, tag, 2);
  AppendLittle(format, channels, 2);
  AppendLittle(format, 8000, 4);
  AppendLittle(format, 8000u * channels * bits / 8, 4);
  AppendLittle(format, channels * bits / 8, 2);
  AppendLittle(format, bits, 2);
  Bytes file{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  AppendChunk(file, "fmt ", format);
  AppendChunk(file, "LIST", Bytes(10, 0x7F));
  AppendChunk(file, "data", data);
  AppendChunk(file, "id3 ", Bytes(16, 0x7F));
  return file;
}

class WaveformSummaryTest : public ::testing::Test {
 protected:
  // Writes `bytes`, checks its header by `rules` and summarises frames [first, first + frames).
  WaveformSummary Summarize(const Bytes& bytes, LayoutRules rules, std::size_t buckets,
                            std::uint64_t first = 0, std::uint64_t frames = UINT64_MAX) {
    testing::WriteFile(folder / "take.wav", bytes);
    File source;
    EXPECT_EQ(source.Open(folder / "take.wav", FileAccess::Read), 0);
    std::variant<AudioLayout, Rejection> checked = CheckHeader(source, rules);
    EXPECT_TRUE(std::holds_alternative<AudioLayout>(checked));
    return SummarizeWaveform(source, std::get<AudioLayout>(checked), first, frames, buckets, buffer.get());
  }

  testing::TempFolder folder;
  WorkBuffer buffer = AllocateWorkBuffer();
};

struct Scaled {
  const char* name;
  std::uint16_t tag;
  std::uint16_t bits;
  Bytes frame;  // one stereo frame
  SampleRange expected;
};

Bytes Float32(float left, float right) {
  Bytes bytes;
  AppendLittle(bytes, std::bit_cast<std::uint32_t>(left), 4);
  AppendLittle(bytes, std::bit_cast<std::uint32_t>(right), 4);
  return bytes;
}

Bytes Integers(std::int64_t left, std::int64_t right, std::size_t width) {
  Bytes bytes;
  AppendLittle(bytes, static_cast<std::uint64_t>(left), width);
  AppendLittle(bytes, static_cast<std::uint64_t>(right), width);
  return bytes;
}

Bytes Float64(double left, double right) {
  Bytes bytes;
  AppendLittle(bytes, std::bit_cast<std::uint64_t>(left), 8);
  AppendLittle(bytes, std::bit_cast<std::uint64_t>(right), 8);
  return bytes;
}

// Each format's samples on the 16-bit scale, rounded down, both channels of a frame together.
const std::vector<Scaled> ScaledFrames = {
    {"Unsigned8", 1, 8, Bytes{0, 255}, {-32768, 32512}},
    {"Unsigned8Middle", 1, 8, Bytes{127, 129}, {-256, 256}},
    {"Signed16", 1, 16, Integers(-32768, 32767, 2), {-32768, 32767}},
    {"Signed24", 1, 24, Integers(-257, 255, 3), {-2, 0}},
    {"Signed24Full", 1, 24, Integers(0x7FFFFF, -0x800000, 3), {-32768, 32767}},
    {"Signed32", 1, 32, Integers(-65537, 65535, 4), {-2, 0}},
    {"Float32", 3, 32, Float32(0.5f, -0.25f), {-8192, 16384}},
    {"Float32Clipped", 3, 32, Float32(-1.5f, 2.0f), {-32768, 32767}},
    {"Float64", 3, 64, Float64(-1.0 / 65536, 1.0 / 65536), {-1, 0}},
    {"Float64NaN", 3, 64, Float64(std::nan(""), 0.0), {-32768, 32767}},
};

class ScaledFormats : public WaveformSummaryTest, public ::testing::WithParamInterface<Scaled> {};

// A silent frame, the frame under test, and a silent frame, in three buckets: the middle one holds the
// frame's range, and the chunks around the data count for nothing.
TEST_P(ScaledFormats, PutsEverySampleOnTheSixteenBitScale) {
  const Scaled& scaled = GetParam();
  Bytes silent = scaled.bits == 8 ? Bytes{128, 128} : Bytes(2 * scaled.bits / 8, 0);
  Bytes data = silent;
  data.insert(data.end(), scaled.frame.begin(), scaled.frame.end());
  data.insert(data.end(), silent.begin(), silent.end());
  WaveformSummary summary = Summarize(AnyWav(scaled.tag, 2, scaled.bits, data), LayoutRules::AnyWav, 3);
  ASSERT_EQ(summary.frames, 3u);
  ASSERT_EQ(summary.buckets.size(), 3u);
  EXPECT_EQ(summary.buckets[1].lowest, scaled.expected.lowest);
  EXPECT_EQ(summary.buckets[1].highest, scaled.expected.highest);
  for (std::size_t edge : {0u, 2u}) {
    EXPECT_EQ(summary.buckets[edge].lowest, 0);
    EXPECT_EQ(summary.buckets[edge].highest, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ScaledFormats, ::testing::ValuesIn(ScaledFrames),
                         [](const auto& info) { return std::string(info.param.name); });

// The range of frames [from, to) of stereo frames, found sample by sample.
SampleRange RangeOfFrames(const std::vector<testing::Frame>& frames, std::uint64_t from, std::uint64_t to) {
  SampleRange range;
  for (std::uint64_t i = from; i < to; ++i) {
    range.Include({std::min(frames[i].left, frames[i].right), std::max(frames[i].left, frames[i].right)});
  }
  return range;
}

std::vector<testing::Frame> RandomFrames(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  std::vector<testing::Frame> frames(count);
  for (auto& frame : frames) {
    frame = {static_cast<std::int16_t>(sample(random) / 4), static_cast<std::int16_t>(sample(random) / 4)};
  }
  return frames;
}

void ExpectRange(const SampleRange& actual, const SampleRange& expected) {
  EXPECT_EQ(actual.lowest, expected.lowest);
  EXPECT_EQ(actual.highest, expected.highest);
}

struct Split {
  std::size_t frames;
  std::size_t buckets;
};

class Splits : public WaveformSummaryTest, public ::testing::WithParamInterface<Split> {};

// Buckets of near equal length that together hold every frame once, across the edges of the reads (a
// read holds 256,000 frames), with a loud frame at a random place; fewer frames than buckets leave
// buckets empty. The canonical rules count every byte after the header, a final odd byte left out.
TEST_P(Splits, SplitsTheFramesIntoNearEqualBuckets) {
  const Split split = GetParam();
  std::vector<testing::Frame> frames = RandomFrames(split.frames, static_cast<unsigned>(split.frames));
  if (!frames.empty()) frames[frames.size() * 2 / 3] = {-32768, 32767};
  Bytes bytes = testing::MakeWav(frames);
  bytes.push_back(0x80);
  WaveformSummary summary = Summarize(bytes, LayoutRules::Canonical, split.buckets);
  ASSERT_EQ(summary.frames, split.frames);
  ASSERT_EQ(summary.buckets.size(), std::min(split.buckets, MaxSummaryBuckets));
  EXPECT_EQ(summary.Start(0), 0u);
  EXPECT_EQ(summary.Start(summary.buckets.size()), split.frames);
  for (std::size_t b = 0; b < summary.buckets.size(); ++b) {
    std::uint64_t from = summary.Start(b);
    std::uint64_t to = summary.Start(b + 1);
    EXPECT_LE(to - from, split.frames / summary.buckets.size() + 1);
    ExpectRange(summary.buckets[b], RangeOfFrames(frames, from, to));
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, Splits,
                         ::testing::Values(Split{0, 16}, Split{5, 16}, Split{10, 4}, Split{1000, 1000},
                                           Split{700001, 7}, Split{600000, 3840}, Split{9000, 5000}));

// A part of the frames, as the zoom reads it: the part's own buckets, cut short at the last whole frame.
TEST_F(WaveformSummaryTest, SummarizesAPartOfTheFrames) {
  std::vector<testing::Frame> frames = RandomFrames(300, 7);
  Bytes bytes = testing::MakeWav(frames);
  WaveformSummary middle = Summarize(bytes, LayoutRules::Canonical, 10, 100, 50);
  EXPECT_EQ(middle.firstFrame, 100u);
  ASSERT_EQ(middle.frames, 50u);
  for (std::size_t b = 0; b < 10; ++b)
    ExpectRange(middle.buckets[b], RangeOfFrames(frames, 100 + 5 * b, 105 + 5 * b));

  WaveformSummary end = Summarize(bytes, LayoutRules::Canonical, 4, 290, 100);
  EXPECT_EQ(end.frames, 10u);
  ExpectRange(end.RangeOf(0, 10), RangeOfFrames(frames, 290, 300));
  EXPECT_EQ(Summarize(bytes, LayoutRules::Canonical, 4, 400, 100).frames, 0u);
}

// A run of frames takes in every bucket it touches: exact on bucket starts, never narrower elsewhere.
TEST_F(WaveformSummaryTest, TakesTheRangeOfAnyRunOfFrames) {
  std::vector<testing::Frame> frames = RandomFrames(1003, 11);
  WaveformSummary summary = Summarize(testing::MakeWav(frames), LayoutRules::Canonical, 64);
  std::mt19937 random(3);
  for (int run = 0; run < 200; ++run) {
    std::uint64_t from = random() % 1003;
    std::uint64_t to = from + 1 + random() % (1003 - from);
    SampleRange exact = RangeOfFrames(frames, from, to);
    SampleRange found = summary.RangeOf(from, to);
    EXPECT_LE(found.lowest, exact.lowest);
    EXPECT_GE(found.highest, exact.highest);
  }
  ExpectRange(summary.RangeOf(summary.Start(3), summary.Start(9)),
              RangeOfFrames(frames, summary.Start(3), summary.Start(9)));
  EXPECT_TRUE(summary.RangeOf(500, 500).Empty());
}

// Files that everyday tools wrote, in every container and in big-endian and G.711 samples: with a
// bucket a frame, the buckets lie within the threshold up to the first loud frame and after the last,
// and the first and the last loud frames are out of it. The counts are those the tools were asked for
// (see tests/batch/ContainerFixtureTest.cpp).
struct Recorded {
  const char* name;
  std::int16_t threshold;
  std::uint64_t frames;
  std::uint64_t leading;
  std::uint64_t trailing;
};

class RecordedFiles : public WaveformSummaryTest, public ::testing::WithParamInterface<Recorded> {};

bool Within(const SampleRange& range, std::int16_t threshold) {
  return !range.Empty() && range.lowest >= -threshold && range.highest <= threshold;
}

TEST_P(RecordedFiles, ShowTheSoundWhereTheToolsPutIt) {
  const Recorded& recorded = GetParam();
  WaveformSummary summary = Summarize(testing::ReadFile(std::string(TARVEL_FIXTURES) + "/" + recorded.name),
                                      LayoutRules::AnyWav, recorded.frames);
  ASSERT_EQ(summary.frames, recorded.frames);
  ASSERT_EQ(summary.buckets.size(), recorded.frames);
  const std::uint64_t soundEnd = recorded.frames - recorded.trailing;
  for (std::uint64_t frame = 0; frame < recorded.frames; ++frame) {
    if (frame < recorded.leading || frame >= soundEnd) {
      EXPECT_TRUE(Within(summary.buckets[frame], recorded.threshold)) << frame;
    }
  }
  EXPECT_FALSE(Within(summary.buckets[recorded.leading], recorded.threshold));
  EXPECT_FALSE(Within(summary.buckets[soundEnd - 1], recorded.threshold));
}

INSTANTIATE_TEST_SUITE_P(Containers, RecordedFiles,
                         ::testing::Values(Recorded{"ffmpeg_rf64_s16_mono.wav", 0, 1000, 150, 200},
                                           Recorded{"ffmpeg_s24_stereo.w64", 0, 700, 111, 100},
                                           Recorded{"sox_s16_stereo.aiff", 0, 900, 123, 77},
                                           Recorded{"sox_s24_mono.aifc", 0, 700, 45, 100},
                                           Recorded{"ffmpeg_sowt_mono.aifc", 0, 1000, 150, 200},
                                           Recorded{"ffmpeg_mulaw_mono.wav", 0, 1000, 150, 200},
                                           Recorded{"sox_alaw_mono.wav", 8, 900, 99, 201},
                                           Recorded{"sox_u8_mono.wav", 0, 1649, 250, 400}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The size was taken when the header was checked: frames gone since then are a read error.
TEST_F(WaveformSummaryTest, RaisesTheReadErrorOfASourceCutShort) {
  testing::WriteFile(folder / "take.wav", testing::MakeTrimmableWav(10, 1000, 10));
  File source;
  ASSERT_EQ(source.Open(folder / "take.wav", FileAccess::Read), 0);
  AudioLayout layout = std::get<AudioLayout>(CheckHeader(source, LayoutRules::Canonical));
  testing::WriteFile(folder / "take.wav", testing::MakeTrimmableWav(10, 10, 10));
  EXPECT_THROW(SummarizeWaveform(source, layout, 0, UINT64_MAX, 100, buffer.get()), TarvelError);
}

}  // namespace
}  // namespace tarvel
