#include "TerminalWindow.h"

#include <unistd.h>

#include "FileNames.h"

namespace tarvel {

namespace {

constexpr int BarWidth = 30;

}  // namespace

TerminalWindow::TerminalWindow(const CommandLine& commandLine)
    : commandLine_(commandLine), showProgress_(::isatty(STDERR_FILENO) == 1) {}

std::optional<std::vector<std::string>> TerminalWindow::ChooseFiles() { return commandLine_.files; }

std::int32_t TerminalWindow::ReadSilenceThreshold() { return commandLine_.silenceThreshold; }

CutDurations TerminalWindow::ReadCutDurations() { return commandLine_.durations; }

bool TerminalWindow::ReadCreateNewFiles() { return commandLine_.createNewFiles; }

bool TerminalWindow::ReadAcceptAnyWav() { return commandLine_.acceptAnyWav; }

void TerminalWindow::ShowProgress() {}

// The batch sets the progress once before each file, in the order the files were given.
void TerminalWindow::SetProgress(int position) {
  std::size_t index = filesStarted_++;
  if (!showProgress_ || index >= commandLine_.files.size()) return;
  int filled = position * BarWidth / 100;
  std::fprintf(stderr, "\r\033[K[%s%s] %3d%% %s", std::string(static_cast<std::size_t>(filled), '#').c_str(),
               std::string(static_cast<std::size_t>(BarWidth - filled), ' ').c_str(), position,
               BareName(commandLine_.files[index]).c_str());
  std::fflush(stderr);
  progressLineShown_ = true;
}

void TerminalWindow::HideProgress() { ClearProgressLine(); }

void TerminalWindow::AddToLog(const std::string& line) {
  ClearProgressLine();
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
}

void TerminalWindow::RepaintLog() { std::fflush(stdout); }

void TerminalWindow::ClearProgressLine() {
  if (!progressLineShown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  progressLineShown_ = false;
}

}  // namespace tarvel
