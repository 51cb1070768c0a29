/*
 * Defines the benchmark's cases and derives from each one what a test file holds and what the cut
 * is expected to log. LayoutOf splits a file of a given size into leading silence, sound and
 * trailing silence, in whole frames of the case's container, with the silence that -k keeps and
 * any clicks. CutArguments gives the options the case is run with. ExpectedLog writes the exact
 * log for a layout. LoggedLayout reads counts back from a real log and yields the layout that log
 * implies.
 */
#include "BenchCase.h"

#include <algorithm>
#include <regex>

#include "ContainerFormat.h"

namespace tarvel::bench {

namespace {

constexpr std::int32_t ThresholdLevel = 100;

// The goals for a conversion, as a share of a copy: a file with loud sound must be copied, once; an
// all-silent one need only be read.
constexpr double CopyGoal = 1.2;
constexpr double ReadGoal = 1.0;

// A file too small for a case's silences gives them these shares of its size instead.
constexpr std::uint64_t LeadShare = 4;
constexpr std::uint64_t TailShare = 16;

// The clicks of a case with a shortest sound: three in the leading silence and one in the trailing, each
// of 5 ms, far shorter than the case's shortest sound.
constexpr std::uint64_t LeadClicks = 3;
constexpr std::uint64_t TailClicks = 1;
constexpr std::uint32_t ClickMs = 5;

std::uint64_t BytesIn(std::uint32_t ms, const Container container) {
  // Milliseconds are rounded to the nearest frame before the frame size is applied. At 48000
  // frames a second, 5 ms gives (240000 + 500) / 1000 = 240 frames.
  return (std::uint64_t{ms} * SampleRateOf(container) + 500) / 1000 * FrameSizeOf(container);
}

}  // namespace

const std::vector<BenchCase>& BenchCases() {
  constexpr Container canonical = Container::Canonical;
  constexpr Container any = Container::ExtensibleList;
  // Built once on first call and shared by every later call.
  static const std::vector<BenchCase> cases{
      {"1 loud throughout", canonical, 0, 0, 0, 0, false, CopyGoal},
      {"2 silent ends", canonical, 0, 0, 16 * MiB, 256 * KiB, false, CopyGoal},
      {"3 all silent", canonical, 0, 0, 0, 0, true, ReadGoal},
      {"4 ends at +-T, T=100", canonical, ThresholdLevel, ThresholdLevel, 16 * MiB, 256 * KiB, false,
       CopyGoal},
      {"5 24-bit, LIST, T=100", any, ThresholdLevel, Sample24Scale * ThresholdLevel, 16 * MiB, 256 * KiB,
       false, CopyGoal},
      {"6 24-bit, all silent", any, 0, 0, 0, 0, true, ReadGoal},
      {"7 AIFF-C 24-bit BE, T=100", Container::AiffC24, ThresholdLevel, Sample24Scale * ThresholdLevel,
       16 * MiB, 256 * KiB, false, CopyGoal},
      {"8 RF64 24-bit, T=100", Container::Rf64, ThresholdLevel, Sample24Scale * ThresholdLevel, 16 * MiB,
       256 * KiB, false, CopyGoal},
      {"9 clicks, -m 30 -k 100", canonical, 0, 0, 16 * MiB, 256 * KiB, false, CopyGoal, 100, 30},
  };
  return cases;
}

bool NeedsAnyWav(const BenchCase& benchCase) { return benchCase.container != Container::Canonical; }

CaseLayout LayoutOf(const BenchCase& benchCase, std::uint64_t fileSize) {
  std::uint64_t header = HeaderSizeOf(benchCase.container);
  std::uint64_t frame = FrameSizeOf(benchCase.container);
  auto wholeFrames = [frame](std::uint64_t bytes) { return bytes / frame * frame; };
  // Bytes after the last whole frame belong to no part of the layout.
  std::uint64_t data = wholeFrames(fileSize - header);
  // An all-silent file has all its data as leading silence, with no sound and no trailing part.
  if (benchCase.allSilent) return {benchCase.container, header + data, data, 0, 0};
  // Silences are capped at a quarter and a sixteenth of the file. A 32 MiB file caps a 16 MiB lead
  // at 8 MiB.
  std::uint64_t lead = wholeFrames(std::min(benchCase.leadBytes, fileSize / LeadShare));
  std::uint64_t tail = wholeFrames(std::min(benchCase.tailBytes, fileSize / TailShare));
  CaseLayout layout{benchCase.container, header + data, lead, data - lead - tail, tail};
  // What -k keeps is never more than the silence itself.
  layout.keptLeadBytes = std::min(lead, BytesIn(benchCase.keepMs, benchCase.container));
  layout.keptTailBytes = std::min(tail, BytesIn(benchCase.keepMs, benchCase.container));
  // Clicks are laid out only for a case with a shortest sound, which -m passes on.
  if (benchCase.minSoundMs > 0) {
    layout.leadClicks = LeadClicks;
    layout.tailClicks = TailClicks;
    layout.clickBytes = BytesIn(ClickMs, benchCase.container);
  }
  return layout;
}

std::vector<std::string> CutArguments(const BenchCase& benchCase) {
  std::vector<std::string> arguments{"--threshold", std::to_string(benchCase.threshold)};
  // The threshold is always passed; -k and -m only when the case sets them.
  if (benchCase.keepMs > 0) arguments.insert(arguments.end(), {"-k", std::to_string(benchCase.keepMs)});
  if (benchCase.minSoundMs > 0)
    arguments.insert(arguments.end(), {"-m", std::to_string(benchCase.minSoundMs)});
  return arguments;
}

std::string ExpectedLog(const std::string& bareName, const CaseLayout& layout,
                        const std::string& outputName) {
  std::uint64_t frame = FrameSizeOf(layout.container);
  // The frames logged as removed are each silence less what was kept, counted in frames.
  return "'" + bareName +
         "': Stereo samples removed: " + std::to_string((layout.leadBytes - layout.keptLeadBytes) / frame) +
         " (leading), " + std::to_string((layout.tailBytes - layout.keptTailBytes) / frame) +
         " (trailing)\n'" + bareName + "': New file is '" + outputName + "'\n";
}

std::optional<CaseLayout> LoggedLayout(const std::string& log, const std::string& bareName,
                                       const CaseLayout& layout, const std::string& outputName) {
  // This matches the same two lines that ExpectedLog writes, but with any counts.
  const std::regex form("'" + bareName +
                        "': Stereo samples removed: ([0-9]+) \\(leading\\), ([0-9]+) \\(trailing\\)\n'" +
                        bareName + "': New file is '" + outputName + "'\n");
  std::smatch counts;
  if (!std::regex_match(log, counts, form)) return std::nullopt;
  const std::uint64_t frame = FrameSizeOf(layout.container);
  const std::uint64_t leading = std::stoull(counts[1]) * frame;
  const std::uint64_t trailing = std::stoull(counts[2]) * frame;
  // Counts larger than the silence they came from are refused. Otherwise the kept bytes are what
  // the log leaves of each silence.
  if (leading > layout.leadBytes || trailing > layout.tailBytes) return std::nullopt;
  CaseLayout logged = layout;
  logged.keptLeadBytes = layout.leadBytes - leading;
  logged.keptTailBytes = layout.tailBytes - trailing;
  return logged;
}

}  // namespace tarvel::bench
