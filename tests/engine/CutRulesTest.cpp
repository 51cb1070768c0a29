#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CutRules.h"
#include "PlannedConversion.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

using testing::Bytes;

// At 1000 frames a second a millisecond is one frame, and loud frames up to 20 apart make one burst.
constexpr std::uint32_t OneFramePerMs = 1000;

// A stretch of a test file: `frames` frames, silent or loud.
struct Stretch {
  bool loud;
  std::size_t frames;
};

Stretch Silence(std::size_t frames) { return {false, frames}; }
Stretch Sound(std::size_t frames) { return {true, frames}; }

// A 16-bit file with the 44-byte header, whose rate field says `rate`, of these stretches. Loud frames are
// loud in the right channel only, so that one loud channel is seen to make a loud frame.
Bytes MakeStretches(const std::vector<Stretch>& stretches, std::uint32_t rate = OneFramePerMs) {
  std::size_t total = 0;
  for (const Stretch& stretch : stretches) total += stretch.frames;
  Bytes bytes = testing::CanonicalHeader(static_cast<std::uint32_t>(total * 4));
  for (int i = 0; i < 4; ++i) bytes[24 + i] = static_cast<std::uint8_t>(rate >> (8 * i));
  for (const Stretch& stretch : stretches) {
    testing::AppendFrames(bytes, testing::Frame{0, static_cast<std::int16_t>(stretch.loud ? -5000 : 0)},
                          stretch.frames);
  }
  return bytes;
}

TEST(CutFrames, CountsEachDurationInFramesAtTheFilesRate) {
  struct Case {
    std::uint32_t ms;
    std::uint32_t rate;
    std::uint64_t frames;
  };
  for (const Case& c : std::vector<Case>{{1, 44100, 44},
                                         {30, 44100, 1323},
                                         {20, 22050, 441},
                                         {1, 500, 1},  // half a frame rounds up
                                         {1, 499, 0},
                                         {60000, 0, 0},
                                         {60000, 0xFFFFFFFF, 257698037700}}) {
    EXPECT_EQ(FramesIn(c.ms, c.rate), c.frames) << c.ms << " ms at " << c.rate;
  }
  CutFrames atNoRate = CutFramesAt({100, 100, 100}, 0);
  EXPECT_EQ(atNoRate.keepStart + atNoRate.keepEnd + atNoRate.minSound, 0u);
  EXPECT_EQ(atNoRate.maxGap, 1u) << "a burst's loud frames are at least one frame apart";
  EXPECT_EQ(CutFramesAt({}, 44100).maxGap, 882u);
}

struct CutCase {
  const char* name;
  std::vector<Stretch> stretches;
  CutDurations durations;
  std::uint64_t leading;
  std::uint64_t trailing;
};

class WhereTheCutFalls : public ::testing::TestWithParam<LayoutRules> {
 protected:
  testing::TempFolder folder;
};

// Each case is small enough for the default rules' final block to reach the whole file, so that both
// rule sets cut alike; the result is the source's frames from the leading cut to the trailing one.
TEST_P(WhereTheCutFalls, AtTheEdgeOfEachRule) {
  const std::vector<CutCase> cases = {
      {"no controls", {Silence(100), Sound(30), Silence(100)}, {}, 100, 100},
      {"a burst of exactly the minimum is sound",
       {Silence(100), Sound(30), Silence(100)},
       {0, 0, 30},
       100,
       100},
      {"a burst one frame shorter is a click",
       {Silence(100), Sound(29), Silence(100), Sound(50), Silence(100)},
       {0, 0, 30},
       229,
       100},
      {"a gap of 20 frames joins two bursts",
       {Silence(100), Sound(10), Silence(19), Sound(10), Silence(100)},
       {0, 0, 30},
       100,
       100},
      {"a gap of 21 frames parts them: all silent, clicks and all",
       {Silence(100), Sound(10), Silence(20), Sound(10), Silence(100)},
       {0, 0, 30},
       240,
       0},
      {"margins within the silence", {Silence(100), Sound(50), Silence(100)}, {30, 40, 0}, 70, 60},
      {"margins larger than the silence", {Silence(10), Sound(50), Silence(10)}, {100, 100, 0}, 0, 0},
      {"a click inside the margin is kept",
       {Silence(100), Sound(5), Silence(50), Sound(100), Silence(100)},
       {80, 0, 30},
       75,
       100},
      {"a click after the sound is cut, then the margin kept",
       {Silence(100), Sound(100), Silence(50), Sound(5), Silence(100)},
       {0, 30, 30},
       100,
       125},
      {"a click in the middle is never touched",
       {Silence(100), Sound(50), Silence(500), Sound(5), Silence(500), Sound(50), Silence(100)},
       {0, 0, 30},
       100,
       100},
      {"an all-silent file keeps no margin", {Silence(200)}, {50, 50, 0}, 200, 0},
      {"an all-silent file with clicks keeps no margin",
       {Silence(50), Sound(5), Silence(50)},
       {20, 20, 30},
       105,
       0},
      {"sound from the first frame to the last", {Sound(100)}, {10, 10, 30}, 0, 0},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes source = MakeStretches(c.stretches);
    testing::Conversion converted =
        testing::Convert(folder / "in.wav", folder / "out.wav", source, GetParam(), 0, c.durations);
    ASSERT_TRUE(converted.plan.has_value()) << converted.rejection;
    EXPECT_EQ(converted.plan->LeadingSamplesRemoved, c.leading);
    EXPECT_EQ(converted.plan->TrailingSamplesRemoved, c.trailing);
    std::size_t frames = (source.size() - 44) / 4;
    std::size_t kept = frames - c.leading - c.trailing;
    EXPECT_EQ(converted.result,
              testing::CanonicalResult(source, 44 + 4 * c.leading, 44 + 4 * (c.leading + kept)));
  }
}

