#pragma once

#include <QWidget>

#include <memory>

#include "BatchWindow.h"
#include "FileChooser.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace tarvel {

class BatchThread;
class InputGuard;
class SpinEdit;

// The program's one window: the log of every batch, the progress of the running one, the settings, and the
// buttons that start a batch and end the program. The batch itself is RunBatch's, on a thread of its own;
// the window only answers what the batch asks of it, and shows what it reports. While a batch runs the
// window stays painted but takes no input; closing it then stops the batch, whose conversion at hand removes
// its working file, and the window closes once the batch has ended.
class TTarvelForm : public QWidget, public BatchWindow {
  Q_OBJECT

 public:
  explicit TTarvelForm(QWidget* parent = nullptr);
  ~TTarvelForm() override;

  FileChooser OpenDialog1;
  QPushButton* const ExitButton;
  SpinEdit* const SilenceSpinEdit;
  QLabel* const Label1;
  QLabel* const Label2;
  QLabel* const Label3;
  QLabel* const Label4;
  SpinEdit* const KeepSpinEdit;
  QLabel* const Label5;
  QLabel* const Label6;
  SpinEdit* const MinSoundSpinEdit;
  QLabel* const Label7;
  QLabel* const Label8;
  QComboBox* const ComboBox1;  // the level: "Peak" or "RMS (20 ms)"
  QCheckBox* const CheckBox3;  // "Threshold per file": the automatic threshold
  QPushButton* const Button1;
  QPushButton* const PreviewButton;
  QListWidget* const ListBox1;
  QCheckBox* const CheckBox1;
  QCheckBox* const CheckBox2;
  QProgressBar* const ProgressBar1;

  // What a batch asks of the window, always on the window's thread.
  std::optional<std::vector<std::string>> ChooseFiles() override;
  std::int32_t ReadSilenceThreshold() override;
  CutDurations ReadCutDurations() override;
  CutOptions ReadCutOptions() override;
  bool ReadCreateNewFiles() override;
  bool ReadAcceptAnyWav() override;
  void ShowProgress() override;
  void SetProgress(int position) override;
  void HideProgress() override;
  void AddToLog(const std::string& line) override;
  void RepaintLog() override;
  void ReportWarning(const std::string& line) override;

  // Starts one batch over `files`, in the order given, and returns at once; BatchEnded follows when the
  // batch has ended and its error, if any, has been shown. Only one batch runs at a time.
  void ConvertFiles(std::vector<std::string> files);
  bool BatchRunning() const { return batch_ != nullptr; }

 signals:
  // A batch is about to start: its thread starts when every receiver has returned.
  void BatchStarted();
  void BatchEnded();

 public slots:
  void ExitButtonClick();
  // Asks for the files in the dialog, then converts them in one batch.
  void Button1Click();
  // Asks for the files in the same dialog, then shows what a batch would cut of each.
  void PreviewButtonClick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private slots:
  void BatchThreadFinished();
  // Label3 follows the threshold box, as a level in dBFS, or reads "auto" while CheckBox3 is checked.
  void SilenceSpinEditChange();
  // While CheckBox3 is checked, each file's threshold is its own: the threshold box has no say.
  void CheckBox3Click();

 private:
  void FormCreate();
  void SetUpWindow();
  void SetUpLog();
  void SetUpProgressBar();
  void SetUpThreshold();
  void SetUpCutDurations();
  void SetUpLevel();
  void SetUpCheckBoxes();
  void SetUpButtons();
  void SetUpTabOrder();
  void ShowError(const QString& message);

  std::unique_ptr<InputGuard> inputGuard_;
  std::unique_ptr<BatchThread> batch_;
  bool closeAfterBatch_ = false;
};

}  // namespace tarvel
