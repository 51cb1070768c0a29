/*
 * End-to-end tests of tarvel-cli, which run the program as a child process in a chosen working
 * folder through Cli and check its exit code, standard output and standard error. The suites cover
 * refused arguments (exit 2), help and version, conversion logs, thresholds as numbers or dB
 * levels, margins and click skipping, the end-of-options marker, rejected files (exit 3) and fatal
 * errors (exit 1), dry runs, the any-file mode, reflink fallback, and a file of a million chunks.
 * The CommandLineBatch fixture gives each test its own TempFolder, into which WAV bytes built by
 * the WavFixture helpers are written before the run.
 */
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

using testing::ReadFile;
using testing::RunProgram;
using testing::WriteFile;

// The help text must begin with this exact line, and refused arguments must never print it.
const std::string UsageLine = "Usage: tarvel-cli [OPTION]... [--] FILE...\n";
// Every error message on standard error starts with this prefix, which the tests compare as a
// whole line or as a starting string.
const std::string ProgramPrefix = "tarvel-cli: ";

// Runs the program at TARVEL_CLI with the given arguments in the given folder; file names in the
// arguments are read relative to that folder.
testing::ProgramResult Cli(const std::vector<std::string>& arguments, const std::string& folder = ".") {
  return RunProgram(TARVEL_CLI, arguments, folder);
}

// The parameter is the full argument list, which may be empty.
class CommandLineUsage : public ::testing::TestWithParam<std::vector<std::string>> {};

const std::string TryHelpLine = "Try 'tarvel-cli --help' for more information.\n";

// The message on a line of its own, then the pointer to the help text, which is shown only when asked for.
TEST_P(CommandLineUsage, IsRefusedWithTheMessageAndAPointerToTheHelp) {
  testing::ProgramResult result = Cli(GetParam());
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.output, "");
  // rfind with position 0 only matches at the start, so this checks that the errors begin with the
  // prefix.
  EXPECT_EQ(result.errors.rfind(ProgramPrefix, 0), 0u) << result.errors;
  // Must hold before the substr below, since a shorter string would make the start position wrap
  // around as a size_t and substr would throw.
  ASSERT_GT(result.errors.size(), TryHelpLine.size());
  EXPECT_EQ(result.errors.substr(result.errors.size() - TryHelpLine.size()), TryHelpLine) << result.errors;
  // Exactly two line ends: one line for the message and one for the help pointer, so a message
  // must never span lines.
  EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 2) << result.errors;
  EXPECT_EQ(result.errors.find(UsageLine), std::string::npos) << result.errors;
}

// Cases include: no files, options with no file after them, unknown long and short options (also
// inside a bundle such as -rx), values given to flags, thresholds out of range, fractional, empty
// or too large, dB levels that are positive or malformed, margins over 60000 ms or negative, -o
// with -r in either order, empty values, options missing their value at the end, and a control
// character as an option letter.
INSTANTIATE_TEST_SUITE_P(
    BadArguments, CommandLineUsage,
    ::testing::Values(
        std::vector<std::string>{}, std::vector<std::string>{"--replace"}, std::vector<std::string>{"-rn"},
        std::vector<std::string>{"--bogus", "a.wav"}, std::vector<std::string>{"-x", "a.wav"},
        std::vector<std::string>{"-rx", "a.wav"}, std::vector<std::string>{"--replace=yes", "a.wav"},
        std::vector<std::string>{"--threshold", "32769", "a.wav"},
        std::vector<std::string>{"--threshold", "-1", "a.wav"},
        std::vector<std::string>{"--threshold", "1.5", "a.wav"},
        std::vector<std::string>{"--threshold", "", "a.wav"},
        std::vector<std::string>{"--threshold=99999999999", "a.wav"},
        std::vector<std::string>{"-t32769", "a.wav"}, std::vector<std::string>{"-t", "x", "a.wav"},
        std::vector<std::string>{"a.wav", "--threshold"}, std::vector<std::string>{"a.wav", "-rt"},
        std::vector<std::string>{"-t", "3dB", "a.wav"}, std::vector<std::string>{"-t", "dB", "a.wav"},
        std::vector<std::string>{"-t", "-6.dB", "a.wav"}, std::vector<std::string>{"-t", "-6 dB", "a.wav"},
        std::vector<std::string>{"-k", "60001", "a.wav"},
        std::vector<std::string>{"--keep-start=-1", "a.wav"}, std::vector<std::string>{"-m", "1.5", "a.wav"},
        std::vector<std::string>{"--keep-end=", "a.wav"}, std::vector<std::string>{"a.wav", "-k"},
        std::vector<std::string>{"-o", "out", "-r", "a.wav"}, std::vector<std::string>{"-ro", "out", "a.wav"},
        std::vector<std::string>{"--output-dir=", "a.wav"}, std::vector<std::string>{"a.wav", "-o"},
        std::vector<std::string>{"-0", "a.wav"}, std::vector<std::string>{"--files-from"},
        std::vector<std::string>{"--files-from="}, std::vector<std::string>{"--json=yes", "a.wav"},
        std::vector<std::string>{"--progress"}, std::vector<std::string>{"-\x01", "a.wav"}));

