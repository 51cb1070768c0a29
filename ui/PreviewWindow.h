#pragma once

#include <QThread>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PreviewReader.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tarvel {

class PreviewRow;
class TTarvelForm;

// A window of the main window that shows, before a batch, what the batch would do to each of its files:
// one row per file, in the batch's order, each planned by the conversion's own planner under the main
// window's settings and planned again whenever they change. The files are read on a thread of the
// window's own, one after the other, each once for its waveform; rows fill in as they are read, and the
// window answers all the while. Files dropped on it join the list. Each time the window becomes active the
// rows are planned again too, so that a file changed meanwhile in another program is read again.
class PreviewWindow : public QWidget {
  Q_OBJECT

 public:
  PreviewWindow(TTarvelForm& form, std::vector<std::string> files);
  ~PreviewWindow() override;

  QPushButton* const ConvertButton;
  QLabel* const StatusLabel;

  const std::vector<std::string>& Files() const { return files_; }
  PreviewRow* Row(std::size_t index) const { return rows_.at(index); }
  void AddFiles(const std::vector<std::string>& files);

  // Whether every row shows the plan of the settings as they are now.
  bool RowsCurrent() const { return currentRows_ == rows_.size(); }
  int SummariesRead() const { return reader_->SummariesRead(); }

 signals:
  // Every row shows the plan of the settings as they are now.
  void RowsBecameCurrent();

 public slots:
  // Plans every row again under the main window's settings as they are now.
  void Replan();
  // Runs the batch on the listed files, in their order, and closes the preview.
  void ConvertButtonClick();

 protected:
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  struct ReadyRow {
    std::uint64_t generation;
    std::size_t index;
    PreviewRowState state;
  };

  PreviewSettings ReadSettings();
  void HandOver(ReadyRow row);
  void ShowReadyRows();
  void ShowRow(std::uint64_t generation, std::size_t index, const PreviewRowState& state);
  void ShowZoom(PreviewRow* row);
  void LetGoForTheBatch();
  void ShowStatus();
  void PlaceBesideForm();

  TTarvelForm& form_;
  std::vector<std::string> files_;
  std::vector<PreviewRow*> rows_;
  std::vector<std::uint64_t> rowGenerations_;
  QVBoxLayout* rowsLayout_;
  PreviewSettings settings_;
  std::uint64_t generation_ = 0;
  std::size_t currentRows_ = 0;
  std::mutex readyMutex_;
  std::deque<ReadyRow> readyRows_;  // from the reader, not yet shown
  bool showingReadyRows_ = false;   // the window's thread has been asked to show them
  QThread thread_;
  std::unique_ptr<PreviewReader> reader_;
};

}  // namespace tarvel
