#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvel::bench {

inline constexpr std::uint64_t KiB = 1 << 10;
inline constexpr std::uint64_t MiB = 1 << 20;

// One kind of recording the benchmark trims: silence at both ends around loud sound, or silence alone.
struct BenchCase {
  const char* name;
  std::int32_t threshold;     // given to tarvel-cli
  std::int16_t silenceLevel;  // silent frames hold +level and -level, in turn
  std::uint64_t leadBytes;    // silence in front of the loud part, at full size
  std::uint64_t tailBytes;    // silence after it, at full size
  bool allSilent;
};

const std::vector<BenchCase>& BenchCases();

// Where the data of one file of a case lies: silence, loud part, silence, all in whole frames.
struct CaseLayout {
  std::uint64_t fileSize;
  std::uint64_t leadBytes;
  std::uint64_t loudBytes;
  std::uint64_t tailBytes;
};

// The layout of a case in a file of `fileSize` bytes; the silences shrink with a file too small for them.
CaseLayout LayoutOf(const BenchCase& benchCase, std::uint64_t fileSize);

// Writes a canonical WAV file of the case's layout, in large blocks of a repeated pattern.
void WriteCaseFile(const std::string& path, const BenchCase& benchCase, const CaseLayout& layout);

// The log lines tarvel-cli prints for a source named `bareName` of this layout.
std::string ExpectedLog(const std::string& bareName, const CaseLayout& layout, const std::string& outputName);

// Reads a whole file, which leaves its pages in the cache.
void ReadThrough(const std::string& path);

// Checks that `output` is `source` trimmed to its loud part under a header of true sizes; returns what
// differs, or "" when it is right.
std::string CheckTrimmed(const std::string& source, const std::string& output, const CaseLayout& layout);

}  // namespace tarvel::bench
