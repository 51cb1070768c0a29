#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "BatchWindow.h"
#include "CommandLine.h"

namespace tarvel {

// The batch's front end on a terminal: log lines on standard output, progress on standard error when
// that is a terminal.
class TerminalWindow final : public BatchWindow {
 public:
  explicit TerminalWindow(const CommandLine& commandLine);

  std::optional<std::vector<std::string>> ChooseFiles() override;
  std::int32_t ReadSilenceThreshold() override;
  CutDurations ReadCutDurations() override;
  bool ReadCreateNewFiles() override;
  bool ReadAcceptAnyWav() override;
  void ShowProgress() override;
  void SetProgress(int position) override;
  void HideProgress() override;
  void AddToLog(const std::string& line) override;
  void RepaintLog() override;

 private:
  void ClearProgressLine();

  const CommandLine& commandLine_;
  bool showProgress_;
  std::size_t filesStarted_ = 0;
  bool progressLineShown_ = false;
};

}  // namespace tarvel
