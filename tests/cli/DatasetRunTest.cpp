// Runs over datasets: lists that keep their folders under -o, --keep-going, --update, replacements that
// change nothing, and the hint at --any.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRun.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

using testing::Bytes;
using testing::FileExists;
using testing::ReadFile;
using testing::WriteFile;
using Lines = std::vector<std::string>;

const Bytes Take = testing::MakeTrimmableWav(2, 3, 1);
const Bytes Trimmed = testing::MakeTrimmableWav(0, 3, 0);

std::string Converted(const std::string& name, const std::string& output) {
  return "'" + name + "': Stereo samples removed: 2 (leading), 1 (trailing)\n'" + name + "': New file is '" +
         output + "'\n";
}

// A 16-bit mono file in the 44-byte layout: the canonical rules reject it, the any-file rules take it.
Bytes MonoTake() {
  Bytes mono = Take;
  mono[22] = 1;                                       // channels
  mono[28] = 0x88, mono[29] = 0x58, mono[30] = 0x01;  // byte rate 88200
  mono[32] = 2;                                       // block align
  return mono;
}

class DatasetRun : public ::testing::Test {
 protected:
  void Add(const std::string& name, const Bytes& bytes = Take) {
    std::filesystem::create_directories(std::filesystem::path(folder / name).parent_path());
    WriteFile(folder / name, bytes);
  }

  void List(const Lines& names) {
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    WriteFile(folder / "list", Bytes(text.begin(), text.end()));
  }

  testing::ProgramResult Cli(const Lines& arguments, const testing::ProgramSetting& setting) {
    return testing::RunProgram(TARVEL_CLI, arguments, setting);
  }
  testing::ProgramResult Cli(const Lines& arguments) { return Cli(arguments, {folder.Path(), std::nullopt}); }

  testing::TempFolder folder;
};

// Where each listed name goes under -o: its path below the base, compared by the text of the absolute
// paths with "." and ".." resolved and no link followed; a name outside the base is rejected alone, and the
// run goes on to the next name, @/data/set/z.wav. "@" stands for the test's folder.
struct BaseCase {
  const char* name;
  std::string listed;
  Lines base;          // the --base option, if any
  std::string shown;   // the base as the rejection names it, below the test's folder
  std::string result;  // below out/, or "" when the file is rejected
};

class ListedBase : public DatasetRun, public ::testing::WithParamInterface<BaseCase> {};

std::string InFolder(const std::string& text, const testing::TempFolder& folder) {
  return !text.empty() && text[0] == '@' ? folder.Path() + text.substr(1) : text;
}

