#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlannedConversion.h"
#include "ResultCopy.h"
#include "TarvelError.h"
#include "TempFolder.h"
#include "WavFixture.h"
#include "WavLayout.h"
#include "WorkBuffer.h"

namespace tarvel {
namespace {

using testing::Bytes;
using testing::CanonicalResult;
using testing::Frame;
using testing::ReadFile;

class CanonicalPlan : public ::testing::Test {
 protected:
  testing::Conversion Run(const Bytes& source, std::int32_t threshold = 0) {
    return testing::Convert(sourcePath, resultPath, source, LayoutRules::Canonical, threshold);
  }

  // Runs an accepted source and checks its counts; returns its result.
  Bytes Trim(const Bytes& source, std::int32_t threshold, std::uint64_t leading, std::uint64_t trailing) {
    testing::Conversion conversion = Run(source, threshold);
    EXPECT_EQ(conversion.rejection, "");
    if (!conversion.plan) return {};
    EXPECT_EQ(conversion.plan->LeadingSamplesRemoved, leading);
    EXPECT_EQ(conversion.plan->TrailingSamplesRemoved, trailing);
    EXPECT_EQ(conversion.plan->channels, 2);
    EXPECT_EQ(conversion.plan->ResultSize(), conversion.result.size());
    return conversion.result;
  }

