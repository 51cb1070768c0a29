#include "FileChooser.h"

#include <QFileDialog>

namespace tarvel {

namespace {

const char* const WavFilter = "WAV files (*.wav)";
// Every file that "Accept any PCM file" reads; second, so that the dialog opens as it always has.
const char* const AudioFilter = "Audio files (*.wav *.wave *.bwf *.rf64 *.w64 *.aif *.aiff *.aifc *.flac)";

}  // namespace

void ConfigureOpenDialog(QFileDialog& dialog, const QString& proposedFile) {
  // Qt's own dialog matches the filter's pattern in any letter case, where a native one may not.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilters({QString::fromLatin1(WavFilter), QString::fromLatin1(AudioFilter)});
  if (!proposedFile.isEmpty()) dialog.selectFile(proposedFile);
}

std::optional<QStringList> ExecuteOpenDialog(QWidget* parent, const QString& proposedFile) {
  QFileDialog dialog(parent);
  ConfigureOpenDialog(dialog, proposedFile);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.selectedFiles();
}

std::optional<QStringList> FileChooser::Execute() {
  std::optional<QStringList> chosen = RunDialog(parent_, fileName_);
  if (chosen && !chosen->isEmpty()) fileName_ = chosen->first();
  return chosen;
}

}  // namespace tarvel
