// FLAC streams written by flac at test time, trimmed by the engine and read back by flac, metaflac, sox and
// ffprobe. Each source holds silence [0, start), noise [start, end) whose first and last frames are loud,
// and silence to its end; at threshold 0 the result must hold exactly the source's samples [start, end).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ConversionPlan.h"
#include "File.h"
#include "FlacStream.h"
#include "ResultCopy.h"
#include "ResultMatch.h"
#include "TempFolder.h"
#include "WavFixture.h"
#include "WorkBuffer.h"

namespace tarvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Output(const std::string& command, int* status = nullptr) {
  std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char block[65536];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;) output.append(block, got);
  int code = ::pclose(pipe);
  if (status != nullptr) *status = code;
  return output;
}

bool Succeeds(const std::string& command) {
  int status = -1;
  Output(command, &status);
  return status == 0;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Source {
  std::uint32_t bits = 16;
  std::uint32_t channels = 2;
  std::uint32_t blockSize = 4096;
  int level = 5;
  std::uint64_t frames = 40000;
  std::uint64_t start = 0;  // the first loud frame
  std::uint64_t end = 0;    // one past the last
  std::string extra;        // more options for flac
};

// Raw little-endian PCM of the source: noise over the whole range of the width, never 0 in the first
// channel of the first and last loud frames, zeros elsewhere.
Bytes RawPcm(const Source& source) {
  std::size_t width = (source.bits + 7) / 8;
  Bytes raw(source.frames * source.channels * width, 0);
  std::mt19937 random(source.bits * 7 + source.channels);
  for (std::uint64_t frame = source.start; frame < source.end; ++frame) {
    for (std::uint32_t c = 0; c < source.channels; ++c) {
      std::uint32_t value = static_cast<std::uint32_t>(random()) >> (32 - source.bits);
      if (c == 0 && (frame == source.start || frame + 1 == source.end)) value |= 1;
      std::uint8_t* sample = raw.data() + (frame * source.channels + c) * width;
      for (std::size_t b = 0; b < width; ++b) sample[b] = static_cast<std::uint8_t>(value >> (8 * b));
    }
  }
  return raw;
}

std::string RawFormat(const Source& source) {
  return "--force-raw-format --endian=little --sign=signed --channels=" + std::to_string(source.channels) +
         " --bps=" + std::to_string(source.bits) + " --sample-rate=44100";
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

struct Trimmed {
  std::optional<ConversionPlan> plan;
  std::string rejection;
};

Trimmed Trim(const std::string& sourcePath, const std::string& resultPath, std::int32_t threshold = 0,
             Reflink reflink = Reflink::Never) {
  File input;
  if (input.Open(sourcePath, FileAccess::Read) != 0) throw std::runtime_error("cannot open " + sourcePath);
  WorkBuffer buffer = AllocateWorkBuffer();
  std::variant<ConversionPlan, Rejection> planned =
      PlanConversion(input, LayoutRules::AnyWav, CutRules{threshold, {}}, buffer.get(), reflink);
  Trimmed trimmed;
  if (const auto* rejection = std::get_if<Rejection>(&planned)) {
    trimmed.rejection = rejection->reason;
    return trimmed;
  }
  trimmed.plan = std::get<ConversionPlan>(planned);
  File output;
  if (output.Create(resultPath, input) != 0) throw std::runtime_error("cannot create " + resultPath);
  WriteResult(input, *trimmed.plan, output, buffer.get());
  output.Close();
  return trimmed;
}

// Decodes a FLAC file to raw little-endian PCM with flac itself.
Bytes Decoded(const std::string& path, const std::string& rawPath) {
  if (!Succeeds("flac -s -d -f --force-raw-format --endian=little --sign=signed -o " + Quoted(rawPath) + " " +
                Quoted(path))) {
    return {};
  }
  return ReadBytes(rawPath);
}

std::uint64_t Md5Count(const std::string& listing, const std::string& key) {
  std::size_t at = listing.find(key);
  return at == std::string::npos ? 0 : std::stoull(listing.substr(at + key.size()));
}

class FlacTrim : public ::testing::TestWithParam<Source> {
 protected:
  testing::TempFolder folder;

  std::string Encode(const Source& source, const std::string& name = "source.flac") {
    WriteBytes(folder / "source.raw", RawPcm(source));
    std::string flac = folder / name;
    std::string command = "flac -s -f --lax -" + std::to_string(source.level) + " -b " +
                          std::to_string(source.blockSize) + " " + RawFormat(source) + " " + source.extra +
                          " -o " + Quoted(flac) + " " + Quoted(folder / "source.raw");
    EXPECT_TRUE(Succeeds(command)) << command;
    return flac;
  }

  // The result passes flac's test (its MD5 included), lists by metaflac, reads by sox and ffprobe, and holds
  // the source's samples [first, end) as flac decodes them.
  void ExpectKept(const std::string& sourcePath, const std::string& resultPath, std::uint64_t first,
                  std::uint64_t end, std::uint32_t channels, std::uint32_t bits) {
    EXPECT_TRUE(Succeeds("flac -s -t " + Quoted(resultPath)));
    std::string listing = Output("metaflac --list " + Quoted(resultPath));
    EXPECT_EQ(Md5Count(listing, "total samples: "), end - first);
    std::uint64_t minBlock = Md5Count(listing, "minimum blocksize: ");
    EXPECT_GE(minBlock, 16u);
    EXPECT_EQ(Output("soxi -s " + Quoted(resultPath)), std::to_string(end - first) + "\n");
    if (end > first) {
      EXPECT_TRUE(Succeeds("sox " + Quoted(resultPath) + " -n stat"));
      EXPECT_EQ(Output("ffprobe -v error -select_streams a:0 -show_entries stream=channels -of csv=p=0 " +
                       Quoted(resultPath)),
                std::to_string(channels) + "\n");
    }
    std::size_t frameBytes = channels * ((bits + 7) / 8);
    Bytes source = Decoded(sourcePath, folder / "source.dec");
    Bytes result = Decoded(resultPath, folder / "result.dec");
    ASSERT_GE(source.size(), end * frameBytes);
    Bytes expected(source.begin() + static_cast<std::ptrdiff_t>(first * frameBytes),
                   source.begin() + static_cast<std::ptrdiff_t>(end * frameBytes));
    EXPECT_TRUE(result == expected) << "result of " << result.size() << " bytes, " << expected.size()
                                    << " expected";
  }
};

TEST_P(FlacTrim, KeepsExactlyTheLoudFrames) {
  const Source& source = GetParam();
  std::string sourcePath = Encode(source);
  Trimmed trimmed = Trim(sourcePath, folder / "result.flac");
  ASSERT_TRUE(trimmed.plan) << trimmed.rejection;
  std::uint64_t first = source.start < source.end ? source.start : source.frames;
  std::uint64_t end = source.start < source.end ? source.end : source.frames;
  EXPECT_EQ(trimmed.plan->LeadingSamplesRemoved, first);
  EXPECT_EQ(trimmed.plan->TrailingSamplesRemoved, source.frames - end);
  EXPECT_EQ(trimmed.plan->ResultSize(), ReadBytes(folder / "result.flac").size());
  ExpectKept(sourcePath, folder / "result.flac", first, end, source.channels, source.bits);
}

Source Cut(std::uint64_t start, std::uint64_t end, std::uint64_t frames = 40000) {
  Source source;
  source.start = start;
  source.end = end;
  source.frames = frames;
  return source;
}

Source With(Source source, std::uint32_t bits, std::uint32_t channels, std::uint32_t blockSize, int level) {
  source.bits = bits;
  source.channels = channels;
  source.blockSize = blockSize;
  source.level = level;
  return source;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cuts, FlacTrim, ::testing::Values(
    Cut(8192, 32768),          // both cuts at frame boundaries: every frame copied
    Cut(8191, 32769),          // a sample before the first boundary, after the last
    Cut(8193, 32767),          // a sample after, before
    Cut(100, 39000),           // inside the first and the last frame
    Cut(8186, 30000),          // a first kept part of 6 samples, encoded with the frame after it
    Cut(4095, 4100),           // a first kept part of 1 sample and a last of 4
    Cut(300, 3000),            // inside one frame
    Cut(0, 40000),             // nothing to cut
    Cut(0, 0),                 // all silent
    Cut(10, 2000, 2500),       // a file of one frame
    Cut(4096, 8192)));         // one whole frame kept
INSTANTIATE_TEST_SUITE_P(Formats, FlacTrim, ::testing::Values(
    With(Cut(1000, 35000), 16, 2, 4096, 0),
    With(Cut(1000, 35000), 16, 2, 4096, 8),
    With(Cut(1000, 35000), 8, 2, 192, 5),
    With(Cut(5000, 60000, 70000), 24, 2, 16384, 5),
    With(Cut(999, 30001), 32, 2, 1152, 5),
    With(Cut(777, 20000), 16, 1, 4096, 5),
    With(Cut(777, 20000), 24, 6, 4608, 8),
    // A run of frames long enough (4.5 MiB of noise at its full width) for the MD5's decoders to run on
    // threads of their own.
    With(Cut(3000, 797000, 800000), 24, 2, 4096, 0)));
// clang-format on

TEST_F(FlacTrim, AResultWithAShortFirstFrameIsAVariableBlockSizeStreamThatTrimsAgain) {
  Source source = Cut(1000, 35000);
  std::string sourcePath = Encode(source);
  ASSERT_TRUE(Trim(sourcePath, folder / "once.flac").plan);
  // Threshold 0 would cut nothing more; 200 cuts the noise's quiet edges.
  std::string once = folder / "once.flac";
  Trimmed again = Trim(once, folder / "twice.flac", 200);
  ASSERT_TRUE(again.plan) << again.rejection;
  std::uint64_t first = again.plan->LeadingSamplesRemoved;
  std::uint64_t kept = again.plan->FramesKept;
  ExpectKept(once, folder / "twice.flac", first, first + kept, 2, 16);
}

TEST_F(FlacTrim, KeepsTagsPictureAndSeekTableAndMovesTheCueSheet) {
  Source source = Cut(1000, 23000, 588 * 40);
  WriteBytes(folder / "picture.png", Bytes{1, 2, 3});
  WriteBytes(folder / "sheet.cue", [] {
    std::string cue =
        "FILE \"x.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
        "    INDEX 00 00:00:10\n    INDEX 01 00:00:20\n";
    return Bytes(cue.begin(), cue.end());
  }());
  source.extra = "-T ARTIST=Someone -S 4096x --picture='3|image/png|cover|1x1x24|" +
                 (folder / "picture.png") + "' --cuesheet=" + Quoted(folder / "sheet.cue");
  std::string sourcePath = Encode(source);
  std::string result = folder / "result.flac";
  ASSERT_TRUE(Trim(sourcePath, result).plan);
  ExpectKept(sourcePath, result, source.start, source.end, 2, 16);
  EXPECT_EQ(Output("metaflac --show-tag=ARTIST " + Quoted(result)), "ARTIST=Someone\n");
  EXPECT_EQ(Output("metaflac --list --block-type=PICTURE " + Quoted(result)),
            Output("metaflac --list --block-type=PICTURE " + Quoted(sourcePath)));
  std::string cue = Output("metaflac --list --block-type=CUESHEET " + Quoted(result));
  EXPECT_NE(cue.find("is CD: false"), std::string::npos) << cue;   // 1000 is no multiple of 588
  EXPECT_NE(cue.find("offset: 4880"), std::string::npos) << cue;   // track 2 moved from 5880
  EXPECT_NE(cue.find("offset: 22000"), std::string::npos) << cue;  // the lead-out at the new end
  // Each seek point names the first sample of a frame as written, at its offset from the first frame.
  std::string seek = Output("metaflac --list --block-type=SEEKTABLE " + Quoted(result));
  EXPECT_NE(seek.find("sample_number=3096, stream_offset="), std::string::npos) << seek;
  EXPECT_NE(seek.find("PLACEHOLDER"), std::string::npos) << seek;
  for (std::uint64_t sample : {3096ull, 7192ull}) {
    std::string skip =
        "flac -s -d -f --force-raw-format --endian=little --sign=signed --skip=" + std::to_string(sample) +
        " -o " + Quoted(folder / "skip.raw") + " " + Quoted(result);
    EXPECT_TRUE(Succeeds(skip));
  }
}

// A stream with nothing to cut and no MD5 in STREAMINFO (all zeros, as an encoder that could not compute one
// leaves it) plans a result whose every other byte is the source's; it is still written, and gains the MD5.
TEST_F(FlacTrim, AnUncutStreamWithoutAnMd5IsWrittenWithOne) {
  std::string sourcePath = Encode(Cut(0, 40000));
  Bytes bytes = ReadBytes(sourcePath);
  constexpr std::size_t Md5At = 4 + FlacBlockHeaderSize + FlacMd5Offset;
  std::fill(bytes.begin() + Md5At, bytes.begin() + Md5At + 16, 0);
  WriteBytes(sourcePath, bytes);
  {
    File input;
    ASSERT_EQ(input.Open(sourcePath, FileAccess::Read), 0);
    WorkBuffer buffer = AllocateWorkBuffer();
    auto planned = PlanConversion(input, LayoutRules::AnyWav, CutRules{0, {}}, buffer.get());
    ASSERT_TRUE(std::holds_alternative<ConversionPlan>(planned));
    EXPECT_EQ(std::get<ConversionPlan>(planned).ResultSize(), bytes.size());
    EXPECT_FALSE(ResultEqualsSource(input, std::get<ConversionPlan>(planned), buffer.get()));
  }
  ASSERT_TRUE(Trim(sourcePath, folder / "result.flac").plan);
  ExpectKept(sourcePath, folder / "result.flac", 0, 40000, 2, 16);
}

TEST_F(FlacTrim, DamagedAndOggStreamsAreRejected) {
  std::string sourcePath = Encode(Cut(1000, 30000));
  Bytes good = ReadBytes(sourcePath);
  struct Case {
    const char* what;
    Bytes bytes;
    const char* reason;
  };
  Bytes flipped = good;
  flipped[flipped.size() / 2] ^= 0x10;  // a CRC fails
  Bytes cutShort(good.begin(), good.end() - 100);
  Bytes trailing = good;
  trailing.insert(trailing.end(), 50, 0x55);
  Bytes tagged = good;
  Bytes id3v1(128, 0x20);
  id3v1[0] = 'T', id3v1[1] = 'A', id3v1[2] = 'G';
  tagged.insert(tagged.end(), id3v1.begin(), id3v1.end());
  Bytes id3v2{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
  id3v2.resize(30, 0);
  id3v2.insert(id3v2.end(), good.begin(), good.end());
  for (const Case& c :
       {Case{"CRC", flipped, "Damaged FLAC stream"}, Case{"cut short", cutShort, "Damaged FLAC stream"},
        Case{"bytes after", trailing, "Damaged FLAC stream"}}) {
    WriteBytes(folder / "case.flac", c.bytes);
    EXPECT_EQ(Trim(folder / "case.flac", folder / "result.flac").rejection, c.reason) << c.what;
  }
  // An ID3v2 tag in front is kept as it is; an ID3v1 tag at the end is left out, since flac's test takes it
  // for lost sync.
  ASSERT_TRUE(Trim(sourcePath, folder / "plain.flac").plan);
  Bytes plain = ReadBytes(folder / "plain.flac");
  WriteBytes(folder / "case.flac", tagged);
  ASSERT_TRUE(Trim(folder / "case.flac", folder / "result.flac").plan);
  EXPECT_TRUE(ReadBytes(folder / "result.flac") == plain);
  WriteBytes(folder / "case.flac", id3v2);
  ASSERT_TRUE(Trim(folder / "case.flac", folder / "result.flac").plan);
  Bytes expected(id3v2.begin(), id3v2.begin() + 30);
  expected.insert(expected.end(), plain.begin(), plain.end());
  EXPECT_TRUE(ReadBytes(folder / "result.flac") == expected);
  ASSERT_TRUE(Succeeds("flac -s -f --ogg -o " + Quoted(folder / "ogg.oga") + " " + Quoted(sourcePath)));
  EXPECT_EQ(Trim(folder / "ogg.oga", folder / "result.flac").rejection, "Unsupported container");
}

// A FLAC stream is planned by the same stages as a WAV file of its samples: the end's margin that follows
// the take, from the loudest level and the threshold, comes to the same frames in both.
TEST_F(FlacTrim, EndMarginThatFollowsTheTakeIsThatOfTheSameSamplesInAWavFile) {
  Source source = Cut(1000, 30000, 60000);  // 680 ms after the sound: more than any margin
  std::string flacPath = Encode(source);
  Bytes raw = RawPcm(source);
  Bytes wav = testing::CanonicalHeader(static_cast<std::uint32_t>(raw.size()));
  wav.insert(wav.end(), raw.begin(), raw.end());
  WriteBytes(folder / "source.wav", wav);
  auto plan = [&](const std::string& path, const CutRules& rules) {
    File input;
    EXPECT_EQ(input.Open(path, FileAccess::Read), 0) << path;
    WorkBuffer buffer = AllocateWorkBuffer();
    auto planned = PlanConversion(input, LayoutRules::AnyWav, rules, buffer.get());
    EXPECT_TRUE(std::holds_alternative<ConversionPlan>(planned)) << path;
    return std::get<ConversionPlan>(planned);
  };
  CutOptions follows;
  follows.endMarginFollows = true;
  for (std::int32_t threshold : {1000, 8000}) {
    ConversionPlan fromFlac = plan(flacPath, CutRules{threshold, {}, follows});
    ConversionPlan fromWav = plan(folder / "source.wav", CutRules{threshold, {}, follows});
    ConversionPlan fixed = plan(flacPath, CutRules{threshold, {}});
    ASSERT_TRUE(fromFlac.threshold.endMarginMs);
    EXPECT_EQ(fromFlac.threshold.endMarginMs, fromWav.threshold.endMarginMs);
    EXPECT_EQ(fromFlac.LeadingSamplesRemoved, fromWav.LeadingSamplesRemoved);
    EXPECT_EQ(fromFlac.TrailingSamplesRemoved, fromWav.TrailingSamplesRemoved);
    std::uint64_t marginFrames = (*fromFlac.threshold.endMarginMs * 44100ull + 500) / 1000;
    EXPECT_EQ(fromFlac.TrailingSamplesRemoved, fixed.TrailingSamplesRemoved - marginFrames) << threshold;
  }
}

}  // namespace
}  // namespace tarvel
