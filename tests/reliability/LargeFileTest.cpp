#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BatchConversion.h"
#include "LittleEndian.h"
#include "LoudFrames.h"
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
  constexpr std::size_t Ds64At = 12;
  constexpr std::size_t Ds64Size = 28;
  Bytes format = testing::Slice(testing::CanonicalHeader(0), 12, 24);  // the canonical fmt chunk
  Bytes header(Ds64At + 8 + Ds64Size + format.size() + 8, 0);
  std::memcpy(header.data(), "RF64\xFF\xFF\xFF\xFFWAVEds64", 16);
  StoreUint32(header.data() + Ds64At + 4, Ds64Size);
  std::copy(format.begin(), format.end(), header.begin() + Ds64At + 8 + Ds64Size);
  std::memcpy(header.data() + header.size() - 8, "data\xFF\xFF\xFF\xFF", 8);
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

// Takes with a long silence on each side of their sound, cut by the windowed level. The leading scan, and
// the any-file trailing search, pass over tens of MiB of silence by the search on two threads, which
// starts only after that much has been read; so only files this long reach it. The silence is a hole
// where it is 0, so that each file costs the disk little more than its sound.
//
// Every take is 44100 Hz stereo, its samples on the 16-bit scale (scaled by 256 in 24-bit files), the
// same on both channels, with a threshold of 300. The cut expected follows from where the fixture put its
// sound and from the documented window: N = (MS * rate + 500) / 1000 frames, the window of frame i
// covering i - N/2 .. i - N/2 + N - 1. Each loud frame is 20000 from the silence around it, so a window that
// holds one is far above the threshold, whatever else it holds; a window of silence alone (0 or a constant)
// has no level. So the first loud frame lies N - 1 - N/2 frames before the sound, and the last one N/2
// after it. A soft frame of 290 lies below the threshold, but lifts any window that holds it above the
// threshold less 40 dB (3); a pedestal of 4 next to zeros lifts no window above 2, and has no crossing
// but at its zeros.
constexpr std::uint32_t TakeRate = 44100;
constexpr std::uint32_t WindowMs = 20;
constexpr std::uint64_t Window = (WindowMs * TakeRate + 500) / 1000;
constexpr std::uint64_t WindowBefore = Window / 2;
constexpr std::uint64_t WindowAfter = Window - 1 - WindowBefore;
constexpr std::uint64_t TakeCrossingReach = (10 * TakeRate + 500) / 1000;
constexpr std::int32_t LoudSwing = 20000;
constexpr std::int32_t SoftSwing = 290;
constexpr std::int32_t Pedestal = 4;
constexpr std::uint64_t PedestalBeyondCut = 300;  // within the crossing's reach
constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

enum class TakeLayout { Canonical16, Any24 };

struct WindowedCase {
  const char* name;
  TakeLayout layout;
  std::uint64_t leadBytes = 0;   // the silence in front of the sound
  std::uint64_t loudFrames = 0;  // alternating +-LoudSwing
  std::uint64_t tailFrames = 0;  // the silence after the sound
  std::int32_t dc = 0;           // the constant that the silence holds
  std::uint64_t softFrames = 0;  // alternating +-SoftSwing on each side of the loud frames
  bool pedestal = false;  // a run of Pedestal in the silence next to each soft run, reaching past its cut
  std::vector<std::string> options = {};
  std::uint64_t leadFrames = 0;  // in frames, in place of leadBytes, where the sound must start at one frame
  // A second sound of `laterLoudFrames`, `gapFrames` after the first: so that a search on two threads has
  // enough left to share where the first or the last sound is a single frame.
  std::uint64_t gapFrames = 0;
  std::uint64_t laterLoudFrames = 0;
};

void PrintTo(const WindowedCase& c, std::ostream* out) { *out << c.name; }

std::uint32_t BytesPerSample(TakeLayout layout) { return layout == TakeLayout::Canonical16 ? 2 : 3; }

// A WAV header for stereo PCM at TakeRate of `bits` per sample, with `dataLength` bytes of data: the
// canonical one with its byte rate, block align and bits per sample set.
Bytes StereoHeader(std::uint32_t bits, std::uint32_t dataLength) {
  Bytes header = testing::CanonicalHeader(dataLength);
  std::uint32_t frameSize = 2 * bits / 8;
  StoreUint32(header.data() + 28, TakeRate * frameSize);
  header[32] = static_cast<std::uint8_t>(frameSize);
  header[34] = static_cast<std::uint8_t>(bits);
  return header;
}