// A bad level or duration is named with the option that it was given to.
TEST(CommandLine, NamesTheBadValueAndItsOption) {
  // One refused argument list and the first line of errors expected after the prefix.
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // Durations are named as the option was spelled, long or short and even inside a bundle (-rm
  // names -m), while a numeric threshold's message names no option.
  for (const Case& c : std::vector<Case>{
           {{"-t", "+3dB", "a.wav"},
            "a threshold in dB must be a level of 0 or below, such as -50dB, not '+3dB'"},
           {{"-t-x dBFS", "a.wav"},
            "a threshold in dB must be a level of 0 or below, such as -50dB, not '-x dBFS'"},
           {{"-t", "loud", "a.wav"}, "the threshold must be a whole number from 0 to 32768, not 'loud'"},
           {{"-k", "5s", "a.wav"}, "-k must be a whole number of milliseconds from 0 to 60000, not '5s'"},
           {{"--keep=99999", "a.wav"},
            "--keep must be a whole number of milliseconds from 0 to 60000, not '99999'"},
           {{"--keep-start", "-5", "a.wav"},
            "--keep-start must be a whole number of milliseconds from 0 to 60000, not '-5'"},
           {{"-rm", "x", "a.wav"}, "-m must be a whole number of milliseconds from 0 to 60000, not 'x'"},
           {{"--reflink", "a.wav"}, "--reflink needs -a: the 44-byte layout has no room for a pad"},
           {{"--reflink=never", "-r", "a.wav"},
            "--reflink needs -a: the 44-byte layout has no room for a pad"},
           {{"-a", "--reflink=maybe", "a.wav"}, "--reflink must be auto, always or never, not 'maybe'"},
           {{"-a", "--reflink=", "a.wav"}, "--reflink must be auto, always or never, not ''"},
           {{"-u", "-r", "a.wav"}, "-u cannot be used with -r"},
           {{"--replace", "--update", "a.wav"}, "-u cannot be used with -r"},
           {{"--base=data", "-o", "out", "a.wav"}, "--base needs --files-from"},
           {{"--base", "data", "--files-from=list"}, "--base needs --output-dir"},
           {{"--base=", "-o", "out", "--files-from=list"}, "the base folder must not be empty"},
       }) {
    testing::ProgramResult result = Cli(c.arguments);
    EXPECT_EQ(result.exitCode, 2);
    // Only the first line is compared, with everything up to the first line end and no more.
    EXPECT_EQ(result.errors.substr(0, result.errors.find('\n')), ProgramPrefix + c.message);
  }
}

