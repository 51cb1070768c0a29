// Times the trim of large recordings against the least that a tool writing a copy must do: a plain copy
// of the same file, and for a replacement the same copy flushed to the disk. Both sides of each ratio run
// side by side in one run.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchCase.h"
#include "CaseFile.h"
#include "ChildRun.h"
#include "Figures.h"
#include "FlacCase.h"
#include "SharedBlocks.h"
#include "TreeCase.h"

namespace tarvel::bench {

namespace {

constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
constexpr std::uint64_t SmallFileMiB = 16;  // the size whose peak memory the large files are held to

const char* const UsageText =
    "Usage: tarvel-bench [--size-mib N] [--rounds N] [--settle S] [--every-run] [--folder DIR]\n"
    "                    [--tarvel PATH] [--cp PATH] [--options \"ARGS\"]\n"
    "       tarvel-bench --tree [--tree-files N] [--tree-folders N] [--tree-kib N] [--rounds N] ...\n"
    "       tarvel-bench --reflink [--size-mib N] [--rounds N] [--settle S] [--folder DIR]\n"
    "       tarvel-bench --flac [--size-mib N] [--rounds N] [--settle S] [--folder DIR] [--every-run]\n"
    "       tarvel-bench [--size-mib N] --generate CASE FILE\n"
    "Times tarvel-cli on generated files of N MiB (default 1024) against cp, and tarvel-cli --replace\n"
    "against cp followed by an fsync of the copy, alternating each pair over the rounds (default 5), in a\n"
    "temporary folder inside DIR (default: the system's temporary folder), each run after a pause of S\n"
    "seconds (default 0.3) for the system to settle. Cases 5 to 8 are read with --any-wav.\n"
    "--every-run also prints the time of every run; --generate only writes the file of case CASE (1 to 9).\n"
    "Case 9 runs with -m 30 -k 100 over silences that hold clicks.\n"
    "--options adds ARGS, split at spaces, to every run of tarvel-cli after the case's own cut (a later -t\n"
    "wins); each result must then be the frames of the source that its log says, with only silence cut.\n"
    "--tree times the tree case instead: tarvel-cli -R -o against cp -r over N files (default 20000) of\n"
    "N KiB (default 100) in N folders (default 200), plain, with --json and with progress on a terminal.\n"
    "--reflink mounts XFS and btrfs images by scripts/cow-images (as root) and times case 5 with\n"
    "--reflink=always on each against cp --reflink=never and =always, and with --reflink in DIR against\n"
    "the conversion without it.\n"
    "--flac times the FLAC case instead: N MiB (default 1024) of 24-bit stereo pink noise with 16 MiB of\n"
    "silence in front and 256 KiB after, encoded by flac -5, trimmed by tarvel-cli -a, sox and ffmpeg to\n"
    "the same frames, against cp and flac -t of it, in an order that turns each round (default 3 rounds).\n";

struct Options {
  std::uint64_t sizeMiB = 1024;
  int rounds = 5;
  double settleSeconds = 0.3;
  std::string parent = std::filesystem::temp_directory_path().string();
  std::string tarvel = TARVEL_CLI;
  std::string copy = "/bin/cp";
  int generateCase = 0;
  std::string generatePath;
  bool help = false;
  bool everyRun = false;
  bool tree = false;
  TreeSettings treeShape;
  bool reflink = false;
  bool flac = false;
  bool roundsGiven = false;
  std::vector<std::string> extraArguments;  // added to tarvel-cli's cut, from --options
};

std::vector<std::string> SplitAtSpaces(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
    std::size_t end = std::min(text.find(' ', at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <typename Number>
Number ParseNumber(const std::string& text, Number least) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < least) {
    throw UsageError("not a valid number: '" + text + "'");
  }
  return value;
}

Options ParseOptions(const std::vector<std::string>& arguments) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 == arguments.size()) throw UsageError(option + " needs a value");
      return arguments[++i];
    };
    if (option == "--size-mib") {
      options.sizeMiB = ParseNumber<std::uint64_t>(value(), 1);
    } else if (option == "--rounds") {
      options.rounds = ParseNumber<int>(value(), 1);
      options.roundsGiven = true;
    } else if (option == "--settle") {
      options.settleSeconds = ParseNumber<double>(value(), 0);
    } else if (option == "--folder") {
      options.parent = value();
    } else if (option == "--tarvel") {
      options.tarvel = value();
    } else if (option == "--options") {
      options.extraArguments = SplitAtSpaces(value());
    } else if (option == "--cp") {
      options.copy = value();
    } else if (option == "--tree") {
      options.tree = true;
    } else if (option == "--tree-files") {
      options.treeShape.files = ParseNumber<std::size_t>(value(), 1);
    } else if (option == "--tree-folders") {
      options.treeShape.folders = ParseNumber<std::size_t>(value(), 1);
    } else if (option == "--tree-kib") {
      options.treeShape.fileKiB = ParseNumber<std::size_t>(value(), 1);
    } else if (option == "--every-run") {
      options.everyRun = true;
    } else if (option == "--reflink") {
      options.reflink = true;
    } else if (option == "--flac") {
      options.flac = true;
    } else if (option == "--help") {
      options.help = true;
    } else if (option == "--generate") {
      options.generateCase = ParseNumber<int>(value(), 1);
      options.generatePath = value();
      if (options.generateCase > static_cast<int>(BenchCases().size())) throw UsageError("no such case");
    } else {
      throw UsageError("unknown option '" + option + "'");
    }
  }
  return options;
}

