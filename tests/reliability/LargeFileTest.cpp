#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BatchConversion.h"
#include "LittleEndian.h"
#include "ProgramRun.h"
#include "Recording.h"
#include "ScriptedWindow.h"
#include "TempFolder.h"
#include "WavFixture.h"
#include "WavLayout.h"

namespace tarvel {
namespace {

using testing::Bytes;
using testing::EntryState;
using testing::StateOf;

constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
constexpr std::size_t CheckBlock = std::size_t{8} << 20;

struct Piece {
  std::uint64_t offset;
  Bytes bytes;
};

// A source made of a header and silence, which the file system keeps as a hole, with loud frames at a few
// places: a file of gigabytes that costs the disk almost nothing.
class SparseSource {
 public:
  SparseSource(std::string path, std::uint64_t size)
      : SparseSource(std::move(path), size,
                     testing::CanonicalHeader(static_cast<std::uint32_t>(size - HeaderSize))) {}

  // A source of another header, whose frames follow it to the end of the file.
  SparseSource(std::string path, std::uint64_t size, const Bytes& header)
      : path_(std::move(path)), size_(size), headerSize_(header.size()) {
    Put(0, header);
    Require(::truncate(path_.c_str(), static_cast<off_t>(size)) == 0, "size");
  }

  // Makes `count` frames from frame `first` on loud, each of its own level.
  void MakeLoud(std::uint64_t first, std::size_t count) {
    Bytes frames;
    for (std::size_t i = 0; i < count; ++i) {
      auto level = static_cast<std::int16_t>(1000 + 37 * (first + i) % 30000);
      testing::AppendFrames(frames, testing::Frame{level, static_cast<std::int16_t>(-level)}, 1);
    }
    Put(headerSize_ + first * FrameSize, frames);
  }

  // The bytes written; every other byte of the file is 0.
  const std::vector<Piece>& Pieces() const { return pieces_; }
  std::uint64_t Size() const { return size_; }
  std::uint64_t FrameCount() const { return (size_ - headerSize_) / FrameSize; }
  std::uint64_t HeaderLength() const { return headerSize_; }

 private:
  void Require(bool done, const std::string& what) const {
    if (!done) throw std::runtime_error("cannot " + what + " " + path_);
  }

  void Put(std::uint64_t offset, const Bytes& bytes) {
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    Require(fd >= 0, "open");
    ssize_t put = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    ::close(fd);
    Require(put == static_cast<ssize_t>(bytes.size()), "write");
    pieces_.push_back({offset, bytes});
  }

