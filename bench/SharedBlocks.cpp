#include "SharedBlocks.h"

#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "BenchCase.h"
#include "CaseFile.h"
#include "ChildRun.h"
#include "Figures.h"

namespace tarvel::bench {

namespace {

// The goals of the issue that asked for shared blocks.
constexpr double NeverCopyGoal = 0.05;    // of cp --reflink=never
constexpr double SharedCopyGoal = 2.0;    // of cp --reflink=always
constexpr double SharedShareGoal = 0.99;  // of the kept audio's bytes in shared extents
constexpr std::uint64_t NewSpaceGoal = 64 * KiB;
constexpr double PlainFileSystemGoal = 1.05;  // --reflink against none where blocks cannot be shared

constexpr std::size_t CaseIndex = 4;  // case 5: 24-bit stereo, an extensible fmt chunk and a LIST chunk
constexpr std::uint64_t SharedFlag = 0x2000;  // FIEMAP_EXTENT_SHARED, as xfs_io prints it
constexpr std::uint64_t FiemapUnit = 512;

const char* const SourceName = "case.wav";
const char* const ResultName = "_case.wav";
const char* const PlainName = "plain.wav";
const char* const ReplacedName = "replaced.wav";
const char* const CopyName = "copy.wav";

std::uint64_t UsedBytes(const std::string& folder) {
  ::sync();
  struct statfs system {};
  Require(::statfs(folder.c_str(), &system) == 0, "cannot statfs " + folder);
  return (system.f_blocks - system.f_bfree) * system.f_bsize;
}

std::uint64_t NewSpace(std::uint64_t before, std::uint64_t after) {
  return after > before ? after - before : 0;
}

// Where the frames of a RIFF file start: its chunks walked from the form header to `data`.
std::uint64_t DataStart(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> head(64 * KiB);
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  std::size_t got = static_cast<std::size_t>(file.gcount());
  for (std::size_t at = 12; at + 8 <= got;) {
    std::uint32_t size = 0;
    std::memcpy(&size, head.data() + at + 4, 4);
    if (std::memcmp(head.data() + at, "data", 4) == 0) return at + 8;
    at += 8 + size + size % 2;
  }
  throw std::runtime_error("no data chunk in " + path);
}

// Whether two files hold the same bytes from their frames to their ends.
bool SameAudio(const std::string& a, const std::string& b) {
  std::ifstream one(a, std::ios::binary);
  std::ifstream two(b, std::ios::binary);
  one.seekg(static_cast<std::streamoff>(DataStart(a)));
  two.seekg(static_cast<std::streamoff>(DataStart(b)));
  std::vector<char> x(MiB);
  std::vector<char> y(MiB);
  while (true) {
    one.read(x.data(), static_cast<std::streamsize>(x.size()));
    two.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (one.gcount() != two.gcount()) return false;
    if (!std::equal(x.begin(), x.begin() + one.gcount(), y.begin())) return false;
    if (one.gcount() == 0) return true;
  }
}

class Bench {
 public:
  Bench(const SharedBlocksSetting& setting, std::string folder)
      : setting_(setting), folder_(std::move(folder)) {}

  std::string operator/(const std::string& name) const { return folder_ + "/" + name; }

  ChildRun Run(const std::string& program, const std::vector<std::string>& arguments) {
    return RunChild(program, arguments, folder_, *this / "log.txt");
  }

  // Nothing left to write back and a short pause, as before every timed run of the other cases.
  ChildRun Timed(const std::string& program, const std::vector<std::string>& arguments) {
    ::sync();
    std::this_thread::sleep_for(std::chrono::duration<double>(setting_.settleSeconds));
    return Run(program, arguments);
  }

  ChildRun Convert(std::vector<std::string> options, const std::string& file) {
    std::vector<std::string> arguments = CutArguments(Case());
    arguments.push_back("--any-wav");
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(file);
    return Timed(setting_.tarvel, arguments);
  }

  // The bytes of `name` in extents that its file system marks shared, by xfs_io's fiemap.
  std::uint64_t SharedBytes(const std::string& name) {
    ChildRun listed = Run("/usr/sbin/xfs_io", {"-r", "-c", "fiemap -v", *this / name});
    std::regex extent(R"(\[(\d+)\.\.(\d+)\]:\s+\S+\s+\d+\s+0x([0-9a-f]+))");
    std::uint64_t shared = 0;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
      std::smatch match;
      if (!std::regex_search(line, match, extent) || (std::stoull(match[3], nullptr, 16) & SharedFlag) == 0) {
        continue;
      }
      shared += (std::stoull(match[2]) - std::stoull(match[1]) + 1) * FiemapUnit;
    }
    return shared;
  }

