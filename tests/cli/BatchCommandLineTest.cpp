/*
 * Runs the built command-line program as a child process inside a temporary folder and checks its
 * exit code, standard output, standard error and the files it leaves behind. The cases cover a
 * folder named without -R, the output tree, --files-from lists and standard input, the JSON report
 * read back by Python, progress on a pseudo-terminal or a pipe, the order of log and progress in
 * one stream, several runs sharing a folder and its lock, and -p. `Cli` and `RunOnTerminal` start
 * the program, `Converted` builds the log lines a converted take is expected to produce, and
 * `TreeContents` snapshots a tree so a run that must touch nothing can be checked.
 */
#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "HostileUser.h"
#include "ProgramRun.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

using testing::Bytes;
using testing::ReadFile;
using testing::WriteFile;
using Lines = std::vector<std::string>;

// Every take is expected to lose 2 leading and 1 trailing frame and keep 3, so `Trimmed`, built
// with 0 and 0 around the same 3 frames, is the exact result each conversion must write.
const Bytes Take = testing::MakeTrimmableWav(2, 3, 1);
const Bytes Trimmed = testing::MakeTrimmableWav(0, 3, 0);

// The folder is the program's working folder, so relative names in the arguments, and the relative
// outputs it prints, lie inside it.
testing::ProgramResult Cli(const std::vector<std::string>& arguments, const std::string& folder) {
  return testing::RunProgram(TARVEL_CLI, arguments, folder);
}

// The program prints the name as it was given, so a file found by walking `music` logs as
// `music/b.wav`, while `output` is the result's path as printed, e.g. `out/b.wav` or `_a.wav`.
std::string Converted(const std::string& name, const std::string& output) {
  return "'" + name + "': Stereo samples removed: 2 (leading), 1 (trailing)\n'" + name + "': New file is '" +
         output + "'\n";
}

// Each path below `path` maps to its bytes, or to no bytes for folders and other non-regular
// entries, so two snapshots differ if any file was made, removed or changed.
std::map<std::string, Bytes> TreeContents(const std::string& path) {
  std::map<std::string, Bytes> contents;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    contents[entry.path().string()] = entry.is_regular_file() ? ReadFile(entry.path().string()) : Bytes{};
  }
  return contents;
}

class BatchCommandLine : public ::testing::Test {
 protected:
  void Add(const std::string& name, const Bytes& bytes = Take) {
    std::filesystem::create_directories(std::filesystem::path(folder / name).parent_path());
    WriteFile(folder / name, bytes);
  }

  testing::TempFolder folder;
};

// A folder given without -R is refused before any file is touched, wherever it is named.
TEST_F(BatchCommandLine, RefusesAFolderWithoutRecursiveAndTouchesNothing) {
  Add("a.wav");
  Add("music/b.wav");
  WriteFile(folder / "list", {'m', 'u', 's', 'i', 'c', '\n'});
  std::map<std::string, Bytes> before = TreeContents(folder.Path());
  // The folder is refused whether named as an argument or as a line of a list, and `a.wav`, named
  // first, must still not be converted.
  for (const Lines& arguments : {Lines{"a.wav", "music"}, Lines{"a.wav", "--files-from=list"}}) {
    testing::ProgramResult result = Cli(arguments, folder.Path());
    // Exit code 2 comes with the usage hint on standard error and nothing on standard output.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors,
              "tarvel-cli: 'music' is a folder (use -R to convert the files in it)\n"
              "Try 'tarvel-cli --help' for more information.\n");
    EXPECT_EQ(TreeContents(folder.Path()), before);
  }
}

TEST_F(BatchCommandLine, WalksFoldersAndWritesTheOutputTree) {
  Add("music/b.wav");
  Add("music/sub/a.wav");
  // The walk keeps each file's place below the folder argument: `music/sub/a.wav` goes to
  // `out/sub/a.wav`.
  testing::ProgramResult result = Cli({"-R", "-o", "out", "music"}, folder.Path());
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.output,
            Converted("music/b.wav", "out/b.wav") + Converted("music/sub/a.wav", "out/sub/a.wav"));
  EXPECT_EQ(ReadFile(folder / "out/sub/a.wav"), Trimmed);
}

// The names of a list join the arguments', in order, whichever separator ends them; empty names are left
// out, and any other byte belongs to the name.
struct ListCase {
  const char* name;
  std::vector<std::string> options;
  char separator;
};

