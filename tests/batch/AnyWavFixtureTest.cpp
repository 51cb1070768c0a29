// WAV files as everyday tools write them, trimmed in the "Accept any PCM file" mode.
//
// How each file in tests/fixtures was made (ffmpeg 5.1, sox 14.4.2, run in that folder). The loud part,
// 0.5 + 0.25 sin(2 pi 440 t) or a square wave at half scale, is never silent at any threshold used here;
// n counts frames from 0, and between() includes both ends.
// clang-format off
// ffmpeg_s16_stereo.wav:      ffmpeg -f lavfi -i 'aevalsrc=exprs=if(between(n\,150\,799)\,0.5+0.25*sin(2*PI*440*t)\,0)|if(between(n\,170\,779)\,0.5+0.25*sin(2*PI*440*t)\,0):s=8000,atrim=end_sample=1000' -c:a pcm_s16le ffmpeg_s16_stereo.wav
// ffmpeg_s24_stereo.wav:      ffmpeg -f lavfi -i 'aevalsrc=exprs=if(between(n\,111\,599)\,0.5+0.25*sin(2*PI*440*t)\,0.00011920928955078125*(1-2*mod(n\,2)))|if(between(n\,111\,599)\,-0.5-0.25*sin(2*PI*440*t)\,-0.00011920928955078125):s=8000,atrim=end_sample=700' -c:a pcm_s24le ffmpeg_s24_stereo.wav
// ffmpeg_f32_mono.wav:        ffmpeg -f lavfi -i 'aevalsrc=exprs=if(between(n\,250\,799)\,0.5+0.25*sin(2*PI*440*t)\,0.0001):s=8000,atrim=end_sample=1000' -c:a pcm_f32le ffmpeg_f32_mono.wav
// ffmpeg_s16_6ch.wav:         ffmpeg -f lavfi -i 'aevalsrc=exprs=if(between(n\,80\,449)\,0.5+0.25*sin(2*PI*440*t)\,0)|if(between(n\,80\,449)\,0.5+0.25*sin(2*PI*440*t)\,0)|if(between(n\,80\,449)\,0.5+0.25*sin(2*PI*440*t)\,0)|if(between(n\,80\,449)\,0.5+0.25*sin(2*PI*440*t)\,0)|if(between(n\,80\,469)\,0.5+0.25*sin(2*PI*440*t)\,0)|if(between(n\,60\,449)\,0.5+0.25*sin(2*PI*440*t)\,0):s=8000:c=5.1,atrim=end_sample=500' -c:a pcm_s16le ffmpeg_s16_6ch.wav
// ffmpeg_bext_mono.wav:       ffmpeg -f lavfi -i 'aevalsrc=exprs=if(between(n\,321\,700)\,0.5+0.25*sin(2*PI*440*t)\,0):s=8000,atrim=end_sample=800' -c:a pcm_s16le -write_bext 1 -metadata time_reference=96000 -write_peak on ffmpeg_bext_mono.wav
// ffmpeg_s24_mono_silent.wav: ffmpeg -f lavfi -i 'anullsrc=r=8000:cl=mono,atrim=end_sample=300' -c:a pcm_s24le ffmpeg_s24_mono_silent.wav
// sox_u8_mono.wav:            sox -D -r 8000 -c 1 -n -b 8 -e unsigned-integer sox_u8_mono.wav synth 999s square 440 vol 0.5 pad 250s 400s
// sox_s16_stereo.wav:         sox -D -r 8000 -c 2 -n -b 16 -e signed-integer sox_s16_stereo.wav synth 700s square 300 square 500 vol 0.5 pad 123s 77s
// clang-format on
// What the tools put around the audio: ffmpeg a LIST chunk before data in every file, an extensible fmt
// of 40 bytes for 24-bit, float and 6 channels, a fact chunk for float, and with the options above a bext
// chunk before data and a levl chunk after it (the levl chunk holds the time it was made, so a new run
// differs there); sox the 44-byte header alone, and a pad byte after the odd data of sox_u8_mono.wav.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BatchConversion.h"
#include "ScriptedWindow.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

