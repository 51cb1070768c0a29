// The options that move the cut beyond the threshold, as tarvel-cli reads them and reports their effect.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

using testing::Bytes;
using testing::Frame;

const std::string ProgramPrefix = "tarvel-cli: ";

// Runs the program built as TARVEL_CLI with these arguments in folder, which defaults to the
// current one. The first test passes no folder and makes no a.wav, so the errors it expects come
// from the options alone.
testing::ProgramResult Cli(const std::vector<std::string>& arguments, const std::string& folder = ".") {
  return testing::RunProgram(TARVEL_CLI, arguments, folder);
}

// Each bad value must end the run with exit code 2 and a first error line that names the option
// and quotes the value as given. For example, --back-off=6dB quotes '6dB'.
TEST(CutOptions, NamesTheBadValueAndItsOption) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // The cases press each bound from both sides where one exists: rms:0 and rms:1001 lie just
  // outside 1 to 1000, 61 and -1 lie outside 0 to 60, 60001 is one past 60000, and floor+201dB is
  // one past 200.
  for (const Case& c : std::vector<Case>{
           {{"--level=loud", "a.wav"}, "--level must be peak, rms or rms:MS, not 'loud'"},
           {{"--level=rms:0", "a.wav"}, "--level=rms:MS must give MS from 1 to 1000, not 'rms:0'"},
           {{"--level=rms:1001", "a.wav"}, "--level=rms:MS must give MS from 1 to 1000, not 'rms:1001'"},
           {{"--level=rms:", "a.wav"}, "--level=rms:MS must give MS from 1 to 1000, not 'rms:'"},
           {{"--back-off=61", "a.wav"}, "--back-off must be a number of dB from 0 to 60, not '61'"},
           {{"--back-off=-1", "a.wav"}, "--back-off must be a number of dB from 0 to 60, not '-1'"},
           {{"--back-off=6dB", "a.wav"}, "--back-off must be a number of dB from 0 to 60, not '6dB'"},
           {{"--only=both", "a.wav"}, "--only must be start or end, not 'both'"},
           {{"--zero-cross=yes", "a.wav"}, "--zero-cross takes no value"},
           {{"--keep-end=Auto", "a.wav"},
            "--keep-end must be auto or a whole number of milliseconds from 0 to 60000, not 'Auto'"},
           {{"--keep-end", "60001", "a.wav"},
            "--keep-end must be auto or a whole number of milliseconds from 0 to 60000, not '60001'"},
           {{"-t", "peak-30", "a.wav"},
            "a threshold peak-N must give N in dB from 0 to 200, such as peak-30dB, not 'peak-30'"},
           {{"-t", "peak--3dB", "a.wav"},
            "a threshold peak-N must give N in dB from 0 to 200, such as peak-30dB, not 'peak--3dB'"},
           {{"-t", "floor+x dB", "a.wav"},
            "a threshold floor+N must give N in dB from 0 to 200, such as floor+12dB, not 'floor+x dB'"},
           {{"-t", "floor+201dB", "a.wav"},
            "a threshold floor+N must give N in dB from 0 to 200, such as floor+12dB, not 'floor+201dB'"},
           {{"-t", "Auto", "a.wav"}, "the threshold must be a whole number from 0 to 32768, not 'Auto'"},
       }) {
    testing::ProgramResult result = Cli(c.arguments);
    EXPECT_EQ(result.exitCode, 2) << c.message;
    // Only the text before the first newline is compared, so later lines do not matter. When there
    // is no newline, find gives npos and substr keeps the whole text.
    EXPECT_EQ(result.errors.substr(0, result.errors.find('\n')), ProgramPrefix + c.message);
  }
}

// A take of noise at 40 on a DC offset of 600 around a loud part with a soft onset, at 44100 Hz: the
// windows of 20 ms are 882 frames.
Bytes NoisyTake() {
  // Both channels of each frame are equal, and each section alternates +level and -level about its
  // offset. The deviation from the offset is therefore level throughout.
  std::vector<Frame> frames;
  auto add = [&](std::int16_t level, std::size_t count, std::int16_t offset = 0) {
    for (std::size_t i = 0; i < count; ++i) {
      // For the noise, even frames are 600+40=640 and odd frames 600-40=560. The samples never
      // near zero, so a plain peak measure sees the DC as sound.
      auto value = static_cast<std::int16_t>(offset + (i % 2 == 0 ? level : -level));
      frames.push_back({value, value});
    }
  };
  // The sections run 170000 frames of noise, 2000 of soft onset at 400, 40000 of body at 9000 and
  // 150000 of noise. The automatic test's bounds come from the first and last lengths.
  add(40, 170000, 600);
  add(400, 2000);
  add(9000, 40000);
  add(40, 150000, 600);
  return testing::MakeWav(frames);
}

