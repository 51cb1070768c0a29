#include "PreviewWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

#include "DroppedFiles.h"
#include "PreviewRow.h"
#include "PreviewZoom.h"
#include "PushButton.h"
#include "SpinEdit.h"
#include "TarvelM.h"

namespace tarvel {

namespace {

const char* const PreviewCaption = "Preview - Leading/trailing silence killer";
const char* const ConvertCaption = "Convert these files";
constexpr QSize PreviewSize(760, 520);
constexpr int MinimumPreviewWidth = 280;  // the status and "Convert these files" side by side
constexpr std::size_t RowsPerTurn = 50;  // rows shown at one turn of the event loop

// A summary as wide as the widest screen, in its own pixels, so that a strip never lacks a bucket for a
// column; within the engine's bound.
std::size_t WidestScreenPixels() {
  double widest = 0;
  for (const QScreen* screen : QGuiApplication::screens()) {
    widest = std::max(widest, screen->geometry().width() * screen->devicePixelRatio());
  }
  return std::clamp<std::size_t>(static_cast<std::size_t>(widest), 1, MaxSummaryBuckets);
}

// The preview shows files: a dropped folder, which a batch would walk, is left out.
std::vector<std::string> DroppedFilesOnly(const QMimeData& dropped) {
  std::vector<std::string> files = LocalFilesOf(dropped);
  std::erase_if(files,
                [](const std::string& file) { return !QFileInfo(QFile::decodeName(file.c_str())).isFile(); });
  return files;
}

}  // namespace

PreviewWindow::PreviewWindow(TTarvelForm& form, std::vector<std::string> files)
    : QWidget(&form, Qt::Window),
      ConvertButton(new PushButton(this)),
      StatusLabel(new QLabel(this)),
      form_(form),
      rowsLayout_(new QVBoxLayout) {
  setObjectName("PreviewWindow");
  setWindowTitle(QString::fromLatin1(PreviewCaption));
  setAcceptDrops(true);
  StatusLabel->setMinimumWidth(1);  // the status may be cut short on a small screen, never the button

  auto* rowsHolder = new QWidget;
  rowsHolder->setLayout(rowsLayout_);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(0);
  rowsLayout_->addStretch();
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setWidget(rowsHolder);
  ConvertButton->setObjectName("ConvertButton");
  ConvertButton->setText(QString::fromLatin1(ConvertCaption));
  ConvertButton->setAutoDefault(false);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(StatusLabel, 1);
  bottom->addWidget(ConvertButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scroll, 1);
  layout->addLayout(bottom);
  connect(ConvertButton, &QPushButton::clicked, this, &PreviewWindow::ConvertButtonClick);

  reader_ = std::make_unique<PreviewReader>(
      [this](std::uint64_t generation, std::size_t index, PreviewRowState state) {
        HandOver({generation, index, std::move(state)});
      });
  reader_->moveToThread(&thread_);
  thread_.start();

  connect(form.SilenceSpinEdit, &SpinEdit::Changed, this, &PreviewWindow::Replan);
  connect(form.KeepSpinEdit, &SpinEdit::Changed, this, &PreviewWindow::Replan);
  connect(form.MinSoundSpinEdit, &SpinEdit::Changed, this, &PreviewWindow::Replan);
  connect(form.CheckBox2, &QCheckBox::toggled, this, &PreviewWindow::Replan);
  connect(form.CheckBox3, &QCheckBox::toggled, this, &PreviewWindow::Replan);
  connect(form.ComboBox1, &QComboBox::currentIndexChanged, this, &PreviewWindow::Replan);
  // One batch at a time; and a batch of the main window may have replaced some of the listed files.
  ConvertButton->setEnabled(!form.BatchRunning());
  connect(&form, &TTarvelForm::BatchStarted, this, &PreviewWindow::LetGoForTheBatch);
  connect(&form, &TTarvelForm::BatchEnded, this, [this] {
    ConvertButton->setEnabled(true);
    Replan();
  });
  AddFiles(files);
  PlaceBesideForm();
}

// Beside the main window's frame, on the side with more room, never over it; as large as the screen that
// the main window is on allows at any scale. Where neither side has room for a usable preview, the main
// window moves to the screen's left edge to make it. The frame's margins are taken to be the main window's.
void PreviewWindow::PlaceBesideForm() {
  QScreen* screen = form_.screen() != nullptr ? form_.screen() : QGuiApplication::primaryScreen();
  const QRect area = screen->availableGeometry();
  QRect frame = form_.frameGeometry();
  const QMargins margins(form_.geometry().left() - frame.left(), form_.geometry().top() - frame.top(),
                         frame.right() - form_.geometry().right(), frame.bottom() - form_.geometry().bottom());
  const int decoration = margins.left() + margins.right();
  auto roomRight = [&] { return area.right() - frame.right() - decoration; };
  auto roomLeft = [&] { return frame.left() - area.left() - decoration; };
  if (std::max(roomRight(), roomLeft()) < MinimumPreviewWidth) {
    form_.move(area.left(), form_.frameGeometry().top());
    frame = form_.frameGeometry();
  }
  const bool right = roomRight() >= roomLeft();
  const int width = std::clamp(std::min(PreviewSize.width(), right ? roomRight() : roomLeft()), 1, PreviewSize.width());
  const int height =
      std::clamp(area.height() - margins.top() - margins.bottom(), 1, PreviewSize.height());
  resize(width, height);
  const int x = right ? frame.right() + 1 + margins.left() : frame.left() - margins.right() - width;
  const int y = std::clamp(frame.top() + margins.top(), area.top() + margins.top(),
                           std::max(area.top() + margins.top(), area.bottom() - margins.bottom() - height));
  move(x - margins.left(), y - margins.top());
}

// The reading in progress stops at its next file; the thread is joined before the reader goes.
PreviewWindow::~PreviewWindow() {
  reader_->Announce(UINT64_MAX);
  thread_.quit();
  thread_.wait();
}

void PreviewWindow::AddFiles(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    auto* row = new PreviewRow(file);
    connect(row, &PreviewRow::ZoomAsked, this, &PreviewWindow::ShowZoom);
    rowsLayout_->insertWidget(rowsLayout_->count() - 1, row);
    files_.push_back(file);
    rows_.push_back(row);
    rowGenerations_.push_back(0);
  }
  Replan();
}