// The benchmark's own folder, removed with its files however the run ends.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& parent) {
    std::string pattern = parent + "/tarvel-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder in " + parent);
    path_ = pattern;
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

// Ctrl-C, a closed terminal or a closed output stops the benchmark at its next step, and the files it
// made are removed on the way out. The handler also interrupts the wait for a child, which is then ended.
void StopOnSignals() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(signal, &action, nullptr);
}

void ThrowIfStopped() {
  if (stopRequested != 0) throw std::runtime_error("stopped");
}

double LoadAverage() {
  double load = 0;
  return ::getloadavg(&load, 1) == 1 ? load : -1;
}

// The highest peak resident memory of any of a number of conversions.
struct MemoryPeak {
  long kib = 0;
  int conversions = 0;
};

// Runs and checks the conversions and copies of one case's file.
class CaseRun {
 public:
  CaseRun(const Options& options, const ScratchFolder& folder, const BenchCase& benchCase,
          const CaseLayout& layout)
      : options_(options), folder_(folder), case_(benchCase), layout_(layout) {
    WriteCaseFile(folder_ / SourceName, case_, layout_);
  }
  CaseRun(const CaseRun&) = delete;
  CaseRun& operator=(const CaseRun&) = delete;
  ~CaseRun() {
    std::error_code ignored;
    std::filesystem::remove(folder_ / SourceName, ignored);
  }

  // Writes the trimmed file beside the source, as "Create new files" does.
  void Convert() {
    ChildRun run = Trim({SourceName}, SourceName, std::string("_") + SourceName);
    convert.push_back(run.seconds);
    peak.kib = std::max(peak.kib, run.peakRssKiB);
    ++peak.conversions;
  }

  // Replaces a copy of the source, made beforehand and not timed, by its trimmed form.
  void Replace() {
    Quiet(options_.copy, {SourceName, ReplacedName});
    replace.push_back(Trim({"--replace", ReplacedName}, ReplacedName, ReplacedName).seconds);
  }

  void Copy() {
    copy.push_back(Timed(SourceName, options_.copy, {SourceName, CopyName}).seconds);
    std::filesystem::remove(folder_ / CopyName);
  }

  // A copy that is on the disk when the clock stops, as a replacement's result is before it takes the
  // source's place. It copies what a replacement reads: a copy of the source made just before, untimed,
  // in the same way. Here a file that was written a moment ago is read back up to ten times slower than
  // one that has stood for a while, by cp as by anything else, so both sides of the ratio must start from
  // the same kind of file. The flush runs here, right after cp has ended, and not in a program of its own,
  // whose start would be counted too.
  void CopyAndSync() {
    Quiet(options_.copy, {SourceName, ReplacedName});
    Settle(ReplacedName);
    auto start = std::chrono::steady_clock::now();
    Quiet(options_.copy, {ReplacedName, CopyName});
    SyncFile(folder_ / CopyName);
    copySynced.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::filesystem::remove(folder_ / CopyName);
    std::filesystem::remove(folder_ / ReplacedName);
  }

  void DiscardTimes() {
    convert.clear();
    copy.clear();
  }

  std::vector<double> convert;
  std::vector<double> replace;
  std::vector<double> copy;
  std::vector<double> copySynced;
  MemoryPeak peak;

 private:
  static constexpr const char* SourceName = "case.wav";
  static constexpr const char* ReplacedName = "replaced.wav";
  static constexpr const char* CopyName = "copy.wav";

  ChildRun Trim(std::vector<std::string> files, const std::string& source, const std::string& output) {
    std::vector<std::string> arguments = CutArguments(case_);
    arguments.insert(arguments.end(), options_.extraArguments.begin(), options_.extraArguments.end());
    if (NeedsAnyWav(case_)) arguments.push_back("--any-wav");
    arguments.insert(arguments.end(), files.begin(), files.end());
    ChildRun run = Timed(source, options_.tarvel, arguments);
    CaseLayout cut = layout_;
    if (options_.extraArguments.empty()) {
      Require(run.output == ExpectedLog(source, layout_, output), "unexpected log: " + run.output);
    } else {
      std::optional<CaseLayout> logged = LoggedLayout(run.output, source, layout_, output);
      Require(logged.has_value(), "unexpected log: " + run.output);
      cut = *logged;
    }
    std::string wrong = CheckTrimmed(folder_ / SourceName, folder_ / output, cut);
    Require(wrong.empty(), case_.name + std::string(": ") + wrong);
    std::filesystem::remove(folder_ / output);
    return run;
  }

