#include "FlacCase.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "BenchCase.h"
#include "CaseFile.h"
#include "ChildRun.h"
#include "Figures.h"

namespace tarvel::bench {

namespace {

constexpr std::uint32_t SampleRate = 48000;
constexpr std::uint64_t FrameBytes = 6;  // two 24-bit samples
constexpr std::uint64_t LeadBytes = 16 * MiB;
constexpr std::uint64_t TailBytes = 256 * KiB;
// A file too small for the silences gives them these shares of its size instead, as the other cases do.
constexpr std::uint64_t LeadShare = 4;
constexpr std::uint64_t TailShare = 16;
constexpr std::uint64_t BlockFrames = MiB / FrameBytes;  // the PCM goes to the encoder in blocks of this
constexpr const char* EncodingLevel = "-5";
constexpr double CheckGoal = 1.0;  // of `flac -t`
constexpr double TrimGoal = 0.3;   // of the faster of sox and ffmpeg
constexpr long MemoryGoalKiB = 16 * 1024;

constexpr const char* SourceName = "take.flac";
constexpr const char* ResultName = "_take.flac";  // where "Create new files" places the result

using Bytes = std::vector<std::uint8_t>;

// Where the loud part lies among the frames of the PCM.
struct FlacLayout {
  std::uint64_t leadFrames;
  std::uint64_t loudFrames;
  std::uint64_t tailFrames;

  std::uint64_t Frames() const { return leadFrames + loudFrames + tailFrames; }
  std::uint64_t End() const { return leadFrames + loudFrames; }
};

FlacLayout LayoutOf(std::uint64_t sizeMiB) {
  std::uint64_t frames = sizeMiB * MiB / FrameBytes;
  std::uint64_t lead = std::min(LeadBytes, sizeMiB * MiB / LeadShare) / FrameBytes;
  std::uint64_t tail = std::min(TailBytes, sizeMiB * MiB / TailShare) / FrameBytes;
  return {lead, frames - lead - tail, tail};
}

std::optional<std::string> FindTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= folders.size();) {
    std::size_t end = std::min(folders.find(':', at), folders.size());
    std::string candidate = folders.substr(at, end - at) + "/" + name;
    if (end > at && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return std::nullopt;
}

// Pink noise: white noise of a fixed seed through a sum of three one-pole filters, whose spectrum falls
// by about 3 dB an octave over the audible band, at about the level of sox's `pinknoise vol 0.5`, and like
// it the same in both channels.
class PinkNoise {
 public:
  std::int32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    double white = static_cast<double>(state_ >> 11) / static_cast<double>(1ULL << 53) * 2 - 1;
    b0_ = 0.99765 * b0_ + white * 0.0990460;
    b1_ = 0.96300 * b1_ + white * 0.2965164;
    b2_ = 0.57000 * b2_ + white * 1.0526913;
    double pink = (b0_ + b1_ + b2_ + white * 0.1848) * Gain;
    return static_cast<std::int32_t>(std::clamp(pink, -1.0, 1.0) * Full24);
  }

  explicit PinkNoise(std::uint64_t seed) : state_(seed) {}

 private:
  static constexpr double Gain = 0.11 / 1.70;  // the filters' RMS of 1.70 brought to sox's 0.11
  static constexpr double Full24 = 8388607;
  std::uint64_t state_;
  double b0_ = 0, b1_ = 0, b2_ = 0;
};

// FNV-1a over a stream of bytes, whose digests compare decoded audio without holding it.
struct StreamDigest {
  std::uint64_t value = 0xcbf29ce484222325ULL;
  void Add(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) value = (value ^ bytes[i]) * 0x100000001b3ULL;
  }
};

// A child whose standard input or output is a pipe to the benchmark.
class PipedChild {
 public:
  enum class Side { Input, Output };

  PipedChild(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
             Side side)
      : program_(program) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    int childEnd = side == Side::Input ? ends[0] : ends[1];
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("cannot start " + program);
    if (pid_ == 0) {
      int target = side == Side::Input ? STDIN_FILENO : STDOUT_FILENO;
      if (::dup2(childEnd, target) < 0 || ::chdir(folder.c_str()) != 0) _exit(127);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      _exit(127);
    }
    ::close(childEnd);
    fd_ = side == Side::Input ? ends[1] : ends[0];
  }
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;
  ~PipedChild() {
    if (fd_ >= 0) ::close(fd_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void Write(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
      ssize_t put = ::write(fd_, bytes, count);
      if (put <= 0) throw std::runtime_error(program_ + " stopped taking its input");
      bytes += put;
      count -= static_cast<std::size_t>(put);
    }
  }

  // Up to `count` bytes of the child's output; 0 at its end.
  std::size_t Read(std::uint8_t* bytes, std::size_t count) {
    for (;;) {
      ssize_t got = ::read(fd_, bytes, count);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) throw std::runtime_error("cannot read the output of " + program_);
    }
  }

  // Closes the pipe and waits for the child, which must exit with status 0.
  void Finish() {
    ::close(std::exchange(fd_, -1));
    int status = 0;
    pid_t child = std::exchange(pid_, -1);
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      throw std::runtime_error(program_ + " failed (wait status " + std::to_string(status) + ")");
    }
  }

 private:
  std::string program_;
  pid_t pid_ = -1;
  int fd_ = -1;
};

