/*
 * Tests the trailing-silence pass of SilenceTrimmer, which copies a working file up to its last
 * frame of sound and counts the frames it leaves out in TrailingSamplesRemoved. Each case either
 * goes through Run, which writes the input, sets the threshold and reads back what the pass wrote,
 * or calls RemoveTrailingSilenceFile directly to check the error text. The cases cover empty data
 * and a loud last frame, how far from the end silence can be removed, data of odd length, and
 * failures to open, create or write a file.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "RecordingLog.h"
#include "SilenceTrimmer.h"
#include "TarvelError.h"
#include "TempFolder.h"
#include "WavFixture.h"
#include "WavLayout.h"

namespace tarvel {
namespace {

using testing::Bytes;
using testing::Frame;
using testing::ReadFile;
using testing::WriteFile;

class TrailingSilencePass : public ::testing::Test {
 protected:
  // With the default threshold of 0, a frame holding any nonzero sample counts as sound, as the
  // {0, 3} case below shows. The threshold is set before the pass runs, so each call uses its own.
  Bytes Run(const Bytes& input, std::int32_t threshold = 0) {
    WriteFile(inputPath, input);
    trimmer.SilenceThreshold = threshold;
    trimmer.RemoveTrailingSilenceFile(inputPath, outputPath);
    return ReadFile(outputPath);
  }

  // A working file with a loud first frame and `dataLength` bytes of data, silent after that frame.
  static Bytes LoudThenSilent(std::size_t dataLength) {
    Bytes bytes = testing::CanonicalHeader(static_cast<std::uint32_t>(dataLength));
    testing::AppendFrames(bytes, Frame{4000, 4000}, 1);
    // The header already states `dataLength`, so the zero padding makes the file exactly as long
    // as its header says, with only the first four-byte frame loud.
    bytes.resize(HeaderSize + dataLength, 0);
    return bytes;
  }

  // The members are built in the order they are declared, so folder must come before the two paths
  // made from it, and log before the trimmer that is given it.
  testing::TempFolder folder;
  std::string inputPath = folder / "TEMPWAV1.WAV";
  std::string outputPath = folder / "TEMPWAV2.WAV";
  testing::RecordingLog log;
  SilenceTrimmer trimmer{log};
};

TEST_F(TrailingSilencePass, HeaderAloneGivesHeaderAlone) {
  Bytes input = testing::CanonicalHeader(0);
  EXPECT_EQ(Run(input), input);
  EXPECT_EQ(trimmer.TrailingSamplesRemoved, 0);
}

TEST_F(TrailingSilencePass, LoudLastFrameGivesAByteCopy) {
  Bytes input = testing::MakeWav({{0, 0}, {0, 0}, {0, 3}});
  // The counter is set to 9 first, so a result of 0 shows that the pass resets it instead of
  // adding to it.
  trimmer.TrailingSamplesRemoved = 9;
  EXPECT_EQ(Run(input), input);
  EXPECT_EQ(trimmer.TrailingSamplesRemoved, 0);
}

TEST_F(TrailingSilencePass, RemovesTheSilentFramesAtTheEnd) {
  Bytes input = testing::MakeTrimmableWav(3, 10, 5);
  Bytes output = Run(input);
  EXPECT_EQ(trimmer.TrailingSamplesRemoved, 5);
  // Five silent frames at four bytes each are the 20 bytes cut from the end.
  EXPECT_EQ(output, testing::Slice(input, 0, input.size() - 20));
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(TrailingSilencePass, AllSilentShortDataGivesTheHeaderAlone) {
  // All 2000 silent frames, 8000 bytes, lie within reach of the end, so every one is removed and
  // only the header is left.
  Bytes input = testing::MakeTrimmableWav(2000, 0, 0);
  EXPECT_EQ(Run(input), testing::Slice(input, 0, HeaderSize));
  EXPECT_EQ(trimmer.TrailingSamplesRemoved, 2000);
}

struct ReachCase {
  const char* name;
  std::size_t dataLength;
  std::size_t silentTail;      // silent bytes at the end of the data
  std::int32_t expectedCount;  // frames removed
};

class TrailingSilenceReach : public TrailingSilencePass, public ::testing::WithParamInterface<ReachCase> {};

// Only frames inside the final block, the last bytes of the file, can be removed.
TEST_P(TrailingSilenceReach, RemovesSilenceOnlyInsideTheFinalBlock) {
  const ReachCase& c = GetParam();
  Bytes input = testing::CanonicalHeader(static_cast<std::uint32_t>(c.dataLength));
  // The loud frames fill all but `silentTail` bytes. For OneBuffer that is one frame followed by
  // 1023996 silent bytes, yet only 128000 frames (512000 bytes) go.
  testing::AppendFrames(input, Frame{-5000, 5000}, (c.dataLength - c.silentTail) / FrameSize);
  input.resize(HeaderSize + c.dataLength, 0);
  Bytes output = Run(input);
  EXPECT_EQ(trimmer.TrailingSamplesRemoved, c.expectedCount);
  EXPECT_EQ(output,
            testing::Slice(input, 0, input.size() - FrameSize * static_cast<std::size_t>(c.expectedCount)));
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, TrailingSilenceReach,
    ::testing::Values(ReachCase{"OneBulkBlock", 2000000, 1200000, 244000},    // final block 976000
                      ReachCase{"HalfUnread", 1200000, 1199996, 150000},      // final block 600000
                      ReachCase{"BelowOneBuffer", 1023996, 1023992, 255998},  // the whole data
                      ReachCase{"OneBuffer", 1024000, 1023996, 128000},       // final block 512000
                      ReachCase{"TailLimit", 1536000, 1535996, 128000},       // final block 512000
                      ReachCase{"BulkThenHalf", 2559996, 2559992, 191999},    // final block 767998
                      ReachCase{"TwoBulkBlocks", 2560000, 2559996, 128000}),  // final block 512000
    [](const ::testing::TestParamInfo<ReachCase>& info) { return info.param.name; });

TEST_F(TrailingSilencePass, PairsFramesFromTheEndOfAnOddLength) {
  // 1002 bytes of silence hold 250 whole frames counted from the end, and the 2 bytes left at the
  // front stay in the output.
  Bytes input = testing::CanonicalHeader(1002);
  input.resize(HeaderSize + 1002, 0);
  Bytes output = Run(input);
  EXPECT_EQ(trimmer.TrailingSamplesRemoved, 250);
  EXPECT_EQ(output.size(), HeaderSize + 2);
}

TEST_F(TrailingSilencePass, NeverWritesAFinalOddByte) {
  // 249 silent frames and one loud frame fill 1000 bytes, then a single odd byte follows. The loud
  // last frame means nothing is removed, and the odd byte is still left out.
  Bytes input = testing::CanonicalHeader(1001);
  testing::AppendFrames(input, Frame{0, 0}, 249);
  testing::AppendFrames(input, Frame{700, 700}, 1);
  input.push_back(0x00);
  Bytes output = Run(input);
  EXPECT_EQ(trimmer.TrailingSamplesRemoved, 0);
  EXPECT_EQ(output, testing::Slice(input, 0, HeaderSize + 1000));
}

TEST_F(TrailingSilencePass, MissingInputIsAnError) {
  try {
    trimmer.RemoveTrailingSilenceFile(inputPath, outputPath);
    FAIL() << "no error raised";
  } catch (const TarvelError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot open file " + inputPath);
  }
  // The pass fails before it creates the output.
  EXPECT_FALSE(testing::FileExists(outputPath));
}

TEST_F(TrailingSilencePass, RefusesAnOutputThatIsItsInput) {
  Bytes input = LoudThenSilent(400);
  WriteFile(inputPath, input);
  // The output path becomes a link to the input, so the pass must refuse it and leave the input's
  // bytes as they were.
  ASSERT_EQ(::symlink(inputPath.c_str(), outputPath.c_str()), 0);
  try {
    trimmer.RemoveTrailingSilenceFile(inputPath, outputPath);
    FAIL() << "no error raised";
  } catch (const TarvelError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot create file " + outputPath);
  }
  EXPECT_EQ(ReadFile(inputPath), input);
}

TEST_F(TrailingSilencePass, AFullDiskIsAnErrorThatNamesTheFile) {
  // Writes to /dev/full fail with "No space left on device", and the error message carries that
  // text after the output's name.
  ASSERT_EQ(::symlink("/dev/full", outputPath.c_str()), 0);
  WriteFile(inputPath, LoudThenSilent(3000000));
  try {
    trimmer.RemoveTrailingSilenceFile(inputPath, outputPath);
    FAIL() << "no error raised";
  } catch (const TarvelError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot write file " + outputPath + " (No space left on device)");
  }
}

}  // namespace
}  // namespace tarvel
