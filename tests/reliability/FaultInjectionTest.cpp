#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BatchConversion.h"
#include "ProgramRun.h"
#include "Recording.h"
#include "ScriptedWindow.h"
#include "SmallFileSystem.h"
#include "TarvelError.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

using testing::Bytes;
using testing::EntryState;
using testing::FileHolding;
using testing::Recording;
using testing::StateOf;
using Lines = std::vector<std::string>;

// The batch that every fault strikes. The second recording is longer than the work buffer, so that a
// fault can strike in the middle of a block copy.
const std::vector<Recording> Recordings = {
    {"a.wav", 10, 300, 20},
    {"b.wav", 50, 400000, 100},
    {"c.wav", 7, 200, 9},
};
constexpr std::size_t FaultyFile = 1;

void Require(bool done, const std::string& what) {
  if (!done) throw std::runtime_error("cannot " + what);
}

void MakeFolderWithContent(const std::string& path) {
  Require(::mkdir(path.c_str(), 0755) == 0, "make folder " + path);
  testing::WriteFile(path + "/keep", {1, 2, 3});
}

// The room left on a full disk: less than the second recording's result needs.
constexpr std::uint64_t RoomLeftOnFullDisk = 64 * 1024;
constexpr std::uint64_t SmallDiskBytes = 16 * 1024 * 1024;

void Remove(const std::string& path) { Require(::unlink(path.c_str()) == 0, "remove " + path); }

std::string OutputName(const Recording& recording, bool createNewFiles) {
  return createNewFiles ? "_" + recording.name : recording.name;
}

class FaultFolder {
 protected:
  std::string PathOf(const Recording& recording) const { return folder / recording.name; }
  std::string OutputOf(const Recording& recording, bool createNewFiles) const {
    return folder / OutputName(recording, createNewFiles);
  }

  std::vector<std::string> WriteRecordings(const std::vector<Recording>& recordings) {
    std::vector<std::string> paths;
    for (const Recording& recording : recordings) {
      testing::WriteFile(PathOf(recording), recording.Original());
      paths.push_back(PathOf(recording));
    }
    return paths;
  }