// Returns the raw text of the first "name": value found: a quoted string with its quotes, null, or
// a number, so "threshold":104 gives "104". It returns "" when the field is missing, and callers
// read "" as absent.
std::string Field(const std::string& json, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(json, match, std::regex("\"" + name + "\":(null|\"[^\"]*\"|[-0-9.]+)"))) return "";
  return match[1];
}

// Each result of a threshold that follows the file is the one that its reported amplitude, level and
// back-off give when they are set on the command line; and so is the end's margin that follows the take.
TEST(CutOptions, ReportedThresholdGivesTheSameCut) {
  testing::TempFolder folder;
  testing::WriteFile(folder / "take.wav", NoisyTake());
  struct Case {
    std::vector<std::string> options;
    bool autoChoices;
    bool endFollows = false;
  };
  // autoChoices marks cases where the program picks the level and back-off itself, reported as
  // "rms:20" and 0.0. endFollows marks cases with --keep-end=auto, whose reported keep_end_ms is
  // fed back into the second run.
  for (const Case& c : std::vector<Case>{{{"-t", "auto"}, true},
                                         {{"-t", "auto", "--level=peak", "--back-off=0"}, false},
                                         {{"-t", "floor+12.5dB", "--level=rms:30"}, false},
                                         {{"-t", "peak-30dB", "--zero-cross"}, false},
                                         {{"-t", "auto", "-k", "20", "--only=start"}, true},
                                         {{"-t", "auto", "-k", "20", "--keep-end=auto"}, true, true},
                                         {{"--keep-end=auto", "-t", "floor+30dB", "-k", "5"}, false, true}}) {
    // Every case runs once by the canonical rules and once with -a.
    for (bool anyWav : {false, true}) {
      std::vector<std::string> arguments{"-n", "--json"};
      if (anyWav) arguments.push_back("-a");
      arguments.insert(arguments.end(), c.options.begin(), c.options.end());
      arguments.push_back("take.wav");
      // The first run derives its own threshold; its JSON supplies the number, levels and end
      // margin that the second run replays.
      testing::ProgramResult relative = Cli(arguments, folder.Path());
      ASSERT_EQ(relative.exitCode, 0) << relative.errors;
      std::string threshold = Field(relative.output, "threshold");
      ASSERT_FALSE(threshold.empty()) << relative.output;
      EXPECT_NE(Field(relative.output, "floor_db"), "") << relative.output;
      // The level must read exactly "rms:20" when, and only when, the program chose it.
      EXPECT_EQ(Field(relative.output, "level") == "\"rms:20\"", c.autoChoices) << relative.output;
      EXPECT_EQ(Field(relative.output, "back_off_db") == "0.0", c.autoChoices) << relative.output;
      std::string endMargin = Field(relative.output, "keep_end_ms");
      EXPECT_EQ(!endMargin.empty(), c.endFollows) << relative.output;

      std::vector<std::string> fixed{"-n", "--json"};
      if (anyWav) fixed.push_back("-a");
      fixed.insert(fixed.end(), c.options.begin(), c.options.end());
      // This -t comes after the case's own, and the test expects it to be the one that counts,
      // since the second run then reports no floor_db.
      fixed.insert(fixed.end(), {"-t", threshold});
      // Where the first run chose the level and back-off, they are set explicitly so that the
      // second run measures the same way.
      if (c.autoChoices) fixed.insert(fixed.end(), {"--level=rms:20", "--back-off=0"});
      if (c.endFollows) fixed.push_back("--keep-end=" + endMargin);
      fixed.push_back("take.wav");
      testing::ProgramResult given = Cli(fixed, folder.Path());
      // The cut and the threshold must match between the two runs, frame for frame.
      for (const char* name : {"leading_frames", "trailing_frames", "frames_kept", "threshold"}) {
        EXPECT_EQ(Field(relative.output, name), Field(given.output, name)) << name << ": " << relative.output;
      }
      EXPECT_EQ(Field(given.output, "floor_db"), "") << "a given threshold has no levels to report";
    }
  }
}

