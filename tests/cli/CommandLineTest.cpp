#include <gtest/gtest.h>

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

testing::ProgramResult Cli(const std::vector<std::string>& arguments, const std::string& folder = ".") {
  return RunProgram(TARVEL_CLI, arguments, folder);
}

class CommandLineUsage : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(CommandLineUsage, IsRefusedWithTheUsageText) {
  testing::ProgramResult result = Cli(GetParam());
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.output, "");
  EXPECT_NE(result.errors.find("Usage: tarvel-cli [--threshold N] [--replace] FILE..."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BadArguments, CommandLineUsage,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--replace"},
                                           std::vector<std::string>{"--bogus", "a.wav"},
                                           std::vector<std::string>{"-x", "a.wav"},
                                           std::vector<std::string>{"--threshold", "32769", "a.wav"},
                                           std::vector<std::string>{"--threshold", "-1", "a.wav"},
                                           std::vector<std::string>{"--threshold", "1.5", "a.wav"},
                                           std::vector<std::string>{"--threshold", "", "a.wav"},
                                           std::vector<std::string>{"--threshold=99999999999", "a.wav"},
                                           std::vector<std::string>{"a.wav", "--threshold"}));

TEST(CommandLine, HelpPrintsTheUsage) {
  testing::ProgramResult result = Cli({"--help"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output.rfind("Usage: tarvel-cli [--threshold N] [--replace] FILE...\n", 0), 0u);
}

class CommandLineBatch : public ::testing::Test {
 protected:
  testing::TempFolder folder;
};

TEST_F(CommandLineBatch, PrintsTheLogLinesAndNothingElse) {
  WriteFile(folder / "a.wav", testing::MakeTrimmableWav(10, 5, 20));
  WriteFile(folder / "b.wav", testing::MakeTrimmableWav(3, 5, 0));
  testing::ProgramResult result = Cli({"a.wav", folder / "b.wav"}, folder.Path());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output,
            "'a.wav': Stereo samples removed: 10 (leading), 20 (trailing)\n"
            "'a.wav': New file is '_a.wav'\n"
            "'b.wav': Stereo samples removed: 3 (leading), 0 (trailing)\n"
            "'b.wav': New file is '_b.wav'\n");
  EXPECT_EQ(result.errors, "");  // no progress when standard error is not a terminal
  EXPECT_EQ(ReadFile(folder / "_a.wav"), testing::MakeTrimmableWav(0, 5, 0));
}

TEST_F(CommandLineBatch, TakesTheThresholdAndReplaceOptions) {
  WriteFile(folder / "a.wav", testing::MakeTrimmableWav(0, 5, 0));
  testing::ProgramResult result = Cli({"--replace", "--threshold", "32768", folder / "a.wav"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output,
            "'a.wav': Stereo samples removed: 5 (leading), 0 (trailing)\n"
            "'a.wav': New file is 'a.wav'\n");
  EXPECT_EQ(ReadFile(folder / "a.wav"), testing::CanonicalHeader(0));
}

TEST_F(CommandLineBatch, ExitsWith3WhenAFileWasRejected) {
  testing::Bytes mono = testing::MakeTrimmableWav(1, 1, 1);
  mono[22] = 1;
  WriteFile(folder / "mono.wav", mono);
  WriteFile(folder / "good.wav", testing::MakeTrimmableWav(1, 1, 1));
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
  testing::ProgramResult result = Cli({"good.wav", "missing.wav", "later.wav"}, folder.Path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output,
            "'good.wav': Stereo samples removed: 1 (leading), 1 (trailing)\n"
            "'good.wav': New file is '_good.wav'\n");
  EXPECT_EQ(result.errors, "Cannot open file missing.wav.\n");
  EXPECT_FALSE(testing::FileExists(folder / "_later.wav"));
}

}  // namespace
}  // namespace tarvel
