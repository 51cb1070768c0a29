#pragma once

#include <cstdint>
#include <string>

namespace tarvel::bench {

// The FLAC case: 24-bit stereo PCM at 48 kHz, pink noise of a fixed seed with digital silence in front
// and after it, encoded by flac at level 5.
struct FlacSettings {
  std::string tarvel;
  std::string copy;
  std::string folder;            // where the case's file and the results are made
  std::uint64_t sizeMiB = 1024;  // of the PCM
  int rounds = 3;
  double settleSeconds = 0.3;
  bool everyRun = false;
};

// Times, side by side in each round and in an order that turns from round to round, cp of the FLAC file,
// `flac -t` of it, sox's trim and ffmpeg's atrim to the frames of the noise, and `tarvel-cli -a` at
// threshold 0. Checks that tarvel-cli's result decodes to exactly those frames in every round, and the two
// other trims in the first; prints the medians, tarvel-cli's ratios to `flac -t` and to the faster of the
// two trims, and its peak resident memory. A tool that is not installed is said so and left out; flac is
// needed to make the case and to check it.
void MeasureFlac(const FlacSettings& settings);

}  // namespace tarvel::bench
