#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvel::bench {

inline constexpr std::uint64_t KiB = 1 << 10;
inline constexpr std::uint64_t MiB = 1 << 20;

// How a case's file is laid out on disk, and so in which mode tarvel-cli reads it.
enum class Container {
  Canonical,       // the 44-byte header and 16-bit stereo frames: the default mode
  ExtensibleList,  // 24-bit stereo, an extensible fmt chunk of 40 bytes and a LIST chunk: --any-wav
  AiffC24,         // 24-bit stereo AIFF-C, big-endian ("NONE"), with an FVER chunk: --any-wav
  Rf64,            // 24-bit stereo RF64 with a ds64 chunk and 32-bit sizes of 0xFFFFFFFF: --any-wav
};

// The highest time of a replacement, as a share of a copy that is flushed to the disk, that meets the goal.
inline constexpr double ReplaceGoal = 1.15;

// One kind of recording the benchmark trims: silence at both ends around loud sound, or silence alone.
struct BenchCase {
  const char* name;
  Container container;
  std::int32_t threshold;     // given to tarvel-cli
  std::int32_t silenceLevel;  // silent samples hold +level and -level in turn, on the file's own scale
  std::uint64_t leadBytes;    // silence in front of the loud part, at full size
  std::uint64_t tailBytes;    // silence after it, at full size
  bool allSilent;
  double convertGoal;        // the highest time of a conversion, as a share of a copy, that meets the goal
  std::uint32_t keepMs = 0;  // given to tarvel-cli as -k
  std::uint32_t minSoundMs = 0;  // given as -m; then the silences hold clicks shorter than that
};

const std::vector<BenchCase>& BenchCases();

// Whether tarvel-cli reads the case's file with --any-wav.
bool NeedsAnyWav(const BenchCase& benchCase);

// Where the data of one file of a case lies: header, silence, loud part, silence, all in whole frames.
struct CaseLayout {
  Container container;
  std::uint64_t fileSize;
  std::uint64_t leadBytes;
  std::uint64_t loudBytes;
  std::uint64_t tailBytes;
  std::uint64_t keptLeadBytes = 0;  // the end of the leading silence that the result keeps
  std::uint64_t keptTailBytes = 0;  // the start of the trailing silence that it keeps
  std::uint64_t leadClicks = 0;     // clicks spread over the leading silence, outside what is kept
  std::uint64_t tailClicks = 0;
  std::uint64_t clickBytes = 0;

  std::uint64_t KeptBytes() const { return keptLeadBytes + loudBytes + keptTailBytes; }
};

// The arguments that set a case's cut for tarvel-cli.
std::vector<std::string> CutArguments(const BenchCase& benchCase);

// The layout of a case in a file of `fileSize` bytes; the silences shrink with a file too small for them.
CaseLayout LayoutOf(const BenchCase& benchCase, std::uint64_t fileSize);

// The log lines tarvel-cli prints for a source named `bareName` of this layout.
std::string ExpectedLog(const std::string& bareName, const CaseLayout& layout, const std::string& outputName);

// The layout that the log lines of a conversion under other options tell, where they have the form of
// ExpectedLog and cut only silence: the kept margins are what the counts leave of the silences.
std::optional<CaseLayout> LoggedLayout(const std::string& log, const std::string& bareName,
                                       const CaseLayout& layout, const std::string& outputName);

}  // namespace tarvel::bench
