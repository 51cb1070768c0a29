#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BatchConversion.h"
#include "HostileUser.h"
#include "ProgramRun.h"
#include "Recording.h"
#include "ScriptedWindow.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

using testing::EntryState;
using testing::FileHolding;
using testing::Recording;
using testing::StateOf;

const Recording A{"a.wav", 10, 300, 20};
const Recording B{"b.wav", 30, 200, 5};
const Recording Victim{"b.wav", 3, 100, 4};

// What every name below a folder holds, links not followed, so that any byte written there shows.
std::map<std::string, EntryState> TreeState(const std::string& folder) {
  std::map<std::string, EntryState> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    tree[entry.path().string()] = StateOf(entry.path().string());
  }
  return tree;
}

// Runs the program, and kills it if it has not ended within the time a hang would take.
testing::ProgramResult RunWithin(const std::vector<std::string>& arguments, std::chrono::seconds limit) {
  testing::StartedProgram program(TARVEL_CLI, arguments);
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!program.HasEnded() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!program.HasEnded()) program.Kill();
  return program.Wait();
}

// A shared sticky folder, as /tmp is, where a hostile user puts what they like, beside the folders of
// other users: a victim's recordings, a private folder, and a device that is watched for every open.
class SharedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hostile.Exists()) GTEST_SKIP() << "making a user needs root";
    ASSERT_EQ(::chmod(root.Path().c_str(), 0755), 0);
    for (const auto& [folder, mode] : {std::pair{shared, 01777}, {victim, 0755}, {privateFolder, 0700}}) {
      ASSERT_EQ(::mkdir(folder.c_str(), static_cast<mode_t>(mode)), 0);
      ASSERT_EQ(::chmod(folder.c_str(), static_cast<mode_t>(mode)), 0);
    }
    testing::WriteFile(victim + "/b.wav", Victim.Original());
    testing::WriteFile(victim + "/notes", {1, 2, 3});
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);  // as /dev/null
    watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, device.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY), 0);
    victimBefore = TreeState(victim);
  }

  void TearDown() override {
    if (watch >= 0) ::close(watch);
  }

  bool Plant(const std::function<bool()>& deed) const { return hostile.Do(deed); }

  void ExpectNothingOutsideTouched() {
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the device was opened";
    EXPECT_EQ(TreeState(victim), victimBefore);
    EXPECT_TRUE(std::filesystem::is_empty(privateFolder));
  }

  testing::HostileUser hostile;
  testing::TempFolder root;
  std::string shared = root / "shared";
  std::string victim = root / "victim";
  std::string privateFolder = root / "private";
  std::string device = root / "device";
  int watch = -1;
  std::map<std::string, EntryState> victimBefore;
};

class PlantedName : public SharedFolder, public ::testing::WithParamInterface<bool> {};

// Whatever stands at the working file's name, nothing is opened through it: the name is removed, the
// result is made, and nothing outside the shared folder is touched.
TEST_P(PlantedName, AtTheWorkingFileIsRemovedAndNothingIsWrittenThroughIt) {
  bool createNewFiles = GetParam();
  const std::string workFile = shared + "/TEMPWAV1.WAV";
  const std::vector<std::pair<const char*, std::function<bool()>>> plants = {
      {"a link to a device", [&] { return ::symlink(device.c_str(), workFile.c_str()) == 0; }},
      {"a link into a private folder",
       [&] { return ::symlink((privateFolder + "/made").c_str(), workFile.c_str()) == 0; }},
      {"a link to another user's recording",
       [&] { return ::symlink((victim + "/b.wav").c_str(), workFile.c_str()) == 0; }},
      {"a FIFO", [&] { return ::mkfifo(workFile.c_str(), 0666) == 0; }},
      {"a file of its own", [&] {
         testing::WriteFile(workFile, {9, 9, 9});
         return true;
       }},
  };
  for (const auto& [what, plant] : plants) {
    SCOPED_TRACE(what);
    testing::WriteFile(shared + "/a.wav", A.Original());
    ASSERT_TRUE(Plant(plant));
    std::vector<std::string> arguments = {shared + "/a.wav"};
    if (!createNewFiles) arguments.insert(arguments.begin(), "-r");
    testing::ProgramResult result = RunWithin(arguments, std::chrono::seconds(20));
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::string output = createNewFiles ? "_a.wav" : "a.wav";
    EXPECT_EQ(StateOf(shared + "/" + output), FileHolding(A.Trimmed()));
    EXPECT_EQ(StateOf(workFile), EntryState{});
    ExpectNothingOutsideTouched();
    std::filesystem::remove(shared + "/_a.wav");
  }
}