TEST(CommandLine, HelpPrintsTheUsageAndEveryOption) {
  for (const char* help : {"--help", "-h"}) {
    testing::ProgramResult result = Cli({help});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output.rfind(UsageLine, 0), 0u) << help;
    // Options with no short form are indented four spaces, so each entry must start a line after
    // two spaces of indent.
    for (const char* option :
         {"-t, --threshold=N", "-r, --replace", "-p, --preserve", "-a, --any-wav", "-n, --dry-run", "-R, --recursive",
          "-o, --output-dir=DIR", "    --files-from=LIST", "-0, --null", "    --json", "    --progress",
          "    --no-progress", "    --base=DIR", "-u, --update", "    --keep-going", "-h, --help",
          "-V, --version", "    --  "}) {
      EXPECT_NE(result.output.find("\n  " + std::string(option)), std::string::npos) << option;
    }
    // -a names every kind of file it takes, FLAC among them, and -R the names it walks with -a.
    for (const char* kind : {"AIFF and AIFF-C", "native FLAC (.flac)", "with -a *.flac"}) {
      EXPECT_NE(result.output.find(kind), std::string::npos) << kind;
    }
  }
}

TEST(CommandLine, VersionPrintsTheProgramAndItsVersion) {
  for (const char* version : {"--version", "-V"}) {
    testing::ProgramResult result = Cli({version});
    EXPECT_EQ(result.exitCode, 0);
    // TARVEL_VERSION is joined with the string literals here, so it must expand to a string
    // literal.
    EXPECT_EQ(result.output, "tarvel-cli " TARVEL_VERSION "\n") << version;
    EXPECT_EQ(result.errors, "");
  }
}

// Each test gets a new TempFolder; dividing it by a name gives a path inside it.
class CommandLineBatch : public ::testing::Test {
 protected:
  testing::TempFolder folder;
};

TEST_F(CommandLineBatch, PrintsTheLogLinesAndNothingElse) {
  WriteFile(folder / "a.wav", testing::MakeTrimmableWav(10, 5, 20));
  WriteFile(folder / "b.wav", testing::MakeTrimmableWav(3, 5, 0));
  // a.wav is given relative to the working folder and b.wav through the folder's path; the log
  // below expects the bare name for both.
  testing::ProgramResult result = Cli({"a.wav", folder / "b.wav"}, folder.Path());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output,
            "'a.wav': Stereo samples removed: 10 (leading), 20 (trailing)\n"
            "'a.wav': New file is '_a.wav'\n"
            "'b.wav': Stereo samples removed: 3 (leading), 0 (trailing)\n"
            "'b.wav': New file is '_b.wav'\n");
  EXPECT_EQ(result.errors, "");  // no progress when standard error is not a terminal
  // MakeTrimmableWav(10, 5, 20) loses its 10 leading and 20 trailing frames, so the output matches
  // the same sound with no silence around it.
  EXPECT_EQ(ReadFile(folder / "_a.wav"), testing::MakeTrimmableWav(0, 5, 0));
}

// Each spelling of "replace, at threshold 32768": every frame is silent, so the file keeps only its header.
class CommandLineSpelling : public CommandLineBatch,
                            public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(CommandLineSpelling, TakesTheThresholdAndReplaceOptions) {
  // The file has 5 sound frames and no silence, yet at threshold 32768 every 16-bit sample counts
  // as silent, so all 5 go as leading.
  WriteFile(folder / "a.wav", testing::MakeTrimmableWav(0, 5, 0));
  std::vector<std::string> arguments = GetParam();
  arguments.push_back("a.wav");
  testing::ProgramResult result = Cli(arguments, folder.Path());
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.output,
            "'a.wav': Stereo samples removed: 5 (leading), 0 (trailing)\n"
            "'a.wav': New file is 'a.wav'\n");
  // With -r the source itself is rewritten, now a header whose data size is 0.
  EXPECT_EQ(ReadFile(folder / "a.wav"), testing::CanonicalHeader(0));
}

