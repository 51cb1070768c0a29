#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BatchWindow.h"

namespace tarvel::testing {

// A front end whose answers are set by the test and which records what the batch did to it, in order:
// "show", "progress N", "hide", "repaint", and every log line as it stands.
class ScriptedWindow : public BatchWindow {
 public:
  std::optional<std::vector<std::string>> ChooseFiles() override { return files; }
  std::int32_t ReadSilenceThreshold() override {
    return thresholds.empty() ? 0 : thresholds[thresholdReads++ % thresholds.size()];
  }
  CutDurations ReadCutDurations() override { return durations; }
  bool ReadCreateNewFiles() override { return createNewFiles; }
  std::string ReadOutputFolder() override { return outputFolder; }
  bool ReadAcceptAnyWav() override { return acceptAnyWav; }
  void ShowProgress() override { events.push_back("show"); }
  void SetProgress(int position) override {
    events.push_back("progress " + std::to_string(position));
    if (onProgress) onProgress(position);
  }
  void HideProgress() override { events.push_back("hide"); }
  void AddToLog(const std::string& line) override {
    events.push_back(line);
    log.push_back(line);
  }
  void RepaintLog() override { events.push_back("repaint"); }
  void ReportFile(const FileReport& report) override { reports.push_back(report); }
  void ReportWarning(const std::string& line) override { warnings.push_back(line); }

  std::optional<std::vector<std::string>> files;
  std::vector<std::int32_t> thresholds;  // taken in turn, one per read
  std::size_t thresholdReads = 0;
  CutDurations durations;
  bool createNewFiles = true;
  bool acceptAnyWav = false;
  std::string outputFolder;
  std::function<void(int)> onProgress;

  std::vector<std::string> events;
  std::vector<std::string> log;
  std::vector<FileReport> reports;
  std::vector<std::string> warnings;
};

}  // namespace tarvel::testing
