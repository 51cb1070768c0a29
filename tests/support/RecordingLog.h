/*
 * A TrimLog that keeps every line passed to AddToLog, in order, for a test to compare.
 */
#pragma once

#include <string>
#include <vector>

#include "SilenceTrimmer.h"

namespace tarvel::testing {

class RecordingLog : public TrimLog {
 public:
  void AddToLog(const std::string& line) override { lines.push_back(line); }

  std::vector<std::string> lines;
};

}  // namespace tarvel::testing