class FilesFrom : public BatchCommandLine, public ::testing::WithParamInterface<ListCase> {};

TEST_P(FilesFrom, JoinsTheNamesOfTheListToTheArguments) {
  for (const char* name : {"a.wav", " b c.wav", "d.wav"}) Add(name);
  Add("e\n.wav");
  // The doubled separator makes an empty name, which must be dropped; the leading space stays part
  // of the name, and `d.wav` has no separator after it yet must still be read.
  std::string list = std::string(" b c.wav") + GetParam().separator + GetParam().separator + "d.wav";
  // The explicit length of 7 keeps the leading NUL, which a plain literal would end at; with NUL
  // separators the newline inside `e\n.wav` belongs to the name.
  if (GetParam().separator == '\0') list += std::string("\0e\n.wav", 7);
  WriteFile(folder / "list", Bytes(list.begin(), list.end()));
  Lines arguments = GetParam().options;
  arguments.push_back("a.wav");
  testing::ProgramResult result = Cli(arguments, folder.Path());
  // Though `--files-from` comes before `a.wav`, the argument is expected first and the list's
  // names after it.
  std::string expected =
      Converted("a.wav", "_a.wav") + Converted(" b c.wav", "_ b c.wav") + Converted("d.wav", "_d.wav");
  if (GetParam().separator == '\0') expected += Converted("e\n.wav", "_e\n.wav");
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.output, expected);
}

INSTANTIATE_TEST_SUITE_P(Separators, FilesFrom,
                         ::testing::Values(ListCase{"Newline", {"--files-from", "list"}, '\n'},
                                           ListCase{"Nul", {"-0", "--files-from=list"}, '\0'},
                                           ListCase{"NulLong", {"--files-from=list", "--null"}, '\0'}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchCommandLine, ReadsTheListFromStandardInput) {
  Add("a.wav");
  // The shell receives the program's path as `$0`, and `-` makes the program read the list from
  // the pipe on standard input.
  testing::ProgramResult result = testing::RunProgram(
      "/bin/sh", {"-c", "printf 'a.wav\\n' | \"$0\" --files-from=-", TARVEL_CLI}, folder.Path());
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.output, Converted("a.wav", "_a.wav"));
}

TEST_F(BatchCommandLine, AListThatCannotBeOpenedEndsTheRunBeforeAnyFile) {
  Add("a.wav");
  testing::ProgramResult result = Cli({"--files-from=missing", "a.wav"}, folder.Path());
  // Exit code 1 and no `_a.wav`: a valid file named beside the list is left unconverted once the
  // list fails to open.
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.errors, "tarvel-cli: Cannot open file missing (No such file or directory).\n");
  EXPECT_FALSE(testing::FileExists(folder / "_a.wav"));
}

// Each name as a reader that decodes JSON strings and turns surrogate escapes back into bytes sees it,
// one line of hexadecimal bytes for each object: file, output, status and reason.
std::string DecodedByPython(const std::string& jsonLines, const testing::TempFolder& folder) {
  WriteFile(folder / "report.json", Bytes(jsonLines.begin(), jsonLines.end()));
  // The file is read as strict UTF-8, so the report must be valid text; `os.fsencode` turns each
  // decoded name back into bytes, a null output prints as empty hex, and null numbers and reasons
  // print as `None`.
  const char* decoder =
      "import json, os, sys\n"
      "for line in open(sys.argv[1], encoding='utf-8', errors='strict'):\n"
      "    o = json.loads(line)\n"
      "    print(os.fsencode(o['file']).hex(), os.fsencode(o['output'] or '').hex(), o['status'],\n"
      "          o['leading_frames'], o['trailing_frames'], o['frames_kept'], o['reason'])\n";
  testing::ProgramResult result =
      testing::RunProgram("/usr/bin/python3", {"-c", decoder, folder / "report.json"});
  EXPECT_EQ(result.errors, "");
  return result.output;
}

