#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "BatchWindow.h"
#include "CommandLine.h"
#include "ProgressLine.h"

namespace tarvel {

// The batch's front end on a terminal: log lines, or one JSON object a file, on standard output, and
// progress on standard error when that is a terminal or when it is asked for.
class TerminalWindow final : public BatchWindow {
 public:
  // `files` are the arguments' and the list's together.
  TerminalWindow(const CommandLine& commandLine, NameBlock files);

  std::optional<std::vector<std::string>> ChooseFiles() override;
  std::optional<NameBlock> ChooseNames() override;
  std::int32_t ReadSilenceThreshold() override;
  CutDurations ReadCutDurations() override;
  CutOptions ReadCutOptions() override;
  bool ReadCreateNewFiles() override;
  std::string ReadOutputFolder() override;
  bool ReadAcceptAnyWav() override;
  void ShowProgress() override;
  void SetProgress(int position) override;
  void HideProgress() override;
  void AddToLog(const std::string& line) override;
  void RepaintLog() override;
  void ReportFile(const FileReport& report) override;
  void ReportWaiting(const std::string& folder) override;
  void ReportWarning(const std::string& line) override;

  // After a signal has ended the batch: the progress line is taken off and the summary of the files done
  // goes to standard error, whether the line was shown or not.
  void EndStopped();

 private:
  void PrintLine(const std::string& line);

  const CommandLine& commandLine_;
  NameBlock files_;
  using Clock = std::chrono::steady_clock;
  static constexpr auto LogFlushInterval = std::chrono::milliseconds(100);

  bool logSharesTerminal_;                // the log lines go to a terminal, which may be the progress line's
  Clock::time_point lastLogFlush_{};      // when the log was last written out
  std::optional<ProgressLine> progress_;  // always there until the end, drawn only where it is shown
};

}  // namespace tarvel
