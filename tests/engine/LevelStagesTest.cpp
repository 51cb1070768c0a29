// The stages that the level, the thresholds that follow each file, the back-off, the zero crossing and the
// one-ended cut add to the plan, on small files at 1000 frames a second, where a millisecond is one frame:
// the RMS window of 20 ms is 20 frames (10 before a frame, 9 after), the zero crossing's reach 10 frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ConversionPlan.h"
#include "EndMargin.h"
#include "File.h"
#include "FileThreshold.h"
#include "FrameLevel.h"
#include "SampleSource.h"
#include "TempFolder.h"
#include "WavFixture.h"
#include "WavLayout.h"
#include "WorkBuffer.h"

namespace tarvel {
namespace {

using testing::Bytes;
using testing::Frame;

constexpr std::uint32_t OneFramePerMs = 1000;
constexpr LevelRule Rms20{LevelMeasure::Rms, 20};

Bytes MakeAt(const std::vector<Frame>& frames, std::uint32_t rate = OneFramePerMs) {
  Bytes bytes = testing::MakeWav(frames);
  for (int i = 0; i < 4; ++i) bytes[24 + i] = static_cast<std::uint8_t>(rate >> (8 * i));
  return bytes;
}

std::vector<Frame> Repeat(Frame frame, std::size_t count) { return std::vector<Frame>(count, frame); }

std::vector<Frame> Join(std::initializer_list<std::vector<Frame>> parts) {
  std::vector<Frame> frames;
  for (const auto& part : parts) frames.insert(frames.end(), part.begin(), part.end());
  return frames;
}

// Frames that alternate between +level and -level on both channels: a level of exactly `level` by either
// measure, crossing zero at every frame.
std::vector<Frame> Alternating(std::int16_t level, std::size_t count) {
  std::vector<Frame> frames;
  for (std::size_t i = 0; i < count; ++i) {
    auto value = static_cast<std::int16_t>(i % 2 == 0 ? level : -level);
    frames.push_back({value, value});
  }
  return frames;
}

ConversionPlan Plan(const Bytes& source, const CutRules& rules, LayoutRules layout = LayoutRules::Canonical) {
  testing::TempFolder folder;
  std::string path = folder.Path() + "/take.wav";
  testing::WriteFile(path, source);
  File file;
  EXPECT_EQ(file.Open(path, FileAccess::Read), 0);
  WorkBuffer buffer = AllocateWorkBuffer();
  auto planned = PlanConversion(file, layout, rules, buffer.get());
  EXPECT_TRUE(std::holds_alternative<ConversionPlan>(planned));
  return std::get<ConversionPlan>(planned);
}

CutRules Rules(std::int32_t threshold, CutOptions options = {}, CutDurations durations = {}) {
  return {threshold, durations, options};
}

CutOptions WithLevel(LevelRule level) {
  CutOptions options;
  options.level = level;
  return options;
}

struct Cut {
  std::uint64_t leading;
  std::uint64_t trailing;
};

void ExpectCut(const Bytes& source, const CutRules& rules, Cut expected, const std::string& what) {
  for (LayoutRules layout : {LayoutRules::Canonical, LayoutRules::AnyWav}) {
    ConversionPlan plan = Plan(source, rules, layout);
    EXPECT_EQ(plan.LeadingSamplesRemoved, expected.leading) << what;
    EXPECT_EQ(plan.TrailingSamplesRemoved, expected.trailing) << what;
  }
}

TEST(RmsLevel, EdgeCasesOfTheWindow) {
  std::vector<Frame> spikeFirst = Join({{{5000, 5000}}, Repeat({0, 0}, 99)});
  std::vector<Frame> spikeLast = Join({Repeat({0, 0}, 99), {{5000, 5000}}});
  struct Case {
    const char* what;
    std::vector<Frame> frames;
    LevelRule level;
    std::int32_t threshold;
    Cut cut;
  };
  const std::vector<Case> cases{
      {"DC only is silence", Repeat({300, 300}, 100), Rms20, 0, {100, 0}},
      {"DC only is sound to the peak", Repeat({300, 300}, 100), LevelRule{}, 0, {0, 0}},
      {"a constant non-zero signal is silence", Repeat({-1000, 500}, 100), Rms20, 0, {100, 0}},
      {"a sample at the first frame makes loud the frames whose windows reach it: 0 to 10",
       spikeFirst,
       Rms20,
       100,
       {0, 89}},
      {"a sample at the last frame: frames 90 to 99", spikeLast, Rms20, 100, {90, 0}},
      {"a window longer than the file holds the whole file for every frame",
       Join({Repeat({0, 0}, 2), {{5000, 0}}, Repeat({0, 0}, 2)}),
       LevelRule{LevelMeasure::Rms, 1000},
       100,
       {0, 0}},
      {"a window longer than the file over a constant",
       Repeat({77, 77}, 5),
       LevelRule{LevelMeasure::Rms, 1000},
       0,
       {5, 0}},
      {"a window of one frame has no spread",
       Alternating(5000, 10),
       LevelRule{LevelMeasure::Rms, 1},
       0,
       {10, 0}},
      {"alternating at exactly the threshold is silent", Alternating(100, 50), Rms20, 100, {50, 0}},
      {"alternating just above it is loud", Alternating(101, 50), Rms20, 100, {0, 0}},
      {"one loud channel makes a loud frame",
       Join({Repeat({0, 0}, 30), Repeat({0, 4000}, 1), Repeat({0, 0}, 30)}),
       Rms20,
       100,
       {21, 20}},
  };
  for (const Case& c : cases)
    ExpectCut(MakeAt(c.frames), Rules(c.threshold, WithLevel(c.level)), c.cut, c.what);
}

// Long stretches whose samples lie too far apart for the quick look, so that every window is measured, and
// across the blocks that the scans read.
TEST(RmsLevel, MeasuresLongStretchesAcrossTheBlocksRead) {
  std::vector<Frame> spiky;
  for (std::size_t i = 0; i < 150000; ++i) {
    auto value = static_cast<std::int16_t>(i % 50 == 0 ? 250 : 0);  // 54 over any window: silent
    spiky.push_back({value, value});
  }
  Bytes source = MakeAt(Join({spiky, Alternating(5000, 1000), spiky}));
  ExpectCut(source, Rules(100, WithLevel(Rms20)), {149991, 149990}, "the windows that reach the sound");
}

// Data of 2,000,000 bytes: the trailing search looks at the last 976,000 only, from frame 256000 on. The
// sound ends just before that block; the windows of its first frames still reach it.
TEST(RmsLevel, WindowsOfTheFinalBlockReadTheFramesBeforeIt) {
  Bytes source = MakeAt(Join({Alternating(5000, 256000), Repeat({0, 0}, 244000)}));
  ConversionPlan peak = Plan(source, Rules(100));
  EXPECT_EQ(peak.TrailingSamplesRemoved, 244000u) << "the block's first frame, as before";
  ConversionPlan rms = Plan(source, Rules(100, WithLevel(Rms20)));
  EXPECT_EQ(rms.TrailingSamplesRemoved, 243990u);
}

TEST(RmsLevel, ThresholdBelowZeroMakesEveryFrameLoudAndTheTopMakesEveryFrameSilent) {
  Bytes source = MakeAt(Join({Repeat({0, 0}, 40), Alternating(32767, 40)}));
  ExpectCut(source, Rules(-1, WithLevel(Rms20)), {0, 0}, "below 0");
  ExpectCut(source, Rules(32768, WithLevel(Rms20)), {80, 0}, "at 32768");
}

// The level of every sample format is measured on the 16-bit scale, as the threshold is.
TEST(RmsLevel, MeasuresEveryFormatOnTheSixteenBitScale) {
  std::vector<std::int32_t> samples(64);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 2) % 2 == 0 ? 256 * 150 : -256 * 150;
  std::vector<std::uint8_t> bytes;
  for (std::int32_t s : samples) {
    for (int b = 0; b < 3; ++b) bytes.push_back(static_cast<std::uint8_t>(s >> (8 * b)));
  }
  std::vector<std::int32_t> decoded(samples.size());
  DecodeSamples(SampleFormat::Signed24, bytes.data(), samples.size(), decoded.data());
  DecodedFrames frames{decoded.data(), 0, 32, 2};
  EXPECT_DOUBLE_EQ(BlockLevel(frames, 0, 32, LevelMeasure::Rms, SampleFormat::Signed24), 150.0);
  EXPECT_DOUBLE_EQ(BlockLevel(frames, 0, 32, LevelMeasure::Peak, SampleFormat::Signed24), 150.0);
  float half = 0.5f;
  std::uint8_t floatBytes[4];
  std::memcpy(floatBytes, &half, 4);
  std::int32_t value = 0;
  DecodeSamples(SampleFormat::Float32, floatBytes, 1, &value);
  EXPECT_EQ(value, 1 << 30) << "half of full scale, in 1/65536 steps";
}

TEST(RelativeThreshold, AllSilentFileIsEmptiedAsBefore) {
  Bytes silent = MakeAt(Repeat({0, 0}, 200));
  for (ThresholdBase base : {ThresholdBase::BelowPeak, ThresholdBase::AboveFloor, ThresholdBase::Auto}) {
    CutOptions options;
    options.threshold = {base, 30};
    ConversionPlan plan = Plan(silent, Rules(0, options));
    EXPECT_EQ(plan.LeadingSamplesRemoved, 200u);
    EXPECT_EQ(plan.FramesKept, 0u);
    EXPECT_TRUE(plan.threshold.followsFile);
    EXPECT_FALSE(plan.threshold.floorLevel) << "digital silence has no floor";
    EXPECT_FALSE(LevelInDecibels(plan.threshold.peakLevel));
  }
}

// A source that counts the bytes read from it.
class CountingSource : public SampleSource {
 public:
  explicit CountingSource(SampleSource& source) : source_(source) {}
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override {
    std::size_t got = source_.ReadAt(offset, buffer, count);
    read_ += got;
    return got;
  }
  void ExpectBytes(std::uint64_t got, std::uint64_t expected) const override {
    source_.ExpectBytes(got, expected);
  }
  std::uint64_t Read() const { return read_; }