// Two lowercase hex digits per byte, high half first, as Python's `bytes.hex()` writes them: byte
// 0x61 gives "61".
std::string Hex(const std::string& bytes) {
  std::string hex;
  for (unsigned char byte : bytes) {
    const char* digits = "0123456789abcdef";
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

TEST_F(BatchCommandLine, JsonHoldsEveryNameWithoutLoss) {
  const Lines names = {"plain.wav",        "new\nline.wav",         "quo\"te\\.wav",
                       "bad\xff\x80.wav",  "\xc3\xa9t\xc3\xa9.wav", "\xf4\x8f\xba\x80.wav",
                       "\xed\xa0\x80.wav", "tab\t\x01.wav"};
  // `--` ends option parsing, so every later argument is taken as a file name.
  Lines arguments = {"--json", "--"};
  for (const std::string& name : names) {
    Add(name);
    arguments.push_back(name);
  }
  testing::Bytes mono = Take;
  // Byte 22 of the canonical 44-byte WAV header is its channel count; set to 1, the take is
  // expected to be rejected as not stereo.
  mono[22] = 1;
  Add("mono.wav", mono);
  arguments.push_back("mono.wav");
  arguments.push_back("missing.wav");
  testing::ProgramResult result = Cli(arguments, folder.Path());
  // The missing file makes the exit code 1 and writes its error to standard error, yet it still
  // has its own JSON line, giving one line per name plus two.
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.errors, "tarvel-cli: Cannot open file missing.wav (No such file or directory).\n");
  EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'),
            static_cast<long>(names.size() + 2));

  std::string expected;
  for (const std::string& name : names) {
    expected += Hex(name) + " " + Hex("_" + name) + " converted 2 1 3 None\n";
  }
  // The empty hex of the null output leaves two spaces between the name and the status.
  expected += Hex("mono.wav") + "  rejected None None None Not stereo format\n";
  expected += Hex("missing.wav") + "  error None None None Cannot open file missing.wav\n";
  EXPECT_EQ(DecodedByPython(result.output, folder), expected);
}

// A program whose standard error is a pseudo-terminal, its standard output a file.
struct TerminalRun {
  int exitCode = -1;
  std::string terminal;
};

