#pragma once

#include <cstddef>
#include <string>

namespace tarvel::bench {

// The tree case: many files of about 100 KB in many folders, as a dataset of takes or clips holds them.
struct TreeSettings {
  std::string tarvel;
  std::string copy;
  std::string folder;  // where the tree and its copies are made
  int rounds = 5;
  double settleSeconds = 0.3;
  bool everyRun = false;
  std::size_t files = 20000;
  std::size_t folders = 200;
  std::size_t fileKiB = 100;
};

// Times `tarvel-cli -R -o OUT SRC` against `cp -r SRC OUT`, the same with --json, with its progress drawn
// on a pseudo-terminal, and from a list of the sources with --base; a re-run with -u over the converted
// tree; and a second -r over a tree trimmed already, whose files must not be written. The runs alternate
// over the rounds after an uncounted first one; checks every result and log; prints the medians, the ratios,
// the files per second, the time that 122,000 files would take at that rate, and the peak resident memory of
// tarvel-cli.
void MeasureTree(const TreeSettings& settings);

}  // namespace tarvel::bench