// The windowed measure and the automatic threshold cut the take where its sound starts, past the noise and
// the DC step that the peak takes for sound; the log lines keep their form.
TEST(CutOptions, AutomaticThresholdCutsPastNoiseAndDc) {
  testing::TempFolder folder;
  testing::WriteFile(folder / "take.wav", NoisyTake());
  // A fixed peak threshold of 100 cuts nothing: the noise sits between 560 and 640, above 100, so
  // every frame counts as sound.
  testing::ProgramResult peak = Cli({"-n", "-t", "100", "take.wav"}, folder.Path());
  EXPECT_EQ(peak.output,
            "'take.wav': Stereo samples removed: 0 (leading), 0 (trailing)\n"
            "'take.wav': New file would be '_take.wav'\n");
  testing::ProgramResult automatic = Cli({"-n", "--json", "-t", "auto", "take.wav"}, folder.Path());
  std::uint64_t leading = std::stoull(Field(automatic.output, "leading_frames"));
  std::uint64_t trailing = std::stoull(Field(automatic.output, "trailing_frames"));
  // The leading cut must land within one 882-frame window before frame 170000, where the soft
  // onset starts. The trailing bounds work the same way against the 150000 frames of tail noise.
  EXPECT_GE(leading, 170000u - 882) << "within a window of the soft onset";
  EXPECT_LE(leading, 170000u);
  EXPECT_GE(trailing, 150000u - 882);
  EXPECT_LE(trailing, 150000u);
  // 20·log10(9000/32768) = 20·(-0.5612) ≈ -11.22 dB, the body's level with the offset of 600
  // ignored.
  EXPECT_EQ(Field(automatic.output, "peak_db"), "-11.22") << "the body's deviation of 9000 about its DC";
  // With --zero-cross the counts may shift, so only the form of the two log lines is checked.
  testing::ProgramResult log = Cli({"-n", "-t", "auto", "--zero-cross", "take.wav"}, folder.Path());
  EXPECT_TRUE(
      std::regex_match(log.output, std::regex("'take\\.wav': Stereo samples removed: [0-9]+ \\(leading\\), "
                                              "[0-9]+ \\(trailing\\)\n'take\\.wav': New file would be "
                                              "'_take\\.wav'\n")))
      << log.output;
}

TEST(CutOptions, DefaultJsonNamesTheGivenThresholdAlone) {
  testing::TempFolder folder;
  testing::WriteFile(folder / "take.wav", testing::MakeTrimmableWav(2, 3, 1));
  testing::ProgramResult result = Cli({"-n", "--json", "-t", "-50dB", "take.wav"}, folder.Path());
  // With a dB threshold, the JSON carries only the resulting amplitude and no level fields. 104
  // matches 32768·10^(-50/20) ≈ 103.6 rounded, and the counts 2, 1 and 3 follow the fixture's
  // arguments.
  EXPECT_EQ(
      result.output,
      "{\"file\":\"take.wav\",\"output\":\"_take.wav\",\"status\":\"would-convert\",\"leading_frames\":2,"
      "\"trailing_frames\":1,\"frames_kept\":3,\"reason\":null,\"threshold\":104}\n");
}

// A real recording: the voice in its noise and clicks, each end cut alone, and both.
TEST(CutOptions, OnlyOneEndKeepsTheOtherWhole) {
  testing::TempFolder folder;
  testing::WriteFile(folder / "take.wav", testing::ReadFile(TARVEL_FIXTURES "/espeak_speech_clicks.wav"));
  // Returns the leading and trailing counts as the text of their JSON fields, for an automatic
  // threshold under the any-file rules.
  auto counts = [&](const std::vector<std::string>& options) {
    std::vector<std::string> arguments{"-n", "--json", "-t", "auto", "-a"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("take.wav");
    testing::ProgramResult result = Cli(arguments, folder.Path());
    return std::make_pair(Field(result.output, "leading_frames"), Field(result.output, "trailing_frames"));
  };
  auto both = counts({});
  auto start = counts({"--only=start"});
  auto end = counts({"--only=end"});
  // The full run must cut both ends, or the comparisons below would hold trivially.
  EXPECT_NE(both.first, "0");
  EXPECT_NE(both.second, "0");
  // --only=start must keep the full run's leading cut and report 0 trailing; --only=end must do
  // the reverse.
  EXPECT_EQ(start, std::make_pair(both.first, std::string("0")));
  EXPECT_EQ(end, std::make_pair(std::string("0"), both.second));
}

}  // namespace
}  // namespace tarvel