// The settings as the batch reads them before each file.
PreviewSettings PreviewWindow::ReadSettings() {
  PreviewSettings settings;
  settings.rules = form_.ReadAcceptAnyWav() ? LayoutRules::AnyWav : LayoutRules::Canonical;
  settings.cut = {form_.ReadSilenceThreshold(), form_.ReadCutDurations(), form_.ReadCutOptions()};
  settings.buckets = WidestScreenPixels();
  return settings;
}

// Each change announces a new generation, so that the reader leaves the plans of the old settings
// unfinished, and hands the reader the whole list: summaries already read are not read again.
void PreviewWindow::Replan() {
  if (form_.BatchRunning()) return;  // planned again when it ends
  settings_ = ReadSettings();
  ++generation_;
  currentRows_ = 0;
  reader_->Announce(generation_);
  PreviewReader* reader = reader_.get();
  QMetaObject::invokeMethod(
      reader,
      [reader, generation = generation_, files = files_, settings = settings_] {
        reader->PlanRows(generation, files, settings);
      },
      Qt::QueuedConnection);
  ShowStatus();
}

// On the reader's thread. However fast the rows come, the window's thread is asked once to take those
// that have come, and takes a few at each turn of its event loop, so that it paints and answers between.
void PreviewWindow::HandOver(ReadyRow row) {
  std::lock_guard<std::mutex> lock(readyMutex_);
  readyRows_.push_back(std::move(row));
  if (!showingReadyRows_) {
    showingReadyRows_ = true;
    QMetaObject::invokeMethod(this, &PreviewWindow::ShowReadyRows, Qt::QueuedConnection);
  }
}

void PreviewWindow::ShowReadyRows() {
  std::deque<ReadyRow> ready;
  {
    std::lock_guard<std::mutex> lock(readyMutex_);
    std::size_t count = std::min(readyRows_.size(), RowsPerTurn);
    std::move(readyRows_.begin(), readyRows_.begin() + static_cast<std::ptrdiff_t>(count),
              std::back_inserter(ready));
    readyRows_.erase(readyRows_.begin(), readyRows_.begin() + static_cast<std::ptrdiff_t>(count));
    showingReadyRows_ = !readyRows_.empty();
    if (showingReadyRows_)
      QMetaObject::invokeMethod(this, &PreviewWindow::ShowReadyRows, Qt::QueuedConnection);
  }
  for (const ReadyRow& row : ready) ShowRow(row.generation, row.index, row.state);
}

void PreviewWindow::ShowRow(std::uint64_t generation, std::size_t index, const PreviewRowState& state) {
  if (generation != generation_ || index >= rows_.size()) return;
  rows_[index]->Show(state);
  if (rowGenerations_[index] != generation) ++currentRows_;
  rowGenerations_[index] = generation;
  ShowStatus();
  if (RowsCurrent()) emit RowsBecameCurrent();
}

void PreviewWindow::ShowStatus() {
  if (form_.BatchRunning()) {
    StatusLabel->setText("Waiting for the batch of the main window");
    return;
  }
  StatusLabel->setText(RowsCurrent()
                           ? QString("%1 files").arg(rows_.size())
                           : QString("Reading %1 of %2 files").arg(currentRows_ + 1).arg(rows_.size()));
}

// The batch's thread has not started yet: the reading stops, and no file stays open, before it does.
void PreviewWindow::LetGoForTheBatch() {
  ConvertButton->setEnabled(false);
  reader_->Announce(++generation_);
  reader_->Pause();
  currentRows_ = 0;
  ShowStatus();
}

// The zoom reads while the reader has no file open, which it might be opening too.
void PreviewWindow::ShowZoom(PreviewRow* row) {
  std::unique_lock<std::mutex> paused = reader_->Pause();
  auto* zoom =
      new PreviewZoom(row->Path(), settings_.rules, row->State(), row->State().threshold, this);
  zoom->show();
}

void PreviewWindow::ConvertButtonClick() {
  form_.ConvertFiles(files_);
  close();
}

void PreviewWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) Replan();
}

void PreviewWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedFilesOnly(*event->mimeData()).empty()) event->acceptProposedAction();
}

void PreviewWindow::dropEvent(QDropEvent* event) {
  std::vector<std::string> files = DroppedFilesOnly(*event->mimeData());
  if (files.empty()) return;
  event->acceptProposedAction();
  AddFiles(files);
}

}  // namespace tarvel