// The last four spellings bundle -r and -t, with the value in the next argument or attached.
INSTANTIATE_TEST_SUITE_P(LongAndShort, CommandLineSpelling,
                         ::testing::Values(std::vector<std::string>{"--replace", "--threshold", "32768"},
                                           std::vector<std::string>{"--threshold=32768", "--replace"},
                                           std::vector<std::string>{"-r", "-t", "32768"},
                                           std::vector<std::string>{"-t32768", "-r"},
                                           std::vector<std::string>{"-rt", "32768"},
                                           std::vector<std::string>{"-rt32768"}));

// Each level is read as the threshold it rounds to, A: a file of 10 frames at A, then 5 at A + 1, then
// silence, loses exactly its first 10 frames at that threshold and no other.
TEST_F(CommandLineBatch, TakesTheThresholdAsALevelInDb) {
  struct Case {
    std::string level;
    std::int16_t amplitude;
  };
  // The amplitude is 32768 × 10^(level/20) rounded: -6dB gives 16422.9, so 16423; -96.3dB gives
  // about 0.50, so 1. The unit is matched in any case, with or without FS.
  for (const Case& c : std::vector<Case>{{"-6dB", 16423},
                                         {"-6.0DB", 16423},
                                         {"-50.5dBFS", 98},
                                         {"-36.3dbfs", 502},
                                         {"-96.3dB", 1},
                                         {"-0dB", 32766}}) {
    // Names the level in any failure, since all cases run in one test.
    SCOPED_TRACE(c.level);
    // Data size for 30 stereo frames of 4 bytes each.
    testing::Bytes bytes = testing::CanonicalHeader(30 * 4);
    testing::AppendFrames(bytes, testing::Frame{c.amplitude, 0}, 10);
    // The louder frames carry their level in the right channel only, so a level in either channel
    // counts as sound.
    testing::AppendFrames(bytes, testing::Frame{0, static_cast<std::int16_t>(c.amplitude + 1)}, 5);
    testing::AppendFrames(bytes, testing::Frame{0, 0}, 15);
    WriteFile(folder / "a.wav", bytes);
    testing::ProgramResult result = Cli({"-n", "-t", c.level, "a.wav"}, folder.Path());
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    // -0dB is 32768, above every 16-bit sample, so even A + 1 = 32767 is silent and all 30 frames
    // are taken as leading.
    std::string expected = c.level == "-0dB" ? "30 (leading), 0 (trailing)" : "10 (leading), 15 (trailing)";
    EXPECT_EQ(result.output.substr(0, result.output.find('\n')),
              "'a.wav': Stereo samples removed: " + expected);
  }
  WriteFile(folder / "a.wav", testing::MakeTrimmableWav(3, 5, 3));
  // -100dB rounds to threshold 0, yet the 3 leading and 3 trailing silent frames are still
  // removed; only the first 50 characters are compared.
  EXPECT_EQ(Cli({"-n", "-t", "-100dB", "a.wav"}, folder.Path()).output.substr(0, 50),
            "'a.wav': Stereo samples removed: 3 (leading), 3 (t");
}

