#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "BatchConversion.h"
#include "CommandLine.h"
#include "FileList.h"
#include "TerminalWindow.h"

namespace {

constexpr int ExitConverted = 0;
constexpr int ExitError = 1;
constexpr int ExitUsage = 2;
constexpr int ExitRejected = 3;

int ReportUsageError(const tarvel::UsageError& usage) {
  std::fprintf(stderr, "tarvel-cli: %s\nTry 'tarvel-cli --help' for more information.\n",
               usage.message.c_str());
  return ExitUsage;
}

int ReportError(const std::exception& error) {
  std::fflush(stdout);
  std::fprintf(stderr, "tarvel-cli: %s.\n", error.what());
  return ExitError;
}

}  // namespace

int main(int argc, char** argv) {
  // A file size limit must end in a reported write error, not in a killed process.
  std::signal(SIGXFSZ, SIG_IGN);

  auto parsed = tarvel::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* usage = std::get_if<tarvel::UsageError>(&parsed)) return ReportUsageError(*usage);
  const auto& commandLine = std::get<tarvel::CommandLine>(parsed);
  if (commandLine.help) {
    std::fputs(tarvel::UsageText, stdout);
    return ExitConverted;
  }
  if (commandLine.version) {
    std::printf("tarvel-cli %s\n", TARVEL_VERSION);
    return ExitConverted;
  }

  std::vector<std::string> files;
  try {
    files = tarvel::GatherFiles(commandLine);
  } catch (const std::exception& error) {
    return ReportError(error);
  }
  if (auto folder = tarvel::RefuseFolders(commandLine, files)) return ReportUsageError(*folder);

  tarvel::TerminalWindow window(commandLine, std::move(files));
  try {
    tarvel::BatchOutcome outcome =
        tarvel::RunBatch(window, tarvel::BatchOptions{.dryRun = commandLine.dryRun});
    return outcome.rejected > 0 ? ExitRejected : ExitConverted;
  } catch (const std::exception& error) {
    window.HideProgress();
    return ReportError(error);
  }
}
