#include <QApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "ProgramArguments.h"
#include "StopRequest.h"
#include "TarvelM.h"

namespace {

// The name of the desktop entry, share/applications/tarvel.desktop, that carries the program's icon.
const char* const DesktopFileName = "tarvel";

constexpr int ExitDone = 0;
constexpr int ExitUsage = 2;

// The pipe by which a signal reaches the window's thread: the handler may only write a byte to it.
int stopPipe[2] = {-1, -1};

// SIGINT, SIGTERM and SIGHUP close the window as its close box does: a batch that runs is stopped first,
// and its conversion at hand removes its working file.
extern "C" void AskToStop(int signal) {
  tarvel::RequestStop(signal);
  char byte = 0;
  [[maybe_unused]] ssize_t written = ::write(stopPipe[1], &byte, 1);
}

bool CatchStopSignals() {
  if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = AskToStop;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A file size limit must end in a reported write error, not in a killed process.
  std::signal(SIGXFSZ, SIG_IGN);

  auto parsed = tarvel::ParseProgramArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* error = std::get_if<tarvel::ArgumentError>(&parsed)) {
    std::fprintf(stderr, "tarvel: %s\nTry 'tarvel --help' for more information.\n", error->message.c_str());
    return ExitUsage;
  }
  const auto& arguments = std::get<tarvel::ProgramArguments>(parsed);
  if (arguments.help) {
    std::fputs(tarvel::ProgramHelpText, stdout);
    return ExitDone;
  }
  if (arguments.version) {
    std::puts("tarvel " TARVEL_VERSION);
    return ExitDone;
  }

  // Qt sees only the program's name: every argument has been read above, and a file may bear any name.
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  QGuiApplication::setDesktopFileName(QString::fromLatin1(DesktopFileName));
  tarvel::TTarvelForm TarvelForm;
  std::unique_ptr<QSocketNotifier> stopNotifier;
  if (CatchStopSignals()) {
    stopNotifier = std::make_unique<QSocketNotifier>(stopPipe[0], QSocketNotifier::Read);
    QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, &TarvelForm, [&TarvelForm] {
      char bytes[16];
      while (::read(stopPipe[0], bytes, sizeof bytes) > 0) {
      }
      TarvelForm.close();
    });
  }
  TarvelForm.show();
  if (!arguments.files.empty()) TarvelForm.ConvertFiles(arguments.files);
  int status = application.exec();
  // As a shell reports a program that a signal ended.
  return tarvel::StopSignal() != 0 ? 128 + tarvel::StopSignal() : status;
}
