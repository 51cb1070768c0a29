// Results on file systems that scripts/cow-images loop-mounts for this test (ctest label `cow`): XFS and
// btrfs share the kept audio, XFS without reflink copies it, and FAT through FUSE renames only by
// replacing. The shared extents are read with xfs_io's fiemap, apart from the engine's own check.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ByteFields.h"
#include "ProgramRun.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

using testing::Bytes;
using testing::Little;
using testing::Text;

constexpr std::size_t FrameBytes = 6;  // 24-bit stereo
constexpr std::size_t LeadingFrames = (1 << 20) / FrameBytes + 1;
constexpr std::size_t LoudBytes = (std::size_t{32} << 20) / FrameBytes * FrameBytes;
constexpr std::uint64_t MostNewSpace = 64 * 1024;

// 24-bit stereo PCM behind a LIST chunk of odd size, so that the audio lies off every block boundary:
// a MiB of silence and a frame, then 32 MiB of sound in whole frames, every byte of it nonzero and none like
// its neighbours, to the end of the file.
Bytes Recording() {
  Bytes bytes;
  Text(bytes, "RIFF");
  Little(bytes, 0, 4);
  Text(bytes, "WAVE");
  Text(bytes, "fmt ");
  Little(bytes, 16, 4);
  for (std::uint64_t field : {1, 2}) Little(bytes, field, 2);
  Little(bytes, 48000, 4);
  Little(bytes, 48000 * FrameBytes, 4);
  for (std::uint64_t field : {FrameBytes, std::size_t{24}}) Little(bytes, field, 2);
  Text(bytes, "LIST");
  Little(bytes, 9, 4);
  Text(bytes, std::string("INFOISFT!\0", 10));
  Text(bytes, "data");
  std::size_t dataSize = LeadingFrames * FrameBytes + LoudBytes;
  Little(bytes, dataSize, 4);
  bytes.resize(bytes.size() + LeadingFrames * FrameBytes, 0);
  for (std::size_t i = 0; i < LoudBytes; ++i) bytes.push_back(static_cast<std::uint8_t>(i % 251 + 1));
  std::uint32_t riffSize = static_cast<std::uint32_t>(bytes.size() - 8);
  for (std::size_t i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(riffSize >> (8 * i));
  return bytes;
}

std::string MountPoint(const char* variable) {
  const char* point = std::getenv(variable);
  return point != nullptr ? point : "";
}

// The bytes of `path` in extents that the file system marks shared, as xfs_io's fiemap lists them: each
// line a range of 512-byte units and its flags, of which 0x2000 is the shared flag.
std::uint64_t SharedBytes(const std::string& path) {
  testing::ProgramResult listed = testing::RunProgram("/usr/sbin/xfs_io", {"-r", "-c", "fiemap -v", path});
  EXPECT_EQ(listed.exitCode, 0) << listed.errors;
  std::regex extent(R"(\[(\d+)\.\.(\d+)\]:\s+\S+\s+\d+\s+0x([0-9a-f]+))");
  std::uint64_t shared = 0;
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, extent)) continue;
    if ((std::stoull(match[3], nullptr, 16) & 0x2000) == 0) continue;
    shared += (std::stoull(match[2]) - std::stoull(match[1]) + 1) * 512;
  }
  return shared;
}

std::uint64_t UsedBytes(const std::string& folder) {
  EXPECT_EQ(testing::RunProgram("/usr/bin/sync", {"-f", folder + "/."}).exitCode, 0);
  struct statfs system {};
  EXPECT_EQ(::statfs(folder.c_str(), &system), 0);
  return (system.f_blocks - system.f_bfree) * system.f_bsize;
}

// The leading frames that the first log line counts.
std::size_t LoggedLeadingFrames(const std::string& output) {
  std::smatch match;
  EXPECT_TRUE(std::regex_search(output, match, std::regex(R"(removed: (\d+) \(leading\))"))) << output;
  return match.empty() ? 0 : std::stoul(match[1]);
}

// The kept audio ends the source, so the result ends with the source's last bytes, from the first frame
// that the log does not count as cut; sox reads back as many frames.
void ExpectKeptAudio(const Bytes& source, const std::string& resultPath, std::size_t leading) {
  std::size_t kept = LoudBytes + (LeadingFrames - leading) * FrameBytes;
  Bytes result = testing::ReadFile(resultPath);
  ASSERT_GE(result.size(), kept);
  EXPECT_TRUE(std::equal(result.end() - static_cast<std::ptrdiff_t>(kept), result.end(),
                         source.end() - static_cast<std::ptrdiff_t>(kept)));
  EXPECT_LE(result.size() - kept, 44 + 18 + 4096 + 8);
  testing::ProgramResult samples = testing::RunProgram("/usr/bin/sox", {"--i", "-s", resultPath});
  EXPECT_EQ(samples.output, std::to_string(kept / FrameBytes) + "\n") << samples.errors;
}

class SharedBlocks : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    folder = MountPoint(GetParam());
    ASSERT_FALSE(folder.empty()) << GetParam() << " is not set: run this test by scripts/cow-images";
    testing::WriteFile(folder + "/a.wav", source);
  }
  void TearDown() override {
    for (const char* name : {"/a.wav", "/_a.wav"}) ::unlink((folder + name).c_str());
  }

  testing::ProgramResult Cli(const std::vector<std::string>& arguments) {
    return testing::RunProgram(TARVEL_CLI, arguments, folder);
  }

  static inline const Bytes source = Recording();
  std::string folder;
};

