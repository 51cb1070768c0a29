#include "TerminalWindow.h"

#include <unistd.h>

#include <cstdio>

#include "JsonReport.h"

namespace tarvel {

namespace {

bool ShowsProgress(const CommandLine& commandLine) {
  return commandLine.progress.value_or(::isatty(STDERR_FILENO) == 1);
}

}  // namespace

TerminalWindow::TerminalWindow(const CommandLine& commandLine, std::vector<std::string> files)
    : commandLine_(commandLine), files_(std::move(files)), logSharesTerminal_(::isatty(STDOUT_FILENO) == 1) {
  progress_.emplace(stderr, ShowsProgress(commandLine));
}

std::optional<std::vector<std::string>> TerminalWindow::ChooseFiles() { return std::move(files_); }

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

void TerminalWindow::RepaintLog() { std::fflush(stdout); }

void TerminalWindow::ReportFile(const FileReport& report) {
  if (commandLine_.json) PrintLine(JsonLine(report));
  if (progress_) {
    std::fflush(stdout);
    progress_->Count(report);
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