 private:
  SampleSource& source_;
  std::uint64_t read_ = 0;
};

// Where the loudest level of every frame lies at or below the threshold that it resolves to, the file holds
// no sound: it is emptied, with the same counts and levels as the scans at that threshold give, and read
// whole once, for the loudest level (the floor reads its first and last 3 s besides), not a second time by
// a scan. A file of 20 s, whose ends are the whole of it, so that the automatic threshold's loudest level
// is that of every frame too. Where a frame lies above the threshold, the scans find it.
TEST(RelativeThreshold, FileWithNoFrameAboveItsThresholdIsEmptiedWithoutAScan) {
  constexpr std::size_t Frames = 20000;
  struct Case {
    const char* what;
    std::int16_t level;  // of the frames, which alternate +level, -level
    ThresholdRule threshold;
    std::optional<LevelRule> measure;
    bool noSound;
  };
  const std::vector<Case> cases{
      {"digital silence, peak-30dB", 0, {ThresholdBase::BelowPeak, 30}, std::nullopt, true},
      {"digital silence, peak-30dB, rms", 0, {ThresholdBase::BelowPeak, 30}, Rms20, true},
      {"digital silence, auto", 0, {ThresholdBase::Auto, 0}, std::nullopt, true},
      {"1, peak-0dB: at the threshold", 1, {ThresholdBase::BelowPeak, 0}, std::nullopt, true},
      {"1, auto: below its lowest threshold", 1, {ThresholdBase::Auto, 0}, std::nullopt, true},
      {"1, peak-30dB: above a threshold of 0", 1, {ThresholdBase::BelowPeak, 30}, std::nullopt, false},
      {"1, peak-30dB, rms: above a threshold of 0", 1, {ThresholdBase::BelowPeak, 30}, Rms20, false},
  };
  for (const Case& c : cases) {
    testing::TempFolder folder;
    std::string path = folder.Path() + "/take.wav";
    testing::WriteFile(path, MakeAt(Alternating(c.level, Frames)));
    File file;
    ASSERT_EQ(file.Open(path, FileAccess::Read), 0);
    AudioLayout layout;
    layout.sampleRate = OneFramePerMs;
    layout.dataEnd = HeaderSize + Frames * FrameSize;
    WorkBuffer buffer = AllocateWorkBuffer();
    CutOptions options;
    options.threshold = c.threshold;
    options.level = c.measure;
    CountingSource source(file);
    ScannedCut relative = ScanForCut(source, layout, Rules(0, options), buffer.get());

    CutOptions given;
    given.level = relative.threshold.level;
    given.backOffDb = relative.threshold.backOffDb;
    ScannedCut scanned = ScanForCut(file, layout, Rules(relative.threshold.threshold, given), buffer.get());
    EXPECT_EQ(relative.kept.leadingFrames, scanned.kept.leadingFrames) << c.what;
    EXPECT_EQ(relative.kept.trailingFrames, scanned.kept.trailingFrames) << c.what;
    EXPECT_EQ(relative.kept.offset, scanned.kept.offset) << c.what;
    EXPECT_EQ(relative.kept.length, scanned.kept.length) << c.what;
    EXPECT_EQ(relative.kept.soundStart, scanned.kept.soundStart) << c.what;
    EXPECT_EQ(relative.kept.framesAfterSound, scanned.kept.framesAfterSound) << c.what;
    EXPECT_EQ(scanned.kept.length == 0, c.noSound) << c.what;
    if (c.noSound) {
      EXPECT_LT(source.Read(), 2 * Frames * FrameSize) << c.what;
    }
    if (c.level == 0) {
      EXPECT_FALSE(LevelInDecibels(relative.threshold.peakLevel)) << c.what;
      EXPECT_FALSE(relative.threshold.floorLevel) << c.what;
    }
  }
}

TEST(RelativeThreshold, FileThatIsSoundThroughoutKeepsEverything) {
  std::vector<Frame> sound;
  for (int i = 0; i < 6000; ++i) {
    auto value = static_cast<std::int16_t>(8000 * std::sin(i * 0.3) + (i % 2 == 0 ? 3000 : -3000));
    sound.push_back({value, value});
  }
  Bytes source = MakeAt(sound, 1000);
  for (ThresholdBase base : {ThresholdBase::BelowPeak, ThresholdBase::AboveFloor, ThresholdBase::Auto}) {
    CutOptions options;
    options.threshold = {base, base == ThresholdBase::BelowPeak ? 30.0 : 12.0};
    options.level = Rms20;
    ConversionPlan plan = Plan(source, Rules(0, options));
    EXPECT_EQ(plan.LeadingSamplesRemoved + plan.TrailingSamplesRemoved, 0u)
        << "base " << static_cast<int>(base) << ", threshold " << plan.threshold.threshold;
  }
}

// Noise at one level in a file's lead-in and tail, sound between them: the floor is the noise, and a click,
// digital silence in front of the noise or an end that starts with sound do not move it.
TEST(NoiseFloor, IsTheLevelOfTheQuietEndsWhatElseTheyHold) {
  auto noise = [](std::size_t count) { return Alternating(40, count); };
  std::vector<Frame> loud = Alternating(12000, 2000);
  struct Case {
    const char* what;
    std::vector<Frame> frames;
  };
  const std::vector<Case> cases{
      {"noise at both ends", Join({noise(3000), loud, noise(3000)})},
      {"a click in the lead-in",
       Join({noise(1000), Repeat({30000, 30000}, 5), noise(2000), loud, noise(3000)})},
      {"digital silence before the room tone", Join({Repeat({0, 0}, 1500), noise(1500), loud, noise(3000)})},
      {"sound from the first frame", Join({loud, loud, noise(3000)})},
      {"sound to the last frame", Join({noise(3000), loud, loud})},
  };
  for (const Case& c : cases) {
    for (LevelRule level : {LevelRule{}, Rms20}) {
      std::optional<double> floor;
      {
        testing::TempFolder folder;
        std::string path = folder.Path() + "/take.wav";
        testing::WriteFile(path, MakeAt(c.frames));
        File file;
        ASSERT_EQ(file.Open(path, FileAccess::Read), 0);
        AudioLayout layout;
        layout.sampleRate = OneFramePerMs;
        layout.dataEnd = HeaderSize + c.frames.size() * 4;
        floor = NoiseFloor(file, layout, level);
      }
      ASSERT_TRUE(floor) << c.what;
      EXPECT_NEAR(*floor, 40.0, 0.5) << c.what << ", " << LevelName(level);
    }
  }
}

// The automatic threshold follows the loudest level of a long file's first and last 10 s, where the
// words that it cuts lie: a far louder moment in the middle of the file does not lift it over them.
TEST(AutomaticThreshold, FollowsTheLoudestLevelOfTheEndsOfALongFile) {
  auto noise = [](std::size_t count) { return Alternating(40, count); };
  std::vector<Frame> words = Alternating(500, 2000);
  Bytes source = MakeAt(
      Join({noise(3000), words, noise(30000), Alternating(30000, 1000), noise(30000), words, noise(3000)}));
  CutOptions options;
  options.threshold = {ThresholdBase::Auto, 0};
  ConversionPlan plan = Plan(source, Rules(0, options));
  ASSERT_TRUE(plan.threshold.peakLevel);
  EXPECT_DOUBLE_EQ(*plan.threshold.peakLevel, 500.0);
  EXPECT_EQ(plan.threshold.threshold, 63) << "4 dB over the floor of 40, over 33 dB below 500";
  EXPECT_EQ(plan.LeadingSamplesRemoved, 3000u - 9) << "the windows that reach the words";
  EXPECT_EQ(plan.TrailingSamplesRemoved, 3000u - 10);

  ConversionPlan whole = Plan(source, Rules(0, [] {
                                CutOptions below;
                                below.threshold = {ThresholdBase::BelowPeak, 33};
                                below.level = Rms20;
                                return below;
                              }()));
  EXPECT_EQ(whole.threshold.threshold, 672) << "33 dB below the middle's 30000, over the words";
}

TEST(BackOff, KeepsTheSoftOnsetAndDecayThatRiseAboveTheLowerThreshold) {
  Bytes source = MakeAt(Join({Repeat({0, 0}, 20), Alternating(150, 10), Alternating(5000, 20),
                              Alternating(150, 6), Repeat({0, 0}, 20)}));
  CutOptions options;
  options.backOffDb = 20;  // 1000 less 20 dB: 100, below the onset's 150
  ExpectCut(source, Rules(1000, options), {20, 20}, "back-off to 100");
  options.backOffDb = 0;
  ExpectCut(source, Rules(1000, options), {30, 26}, "no back-off");
  options.backOffDb = 10;  // 316: the onset stays cut
  ExpectCut(source, Rules(1000, options), {30, 26}, "a back-off that does not reach the onset");
  options.backOffDb = 20;
  ExpectCut(source, Rules(1000, options, {5, 5, 0}), {15, 15}, "the margin is added after the back-off");
}

TEST(ZeroCross, MovesEachCutOutwardToTheNearestCrossingWithinTenMilliseconds) {
  auto loud = [](std::int16_t sign, std::size_t count) { return Repeat({sign, sign}, count); };
  struct Case {
    const char* what;
    std::vector<Frame> frames;
    Cut cut;
  };
  const std::vector<Case> cases{
      {"a crossing at the cut's own frame",
       Join({Repeat({50, 50}, 30), loud(-5000, 20), Repeat({50, 50}, 30)}),
       {30, 30}},
      {"the nearest crossing within reach",
       Join({Repeat({50, 50}, 25), Repeat({-50, -50}, 5), loud(-5000, 20), Repeat({-50, -50}, 4),
             Repeat({50, 50}, 26)}),
       {25, 26}},
      {"none within 10 ms", Join({Repeat({50, 50}, 30), loud(5000, 20), Repeat({50, 50}, 30)}), {30, 30}},
      {"a crossing on one channel only is none",
       Join({Repeat({50, 50}, 25), Repeat({-50, 50}, 5), loud(5000, 20), Repeat({50, 50}, 30)}),
       {30, 30}},
      {"the start and the end of the data count",
       Join({Repeat({50, 50}, 8), loud(5000, 20), Repeat({50, 50}, 9)}),
       {0, 0}},
      {"a zero sample is a crossing",
       Join({Repeat({50, 50}, 22), Repeat({0, 0}, 1), Repeat({50, 50}, 7), loud(5000, 20),
             Repeat({50, 50}, 30)}),
       {22, 30}},
  };
  CutOptions options;
  options.zeroCross = true;
  for (const Case& c : cases) ExpectCut(MakeAt(c.frames), Rules(100, options), c.cut, c.what);
}

TEST(OnlyOneEnd, KeepsEverythingAtTheOtherEndAndEmptiesAFileWithNoSound) {
  Bytes source = MakeAt(Join({Repeat({0, 0}, 10), Alternating(5000, 10), Repeat({0, 0}, 7)}));
  CutOptions options;
  options.ends = CutEnds::StartOnly;
  ExpectCut(source, Rules(0, options), {10, 0}, "start only");
  options.ends = CutEnds::EndOnly;
  ExpectCut(source, Rules(0, options), {0, 7}, "end only");
  for (CutEnds ends : {CutEnds::StartOnly, CutEnds::EndOnly}) {
    options.ends = ends;
    ExpectCut(MakeAt(Repeat({0, 0}, 12)), Rules(0, options), {12, 0}, "no sound");
  }
}

// A relative threshold resolves to the amplitude that the plan records, and the cut is the one that
// amplitude gives when it is set as the threshold, with the level and back-off reported.
TEST(RelativeThreshold, CutIsTheOneOfTheRecordedAmplitude) {
  std::vector<Frame> frames = Join({Alternating(30, 3000), Repeat({700, 700}, 200), Alternating(9000, 1000),
                                    Alternating(500, 300), Alternating(30, 3000)});
  Bytes source = MakeAt(frames);
  for (ThresholdBase base : {ThresholdBase::BelowPeak, ThresholdBase::AboveFloor, ThresholdBase::Auto}) {
    CutOptions options;
    options.threshold = {base, 25.5};
    ConversionPlan relative = Plan(source, Rules(0, options));
    CutOptions given;
    given.level = relative.threshold.level;
    given.backOffDb = relative.threshold.backOffDb;
    ConversionPlan fixed = Plan(source, Rules(relative.threshold.threshold, given));
    EXPECT_EQ(relative.LeadingSamplesRemoved, fixed.LeadingSamplesRemoved);
    EXPECT_EQ(relative.TrailingSamplesRemoved, fixed.TrailingSamplesRemoved);
    EXPECT_GT(relative.LeadingSamplesRemoved, 0u);
  }
  CutOptions belowPeak;
  belowPeak.threshold = {ThresholdBase::BelowPeak, 20};
  ConversionPlan plan = Plan(source, Rules(0, belowPeak));
  EXPECT_EQ(plan.threshold.threshold, 900) << "9000 less 20 dB";
  ASSERT_TRUE(plan.threshold.peakLevel);
  EXPECT_DOUBLE_EQ(*plan.threshold.peakLevel, 9000);
}

// The margin that follows the take: 150 ms where the threshold lies 30 dB or more below the loudest level,
// 8 ms more for each dB nearer, and no more than the whole 30 dB gives.
TEST(FollowingEndMargin, GrowsAsTheThresholdNearsTheLoudestLevel) {
  struct Case {
    double loudest;
    std::int32_t threshold;
    std::uint32_t ms;
  };
  for (const Case& c : std::vector<Case>{
           {10000, 100, 150},                                     // 40 dB below
           {10000, 316, 150},                                     // 30.0 dB below
           {10000, 1000, 230},                                    // 20 dB: 10 dB nearer
           {10000, 3162, 310},                                    // 10 dB
           {10000, 10000, 390},                                   // at the loudest level
           {10000, 20000, 390},                                   // above it: the whole depth, no more
           {0, 5, 390},                                           // no level at all lies under any threshold
           {10000, 0, 150},                                       // nothing lies under a threshold of 0
           {10000, -1, 150},                                      // nor under one below it
           {std::numeric_limits<double>::infinity(), 1000, 150},  // a NaN sample
       }) {
    EXPECT_EQ(FollowingEndMarginMs(c.loudest, c.threshold), c.ms) << c.loudest << " and " << c.threshold;
  }
}

// In a plan, the margin replaces the end's given one, in both layouts, from the loudest level of the ends
// in the file's measure, which the automatic threshold measures once for both; the plan records it.
TEST(FollowingEndMargin, ReplacesTheGivenEndMarginAndIsRecorded) {
  Bytes source = MakeAt(Join({Alternating(10, 500), Alternating(1000, 100), Alternating(10, 500)}));
  CutOptions follows;
  follows.endMarginFollows = true;
  ExpectCut(source, Rules(100, follows, {50, 20, 0}), {450, 500 - 230}, "20 dB below the loudest level");
  ExpectCut(source, Rules(10, follows, {50, 20, 0}), {450, 500 - 150}, "40 dB below");
  ExpectCut(source, Rules(10, {}, {50, 20, 0}), {450, 480}, "the given margin where it does not follow");
  ConversionPlan plan = Plan(source, Rules(100, follows));
  ASSERT_TRUE(plan.threshold.endMarginMs);
  EXPECT_EQ(*plan.threshold.endMarginMs, 230u);
  ASSERT_TRUE(plan.threshold.loudestOfEnds);
  EXPECT_DOUBLE_EQ(*plan.threshold.loudestOfEnds, 1000);
  EXPECT_FALSE(Plan(source, Rules(100)).threshold.endMarginMs) << "nothing recorded where it does not follow";

  follows.level = Rms20;
  follows.threshold = {ThresholdBase::Auto, 0};
  ConversionPlan automatic = Plan(source, Rules(0, follows));
  EXPECT_EQ(automatic.threshold.threshold, 22) << "33 dB below 1000, over 4 dB above the floor of 10";
  ASSERT_TRUE(automatic.threshold.endMarginMs);
  EXPECT_EQ(*automatic.threshold.endMarginMs, 150u);
  EXPECT_EQ(automatic.threshold.loudestOfEnds, automatic.threshold.peakLevel);
}

}  // namespace
}  // namespace tarvel