// A take being laid out: frames of the same value on both channels, on the 16-bit scale.
class WindowedTake {
 public:
  WindowedTake(std::string path, TakeLayout layout, std::uint64_t frames)
      : path_(std::move(path)), bytesPerSample_(BytesPerSample(layout)) {
    Bytes header = StereoHeader(8 * bytesPerSample_, static_cast<std::uint32_t>(frames * FrameBytes()));
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Put(0, header);
    if (::ftruncate(fd_, static_cast<off_t>(header.size() + frames * FrameBytes())) != 0)
      throw std::runtime_error("cannot size " + path_);
  }
  WindowedTake(const WindowedTake&) = delete;
  WindowedTake& operator=(const WindowedTake&) = delete;
  ~WindowedTake() { ::close(fd_); }

  std::uint64_t FrameBytes() const { return 2 * bytesPerSample_; }

  // Frames [first, first + count) set to `value`; or to `base` + `swing` and `base` - `swing` in turn.
  void Constant(std::uint64_t first, std::uint64_t count, std::int32_t value) {
    Fill(first, count, value, 0);
  }
  void Alternating(std::uint64_t first, std::uint64_t count, std::int32_t base, std::int32_t swing) {
    Fill(first, count, base, swing);
  }

 private:
  void Fill(std::uint64_t first, std::uint64_t count, std::int32_t base, std::int32_t swing) {
    constexpr std::uint64_t FramesAtOnce = 65536;
    for (std::uint64_t at = first; at < first + count; at += FramesAtOnce) {
      Bytes bytes;
      for (std::uint64_t frame = at; frame < std::min(first + count, at + FramesAtOnce); ++frame) {
        std::int32_t value = base + ((frame - first) % 2 == 0 ? swing : -swing);
        auto stored = static_cast<std::uint32_t>(value * (bytesPerSample_ == 3 ? 256 : 1));
        for (int channel = 0; channel < 2; ++channel) {
          for (std::uint32_t i = 0; i < bytesPerSample_; ++i)
            bytes.push_back(static_cast<std::uint8_t>(stored >> (8 * i)));
        }
      }
      Put(HeaderSize + at * FrameBytes(), bytes);
    }
  }

  void Put(std::uint64_t offset, const Bytes& bytes) {
    if (::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("cannot write " + path_);
  }

  std::string path_;
  std::uint32_t bytesPerSample_;
  int fd_ = -1;
};

// How far, with today's block sizes, a scan of `frameSize`-byte frames goes by blocks of its own before
// its first search on two threads: its blocks grow from FirstBlockSize, doubling up to 128 KiB, the first
// read with the frames that its windows reach beyond it on the far side (`firstReach`), each later one with
// those on both sides, until 32 MiB have been read. That search starts at the window of the next frame,
// a buffer of frames at a time, and needs 4 buffers still to search. Should these sizes change, the cases
// placed by them still check the cut, only no longer at a chunk's boundary.
std::uint64_t FramesScannedAlone(std::uint64_t frameSize, std::uint64_t firstReach) {
  constexpr std::uint64_t ReadAlone = 32 * MiB;
  const std::uint64_t largest = 131072 / frameSize;
  std::uint64_t reach = FirstBlockSize / frameSize;
  std::uint64_t frames = 0;
  for (std::uint64_t read = 0; read < ReadAlone; reach = std::min(largest, 2 * reach)) {
    read += (reach + (frames == 0 ? firstReach : Window - 1)) * frameSize;
    frames += reach;
  }
  return frames;
}

// The first frame of the second chunk that the leading scan's search on two threads takes.
std::uint64_t SecondChunkAhead(std::uint64_t frameSize) {
  return FramesScannedAlone(frameSize, WindowAfter) - WindowBefore + BufferSize / frameSize;
}

// The frames after the first frame, searching back, of the second chunk of the any-file trailing search.
std::uint64_t SecondChunkBehind(std::uint64_t frameSize) {
  return FramesScannedAlone(frameSize, WindowBefore) - WindowAfter + BufferSize / frameSize;
}

class WindowedSilence : public LargeFile, public ::testing::WithParamInterface<WindowedCase> {};

TEST_P(WindowedSilence, IsCutWhereTheWindowsOfTheSoundBegin) {
  const WindowedCase& c = GetParam();
  const std::uint64_t frameBytes = 2 * BytesPerSample(c.layout);
  const std::uint64_t soft = c.softFrames;
  const std::uint64_t pedestal = c.pedestal ? WindowAfter + PedestalBeyondCut : 0;
  const std::uint64_t lead = c.leadFrames != 0 ? c.leadFrames : c.leadBytes / frameBytes;
  const std::uint64_t soundStart = lead - soft;  // the first soft or loud frame
  const std::uint64_t firstEnd = lead + c.loudFrames + soft;
  const std::uint64_t later = firstEnd + c.gapFrames;
  const std::uint64_t soundEnd = c.laterLoudFrames != 0 ? later + c.laterLoudFrames : firstEnd;
  const std::uint64_t frames = soundEnd + c.tailFrames;
  {
    WindowedTake take(folder / "take.wav", c.layout, frames);
    if (c.dc != 0) take.Constant(0, frames, c.dc);
    take.Alternating(lead, c.loudFrames, c.dc, LoudSwing);
    take.Alternating(soundStart, soft, c.dc, SoftSwing);
    take.Alternating(lead + c.loudFrames, soft, c.dc, SoftSwing);
    take.Alternating(later, c.laterLoudFrames, c.dc, LoudSwing);
    take.Constant(soundStart - pedestal, pedestal, Pedestal);
    take.Constant(soundEnd, pedestal, Pedestal);
  }
  // The windows that hold a frame of sound are those of the frames from WindowAfter before it to
  // WindowBefore after it. A zero crossing is met only at the zeros that a pedestal ends in.
  std::uint64_t leading = soundStart - WindowAfter;
  std::uint64_t kept = soundEnd + WindowBefore;
  if (c.pedestal) {
    leading = soundStart - pedestal - 1;
    kept = soundEnd + pedestal;
  }
  ASSERT_LE(PedestalBeyondCut + 1, TakeCrossingReach);

  std::vector<std::string> arguments = c.options;
  if (c.layout == TakeLayout::Any24) arguments.push_back("-a");
  arguments.insert(arguments.end(), {"--level=rms", "-t", "300", "take.wav"});
  testing::ProgramResult run = testing::RunProgram(TARVEL_CLI, arguments, folder.Path());
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.output,
            CountsLine("take.wav", leading, frames - kept) + "\n'take.wav': New file is '_take.wav'\n");
  struct stat result {};
  ASSERT_EQ(::stat((folder / "_take.wav").c_str(), &result), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(result.st_size), HeaderSize + (kept - leading) * frameBytes);
}