  // Every timed run starts alike: nothing left to write back, and its input in the cache (a conversion
  // drops its source from the cache, a copy does not). A virtual machine may also hand freed memory back
  // to its host, as this one does about two seconds after it was freed, and a run that writes into memory
  // handed back waits for the host to return it. How long depends on the host: once cp of 1 GiB took
  // 0.22 s instead of 0.17 s when it started within those two seconds, and later it took 0.4 to 1.9 s
  // after a pause of 3 s against 0.19 to 0.27 s after a pause of 0.3 s. The short pause is the default,
  // since then every run writes into the memory that the run before it freed; --settle changes it.
  void Settle(const std::string& input) {
    ::sync();
    ReadThrough(folder_ / input);
    std::this_thread::sleep_for(std::chrono::duration<double>(options_.settleSeconds));
    ThrowIfStopped();
  }

  ChildRun Timed(const std::string& input, const std::string& program,
                 const std::vector<std::string>& arguments) {
    Settle(input);
    return Quiet(program, arguments);
  }

  ChildRun Quiet(const std::string& program, const std::vector<std::string>& arguments) {
    return RunChild(program, arguments, folder_.Path(), folder_ / "log.txt");
  }

  const Options& options_;
  const ScratchFolder& folder_;
  const BenchCase& case_;
  CaseLayout layout_;
};

void PrintRuns(const char* what, const std::vector<double>& seconds) {
  std::printf("  %-8s", what);
  for (double value : seconds) std::printf(" %.3f", value);
  std::printf("\n");
}

void PrintHeading() {
  std::printf("%-26s %14s %10s %10s %6s %5s %10s %10s %6s %5s %11s\n", "case", "silence KiB", "cp", "convert",
              "ratio", "goal", "cp+fsync", "replace", "ratio", "goal", "peak RSS");
}

// Each ratio is a median time over the median time of its own limit, beside the highest that meets the goal.
void PrintCase(const BenchCase& benchCase, const CaseLayout& layout, const CaseRun& run, bool everyRun) {
  double copy = Median(run.copy);
  double convert = Median(run.convert);
  double copySynced = Median(run.copySynced);
  double replace = Median(run.replace);
  std::string silence = std::to_string(layout.leadBytes / KiB) + "+" + std::to_string(layout.tailBytes / KiB);
  std::printf("%-26s %14s %8.3f s %8.3f s %6.2f %5.2f %8.3f s %8.3f s %6.2f %5.2f %7ld KiB\n", benchCase.name,
              silence.c_str(), copy, convert, convert / copy, benchCase.convertGoal, copySynced, replace,
              replace / copySynced, ReplaceGoal, run.peak.kib);
  if (everyRun) {
    PrintRuns("cp", run.copy);
    PrintRuns("convert", run.convert);
    PrintRuns("cp+fsync", run.copySynced);
    PrintRuns("replace", run.replace);
  }
  std::fflush(stdout);
}

// Alternates conversion and copy, each round starting with the other one, so no order favours either.
// A first round is not counted: on a virtual machine the first use of memory after the file was written
// costs far more than any later one. The replacements and the flushed copies come last, alternated in
// the same way: each writes its whole result to the disk, and that should not weigh on the pairs before.
MemoryPeak MeasureCase(const Options& options, const ScratchFolder& folder, const BenchCase& benchCase) {
  CaseLayout layout = LayoutOf(benchCase, options.sizeMiB * MiB);
  CaseRun run(options, folder, benchCase, layout);
  run.Convert();
  run.Copy();
  run.DiscardTimes();
  for (int round = 0; round < options.rounds; ++round) {
    if (round % 2 == 0) run.Copy();
    run.Convert();
    if (round % 2 == 1) run.Copy();
  }
  for (int round = 0; round < options.rounds; ++round) {
    if (round % 2 == 0) run.CopyAndSync();
    run.Replace();
    if (round % 2 == 1) run.CopyAndSync();
  }
  PrintCase(benchCase, layout, run, options.everyRun);
  return run.peak;
}

// A run's peak memory varies by a few pages whatever the file, so the small file is converted as often
// as all the large ones together and the highest peaks of both are compared. Memory needs no pause.
long SmallFilePeakRss(const Options& options, const ScratchFolder& folder, int conversions) {
  const BenchCase& loud = BenchCases().front();
  Options unpaused = options;
  unpaused.settleSeconds = 0;
  CaseRun run(unpaused, folder, loud, LayoutOf(loud, SmallFileMiB * MiB));
  while (run.peak.conversions < conversions) run.Convert();
  return run.peak.kib;
}