  std::string ErrorOfBatch(testing::ScriptedWindow& window) {
    try {
      RunBatch(window);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "no error";
  }

  void ExpectConverted(const Recording& recording, bool createNewFiles) const {
    EXPECT_EQ(StateOf(OutputOf(recording, createNewFiles)), FileHolding(recording.Trimmed()))
        << recording.name;
    if (createNewFiles) {
      EXPECT_EQ(StateOf(PathOf(recording)), FileHolding(recording.Original())) << recording.name;
    }
  }

  void ExpectNoWorkingFileLeft() const {
    EXPECT_EQ(StateOf(folder / "TEMPWAV1.WAV"), EntryState{});
    EXPECT_EQ(StateOf(folder / "TEMPWAV2.WAV"), EntryState{});
  }

  // Puts the folder on a small file system of its own, which a fault can fill.
  bool MountSmallDisk() {
    disk.emplace(folder.Path(), SmallDiskBytes);
    return disk->Mounted();
  }

  testing::TempFolder folder;
  std::optional<testing::SmallFileSystem> disk;  // unmounted before the folder is removed
};

// A fault that strikes just before the second file of the batch and makes it end with an error.
struct Fault {
  const char* name;
  void (*inject)(const std::string& folder, const testing::SmallFileSystem* disk);
  std::string (*told)(const std::string& folder);
  bool needsNewFiles;  // it spoils the new file's name, which in replace mode is the source's
  bool needsSmallDisk = false;
  bool takesWorkingName = false;  // it puts a folder of its own at the working file's name
};

const Fault Faults[] = {
    {"DiskFullInWorkingFile1",
     [](const std::string&, const testing::SmallFileSystem* disk) { disk->Fill("filler", RoomLeftOnFullDisk); },
     [](const std::string& f) {
       return "Cannot write file " + f + "/TEMPWAV1.WAV (No space left on device)";
     },
     false, true},
    {"WorkingFile1TakenByFolder",
     [](const std::string& f, const testing::SmallFileSystem*) { MakeFolderWithContent(f + "/TEMPWAV1.WAV"); },
     [](const std::string& f) { return "Cannot create file " + f + "/TEMPWAV1.WAV"; }, false, false, true},
    {"OutputTakenByFolder",
     [](const std::string& f, const testing::SmallFileSystem*) { MakeFolderWithContent(f + "/_b.wav"); },
     [](const std::string& f) {
       return "Cannot rename file " + f + "/TEMPWAV1.WAV to " + f + "/_b.wav (Is a directory)";
     },
     true},
    {"SourceVanishes", [](const std::string& f, const testing::SmallFileSystem*) { Remove(f + "/b.wav"); },
     [](const std::string& f) { return "Cannot open file " + f + "/b.wav"; }, false},
    {"SourceReplacedByFolder",
     [](const std::string& f, const testing::SmallFileSystem*) {
       Remove(f + "/b.wav");
       MakeFolderWithContent(f + "/b.wav");
     },
     [](const std::string& f) { return "Cannot open file " + f + "/b.wav"; }, false},
};

struct FaultRun {
  Fault fault;
  bool createNewFiles;
  bool acceptAnyWav;
};

// Each fault in both placements, and once more with the any-WAV rules, which plan differently but write
// and place the result the same way.
std::vector<FaultRun> EveryFaultInEachMode() {
  std::vector<FaultRun> runs;
  for (const Fault& fault : Faults) {
    runs.push_back({fault, true, false});
    if (!fault.needsNewFiles) runs.push_back({fault, false, false});
    runs.push_back({fault, true, true});
  }
  return runs;
}

class FaultInjection : public FaultFolder, public ::testing::TestWithParam<FaultRun> {};

// The file in front of the fault is converted; the fault ends the batch with its error; every source and
// output name from the faulty file on holds exactly what it held when the fault struck, and no working
// file is left behind.
TEST_P(FaultInjection, EndsTheBatchAndLeavesEverythingAfterTheFaultAsItWas) {
  const FaultRun& run = GetParam();
  if (run.fault.needsSmallDisk && !MountSmallDisk()) GTEST_SKIP() << "a small file system needs root";
  testing::ScriptedWindow window;
  window.files = WriteRecordings(Recordings);
  window.createNewFiles = run.createNewFiles;
  window.acceptAnyWav = run.acceptAnyWav;
  std::map<std::string, EntryState> struck;
  window.onProgress = [&](int position) {
    if (position != ProgressPosition(FaultyFile, Recordings.size())) return;
    run.fault.inject(folder.Path(), disk ? &*disk : nullptr);
    for (std::size_t i = FaultyFile; i < Recordings.size(); ++i) {
      for (const std::string& path : {PathOf(Recordings[i]), OutputOf(Recordings[i], true)}) {
        struck[path] = StateOf(path);
      }
    }
  };

  EXPECT_EQ(ErrorOfBatch(window), run.fault.told(folder.Path()));
  EXPECT_EQ(window.log, Recordings[0].LogLines(OutputName(Recordings[0], run.createNewFiles)));
  EXPECT_EQ(window.events.back(),
            "progress " + std::to_string(ProgressPosition(FaultyFile, Recordings.size())));
  ExpectConverted(Recordings[0], run.createNewFiles);
  ASSERT_FALSE(struck.empty()) << "the fault never struck";
  for (const auto& [path, state] : struck) EXPECT_EQ(StateOf(path), state) << path;
  EXPECT_EQ(StateOf(PathOf(Recordings[2])), FileHolding(Recordings[2].Original()));
  if (!run.fault.takesWorkingName) {
    EXPECT_EQ(StateOf(folder / "TEMPWAV1.WAV"), EntryState{});
  }
  EXPECT_EQ(StateOf(folder / "TEMPWAV2.WAV"), EntryState{});
}

INSTANTIATE_TEST_SUITE_P(Batch, FaultInjection, ::testing::ValuesIn(EveryFaultInEachMode()),
                         [](const ::testing::TestParamInfo<FaultRun>& info) {
                           return std::string(info.param.fault.name) +
                                  (info.param.createNewFiles ? "_NewFiles" : "_Replace") +
                                  (info.param.acceptAnyWav ? "_AnyWav" : "");
                         });

// A source that changes between the files of a batch is taken as it is when its turn comes.
struct Replacement {
  const char* name;
  Bytes bytes;
  std::optional<Recording> recording;  // what it is, when it is a recording
  std::string rejection;               // why it is rejected, when it is not
};

std::vector<Replacement> Replacements() {
  Recording other{"b.wav", 3, 500, 4};
  return {
      {"ByAnotherRecording", other.Original(), other, ""},
      {"ByText", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'}, std::nullopt, "No \"RIFF\" identifier"},
      {"ByItsFirst30Bytes", testing::Slice(Recordings[1].Original(), 0, 30), std::nullopt,
       "Number of bytes/sample incorrect"},
  };
}

class ReplacedSource : public FaultFolder, public ::testing::TestWithParam<std::tuple<Replacement, bool>> {};

TEST_P(ReplacedSource, IsConvertedAsItIsWhenItsTurnComes) {
  const auto& [replacement, createNewFiles] = GetParam();
  testing::ScriptedWindow window;
  window.files = WriteRecordings(Recordings);
  window.createNewFiles = createNewFiles;
  window.onProgress = [&, &replacement = replacement](int position) {
    if (position == ProgressPosition(FaultyFile, Recordings.size())) {
      testing::WriteFile(PathOf(Recordings[FaultyFile]), replacement.bytes);
    }
  };

  BatchOutcome outcome = RunBatch(window);
  const Recording& b = Recordings[FaultyFile];
  Lines expected = Recordings[0].LogLines(OutputName(Recordings[0], createNewFiles));
  Lines bLines = replacement.recording
                     ? replacement.recording->LogLines(OutputName(b, createNewFiles))
                     : Lines{"'b.wav': " + replacement.rejection + " (Error removing leading silence)"};
  expected.insert(expected.end(), bLines.begin(), bLines.end());
  Lines cLines = Recordings[2].LogLines(OutputName(Recordings[2], createNewFiles));
  expected.insert(expected.end(), cLines.begin(), cLines.end());
  EXPECT_EQ(window.log, expected);
  EXPECT_EQ(outcome.rejected, replacement.recording ? 0 : 1);

  ExpectConverted(Recordings[0], createNewFiles);
  ExpectConverted(Recordings[2], createNewFiles);
  if (replacement.recording) {
    EXPECT_EQ(StateOf(OutputOf(b, createNewFiles)), FileHolding(replacement.recording->Trimmed()));
  } else {
    EXPECT_EQ(StateOf(PathOf(b)), FileHolding(replacement.bytes));
    EXPECT_EQ(StateOf(OutputOf(b, true)), EntryState{});
  }
  ExpectNoWorkingFileLeft();
}

INSTANTIATE_TEST_SUITE_P(Batch, ReplacedSource,
                         ::testing::Combine(::testing::ValuesIn(Replacements()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Replacement, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_NewFiles" : "_Replace");
                         });

class StaleWorkingFiles : public FaultFolder, public ::testing::TestWithParam<bool> {};

// A run that was killed leaves its working file behind; the next batch must not let its bytes leak into
// its results, though it is longer than its own working files.
TEST_P(StaleWorkingFiles, LeftByAKilledRunAreReplacedByTheNextBatch) {
  WriteRecordings(Recordings);
  testing::WriteFile(folder / "TEMPWAV1.WAV", Recordings[1].Original());

  bool createNewFiles = GetParam();
  testing::ScriptedWindow window;
  window.files = {{PathOf(Recordings[2]), PathOf(Recordings[0]), PathOf(Recordings[1])}};
  window.createNewFiles = createNewFiles;
  RunBatch(window);
  Lines expected;
  for (std::size_t i : {2, 0, 1}) {
    Lines lines = Recordings[i].LogLines(OutputName(Recordings[i], createNewFiles));
    expected.insert(expected.end(), lines.begin(), lines.end());
    ExpectConverted(Recordings[i], createNewFiles);
  }
  EXPECT_EQ(window.log, expected);
  ExpectNoWorkingFileLeft();
}

INSTANTIATE_TEST_SUITE_P(Batch, StaleWorkingFiles, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "NewFiles" : "Replace";
                         });

// A working file's name that leads to another file, by a hard link or a symbolic one, is never written
// through: the name is removed, and the file it led to stays as it was, while the batch converts.
struct ForeignLink {
  const char* name;
  int (*link)(const char* target, const char* path);
  const char* workFile;
};

const ForeignLink ForeignLinks[] = {
    {"HardLinkAsWorkingFile", ::link, "TEMPWAV1.WAV"},
    {"SymbolicLinkAsWorkingFile", ::symlink, "TEMPWAV1.WAV"},
};

class WorkingFileLink : public FaultFolder, public ::testing::TestWithParam<ForeignLink> {};

TEST_P(WorkingFileLink, ToAnotherRecordingIsRemovedAndThatRecordingStaysAsItWas) {
  const ForeignLink& link = GetParam();
  testing::ScriptedWindow window;
  std::vector<std::string> paths = WriteRecordings(Recordings);
  window.files = {{paths[0]}};
  ASSERT_EQ(link.link(paths[2].c_str(), (folder / link.workFile).c_str()), 0);

  EXPECT_EQ(ErrorOfBatch(window), "no error");
  EXPECT_EQ(window.log, Recordings[0].LogLines(OutputName(Recordings[0], true)));
  ExpectConverted(Recordings[0], true);
  for (const Recording& recording : Recordings) {
    EXPECT_EQ(StateOf(PathOf(recording)), FileHolding(recording.Original())) << recording.name;
  }
  EXPECT_EQ(StateOf(OutputOf(Recordings[2], true)), EntryState{});
  ExpectNoWorkingFileLeft();
}

INSTANTIATE_TEST_SUITE_P(Batch, WorkingFileLink, ::testing::ValuesIn(ForeignLinks),
                         [](const ::testing::TestParamInfo<ForeignLink>& info) { return info.param.name; });

// The reserved working-file name is never opened: whatever stands there, a link that leads nowhere, a
// folder or a link to another recording, the batch converts every file and leaves it as it was.
struct ReservedEntry {
  const char* name;
  void (*make)(const std::string& path, const std::string& recording);
};

const ReservedEntry ReservedEntries[] = {
    {"DanglingLink",
     [](const std::string& path, const std::string&) {
       Require(::symlink("no-such-file", path.c_str()) == 0, "link " + path);
     }},
    {"Folder", [](const std::string& path, const std::string&) { MakeFolderWithContent(path); }},
    {"HardLink",
     [](const std::string& path, const std::string& recording) {
       Require(::link(recording.c_str(), path.c_str()) == 0, "link " + path);
     }},
    {"SymbolicLink",
     [](const std::string& path, const std::string& recording) {
       Require(::symlink(recording.c_str(), path.c_str()) == 0, "link " + path);
     }},
};

class ReservedName : public FaultFolder, public ::testing::TestWithParam<std::tuple<ReservedEntry, bool>> {};

TEST_P(ReservedName, IsLeftAsItIsWhileTheBatchConvertsEveryFile) {
  const auto& [entry, createNewFiles] = GetParam();
  testing::ScriptedWindow window;
  window.files = WriteRecordings(Recordings);
  window.createNewFiles = createNewFiles;
  std::string reserved = folder / "TEMPWAV2.WAV";
  std::string other = folder / "other.wav";
  testing::WriteFile(other, Recordings[1].Original());
  entry.make(reserved, other);
  EntryState before = StateOf(reserved);

  EXPECT_EQ(ErrorOfBatch(window), "no error");
  Lines expected;
  for (const Recording& recording : Recordings) {
    Lines lines = recording.LogLines(OutputName(recording, createNewFiles));
    expected.insert(expected.end(), lines.begin(), lines.end());
    ExpectConverted(recording, createNewFiles);
  }
  EXPECT_EQ(window.log, expected);
  EXPECT_EQ(StateOf(reserved), before);
  EXPECT_EQ(StateOf(other), FileHolding(Recordings[1].Original()));
  EXPECT_EQ(StateOf(folder / "TEMPWAV1.WAV"), EntryState{});
}

INSTANTIATE_TEST_SUITE_P(Batch, ReservedName,
                         ::testing::Combine(::testing::ValuesIn(ReservedEntries), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<ReservedEntry, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_NewFiles" : "_Replace");
                         });

// The batch reads "Create new files" after the passes of a file, while the result waits under the second
// working file's name: there another run's batch starts in the same folder, and gets as far as its own
// result before it stops.
// A front end that starts another run on a thread of its own when the batch logs its first line, while
// the conversion still holds its folder, and looks at what that run has done before it lets the batch go on.
class WindowWithAnotherRun : public testing::ScriptedWindow {
 public:
  void AddToLog(const std::string& line) override {
    if (anotherRun) std::exchange(anotherRun, nullptr)();
    ScriptedWindow::AddToLog(line);
  }

  std::function<void()> anotherRun;
};

class AnotherRun : public FaultFolder, public ::testing::TestWithParam<bool> {};

TEST_P(AnotherRun, InTheSameFolderWaitsForTheFolderAndThenConverts) {
  bool createNewFiles = GetParam();
  std::vector<std::string> paths = WriteRecordings(Recordings);
  WindowWithAnotherRun window;
  window.files = {{paths[0]}};
  window.createNewFiles = createNewFiles;
  testing::ScriptedWindow other;
  other.files = {{paths[2]}};
  other.createNewFiles = createNewFiles;
  std::string otherError;
  std::thread otherThread;
  EntryState otherOutputWhileHeld;
  window.anotherRun = [&] {
    otherThread = std::thread([&] { otherError = ErrorOfBatch(other); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time enough to reach the folder
    otherOutputWhileHeld = StateOf(OutputOf(Recordings[2], true));
  };

  EXPECT_EQ(ErrorOfBatch(window), "no error");
  otherThread.join();
  EXPECT_EQ(otherError, "no error");
  EXPECT_EQ(otherOutputWhileHeld, EntryState{});
  EXPECT_EQ(window.log, Recordings[0].LogLines(OutputName(Recordings[0], createNewFiles)));
  EXPECT_EQ(other.log, Recordings[2].LogLines(OutputName(Recordings[2], createNewFiles)));
  ExpectConverted(Recordings[0], createNewFiles);
  ExpectConverted(Recordings[2], createNewFiles);
  ExpectNoWorkingFileLeft();
}

INSTANTIATE_TEST_SUITE_P(Batch, AnotherRun, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "NewFiles" : "Replace";
                         });

// The disk fills (a file size limit) while tarvel-cli writes a working file. The limit holds for the files
// that capture its output too, so it leaves room for its messages.
struct SizeLimit {
  const char* name;
  std::uint64_t bytes;
  std::size_t failingFile;
};

const SizeLimit SizeLimits[] = {
    {"InsideTheFirstFile", 100, 0},
    {"InsideTheSecondFilesData", 800000, 1},
};

class FileSizeLimit : public FaultFolder, public ::testing::TestWithParam<std::tuple<SizeLimit, bool>> {};

TEST_P(FileSizeLimit, EndsTheRunWithAWriteErrorAndLeavesTheSourcesAsTheyWere) {
  const auto& [limit, createNewFiles] = GetParam();
  WriteRecordings(Recordings);
  std::vector<std::string> arguments;
  if (!createNewFiles) arguments.push_back("--replace");
  for (const Recording& recording : Recordings) arguments.push_back(recording.name);

  testing::ProgramResult result =
      testing::RunProgram(TARVEL_CLI, arguments, testing::ProgramSetting{folder.Path(), limit.bytes});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.errors, "tarvel-cli: Cannot write file TEMPWAV1.WAV (File too large).\n");
  std::string told;
  for (std::size_t i = 0; i < limit.failingFile; ++i) {
    for (const std::string& line : Recordings[i].LogLines(OutputName(Recordings[i], createNewFiles)))
      told += line + "\n";
    ExpectConverted(Recordings[i], createNewFiles);
  }
  EXPECT_EQ(result.output, told);
  for (std::size_t i = limit.failingFile; i < Recordings.size(); ++i) {
    EXPECT_EQ(StateOf(PathOf(Recordings[i])), FileHolding(Recordings[i].Original())) << Recordings[i].name;
    EXPECT_EQ(StateOf(OutputOf(Recordings[i], true)), EntryState{}) << Recordings[i].name;
  }
  ExpectNoWorkingFileLeft();
}

INSTANTIATE_TEST_SUITE_P(Cli, FileSizeLimit,
                         ::testing::Combine(::testing::ValuesIn(SizeLimits), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<SizeLimit, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_NewFiles" : "_Replace");
                         });

}  // namespace
}  // namespace tarvel