// The canonical trailing search looks only at the final block of the data, so the canonical takes end
// within it; the any-file takes end in a silence long enough for their trailing search to pass over it on
// two threads too.
constexpr std::uint64_t FinalBlockTail = 100000;
constexpr std::uint64_t SearchLeftToShare = 1000000;

INSTANTIATE_TEST_SUITE_P(
    LongSilences, WindowedSilence,
    ::testing::Values(
        WindowedCase{"Canonical", TakeLayout::Canonical16, 48 * MiB, 1000, FinalBlockTail},
        WindowedCase{"CanonicalDcOffset", TakeLayout::Canonical16, 40 * MiB, 1000, FinalBlockTail, 2000},
        WindowedCase{.name = "CanonicalOneLoudFrameAtTheSecondChunk",
                     .layout = TakeLayout::Canonical16,
                     .loudFrames = 1,
                     .tailFrames = FinalBlockTail,
                     .leadFrames = SecondChunkAhead(FrameSize),
                     .gapFrames = SearchLeftToShare,
                     .laterLoudFrames = 1000},
        WindowedCase{.name = "CanonicalOneLoudFrameEndingTheFirstChunk",
                     .layout = TakeLayout::Canonical16,
                     .loudFrames = 1,
                     .tailFrames = FinalBlockTail,
                     .leadFrames = SecondChunkAhead(FrameSize) - 1,
                     .gapFrames = SearchLeftToShare,
                     .laterLoudFrames = 1000},
        WindowedCase{"AnyFile24Bit", TakeLayout::Any24, 40 * MiB, 1000, 40 * MiB / 6},
        WindowedCase{"AnyFile24BitDcOffset", TakeLayout::Any24, 36 * MiB, 1000, 36 * MiB / 6, 2000},
        WindowedCase{.name = "AnyFile24BitOneLoudFrameAtTheSecondChunk",
                     .layout = TakeLayout::Any24,
                     .loudFrames = 1,
                     .tailFrames = SecondChunkBehind(6),
                     .leadFrames = SecondChunkAhead(6),
                     .gapFrames = SearchLeftToShare,
                     .laterLoudFrames = 1},
        WindowedCase{.name = "AnyFile24BitOneLoudFrameEndingTheFirstChunk",
                     .layout = TakeLayout::Any24,
                     .loudFrames = 1,
                     .tailFrames = SecondChunkBehind(6) - 1,
                     .leadFrames = SecondChunkAhead(6) - 1,
                     .gapFrames = SearchLeftToShare,
                     .laterLoudFrames = 1},
        WindowedCase{.name = "AnyFile24BitSoftEndsBackOffAndZeroCross",
                     .layout = TakeLayout::Any24,
                     .leadBytes = 40 * MiB,
                     .loudFrames = 1000,
                     .tailFrames = 40 * MiB / 6,
                     .softFrames = 40000,
                     .pedestal = true,
                     .options = {"--back-off=40", "--zero-cross"}}),
    [](const ::testing::TestParamInfo<WindowedCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tarvel
