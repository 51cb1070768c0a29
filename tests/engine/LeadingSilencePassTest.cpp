#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

class LeadingSilencePass : public ::testing::Test {
 protected:
  // Runs the pass over `source` written to take.wav; returns its result.
  bool Run(const Bytes& source, std::int32_t threshold = 0) {
    WriteFile(sourcePath, source);
    trimmer.SilenceThreshold = threshold;
    return trimmer.RemoveLeadingSilenceFile(sourcePath, workPath);
  }

  testing::TempFolder folder;
  std::string sourcePath = folder / "take.wav";
  std::string workPath = folder / "TEMPWAV1.WAV";
  testing::RecordingLog log;
  SilenceTrimmer trimmer{log};
};

TEST_F(LeadingSilencePass, HeaderAloneGivesHeaderAlone) {
  Bytes source = testing::CanonicalHeader(0);
  ASSERT_TRUE(Run(source));
  EXPECT_EQ(trimmer.LeadingSamplesRemoved, 0);
  EXPECT_EQ(ReadFile(workPath), source);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(LeadingSilencePass, LoudFirstFrameGivesAByteCopy) {
  Bytes source = testing::MakeWav({{1, 0}, {0, 0}, {0, 0}});
  ASSERT_TRUE(Run(source));
  EXPECT_EQ(trimmer.LeadingSamplesRemoved, 0);
  EXPECT_EQ(ReadFile(workPath), source);
}

TEST_F(LeadingSilencePass, DropsTheSilentFramesInFrontOfTheFirstLoudOne) {
  Bytes source = testing::MakeWav({{0, 0}, {100, -100}, {-3, 3}, {0, 101}, {0, 0}, {7, 7}});
  ASSERT_TRUE(Run(source, 100));
  EXPECT_EQ(trimmer.LeadingSamplesRemoved, 3);
  Bytes expected = testing::Slice(source, 0, HeaderSize);
  testing::AppendFrames(expected, {{0, 101}, {0, 0}, {7, 7}});
  EXPECT_EQ(ReadFile(workPath), expected);
}

TEST_F(LeadingSilencePass, AllSilentGivesTheHeaderAloneAndCountsEveryWholeFrame) {
  Bytes source = testing::MakeTrimmableWav(1000, 0, 0);
  source.push_back(0x00);  // a part-frame at the end: neither written nor counted
  source.push_back(0x00);
  source.push_back(0x00);
  ASSERT_TRUE(Run(source));
  EXPECT_EQ(trimmer.LeadingSamplesRemoved, 1000);
  EXPECT_EQ(ReadFile(workPath), testing::Slice(source, 0, HeaderSize));
}

TEST_F(LeadingSilencePass, KeepsAPartFrameThatFollowsTheFirstLoudFrame) {
  Bytes source = testing::MakeWav({{0, 0}, {9, 9}});
  source.push_back(0x55);
  ASSERT_TRUE(Run(source));
  EXPECT_EQ(trimmer.LeadingSamplesRemoved, 1);
  Bytes expected = testing::Slice(source, 0, HeaderSize);
  testing::AppendFrames(expected, Frame{9, 9}, 1);
  expected.push_back(0x55);
  EXPECT_EQ(ReadFile(workPath), expected);
}

// Silence longer than one buffer, and a loud frame just after a buffer's end, are found across blocks.
// Whole pages of silence (4096 bytes) let the kernel copy take over before the end of the buffer, unless
// the loud frame lies too near that end; every byte from the loud frame on is kept whichever way.
TEST_F(LeadingSilencePass, KeepsEveryByteFromTheFirstLoudFrameOn) {
  constexpr std::size_t FramesPerPage = 4096 / FrameSize;
  for (std::size_t silent : {std::size_t{0}, FramesPerPage, 249 * FramesPerPage, BufferSize / FrameSize - 1,
                             BufferSize / FrameSize, 3 * BufferSize / FrameSize + 17}) {
    SCOPED_TRACE(silent);
    Bytes source = testing::MakeTrimmableWav(silent, 300000, 10);
    ASSERT_TRUE(Run(source));
    EXPECT_EQ(trimmer.LeadingSamplesRemoved, static_cast<std::int32_t>(silent));
    Bytes expected = testing::Slice(source, 0, HeaderSize);
    expected.insert(expected.end(),
                    source.begin() + static_cast<std::ptrdiff_t>(HeaderSize + silent * FrameSize),
                    source.end());
    EXPECT_EQ(ReadFile(workPath), expected);
  }
}

// Bytes of a chunk after the data are sample data: scanned, and kept from the first loud frame on.
TEST_F(LeadingSilencePass, TreatsAChunkAfterTheDataAsSamples) {
  Bytes source = testing::MakeTrimmableWav(5, 0, 0);
  const std::string chunk("LIST\x04\x00\x00\x00INFO", 12);
  source.insert(source.end(), chunk.begin(), chunk.end());
  ASSERT_TRUE(Run(source, 1000));
  EXPECT_EQ(trimmer.LeadingSamplesRemoved, 5);
  Bytes expected = testing::Slice(source, 0, HeaderSize);
  expected.insert(expected.end(), source.end() - 12, source.end());
  EXPECT_EQ(ReadFile(workPath), expected);
}

// Writes a file to the disk and reads it back: all its pages are then in the cache, and can be dropped.
void WriteCachedFile(const std::string& path, const Bytes& bytes) {
  WriteFile(path, bytes);
  int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_EQ(::fsync(fd), 0);
  ::close(fd);
  ReadFile(path);
}

std::size_t CachedPages(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  std::size_t size = static_cast<std::size_t>(::lseek(fd, 0, SEEK_END));
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((size + page - 1) / page);
  EXPECT_EQ(::mincore(map, size, resident.data()), 0);
  ::munmap(map, size);
  ::close(fd);
  std::size_t cached = 0;
  for (unsigned char flags : resident) cached += flags & 1;
  return cached;
}

void DropFromCache(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// The source is read once: the pass leaves none of it in the cache, where it would only crowd out the
// working files.
TEST_F(LeadingSilencePass, LeavesNoPageOfItsSourceInTheCache) {
  Bytes source = testing::MakeTrimmableWav(1000, 100000, 10);
  std::string probe = folder / "probe.wav";
  WriteCachedFile(probe, source);
  DropFromCache(probe);
  if (CachedPages(probe) > 0) GTEST_SKIP() << "this file system keeps dropped pages in the cache";

  WriteCachedFile(sourcePath, source);
  ASSERT_GT(CachedPages(sourcePath), 0u);
  ASSERT_TRUE(trimmer.RemoveLeadingSilenceFile(sourcePath, workPath));
  EXPECT_EQ(CachedPages(sourcePath), 0u);
}

struct RejectionCase {
  const char* name;
  std::size_t offset;  // where the source is spoiled, or cut when `replacement` is empty
  std::string replacement;
  std::string message;
  std::size_t partialLength;  // bytes of the working file
};

class LeadingSilenceRejection : public LeadingSilencePass,
                                public ::testing::WithParamInterface<RejectionCase> {};

TEST_P(LeadingSilenceRejection, LogsOneLineAndKeepsTheAcceptedPart) {
  const RejectionCase& c = GetParam();
  Bytes source = testing::MakeTrimmableWav(2, 2, 0);
  if (c.replacement.empty()) {
    source.resize(c.offset);
  } else {
    std::copy(c.replacement.begin(), c.replacement.end(),
              source.begin() + static_cast<std::ptrdiff_t>(c.offset));
  }
  trimmer.LeadingSamplesRemoved = 77;
  EXPECT_FALSE(Run(source));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "'take.wav': " + c.message + " (Error removing leading silence)");
  EXPECT_EQ(trimmer.LeadingSamplesRemoved, 77);
  EXPECT_EQ(ReadFile(workPath), testing::Slice(source, 0, c.partialLength));
  EXPECT_EQ(ReadFile(sourcePath), source);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Header, LeadingSilenceRejection,
    ::testing::Values(RejectionCase{"Rifx", 0, "RIFX", "No \"RIFF\" identifier", 0},
                      RejectionCase{"LowerCaseRiff", 0, "riff", "No \"RIFF\" identifier", 0},
                      RejectionCase{"Empty", 0, "", "No \"RIFF\" identifier", 0},
                      RejectionCase{"CutInRiffTag", 3, "", "No \"RIFF\" identifier", 0},
                      RejectionCase{"NoWave", 8, "AVI ", "No \"WAVE\" identifier", 8},
                      RejectionCase{"ChunkBeforeFormat", 12, "LIST", "No \"fmt \" identifier", 12},
                      RejectionCase{"NotPcm", 20, "\x03\x00"s, "No PCM format", 20},
                      RejectionCase{"Mono", 22, "\x01\x00"s, "Not stereo format", 22},
                      RejectionCase{"EightBitStereo", 32, "\x02\x00\x08\x00"s,
                                    "Number of bytes/sample incorrect", 32},
                      RejectionCase{"TwentyFourBits", 34, "\x18\x00"s, "Number of bits/sample incorrect", 34},
                      RejectionCase{"FormatChunkOf18", 36,
                                    "\x00\x00"
                                    "da"s,
                                    "No \"data\" identifier", 36},
                      RejectionCase{"CutInFormatChunk", 21, "", "No PCM format", 20},
                      RejectionCase{"CutInDataTag", 38, "", "No \"data\" identifier", 36}),
    [](const ::testing::TestParamInfo<RejectionCase>& info) { return info.param.name; });

// A copied field that the file ends inside is still written whole; the data size is rewritten later.
TEST_F(LeadingSilencePass, AcceptsASourceCutInsideTheDataSize) {
  Bytes source = testing::Slice(testing::CanonicalHeader(0), 0, 42);
  ASSERT_TRUE(Run(source));
  Bytes work = ReadFile(workPath);
  ASSERT_EQ(work.size(), HeaderSize);
  EXPECT_EQ(testing::Slice(work, 0, 42), source);
  EXPECT_EQ(trimmer.LeadingSamplesRemoved, 0);
}

TEST_F(LeadingSilencePass, MissingSourceEndsTheBatchWithoutMakingAWorkingFile) {
  try {
    trimmer.RemoveLeadingSilenceFile(sourcePath, workPath);
    FAIL() << "no error raised";
  } catch (const TarvelError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot open file " + sourcePath);
  }
  EXPECT_FALSE(testing::FileExists(workPath));
}

// The working file may never be the source: not by name, not by a link.
TEST_F(LeadingSilencePass, RefusesAWorkingFileThatIsTheSource) {
  Bytes source = testing::MakeTrimmableWav(10, 10, 10);
  WriteFile(workPath, source);
  std::string link = folder / "link.wav";
  ASSERT_EQ(::symlink(workPath.c_str(), link.c_str()), 0);
  for (const std::string& path : {workPath, link}) {
    SCOPED_TRACE(path);
    try {
      trimmer.RemoveLeadingSilenceFile(path, workPath);
      FAIL() << "no error raised";
    } catch (const TarvelError& error) {
      EXPECT_EQ(std::string(error.what()), "Cannot create file " + workPath);
    }
    EXPECT_EQ(ReadFile(workPath), source);
  }
}

// Another run holding a file keeps this run out of it.
TEST_F(LeadingSilencePass, FilesHeldByAnotherRunCannotBeOpened) {
  Bytes source = testing::MakeTrimmableWav(10, 10, 10);
  WriteFile(sourcePath, source);
  WriteFile(workPath, {1, 2, 3});
  for (const std::string& held : {sourcePath, workPath}) {
    SCOPED_TRACE(held);
    int fd = ::open(held.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    try {
      trimmer.RemoveLeadingSilenceFile(sourcePath, workPath);
      FAIL() << "no error raised";
    } catch (const TarvelError& error) {
      EXPECT_EQ(std::string(error.what()),
                held == sourcePath ? "Cannot open file " + sourcePath : "Cannot create file " + workPath);
    }
    ::close(fd);
    EXPECT_EQ(ReadFile(sourcePath), source);
    EXPECT_EQ(ReadFile(workPath), Bytes({1, 2, 3}));  // not truncated while another run held it
  }
}

TEST_F(LeadingSilencePass, AWorkingFileNameTakenByAFolderCannotBeCreated) {
  ASSERT_EQ(::mkdir(workPath.c_str(), 0755), 0);
  WriteFile(sourcePath, testing::MakeTrimmableWav(1, 1, 1));
  EXPECT_THROW(trimmer.RemoveLeadingSilenceFile(sourcePath, workPath), TarvelError);
}

TEST_F(LeadingSilencePass, AFullDiskIsAnErrorThatNamesTheFile) {
  ASSERT_EQ(::symlink("/dev/full", workPath.c_str()), 0);
  Bytes source = testing::MakeTrimmableWav(10, 1000, 10);
  WriteFile(sourcePath, source);
  try {
    trimmer.RemoveLeadingSilenceFile(sourcePath, workPath);
    FAIL() << "no error raised";
  } catch (const TarvelError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot write file " + workPath + " (No space left on device)");
  }
  EXPECT_EQ(ReadFile(sourcePath), source);
}

// A source whose size the two 32-bit size fields cannot describe is rejected.
TEST_F(LeadingSilencePass, RejectsASourceTooLargeForItsSizeFields) {
  Bytes header = testing::CanonicalHeader(0);
  WriteFile(sourcePath, header);
  ASSERT_EQ(::truncate(sourcePath.c_str(), static_cast<off_t>(MaxFileSize + 1)), 0);  // sparse
  EXPECT_FALSE(trimmer.RemoveLeadingSilenceFile(sourcePath, workPath));
  EXPECT_EQ(log.lines,
            std::vector<std::string>{"'take.wav': File too large (Error removing leading silence)"});
}

}  // namespace
}  // namespace tarvel
