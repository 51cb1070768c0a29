#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "BatchConversion.h"
#include "CommandLine.h"
#include "FileList.h"
#include "ListedPlace.h"
#include "StopRequest.h"
#include "TarvelError.h"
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

// How the batch runs for these options. The names of a list keep their paths below the base folder, which
// is made absolute here, once, as the names are.
tarvel::BatchOptions BatchOptionsOf(const tarvel::CommandLine& commandLine) {
  tarvel::BatchOptions options{.dryRun = commandLine.dryRun, .reflink = commandLine.reflink};
  options.keepGoing = commandLine.keepGoing;
  options.update = commandLine.update;
  options.preserve = commandLine.preserve;
  options.logPaths = commandLine.recursive || commandLine.filesFrom.has_value();
  options.noFolders = !commandLine.recursive;  // RefuseFolders has looked up every file
  if (commandLine.filesFrom) {
    options.firstListed = commandLine.files.size();
    options.listBase = tarvel::LexicalPath(commandLine.base.value_or("."), tarvel::CurrentFolder());
  }
  return options;
}

// The rejected files that --any would take, told once at the end of a run by the one canonical layout.
void HintAtAnyRules(const tarvel::CommandLine& commandLine, const tarvel::BatchOutcome& outcome) {
  if (commandLine.acceptAnyWav || outcome.takenByAnyRules == 0) return;
  std::fflush(stdout);
  std::fprintf(stderr, "tarvel-cli: %d rejected %s taken by --any (-a)\n", outcome.takenByAnyRules,
               outcome.takenByAnyRules == 1 ? "file is" : "files are");
}

int ExitStatusOf(const tarvel::BatchOutcome& outcome) {
  if (outcome.failed > 0) return ExitError;
  return outcome.rejected > 0 ? ExitRejected : ExitConverted;
}

// The command line adds the system's reason to the message, where the error has one.
int ReportError(const std::exception& error) {
  std::fflush(stdout);
  const auto* explained = dynamic_cast<const tarvel::TarvelError*>(&error);
  std::fprintf(stderr, "tarvel-cli: %s.\n", explained ? explained->Explained().c_str() : error.what());
  return ExitError;
}

// SIGINT, SIGTERM and SIGHUP (as Slurm's time limit and a closed terminal send) ask the work to stop: the
// conversion at hand unwinds and removes its working file. Calls are not restarted, so that a wait for
// input ends too. A second signal ends the program at once, as if it had not been caught.
extern "C" void AskToStop(int signal) { tarvel::RequestStop(signal); }

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = AskToStop;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

// The status that a shell gives a program that a signal ended.
int StoppedStatus() { return 128 + tarvel::StopSignal(); }

}  // namespace

int main(int argc, char** argv) {
  // A file size limit must end in a reported write error, not in a killed process.
  std::signal(SIGXFSZ, SIG_IGN);
  CatchStopSignals();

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

  tarvel::NameBlock files;
  try {
    auto gathered = tarvel::GatherFiles(commandLine);
    if (const auto* usage = std::get_if<tarvel::UsageError>(&gathered)) return ReportUsageError(*usage);
    files = std::move(std::get<tarvel::NameBlock>(gathered));
  } catch (const std::exception& error) {
    if (tarvel::StopRequested()) return StoppedStatus();
    return ReportError(error);
  }
  if (auto folder = tarvel::RefuseFolders(commandLine, files)) return ReportUsageError(*folder);
  if (auto output = tarvel::RefuseOutputFolderAsSource(commandLine, files)) return ReportUsageError(*output);

  tarvel::TerminalWindow window(commandLine, std::move(files));
  try {
    tarvel::BatchOutcome outcome = tarvel::RunBatch(window, BatchOptionsOf(commandLine));
    if (tarvel::StopRequested()) {
      window.EndStopped();
      return StoppedStatus();
    }
    HintAtAnyRules(commandLine, outcome);
    return ExitStatusOf(outcome);
  } catch (const std::exception& error) {
    if (tarvel::StopRequested()) {
      window.EndStopped();
      return StoppedStatus();
    }
    window.HideProgress();
    return ReportError(error);
  }
}