TEST_P(SharedBlocks, ANewFileSharesTheKeptAudio) {
  testing::ProgramResult run = Cli({"-a", "--reflink=always", "a.wav"});
  ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
  std::size_t leading = LoggedLeadingFrames(run.output);
  EXPECT_LE(LeadingFrames - leading, 1u);  // an odd distance keeps a frame
  ExpectKeptAudio(source, folder + "/_a.wav", leading);
  EXPECT_GE(SharedBytes(folder + "/_a.wav"), LoudBytes / 100 * 99);
}

TEST_P(SharedBlocks, AReplacementTakesOverTheSourcesBlocks) {
  std::uint64_t before = UsedBytes(folder);
  testing::ProgramResult run = Cli({"-a", "-r", "--reflink=always", "a.wav"});
  ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
  std::uint64_t after = UsedBytes(folder);
  EXPECT_LE(after, before + MostNewSpace) << "used before " << before << ", after " << after;
  ExpectKeptAudio(source, folder + "/a.wav", LoggedLeadingFrames(run.output));
}

// A hole in the kept audio, as cp leaves for a run of zeros, stays a hole: nothing was copied.
TEST_P(SharedBlocks, AHoleInTheSourceIsNoCopy) {
  constexpr std::uint64_t HoleAt = 8 << 20;
  constexpr std::uint64_t HoleSize = 1 << 20;
  int fd = ::open((folder + "/a.wav").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, HoleAt, HoleSize), 0);
  ::close(fd);
  Bytes holed = source;
  std::fill_n(holed.begin() + HoleAt, HoleSize, 0);
  testing::ProgramResult run = Cli({"-a", "--reflink=always", "a.wav"});
  ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
  ExpectKeptAudio(holed, folder + "/_a.wav", LoggedLeadingFrames(run.output));
  EXPECT_GE(SharedBytes(folder + "/_a.wav"), (LoudBytes - HoleSize) / 100 * 99);
}

INSTANTIATE_TEST_SUITE_P(XfsAndBtrfs, SharedBlocks, ::testing::Values("TARVEL_COW_XFS", "TARVEL_COW_BTRFS"));

// XFS made without reflink copies: `always` fails the file and leaves no result, `auto` converts.
TEST(CopiedBlocks, AlwaysFailsTheFileAndAutoConverts) {
  std::string folder = MountPoint("TARVEL_COW_XFS_PLAIN");
  ASSERT_FALSE(folder.empty()) << "TARVEL_COW_XFS_PLAIN is not set: run this test by scripts/cow-images";
  Bytes source = Recording();
  testing::WriteFile(folder + "/a.wav", source);
  testing::ProgramResult refused =
      testing::RunProgram(TARVEL_CLI, {"-a", "--reflink=always", "a.wav"}, folder);
  EXPECT_EQ(refused.exitCode, 3);
  EXPECT_TRUE(std::regex_match(
      refused.output, std::regex(R"('a\.wav': Cannot share blocks with the source \(the file system )"
                                 R"(copied (\d+) of \1 bytes\)\n)")))
      << refused.output;
  EXPECT_FALSE(testing::FileExists(folder + "/_a.wav"));
  EXPECT_FALSE(testing::FileExists(folder + "/TEMPWAV1.WAV"));

  testing::ProgramResult converted = testing::RunProgram(TARVEL_CLI, {"-a", "--reflink", "a.wav"}, folder);
  ASSERT_EQ(converted.exitCode, 0) << converted.output << converted.errors;
  ExpectKeptAudio(source, folder + "/_a.wav", LoggedLeadingFrames(converted.output));
  EXPECT_EQ(SharedBytes(folder + "/_a.wav"), 0u);
}

// FAT, as a recorder's card holds it, mounted through FUSE as a network file system is, cannot rename
// without replacing (RENAME_NOREPLACE): the result takes its name by the plain rename, after a look at the
// name, beside the source, in an output folder and in place of the source, and no working file is left.
TEST(RenameThatCannotRefuse, PlacesEveryResult) {
  std::string folder = MountPoint("TARVEL_COW_FAT");
  ASSERT_FALSE(folder.empty()) << "TARVEL_COW_FAT is not set: run this test by scripts/cow-images";
  constexpr std::size_t Loud = 5000;
  Bytes source = testing::MakeTrimmableWav(300, Loud, 200);
  Bytes trimmed = testing::MakeTrimmableWav(0, Loud, 0);
  testing::WriteFile(folder + "/a.wav", source);
  testing::WriteFile(folder + "/b.wav", source);

  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"a.wav"}, std::vector<std::string>{"-o", "out", "a.wav"},
        std::vector<std::string>{"-r", "b.wav"}}) {
    testing::ProgramResult run = testing::RunProgram(TARVEL_CLI, arguments, folder);
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  }
  EXPECT_EQ(testing::ReadFile(folder + "/_a.wav"), trimmed);
  EXPECT_EQ(testing::ReadFile(folder + "/out/a.wav"), trimmed);
  EXPECT_EQ(testing::ReadFile(folder + "/b.wav"), trimmed);
  EXPECT_EQ(testing::ReadFile(folder + "/a.wav"), source);
  EXPECT_FALSE(testing::FileExists(folder + "/TEMPWAV1.WAV"));
  EXPECT_FALSE(testing::FileExists(folder + "/out/TEMPWAV1.WAV"));
}

}  // namespace
}  // namespace tarvel