// Standard output goes to `stdout` in the folder and standard error to the pseudo-terminal's
// slave; the parent reads the master until the read fails or returns 0, and a child that cannot
// set itself up exits with 127.
TerminalRun RunOnTerminal(const Lines& arguments, const std::string& folder) {
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("no pty");
  std::string out = folder + "/stdout";
  pid_t child = ::fork();
  if (child == 0) {
    int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFd < 0 || ::dup2(outFd, 1) < 0 || ::dup2(slave, 2) < 0 || ::chdir(folder.c_str()) != 0) _exit(127);
    std::vector<char*> argv{const_cast<char*>(TARVEL_CLI)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(TARVEL_CLI, argv.data());
    _exit(127);
  }
  ::close(slave);
  TerminalRun run;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(master, buffer, sizeof buffer)) > 0)
    run.terminal.append(buffer, static_cast<std::size_t>(got));
  ::close(master);
  int status = 0;
  ::waitpid(child, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST_F(BatchCommandLine, ShowsProgressAndASummaryOnATerminal) {
  // Four files: `a.wav` and `b.wav` convert, `_a.wav` beside `a.wav` is skipped as its earlier
  // result, and the mono `m.wav` is rejected.
  for (const char* name : {"a.wav", "_a.wav", "b.wav"}) Add("music/" + std::string(name));
  Bytes mono = Take;
  mono[22] = 1;
  Add("music/m.wav", mono);
  TerminalRun run = RunOnTerminal({"-R", "music"}, folder.Path());
  // Exit code 3 is expected for this mix of conversions, a rejection and a skip with no error.
  EXPECT_EQ(run.exitCode, 3);
  // The first file draws the line; the rest come within a tenth of a second, and the end clears it.
  EXPECT_EQ(run.terminal.rfind("\r\033[K1/4 files, 0.0 MiB read, ", 0), 0u) << run.terminal;
  EXPECT_NE(
      run.terminal.find(" left\r\033[K2 converted, 1 rejected, 1 skipped; 0.0 MiB before, 0.0 MiB after; "),
      std::string::npos)
      << run.terminal;
  EXPECT_EQ(run.terminal.substr(run.terminal.size() - 4), " s\r\n");
  Bytes log = ReadFile(folder / "stdout");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\033'), 0);  // the log lines alone
  // Six log lines: two for each of the 2 converted files, one for the rejection and one for the
  // skip.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 6);

  // With --no-progress nothing at all reaches the terminal, not even the summary.
  EXPECT_EQ(RunOnTerminal({"--no-progress", "-R", "music"}, folder.Path()).terminal, "");
}

TEST_F(BatchCommandLine, ShowsNoProgressOnAPipeUnlessAskedTo) {
  Add("a.wav");
  // On a pipe, standard error stays empty unless --progress is given.
  EXPECT_EQ(Cli({"a.wav"}, folder.Path()).errors, "");
  testing::ProgramResult forced = Cli({"--progress", "a.wav"}, folder.Path());
  EXPECT_EQ(forced.errors.rfind("\r\033[K1/1 files, ", 0), 0u) << forced.errors;
  EXPECT_NE(forced.errors.find("\r\033[K1 converted, 0 rejected, 0 skipped; "), std::string::npos)
      << forced.errors;
}

// The log, written out in runs of lines where it goes to a file, still comes before what goes to standard
// error after it: the first progress line after the first file's lines, and the summary after the last.
TEST_F(BatchCommandLine, WritesTheLogBeforeTheProgressThatFollowsItInOneFile) {
  constexpr int Files = 40;
  for (int i = 0; i < Files; ++i) Add("music/take" + std::to_string(100 + i) + ".wav");
  // `exec` with `2>&1` merges standard error into standard output, so the order of log lines and
  // progress can be read from one stream.
  testing::ProgramResult both = testing::RunProgram(
      "/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&1", TARVEL_CLI, "--progress", "-R", "music"},
      {folder.Path(), std::nullopt});
  ASSERT_EQ(both.exitCode, 0) << both.output;
  const std::string& text = both.output;
  std::string::size_type firstDraw = text.find("\r\033[K1/40 files, ");
  std::string::size_type firstLog = text.find("'music/take100.wav': New file is '_take100.wav'\n");
  std::string::size_type lastLog = text.find("'music/take139.wav': New file is '_take139.wav'\n");
  std::string::size_type summary = text.find("\r\033[K40 converted, 0 rejected, 0 skipped; ");
  ASSERT_NE(firstDraw, std::string::npos) << text;
  ASSERT_NE(firstLog, std::string::npos) << text;
  ASSERT_NE(lastLog, std::string::npos) << text;
  ASSERT_NE(summary, std::string::npos) << text;
  EXPECT_LT(firstLog, firstDraw) << text;
  EXPECT_LT(lastLog, summary) << text;
  // The summary's line must be the last one, ending the output.
  EXPECT_EQ(text.find('\n', summary), text.size() - 1) << text;  // nothing after the summary's line
}

// Runs over one folder, started together as `xargs -P` starts them, each with its share of the files.
class RunsInOneFolder : public BatchCommandLine, public ::testing::WithParamInterface<int> {};

TEST_P(RunsInOneFolder, TakeTurnsAndConvertEveryFile) {
  const int runs = GetParam();
  constexpr int FilesPerRun = 12;
  std::vector<Lines> shares(static_cast<std::size_t>(runs));
  std::vector<std::string> expected(static_cast<std::size_t>(runs));
  // Files are dealt round-robin: with 2 runs, run 0 gets take0, take2, take4 and run 1 take1,
  // take3, take5, each with 3000 kept frames.
  for (int i = 0; i < runs * FilesPerRun; ++i) {
    std::string name = "take" + std::to_string(i) + ".wav";
    Add(name, testing::MakeTrimmableWav(2, 3000, 1));
    shares[static_cast<std::size_t>(i % runs)].push_back(name);
    expected[static_cast<std::size_t>(i % runs)] +=
        "'" + name + "': Stereo samples removed: 2 (leading), 1 (trailing)\n'" + name + "': New file is '_" +
        name + "'\n";
  }
  std::vector<std::unique_ptr<testing::StartedProgram>> started;
  testing::ProgramSetting setting{folder.Path(), std::nullopt};
  for (const Lines& share : shares)
    started.push_back(std::make_unique<testing::StartedProgram>(TARVEL_CLI, share, setting));
  for (std::size_t i = 0; i < started.size(); ++i) {
    testing::ProgramResult result = started[i]->Wait();
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, expected[i]);
  }
  for (int i = 0; i < runs * FilesPerRun; ++i) {
    EXPECT_EQ(ReadFile(folder / ("_take" + std::to_string(i) + ".wav")),
              testing::MakeTrimmableWav(0, 3000, 0));
  }
  // No temporary file may be left in the shared folder once every run has ended.
  EXPECT_FALSE(testing::FileExists(folder / "TEMPWAV1.WAV"));
}