  // What ffprobe and sox read of a file: its codec, rate, channels and frames.
  std::string ReadBack(const std::string& name) {
    ChildRun probe = Run("/usr/bin/ffprobe", {"-v", "error", "-show_entries",
                                              "stream=codec_name,sample_rate,channels,duration_ts", "-of",
                                              "csv=p=0", *this / name});
    ChildRun sox = Run("/usr/bin/sox", {"--i", "-s", "-r", "-c", *this / name});
    return probe.output + sox.output;
  }

  // A padded result is right when it reads back as the unpadded one and holds the same frames.
  void CheckAgainstPlain(const std::string& name) {
    Require(ReadBack(name) == ReadBack(PlainName), name + " reads back unlike the unpadded result");
    Require(SameAudio(*this / name, *this / PlainName),
            name + " holds other frames than the unpadded result");
  }

  static const BenchCase& Case() { return BenchCases()[CaseIndex]; }

 private:
  const SharedBlocksSetting& setting_;
  std::string folder_;
};

struct SharedFigures {
  std::vector<double> copyNever;
  std::vector<double> copyShared;
  std::vector<double> copyNeverFlushed;
  std::vector<double> copySharedFlushed;
  std::vector<double> convert;
  std::vector<double> replace;
  std::uint64_t leastShared = ~std::uint64_t{0};
  std::uint64_t mostNewSpace = 0;
};

void PrintGoal(const char* what, double value, double goal, bool most) {
  bool met = most ? value <= goal : value >= goal;
  std::printf("  %-44s %10.4f  goal %s %.4g: %s\n", what, value, most ? "<=" : ">=", goal,
              met ? "met" : "MISSED");
}

void PrintShared(const char* system, const SharedFigures& figures, std::uint64_t keptBytes) {
  double never = Median(figures.copyNever);
  double shared = Median(figures.copyShared);
  double neverFlushed = Median(figures.copyNeverFlushed);
  double sharedFlushed = Median(figures.copySharedFlushed);
  double convert = Median(figures.convert);
  double replace = Median(figures.replace);
  std::printf("%s: cp --reflink=never %.3f s, cp --reflink=always %.4f s, convert %.4f s\n", system, never,
              shared, convert);
  std::printf("  and flushed: cp --reflink=never %.3f s, cp --reflink=always %.4f s, replace %.4f s\n",
              neverFlushed, sharedFlushed, replace);
  PrintGoal("convert / cp --reflink=never", convert / never, NeverCopyGoal, true);
  PrintGoal("convert / cp --reflink=always", convert / shared, SharedCopyGoal, true);
  PrintGoal("replace / flushed cp --reflink=never", replace / neverFlushed, NeverCopyGoal, true);
  PrintGoal("replace / flushed cp --reflink=always", replace / sharedFlushed, SharedCopyGoal, true);
  std::printf("  %-44s %10.4f  (unflushed, for the record)\n", "replace / cp --reflink=always",
              replace / shared);
  PrintGoal("kept audio in shared extents (least)",
            static_cast<double>(figures.leastShared) / static_cast<double>(keptBytes), SharedShareGoal,
            false);
  PrintGoal("new space in KiB (most)", static_cast<double>(figures.mostNewSpace) / KiB,
            static_cast<double>(NewSpaceGoal) / KiB, true);
  std::fflush(stdout);
}

// A replacement's result is on the disk before it takes the source's place, so it is held to a copy that is
// flushed when the clock stops, as in the other cases. The flush runs here, right after cp has ended, not
// in a program of its own, whose start would be counted too.
double TimeFlushedCopy(Bench& bench, const SharedBlocksSetting& setting, const char* reflink) {
  ChildRun copied = bench.Timed(setting.copy, {reflink, SourceName, CopyName});
  auto start = std::chrono::steady_clock::now();
  SyncFile(bench / CopyName);
  double seconds =
      copied.seconds + std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::filesystem::remove(bench / CopyName);
  return seconds;
}

// The new file and the replacement with --reflink=always, each timed against both copies in turn, plain
// for the new file and flushed for the replacement; the first of each is checked against the unpadded
// result.
void MeasureSharing(const SharedBlocksSetting& setting, const char* system, const std::string& folder) {
  Bench bench(setting, folder);
  CaseLayout layout = LayoutOf(Bench::Case(), setting.sizeMiB * MiB);
  WriteCaseFile(bench / SourceName, Bench::Case(), layout);
  bench.Convert({"--reflink=never"}, SourceName);
  std::filesystem::rename(bench / ResultName, bench / PlainName);

  SharedFigures figures;
  for (int round = 0; round < setting.rounds; ++round) {
    figures.copyNever.push_back(bench.Timed(setting.copy, {"--reflink=never", SourceName, CopyName}).seconds);
    std::filesystem::remove(bench / CopyName);
    figures.copyShared.push_back(
        bench.Timed(setting.copy, {"--reflink=always", SourceName, CopyName}).seconds);
    std::filesystem::remove(bench / CopyName);
    figures.copyNeverFlushed.push_back(TimeFlushedCopy(bench, setting, "--reflink=never"));
    figures.copySharedFlushed.push_back(TimeFlushedCopy(bench, setting, "--reflink=always"));

    std::uint64_t before = UsedBytes(folder);
    ChildRun run = bench.Convert({"--reflink=always"}, SourceName);
    figures.convert.push_back(run.seconds);
    figures.mostNewSpace = std::max(figures.mostNewSpace, NewSpace(before, UsedBytes(folder)));
    Require(run.output == ExpectedLog(SourceName, layout, ResultName), "unexpected log: " + run.output);
    figures.leastShared = std::min(figures.leastShared, bench.SharedBytes(ResultName));
    if (round == 0) bench.CheckAgainstPlain(ResultName);
    std::filesystem::remove(bench / ResultName);

    bench.Run(setting.copy, {"--reflink=always", SourceName, ReplacedName});
    before = UsedBytes(folder);
    run = bench.Convert({"--replace", "--reflink=always"}, ReplacedName);
    figures.replace.push_back(run.seconds);
    figures.mostNewSpace = std::max(figures.mostNewSpace, NewSpace(before, UsedBytes(folder)));
    if (round == 0) bench.CheckAgainstPlain(ReplacedName);
    std::filesystem::remove(bench / ReplacedName);
  }
  PrintShared(system, figures, layout.KeptBytes());
  for (const char* name : {SourceName, PlainName, "log.txt"}) std::filesystem::remove(bench / name);
}

// Where blocks cannot be shared, --reflink (auto) lays out no pad and copies as without it.
void MeasurePlainFileSystem(const SharedBlocksSetting& setting) {
  std::string pattern = setting.plainFolder + "/tarvel-bench-XXXXXX";
  Require(::mkdtemp(pattern.data()) != nullptr, "cannot make a folder in " + setting.plainFolder);
  Bench bench(setting, pattern);
  CaseLayout layout = LayoutOf(Bench::Case(), setting.sizeMiB * MiB);
  WriteCaseFile(bench / SourceName, Bench::Case(), layout);
  std::vector<double> without;
  std::vector<double> with;
  for (int round = 0; round <= setting.rounds; ++round) {
    for (bool reflink : {round % 2 == 0, round % 2 != 0}) {
      ChildRun run = bench.Convert(
          reflink ? std::vector<std::string>{"--reflink"} : std::vector<std::string>{}, SourceName);
      if (round > 0) (reflink ? with : without).push_back(run.seconds);
      std::filesystem::remove(bench / ResultName);
    }
  }
  std::filesystem::remove_all(pattern);
  std::printf("%s: convert %.3f s, with --reflink %.3f s\n", setting.plainFolder.c_str(), Median(without),
              Median(with));
  PrintGoal("with --reflink / without", Median(with) / Median(without), PlainFileSystemGoal, true);
}

}  // namespace

void RunSharedBlocksBench(const SharedBlocksSetting& setting) {
  std::printf("tarvel-bench --reflink: %llu MiB files of case 5, %d round(s), medians\n",
              static_cast<unsigned long long>(setting.sizeMiB), setting.rounds);
  for (auto [system, variable] :
       {std::pair{"XFS", "TARVEL_COW_XFS"}, std::pair{"btrfs", "TARVEL_COW_BTRFS"}}) {
    const char* folder = std::getenv(variable);
    Require(folder != nullptr,
            std::string(variable) + " is not set: run by --reflink, which mounts the images");
    MeasureSharing(setting, system, folder);
  }
  MeasurePlainFileSystem(setting);
}

}  // namespace tarvel::bench
