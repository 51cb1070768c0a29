#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRun.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

using testing::MakeTrimmableWav;

// Runs tarvel-cli in `folder`, and kills it if it has not ended within the time a hang would take.
testing::ProgramResult RunWithin(const std::vector<std::string>& arguments, const std::string& folder,
                                 std::chrono::seconds limit = std::chrono::seconds(60)) {
  testing::StartedProgram program(TARVEL_CLI, arguments, testing::ProgramSetting{folder, std::nullopt});
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!program.HasEnded() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!program.HasEnded()) program.Kill();
  return program.Wait();
}

const std::string TryHelp = "Try 'tarvel-cli --help' for more information.\n";

// A device gives no end of names, with newlines or with NUL bytes: it is refused before it is read.
TEST(FilesFrom, ADeviceIsRefusedAtOnce) {
  testing::TempFolder folder;
  for (const char* separator : {"", "-0"}) {
    std::vector<std::string> arguments = {"--files-from=/dev/zero"};
    if (*separator != '\0') arguments.push_back(separator);
    testing::ProgramResult result = RunWithin(arguments, folder.Path());
    EXPECT_EQ(result.signal, 0) << separator;
    EXPECT_EQ(result.exitCode, 2) << separator;
    EXPECT_EQ(result.errors, "tarvel-cli: '/dev/zero' is not a list of names\n" + TryHelp) << separator;
  }
}

// A line longer than any path is a usage error that names the line, read no further than that, in memory
// that does not grow with the line.
TEST(FilesFrom, ALineLongerThanAnyPathIsAUsageErrorThatNamesIt) {
  testing::TempFolder folder;
  testing::WriteFile(folder / "a.wav", MakeTrimmableWav(2, 10, 3));
  {
    // Let go of before the program starts, whose peak would count the memory that it is forked from.
    std::string list = "a.wav\n" + std::string(64 * 1024 * 1024, 'x') + "\n";
    testing::WriteFile(folder / "list", testing::Bytes(list.begin(), list.end()));
  }
  testing::ProgramResult result = RunWithin({"--files-from=list"}, folder.Path());
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.errors, "tarvel-cli: line 2 of 'list' is longer than 4096 bytes\n" + TryHelp);
  EXPECT_EQ(result.output, "");
#if TARVEL_PEAK_MEMORY_MEASURED
  EXPECT_LT(result.peakKiB, 16 * 1024);
#endif
  EXPECT_FALSE(testing::FileExists(folder / "_a.wav"));
}

// An endless stream of NUL bytes is an endless list of empty names: it ends at the limit of names, as an
// error, and never spins.
TEST(FilesFrom, EndlessEmptyNamesEndAtTheLimit) {
  std::signal(SIGPIPE, SIG_IGN);
  testing::TempFolder folder;
  std::string fifo = folder / "list";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    std::vector<char> zeros(1 << 16);
    while (fd >= 0 && ::write(fd, zeros.data(), zeros.size()) > 0) {
    }
    if (fd >= 0) ::close(fd);
  });
  testing::ProgramResult result = RunWithin({"-0", "--files-from=list"}, folder.Path());
  writer.join();
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.errors, "tarvel-cli: Cannot read file list (more than 100000000 names).\n");
}

TEST(FilesFrom, EmptyNamesAreSkipped) {
  testing::TempFolder folder;
  testing::WriteFile(folder / "a.wav", MakeTrimmableWav(2, 10, 3));
  testing::WriteFile(folder / "b.wav", MakeTrimmableWav(2, 10, 3));
  std::string list = std::string("a.wav\0\0b.wav\0", 13);
  testing::WriteFile(folder / "list", testing::Bytes(list.begin(), list.end()));
  testing::ProgramResult result = RunWithin({"-0", "--files-from=list"}, folder.Path());
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_TRUE(testing::FileExists(folder / "_a.wav"));
  EXPECT_TRUE(testing::FileExists(folder / "_b.wav"));
}

// A NUL byte in a list of lines names no file: most often the list's names end with NUL bytes and -0 was
// left out, where the first name alone would be converted. It is a usage error that names the line, and
// nothing is converted; with -0 the same list is a list of names.
TEST(FilesFrom, ANulByteInALineIsAUsageErrorThatNamesIt) {
  testing::TempFolder folder;
  testing::WriteFile(folder / "a.wav", MakeTrimmableWav(2, 10, 3));
  testing::WriteFile(folder / "b.wav", MakeTrimmableWav(2, 10, 3));
  std::string list = std::string("a.wav\nb.wav\0a.wav\n", 18);
  testing::WriteFile(folder / "list", testing::Bytes(list.begin(), list.end()));
  testing::ProgramResult lines = RunWithin({"--files-from=list"}, folder.Path());
  EXPECT_EQ(lines.exitCode, 2);
  EXPECT_EQ(lines.errors, "tarvel-cli: line 2 of 'list' holds a NUL byte (see -0)\n" + TryHelp);
  EXPECT_EQ(lines.output, "");
  EXPECT_FALSE(testing::FileExists(folder / "_a.wav"));
  EXPECT_FALSE(testing::FileExists(folder / "_b.wav"));

  testing::ProgramResult names = RunWithin({"-0", "--files-from=list"}, folder.Path());
  EXPECT_EQ(names.exitCode, 1);  // "a.wav\nb.wav" is no file
  EXPECT_NE(names.errors.find("Cannot open file a.wav\nb.wav"), std::string::npos) << names.errors;
}

// An exclusive lock that another program holds, on a file or on the folder of the results.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + path);
  }
  ~HeldLock() { Release(); }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

TEST(Refusals, ASourceThatAnotherProgramHoldsSaysSo) {
  testing::TempFolder folder;
  testing::WriteFile(folder / "b.wav", MakeTrimmableWav(2, 10, 3));
  HeldLock held(folder / "b.wav");
  testing::ProgramResult result = RunWithin({"b.wav"}, folder.Path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.errors, "tarvel-cli: Cannot open file b.wav (in use by another program).\n");
}

// A run that waits for another run's folder says so once, after a second, and goes on when it may.
TEST(Refusals, ARunThatWaitsForAnotherRunSaysSoOnce) {
  testing::TempFolder folder;
  testing::WriteFile(folder / "b.wav", MakeTrimmableWav(2, 10, 3));
  HeldLock held(folder.Path());
  testing::StartedProgram program(TARVEL_CLI, {"b.wav"},
                                  testing::ProgramSetting{folder.Path(), std::nullopt});
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // the wait that is to be told
  EXPECT_FALSE(program.HasEnded());
  held.Release();
  testing::ProgramResult result = program.Wait();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.errors, "tarvel-cli: waiting for another run in '.'\n");
  EXPECT_EQ(testing::ReadFile(folder / "_b.wav"), MakeTrimmableWav(0, 10, 0));
}

}  // namespace
}  // namespace tarvel