// At 44100 frames a second: 10 ms is 441 frames, 5 ms 221 and 2 ms 88. A margin for one end wins over
// -k's, given before it or after; a click of 40 frames is shorter than 1 ms (44).
TEST_F(CommandLineBatch, KeepsTheMarginsAndSkipsTheClicksAsAsked) {
  // Layout: 1000 silent frames, a 40-frame click, 1000 silent, 200 loud, 1000 silent, 3240 frames
  // in all.
  testing::Bytes bytes = testing::CanonicalHeader(0);
  testing::AppendFrames(bytes, testing::Frame{0, 0}, 1000);
  testing::AppendFrames(bytes, testing::Frame{-7000, 0}, 40);
  testing::AppendFrames(bytes, testing::Frame{0, 0}, 1000);
  testing::AppendFrames(bytes, testing::Frame{7000, 7000}, 200);
  testing::AppendFrames(bytes, testing::Frame{0, 0}, 1000);
  WriteFile(folder / "a.wav", bytes);
  struct Case {
    std::vector<std::string> arguments;
    std::string counts;
  };
  // First case: leading 1000 − 441 = 559 and trailing 1000 − 221 = 779, so by default the 40-frame
  // click counts as sound. Third case: -m 1 skips the click, so silence runs 1000 + 40 + 1000 =
  // 2040 frames and keeps 88, leaving 1952.
  for (const Case& c :
       std::vector<Case>{{{"-k", "10", "--keep-end=5"}, "559 (leading), 779 (trailing)"},
                         {{"--keep-start=2", "-k10"}, "912 (leading), 559 (trailing)"},
                         {{"-m", "1", "-k", "2"}, "1952 (leading), 912 (trailing)"},
                         {{"--min-sound=0", "--keep", "0"}, "1000 (leading), 1000 (trailing)"}}) {
    std::vector<std::string> arguments = c.arguments;
    // A dry run leaves a.wav as written, so each case sees the same file.
    arguments.insert(arguments.end(), {"--dry-run", "a.wav"});
    testing::ProgramResult result = Cli(arguments, folder.Path());
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output,
              "'a.wav': Stereo samples removed: " + c.counts + "\n'a.wav': New file would be '_a.wav'\n");
  }
}

// Names that look like options must be taken as files after --, including --help, which would
// otherwise print the help.
TEST_F(CommandLineBatch, TakesEveryArgumentAfterTheEndOfOptionsAsAFile) {
  WriteFile(folder / "-r.wav", testing::MakeTrimmableWav(1, 1, 1));
  WriteFile(folder / "--help", testing::MakeTrimmableWav(1, 1, 1));
  testing::ProgramResult result = Cli({"--", "-r.wav", "--help"}, folder.Path());
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.output,
            "'-r.wav': Stereo samples removed: 1 (leading), 1 (trailing)\n"
            "'-r.wav': New file is '_-r.wav'\n"
            "'--help': Stereo samples removed: 1 (leading), 1 (trailing)\n"
            "'--help': New file is '_--help'\n");
  // Without -r the source is left as it was and the result goes to a new file with a _ prefix.
  EXPECT_EQ(ReadFile(folder / "-r.wav"), testing::MakeTrimmableWav(1, 1, 1));
  EXPECT_EQ(ReadFile(folder / "_-r.wav"), testing::MakeTrimmableWav(0, 1, 0));
}

TEST_F(CommandLineBatch, ExitsWith3WhenAFileWasRejected) {
  testing::Bytes mono = testing::MakeTrimmableWav(1, 1, 1);
  // Byte 22 is the low byte of the channel count, so the header now claims one channel while every
  // other field stays stereo.
  mono[22] = 1;
  WriteFile(folder / "mono.wav", mono);
  WriteFile(folder / "good.wav", testing::MakeTrimmableWav(1, 1, 1));
  // A rejected file gets one line on standard output and the batch goes on to good.wav with exit
  // 3.
  testing::ProgramResult result = Cli({"--threshold=0", "--", "mono.wav", "good.wav"}, folder.Path());
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.output,
            "'mono.wav': Not stereo format (Error removing leading silence)\n"
            "'good.wav': Stereo samples removed: 1 (leading), 1 (trailing)\n"
            "'good.wav': New file is '_good.wav'\n");
}

TEST_F(CommandLineBatch, AnErrorEndsTheBatchWithItsMessageAndExit1) {
  WriteFile(folder / "good.wav", testing::MakeTrimmableWav(1, 1, 1));
  WriteFile(folder / "later.wav", testing::MakeTrimmableWav(1, 1, 1));
  // The missing file stops the batch: good.wav is done, later.wav is never read, and the message
  // goes to standard error.
  testing::ProgramResult result = Cli({"good.wav", "missing.wav", "later.wav"}, folder.Path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output,
            "'good.wav': Stereo samples removed: 1 (leading), 1 (trailing)\n"
            "'good.wav': New file is '_good.wav'\n");
  EXPECT_EQ(result.errors, "tarvel-cli: Cannot open file missing.wav (No such file or directory).\n");
  EXPECT_FALSE(testing::FileExists(folder / "_later.wav"));
}