INSTANTIATE_TEST_SUITE_P(Cli, PlantedName, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "NewFiles" : "Replace";
});

// A link that the hostile user put where a folder of the output tree goes is never followed: the file whose
// result would go there is rejected, and the others are converted.
TEST_F(SharedFolder, OutputFolderThatIsALinkRejectsItsFiles) {
  std::string source = root / "src";
  ASSERT_EQ(::mkdir(source.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((source + "/sub").c_str(), 0755), 0);
  testing::WriteFile(source + "/a.wav", A.Original());
  testing::WriteFile(source + "/sub/b.wav", B.Original());
  std::string output = shared + "/out";
  ASSERT_TRUE(Plant([&] {
    return ::mkdir(output.c_str(), 0777) == 0 && ::chmod(output.c_str(), 0777) == 0 &&
           ::symlink(victim.c_str(), (output + "/sub").c_str()) == 0;
  }));

  testing::ProgramResult result = RunWithin({"-R", "-o", output, source}, std::chrono::seconds(20));
  EXPECT_EQ(result.exitCode, 3) << result.errors;
  // A walk's log lines name the path of each file.
  std::string a = source + "/a.wav";
  std::string expected = "'" + a + "': Stereo samples removed: 10 (leading), 20 (trailing)\n'" + a +
                         "': New file is '" + output + "/a.wav'\n'" + source + "/sub/b.wav': Output folder '" +
                         output + "/sub' is a link\n";
  EXPECT_EQ(result.output, expected);
  EXPECT_EQ(StateOf(output + "/a.wav"), FileHolding(A.Trimmed()));
  EXPECT_EQ(StateOf(output + "/sub"), (EntryState{EntryState::Kind::Link, testing::Bytes(victim.begin(), victim.end())}));
  ExpectNothingOutsideTouched();
}

// A FIFO where a recording is named is refused before anything is read, and nothing waits for a writer.
TEST_F(SharedFolder, FifoNamedAsASourceIsRefusedWithoutWaiting) {
  std::string fifo = shared + "/p.wav";
  ASSERT_TRUE(Plant([&] { return ::mkfifo(fifo.c_str(), 0666) == 0; }));
  testing::ProgramResult result = RunWithin({fifo}, std::chrono::seconds(20));
  EXPECT_EQ(result.signal, 0) << "it hung";
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.errors, "tarvel-cli: Cannot open file " + fifo + " (not a regular file).\n");
  ExpectNothingOutsideTouched();
}

// A folder of the source tree that the hostile user swaps for a link to the victim's folder while a batch
// replaces the files of the tree is never entered: the victim's file of the same name stays as it was.
TEST_F(SharedFolder, SourceFolderSwappedForALinkDuringTheBatchIsNeverEntered) {
  std::string source = shared + "/src";
  ASSERT_EQ(::mkdir(source.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(source.c_str(), 01777), 0);
  testing::WriteFile(source + "/a.wav", A.Original());
  std::string sub = source + "/sub";
  ASSERT_TRUE(Plant([&] { return ::mkdir(sub.c_str(), 0777) == 0 && ::chmod(sub.c_str(), 0777) == 0; }));
  testing::WriteFile(sub + "/b.wav", B.Original());

  testing::ScriptedWindow window;
  window.files = {{source}};
  window.createNewFiles = false;
  bool swapped = false;
  window.onProgress = [&](int position) {
    if (position != ProgressPosition(1, 2)) return;
    swapped = Plant([&] {
      return ::rename(sub.c_str(), (sub + ".old").c_str()) == 0 && ::symlink(victim.c_str(), sub.c_str()) == 0;
    });
  };
  BatchOutcome outcome = RunBatch(window);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(outcome.converted, 1);
  EXPECT_EQ(outcome.rejected, 1);
  std::vector<std::string> expected = A.LogLines("a.wav");
  expected.push_back("'b.wav': Folder '" + sub + "' is a link");
  EXPECT_EQ(window.log, expected);
  EXPECT_EQ(StateOf(source + "/a.wav"), FileHolding(A.Trimmed()));
  EXPECT_EQ(StateOf(sub + ".old/b.wav"), FileHolding(B.Original()));
  ExpectNothingOutsideTouched();
}

}  // namespace
}  // namespace tarvel
