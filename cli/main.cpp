#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "BatchConversion.h"
#include "CommandLine.h"
#include "TerminalWindow.h"

namespace {

constexpr int ExitConverted = 0;
constexpr int ExitError = 1;
constexpr int ExitUsage = 2;
constexpr int ExitRejected = 3;

}  // namespace

int main(int argc, char** argv) {
  // A file size limit must end in a reported write error, not in a killed process.
  std::signal(SIGXFSZ, SIG_IGN);

  auto parsed = tarvel::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* usage = std::get_if<tarvel::UsageError>(&parsed)) {
    std::fprintf(stderr, "tarvel-cli: %s\n\n%s", usage->message.c_str(), tarvel::UsageText);
    return ExitUsage;
  }
  const auto& commandLine = std::get<tarvel::CommandLine>(parsed);
  if (commandLine.help) {
    std::fputs(tarvel::UsageText, stdout);
    return ExitConverted;
  }
  if (commandLine.version) {
    std::printf("tarvel-cli %s\n", TARVEL_VERSION);
    return ExitConverted;
  }

  tarvel::TerminalWindow window(commandLine);
  try {
    tarvel::BatchOutcome outcome = tarvel::RunBatch(
        window, tarvel::BatchOptions{.dryRun = commandLine.dryRun, .reflink = commandLine.reflink});
    return outcome.rejected > 0 ? ExitRejected : ExitConverted;
  } catch (const std::exception& error) {
    window.HideProgress();
    std::fflush(stdout);
    std::fprintf(stderr, "tarvel-cli: %s.\n", error.what());
    return ExitError;
  }
}
