#include "TerminalWindow.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "JsonReport.h"

namespace tarvel {

namespace {

bool ShowsProgress(const CommandLine& commandLine) {
  return commandLine.progress.value_or(::isatty(STDERR_FILENO) == 1);
}

}  // namespace

TerminalWindow::TerminalWindow(const CommandLine& commandLine, NameBlock files)
    : commandLine_(commandLine), files_(std::move(files)), logSharesTerminal_(::isatty(STDOUT_FILENO) == 1) {
  progress_.emplace(stderr, ShowsProgress(commandLine));
}

std::optional<std::vector<std::string>> TerminalWindow::ChooseFiles() {
  std::vector<std::string> files;
  for (std::uint64_t at = 0; at < files_.Size(); at = files_.Next(at)) files.push_back(files_.StringAt(at));
  files_ = NameBlock();
  return files;
}

// The block the list was read into, as it is: the names are held once.
std::optional<NameBlock> TerminalWindow::ChooseNames() { return std::move(files_); }

std::int32_t TerminalWindow::ReadSilenceThreshold() { return commandLine_.silenceThreshold; }

CutDurations TerminalWindow::ReadCutDurations() { return commandLine_.durations; }

CutOptions TerminalWindow::ReadCutOptions() { return commandLine_.cutOptions; }

bool TerminalWindow::ReadCreateNewFiles() { return commandLine_.createNewFiles; }

std::string TerminalWindow::ReadOutputFolder() { return commandLine_.outputFolder; }

bool TerminalWindow::ReadAcceptAnyWav() { return commandLine_.acceptAnyWav; }

void TerminalWindow::ShowProgress() {}

// The progress line counts files as they are done, by their reports.
void TerminalWindow::SetProgress(int /*position*/) {}

void TerminalWindow::HideProgress() {
  std::fflush(stdout);
  if (progress_ && progress_->Visible()) progress_->PrintSummary();
  progress_.reset();
}

void TerminalWindow::EndStopped() {
  std::fflush(stdout);
  if (progress_) progress_->PrintSummary();
  progress_.reset();
}

void TerminalWindow::AddToLog(const std::string& line) {
  if (!commandLine_.json) PrintLine(line);
}

void TerminalWindow::PrintLine(const std::string& line) {
  if (progress_ && logSharesTerminal_) progress_->Clear();
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
}

// A log that a terminal shows is written at once. Elsewhere (a file, a pipe) the lines of a run of small
// files are written together, after the first file that ends a tenth of a second or more after the last
// write: a write a file would otherwise be a fair part of what a small file costs. What is held back is
// written before anything goes to standard error (a progress line, a message, the summary) and at the end.
void TerminalWindow::RepaintLog() {
  Clock::time_point now = Clock::now();
  if (!logSharesTerminal_ && now - lastLogFlush_ < LogFlushInterval) return;
  std::fflush(stdout);
  lastLogFlush_ = now;
}

void TerminalWindow::ReportFile(const FileReport& report) {
  if (commandLine_.json) PrintLine(JsonLine(report));
  if (progress_) {
    ProgressLine::Clock::time_point now = ProgressLine::Clock::now();
    if (progress_->DrawsAt(now)) std::fflush(stdout);
    progress_->Count(report, now);
  }
}

// Off the progress line, so that the line is drawn again below it.
void TerminalWindow::ReportWaiting(const std::string& folder) {
  if (progress_) progress_->Clear();
  std::fflush(stdout);
  std::fprintf(stderr, "tarvel-cli: waiting for another run in '%s'\n", folder.c_str());
}

void TerminalWindow::ReportWarning(const std::string& line) {
  if (progress_) progress_->Clear();
  std::fflush(stdout);
  std::fprintf(stderr, "tarvel-cli: %s\n", line.c_str());
}

}  // namespace tarvel