void PutSample(std::uint8_t* at, std::int32_t value) {
  auto bits = static_cast<std::uint32_t>(value);
  at[0] = static_cast<std::uint8_t>(bits);
  at[1] = static_cast<std::uint8_t>(bits >> 8);
  at[2] = static_cast<std::uint8_t>(bits >> 16);
}

// Encodes the case's PCM, made block by block, into the case's file, and returns the digest of its loud
// frames, which every trim must decode to. No loud frame is all zero, so that the cut at threshold 0 falls
// exactly at the ends of the noise.
std::uint64_t MakeCase(const std::string& flac, const std::string& folder, const FlacLayout& layout) {
  PipedChild encoder(flac,
                     {"-s", EncodingLevel, "--force-raw-format", "--endian=little", "--sign=signed",
                      "--channels=2", "--bps=24", "--sample-rate=" + std::to_string(SampleRate),
                      "--input-size=" + std::to_string(layout.Frames() * FrameBytes), "-o", SourceName, "-"},
                     folder, PipedChild::Side::Input);
  PinkNoise noise(0x9E3779B97F4A7C15ULL);
  StreamDigest loud;
  Bytes block(BlockFrames * FrameBytes);
  for (std::uint64_t frame = 0; frame < layout.Frames();) {
    std::uint64_t count = std::min(BlockFrames, layout.Frames() - frame);
    std::fill(block.begin(), block.end(), 0);
    std::uint64_t loudFrom = std::clamp(layout.leadFrames, frame, frame + count) - frame;
    std::uint64_t loudTo = std::clamp(layout.End(), frame, frame + count) - frame;
    for (std::uint64_t i = loudFrom; i < loudTo; ++i) {
      std::int32_t sample = noise.Next();
      if (sample == 0) sample = 1;
      PutSample(&block[i * FrameBytes], sample);
      PutSample(&block[i * FrameBytes + 3], sample);
    }
    loud.Add(&block[loudFrom * FrameBytes], (loudTo - loudFrom) * FrameBytes);
    encoder.Write(block.data(), count * FrameBytes);
    frame += count;
  }
  encoder.Finish();
  return loud.value;
}

// The digest of a FLAC file's decoded samples, as 24-bit little-endian frames.
std::uint64_t DecodedDigest(const std::string& flac, const std::string& folder, const std::string& name) {
  PipedChild decoder(flac, {"-s", "-d", "-c", "--force-raw-format", "--endian=little", "--sign=signed", name},
                     folder, PipedChild::Side::Output);
  StreamDigest digest;
  Bytes buffer(MiB);
  while (std::size_t got = decoder.Read(buffer.data(), buffer.size())) digest.Add(buffer.data(), got);
  decoder.Finish();
  return digest.value;
}

// One tool the case times: how it runs, and the file it writes, if any, which is a trim whose decoded
// samples are checked or a copy.
struct Tool {
  const char* label;
  std::string program;
  std::vector<std::string> arguments;
  std::string output = "";
  bool trims = false;
  std::vector<double> seconds = {};
  long peakKiB = 0;
};

class FlacRun {
 public:
  FlacRun(const FlacSettings& settings, std::string flac) : settings_(settings), flac_(std::move(flac)) {}

  std::uint64_t expected = 0;

  // Every run starts alike: nothing left to write back, the source in the cache, and a short pause.
  void Time(Tool& tool) {
    ::sync();
    ReadThrough(settings_.folder + "/" + SourceName);
    std::this_thread::sleep_for(std::chrono::duration<double>(settings_.settleSeconds));
    ChildRun run = RunChild(tool.program, tool.arguments, settings_.folder, settings_.folder + "/log.txt");
    tool.seconds.push_back(run.seconds);
    tool.peakKiB = std::max(tool.peakKiB, run.peakRssKiB);
    lastOutput = run.output;
  }

  void Check(const Tool& tool) const {
    Require(DecodedDigest(flac_, settings_.folder, tool.output) == expected,
            std::string(tool.label) + ": the trim does not decode to the noise's frames");
  }

  void Remove(const Tool& tool) const {
    if (!tool.output.empty()) std::filesystem::remove(settings_.folder + "/" + tool.output);
  }

  std::string lastOutput;

 private:
  const FlacSettings& settings_;
  std::string flac_;
};

std::string ExpectedLog(const FlacLayout& layout) {
  return std::string("'") + SourceName + "': Stereo samples removed: " + std::to_string(layout.leadFrames) +
         " (leading), " + std::to_string(layout.tailFrames) + " (trailing)\n'" + SourceName +
         "': New file is '" + ResultName + "'\n";
}

