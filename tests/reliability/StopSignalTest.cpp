#include <sys/stat.h>
#include <csignal>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "ProgramRun.h"
#include "Recording.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

using testing::EntryState;
using testing::StateOf;

// Long enough that its copy is seen under way: a frame of silence in front moves every byte of the audio
// within a page, so the copy goes through the buffer.
const testing::Recording Long{"long.wav", 1, 32 * 1024 * 1024, 0};
const testing::Recording Short{"short.wav", 10, 300, 20};

std::uint64_t SizeOf(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

class StopSignal : public ::testing::TestWithParam<int> {};

// A signal in the middle of a file ends the batch at once: the working file is removed, no result is
// made, the later files are not started, the summary goes to standard error after the progress line is
// cleared, and the status is the one a shell gives a program that the signal ended.
TEST_P(StopSignal, InTheMiddleOfAFileLeavesNothingBehind) {
  int signal = GetParam();
  testing::TempFolder folder;
  testing::WriteFile(folder / Long.name, Long.Original());
  testing::WriteFile(folder / Short.name, Short.Original());
  std::uint64_t longSize = SizeOf(folder / Long.name);

  testing::StartedProgram program(TARVEL_CLI, {"--progress", Long.name, Short.name},
                                  testing::ProgramSetting{folder.Path(), std::nullopt});
  // Caught stopped with the first file's working file less than half written, so the signal comes in
  // the middle of that file however busy the machine is.
  bool caught = program.StopAt(
      [&] {
        struct stat working {};
        return ::lstat((folder / "TEMPWAV1.WAV").c_str(), &working) == 0 && S_ISREG(working.st_mode) &&
               static_cast<std::uint64_t>(working.st_size) < longSize / 2 &&
               StateOf(folder / ("_" + Long.name)).kind == EntryState::Kind::Absent;
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(caught) << "the copy of the first file was never seen under way";
  program.Signal(signal);
  program.Resume();
  testing::ProgramResult result = program.Wait();

  EXPECT_EQ(result.exitCode, 128 + signal);
  EXPECT_EQ(result.output, "");
  EXPECT_NE(result.errors.find("0 converted, 0 rejected, 0 skipped"), std::string::npos) << result.errors;
  EXPECT_EQ(result.errors.back(), '\n');
  EXPECT_EQ(StateOf(folder / "TEMPWAV1.WAV"), EntryState{});
  EXPECT_EQ(StateOf(folder / ("_" + Long.name)), EntryState{});
  EXPECT_EQ(StateOf(folder / ("_" + Short.name)), EntryState{});
  EXPECT_EQ(SizeOf(folder / Long.name), longSize);
}

INSTANTIATE_TEST_SUITE_P(Cli, StopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == SIGINT    ? "Sigint"
                                  : info.param == SIGTERM ? "Sigterm"
                                                          : "Sighup";
                         });

}  // namespace
}  // namespace tarvel