// Every entry of a folder by name, with its bytes.
std::map<std::string, testing::Bytes> FolderContents(const std::string& path) {
  std::map<std::string, testing::Bytes> contents;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    // Only the folder's own entries, not subfolders, keyed by name, so two maps compare equal only
    // if the same names hold the same bytes.
    contents[entry.path().filename().string()] = ReadFile(entry.path().string());
  }
  return contents;
}

// One dry-run scenario: its arguments and the expected exit code, standard output and standard
// error.
struct DryRunCase {
  const char* name;
  std::vector<std::string> arguments;
  int exitCode;
  std::string output;
  std::string errors;
};

// Lets gtest print a case by its name rather than its raw bytes.
void PrintTo(const DryRunCase& dryRun, std::ostream* out) { *out << dryRun.name; }

class CommandLineDryRun : public CommandLineBatch, public ::testing::WithParamInterface<DryRunCase> {};

TEST_P(CommandLineDryRun, PrintsThePlanAndChangesNothing) {
  testing::Bytes mono = testing::MakeTrimmableWav(1, 1, 1);
  mono[22] = 1;
  WriteFile(folder / "mono.wav", mono);
  WriteFile(folder / "a.wav", testing::MakeTrimmableWav(10, 5, 20));
  // A dry run must neither overwrite this older output nor leave any other file, which the
  // comparison of the whole folder below catches.
  WriteFile(folder / "_a.wav", testing::MakeTrimmableWav(1, 1, 1));  // an old output stays as it is
  std::map<std::string, testing::Bytes> before = FolderContents(folder.Path());

  testing::ProgramResult result = Cli(GetParam().arguments, folder.Path());
  EXPECT_EQ(result.exitCode, GetParam().exitCode);
  EXPECT_EQ(result.output, GetParam().output);
  EXPECT_EQ(result.errors, GetParam().errors);
  EXPECT_EQ(FolderContents(folder.Path()), before);
}

// Error case: the run stops at missing.wav, so mono.wav is never reached and no rejected line
// appears.
INSTANTIATE_TEST_SUITE_P(
    Plans, CommandLineDryRun,
    ::testing::Values(DryRunCase{"NewFile",
                                 {"-n", "a.wav"},
                                 0,
                                 "'a.wav': Stereo samples removed: 10 (leading), 20 (trailing)\n"
                                 "'a.wav': New file would be '_a.wav'\n",
                                 ""},
                      DryRunCase{"Replace",
                                 {"--dry-run", "-r", "a.wav"},
                                 0,
                                 "'a.wav': Stereo samples removed: 10 (leading), 20 (trailing)\n"
                                 "'a.wav': New file would be 'a.wav'\n",
                                 ""},
                      DryRunCase{"Rejected",
                                 {"-rn", "mono.wav", "a.wav"},
                                 3,
                                 "'mono.wav': Not stereo format (Error removing leading silence)\n"
                                 "'a.wav': Stereo samples removed: 10 (leading), 20 (trailing)\n"
                                 "'a.wav': New file would be 'a.wav'\n",
                                 ""},
                      DryRunCase{"Error",
                                 {"-n", "a.wav", "missing.wav", "mono.wav"},
                                 1,
                                 "'a.wav': Stereo samples removed: 10 (leading), 20 (trailing)\n"
                                 "'a.wav': New file would be '_a.wav'\n",
                                 "tarvel-cli: Cannot open file missing.wav (No such file or directory).\n"}),
    [](const ::testing::TestParamInfo<DryRunCase>& info) { return std::string(info.param.name); });

// Writes the low width bytes of value little-endian from offset; at() throws rather than writing
// past the end.
void SetField(testing::Bytes& bytes, std::size_t offset, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i)
    bytes.at(offset + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
}