void RunTreeCase(const Options& options) {
  ScratchFolder folder(options.parent);
  TreeSettings settings = options.treeShape;
  settings.tarvel = options.tarvel;
  settings.copy = options.copy;
  settings.folder = folder.Path();
  settings.rounds = options.rounds;
  settings.settleSeconds = options.settleSeconds;
  settings.everyRun = options.everyRun;
  std::printf("tarvel-bench: load average %.2f\n", LoadAverage());
  MeasureTree(settings);
  std::printf("load average %.2f\n", LoadAverage());
}

// The FLAC case's trims by sox and ffmpeg take ten to twenty seconds a round at 1 GiB: fewer rounds by
// default than the other cases.
constexpr int FlacRounds = 3;

void RunFlacCase(const Options& options) {
  ScratchFolder folder(options.parent);
  std::printf("tarvel-bench: load average %.2f\n", LoadAverage());
  MeasureFlac({options.tarvel, options.copy, folder.Path(), options.sizeMiB,
               options.roundsGiven ? options.rounds : FlacRounds, options.settleSeconds, options.everyRun});
  std::printf("load average %.2f\n", LoadAverage());
}

void RunBenchmark(const Options& options) {
  ScratchFolder folder(options.parent);
  std::printf("tarvel-bench: %llu MiB files, %d round(s), medians, in %s; load average %.2f\n",
              static_cast<unsigned long long>(options.sizeMiB), options.rounds, folder.Path().c_str(),
              LoadAverage());
  if (!options.extraArguments.empty()) {
    std::string added;
    for (const std::string& word : options.extraArguments) added += " " + word;
    std::printf("tarvel-cli runs with the case's cut and%s\n", added.c_str());
  }
  PrintHeading();
  MemoryPeak large;
  for (const BenchCase& benchCase : BenchCases()) {
    MemoryPeak peak = MeasureCase(options, folder, benchCase);
    large.kib = std::max(large.kib, peak.kib);
    large.conversions += peak.conversions;
  }
  std::printf(
      "peak RSS of tarvel-cli over %d conversions: %ld KiB of %llu MiB files, %ld KiB of a %llu MiB file\n",
      large.conversions, large.kib, static_cast<unsigned long long>(options.sizeMiB),
      SmallFilePeakRss(options, folder, large.conversions), static_cast<unsigned long long>(SmallFileMiB));
  std::printf("load average %.2f\n", LoadAverage());
}

// The cases of --reflink need the images that scripts/cow-images mounts: the benchmark runs itself again
// inside it, which removes them however the run ends. Each image holds the source, a plain copy and the
// unpadded result at once.
[[noreturn]] void RunInsideCowImages(const Options& options, char** argv) {
  std::string imageSize = std::to_string(4 * options.sizeMiB + 256) + "M";
  ::setenv("TARVEL_COW_IMAGE_SIZE", imageSize.c_str(), 1);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<char*> arguments{const_cast<char*>(TARVEL_COW_IMAGES), self.data()};
  for (char** argument = argv + 1; *argument != nullptr; ++argument) arguments.push_back(*argument);
  arguments.push_back(nullptr);
  ::execv(TARVEL_COW_IMAGES, arguments.data());
  throw std::runtime_error(std::string("cannot run ") + TARVEL_COW_IMAGES);
}

void RunReflinkBenchmark(const Options& options, char** argv) {
  if (std::getenv("TARVEL_COW_XFS") == nullptr) RunInsideCowImages(options, argv);
  RunSharedBlocksBench(
      {options.tarvel, options.copy, options.parent, options.sizeMiB, options.rounds, options.settleSeconds});
}

}  // namespace

}  // namespace tarvel::bench

int main(int argc, char** argv) {
  using namespace tarvel::bench;
  StopOnSignals();
  try {
    Options options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
      std::fputs(UsageText, stdout);
    } else if (options.tree) {
      RunTreeCase(options);
    } else if (options.reflink) {
      RunReflinkBenchmark(options, argv);
    } else if (options.flac) {
      RunFlacCase(options);
    } else if (options.generateCase > 0) {
      const BenchCase& benchCase = BenchCases()[static_cast<std::size_t>(options.generateCase - 1)];
      WriteCaseFile(options.generatePath, benchCase, LayoutOf(benchCase, options.sizeMiB * MiB));
    } else {
      RunBenchmark(options);
    }
    return 0;
  } catch (const UsageError& error) {
    std::fprintf(stderr, "tarvel-bench: %s\n\n%s", error.what(), UsageText);
    return ExitUsage;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tarvel-bench: %s\n", error.what());
    return ExitFailed;
  }
}
