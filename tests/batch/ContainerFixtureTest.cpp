// RF64, Wave64, AIFF, AIFF-C and G.711 files as everyday tools write them, trimmed in the "Accept any PCM
// file" mode, and each result read back by the same tools with the kept samples unchanged.
//
// How each file in tests/fixtures was made (ffmpeg 5.1, sox 14.4.2, run in that folder); the loud parts
// are never silent at the thresholds used, and n counts frames from 0.
// clang-format off
// ffmpeg_rf64_s16_mono.wav: ffmpeg -f lavfi -i 'aevalsrc=exprs=if(between(n\,150\,799)\,0.5+0.25*sin(2*PI*440*t)\,0):s=8000,atrim=end_sample=1000' -c:a pcm_s16le -rf64 always ffmpeg_rf64_s16_mono.wav
// ffmpeg_s24_stereo.w64:    ffmpeg -f lavfi -i 'aevalsrc=exprs=if(between(n\,111\,599)\,0.5+0.25*sin(2*PI*440*t)\,0)|if(between(n\,120\,599)\,-0.5-0.25*sin(2*PI*440*t)\,0):s=8000,atrim=end_sample=700' -c:a pcm_s24le -f w64 ffmpeg_s24_stereo.w64
// sox_s16_stereo.w64:       sox -D -r 8000 -c 2 -n -b 16 -e signed-integer -t w64 sox_s16_stereo.w64 synth 701s square 300 square 500 vol 0.5 pad 123s 77s
// sox_s16_stereo.aiff:      sox -D -r 8000 -c 2 -n -b 16 -e signed-integer sox_s16_stereo.aiff synth 700s square 300 square 500 vol 0.5 pad 123s 77s
// sox_s24_mono.aifc:        sox -D -r 8000 -c 1 -n -b 24 -e signed-integer -t aifc sox_s24_mono.aifc synth 555s square 440 vol 0.5 pad 45s 100s
// ffmpeg_sowt_mono.aifc:    ffmpeg -f lavfi -i 'aevalsrc=exprs=if(between(n\,150\,799)\,0.5+0.25*sin(2*PI*440*t)\,0):s=8000,atrim=end_sample=1000' -c:a pcm_s16le -f aiff ffmpeg_sowt_mono.aifc
// ffmpeg_mulaw_mono.wav:    ffmpeg -f lavfi -i 'aevalsrc=exprs=if(between(n\,150\,799)\,0.5+0.25*sin(2*PI*440*t)\,0):s=8000,atrim=end_sample=1000' -c:a pcm_mulaw ffmpeg_mulaw_mono.wav
// sox_alaw_mono.wav:        sox -D -r 8000 -c 1 -n -e a-law sox_alaw_mono.wav synth 600s square 440 vol 0.5 pad 99s 201s
// clang-format on
// What the tools write: ffmpeg's RF64 a ds64 chunk with an empty table and 0xFFFFFFFF for the RIFF and
// data sizes, its AIFF-C `sowt` with an FVER chunk; sox's AIFF a COMT chunk before COMM, its AIFF-C `NONE`
// with a name, its A-law silence the byte 0xD5, which decodes to 8, so that threshold 8 cuts it and 7
// does not.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "BatchConversion.h"
#include "ScriptedWindow.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

using testing::Bytes;

const std::string FixtureFolder = TARVEL_FIXTURES;

struct FixtureCase {
  const char* name;
  std::int32_t threshold;
  int channels;
  std::uint64_t frames;
  std::uint64_t leading;
  std::uint64_t trailing;
};

void PrintTo(const FixtureCase& fixture, std::ostream* out) {
  *out << fixture.name << " at threshold " << fixture.threshold;
}

// The standard output of a shell command; the tools are installed by scripts/setup.
std::string Output(const std::string& command) {
  std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char block[65536];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;) output.append(block, got);
  ::pclose(pipe);
  return output;
}

// Every sample of a file as the tool decodes it, as 32-bit integers.
std::string SoxSamples(const std::string& path) { return Output("sox '" + path + "' -t s32 -"); }
std::string FfmpegSamples(const std::string& path) {
  return Output("ffmpeg -v error -i '" + path + "' -f s32le -");
}

std::string Frames(std::uint64_t frames) { return std::to_string(frames); }

class ContainerFixture : public ::testing::TestWithParam<FixtureCase> {
 protected:
  testing::TempFolder folder;
  testing::ScriptedWindow window;
};

TEST_P(ContainerFixture, IsTrimmedAndReadsBackWithTheKeptSamples) {
  const FixtureCase& fixture = GetParam();
  std::string original = FixtureFolder + "/" + fixture.name;
  std::string source = folder / fixture.name;
  std::filesystem::copy_file(original, source);
  window.files = {{source}};
  window.thresholds = {fixture.threshold};
  window.acceptAnyWav = true;
  BatchOutcome outcome = RunBatch(window);
  ASSERT_EQ(outcome.converted, 1) << (window.log.empty() ? "" : window.log.front());
  std::string name = std::string("'") + fixture.name + "': ";
  std::string removed = fixture.channels == 2 ? "Stereo samples removed: " : "Frames removed: ";
  EXPECT_EQ(window.log,
            (std::vector<std::string>{name + removed + std::to_string(fixture.leading) + " (leading), " +
                                          std::to_string(fixture.trailing) + " (trailing)",
                                      name + "New file is '_" + fixture.name + "'"}));
  std::string result = folder / (std::string("_") + fixture.name);
  std::uint64_t kept = fixture.frames - fixture.leading - fixture.trailing;

  EXPECT_EQ(Output("ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 '" + result + "'"),
            Frames(kept) + "\n");
  EXPECT_EQ(Output("sox --i -s '" + result + "'"), Frames(kept) + "\n");
  std::string info = Output("sndfile-info '" + result + "'");
  EXPECT_NE(info.find("\nFrames      : " + Frames(kept) + "\n"), std::string::npos) << info;

  std::size_t frameBytes = 4 * static_cast<std::size_t>(fixture.channels);
  for (auto decode : {SoxSamples, FfmpegSamples}) {
    std::string all = decode(original);
    ASSERT_EQ(all.size(), fixture.frames * frameBytes);
    EXPECT_EQ(decode(result), all.substr(fixture.leading * frameBytes, kept * frameBytes));
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ContainerFixture,
                         ::testing::Values(FixtureCase{"ffmpeg_rf64_s16_mono.wav", 0, 1, 1000, 150, 200},
                                           FixtureCase{"ffmpeg_s24_stereo.w64", 0, 2, 700, 111, 100},
                                           FixtureCase{"sox_s16_stereo.w64", 0, 2, 901, 123, 77},
                                           FixtureCase{"sox_s16_stereo.aiff", 0, 2, 900, 123, 77},
                                           FixtureCase{"sox_s24_mono.aifc", 0, 1, 700, 45, 100},
                                           FixtureCase{"ffmpeg_sowt_mono.aifc", 0, 1, 1000, 150, 200},
                                           FixtureCase{"ffmpeg_mulaw_mono.wav", 0, 1, 1000, 150, 200},
                                           FixtureCase{"sox_alaw_mono.wav", 8, 1, 900, 99, 201},
                                           FixtureCase{"sox_alaw_mono.wav", 7, 1, 900, 0, 0}),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == '.') c = '_';
                           }
                           return name + "_threshold_" + std::to_string(info.param.threshold);
                         });

}  // namespace
}  // namespace tarvel
