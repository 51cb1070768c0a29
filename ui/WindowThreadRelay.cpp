#include "WindowThreadRelay.h"

#include <QObject>

#include <new>

namespace tarvel {

WindowThreadRelay::WindowThreadRelay(QObject& windowObject, BatchWindow& window,
                                     std::vector<std::string> files)
    : windowObject_(windowObject), window_(window), files_(std::move(files)) {}

std::optional<std::vector<std::string>> WindowThreadRelay::ChooseFiles() { return files_; }

std::int32_t WindowThreadRelay::ReadSilenceThreshold() {
  std::int32_t threshold = 0;
  OnWindowThread([&] { threshold = window_.ReadSilenceThreshold(); });
  return threshold;
}

CutDurations WindowThreadRelay::ReadCutDurations() {
  CutDurations durations;
  OnWindowThread([&] { durations = window_.ReadCutDurations(); });
  return durations;
}

CutOptions WindowThreadRelay::ReadCutOptions() {
  CutOptions options;
  OnWindowThread([&] { options = window_.ReadCutOptions(); });
  return options;
}

bool WindowThreadRelay::ReadCreateNewFiles() {
  bool createNewFiles = true;
  OnWindowThread([&] { createNewFiles = window_.ReadCreateNewFiles(); });
  return createNewFiles;
}

bool WindowThreadRelay::ReadAcceptAnyWav() {
  bool acceptAnyWav = false;
  OnWindowThread([&] { acceptAnyWav = window_.ReadAcceptAnyWav(); });
  return acceptAnyWav;
}

void WindowThreadRelay::ShowProgress() {
  OnWindowThread([&] { window_.ShowProgress(); });
}

void WindowThreadRelay::SetProgress(int position) {
  OnWindowThread([&] { window_.SetProgress(position); });
}

void WindowThreadRelay::HideProgress() {
  OnWindowThread([&] { window_.HideProgress(); });
}

void WindowThreadRelay::AddToLog(const std::string& line) {
  OnWindowThread([&] { window_.AddToLog(line); });
}

void WindowThreadRelay::RepaintLog() {
  OnWindowThread([&] { window_.RepaintLog(); });
}

void WindowThreadRelay::ReportWarning(const std::string& line) {
  OnWindowThread([&] { window_.ReportWarning(line); });
}

// A window call can fail only for want of memory. That must end the batch, as it did when the batch ran
// on the window's thread, but it must not leave the window's event loop by an exception: it is caught there
// and raised again here, on the batch's own thread.
void WindowThreadRelay::OnWindowThread(const std::function<void()>& call) {
  bool outOfMemory = false;
  QMetaObject::invokeMethod(
      &windowObject_,
      [&] {
        try {
          call();
        } catch (const std::bad_alloc&) {
          outOfMemory = true;
        }
      },
      Qt::BlockingQueuedConnection);
  if (outOfMemory) throw std::bad_alloc();
}

}  // namespace tarvel