  testing::TempFolder folder;
  std::string sourcePath = folder / "take.wav";
  std::string resultPath = folder / "result.wav";
};

TEST_F(CanonicalPlan, HeaderAloneGivesHeaderAloneWithTrueSizes) {
  Bytes source = testing::CanonicalHeader(1234);
  Bytes result = Trim(source, 0, 0, 0);
  EXPECT_EQ(result, CanonicalResult(source, HeaderSize, HeaderSize));
  EXPECT_EQ(testing::FieldAt(result, RiffSizeOffset), 36u);
  EXPECT_EQ(testing::FieldAt(result, DataSizeOffset), 0u);
}

// The header and the first block of the scan are read together: a cut is found where it falls whether it
// lies inside that first read, at its end, or past it, and in files shorter than it.
TEST_F(CanonicalPlan, FindsTheCutAroundTheEndOfTheFirstRead) {
  constexpr std::size_t FramesInFirstRead = 4096;  // a first block of 16 KiB of 4-byte frames
  for (std::size_t lead :
       {std::size_t{0}, FramesInFirstRead - 1, FramesInFirstRead, FramesInFirstRead + 1, std::size_t{9000}}) {
    for (std::size_t tail : {std::size_t{0}, std::size_t{1}, std::size_t{5000}}) {
      SCOPED_TRACE(std::to_string(lead) + " " + std::to_string(tail));
      Bytes result = Trim(testing::MakeTrimmableWav(lead, 3, tail), 0, lead, tail);
      EXPECT_EQ(result, testing::MakeTrimmableWav(0, 3, 0));
    }
  }
}

// Only the two size fields change: the other header bytes, the rate fields and the format chunk size
// included, are the source's own.
TEST_F(CanonicalPlan, RewritesOnlyTheSizeFields) {
  Bytes source = testing::MakeTrimmableWav(0, 250, 0);
  source[16] = 0x12;  // format chunk size, never consulted
  source[24] = 0x01;  // sample rate and byte rate, never checked
  source[31] = 0x7F;
  source[RiffSizeOffset] = 0xEE;
  Bytes result = Trim(source, 0, 0, 0);
  ASSERT_EQ(result.size(), 1044u);
  EXPECT_EQ(testing::Slice(result, RiffSizeOffset, 4), (Bytes{0x0C, 0x04, 0x00, 0x00}));
  EXPECT_EQ(testing::Slice(result, DataSizeOffset, 4), (Bytes{0xE8, 0x03, 0x00, 0x00}));
  EXPECT_EQ(testing::Slice(result, 0, 4), testing::Slice(source, 0, 4));
  EXPECT_EQ(testing::Slice(result, 8, 32), testing::Slice(source, 8, 32));
  EXPECT_EQ(testing::Slice(result, HeaderSize, 1000), testing::Slice(source, HeaderSize, 1000));
}

TEST_F(CanonicalPlan, LoudEdgesGiveAByteCopy) {
  Bytes source = testing::MakeWav({{1, 0}, {0, 0}, {0, 3}});
  EXPECT_EQ(Trim(source, 0, 0, 0), source);
}

TEST_F(CanonicalPlan, DropsTheSilentFramesInFrontOfTheFirstLoudOne) {
  Bytes source = testing::MakeWav({{0, 0}, {100, -100}, {-3, 3}, {0, 101}, {0, 0}, {7, 700}});
  EXPECT_EQ(Trim(source, 100, 3, 0), CanonicalResult(source, HeaderSize + 12, source.size()));
}

TEST_F(CanonicalPlan, RemovesTheSilentFramesAtTheEnd) {
  Bytes source = testing::MakeTrimmableWav(3, 10, 5);
  EXPECT_EQ(Trim(source, 0, 3, 5), CanonicalResult(source, HeaderSize + 12, source.size() - 20));
}

TEST_F(CanonicalPlan, AllSilentGivesTheHeaderAloneAndCountsEveryWholeFrame) {
  Bytes source = testing::MakeTrimmableWav(1000, 0, 0);
  source.insert(source.end(), {0x00, 0x00, 0x00});  // a part-frame at the end: neither kept nor counted
  EXPECT_EQ(Trim(source, 0, 1000, 0), CanonicalResult(source, HeaderSize, HeaderSize));
}

TEST_F(CanonicalPlan, KeepsAPartFrameThatFollowsTheLastLoudFrame) {
  Bytes source = testing::MakeWav({{0, 0}, {9, 9}});
  source.insert(source.end(), {0x55, 0x66});
  EXPECT_EQ(Trim(source, 0, 1, 0), CanonicalResult(source, HeaderSize + 4, source.size()));
}

// Silence longer than one buffer, and a loud frame just after a buffer's end, are found across blocks;
// where the dropped bytes are whole pages, the copy in the kernel starts on a later boundary than the
// first kept byte, and every byte from the loud frame on is kept whichever way.
TEST_F(CanonicalPlan, KeepsEveryByteFromTheFirstLoudFrameOn) {
  constexpr std::size_t FramesPerPage = 4096 / FrameSize;
  for (std::size_t silent : {std::size_t{0}, FramesPerPage, 249 * FramesPerPage, BufferSize / FrameSize - 1,
                             BufferSize / FrameSize, 3 * BufferSize / FrameSize + 17}) {
    SCOPED_TRACE(silent);
    Bytes source = testing::MakeTrimmableWav(silent, 300000, 10);
    EXPECT_EQ(Trim(source, 0, silent, 10),
              CanonicalResult(source, HeaderSize + silent * FrameSize, source.size() - 10 * FrameSize));
  }
}

// Bytes of a chunk after the data are sample data: scanned, and kept from the first loud frame on.
TEST_F(CanonicalPlan, TreatsAChunkAfterTheDataAsSamples) {
  Bytes source = testing::MakeTrimmableWav(5, 0, 0);
  const std::string chunk("LIST\x04\x00\x00\x00INFO", 12);
  source.insert(source.end(), chunk.begin(), chunk.end());
  EXPECT_EQ(Trim(source, 1000, 5, 0), CanonicalResult(source, source.size() - 12, source.size()));
}

struct ReachCase {
  const char* name;
  std::size_t silentLead;       // silent frames in front of the first loud frame
  std::size_t dataLength;       // bytes of data from the first loud frame on
  std::size_t silentTail;       // silent bytes at the end of the data
  std::uint64_t expectedCount;  // frames removed at the end
};

class TrailingReach : public CanonicalPlan, public ::testing::WithParamInterface<ReachCase> {};

// Only frames inside the final block of the data that the leading cut leaves can be removed: the block
// depends on that length alone, wherever the first loud frame lies.
TEST_P(TrailingReach, RemovesSilenceOnlyInsideTheFinalBlock) {
  const ReachCase& c = GetParam();
  Bytes source =
      testing::CanonicalHeader(static_cast<std::uint32_t>(c.silentLead * FrameSize + c.dataLength));
  testing::AppendFrames(source, Frame{0, 0}, c.silentLead);
  testing::AppendFrames(source, Frame{-5000, 5000}, (c.dataLength - c.silentTail) / FrameSize);
  source.resize(source.size() + c.silentTail, 0);
  std::size_t keptFrom = HeaderSize + c.silentLead * FrameSize;
  EXPECT_EQ(Trim(source, 0, c.silentLead, c.expectedCount),
            CanonicalResult(source, keptFrom, source.size() - FrameSize * c.expectedCount));
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, TrailingReach,
    ::testing::Values(ReachCase{"OneBulkBlock", 0, 2000000, 1200000, 244000},    // final block 976000
                      ReachCase{"HalfUnread", 0, 1200000, 1199996, 150000},      // final block 600000
                      ReachCase{"BelowOneBuffer", 0, 1023996, 1023992, 255998},  // the whole data
                      ReachCase{"OneBuffer", 0, 1024000, 1023996, 128000},       // final block 512000
                      ReachCase{"TailLimit", 0, 1536000, 1535996, 128000},       // final block 512000
                      ReachCase{"BulkThenHalf", 0, 2559996, 2559992, 191999},    // final block 767998
                      ReachCase{"TwoBulkBlocks", 0, 2560000, 2559996, 128000},   // final block 512000
                      ReachCase{"AfterALongLead", 250000, 2000000, 1200000, 244000},
                      ReachCase{"AfterAShortLead", 3, 1200000, 1199996, 150000}),
    [](const ::testing::TestParamInfo<ReachCase>& info) { return info.param.name; });

// The frames of the final block are paired from its end: with an odd count of 16-bit values the first
// value belongs to no frame and stays.
TEST_F(CanonicalPlan, PairsFramesFromTheEndOfAnOddLength) {
  Bytes source = testing::CanonicalHeader(1006);
  testing::AppendFrames(source, Frame{0, 9}, 1);
  source.resize(HeaderSize + 1006, 0);
  Bytes result = Trim(source, 0, 0, 250);
  EXPECT_EQ(result, CanonicalResult(source, HeaderSize, HeaderSize + 6));
}

TEST_F(CanonicalPlan, NeverKeepsAFinalOddByte) {
  Bytes source = testing::CanonicalHeader(1001);
  testing::AppendFrames(source, Frame{700, 700}, 1);
  testing::AppendFrames(source, Frame{0, 0}, 248);
  testing::AppendFrames(source, Frame{700, 700}, 1);
  source.push_back(0x00);
  EXPECT_EQ(Trim(source, 0, 0, 0), CanonicalResult(source, HeaderSize, HeaderSize + 1000));
}

struct RejectionCase {
  const char* name;
  std::size_t offset;  // where the source is spoiled, or cut when `replacement` is empty
  std::string replacement;
  std::string message;
};

class CanonicalRejection : public CanonicalPlan, public ::testing::WithParamInterface<RejectionCase> {};

TEST_P(CanonicalRejection, NamesTheFirstFieldThatDoesNotMatch) {
  const RejectionCase& c = GetParam();
  Bytes source = testing::MakeTrimmableWav(2, 2, 0);
  if (c.replacement.empty()) {
    source.resize(c.offset);
  } else {
    std::copy(c.replacement.begin(), c.replacement.end(),
              source.begin() + static_cast<std::ptrdiff_t>(c.offset));
  }
  testing::Conversion conversion = Run(source);
  EXPECT_FALSE(conversion.plan);
  EXPECT_EQ(conversion.rejection, c.message);
  EXPECT_EQ(ReadFile(sourcePath), source);
  EXPECT_FALSE(testing::FileExists(resultPath));
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Header, CanonicalRejection,
    ::testing::Values(RejectionCase{"Rifx", 0, "RIFX", "No \"RIFF\" identifier"},
                      RejectionCase{"LowerCaseRiff", 0, "riff", "No \"RIFF\" identifier"},
                      RejectionCase{"Empty", 0, "", "No \"RIFF\" identifier"},
                      RejectionCase{"CutInRiffTag", 3, "", "No \"RIFF\" identifier"},
                      RejectionCase{"NoWave", 8, "AVI ", "No \"WAVE\" identifier"},
                      RejectionCase{"ChunkBeforeFormat", 12, "LIST", "No \"fmt \" identifier"},
                      RejectionCase{"NotPcm", 20, "\x03\x00"s, "No PCM format"},
                      RejectionCase{"Mono", 22, "\x01\x00"s, "Not stereo format"},
                      RejectionCase{"EightBitStereo", 32, "\x02\x00\x08\x00"s,
                                    "Number of bytes/sample incorrect"},
                      RejectionCase{"TwentyFourBits", 34, "\x18\x00"s, "Number of bits/sample incorrect"},
                      RejectionCase{"FormatChunkOf18", 36,
                                    "\x00\x00"
                                    "da"s,
                                    "No \"data\" identifier"},
                      RejectionCase{"CutInFormatChunk", 21, "", "No PCM format"},
                      RejectionCase{"CutInDataTag", 38, "", "No \"data\" identifier"}),
    [](const ::testing::TestParamInfo<RejectionCase>& info) { return info.param.name; });

// A source that ends inside the data size, the one unchecked field that can be cut short, is accepted:
// the fix-up writes that field whole.
TEST_F(CanonicalPlan, AcceptsASourceCutInsideTheDataSize) {
  Bytes source = testing::Slice(testing::CanonicalHeader(0), 0, 42);
  Bytes result = Trim(source, 0, 0, 0);
  ASSERT_EQ(result.size(), HeaderSize);
  EXPECT_EQ(testing::Slice(result, 0, 4), testing::Slice(source, 0, 4));
  EXPECT_EQ(testing::Slice(result, 8, 32), testing::Slice(source, 8, 32));
  EXPECT_EQ(testing::FieldAt(result, DataSizeOffset), 0u);
}

// A source whose size the two 32-bit size fields cannot describe is rejected, after the header checks.
TEST_F(CanonicalPlan, RejectsASourceTooLargeForItsSizeFields) {
  testing::WriteFile(sourcePath, testing::CanonicalHeader(0));
  ASSERT_EQ(::truncate(sourcePath.c_str(), static_cast<off_t>(MaxFileSize + 1)), 0);  // sparse
  File input;
  ASSERT_EQ(input.Open(sourcePath, FileAccess::Read), 0);
  WorkBuffer buffer = AllocateWorkBuffer();
  auto planned = PlanConversion(input, LayoutRules::Canonical, CutRules{}, buffer.get());
  ASSERT_TRUE(std::holds_alternative<Rejection>(planned));
  EXPECT_EQ(std::get<Rejection>(planned).reason, "File too large");
}

// A source that shrinks after it was planned cannot give the planned result: each way of copying, the
// kernel's copy where the kept audio keeps its place within a page and the buffer where it moves, raises
// the read error instead of writing a short result.
TEST_F(CanonicalPlan, RaisesAReadErrorWhenTheSourceShrinksAfterItWasPlanned) {
  constexpr std::size_t FramesPerPage = 4096 / FrameSize;
  for (std::size_t silentLead : {FramesPerPage, std::size_t{1}}) {
    SCOPED_TRACE(silentLead);
    testing::WriteFile(sourcePath, testing::MakeTrimmableWav(silentLead, 600000, 0));
    File input;
    ASSERT_EQ(input.Open(sourcePath, FileAccess::Read), 0);
    WorkBuffer buffer = AllocateWorkBuffer();
    auto planned = PlanConversion(input, LayoutRules::Canonical, CutRules{}, buffer.get());
    ASSERT_TRUE(std::holds_alternative<ConversionPlan>(planned));
    ASSERT_EQ(::truncate(sourcePath.c_str(), 2000000), 0);
    File output;
    ASSERT_EQ(output.Create(resultPath, input), 0);
    try {
      WriteResult(input, std::get<ConversionPlan>(planned), output, buffer.get());
      ADD_FAILURE() << "no error";
    } catch (const TarvelError& error) {
      EXPECT_STREQ(error.what(), ("Cannot read file " + sourcePath + " (the file ended early)").c_str());
    }
  }
}

// A source small enough to be read whole is planned and copied from that one read: its result is the one
// planned, whole, from the bytes that were planned, even when the file shrinks in between. On each side of
// the size that is read whole, the result is the same trim.
TEST_F(CanonicalPlan, CopiesASmallSourceFromTheBytesThatWerePlanned) {
  for (std::size_t loudFrames : {std::size_t{1000}, std::size_t{65515}, std::size_t{65516}}) {
    SCOPED_TRACE(loudFrames);
    Bytes source = testing::MakeTrimmableWav(3, loudFrames, 7);
    testing::WriteFile(sourcePath, source);
    File input;
    ASSERT_EQ(input.Open(sourcePath, FileAccess::Read), 0);
    WorkBuffer buffer = AllocateWorkBuffer();
    auto planned = PlanConversion(input, LayoutRules::Canonical, CutRules{}, buffer.get());
    ASSERT_TRUE(std::holds_alternative<ConversionPlan>(planned));
    bool readWhole = source.size() <= 256 * 1024;
    if (readWhole) {
      ASSERT_EQ(::truncate(sourcePath.c_str(), 100), 0);
    }
    File output;
    ASSERT_EQ(output.Create(resultPath, input), 0);
    WriteResult(input, std::get<ConversionPlan>(planned), output, buffer.get());
    output.Close();
    EXPECT_EQ(ReadFile(resultPath), testing::MakeTrimmableWav(0, loudFrames, 0));
  }
}

// The same while a long silence is searched on two threads: the read error of either one is raised, and
// the search ends.
TEST_F(CanonicalPlan, RaisesAReadErrorWhenTheSourceShrinksDuringALongSearch) {
  for (off_t shrunk : {40000000, 41100000}) {
    SCOPED_TRACE(shrunk);
    testing::WriteFile(sourcePath, testing::MakeTrimmableWav(12000000, 0, 0));
    File input;
    ASSERT_EQ(input.Open(sourcePath, FileAccess::Read), 0);
    ASSERT_EQ(::truncate(sourcePath.c_str(), shrunk), 0);
    WorkBuffer buffer = AllocateWorkBuffer();
    try {
      PlanConversion(input, LayoutRules::Canonical, CutRules{}, buffer.get());
      ADD_FAILURE() << "no error";
    } catch (const TarvelError& error) {
      EXPECT_STREQ(error.what(), ("Cannot read file " + sourcePath + " (the file ended early)").c_str());
    }
  }
}

}  // namespace
}  // namespace tarvel
