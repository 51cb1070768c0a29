#include "BatchConversion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "FlacCrc.h"
#include "FlacStream.h"
#include "ProgramRun.h"
#include "ScriptedWindow.h"
#include "SmallFileSystem.h"
#include "TarvelError.h"
#include "TempFolder.h"
#include "WavFixture.h"
#include "WavLayout.h"

namespace tarvel {
namespace {

using testing::Bytes;
using testing::FileExists;
using testing::ReadFile;
using testing::WriteFile;
using Lines = std::vector<std::string>;

// The trimmed form of MakeTrimmableWav(lead, loud, tail): the loud frames under a header of true sizes.
Bytes Trimmed(std::size_t loud) { return testing::MakeTrimmableWav(0, loud, 0); }

class BatchConversion : public ::testing::Test {
 protected:
  std::string Add(const std::string& name, const Bytes& bytes) {
    std::string path = folder / name;
    WriteFile(path, bytes);
    return path;
  }

  std::string ErrorOfBatch() {
    try {
      RunBatch(window);
    } catch (const TarvelError& error) {
      return error.what();
    }
    return "no error";
  }

  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempFolder folder;
  testing::ScriptedWindow window;
};

TEST_F(BatchConversion, CancellingTheChoiceDoesNothing) {
  window.files = std::nullopt;
  BatchOutcome outcome = RunBatch(window);
  EXPECT_TRUE(window.events.empty());
  EXPECT_EQ(outcome.converted + outcome.rejected, 0);
}

TEST_F(BatchConversion, TrimsEachFileIntoANewFileBesideIt) {
  std::string take = Add("take1.wav", testing::MakeTrimmableWav(1200, 50, 300));
  window.files = {{take}};
  BatchOutcome outcome = RunBatch(window);
  EXPECT_EQ(outcome.converted, 1);
  EXPECT_EQ(window.events, (Lines{"show", "progress 100",
                                  "'take1.wav': Stereo samples removed: 1200 (leading), 300 (trailing)",
                                  "'take1.wav': New file is '_take1.wav'", "repaint", "hide"}));
  EXPECT_EQ(ReadFile(folder / "_take1.wav"), Trimmed(50));
  EXPECT_EQ(ReadFile(take), testing::MakeTrimmableWav(1200, 50, 300));
  EXPECT_EQ(FolderEntries(), (Lines{"_take1.wav", "take1.wav"}));  // no working file is left behind
}

TEST_F(BatchConversion, MovesTheProgressBeforeEachFile) {
  std::vector<std::string> files;
  for (const char* name : {"a.wav", "b.wav", "c.wav"})
    files.push_back(Add(name, testing::MakeTrimmableWav(1, 1, 1)));
  window.files = files;
  RunBatch(window);
  Lines progress;
  for (const std::string& event : window.events) {
    if (event.rfind("progress", 0) == 0 || event == "show" || event == "hide" ||
        event.find("New file") != std::string::npos) {
      progress.push_back(event);
    }
  }
  EXPECT_EQ(progress, (Lines{"show", "progress 33", "'a.wav': New file is '_a.wav'", "progress 66",
                             "'b.wav': New file is '_b.wav'", "progress 100", "'c.wav': New file is '_c.wav'",
                             "hide"}));
}

TEST(ProgressPosition, IsTheWholePercentRoundedDown) {
  std::vector<int> seven;
  for (std::size_t i = 0; i < 7; ++i) seven.push_back(ProgressPosition(i, 7));
  EXPECT_EQ(seven, (std::vector<int>{14, 28, 42, 57, 71, 85, 100}));
  EXPECT_EQ(ProgressPosition(28, 100), 29);
  EXPECT_EQ(ProgressPosition(52, 100), 53);
  EXPECT_EQ(ProgressPosition(56, 100), 57);
  EXPECT_EQ(ProgressPosition(57, 100), 58);
  EXPECT_EQ(ProgressPosition(99, 100), 100);
  EXPECT_EQ(ProgressPosition(0, 3), 33);
  EXPECT_EQ(ProgressPosition(0, 1000), 0);
}

TEST_F(BatchConversion, ReadsTheThresholdBeforeEachFile) {
  Bytes quiet = testing::CanonicalHeader(8);
  testing::AppendFrames(quiet, {{50, -50}, {50, 50}});
  window.files = {{Add("a.wav", quiet), Add("b.wav", quiet)}};
  window.thresholds = {0, 50};
  RunBatch(window);
  EXPECT_EQ(
      window.log,
      (Lines{"'a.wav': Stereo samples removed: 0 (leading), 0 (trailing)", "'a.wav': New file is '_a.wav'",
             "'b.wav': Stereo samples removed: 2 (leading), 0 (trailing)", "'b.wav': New file is '_b.wav'"}));
}

TEST_F(BatchConversion, NamesOutputsWithAnUnderscoreAndReplacesAnOldOne) {
  std::string under = Add("_take.wav", testing::MakeTrimmableWav(3, 4, 5));
  WriteFile(folder / "__take.wav", {1, 2, 3});
  window.files = {{under}};
  RunBatch(window);
  EXPECT_EQ(window.log.back(), "'_take.wav': New file is '__take.wav'");
  EXPECT_EQ(ReadFile(folder / "__take.wav"), Trimmed(4));
}

TEST_F(BatchConversion, ReplacesTheSourceWhenNewFilesAreNotWanted) {
  std::string take = Add("take.wav", testing::MakeTrimmableWav(3, 4, 5));
  ASSERT_EQ(::chmod(take.c_str(), 0640), 0);
  window.files = {{take}};
  window.createNewFiles = false;
  RunBatch(window);
  EXPECT_EQ(window.log, (Lines{"'take.wav': Stereo samples removed: 3 (leading), 5 (trailing)",
                               "'take.wav': New file is 'take.wav'"}));
  EXPECT_EQ(ReadFile(take), Trimmed(4));
  struct stat status {};
  ASSERT_EQ(::stat(take.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(FolderEntries(), (Lines{"take.wav"}));
}

TEST_F(BatchConversion, ARejectedFileCostsOneLineAndTheBatchGoesOn) {
  Bytes mono = testing::MakeTrimmableWav(1, 1, 1);
  mono[22] = 1;
  window.files = {{Add("a.wav", testing::MakeTrimmableWav(1, 2, 3)), Add("mono.wav", mono),
                   Add("c.wav", testing::MakeTrimmableWav(4, 5, 6))}};
  BatchOutcome outcome = RunBatch(window);
  EXPECT_EQ(outcome.converted, 2);
  EXPECT_EQ(outcome.rejected, 1);
  EXPECT_EQ(
      window.log,
      (Lines{"'a.wav': Stereo samples removed: 1 (leading), 3 (trailing)", "'a.wav': New file is '_a.wav'",
             "'mono.wav': Not stereo format (Error removing leading silence)",
             "'c.wav': Stereo samples removed: 4 (leading), 6 (trailing)", "'c.wav': New file is '_c.wav'"}));
  EXPECT_EQ(FolderEntries(), (Lines{"_a.wav", "_c.wav", "a.wav", "c.wav", "mono.wav"}));
  EXPECT_EQ(ReadFile(folder / "mono.wav"), mono);
}

TEST_F(BatchConversion, AnAllSilentSourceBecomesTheHeaderAlone) {
  window.files = {{Add("quiet.wav", testing::MakeTrimmableWav(777, 0, 0))}};
  RunBatch(window);
  EXPECT_EQ(window.log.front(), "'quiet.wav': Stereo samples removed: 777 (leading), 0 (trailing)");
  Bytes output = ReadFile(folder / "_quiet.wav");
  EXPECT_EQ(output, testing::CanonicalHeader(0));
  EXPECT_EQ(testing::FieldAt(output, RiffSizeOffset), 36u);
}

TEST_F(BatchConversion, ASourceThatCannotBeOpenedEndsTheBatch) {
  Bytes later = testing::MakeTrimmableWav(1, 1, 1);
  std::string first = Add("first.wav", testing::MakeTrimmableWav(1, 1, 1));
  std::string missing = folder / "missing.wav";
  std::string last = Add("last.wav", later);
  window.files = {{first, missing, last}};
  EXPECT_EQ(ErrorOfBatch(), "Cannot open file " + missing);
  EXPECT_EQ(window.events.back(), "progress 66");  // the bar stays where it was
  EXPECT_TRUE(FileExists(folder / "_first.wav"));
  EXPECT_FALSE(FileExists(folder / "_last.wav"));
  EXPECT_EQ(ReadFile(last), later);
}

// Working files and outputs lie beside each source, whatever the current folder.
TEST_F(BatchConversion, WorksInTheFolderOfEachSource) {
  testing::TempFolder other;
  testing::TempFolder current;
  std::string here = Add("here.wav", testing::MakeTrimmableWav(1, 2, 3));
  std::string there = other / "there.wav";
  WriteFile(there, testing::MakeTrimmableWav(2, 3, 4));
  std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(current.Path());
  window.files = {{here, there}};
  RunBatch(window);
  std::string after = std::filesystem::current_path();
  std::filesystem::current_path(previous);
  EXPECT_EQ(after, current.Path());
  EXPECT_EQ(ReadFile(folder / "_here.wav"), Trimmed(2));
  EXPECT_EQ(ReadFile(other / "_there.wav"), Trimmed(3));
  EXPECT_TRUE(std::filesystem::is_empty(current.Path()));
}

TEST_F(BatchConversion, AcceptsARelativePathInTheCurrentFolder) {
  Add("take.wav", testing::MakeTrimmableWav(1, 2, 3));
  std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  window.files = {{"take.wav"}};
  RunBatch(window);
  std::filesystem::current_path(previous);
  EXPECT_EQ(ReadFile(folder / "_take.wav"), Trimmed(2));
  EXPECT_EQ(FolderEntries(), (Lines{"_take.wav", "take.wav"}));
}

// A failed rename is reported, not logged as a success; the result stays a working file.
TEST_F(BatchConversion, AFailedRenameEndsTheBatchAndNamesBothFiles) {
  Bytes original = testing::MakeTrimmableWav(1, 2, 3);
  std::string take = Add("take.wav", original);
  ASSERT_EQ(::mkdir((folder / "_take.wav").c_str(), 0755), 0);
  WriteFile(folder / "_take.wav/keep", {1});
  window.files = {{take}};
  std::string error = ErrorOfBatch();
  EXPECT_EQ(
      error.rfind("Cannot rename file " + folder / "TEMPWAV1.WAV" + " to " + folder / "_take.wav" + " (", 0),
      0u)
      << error;
  EXPECT_TRUE(window.log.empty());
  EXPECT_EQ(ReadFile(take), original);
}

// A source that is a working file of its folder is refused before anything is written, also when it
// follows another file of that folder.
TEST_F(BatchConversion, RefusesASourceThatIsAWorkingFile) {
  Bytes original = testing::MakeTrimmableWav(1, 2, 3);
  std::string first = Add("first.wav", original);
  std::string named = Add("TEMPWAV2.WAV", original);
  std::string linked = folder / "link.wav";
  ASSERT_EQ(::symlink("TEMPWAV2.WAV", linked.c_str()), 0);
  for (const std::string& source : {named, linked}) {
    SCOPED_TRACE(source);
    window.files = {{first, source}};
    window.createNewFiles = false;
    EXPECT_EQ(ErrorOfBatch(), "Cannot create file " + folder / "TEMPWAV2.WAV");
    EXPECT_EQ(ReadFile(first), Trimmed(2));
    EXPECT_EQ(ReadFile(named), original);
    EXPECT_EQ(FolderEntries(), (Lines{"TEMPWAV2.WAV", "first.wav", "link.wav"}));
  }
}

// A stale working file is replaced, so none of its bytes leak into a result. The reserved name is never
// written: a file there is left as it is.
TEST_F(BatchConversion, ReplacesAStaleWorkingFileAndLeavesTheReservedNameAlone) {
  WriteFile(folder / "TEMPWAV1.WAV", Bytes(5000, 0x11));
  WriteFile(folder / "TEMPWAV2.WAV", Bytes(7000, 0x22));
  window.files = {{Add("take.wav", testing::MakeTrimmableWav(1, 2, 3))}};
  RunBatch(window);
  EXPECT_EQ(ReadFile(folder / "_take.wav"), Trimmed(2));
  EXPECT_EQ(ReadFile(folder / "TEMPWAV2.WAV"), Bytes(7000, 0x22));
  EXPECT_EQ(FolderEntries(), (Lines{"TEMPWAV2.WAV", "_take.wav", "take.wav"}));
}

class DryRun : public BatchConversion, public ::testing::WithParamInterface<bool> {};

// A dry run plans every file as a conversion would and logs the same lines, but for the name of the file
// it would make; it leaves the folder exactly as it was.
TEST_P(DryRun, LogsWhatAConversionWouldDoAndWritesNothing) {
  bool createNewFiles = GetParam();
  std::string good = Add("good.wav", testing::MakeTrimmableWav(4, 5, 6));
  Bytes mono = testing::MakeTrimmableWav(1, 1, 1);
  mono[22] = 1;
  std::string rejected = Add("mono.wav", mono);
  std::string silent = Add("silent.wav", testing::MakeTrimmableWav(7, 0, 0));
  Add("_good.wav", {1, 2, 3});
  std::map<std::string, Bytes> before;
  for (const std::string& name : FolderEntries()) before[name] = ReadFile(folder / name);
  window.files = {{good, rejected, silent}};
  window.createNewFiles = createNewFiles;

  BatchOutcome outcome = RunBatch(window, BatchOptions{.dryRun = true});
  std::string prefix = createNewFiles ? "_" : "";
  EXPECT_EQ(window.log, (Lines{"'good.wav': Stereo samples removed: 4 (leading), 6 (trailing)",
                               "'good.wav': New file would be '" + prefix + "good.wav'",
                               "'mono.wav': Not stereo format (Error removing leading silence)",
                               "'silent.wav': Stereo samples removed: 7 (leading), 0 (trailing)",
                               "'silent.wav': New file would be '" + prefix + "silent.wav'"}));
  EXPECT_EQ(outcome.converted, 2);
  EXPECT_EQ(outcome.rejected, 1);
  std::map<std::string, Bytes> after;
  for (const std::string& name : FolderEntries()) after[name] = ReadFile(folder / name);
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Batch, DryRun, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "NewFiles" : "Replace";
});

// The choice of rules is read before each file, as the threshold is.
// A FLAC stream of `samples` 8-bit mono samples, all loud, written by flac in frames of 4096, whose frame
// `broken` is made undecodable, its CRCs made right again: its first subframe takes a reserved type.
Bytes FlacWithUndecodableFrame(std::uint64_t samples, std::uint64_t broken) {
  testing::TempFolder folder;
  testing::WriteFile(folder / "loud.raw", Bytes(samples, 0x41));
  testing::ProgramResult encoded =
      testing::RunProgram("/usr/bin/flac", {"-s", "-f", "--force-raw-format", "--endian=little",
                                            "--sign=signed", "--channels=1", "--bps=8", "--sample-rate=8000",
                                            "-b", "4096", "-o", folder / "loud.flac", folder / "loud.raw"});
  EXPECT_EQ(encoded.exitCode, 0) << encoded.errors;
  Bytes stream = ReadFile(folder / "loud.flac");
  // Frame headers are found where they parse, carry the frame's number and follow the stream's first.
  auto frameAt = [&](std::uint64_t number) -> std::size_t {
    for (std::size_t at = 0; at + 1 < stream.size(); ++at) {
      FlacFrameHeader header;
      if (stream[at] == 0xFF && ParseFlacFrameHeader(stream.data() + at, stream.size() - at, header) &&
          header.number == number && header.blockSize == 4096) {
        return at;
      }
    }
    ADD_FAILURE() << "no frame " << number;
    return 0;
  };
  std::size_t from = frameAt(broken);
  std::size_t to = frameAt(broken + 1);
  FlacFrameHeader header;
  ParseFlacFrameHeader(stream.data() + from, to - from, header);
  stream[from + header.length] = 0x04;  // subframe type 000010, reserved
  std::uint16_t crc = FlacCrc16(stream.data() + from, to - from - FlacFrameFooterSize);
  stream[to - 2] = static_cast<std::uint8_t>(crc >> 8);
  stream[to - 1] = static_cast<std::uint8_t>(crc);
  return stream;
}

// The scans read only the frames at both ends, so that a frame in the middle which passes its CRCs but does
// not decode is found only by the copy's MD5 of the kept audio: the file is then rejected as damaged, its
// working file removed and nothing written, and the batch goes on.
TEST_F(BatchConversion, AFlacFrameFoundUndecodableByTheCopyRejectsOnlyItsFile) {
  Bytes flac = FlacWithUndecodableFrame(2000000, 244);
  window.acceptAnyWav = true;
  window.files = {{Add("bad.flac", flac), Add("c.wav", testing::MakeTrimmableWav(4, 5, 6))}};
  BatchOutcome outcome = RunBatch(window);
  EXPECT_EQ(outcome.converted, 1);
  EXPECT_EQ(outcome.rejected, 1);
  EXPECT_EQ(window.log, (Lines{"'bad.flac': Damaged FLAC stream (Error removing leading silence)",
                               "'c.wav': Stereo samples removed: 4 (leading), 6 (trailing)",
                               "'c.wav': New file is '_c.wav'"}));
  EXPECT_EQ(FolderEntries(), (Lines{"_c.wav", "bad.flac", "c.wav"}));
  EXPECT_EQ(ReadFile(folder / "bad.flac"), flac);
}

class RulesWindow : public testing::ScriptedWindow {
 public:
  bool ReadAcceptAnyWav() override { return rules.at(rulesRead++); }

  std::vector<bool> rules;
  std::size_t rulesRead = 0;
};

TEST(AnyWavBatch, ReadsTheRulesBeforeEachFileAndCountsFramesOfOtherThanTwoChannels) {
  testing::TempFolder folder;
  Bytes mono = testing::CanonicalHeader(16);
  mono[22] = 1;                                                   // one channel
  mono[32] = 2;                                                   // two bytes a frame
  testing::AppendFrames(mono, {{0, 0}, {9, 0}, {0, 9}, {0, 0}});  // eight mono frames: 0 0 9 0 0 9 0 0
  std::vector<std::string> paths;
  for (const char* name : {"a.wav", "b.wav"}) {
    testing::WriteFile(folder / name, mono);
    paths.push_back(folder / name);
  }
  RulesWindow window;
  window.files = paths;
  window.rules = {false, true};
  RunBatch(window);
  EXPECT_EQ(window.log,
            (Lines{"'a.wav': Not stereo format (Error removing leading silence)",
                   "'b.wav': Frames removed: 2 (leading), 2 (trailing)", "'b.wav': New file is '_b.wav'"}));
  EXPECT_EQ(window.rulesRead, 2u);
  Bytes expected = testing::CanonicalHeader(8);
  expected[22] = 1;
  expected[32] = 2;
  testing::AppendFrames(expected, {{9, 0}, {0, 9}});  // the mono frames 9, 0, 0, 9
  EXPECT_EQ(ReadFile(folder / "_b.wav"), expected);
}

// Two recordings of distinct sound, and what a batch may make of them.
const Bytes First = testing::MakeTrimmableWav(3, 4, 2);
const Bytes Second = testing::MakeTrimmableWav(1, 6, 5);

// A batch whose result of one file would be written over another of its files: `files` are named in the
// folder, which holds the `sources` (name and bytes) and `links` (name and target); afterwards each name
// of `expected` holds those bytes, "" for a name that must stay absent.
struct OtherFileCase {
  const char* name;
  std::vector<std::pair<std::string, Bytes>> sources;
  std::vector<std::pair<std::string, std::string>> links;
  std::vector<std::string> files;
  std::string outputFolder;
  Lines log;
  std::vector<std::pair<std::string, Bytes>> expected;
};

void PrintTo(const OtherFileCase& other, std::ostream* out) { *out << other.name; }

const OtherFileCase OtherFileCases[] = {
    {"ResultNamedAfterIt",
     {{"a.wav", First}, {"_a.wav", Second}},
     {},
     {"a.wav", "_a.wav"},
     "",
     {"'a.wav': Output '_a.wav' is another file of this batch",
      "'_a.wav': Stereo samples removed: 1 (leading), 5 (trailing)", "'_a.wav': New file is '__a.wav'"},
     {{"a.wav", First}, {"_a.wav", Second}, {"__a.wav", Trimmed(6)}}},
    {"ResultNamedBeforeIt",
     {{"a.wav", First}, {"_a.wav", Second}},
     {},
     {"_a.wav", "a.wav"},
     "",
     {"'_a.wav': Stereo samples removed: 1 (leading), 5 (trailing)", "'_a.wav': New file is '__a.wav'",
      "'a.wav': Output '_a.wav' is another file of this batch"},
     {{"a.wav", First}, {"_a.wav", Second}, {"__a.wav", Trimmed(6)}}},
    {"ResultThatALinkOfTheBatchLeadsTo",
     {{"a.wav", First}, {"_a.wav", Second}},
     {{"b.wav", "_a.wav"}},
     {"a.wav", "b.wav"},
     "",
     {"'a.wav': Output '_a.wav' is another file of this batch",
      "'b.wav': Stereo samples removed: 1 (leading), 5 (trailing)", "'b.wav': New file is '_b.wav'"},
     {{"a.wav", First}, {"_a.wav", Second}, {"_b.wav", Trimmed(6)}}},
    {"ResultNotThereYet",
     {{"a.wav", First}},
     {},
     {"a.wav", "_a.wav"},
     "",
     {"'a.wav': Output '_a.wav' is another file of this batch"},
     {{"a.wav", First}, {"_a.wav", {}}, {"__a.wav", {}}}},
    {"OutputFolderHoldingAnotherSource",
     {{"a.wav", First}, {"out/a.wav", Second}},
     {},
     {"a.wav", "out/a.wav"},
     "out",
     {"'a.wav': Output 'out/a.wav' is another file of this batch",
      "'a.wav': Stereo samples removed: 1 (leading), 5 (trailing)", "'a.wav': New file is 'out/a.wav'"},
     {{"a.wav", First}, {"out/a.wav", Trimmed(6)}}},
    {"OutputFolderHoldingAnotherSourceNamedFirst",
     {{"a.wav", First}, {"out/a.wav", Second}},
     {},
     {"out/a.wav", "a.wav"},
     "out",
     {"'a.wav': Stereo samples removed: 1 (leading), 5 (trailing)", "'a.wav': New file is 'out/a.wav'",
      "'a.wav': Output 'out/a.wav' is another file of this batch"},
     {{"a.wav", First}, {"out/a.wav", Trimmed(6)}}},
};

class OtherFileOfTheBatch : public ::testing::TestWithParam<OtherFileCase> {};

// The file whose result it would be is rejected, whatever the order, and the other is read as it was.
TEST_P(OtherFileOfTheBatch, IsNeverWrittenOver) {
  const OtherFileCase& other = GetParam();
  testing::TempFolder folder;
  ASSERT_EQ(::mkdir((folder / "out").c_str(), 0755), 0);
  for (const auto& [name, bytes] : other.sources) WriteFile(folder / name, bytes);
  for (const auto& [name, target] : other.links)
    ASSERT_EQ(::symlink(target.c_str(), (folder / name).c_str()), 0);
  testing::ScriptedWindow window;
  window.files.emplace();
  for (const std::string& name : other.files) window.files->push_back(folder / name);
  window.outputFolder = other.outputFolder.empty() ? "" : folder / other.outputFolder;
  BatchOptions options;
  options.keepGoing = true;  // a name that is not there fails alone
  RunBatch(window, options);
  Lines log;
  for (std::string line : window.log) {
    std::string::size_type prefix = line.find(folder.Path() + "/");
    if (prefix != std::string::npos) line.erase(prefix, folder.Path().size() + 1);
    if (line.find("Cannot open file") == std::string::npos) log.push_back(line);
  }
  EXPECT_EQ(log, other.log);
  for (const auto& [name, bytes] : other.expected) {
    SCOPED_TRACE(name);
    if (bytes.empty()) {
      EXPECT_FALSE(FileExists(folder / name));
    } else {
      EXPECT_EQ(ReadFile(folder / name), bytes);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Batch, OtherFileOfTheBatch, ::testing::ValuesIn(OtherFileCases),
                         [](const ::testing::TestParamInfo<OtherFileCase>& info) { return info.param.name; });

// A file is its device and its inode together: a result whose inode is that of a source on another file
// system is no file of the batch, and is written as any result is, while one that is another source on
// the second file system is found there too. Two fresh tmpfs number their files alike, each from its own
// start, which gives the two files of one inode.
TEST(OtherFileOfTheBatch, IsTheSameInodeOnTheSameDevice) {
  testing::TempFolder folder;
  ASSERT_EQ(::mkdir((folder / "one").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((folder / "two").c_str(), 0755), 0);
  testing::SmallFileSystem one(folder / "one", 1 << 20);
  testing::SmallFileSystem two(folder / "two", 1 << 20);
  if (!one.Mounted() || !two.Mounted()) GTEST_SKIP() << "mounting a file system needs root";
  WriteFile(folder / "one/a.wav", First);
  WriteFile(folder / "two/_b.wav", Second);  // b.wav's result, of a.wav's inode
  WriteFile(folder / "two/b.wav", First);
  WriteFile(folder / "two/c.wav", First);
  WriteFile(folder / "two/_c.wav", Second);  // c.wav's result, and a source of the batch
  struct stat a {};
  struct stat result {};
  ASSERT_EQ(::stat((folder / "one/a.wav").c_str(), &a), 0);
  ASSERT_EQ(::stat((folder / "two/_b.wav").c_str(), &result), 0);
  if (a.st_ino != result.st_ino)
    GTEST_SKIP() << "this kernel numbers the files of every tmpfs from one count";

  testing::ScriptedWindow window;
  window.files = {{folder / "one/a.wav", folder / "two/b.wav", folder / "two/c.wav", folder / "two/_c.wav"}};
  RunBatch(window);
  EXPECT_EQ(
      window.log,
      (Lines{"'a.wav': Stereo samples removed: 3 (leading), 2 (trailing)", "'a.wav': New file is '_a.wav'",
             "'b.wav': Stereo samples removed: 3 (leading), 2 (trailing)", "'b.wav': New file is '_b.wav'",
             "'c.wav': Output '_c.wav' is another file of this batch",
             "'_c.wav': Stereo samples removed: 1 (leading), 5 (trailing)",
             "'_c.wav': New file is '__c.wav'"}));
  EXPECT_EQ(ReadFile(folder / "two/_b.wav"), Trimmed(4));
  EXPECT_EQ(ReadFile(folder / "two/_c.wav"), Second);
}

}  // namespace
}  // namespace tarvel