TEST_P(ListedBase, PlacesTheNameAtItsPathBelowTheBase) {
  Add("data/set/a/b.wav");
  Add("data/set/z.wav");
  Add("data/other.wav");
  Add("elsewhere/x.wav");
  ASSERT_EQ(::symlink("data/set", (folder / "set-link").c_str()), 0);
  const BaseCase& c = GetParam();
  std::string listed = InFolder(c.listed, folder);
  List({listed, folder / "data/set/z.wav"});
  Lines arguments = {"-o", "out", "--files-from=list"};
  for (const std::string& option : c.base) arguments.push_back(InFolder(option, folder));
  testing::ProgramResult result = Cli(arguments);

  std::string follower = c.shown.empty() ? "data/set/z.wav" : "z.wav";
  std::string expected = c.result.empty() ? "'" + listed + "': Not under the base folder '" + folder.Path() +
                                                c.shown + "' (see --base)\n"
                                          : Converted(listed, "out/" + c.result);
  EXPECT_EQ(result.output, expected + Converted(folder / "data/set/z.wav", "out/" + follower));
  EXPECT_EQ(result.exitCode, c.result.empty() ? 3 : 0) << result.errors;
  if (!c.result.empty()) {
    EXPECT_EQ(ReadFile(folder / ("out/" + c.result)), Trimmed);
  }
  EXPECT_EQ(ReadFile(folder / ("out/" + follower)), Trimmed);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ListedBase,
    ::testing::Values(
        BaseCase{"Relative", "data/set/a/b.wav", {}, "", "data/set/a/b.wav"},
        BaseCase{"DotSlash", "./data/set/a/b.wav", {}, "", "data/set/a/b.wav"},
        BaseCase{"DotAndDoubleSlashInside", "data/./set//a/b.wav", {}, "", "data/set/a/b.wav"},
        BaseCase{"DotDotInside", "data/set/../set/a/b.wav", {}, "", "data/set/a/b.wav"},
        BaseCase{"AbsoluteUnderTheCurrentFolder", "@/data/set/a/b.wav", {}, "", "data/set/a/b.wav"},
        BaseCase{"AbsoluteWithBase", "@/data/set/a/b.wav", {"--base", "@/data/set"}, "/data/set", "a/b.wav"},
        BaseCase{"RelativeWithRelativeBase", "data/set/a/b.wav", {"--base=data/set"}, "/data/set", "a/b.wav"},
        BaseCase{"BaseWithDotDot", "data/set/a/b.wav", {"--base=data/x/../set/"}, "/data/set", "a/b.wav"},
        BaseCase{"OutsideTheBase", "elsewhere/x.wav", {"--base", "@/data/set"}, "/data/set", ""},
        BaseCase{"DotDotOutOfTheBase", "data/set/../other.wav", {"--base", "@/data/set"}, "/data/set", ""},
        BaseCase{"ALinkIsNotFollowed", "set-link/a/b.wav", {"--base", "@/data/set"}, "/data/set", ""},
        BaseCase{"OutsideTheCurrentFolder", "@/../x.wav", {}, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Plain arguments keep their bare names, folders under -R their paths below the folder; the log names
// each file by its path as given, walked or listed, and by its bare name in a run of plain arguments.
TEST_F(DatasetRun, NamesEachFileByItsPathInRunsOfListsAndWalks) {
  Add("music/sub/a.wav");
  Add("x/b.wav");
  List({"x/b.wav"});
  EXPECT_EQ(Cli({"-o", "out", "x/b.wav"}).output, Converted("b.wav", "out/b.wav"));
  EXPECT_EQ(Cli({"-o", "out", "-R", "music", "x/b.wav"}).output,
            Converted("music/sub/a.wav", "out/sub/a.wav") + Converted("x/b.wav", "out/b.wav"));
  EXPECT_EQ(Cli({"--files-from=list"}).output, Converted("x/b.wav", "_b.wav"));
}

TEST_F(DatasetRun, RefusesAnOutputFolderThatIsTheFolderToWalk) {
  Add("src/a.wav");
  for (const Lines& arguments : {Lines{"-R", "-o", "src", "src"}, Lines{"-R", "-o", "src/", "./src"}}) {
    testing::ProgramResult result = Cli(arguments);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.errors,
              "tarvel-cli: the output folder '" + arguments[2] +
                  "' is the folder to convert\nTry 'tarvel-cli --help' for more information.\n");
  }
  EXPECT_EQ(ReadFile(folder / "src/a.wav"), Take);
}

// With --keep-going an error fails its file alone, in the middle of a list, and the run goes on: a missing
// file, a folder where a file is expected, and a write that the file size limit stops, as a full disk does.
TEST_F(DatasetRun, KeepGoingFailsOnlyTheFileThatAnErrorStrikes) {
  Add("a.wav");
  Add("big.wav", testing::MakeTrimmableWav(2, 30000, 1));
  Add("c.wav");
  Add("d.wav");
  std::filesystem::create_directories(folder / "out/c.wav");  // where c.wav's working file's rename goes
  List({"a.wav", "missing.wav", "big.wav", "c.wav", "d.wav"});
  testing::ProgramSetting limited{folder.Path(), std::uint64_t{65536}};
  for (const char* report : {"text", "json"}) {
    std::filesystem::remove_all(folder / "out/a.wav");
    std::filesystem::remove_all(folder / "out/d.wav");
    Lines arguments = {"--keep-going", "-o", "out", "--files-from=list"};
    if (std::string(report) == "json") arguments.push_back("--json");
    testing::ProgramResult result = Cli(arguments, limited);
    EXPECT_EQ(result.exitCode, 1) << report;
    EXPECT_EQ(result.errors, "") << report;
    if (std::string(report) == "text") {
      EXPECT_EQ(result.output,
                Converted("a.wav", "out/a.wav") +
                    "'missing.wav': Cannot open file missing.wav (No such file or directory)\n"
                    "'big.wav': Cannot write file out/TEMPWAV1.WAV (File too large)\n"
                    "'c.wav': Cannot rename file out/TEMPWAV1.WAV to out/c.wav (Is a directory)\n" +
                    Converted("d.wav", "out/d.wav"));
    } else {
      EXPECT_NE(
          result.output.find("{\"file\":\"missing.wav\",\"output\":null,\"status\":\"error\","
                             "\"leading_frames\":null,\"trailing_frames\":null,\"frames_kept\":null,"
                             "\"reason\":\"Cannot open file missing.wav (No such file or directory)\"}\n"),
          std::string::npos)
          << result.output;
      EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 5);
    }
    EXPECT_EQ(ReadFile(folder / "out/a.wav"), Trimmed);
    EXPECT_EQ(ReadFile(folder / "out/d.wav"), Trimmed);
    EXPECT_FALSE(FileExists(folder / "out/big.wav"));
  }
  // The summary counts the failed files, where there are any.
  testing::ProgramResult counted =
      Cli({"--keep-going", "--progress", "-o", "out", "--files-from=list"}, limited);
  EXPECT_NE(counted.errors.find("\r\033[K2 converted, 0 rejected, 0 skipped, 3 failed; "), std::string::npos)
      << counted.errors;

  // Without the option the first error ends the run, as it always has.
  testing::ProgramResult ended = Cli({"-o", "out2", "--files-from=list"}, limited);
  EXPECT_EQ(ended.exitCode, 1);
  EXPECT_EQ(ended.errors, "tarvel-cli: Cannot open file missing.wav (No such file or directory).\n");
  EXPECT_FALSE(FileExists(folder / "out2/big.wav"));
}

// A folder of a walk that cannot be read fails alone with --keep-going, and ends the batch without it. As
// root, which reads every folder, the run is made as the unprivileged user nobody.
TEST_F(DatasetRun, KeepGoingFailsAFolderThatCannotBeRead) {
  Add("w/a/take.wav");
  Add("w/locked/take.wav");
  Add("w/z/take.wav");
  std::filesystem::permissions(folder.Path(), std::filesystem::perms::all);
  for (const char* open : {"w", "w/a", "w/z"})
    std::filesystem::permissions(folder / open, std::filesystem::perms::all);
  std::filesystem::permissions(folder / "w/locked", std::filesystem::perms::none);
  auto run = [&](Lines arguments) {
    if (::geteuid() != 0) return Cli(arguments);
    arguments.insert(arguments.begin(), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", TARVEL_CLI});
    return testing::RunProgram("/usr/bin/setpriv", arguments, folder.Path());
  };
  testing::ProgramResult result = run({"--keep-going", "-R", "-o", "out", "w"});
  EXPECT_EQ(result.exitCode, 1) << result.errors;
  EXPECT_EQ(result.output, Converted("w/a/take.wav", "out/a/take.wav") +
                               "'w/locked/': Cannot read folder w/locked/ (Permission denied)\n" +
                               Converted("w/z/take.wav", "out/z/take.wav"));
  testing::ProgramResult ended = run({"-R", "-o", "out2", "w"});
  EXPECT_EQ(ended.exitCode, 1);
  EXPECT_EQ(ended.output, "");
  EXPECT_EQ(ended.errors, "tarvel-cli: Cannot read folder w/locked/ (Permission denied).\n");
  std::filesystem::permissions(folder / "w/locked", std::filesystem::perms::owner_all);
}

// A run killed halfway leaves whole results only; a second run with -u converts what is left and skips
// what is there. The kill comes while the run waits for the output folder of the second half, which the
// test holds as another run would.
TEST_F(DatasetRun, UpdateAfterAKilledRunConvertsOnlyWhatIsLeft) {
  Lines names;
  for (const char* half : {"a", "b"}) {
    for (int i = 0; i < 3; ++i) {
      names.push_back(std::string(half) + "/take" + std::to_string(i) + ".wav");
      Add(names.back());
    }
  }
  List(names);
  std::filesystem::create_directories(folder / "out/b");
  int hold = ::open((folder / "out/b").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(hold, LOCK_EX), 0);
  {
    testing::StartedProgram run(TARVEL_CLI, {"-o", "out", "--files-from=list"},
                                {folder.Path(), std::nullopt});
    for (int tries = 0; tries < 1000 && !FileExists(folder / "out/a/take2.wav"); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    run.Kill();
    run.Wait();
  }
  ::close(hold);
  ASSERT_TRUE(FileExists(folder / "out/a/take2.wav"));
  ASSERT_FALSE(FileExists(folder / "out/b/take0.wav"));

  testing::ProgramResult result = Cli({"-u", "-o", "out", "--files-from=list"});
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  std::string expected;
  for (const std::string& name : names) {
    expected += name[0] == 'a' ? "'" + name + "': Skipped (its result 'out/" + name + "' is up to date)\n"
                               : Converted(name, "out/" + name);
  }
  EXPECT_EQ(result.output, expected);
  for (const std::string& name : names) EXPECT_EQ(ReadFile(folder / ("out/" + name)), Trimmed) << name;

  // A source newer than its result is converted again; --json names the skipped ones so.
  WriteFile(folder / "a/take0.wav", testing::MakeTrimmableWav(1, 3, 1));
  struct timespec later[2] = {{0, UTIME_OMIT}, {0, 0}};
  ::clock_gettime(CLOCK_REALTIME, &later[1]);
  later[1].tv_sec += 10;
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "a/take0.wav").c_str(), later, 0), 0);
  testing::ProgramResult again = Cli({"--update", "--json", "-o", "out", "--files-from=list"});
  EXPECT_EQ(again.output.substr(0, again.output.find('\n')),
            "{\"file\":\"a/take0.wav\",\"output\":\"out/a/take0.wav\",\"status\":\"converted\","
            "\"leading_frames\":1,\"trailing_frames\":1,\"frames_kept\":3,\"reason\":null,\"threshold\":0}");
  EXPECT_NE(
      again.output.find("{\"file\":\"b/take2.wav\",\"output\":\"out/b/take2.wav\",\"status\":\"skipped\","
                        "\"leading_frames\":null,\"trailing_frames\":null,\"frames_kept\":null,"
                        "\"reason\":\"its result 'out/b/take2.wav' is up to date\"}"),
      std::string::npos);
}

