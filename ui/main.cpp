#include <QApplication>

#include <csignal>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "ProgramArguments.h"
#include "TarvelM.h"

namespace {

// The name of the desktop entry, share/applications/tarvel.desktop, that carries the program's icon.
const char* const DesktopFileName = "tarvel";

constexpr int ExitDone = 0;
constexpr int ExitUsage = 2;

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
  TarvelForm.show();
  if (!arguments.files.empty()) TarvelForm.ConvertFiles(arguments.files);
  return application.exec();
}