using testing::Bytes;
using Lines = std::vector<std::string>;

constexpr std::size_t RiffHeaderSize = 12;
constexpr std::size_t ChunkHeaderSize = 8;
constexpr std::size_t BlockAlignOffset = 12;      // in the fmt payload
constexpr std::size_t TimeReferenceOffset = 338;  // in the bext payload, a 64-bit frame count
constexpr std::size_t TimeReferenceSize = 8;

const std::string FixtureFolder = TARVEL_FIXTURES;

struct Chunk {
  std::string id;
  std::size_t offset;  // of its 8-byte header
  std::uint32_t size;  // of its payload, without the pad byte

  std::size_t PayloadOffset() const { return offset + ChunkHeaderSize; }
  // The header, the payload and the pad byte after an odd size, as far as the file holds them.
  std::size_t WholeSize(std::size_t fileSize) const {
    return std::min<std::size_t>(ChunkHeaderSize + size + size % 2, fileSize - offset);
  }
};

// The chunks from byte 12 on, each header read where the one before ends, as far as the file holds them.
std::vector<Chunk> ChunksOf(const Bytes& file) {
  std::vector<Chunk> chunks;
  for (std::size_t at = RiffHeaderSize; at + ChunkHeaderSize <= file.size();) {
    Chunk chunk{std::string(file.begin() + static_cast<std::ptrdiff_t>(at),
                            file.begin() + static_cast<std::ptrdiff_t>(at + 4)),
                at, testing::FieldAt(file, at + 4)};
    chunks.push_back(chunk);
    at += ChunkHeaderSize + chunk.size + chunk.size % 2;
  }
  return chunks;
}

const Chunk& Find(const std::vector<Chunk>& chunks, const std::string& id) {
  for (const Chunk& chunk : chunks) {
    if (chunk.id == id) return chunk;
  }
  throw std::runtime_error("no " + id + " chunk");
}

std::vector<std::string> IdsOf(const std::vector<Chunk>& chunks) {
  std::vector<std::string> ids;
  for (const Chunk& chunk : chunks) ids.push_back(chunk.id);
  return ids;
}

Bytes Whole(const Bytes& file, const Chunk& chunk) {
  return testing::Slice(file, chunk.offset, chunk.WholeSize(file.size()));
}

// As far as the file holds it, so that a size past the end fails a comparison rather than the test.
Bytes Payload(const Bytes& file, const Chunk& chunk) {
  return testing::Slice(file, chunk.PayloadOffset(),
                        std::min<std::size_t>(chunk.size, file.size() - chunk.PayloadOffset()));
}

std::uint64_t Uint64At(const Bytes& bytes, std::size_t offset) {
  return testing::FieldAt(bytes, offset) | std::uint64_t{testing::FieldAt(bytes, offset + 4)} << 32;
}

// A payload with the bytes from `offset` on replaced by `field`.
Bytes WithField(Bytes payload, std::size_t offset, const Bytes& field) {
  std::copy(field.begin(), field.end(), payload.begin() + static_cast<std::ptrdiff_t>(offset));
  return payload;
}