void PrintTime(const Tool& tool, bool everyRun) {
  std::printf("  %-22s %8.3f s\n", tool.label, Median(tool.seconds));
  if (everyRun) {
    std::printf("   ");
    for (double value : tool.seconds) std::printf(" %.3f", value);
    std::printf("\n");
  }
}

}  // namespace

void MeasureFlac(const FlacSettings& settings) {
  std::optional<std::string> flac = FindTool("flac");
  if (!flac) {
    std::printf(
        "FLAC case: flac is not installed, and it is needed to make the case and check it: skipped\n");
    return;
  }
  FlacLayout layout = LayoutOf(settings.sizeMiB);
  std::string first = std::to_string(layout.leadFrames);
  std::string end = std::to_string(layout.End());
  std::vector<Tool> tools;
  tools.push_back({"cp of the FLAC file", settings.copy, {SourceName, "copy.flac"}, "copy.flac"});
  tools.push_back({"flac -t", *flac, {"-s", "-t", SourceName}});
  if (std::optional<std::string> sox = FindTool("sox")) {
    tools.push_back(
        {"sox trim", *sox, {SourceName, "sox.flac", "trim", first + "s", "=" + end + "s"}, "sox.flac", true});
  } else {
    std::printf("FLAC case: sox is not installed: its trim is left out\n");
  }
  if (std::optional<std::string> ffmpeg = FindTool("ffmpeg")) {
    tools.push_back(
        {"ffmpeg atrim",
         *ffmpeg,
         {"-v", "error", "-y", "-i", SourceName, "-af", "atrim=start_sample=" + first + ":end_sample=" + end,
          "-c:a", "flac", "-sample_fmt", "s32", "ffmpeg.flac"},
         "ffmpeg.flac",
         true});
  } else {
    std::printf("FLAC case: ffmpeg is not installed: its trim is left out\n");
  }
  tools.push_back(
      {"tarvel-cli -a", settings.tarvel, {"--threshold", "0", "-a", SourceName}, ResultName, true});
  Tool& tarvel = tools.back();

  FlacRun run(settings, *flac);
  run.expected = MakeCase(*flac, settings.folder, layout);
  struct stat status {};
  Require(::stat((settings.folder + "/" + SourceName).c_str(), &status) == 0, "the case was not made");
  std::printf(
      "FLAC case: %llu MiB of 24-bit stereo PCM at 48 kHz, %lld MiB of FLAC at level 5, frames "
      "[%s, %s) kept; medians of %d round(s)\n",
      static_cast<unsigned long long>(settings.sizeMiB), static_cast<long long>(status.st_size / MiB),
      first.c_str(), end.c_str(), settings.rounds);
  std::fflush(stdout);

  for (int round = 0; round < settings.rounds; ++round) {
    // The order turns each round, so that no tool always runs after the same one.
    for (std::size_t i = 0; i < tools.size(); ++i) {
      Tool& tool = tools[(i + static_cast<std::size_t>(round)) % tools.size()];
      run.Time(tool);
      if (&tool == &tarvel)
        Require(run.lastOutput == ExpectedLog(layout), "unexpected log: " + run.lastOutput);
      if (&tool == &tarvel || (round == 0 && tool.trims)) run.Check(tool);
      run.Remove(tool);
    }
  }

  for (const Tool& tool : tools) PrintTime(tool, settings.everyRun);
  // Each ratio is the median of each round's ratio, since the host's speed drifts from one round to the
  // next far more than between the runs of one round; the faster trim is the faster in each round.
  const Tool& check = tools[1];
  std::vector<double> toCheck;
  std::vector<double> toTrim;
  std::vector<const Tool*> trims;
  for (const Tool& tool : tools) {
    if (&tool != &tarvel && tool.trims) trims.push_back(&tool);
  }
  for (std::size_t round = 0; round < tarvel.seconds.size(); ++round) {
    toCheck.push_back(tarvel.seconds[round] / check.seconds[round]);
    double faster = 0;
    for (const Tool* trim : trims)
      faster = faster == 0 ? trim->seconds[round] : std::min(faster, trim->seconds[round]);
    if (faster > 0) toTrim.push_back(tarvel.seconds[round] / faster);
  }
  std::printf("  tarvel-cli -a, ratios paired by round: %.2f x flac -t (goal <= %.2f)", Median(toCheck),
              CheckGoal);
  if (!toTrim.empty()) {
    std::printf(", %.2f x the faster trim (", Median(toTrim));
    for (const Tool* trim : trims) std::printf("%s%s", trim == trims.front() ? "" : ", ", trim->label);
    std::printf("; goal <= %.2f)", TrimGoal);
  }
  std::printf("\n  peak RSS of tarvel-cli: %ld KiB (goal %ld KiB)\n", tarvel.peakKiB, MemoryGoalKiB);
  std::fflush(stdout);
  std::filesystem::remove(settings.folder + "/" + SourceName);
}

}  // namespace tarvel::bench