// The bytes of a stereo file read as a 16-bit mono one: each stereo frame becomes two mono frames.
testing::Bytes AsMono(testing::Bytes wav) {
  // The byte rate is the sample rate times the 2-byte frame of 16-bit mono.
  constexpr std::uint32_t SampleRate = 44100;
  constexpr std::uint32_t MonoFrameSize = 2;
  // The data size and samples are untouched, so each 4-byte stereo frame reads as two 2-byte mono
  // frames.
  SetField(wav, 22, 1, 2);                           // channels
  SetField(wav, 28, SampleRate * MonoFrameSize, 4);  // byte rate
  SetField(wav, 32, MonoFrameSize, 2);               // block align
  return wav;
}

TEST_F(CommandLineBatch, TakesAMonoFileOnlyWithAnyWav) {
  // Three silent stereo frames become 6 mono frames, 4 sound become 8, and 2 trailing become 4.
  WriteFile(folder / "m.wav", AsMono(testing::MakeTrimmableWav(3, 4, 2)));

  testing::ProgramResult refused = Cli({"m.wav"}, folder.Path());
  EXPECT_EQ(refused.exitCode, 3);
  // Without -a the mono file is refused with exit 3 and no output file, as for the mono header in
  // the batch tests.
  EXPECT_EQ(refused.output, "'m.wav': Not stereo format (Error removing leading silence)\n");
  EXPECT_FALSE(testing::FileExists(folder / "_m.wav"));

  testing::ProgramResult converted = Cli({"-a", "m.wav"}, folder.Path());
  EXPECT_EQ(converted.exitCode, 0) << converted.errors;
  // In this mode the log counts frames, not stereo samples: 6 leading and 4 trailing.
  EXPECT_EQ(converted.output,
            "'m.wav': Frames removed: 6 (leading), 4 (trailing)\n"
            "'m.wav': New file is '_m.wav'\n");
  EXPECT_EQ(ReadFile(folder / "_m.wav"), AsMono(testing::MakeTrimmableWav(0, 4, 0)));
}

// The mode takes every container now, and `--any` names it so; the older names stay.
TEST_F(CommandLineBatch, TakesTheAnyFileModeByEachOfItsNames) {
  for (const char* option : {"--any", "--any-wav", "-a"}) {
    SCOPED_TRACE(option);
    // The source is written again each time, since -r below replaces it in place.
    WriteFile(folder / "m.wav", AsMono(testing::MakeTrimmableWav(3, 4, 2)));
    testing::ProgramResult converted = Cli({option, "-r", "m.wav"}, folder.Path());
    EXPECT_EQ(converted.exitCode, 0) << converted.errors;
    EXPECT_EQ(ReadFile(folder / "m.wav"), AsMono(testing::MakeTrimmableWav(0, 4, 0)));
  }
}

