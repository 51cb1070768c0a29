// Times the waveform summary of the preview window on files in the cache: a summary is read once per
// file, so the figure is the speed at which a preview fills in, in bytes of audio a second.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "File.h"
#include "HeaderCheck.h"
#include "WaveformSummary.h"
#include "WorkBuffer.h"

namespace {

// The median is taken as the middle element of the sorted times, so an odd count gives a true
// middle: with 5 rounds it is the third fastest.
constexpr int Rounds = 5;

const char* const UsageText =
    "Usage: tarvel-summary-bench [--any-wav] FILE...\n"
    "Summarises each file into the preview's widest summary, after an uncounted first round that puts it\n"
    "in the cache, and prints the median of 5 rounds in GB/s of audio. tarvel-bench --generate CASE FILE\n"
    "writes the benchmark's files (case 1: 16-bit, case 5: 24-bit, read with --any-wav).\n";

// Opens the file, then times the header check and the widest summary over every whole frame. It
// throws on a failed open or a rejected header, and sets `audioBytes` from the frames actually
// summarised.
double SummarySeconds(const std::string& path, tarvel::LayoutRules rules, std::uint8_t* buffer,
                      std::uint64_t& audioBytes) {
  tarvel::File source;
  if (source.Open(path, tarvel::FileAccess::Read) != 0) throw std::runtime_error("cannot open " + path);
  // The clock starts after the open, so opening is not counted but the header check is.
  auto started = std::chrono::steady_clock::now();
  auto checked = tarvel::CheckHeader(source, rules);
  if (auto* rejection = std::get_if<tarvel::Rejection>(&checked)) throw std::runtime_error(rejection->reason);
  const auto& layout = std::get<tarvel::AudioLayout>(checked);
  tarvel::WaveformSummary summary =
      tarvel::SummarizeWaveform(source, layout, 0, layout.WholeFrames(), tarvel::MaxSummaryBuckets, buffer);
  std::chrono::duration<double> taken = std::chrono::steady_clock::now() - started;
  // For example, 1000 summarised frames with a frameSize of 4 give 4000 bytes.
  audioBytes = summary.frames * layout.frameSize;
  return taken.count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files(argv + 1, argv + argc);
  tarvel::LayoutRules rules = tarvel::LayoutRules::Canonical;
  // `--any-wav` is honoured only as the first argument.
  if (!files.empty() && files.front() == "--any-wav") {
    rules = tarvel::LayoutRules::AnyWav;
    files.erase(files.begin());
  }
  if (files.empty() || files.front().starts_with("-")) {
    std::fputs(UsageText, stderr);
    return 2;
  }
  try {
    // One work buffer serves every file and every round.
    tarvel::WorkBuffer buffer = tarvel::AllocateWorkBuffer();
    for (const std::string& file : files) {
      std::uint64_t audioBytes = 0;
      // An uncounted warm-up round that puts the file in the cache.
      SummarySeconds(file, rules, buffer.get(), audioBytes);
      std::vector<double> seconds;
      for (int round = 0; round < Rounds; ++round)
        seconds.push_back(SummarySeconds(file, rules, buffer.get(), audioBytes));
      std::sort(seconds.begin(), seconds.end());
      double median = seconds[Rounds / 2];
      // Sizes are shown in MiB (2^20 bytes), but speeds in decimal GB/s (1e9 bytes).
      std::printf("%s: %.3f s for %.0f MiB of audio, %.2f GB/s\n", file.c_str(), median,
                  static_cast<double>(audioBytes) / (1 << 20),
                  static_cast<double>(audioBytes) / median / 1e9);
    }
  } catch (const std::exception& error) {
    // The first error ends the whole run with status 1, so later files are not measured.
    std::fprintf(stderr, "tarvel-summary-bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
