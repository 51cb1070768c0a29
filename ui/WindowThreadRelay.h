#pragma once

#include <functional>

#include "BatchWindow.h"

class QObject;

namespace tarvel {

// The window as a batch on a worker thread sees it. Each call is handed to the window's thread, and the
// worker waits for it there, so the window sees the calls in the order the batch makes them and answers
// with what it shows at that moment. The files were chosen before the batch started, on the window's
// thread; the batch is handed them.
class WindowThreadRelay : public BatchWindow {
 public:
  // `windowObject` lives on the window's thread, where every call of `window` is made.
  WindowThreadRelay(QObject& windowObject, BatchWindow& window, std::vector<std::string> files);

  std::optional<std::vector<std::string>> ChooseFiles() override;
  std::int32_t ReadSilenceThreshold() override;
  CutDurations ReadCutDurations() override;
  CutOptions ReadCutOptions() override;
  bool ReadCreateNewFiles() override;
  bool ReadAcceptAnyWav() override;
  void ShowProgress() override;
  void SetProgress(int position) override;
  void HideProgress() override;
  void AddToLog(const std::string& line) override;
  void RepaintLog() override;
  void ReportWarning(const std::string& line) override;

 private:
  void OnWindowThread(const std::function<void()>& call);

  QObject& windowObject_;
  BatchWindow& window_;
  std::vector<std::string> files_;
};

}  // namespace tarvel
