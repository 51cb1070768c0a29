#include "TreeCase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

#include "CaseFile.h"
#include "ChildRun.h"
#include "Figures.h"

namespace tarvel::bench {

namespace {

constexpr std::size_t HeaderBytes = 44;
constexpr std::size_t LeadBytes = 8192;  // silence in front of the loud part, and after it
constexpr std::size_t TailBytes = 4096;
constexpr double TreeGoal = 1.3;
constexpr double UpdateGoal = 0.1;          // a re-run with -u over the converted tree
constexpr double TrimmedReplaceGoal = 0.5;  // a second -r over a trimmed tree, which writes nothing
constexpr long MemoryGoalKiB = 16 * 1024;
constexpr double DatasetFiles = 122000;  // the dataset whose time the tree case extrapolates

using Bytes = std::vector<std::uint8_t>;

void PutField(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A canonical 16-bit stereo header for `dataBytes` of frames.
Bytes Header(std::uint32_t dataBytes) {
  const std::uint8_t fixed[HeaderBytes] = {
      'R', 'I', 'F',  'F',  0, 0, 0,    0,    'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16,  0,   0, 0, 1, 0,
      2,   0,   0x44, 0xAC, 0, 0, 0x10, 0xB1, 2,   0,   4,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
  Bytes header(fixed, fixed + HeaderBytes);
  PutField(header, 4, dataBytes + 36);
  PutField(header, 40, dataBytes);
  return header;
}

// Each source: silence, a loud part of a repeated pattern, silence; each result: the loud part alone.
struct TreeFiles {
  Bytes source;
  Bytes result;
};

TreeFiles MakeTreeFiles(std::size_t fileKiB) {
  std::size_t size = std::max<std::size_t>(fileKiB * 1024, HeaderBytes + LeadBytes + TailBytes + 4);
  std::size_t loud = (size - HeaderBytes - LeadBytes - TailBytes) / 4 * 4;
  Bytes loudPart(loud);
  for (std::size_t i = 0; i < loud; ++i) loudPart[i] = static_cast<std::uint8_t>(0x40 + i % 61);
  TreeFiles files{Header(static_cast<std::uint32_t>(LeadBytes + loud + TailBytes)),
                  Header(static_cast<std::uint32_t>(loud))};
  files.source.resize(HeaderBytes + LeadBytes);
  files.source.insert(files.source.end(), loudPart.begin(), loudPart.end());
  files.source.resize(files.source.size() + TailBytes);
  files.result.insert(files.result.end(), loudPart.begin(), loudPart.end());
  return files;
}

std::string TreePath(const TreeSettings& settings, std::size_t index) {
  char name[64];
  std::snprintf(name, sizeof name, "set%03zu/take%06zu.wav", index % settings.folders, index);
  return name;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t CountLines(const std::string& text, const std::string& containing) {
  std::size_t count = 0;
  for (std::size_t at = 0; (at = text.find(containing, at)) != std::string::npos; at += containing.size())
    ++count;
  return count;
}

// What tells that a file was not written: its identity and its times of modification and change.
struct FileStamp {
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const FileStamp& other) const {
    return inode == other.inode && size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
  }
};

FileStamp StampOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw std::runtime_error("cannot stat " + path);
  return {status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

// The trees of the case, below the bench's folder: the sources, and a tree of files trimmed already.
constexpr const char* SourceTree = "src";
constexpr const char* TrimmedTree = "trimmed";

class TreeRun {
 public:
  explicit TreeRun(const TreeSettings& settings)
      : settings_(settings), files_(MakeTreeFiles(settings.fileKiB)) {
    for (const char* tree : {SourceTree, TrimmedTree}) {
      for (std::size_t folder = 0; folder < settings.folders; ++folder) {
        std::filesystem::create_directories(InTree(tree, TreePath(settings, folder)).parent_path());
      }
    }
    for (std::size_t i = 0; i < settings.files; ++i) {
      WriteBytes(Source(TreePath(settings, i)), files_.source);
      WriteBytes(InTree(TrimmedTree, TreePath(settings, i)), files_.result);
    }
    WriteList();
    for (std::size_t i = 0; i < settings.files; ++i) {
      trimmedStamps_.push_back(StampOf(InTree(TrimmedTree, TreePath(settings, i))));
    }
  }
  TreeRun(const TreeRun&) = delete;
  TreeRun& operator=(const TreeRun&) = delete;
  ~TreeRun() {
    std::error_code ignored;
    std::filesystem::remove_all(settings_.folder + "/src", ignored);
    std::filesystem::remove_all(settings_.folder + "/trimmed", ignored);
    std::filesystem::remove_all(settings_.folder + "/out", ignored);
    std::filesystem::remove(settings_.folder + "/list.txt", ignored);
  }

  void Copy(std::vector<double>& times) {
    times.push_back(Timed(settings_.copy, {"-r", "src", "out"}, ErrorStream::Inherited).seconds);
    Clean();
  }

  // `tarvel-cli -R -o out` with `extra` before the folder `src`.
  void Trim(std::vector<double>& times, const std::vector<std::string>& extra, ErrorStream errors,
            const std::string& perFile) {
    std::vector<std::string> arguments = {"-R", "-o", "out"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(SourceTree);
    TrimWith(times, arguments, errors, perFile);
  }

  // The same results from the list of every source by its absolute path, placed below the base `src`.
  void TrimList(std::vector<double>& times) {
    TrimWith(times, {"--base", Source("").string(), "-o", "out", "--files-from", "list.txt"},
             ErrorStream::Inherited, "': New file is '");
  }

  // A re-run with -u over the tree that a conversion left, which skips every file.
  void Update(std::vector<double>& times) {
    RunChild(settings_.tarvel, {"-R", "-o", "out", SourceTree}, settings_.folder,
             settings_.folder + "/log.txt");
    ChildRun run = Timed(settings_.tarvel, {"-u", "-R", "-o", "out", SourceTree}, ErrorStream::Inherited);
    CheckRun(run, "' is up to date)");
    CheckResults();
    times.push_back(run.seconds);
    Clean();
  }

  // A second -r over a tree that is trimmed already: every file is read, and none written, as its inode
  // and times tell.
  void ReplaceTrimmed(std::vector<double>& times) {
    ChildRun run = Timed(settings_.tarvel, {"-R", "-r", TrimmedTree}, ErrorStream::Inherited, TrimmedTree);
    CheckRun(run, ": 0 (leading), 0 (trailing)");
    for (std::size_t i = 0; i < settings_.files; ++i) {
      std::string path = InTree(TrimmedTree, TreePath(settings_, i));
      if (!(StampOf(path) == trimmedStamps_[i])) throw std::runtime_error("written: " + path);
    }
    times.push_back(run.seconds);
  }

  // The times of one kind of run, and of the `cp -r` run next to each of them.
  struct Paired {
    std::vector<double> runs;
    std::vector<double> copies;
  };

  std::array<Paired*, 6> Kinds() { return {&convert, &json, &progress, &list, &update, &trimmedReplace}; }

  void DiscardTimes() {
    for (Paired* paired : Kinds()) *paired = {};
  }

  std::vector<double> Copies() {
    std::vector<double> all;
    for (const Paired* paired : Kinds()) all.insert(all.end(), paired->copies.begin(), paired->copies.end());
    return all;
  }

  Paired convert;
  Paired json;
  Paired progress;
  Paired list;
  Paired update;
  Paired trimmedReplace;
  long peakKiB = 0;

 private:
  void TrimWith(std::vector<double>& times, const std::vector<std::string>& arguments, ErrorStream errors,
                const std::string& perFile) {
    ChildRun run = Timed(settings_.tarvel, arguments, errors);
    CheckRun(run, perFile);
    CheckResults();
    times.push_back(run.seconds);
    Clean();
  }

  void CheckRun(const ChildRun& run, const std::string& perFile) {
    peakKiB = std::max(peakKiB, run.peakRssKiB);
    if (CountLines(run.output, perFile) != settings_.files)
      throw std::runtime_error("unexpected log: " + run.output.substr(0, 500));
  }

  // Every source by its absolute path, in the order of `find "$PWD/src" | sort`: by folder.
  void WriteList() const {
    std::string list;
    for (std::size_t folder = 0; folder < settings_.folders; ++folder) {
      for (std::size_t i = folder; i < settings_.files; i += settings_.folders) {
        list += Source(TreePath(settings_, i)).string() + "\n";
      }
    }
    WriteBytes(settings_.folder + "/list.txt", Bytes(list.begin(), list.end()));
  }

  std::filesystem::path InTree(const char* tree, const std::string& place) const {
    return settings_.folder + "/" + tree + "/" + place;
  }
  std::filesystem::path Source(const std::string& place) const { return InTree(SourceTree, place); }

  void CheckResults() const {
    for (std::size_t i = 0; i < settings_.files; ++i) {
      std::string result = settings_.folder + "/out/" + TreePath(settings_, i);
      if (ReadBytes(result) != files_.result) throw std::runtime_error("wrong result " + result);
    }
  }

  void Clean() const {
    std::filesystem::remove_all(settings_.folder + "/out");
    ::sync();
  }

  // As for the single files: nothing left to write back, the files read in the cache, and a short pause.
  ChildRun Timed(const std::string& program, const std::vector<std::string>& arguments, ErrorStream errors,
                 const char* tree = SourceTree) {
    ::sync();
    for (std::size_t i = 0; i < settings_.files; ++i)
      ReadThrough(InTree(tree, TreePath(settings_, i)).string());
    std::this_thread::sleep_for(std::chrono::duration<double>(settings_.settleSeconds));
    return RunChild(program, arguments, settings_.folder, settings_.folder + "/log.txt", errors);
  }

  const TreeSettings& settings_;
  TreeFiles files_;
  std::vector<FileStamp> trimmedStamps_;
};

// The ratio is the median of each run's time over that of the `cp -r` next to it, run before it in one
// round and after it in the next: on a shared host the disk's speed drifts within a round by more than a
// conversion adds to the copy, so a copy once a round does not measure what its neighbours met.
double PairedRatio(const TreeRun::Paired& paired) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < paired.runs.size() && i < paired.copies.size(); ++i)
    ratios.push_back(paired.runs[i] / paired.copies[i]);
  return Median(ratios);
}

void PrintEveryRun(const std::vector<double>& times) {
  std::printf("   ");
  for (double time : times) std::printf(" %.3f", time);
  std::printf("\n");
}

void PrintRow(const char* what, const TreeRun::Paired& paired, std::size_t files, bool everyRun,
              double goal = TreeGoal) {
  double median = Median(paired.runs);
  std::printf("  %-30s %8.3f s %6.2f %5.2f %9.0f files/s %8.1f s for 122,000 files\n", what, median,
              PairedRatio(paired), goal, static_cast<double>(files) / median,
              DatasetFiles * median / static_cast<double>(files));
  if (everyRun) {
    PrintEveryRun(paired.runs);
    PrintEveryRun(paired.copies);
  }
}

}  // namespace

void MeasureTree(const TreeSettings& settings) {
  std::printf("tree: %zu files of %zu KiB in %zu folders, medians of %d round(s), ratios paired by round\n",
              settings.files, settings.fileKiB, settings.folders, settings.rounds);
  std::fflush(stdout);
  TreeRun run(settings);
  auto round = [&](int number) {
    auto paired = [&](TreeRun::Paired& timings, const std::function<void(std::vector<double>&)>& timed) {
      if (number % 2 == 0) run.Copy(timings.copies);
      timed(timings.runs);
      if (number % 2 == 1) run.Copy(timings.copies);
    };
    paired(run.convert, [&](auto& runs) { run.Trim(runs, {}, ErrorStream::Inherited, "': New file is '"); });
    paired(run.json, [&](auto& runs) {
      run.Trim(runs, {"--json"}, ErrorStream::Inherited, "\"status\":\"converted\"");
    });
    paired(run.progress, [&](auto& runs) { run.Trim(runs, {}, ErrorStream::Terminal, "': New file is '"); });
    paired(run.list, [&](auto& runs) { run.TrimList(runs); });
    paired(run.update, [&](auto& runs) { run.Update(runs); });
    paired(run.trimmedReplace, [&](auto& runs) { run.ReplaceTrimmed(runs); });
  };
  round(0);
  run.DiscardTimes();
  for (int number = 0; number < settings.rounds; ++number) round(number);
  std::printf("  %-30s %8.3f s %6s %5s\n", "cp -r SRC OUT", Median(run.Copies()), "ratio", "goal");
  PrintRow("tarvel-cli -R -o OUT SRC", run.convert, settings.files, settings.everyRun);
  PrintRow("  with --json", run.json, settings.files, settings.everyRun);
  PrintRow("  with progress on a pty", run.progress, settings.files, settings.everyRun);
  PrintRow("--files-from --base -o OUT", run.list, settings.files, settings.everyRun);
  PrintRow("-u -R -o OUT SRC, converted", run.update, settings.files, settings.everyRun, UpdateGoal);
  PrintRow("-R -r over a trimmed tree", run.trimmedReplace, settings.files, settings.everyRun,
           TrimmedReplaceGoal);
  std::printf("  peak RSS of tarvel-cli: %ld KiB (goal %ld KiB)\n", run.peakKiB, MemoryGoalKiB);
  std::fflush(stdout);
}

}  // namespace tarvel::bench
