#include <QApplication>

#include <csignal>

#include "TarvelM.h"

namespace {

// The name of the desktop entry, share/applications/tarvel.desktop, that carries the program's icon.
const char* const DesktopFileName = "tarvel";

}  // namespace

int main(int argc, char** argv) {
  // A file size limit must end in a reported write error, not in a killed process.
  std::signal(SIGXFSZ, SIG_IGN);

  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QString::fromLatin1(DesktopFileName));
  tarvel::TTarvelForm TarvelForm;
  TarvelForm.show();
  return application.exec();
}
