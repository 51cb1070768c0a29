#include "TreeCase.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
constexpr double TreeGoal = 1.2;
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

class TreeRun {
 public:
  explicit TreeRun(const TreeSettings& settings)
      : settings_(settings), files_(MakeTreeFiles(settings.fileKiB)) {
    for (std::size_t folder = 0; folder < settings.folders; ++folder) {
      std::filesystem::create_directories(Source(TreePath(settings, folder)).parent_path());
    }
    for (std::size_t i = 0; i < settings.files; ++i) WriteBytes(Source(TreePath(settings, i)), files_.source);
  }
  TreeRun(const TreeRun&) = delete;
  TreeRun& operator=(const TreeRun&) = delete;
  ~TreeRun() {
    std::error_code ignored;
    std::filesystem::remove_all(settings_.folder + "/src", ignored);
    std::filesystem::remove_all(settings_.folder + "/out", ignored);
  }

  void Copy() {
    copy.push_back(Timed(settings_.copy, {"-r", "src", "out"}, ErrorStream::Inherited).seconds);
    Clean();
  }

  void Trim(std::vector<double>& times, const std::vector<std::string>& extra, ErrorStream errors,
            const std::string& perFile) {
    std::vector<std::string> arguments = {"-R", "-o", "out"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back("src");
    ChildRun run = Timed(settings_.tarvel, arguments, errors);
    peakKiB = std::max(peakKiB, run.peakRssKiB);
    if (CountLines(run.output, perFile) != settings_.files)
      throw std::runtime_error("unexpected log: " + run.output.substr(0, 500));
    CheckResults();
    times.push_back(run.seconds);
    Clean();
  }

  void DiscardTimes() {
    for (std::vector<double>* times : {&copy, &convert, &json, &progress}) times->clear();
  }

  std::vector<double> copy;
  std::vector<double> convert;
  std::vector<double> json;
  std::vector<double> progress;
  long peakKiB = 0;

 private:
  std::filesystem::path Source(const std::string& place) const { return settings_.folder + "/src/" + place; }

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

  // As for the single files: nothing left to write back, the sources in the cache, and a short pause.
  ChildRun Timed(const std::string& program, const std::vector<std::string>& arguments, ErrorStream errors) {
    ::sync();
    for (std::size_t i = 0; i < settings_.files; ++i) ReadThrough(Source(TreePath(settings_, i)).string());
    std::this_thread::sleep_for(std::chrono::duration<double>(settings_.settleSeconds));
    return RunChild(program, arguments, settings_.folder, settings_.folder + "/log.txt", errors);
  }

  const TreeSettings& settings_;
  TreeFiles files_;
};

// The ratio is the median of each round's time over the same round's `cp -r`: the host's speed drifts
// from one round to the next far more than between a copy and the runs beside it.
double PairedRatio(const std::vector<double>& times, const std::vector<double>& copies) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < times.size() && i < copies.size(); ++i) ratios.push_back(times[i] / copies[i]);
  return Median(ratios);
}

void PrintEveryRun(const std::vector<double>& times) {
  std::printf("   ");
  for (double time : times) std::printf(" %.3f", time);
  std::printf("\n");
}

void PrintRow(const char* what, const std::vector<double>& times, const std::vector<double>& copies,
              std::size_t files, bool everyRun) {
  double median = Median(times);
  std::printf("  %-26s %8.3f s %6.2f %5.2f %9.0f files/s %8.1f s for 122,000 files\n", what, median,
              PairedRatio(times, copies), TreeGoal, static_cast<double>(files) / median,
              DatasetFiles * median / static_cast<double>(files));
  if (everyRun) PrintEveryRun(times);
}

}  // namespace

void MeasureTree(const TreeSettings& settings) {
  std::printf("tree: %zu files of %zu KiB in %zu folders, medians of %d round(s), ratios paired by round\n",
              settings.files, settings.fileKiB, settings.folders, settings.rounds);
  std::fflush(stdout);
  TreeRun run(settings);
  auto round = [&](int number) {
    if (number % 2 == 0) run.Copy();
    run.Trim(run.convert, {}, ErrorStream::Inherited, "': New file is '");
    run.Trim(run.json, {"--json"}, ErrorStream::Inherited, "\"status\":\"converted\"");
    run.Trim(run.progress, {}, ErrorStream::Terminal, "': New file is '");
    if (number % 2 == 1) run.Copy();
  };
  round(0);
  run.DiscardTimes();
  for (int number = 0; number < settings.rounds; ++number) round(number);
  std::printf("  %-26s %8.3f s %6s %5s\n", "cp -r SRC OUT", Median(run.copy), "ratio", "goal");
  if (settings.everyRun) PrintEveryRun(run.copy);
  PrintRow("tarvel-cli -R -o OUT SRC", run.convert, run.copy, settings.files, settings.everyRun);
  PrintRow("  with --json", run.json, run.copy, settings.files, settings.everyRun);
  PrintRow("  with progress on a pty", run.progress, run.copy, settings.files, settings.everyRun);
  std::printf("  peak RSS of tarvel-cli: %ld KiB (goal %ld KiB)\n", run.peakKiB, MemoryGoalKiB);
  std::fflush(stdout);
}

}  // namespace tarvel::bench
