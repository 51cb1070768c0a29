/*
 * Picks out of a drop's addresses the local files and folders that exist, encoded for the file
 * system.
 */
#include "DroppedFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace tarvel {

std::vector<std::string> LocalFilesOf(const QMimeData& dropped) {
  std::vector<std::string> files;
  for (const QUrl& url : dropped.urls()) {
    if (!url.isLocalFile()) continue;
    const QString file = url.toLocalFile();
    // A name that is gone fails both checks and is skipped.
    if (QFileInfo info(file); info.isFile() || info.isDir())
      files.push_back(QFile::encodeName(file).toStdString());
  }
  return files;
}

}  // namespace tarvel