// On a file system that cannot share blocks (the test folder's, unless it is XFS or btrfs), `auto` and
// `never` convert as without the option, and `always` fails each file with one line while the batch goes
// on; `--reflink` alone takes no value from the next argument. The shared blocks are tested on XFS and
// btrfs by the tests labelled `cow`.
TEST_F(CommandLineBatch, ReflinkFallsBackOrFailsTheFileWhereBlocksCannotBeShared) {
  struct statfs system {};
  // statfs reports the type of the file system holding the test folder, which is compared with the
  // kernel's magic numbers.
  ASSERT_EQ(::statfs(folder.Path().c_str(), &system), 0);
  if (system.f_type == XFS_SUPER_MAGIC || system.f_type == BTRFS_SUPER_MAGIC) {
    GTEST_SKIP() << "the test folder's file system can share blocks";
  }
  testing::Bytes mono = AsMono(testing::MakeTrimmableWav(3, 4, 2));
  // --reflink alone is followed by m.wav, which must be read as a file; taken as the value it
  // would be refused with exit 2.
  for (const char* option : {"--reflink", "--reflink=auto", "--reflink=never"}) {
    SCOPED_TRACE(option);
    WriteFile(folder / "m.wav", mono);
    testing::ProgramResult converted = Cli({"-a", option, "m.wav"}, folder.Path());
    EXPECT_EQ(converted.exitCode, 0) << converted.errors;
    EXPECT_EQ(ReadFile(folder / "_m.wav"), AsMono(testing::MakeTrimmableWav(0, 4, 0)));
  }
  WriteFile(folder / "n.wav", mono);
  // Removed so that the check below shows always made no output of its own.
  std::filesystem::remove(folder / "_m.wav");
  // Both files fail with one line each and the batch still reaches n.wav, giving exit 3.
  testing::ProgramResult refused = Cli({"-a", "--reflink=always", "m.wav", "n.wav"}, folder.Path());
  EXPECT_EQ(refused.exitCode, 3);
  EXPECT_EQ(refused.output,
            "'m.wav': Cannot share blocks with the source (the file system cannot share blocks)\n"
            "'n.wav': Cannot share blocks with the source (the file system cannot share blocks)\n");
  EXPECT_FALSE(testing::FileExists(folder / "_m.wav"));
  // No temporary file is left behind after the failure.
  EXPECT_FALSE(testing::FileExists(folder / "TEMPWAV1.WAV"));
  EXPECT_EQ(ReadFile(folder / "m.wav"), mono);
}

// A crafted file of a million small chunks in front of the data, 12 MB of `fact` chunks, each of which
// the result rewrites: the fields are found as the result is written, never held, so that the peak
// memory stays under 8 MiB however many there are. (Its time is measured by tarvel-bench.)
TEST_F(CommandLineBatch, ConvertsAMillionChunksInBoundedMemory) {
  constexpr std::size_t Chunks = 1000000;
  // Where the fact chunks go: after the 12-byte RIFF header and the 24-byte fmt chunk, in front of
  // the data.
  constexpr std::size_t FactAt = 12 + 24;
  testing::Bytes head = testing::MakeTrimmableWav(5, 20, 7);
  // Each inserted chunk is 12 bytes: an 8-byte header and a 4-byte body.
  std::size_t sourceSize = head.size() + 12 * Chunks;
  {
    // Freed before the run, since the child that becomes tarvel-cli starts as a copy of this process.
    testing::Bytes wav = head;
    testing::Bytes facts;
    for (std::size_t i = 0; i < Chunks; ++i) {
      facts.insert(facts.end(), {'f', 'a', 'c', 't', 4, 0, 0, 0});
      // 0x20 is 32, the frames of MakeTrimmableWav(5, 20, 7); after trimming the result should
      // read 20.
      facts.insert(facts.end(), {0x20, 0, 0, 0});
    }
    wav.insert(wav.begin() + FactAt, facts.begin(), facts.end());
    WriteFile(folder / "many.wav", wav);
  }

  testing::ProgramResult converted = Cli({"--any", "many.wav"}, folder.Path());
  EXPECT_EQ(converted.exitCode, 0) << converted.errors;
  // The peak is only checked when TARVEL_PEAK_MEMORY_MEASURED is true; 8 × 1024 KiB is the 8 MiB
  // bound.
  if (TARVEL_PEAK_MEMORY_MEASURED) {
    EXPECT_LT(converted.peakKiB, 8 * 1024);
  }

  testing::Bytes result = ReadFile(folder / "_many.wav");
  // 5 leading and 7 trailing stereo frames of 4 bytes go, 48 bytes, while every chunk stays in
  // place.
  ASSERT_EQ(result.size(), sourceSize - 12 * 4);
  for (std::size_t i = 0; i < Chunks; ++i) {
    // Chunk offsets are unchanged in the result, so each body is read where it was written; ASSERT
    // stops at the first wrong chunk rather than reporting up to a million failures.
    ASSERT_EQ(testing::FieldAt(result, FactAt + 12 * i + 8), 20u) << "fact chunk " << i;
  }
}

}  // namespace
}  // namespace tarvel