Bytes LittleEndian(std::uint64_t value, std::size_t width) {
  Bytes bytes;
  for (std::size_t i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return bytes;
}

// One fixture trimmed at one threshold, with the frames its making left silent at each end.
struct FixtureCase {
  const char* name;
  std::int32_t threshold;
  int channels;
  std::uint64_t leading;
  std::uint64_t trailing;
};

void PrintTo(const FixtureCase& fixture, std::ostream* out) {
  *out << fixture.name << " at threshold " << fixture.threshold;
}

Lines ExpectedLog(const FixtureCase& fixture) {
  std::string name = std::string("'") + fixture.name + "': ";
  std::string removed = fixture.channels == 2 ? "Stereo samples removed: " : "Frames removed: ";
  return {name + removed + std::to_string(fixture.leading) + " (leading), " +
              std::to_string(fixture.trailing) + " (trailing)",
          name + "New file is '_" + fixture.name + "'"};
}

class AnyWavFixture : public ::testing::TestWithParam<FixtureCase> {
 protected:
  // A copy of the fixture in the test's own folder, so that the result is written beside it.
  std::string CopyOfFixture(const std::string& name) {
    std::string copy = folder / name;
    std::filesystem::copy_file(FixtureFolder + "/" + name, copy);
    return copy;
  }

  testing::TempFolder folder;
  testing::ScriptedWindow window;
};

// The result holds the source's chunks in their order; each is the same to the byte but for the data,
// which keeps the frames from the first loud one to the last, and the two fields that count frames.
void ExpectTrimmed(const Bytes& source, const Bytes& output, const FixtureCase& fixture) {
  ASSERT_GE(output.size(), RiffHeaderSize);
  EXPECT_EQ(testing::Slice(output, 0, 4), testing::Slice(source, 0, 4));
  EXPECT_EQ(testing::FieldAt(output, 4), output.size() - 8);
  EXPECT_EQ(testing::Slice(output, 8, 4), testing::Slice(source, 8, 4));

  std::vector<Chunk> sourceChunks = ChunksOf(source);
  std::vector<Chunk> outputChunks = ChunksOf(output);
  ASSERT_EQ(IdsOf(outputChunks), IdsOf(sourceChunks));
  const Chunk& last = outputChunks.back();
  EXPECT_EQ(last.offset + ChunkHeaderSize + last.size + last.size % 2, output.size());

  std::size_t blockAlign =
      testing::FieldAt(source, Find(sourceChunks, "fmt ").PayloadOffset() + BlockAlignOffset) & 0xFFFF;
  std::uint64_t frames = Find(sourceChunks, "data").size / blockAlign;
  std::uint64_t kept = frames - fixture.leading - fixture.trailing;
  for (std::size_t i = 0; i < sourceChunks.size(); ++i) {
    const Chunk& from = sourceChunks[i];
    const Chunk& to = outputChunks[i];
    SCOPED_TRACE("chunk " + from.id);
    if (from.id == "data") {
      ASSERT_EQ(to.size, kept * blockAlign);
      EXPECT_EQ(Payload(output, to),
                testing::Slice(source, from.PayloadOffset() + fixture.leading * blockAlign, to.size));
      if (to.size % 2 == 1) {
        EXPECT_EQ(output[to.PayloadOffset() + to.size], 0);
      }
    } else if (from.id == "fact") {
      ASSERT_EQ(to.size, from.size);
      EXPECT_EQ(Payload(output, to), WithField(Payload(source, from), 0, LittleEndian(kept, 4)));
    } else if (from.id == "bext") {
      ASSERT_EQ(to.size, from.size);
      std::uint64_t reference = Uint64At(source, from.PayloadOffset() + TimeReferenceOffset);
      EXPECT_EQ(Payload(output, to), WithField(Payload(source, from), TimeReferenceOffset,
                                               LittleEndian(reference + fixture.leading, TimeReferenceSize)));
    } else {
      EXPECT_EQ(Whole(output, to), Whole(source, from));
    }
  }
}

TEST_F(AnyWavFixture, FfmpegStereoIsRejectedByDefaultAndAcceptedInTheMode) {
  std::string source = CopyOfFixture("ffmpeg_s16_stereo.wav");
  Bytes original = testing::ReadFile(source);
  window.files = {{source}};
  BatchOutcome byDefault = RunBatch(window);
  EXPECT_EQ(byDefault.rejected, 1);
  EXPECT_EQ(window.log,
            (Lines{"'ffmpeg_s16_stereo.wav': No \"data\" identifier (Error removing leading silence)"}));
  EXPECT_FALSE(testing::FileExists(folder / "_ffmpeg_s16_stereo.wav"));

  window.log.clear();
  window.acceptAnyWav = true;
  BatchOutcome inTheMode = RunBatch(window);
  EXPECT_EQ(inTheMode.converted, 1);
  EXPECT_EQ(window.log, ExpectedLog({"ffmpeg_s16_stereo.wav", 0, 2, 150, 200}));
  EXPECT_TRUE(testing::FileExists(folder / "_ffmpeg_s16_stereo.wav"));
  EXPECT_EQ(testing::ReadFile(source), original);
}

TEST_P(AnyWavFixture, KeepsEveryChunkAndTheLoudFrames) {
  const FixtureCase& fixture = GetParam();
  std::string source = CopyOfFixture(fixture.name);
  window.files = {{source}};
  window.thresholds = {fixture.threshold};
  window.acceptAnyWav = true;
  BatchOutcome outcome = RunBatch(window);
  EXPECT_EQ(outcome.converted, 1);
  EXPECT_EQ(window.log, ExpectedLog(fixture));
  Bytes original = testing::ReadFile(FixtureFolder + "/" + fixture.name);
  EXPECT_EQ(testing::ReadFile(source), original);
  std::string output = folder / (std::string("_") + fixture.name);
  ASSERT_TRUE(testing::FileExists(output));
  ExpectTrimmed(original, testing::ReadFile(output), fixture);
}

// A second replacement of a trimmed file finds nothing to cut and every field already right, so it leaves
// the file as it is: the same inode, times and bytes.
TEST_P(AnyWavFixture, ASecondReplacementLeavesTheTrimmedFileUntouched) {
  const FixtureCase& fixture = GetParam();
  std::string source = CopyOfFixture(fixture.name);
  window.files = {{source}};
  window.thresholds = {fixture.threshold};
  window.acceptAnyWav = true;
  window.createNewFiles = false;
  RunBatch(window);
  Bytes trimmed = testing::ReadFile(source);
  struct stat before {};
  ASSERT_EQ(::stat(source.c_str(), &before), 0);
  window.log.clear();
  EXPECT_EQ(RunBatch(window).converted, 1);
  struct stat after {};
  ASSERT_EQ(::stat(source.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_EQ(testing::ReadFile(source), trimmed);
  ASSERT_EQ(window.log.size(), 2u);
  EXPECT_NE(window.log[0].find(": 0 (leading), 0 (trailing)"), std::string::npos) << window.log[0];
}

// The silences that each command above makes: the frames before the first frame with a loud sample and
// after the last. The 24-bit silence is +-1000 (within 256 T from T = 4 on) and the float one 0.0001
// (3.28 on the 16-bit scale); one threshold below each keeps every frame.
INSTANTIATE_TEST_SUITE_P(Fixtures, AnyWavFixture,
                         ::testing::Values(FixtureCase{"ffmpeg_s16_stereo.wav", 0, 2, 150, 200},
                                           FixtureCase{"ffmpeg_s24_stereo.wav", 4, 2, 111, 100},
                                           FixtureCase{"ffmpeg_s24_stereo.wav", 3, 2, 0, 0},
                                           FixtureCase{"ffmpeg_f32_mono.wav", 4, 1, 250, 200},
                                           FixtureCase{"ffmpeg_f32_mono.wav", 3, 1, 0, 0},
                                           FixtureCase{"ffmpeg_s16_6ch.wav", 0, 6, 60, 30},
                                           FixtureCase{"ffmpeg_bext_mono.wav", 0, 1, 321, 99},
                                           FixtureCase{"ffmpeg_s24_mono_silent.wav", 0, 1, 300, 0},
                                           FixtureCase{"sox_u8_mono.wav", 0, 1, 250, 400},
                                           FixtureCase{"sox_s16_stereo.wav", 0, 2, 123, 77}),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                           std::string name = info.param.name;
                           name = name.substr(0, name.find('.')) + "_threshold_" +
                                  std::to_string(info.param.threshold);
                           return name;
                         });

}  // namespace
}  // namespace tarvel