INSTANTIATE_TEST_SUITE_P(BothRules, WhereTheCutFalls,
                         ::testing::Values(LayoutRules::Canonical, LayoutRules::AnyWav),
                         [](const auto& info) {
                           return std::string(info.param == LayoutRules::Canonical ? "Canonical" : "AnyWav");
                         });

// The default rules search only the final block, here the last 150000 of 300000 frames: a burst that
// begins within 20 frames of its start may go on before it, and counts as sound whatever its length; one
// further in is a click like any other. The any-WAV rules see the whole file, where the burst is short.
TEST(WhereTheCutFalls, InTheDefaultRulesFinalBlock) {
  struct BlockCase {
    const char* name;
    std::size_t clickAt;  // in the final block
    std::uint64_t canonicalTrailing;
  };
  testing::TempFolder folder;
  constexpr std::size_t Frames = 300000;
  constexpr std::size_t BlockStart = 150000;
  constexpr std::size_t Click = 5;
  for (const BlockCase& c : std::vector<BlockCase>{{"at its first frame", 0, BlockStart - Click},
                                                   {"within 20 frames of it", 19, BlockStart - 19 - Click},
                                                   {"20 frames in", 20, BlockStart}}) {
    SCOPED_TRACE(c.name);
    Bytes source = MakeStretches({Sound(1000), Silence(BlockStart + c.clickAt - 1000), Sound(Click),
                                  Silence(BlockStart - c.clickAt - Click)});
    ASSERT_EQ(source.size(), 44 + 4 * Frames);
    CutDurations clicksUnder30{0, 0, 30};
    testing::Conversion canonical = testing::Convert(folder / "in.wav", folder / "out.wav", source,
                                                     LayoutRules::Canonical, 0, clicksUnder30);
    ASSERT_TRUE(canonical.plan.has_value());
    EXPECT_EQ(canonical.plan->LeadingSamplesRemoved, 0u);
    EXPECT_EQ(canonical.plan->TrailingSamplesRemoved, c.canonicalTrailing);
    testing::Conversion anyWav = testing::Convert(folder / "in.wav", folder / "out.wav", source,
                                                  LayoutRules::AnyWav, 0, clicksUnder30);
    ASSERT_TRUE(anyWav.plan.has_value());
    EXPECT_EQ(anyWav.plan->TrailingSamplesRemoved, Frames - 1000);
  }
}

// The margin at the end of the default rules' final block reaches no further than the block's silence:
// here the search cuts 10 frames, and a margin of 50 keeps all of them.
TEST(WhereTheCutFalls, KeepsNoMoreThanTheFinalBlockWouldCut) {
  testing::TempFolder folder;
  Bytes source = MakeStretches({Silence(200000), Sound(99990), Silence(10)});
  testing::Conversion converted = testing::Convert(folder / "in.wav", folder / "out.wav", source,
                                                   LayoutRules::Canonical, 0, {100, 50, 0});
  ASSERT_TRUE(converted.plan.has_value());
  EXPECT_EQ(converted.plan->LeadingSamplesRemoved, 199900u);
  EXPECT_EQ(converted.plan->TrailingSamplesRemoved, 0u);
}

// Bursts that run across the blocks in which the scans read the data, 16-bit stereo: the first block of
// 4096 frames, the second of 8192 after it, and the first of a whole buffer (256000 frames), which starts
// after blocks that doubled from the first one.
TEST(WhereTheCutFalls, FollowsABurstAcrossTheBlocksThatTheScansRead) {
  testing::TempFolder folder;
  struct Case {
    std::vector<Stretch> stretches;
    std::uint64_t leading;
    std::uint64_t trailing;
  };
  for (std::size_t block : {4096, 4096 + 8192, 4096 * 63}) {
    for (const Case& c : std::vector<Case>{
             {{Silence(block - 10), Sound(30), Silence(100)}, block - 10, 100},
             {{Silence(block - 10), Sound(15), Silence(30), Sound(40), Silence(block)}, block + 35, block},
             {{Sound(40), Silence(block - 45), Sound(15), Silence(block)}, 0, 2 * block - 30},
         }) {
      SCOPED_TRACE(block);
      Bytes source = MakeStretches(c.stretches);
      testing::Conversion converted =
          testing::Convert(folder / "in.wav", folder / "out.wav", source, LayoutRules::AnyWav, 0, {0, 0, 20});
      ASSERT_TRUE(converted.plan.has_value());
      EXPECT_EQ(converted.plan->LeadingSamplesRemoved, c.leading);
      EXPECT_EQ(converted.plan->TrailingSamplesRemoved, c.trailing);
    }
  }
}

