// A real recording trimmed with every control of the cut: speech with clicks in the silence around it.
//
// tests/fixtures/espeak_speech_clicks.wav was made by espeak-ng 1.51 and sox 14.4.2:
//   espeak-ng -w speech.wav "Take one. The quick brown fox."
//   sox speech.wav -c 2 -b 16 -r 22050 padded.wav pad 0.6 0.4
// then alternating samples of +-A were written into both channels of frames [4410, 4454) and
// [66150, 66194) at A = 20000, and of [11025, 11047) at A = 12000: two clicks of 2 ms and one of 1 ms.
// The file is 73869 frames of 22050 Hz, with the 44-byte header. At -50 dB (threshold 104) its speech lies
// in bursts from frame 14310 to 58411, worked out by a script of its own from the samples: the first of
// them alone is 4437 frames long, far longer than the 30 ms (662 frames) asked for below.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BatchConversion.h"
#include "PlannedConversion.h"
#include "ScriptedWindow.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

using testing::Bytes;

const std::string Recording = std::string(TARVEL_FIXTURES) + "/espeak_speech_clicks.wav";
constexpr std::size_t Frames = 73869;
constexpr std::int32_t Minus50Db = 104;

struct RecordingCase {
  const char* name;
  CutDurations durations;
  std::size_t leading;
  std::size_t trailing;
};

class RecordingCut : public ::testing::TestWithParam<bool> {};

// Without the controls the cut lands on the clicks; with clicks under 30 ms ignored it lands on the speech,
// and 50 ms of silence (1103 frames) is kept before it and after it.
TEST_P(RecordingCut, LandsOnTheSpeechWithTheMarginsKept) {
  for (const RecordingCase& c : std::vector<RecordingCase>{
           {"as it always was", {}, 4410, Frames - 66194},
           {"clicks ignored", {0, 0, 30}, 14310, Frames - 58412},
           {"clicks ignored, margins kept", {50, 50, 30}, 14310 - 1103, Frames - 58412 - 1103},
           {"margins alone keep the clicks", {50, 50, 0}, 4410 - 1103, Frames - 66194 - 1103},
       }) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    Bytes source = testing::ReadFile(Recording);
    ASSERT_EQ(source.size(), 44 + 4 * Frames);
    testing::WriteFile(folder / "take.wav", source);
    testing::ScriptedWindow window;
    window.files = std::vector<std::string>{folder / "take.wav"};
    window.thresholds = {Minus50Db};
    window.durations = c.durations;
    window.acceptAnyWav = GetParam();
    RunBatch(window);
    EXPECT_EQ(window.log,
              (std::vector<std::string>{"'take.wav': Stereo samples removed: " + std::to_string(c.leading) +
                                            " (leading), " + std::to_string(c.trailing) + " (trailing)",
                                        "'take.wav': New file is '_take.wav'"}));
    std::size_t end = Frames - c.trailing;
    EXPECT_EQ(testing::ReadFile(folder / "_take.wav"),
              testing::CanonicalResult(source, 44 + 4 * c.leading, 44 + 4 * end));
  }
}

INSTANTIATE_TEST_SUITE_P(BothRules, RecordingCut, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "AnyWav" : "Canonical"); });

}  // namespace
}  // namespace tarvel