TEST_F(DatasetRun, UpdateSkipsAResultBesideItsSource) {
  Add("a.wav");
  Add("b.wav");
  Cli({"a.wav"});
  testing::ProgramResult result = Cli({"-u", "a.wav", "b.wav"});
  EXPECT_EQ(result.output,
            "'a.wav': Skipped (its result '_a.wav' is up to date)\n" + Converted("b.wav", "_b.wav"));
}

// The results are looked up once, before the first file is converted; one that was not there then is
// looked at again at its source's turn, since an earlier file of the batch may have made it.
TEST_F(DatasetRun, UpdateSkipsAResultThatAnEarlierFileOfTheBatchMade) {
  Add("a.wav");
  testing::ProgramResult result = Cli({"-u", "a.wav", "./a.wav"});
  EXPECT_EQ(result.output,
            Converted("a.wav", "_a.wav") + "'a.wav': Skipped (its result '_a.wav' is up to date)\n");
}

// A list long enough to be looked up on two threads, each a part of it, finds what one thread finds: a
// result that is a source of the other part, either way round, and in each part the results that are up
// to date and those that are not.
TEST_F(DatasetRun, UpdateOverALongListFindsWhatEachPartHolds) {
  constexpr int Count = 4200;
  Lines names;
  for (int i = 0; i < Count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "a/f%04d.wav", i);
    names.push_back(name);
    Add(name);
  }
  List(names);
  ASSERT_EQ(Cli({"-o", "out", "--files-from=list"}).exitCode, 0);
  const std::string first = names.front();
  const std::string last = names.back();
  Lines listed = names;
  listed.insert(listed.begin(), "out/" + last);
  listed.push_back("out/" + first);
  List(listed);
  const std::vector<std::string> newer = {names[1], names[3000]};
  struct timespec later[2] = {{0, UTIME_OMIT}, {0, 0}};
  ::clock_gettime(CLOCK_REALTIME, &later[1]);
  later[1].tv_sec += 10;
  for (const std::string& name : newer) {
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), later, 0), 0);
  }

  testing::ProgramResult result = Cli({"-u", "-o", "out", "--files-from=list"});
  EXPECT_EQ(result.exitCode, 3) << result.errors;
  auto trimmedAgain = [](const std::string& name) {
    return "'" + name + "': Stereo samples removed: 0 (leading), 0 (trailing)\n'" + name +
           "': New file is 'out/" + name + "'\n";
  };
  std::string expected = trimmedAgain("out/" + last);
  for (const std::string& name : names) {
    if (name == first || name == last) {
      expected += "'" + name + "': Output 'out/" + name + "' is another file of this batch\n";
    } else if (std::find(newer.begin(), newer.end(), name) != newer.end()) {
      expected += Converted(name, "out/" + name);
    } else {
      expected += "'" + name + "': Skipped (its result 'out/" + name + "' is up to date)\n";
    }
  }
  expected += trimmedAgain("out/" + first);
  EXPECT_EQ(result.output, expected);
}