// A silence longer than 32 MiB is searched on two threads, a buffer of 256000 frames at a time each, from
// where the blocks of one thread left off: here from frame 8450048. The sound is found at and around the
// boundaries of those chunks, in either direction, and clicks each start a search of their own.
TEST(WhereTheCutFalls, FindsTheSoundAfterASilenceSearchedOnTwoThreads) {
  testing::TempFolder folder;
  constexpr std::size_t Parallel = 8450048;
  constexpr std::size_t Chunk = 256000;
  constexpr std::size_t Frames = Parallel + 12 * Chunk;
  struct Case {
    std::vector<Stretch> stretches;
    std::uint64_t leading;
    std::uint64_t trailing;
    CutDurations durations;
  };
  auto soundAt = [](std::size_t first, std::size_t frames) {
    return std::vector<Stretch>{Silence(first), Sound(frames), Silence(Frames - first - frames)};
  };
  auto loudFrameBefore = [](std::size_t silence) {
    return std::vector<Stretch>{Sound(30), Silence(Frames - 31 - silence), Sound(1), Silence(silence)};
  };
  for (const Case& c : std::vector<Case>{
           {soundAt(Parallel, 1), Parallel, Frames - Parallel - 1, {}},
           {soundAt(Parallel + Chunk - 1, 2), Parallel + Chunk - 1, Frames - Parallel - Chunk - 1, {}},
           {soundAt(Parallel + 3 * Chunk, 5), Parallel + 3 * Chunk, Frames - Parallel - 3 * Chunk - 5, {}},
           {soundAt(Frames - 1, 1), Frames - 1, 0, {}},
           {{Silence(Frames)}, Frames, 0, {}},
           {loudFrameBefore(Parallel + Chunk - 1), 0, Parallel + Chunk - 1, {}},
           {loudFrameBefore(Parallel + Chunk), 0, Parallel + Chunk, {}},
           {{Sound(30), Silence(Frames - 30)}, 0, Frames - 30, {}},
           {{Silence(Parallel + 10), Sound(5), Silence(4 * Chunk), Sound(5), Silence(Chunk), Sound(40),
             Silence(Frames - Parallel - 5 * Chunk - 60)},
            Parallel + 5 * Chunk + 20,
            Frames - Parallel - 5 * Chunk - 60,
            {0, 0, 20}},
       }) {
    Bytes source = MakeStretches(c.stretches);
    SCOPED_TRACE(c.leading);
    testing::Conversion converted =
        testing::Convert(folder / "in.wav", folder / "out.wav", source, LayoutRules::AnyWav, 0, c.durations);
    ASSERT_TRUE(converted.plan.has_value());
    EXPECT_EQ(converted.plan->LeadingSamplesRemoved, c.leading);
    EXPECT_EQ(converted.plan->TrailingSamplesRemoved, c.trailing);
  }
}

// The frames are the file's own: in a mono file of 24-bit samples at 8000 frames a second, 10 ms is 80
// frames.
TEST(WhereTheCutFalls, CountsFramesOfAnyWidthAtTheirRate) {
  testing::TempFolder folder;
  Bytes source = {'R', 'I', 'F', 'F', 0, 0, 0,  0, 'W', 'A', 'V',  'E',  'f', 'm',
                  't', ' ', 16,  0,   0, 0, 1,  0, 1,   0,   0x40, 0x1F, 0,   0,
                  0,   0,   0,   0,   3, 0, 24, 0, 'd', 'a', 't',  'a'};
  constexpr std::uint32_t Frames = 1000;
  for (int i = 0; i < 4; ++i) source.push_back(static_cast<std::uint8_t>((Frames * 3) >> (8 * i)));
  for (std::uint32_t i = 0; i < Frames; ++i) {
    bool loud = (i >= 100 && i < 110) || (i >= 500 && i < 800);  // a 10-frame click, then sound
    source.insert(source.end(), {0, 0, static_cast<std::uint8_t>(loud ? 0x40 : 0)});
  }
  testing::Conversion converted =
      testing::Convert(folder / "in.wav", folder / "out.wav", source, LayoutRules::AnyWav, 0, {10, 10, 20});
  ASSERT_TRUE(converted.plan.has_value()) << converted.rejection;
  EXPECT_EQ(converted.plan->LeadingSamplesRemoved, 500u - 80u);
  EXPECT_EQ(converted.plan->TrailingSamplesRemoved, 200u - 80u);
}

}  // namespace
}  // namespace tarvel