  std::string path_;
  std::uint64_t size_;
  std::uint64_t headerSize_;
  std::vector<Piece> pieces_;
};

// Fills `expected` with `length` bytes, from offset `at` on, of a file that is 0 but for `pieces`.
void FillExpected(Bytes& expected, std::uint64_t at, std::size_t length, const std::vector<Piece>& pieces) {
  std::fill(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(length), 0);
  for (const Piece& piece : pieces) {
    for (std::size_t i = 0; i < piece.bytes.size(); ++i) {
      if (piece.offset + i >= at && piece.offset + i < at + length)
        expected[piece.offset + i - at] = piece.bytes[i];
    }
  }
}

// Compares [from, to) of an open file, block by block, with the expected bytes.
void ExpectRangeHolds(int fd, std::uint64_t from, std::uint64_t to, const std::vector<Piece>& pieces) {
  Bytes actual(CheckBlock);
  Bytes expected(CheckBlock);
  for (std::uint64_t at = from; at < to; at += CheckBlock) {
    std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(CheckBlock, to - at));
    ASSERT_EQ(::pread(fd, actual.data(), length, static_cast<off_t>(at)), static_cast<ssize_t>(length));
    FillExpected(expected, at, length, pieces);
    ASSERT_TRUE(
        std::equal(actual.begin(), actual.begin() + static_cast<std::ptrdiff_t>(length), expected.begin()))
        << "differs in the block at offset " << at;
  }
}

// Compares a file with one of `size` bytes that is 0 but for `pieces`. A hole reads as 0, so only the
// extents that hold data are read, and every piece, which must not lie in a hole.
void ExpectFileHolds(const std::string& path, std::uint64_t size, const std::vector<Piece>& pieces) {
  SCOPED_TRACE(path);
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  ASSERT_EQ(static_cast<std::uint64_t>(status.st_size), size);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (off_t data = ::lseek(fd, 0, SEEK_DATA); data >= 0; data = ::lseek(fd, data, SEEK_DATA)) {
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    ExpectRangeHolds(fd, static_cast<std::uint64_t>(data), static_cast<std::uint64_t>(hole), pieces);
    data = hole;
  }
  for (const Piece& piece : pieces)
    ExpectRangeHolds(fd, piece.offset, piece.offset + piece.bytes.size(), pieces);
  ::close(fd);
}

// The header a result of `size` bytes must have: the source's, with its two size fields made true.
Bytes ResultHeader(std::uint64_t size) {
  Bytes header = testing::CanonicalHeader(0);
  StoreUint32(header.data() + RiffSizeOffset, static_cast<std::uint32_t>(size - 8));
  StoreUint32(header.data() + DataSizeOffset, static_cast<std::uint32_t>(size - HeaderSize));
  return header;
}

// The loud frames of `source`, moved to where they lie in a result without the first `leading` frames.
std::vector<Piece> MovedFrames(const SparseSource& source, std::uint64_t leading) {
  std::vector<Piece> frames;
  for (const Piece& piece : source.Pieces()) {
    if (piece.offset >= source.HeaderLength())
      frames.push_back({piece.offset - leading * FrameSize, piece.bytes});
  }
  return frames;
}

std::string CountsLine(const std::string& name, std::uint64_t leading, std::uint64_t trailing) {
  return "'" + name + "': Stereo samples removed: " + std::to_string(leading) + " (leading), " +
         std::to_string(trailing) + " (trailing)";
}

class LargeFile : public ::testing::Test {
 protected:
  testing::TempFolder folder;
};

// Sizes and offsets past 2 GiB, and size fields past 2^31, in a file whose silence at each end lies
// across buffer boundaries.
TEST_F(LargeFile, ASourceOfTwoAndAHalfGiBIsTrimmedWithTrueCountsAndSizes) {
  constexpr std::uint64_t Leading = 300000;
  constexpr std::uint64_t Trailing = 100000;
  constexpr std::size_t LoudRun = 10;
  SparseSource source(folder / "big.wav", HeaderSize + 5 * GiB / 2);
  source.MakeLoud(Leading, LoudRun);
  source.MakeLoud(source.FrameCount() / 2, LoudRun);
  source.MakeLoud(source.FrameCount() - Trailing - LoudRun, LoudRun);

  testing::ScriptedWindow window;
  window.files = {{folder / "big.wav"}};
  RunBatch(window);
  EXPECT_EQ(window.log, (std::vector<std::string>{CountsLine("big.wav", Leading, Trailing),
                                                  "'big.wav': New file is '_big.wav'"}));

  std::uint64_t resultSize = source.Size() - (Leading + Trailing) * FrameSize;
  std::vector<Piece> result = MovedFrames(source, Leading);
  result.push_back({0, ResultHeader(resultSize)});
  ExpectFileHolds(folder / "_big.wav", resultSize, result);
  ExpectFileHolds(folder / "big.wav", source.Size(), source.Pieces());
  EXPECT_EQ(StateOf(folder / "TEMPWAV1.WAV"), EntryState{});
  EXPECT_EQ(StateOf(folder / "TEMPWAV2.WAV"), EntryState{});
}

// The largest source whose size the RIFF size field can hold is trimmed; one byte more is rejected and
// the batch goes on.
TEST_F(LargeFile, TheLimitOfTheSizeFieldsIsKeptToTheByte) {
  SparseSource tooLarge(folder / "huge.wav", MaxFileSize + 1);
  SparseSource largest(folder / "edge.wav", MaxFileSize);
  std::uint64_t lastFrame = largest.FrameCount() - 1;
  largest.MakeLoud(lastFrame, 1);

  testing::ProgramResult result = testing::RunProgram(TARVEL_CLI, {"huge.wav", "edge.wav"}, folder.Path());
  EXPECT_EQ(result.exitCode, 3) << result.errors;
  EXPECT_EQ(result.output, "'huge.wav': File too large (Error removing leading silence)\n" +
                               CountsLine("edge.wav", lastFrame, 0) +
                               "\n'edge.wav': New file is '_edge.wav'\n");

  // The data of the largest source ends in a part-frame of 3 zero bytes. The trailing pass pairs values
  // from the end, so it finds the loud right sample and the part-frame's first two bytes loud together, and
  // leaves off only the odd last byte.
  constexpr std::size_t KeptOfPartFrame = 2;
  std::uint64_t edgeSize = HeaderSize + FrameSize + KeptOfPartFrame;
  std::vector<Piece> edge = MovedFrames(largest, lastFrame);
  edge.push_back({0, ResultHeader(edgeSize)});
  ExpectFileHolds(folder / "_edge.wav", edgeSize, edge);

  ExpectFileHolds(folder / "huge.wav", tooLarge.Size(), tooLarge.Pieces());
  EXPECT_EQ(StateOf(folder / "_huge.wav"), EntryState{});
  EXPECT_EQ(StateOf(folder / "TEMPWAV1.WAV"), EntryState{});
}

// RF64 with 16-bit stereo frames to the end of the file: ds64 holds the RIFF size, the data size and the
// frame count, and the 32-bit RIFF and data sizes say 0xFFFFFFFF.
Bytes Rf64Header(std::uint64_t fileSize) {
  Bytes header{'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A',
               'V', 'E', 'd', 's', '6',  '4',  28,   0,    0,   0};
  header.resize(header.size() + 28, 0);
  Bytes format = testing::Slice(testing::CanonicalHeader(0), 12, 24);  // the canonical fmt chunk
  header.insert(header.end(), format.begin(), format.end());
  header.insert(header.end(), {'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF});
  std::uint64_t data = fileSize - header.size();
  StoreUint64(header.data() + 20, fileSize - 8);
  StoreUint64(header.data() + 28, data);
  StoreUint64(header.data() + 36, data / FrameSize);
  return header;
}

struct Rf64Case {
  const char* name;
  std::uint64_t size;
  std::uint64_t leading;
  std::uint64_t trailing;
};

void PrintTo(const Rf64Case& c, std::ostream* out) { *out << c.name; }

class LargeRf64 : public LargeFile, public ::testing::WithParamInterface<Rf64Case> {};

// The result keeps RF64 whether it stays over 4 GiB or falls below: ds64 holds its sizes, the 32-bit
// sizes stay 0xFFFFFFFF.
TEST_P(LargeRf64, KeepsItsContainerWithTheSizesInDs64) {
  const Rf64Case& c = GetParam();
  constexpr std::size_t LoudRun = 10;
  SparseSource source(folder / "take.wav", c.size, Rf64Header(c.size));
  source.MakeLoud(c.leading, LoudRun);
  source.MakeLoud(source.FrameCount() - c.trailing - LoudRun, LoudRun);

  testing::ProgramResult run = testing::RunProgram(TARVEL_CLI, {"--any", "take.wav"}, folder.Path());
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.output,
            CountsLine("take.wav", c.leading, c.trailing) + "\n'take.wav': New file is '_take.wav'\n");

  std::uint64_t resultSize = c.size - (c.leading + c.trailing) * FrameSize;
  std::vector<Piece> result = MovedFrames(source, c.leading);
  result.push_back({0, Rf64Header(resultSize)});
  ExpectFileHolds(folder / "_take.wav", resultSize, result);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeRf64,
                         ::testing::Values(Rf64Case{"ResultOverFourGiB", 80 + 9 * GiB / 2, 300000, 100000},
                                           Rf64Case{"ResultUnderFourGiB", 80 + 17 * GiB / 4, GiB / 4, 1000}),
                         [](const ::testing::TestParamInfo<Rf64Case>& info) { return info.param.name; });

}  // namespace
}  // namespace tarvel
