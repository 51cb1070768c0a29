#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace tarvel {

// Sets up the dialog for choosing a batch's files: several existing .wav files in any letter case, and
// `proposedFile`, when there is one, as the name it offers.
void ConfigureOpenDialog(QFileDialog& dialog, const QString& proposedFile);

// Shows that dialog; the chosen files as full paths, in the dialog's order, or nothing on cancel.
std::optional<QStringList> ExecuteOpenDialog(QWidget* parent, const QString& proposedFile);

// The choice of files for a batch. It remembers the first file of the last choice and proposes it the next
// time, so that the dialog opens where the user worked last.
class FileChooser {
 public:
  using Dialog = std::function<std::optional<QStringList>(QWidget* parent, const QString& proposedFile)>;

  explicit FileChooser(QWidget* parent) : parent_(parent) {}

  std::optional<QStringList> Execute();

  // What asks the user; a test answers in the user's place by putting its own function here.
  Dialog RunDialog = ExecuteOpenDialog;

 private:
  QWidget* parent_;
  QString fileName_;
};

}  // namespace tarvel
