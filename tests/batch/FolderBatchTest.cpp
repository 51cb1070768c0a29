#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BatchConversion.h"
#include "ScriptedWindow.h"
#include "TarvelError.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

using testing::Bytes;
using testing::FileExists;
using testing::ReadFile;
using Lines = std::vector<std::string>;

const Bytes Take = testing::MakeTrimmableWav(2, 3, 1);
const Bytes Trimmed = testing::MakeTrimmableWav(0, 3, 0);

class FolderBatch : public ::testing::Test {
 protected:
  void Add(const std::string& name, const Bytes& bytes = Take) {
    std::filesystem::create_directories(std::filesystem::path(folder / name).parent_path());
    testing::WriteFile(folder / name, bytes);
  }

  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(::symlink(target.c_str(), (folder / name).c_str()), 0);
  }

  // The source of each file the batch reported, relative to the test's folder, with its status.
  Lines Reported() const {
    Lines reported;
    for (const FileReport& report : window.reports) {
      reported.push_back(report.file.substr(folder.Path().size() + 1) + " " + StatusName(report.status));
    }
    return reported;
  }

  testing::TempFolder folder;
  testing::ScriptedWindow window;
};

// Every rule of the walk in one tree: the extensions in any case, byte order depth-first, the names that
// are skipped, links, and the results of an earlier run.
TEST_F(FolderBatch, WalksEachFolderDepthFirstInByteOrder) {
  for (const char* name :
       {"tree/b.wav",        "tree/A.WAV",         "tree/_b.wav", "tree/_lonely.wav", "tree/sub/c.wave",
        "tree/sub.wav",      "tree/.hidden/x.wav", "tree/.d.wav", "tree/n.txt",       "tree/wav",
        "tree/TEMPWAV1.WAV", "tree/TEMPWAV2.WAV",  "tree/k.Bwf",  "tree/m.aiff",      "tree/q.AIF",
        "tree/r.aifc",       "tree/y.w64",         "tree/z.RF64", "tree/\xff.wav",    "tree/sub/deep/d.wav",
        "elsewhere/e.wav",   "elsewhere/f.wav"}) {
    Add(name);
  }
  Link("../elsewhere", "tree/folder-link");
  Link("../elsewhere/e.wav", "tree/link.wav");
  Link("missing.wav", "tree/dangling.wav");
  window.files = {{folder / "tree", folder / "elsewhere/f.wav"}};

  BatchOutcome outcome = RunBatch(window);
  EXPECT_EQ(Reported(), (Lines{"tree/A.WAV converted", "tree/_b.wav skipped", "tree/_lonely.wav converted",
                               "tree/b.wav converted", "tree/k.Bwf converted", "tree/link.wav converted",
                               "tree/m.aiff converted", "tree/q.AIF converted", "tree/r.aifc converted",
                               "tree/sub/c.wave converted", "tree/sub/deep/d.wav converted",
                               "tree/sub.wav converted", "tree/y.w64 converted", "tree/z.RF64 converted",
                               "tree/\xff.wav converted", "elsewhere/f.wav converted"}));
  EXPECT_EQ(outcome.converted, 15);
  EXPECT_EQ(outcome.skipped, 1);
  EXPECT_EQ(window.log.at(2), "'_b.wav': Skipped (the result of 'b.wav')");
  EXPECT_EQ(ReadFile(folder / "tree/_b.wav"), Trimmed);  // not converted itself, but replaced by b.wav's
  EXPECT_EQ(ReadFile(folder / "tree/__lonely.wav"), Trimmed);
  EXPECT_EQ(ReadFile(folder / "tree/sub/deep/_d.wav"), Trimmed);
  EXPECT_EQ(ReadFile(folder / "tree/_link.wav"), Trimmed);
  EXPECT_FALSE(FileExists(folder / "tree/.hidden/_x.wav"));
  EXPECT_FALSE(FileExists(folder / "elsewhere/_e.wav"));  // the folder link was not followed
}

// FLAC files are walked only under "Accept any PCM file", which alone reads them; the name tells nothing
// of the contents, so these WAV files named .flac convert as WAV files.
TEST_F(FolderBatch, WalksFlacFilesOnlyUnderTheAnyFileRules) {
  for (const char* name : {"tree/a.flac", "tree/B.FLAC", "tree/c.wav", "tree/d.flac.txt"}) Add(name);
  for (bool any : {false, true}) {
    window.reports.clear();
    window.acceptAnyWav = any;
    window.files = {{folder / "tree"}};
    RunBatch(window);
    EXPECT_EQ(Reported(), any ? (Lines{"tree/B.FLAC converted", "tree/a.flac converted", "tree/c.wav converted"})
                              : (Lines{"tree/c.wav converted"}));
    std::filesystem::remove(folder / "tree/_c.wav");
  }
}

// `_NAME` beside `NAME` is an earlier result only where results go beside their sources as `_NAME`.
struct EarlierResultCase {
  const char* name;
  bool createNewFiles;
  std::string outputFolder;
  bool skipped;
};

class EarlierResult : public FolderBatch, public ::testing::WithParamInterface<EarlierResultCase> {};

