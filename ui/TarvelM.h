#pragma once

#include <QWidget>

#include "BatchWindow.h"
#include "FileChooser.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace tarvel {

class SpinEdit;

// The program's one window: the log of every batch, the progress of the running one, the two settings, and
// the buttons that start a batch and end the program. The batch itself is RunBatch's; the window only answers
// what the batch asks of it, and shows what it reports.
class TTarvelForm : public QWidget, public BatchWindow {
  Q_OBJECT

 public:
  explicit TTarvelForm(QWidget* parent = nullptr);

  FileChooser OpenDialog1;
  QPushButton* const ExitButton;
  SpinEdit* const SilenceSpinEdit;
  QLabel* const Label1;
  QLabel* const Label2;
  QPushButton* const Button1;
  QListWidget* const ListBox1;
  QCheckBox* const CheckBox1;
  QProgressBar* const ProgressBar1;

  std::optional<std::vector<std::string>> ChooseFiles() override;
  std::int32_t ReadSilenceThreshold() override;
  bool ReadCreateNewFiles() override;
  bool ReadAcceptAnyWav() override;
  void ShowProgress() override;
  void SetProgress(int position) override;
  void HideProgress() override;
  void AddToLog(const std::string& line) override;
  void RepaintLog() override;

 public slots:
  void ExitButtonClick();
  // Runs a whole batch before it returns; the window takes no input meanwhile.
  void Button1Click();

 private:
  void FormCreate();
  void SetUpWindow();
  void SetUpLog();
  void SetUpProgressBar();
  void SetUpThreshold();
  void SetUpButtons();
  void SetUpTabOrder();
  void ShowError(const QString& message);
};

}  // namespace tarvel
