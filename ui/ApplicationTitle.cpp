/*
 * Turns the program file's path into the title that the error boxes carry.
 */
#include "ApplicationTitle.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace tarvel {

QString ApplicationTitleOf(const QString& programFile) {
  QString name = QFileInfo(programFile).fileName().section(u'.', 0, 0);
  // For example, "/bin/MAKE.x.y" gives "MAKE", which becomes "Make".
  return name.left(1) + name.mid(1).toLower();
}

QString ApplicationTitle() { return ApplicationTitleOf(QCoreApplication::applicationFilePath()); }

}  // namespace tarvel