INSTANTIATE_TEST_SUITE_P(Runs, RunsInOneFolder, ::testing::Values(2, 4));

TEST_F(BatchCommandLine, WaitsForTheRunThatHoldsTheFolder) {
  Add("a.wav");
  // O_CLOEXEC keeps this descriptor, and so the exclusive lock, out of the started run; only this
  // test holds the folder.
  int hold = ::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // not held by the run itself
  ASSERT_EQ(::flock(hold, LOCK_EX), 0);
  testing::StartedProgram run(TARVEL_CLI, {"a.wav"}, testing::ProgramSetting{folder.Path(), std::nullopt});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // After 300 ms the run must still be waiting, with no result written; closing the descriptor
  // releases the lock and lets it finish.
  EXPECT_FALSE(run.HasEnded());
  EXPECT_FALSE(testing::FileExists(folder / "_a.wav"));
  ::close(hold);
  testing::ProgramResult result = run.Wait();
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(ReadFile(folder / "_a.wav"), Trimmed);
}

// Where each mode puts the result of a.wav, and the arguments that ask for it.
struct ResultMode {
  const char* name;
  std::vector<std::string> arguments;
  std::string result;
};

// The replace mode writes over `a.wav` itself, the output folder mode writes `out/a.wav`, and the
// default writes `_a.wav` beside it.
const ResultMode ResultModes[] = {
    {"NewFile", {}, "_a.wav"},
    {"Replace", {"-r"}, "a.wav"},
    {"OutputFolder", {"-o", "out"}, "out/a.wav"},
};

void PrintTo(const ResultMode& mode, std::ostream* out) { *out << mode.name; }

class Preserve : public ::testing::TestWithParam<ResultMode> {};

// A failed stat records a failure but still returns the zeroed status, so the test goes on to its
// other checks.
struct stat StatusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// -p gives the result its source's times and, as root, its owner; without it the result is written now,
// and is the running user's where it is a new file.
TEST_P(Preserve, KeepsTheSourcesTimesAndOwnerOnlyWhenAsked) {
  testing::HostileUser user;
  for (bool preserve : {false, true}) {
    SCOPED_TRACE(preserve ? "-p" : "without -p");
    testing::TempFolder folder;
    WriteFile(folder / "a.wav", Take);
    // Both times carry nonzero nanoseconds, so a preserved result must match to the nanosecond,
    // not only the second.
    const timespec times[2] = {{1000000007, 123456789}, {1200000003, 987654321}};  // access, modification
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "a.wav").c_str(), times, 0), 0);
    // Changing the owner and checking it happen only where `user.Exists()`, as changing a file's
    // owner needs privilege.
    if (user.Exists()) {
      ASSERT_EQ(::chown((folder / "a.wav").c_str(), user.Uid(), user.Gid()), 0);
    }
    struct stat source = StatusOf(folder / "a.wav");

    std::vector<std::string> arguments = GetParam().arguments;
    if (preserve) arguments.insert(arguments.begin(), "-p");
    arguments.push_back("a.wav");
    testing::ProgramResult result = Cli(arguments, folder.Path());
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    std::string output = folder / GetParam().result;
    // The status is taken before `ReadFile`, since reading may change the access time being
    // compared.
    struct stat made = StatusOf(output);  // before the read, which may set its time of access
    EXPECT_EQ(ReadFile(output), Trimmed);
    EXPECT_EQ(SameTime(made.st_mtim, source.st_mtim), preserve);
    EXPECT_EQ(SameTime(made.st_atim, source.st_atim), preserve);
    // Replacing the source keeps its owner even without -p; a new file or one in the output folder
    // belongs to the running user unless -p is given.
    bool keepsOwner = preserve || GetParam().arguments == std::vector<std::string>{"-r"};
    if (user.Exists()) {
      EXPECT_EQ(made.st_uid == source.st_uid && made.st_gid == source.st_gid, keepsOwner);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cli, Preserve, ::testing::ValuesIn(ResultModes),
                         [](const ::testing::TestParamInfo<ResultMode>& info) { return info.param.name; });

}  // namespace
}  // namespace tarvel