// Times of modification compared to the nanosecond, as `cp -u` compares them, also where they lie too far
// from 1970 to be counted in nanoseconds (some 292 years), as ext4 allows.
struct FarTimeCase {
  const char* name;
  std::int64_t sourceSeconds;
  std::int64_t resultSeconds;
  bool skipped;
};

class FarTimes : public DatasetRun, public ::testing::WithParamInterface<FarTimeCase> {
 protected:
  // Whether the file system keeps the time, to the second.
  bool SetTime(const std::string& name, std::int64_t seconds) {
    std::string path = folder / name;
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    struct stat status {};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 && ::stat(path.c_str(), &status) == 0 &&
           status.st_mtim.tv_sec == seconds;
  }
};

constexpr std::int64_t Year2300 = 10413792000;
constexpr std::int64_t Year2024 = 1704067200;

INSTANTIATE_TEST_SUITE_P(DatasetRun, FarTimes,
                         ::testing::Values(FarTimeCase{"ResultASecondLater", Year2300, Year2300 + 1, true},
                                           FarTimeCase{"ResultASecondEarlier", Year2300 + 1, Year2300, false},
                                           FarTimeCase{"SourceNearResultFar", Year2024, Year2300, true},
                                           FarTimeCase{"SourceFarResultNear", Year2300, Year2024, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(FarTimes, UpdateComparesThem) {
  const FarTimeCase& c = GetParam();
  Add("a.wav");
  Cli({"a.wav"});
  Add("b.wav");
  if (!SetTime("a.wav", c.sourceSeconds) || !SetTime("_a.wav", c.resultSeconds)) {
    GTEST_SKIP() << "the file system does not keep such times";
  }
  testing::ProgramResult result = Cli({"-u", "a.wav", "b.wav"});
  std::string first =
      c.skipped ? "'a.wav': Skipped (its result '_a.wav' is up to date)\n" : Converted("a.wav", "_a.wav");
  EXPECT_EQ(result.output, first + Converted("b.wav", "_b.wav"));
}

struct Identity {
  ino_t inode;
  timespec modified;
  timespec changed;
};

Identity IdentityOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return {status.st_ino, status.st_mtim, status.st_ctim};
}

bool operator==(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A replacement whose result would be the file itself leaves it untouched: its inode and times stay, and
// the log is as for any other replacement. Any change, a size field included, is written as before.
struct UntouchedCase {
  const char* name;
  Lines options;
  Bytes source;
  Bytes result;
  bool untouched;
};

Bytes WithWrongDataSize(Bytes bytes) {
  bytes[40] ^= 4;
  return bytes;
}

class UntouchedReplacement : public DatasetRun, public ::testing::WithParamInterface<UntouchedCase> {};

TEST_P(UntouchedReplacement, LeavesAFileThatWouldNotChangeAsItIs) {
  Add("a.wav", GetParam().source);
  Identity before = IdentityOf(folder / "a.wav");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Lines arguments = GetParam().options;
  arguments.push_back("a.wav");
  testing::ProgramResult result = Cli(arguments);
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(ReadFile(folder / "a.wav"), GetParam().result);
  Identity after = IdentityOf(folder / "a.wav");
  bool same =
      after.inode == before.inode && after.modified == before.modified && after.changed == before.changed;
  EXPECT_EQ(same, GetParam().untouched);
  EXPECT_FALSE(FileExists(folder / "TEMPWAV1.WAV"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, UntouchedReplacement,
    ::testing::Values(UntouchedCase{"Trimmed", {"-r"}, Trimmed, Trimmed, true},
                      UntouchedCase{"TrimmedByTheAnyFileRules", {"-ra"}, Trimmed, Trimmed, true},
                      UntouchedCase{
                          "NothingToCutButASizeToFix", {"-r"}, WithWrongDataSize(Trimmed), Trimmed, false},
                      UntouchedCase{"SilenceToCut", {"-r"}, Take, Trimmed, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DatasetRun, ReplacementThatChangesNothingLogsAsEver) {
  Add("a.wav", Trimmed);
  EXPECT_EQ(Cli({"-r", "a.wav"}).output,
            "'a.wav': Stereo samples removed: 0 (leading), 0 (trailing)\n'a.wav': New file is 'a.wav'\n");
}

// The end of a run by the canonical rules says how many of its rejected files --any would take.
TEST_F(DatasetRun, SaysHowManyRejectedFilesTheAnyFileRulesTake) {
  Add("mono1.wav", MonoTake());
  Add("mono2.wav", MonoTake());
  Add("junk.wav", Bytes{'J', 'U', 'N', 'K'});
  Add("a.wav");
  struct Case {
    Lines arguments;
    std::string errors;
  };
  for (const Case& c : std::vector<Case>{
           {{"-n", "mono1.wav", "junk.wav", "mono2.wav"},
            "tarvel-cli: 2 rejected files are taken by --any (-a)\n"},
           {{"-n", "--json", "junk.wav", "mono2.wav"},
            "tarvel-cli: 1 rejected file is taken by --any (-a)\n"},
           {{"-n", "junk.wav", "a.wav"}, ""},
           {{"-n", "-a", "junk.wav", "mono1.wav"}, ""},
       }) {
    testing::ProgramResult result = Cli(c.arguments);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.errors, c.errors);
  }
  EXPECT_EQ(Cli({"-n", "mono1.wav"}).output,
            "'mono1.wav': Not stereo format (Error removing leading silence)\n");
}

}  // namespace
}  // namespace tarvel