TEST_P(EarlierResult, IsSkippedOnlyInTheNewFilesModeWithoutAnOutputFolder) {
  Add("tree/_b.wav");
  Add("tree/b.wav");
  window.files = {{folder / "tree"}};
  window.createNewFiles = GetParam().createNewFiles;
  if (!GetParam().outputFolder.empty()) window.outputFolder = folder / GetParam().outputFolder;
  RunBatch(window);
  ASSERT_EQ(window.reports.size(), 2u);
  EXPECT_EQ(window.reports[0].status, GetParam().skipped ? FileStatus::Skipped : FileStatus::Converted);
}

INSTANTIATE_TEST_SUITE_P(Modes, EarlierResult,
                         ::testing::Values(EarlierResultCase{"NewFiles", true, "", true},
                                           EarlierResultCase{"Replace", false, "", false},
                                           EarlierResultCase{"OutputFolder", true, "out", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolderBatch, TakesTheListBeforeTheFirstConversion) {
  Add("tree/a.wav");
  Add("tree/b.wav");
  window.files = {{folder / "tree"}};
  RunBatch(window);
  EXPECT_EQ(Reported(), (Lines{"tree/a.wav converted", "tree/b.wav converted"}));  // not _a.wav
}

// The output tree: a file found under a folder argument goes to its place below the output folder, a file
// named by itself under its own name; folders are made as needed and old results replaced.
TEST_F(FolderBatch, WritesEachResultAtItsPlaceUnderTheOutputFolder) {
  Add("A/a.wav");
  Add("A/sub/b.wav");
  Add("B/sub/b.wav");
  Add("other/a.wav");
  Add("other/c.wav");
  Add("out/sub/b.wav", Bytes{1, 2, 3});
  window.files = {{folder / "A/", folder / "B", folder / "other/a.wav", folder / "other/c.wav"}};
  window.outputFolder = folder / "out";

  BatchOutcome outcome = RunBatch(window);
  EXPECT_EQ(outcome.converted, 3);
  EXPECT_EQ(outcome.rejected, 2);
  std::string out = folder / "out";
  EXPECT_EQ(window.log,
            (Lines{"'a.wav': Stereo samples removed: 2 (leading), 1 (trailing)",
                   "'a.wav': New file is '" + out + "/a.wav'",
                   "'b.wav': Stereo samples removed: 2 (leading), 1 (trailing)",
                   "'b.wav': New file is '" + out + "/sub/b.wav'",
                   "'b.wav': Output '" + out + "/sub/b.wav' is the result of another file of this batch",
                   "'a.wav': Output '" + out + "/a.wav' is the result of another file of this batch",
                   "'c.wav': Stereo samples removed: 2 (leading), 1 (trailing)",
                   "'c.wav': New file is '" + out + "/c.wav'"}));
  for (const char* result : {"out/a.wav", "out/sub/b.wav", "out/c.wav"}) {
    EXPECT_EQ(ReadFile(folder / result), Trimmed) << result;
  }
  for (const char* source : {"A/a.wav", "A/sub/b.wav", "B/sub/b.wav", "other/a.wav", "other/c.wav"}) {
    EXPECT_EQ(ReadFile(folder / source), Take) << source;
  }
  EXPECT_FALSE(FileExists(folder / "A/_a.wav"));
  EXPECT_FALSE(FileExists(folder / "out/sub/TEMPWAV1.WAV"));
  EXPECT_EQ(window.reports[1].output, out + "/sub/b.wav");
}

TEST_F(FolderBatch, NeverWalksIntoTheOutputFolder) {
  Add("tree/a.wav");
  Add("tree/out/old.wav");
  window.files = {{folder / "tree"}};
  window.outputFolder = folder / "tree/out";
  RunBatch(window);
  EXPECT_EQ(Reported(), (Lines{"tree/a.wav converted"}));
  EXPECT_EQ(ReadFile(folder / "tree/out/a.wav"), Trimmed);
}

TEST_F(FolderBatch, ADryRunMakesNoOutputFolder) {
  Add("tree/sub/a.wav");
  window.files = {{folder / "tree"}};
  window.outputFolder = folder / "out";
  RunBatch(window, BatchOptions{.dryRun = true});
  EXPECT_EQ(window.log.at(1), "'a.wav': New file would be '" + folder / "out/sub/a.wav'");
  EXPECT_EQ(window.reports.at(0).status, FileStatus::WouldConvert);
  EXPECT_FALSE(FileExists(folder / "out"));
}

// An output folder that is a file ends the batch before any result, and the file stays as it was.
TEST_F(FolderBatch, AnOutputFolderThatIsAFileEndsTheBatch) {
  Add("tree/a.wav");
  Add("out", Bytes{1, 2, 3});
  for (const char* output : {"out", "out/sub"}) {
    window.files = {{folder / "tree"}};
    window.outputFolder = folder / output;
    try {
      RunBatch(window);
      ADD_FAILURE() << "no error";
    } catch (const TarvelError& error) {
      EXPECT_EQ(error.what(), "Cannot create folder " + folder / "out" + " (Not a directory)");
    }
    EXPECT_EQ(ReadFile(folder / "out"), (Bytes{1, 2, 3}));
  }
}

}  // namespace
}  // namespace tarvel
