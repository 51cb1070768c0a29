#include "TarvelM.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QUrl>

#include "ApplicationTitle.h"
#include "BatchThread.h"
#include "Decibels.h"
#include "DroppedFiles.h"
#include "InputGuard.h"
#include "PreviewWindow.h"
#include "PushButton.h"
#include "SpinEdit.h"
#include "StopRequest.h"

namespace tarvel {

namespace {

const char* const WindowCaption = "Leading/trailing silence killer";
constexpr QSize ClientSize(505, 411);
constexpr int WindowFontPixels = 13;
const char* const IconFolder = ":/icons";

constexpr QRect ListBoxGeometry(8, 8, 489, 209);
const char* const LogFontFamily = "Arial";
constexpr int LogFontPixels = 11;
constexpr QRgb LogBackground = qRgb(192, 192, 192);
constexpr QRgb LogText = qRgb(0, 0, 0);

constexpr QRect ProgressBarGeometry(8, 224, 489, 17);
constexpr int ProgressMinimum = 0;
constexpr int ProgressMaximum = 100;

constexpr QRect Label1Geometry(8, 256, 113, 16);
const char* const Label1Caption = "Silence threshold";
constexpr QRect SilenceSpinEditGeometry(128, 248, 81, 26);
constexpr std::int32_t MinThreshold = 0;
constexpr std::int32_t MaxThreshold = 32768;
constexpr QRect Label2Geometry(216, 256, 52, 16);
constexpr QRect Label3Geometry(272, 256, 89, 16);

// The row of the silence kept at each end and of the shortest sound, in milliseconds.
constexpr std::int32_t MaxDurationMs = 60000;
constexpr QRect Label4Geometry(8, 288, 113, 16);
const char* const Label4Caption = "Keep silence";
constexpr QRect KeepSpinEditGeometry(128, 280, 81, 26);
constexpr QRect Label5Geometry(216, 288, 20, 16);
constexpr QRect Label6Geometry(272, 288, 137, 16);
const char* const Label6Caption = "Ignore clicks under";
constexpr QRect MinSoundSpinEditGeometry(416, 280, 57, 26);
constexpr QRect Label7Geometry(478, 288, 20, 16);
const char* const MillisecondsCaption = "ms";

// The row of the level and of the threshold that follows each file.
constexpr QRect Label8Geometry(8, 320, 113, 16);
const char* const Label8Caption = "Measure";
constexpr QRect ComboBox1Geometry(128, 312, 81, 26);
const char* const PeakCaption = "Peak";
const char* const RmsCaption = "RMS (20 ms)";
constexpr QRect CheckBox3Geometry(216, 320, 200, 17);
const char* const CheckBox3Caption = "Threshold per file";
const char* const AutoCaption = "auto";

constexpr QRect CheckBox1Geometry(8, 352, 129, 17);
const char* const CheckBox1Caption = "Create new files";
constexpr QRect CheckBox2Geometry(216, 352, 200, 17);
const char* const CheckBox2Caption = "Accept any PCM file";

constexpr QRect Button1Geometry(8, 376, 201, 25);
const char* const Button1Caption = "Select file(s) and convert";
constexpr QRect PreviewButtonGeometry(216, 376, 121, 25);
const char* const PreviewButtonCaption = "Preview...";
constexpr QRect ExitButtonGeometry(416, 376, 75, 25);
const char* const ExitButtonCaption = "Exit";

QIcon ProgramIcon() {
  QIcon icon;
  for (const QFileInfo& file : QDir(QString::fromLatin1(IconFolder)).entryInfoList(QDir::Files)) {
    icon.addFile(file.filePath());
  }
  return icon;
}

// Each component bears the name it has in the window's code, so that tests and tools can find it.
template <typename Component>
Component* Named(Component* component, const char* name) {
  component->setObjectName(QString::fromLatin1(name));
  return component;
}

// The hint beside the threshold box, "0-32768".
QString ThresholdRange() { return QString("%1-%2").arg(MinThreshold).arg(MaxThreshold); }

// The threshold's level beside its box, with one decimal: "-36.3 dBFS", or "-∞ dBFS" for 0.
QString LevelCaption(std::int32_t threshold) {
  if (threshold <= 0) return QString::fromUtf8("-\u221E dBFS");
  return QString::number(LevelOfThreshold(threshold), 'f', 1) + QString::fromLatin1(" dBFS");
}

// Labels show their text from the top left corner of their place, and grow to show all of it where the
// system's font is wider than the one their sizes were made for.
void PlaceLabel(QLabel* label, const QString& caption, const QRect& geometry) {
  label->setText(caption);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setGeometry(QRect(geometry.topLeft(), geometry.size().expandedTo(label->sizeHint())));
}

// No button is a default one: Enter presses only the button that has the focus.
void PlaceButton(QPushButton* button, const char* caption, const QRect& geometry) {
  button->setText(QString::fromLatin1(caption));
  button->setGeometry(geometry);
  button->setAutoDefault(false);
}

void PlaceCheckBox(QCheckBox* checkBox, const char* caption, const QRect& geometry, bool checked) {
  checkBox->setText(QString::fromLatin1(caption));
  checkBox->setGeometry(geometry);
  checkBox->setChecked(checked);
}

}  // namespace

TTarvelForm::TTarvelForm(QWidget* parent)
    : QWidget(parent),
      OpenDialog1(this),
      ExitButton(Named(new PushButton(this), "ExitButton")),
      SilenceSpinEdit(Named(new SpinEdit(MinThreshold, MaxThreshold, this), "SilenceSpinEdit")),
      Label1(Named(new QLabel(this), "Label1")),
      Label2(Named(new QLabel(this), "Label2")),
      Label3(Named(new QLabel(this), "Label3")),
      Label4(Named(new QLabel(this), "Label4")),
      KeepSpinEdit(Named(new SpinEdit(0, MaxDurationMs, this), "KeepSpinEdit")),
      Label5(Named(new QLabel(this), "Label5")),
      Label6(Named(new QLabel(this), "Label6")),
      MinSoundSpinEdit(Named(new SpinEdit(0, MaxDurationMs, this), "MinSoundSpinEdit")),
      Label7(Named(new QLabel(this), "Label7")),
      Label8(Named(new QLabel(this), "Label8")),
      ComboBox1(Named(new QComboBox(this), "ComboBox1")),
      CheckBox3(Named(new QCheckBox(this), "CheckBox3")),
      Button1(Named(new PushButton(this), "Button1")),
      PreviewButton(Named(new PushButton(this), "PreviewButton")),
      ListBox1(Named(new QListWidget(this), "ListBox1")),
      CheckBox1(Named(new QCheckBox(this), "CheckBox1")),
      CheckBox2(Named(new QCheckBox(this), "CheckBox2")),
      ProgressBar1(Named(new QProgressBar(this), "ProgressBar1")) {
  FormCreate();
}

// Out of line, where the batch's and the guard's types are known. QWidget's part of the window closes it
// after this part has gone, and a box that loses the focus then would call back into it: the previews
// go first, and the boxes are cut off from the window.
TTarvelForm::~TTarvelForm() {
  qDeleteAll(findChildren<PreviewWindow*>(Qt::FindDirectChildrenOnly));
  for (SpinEdit* box : {SilenceSpinEdit, KeepSpinEdit, MinSoundSpinEdit}) box->disconnect(this);
}

void TTarvelForm::FormCreate() {
  SetUpWindow();
  SetUpLog();
  SetUpProgressBar();
  SetUpThreshold();
  SetUpCutDurations();
  SetUpLevel();
  SetUpCheckBoxes();
  SetUpButtons();
  SetUpTabOrder();
}

// A fixed window, centred on the screen; the components keep their places even when it is maximized.
void TTarvelForm::SetUpWindow() {
  setWindowTitle(QString::fromLatin1(WindowCaption));
  setWindowIcon(ProgramIcon());
  QFont windowFont = QApplication::font();
  windowFont.setPixelSize(WindowFontPixels);
  setFont(windowFont);
  setFixedSize(ClientSize);
  setGeometry(
      QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, ClientSize, screen()->availableGeometry()));
  setAcceptDrops(true);
}

void TTarvelForm::SetUpLog() {
  ListBox1->setGeometry(ListBoxGeometry);
  ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  QFont logFont(QString::fromLatin1(LogFontFamily));
  logFont.setPixelSize(LogFontPixels);
  ListBox1->setFont(logFont);
  QPalette colours = ListBox1->palette();
  colours.setColor(QPalette::Base, QColor(LogBackground));
  colours.setColor(QPalette::Text, QColor(LogText));
  ListBox1->setPalette(colours);
}

// The bar is disabled only so that it never takes input or the focus: it keeps the colours of an enabled
// one, and shows no text of its own.
void TTarvelForm::SetUpProgressBar() {
  ProgressBar1->setGeometry(ProgressBarGeometry);
  ProgressBar1->setRange(ProgressMinimum, ProgressMaximum);
  ProgressBar1->setValue(ProgressMinimum);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setEnabled(false);
  QPalette colours = ProgressBar1->palette();
  colours.setColor(QPalette::Disabled, QPalette::Highlight,
                   colours.color(QPalette::Active, QPalette::Highlight));
  ProgressBar1->setPalette(colours);
  ProgressBar1->hide();
}

void TTarvelForm::SetUpThreshold() {
  PlaceLabel(Label1, QString::fromLatin1(Label1Caption), Label1Geometry);
  SilenceSpinEdit->setGeometry(SilenceSpinEditGeometry);
  SilenceSpinEdit->SetValue(MinThreshold);
  PlaceLabel(Label2, ThresholdRange(), Label2Geometry);
  // The level is said again in other words, in a lighter shade, so that it does not read as part of the
  // range beside it.
  QPalette colours = Label3->palette();
  colours.setColor(QPalette::WindowText, colours.color(QPalette::PlaceholderText));
  Label3->setPalette(colours);
  connect(SilenceSpinEdit, &SpinEdit::Changed, this, &TTarvelForm::SilenceSpinEditChange);
  SilenceSpinEditChange();
}

void TTarvelForm::SetUpCutDurations() {
  PlaceLabel(Label4, QString::fromLatin1(Label4Caption), Label4Geometry);
  KeepSpinEdit->setGeometry(KeepSpinEditGeometry);
  KeepSpinEdit->SetValue(0);
  PlaceLabel(Label5, QString::fromLatin1(MillisecondsCaption), Label5Geometry);
  PlaceLabel(Label6, QString::fromLatin1(Label6Caption), Label6Geometry);
  MinSoundSpinEdit->setGeometry(MinSoundSpinEditGeometry);
  MinSoundSpinEdit->SetValue(0);
  PlaceLabel(Label7, QString::fromLatin1(MillisecondsCaption), Label7Geometry);
}

void TTarvelForm::SetUpLevel() {
  PlaceLabel(Label8, QString::fromLatin1(Label8Caption), Label8Geometry);
  ComboBox1->addItem(QString::fromLatin1(PeakCaption));
  ComboBox1->addItem(QString::fromLatin1(RmsCaption));
  ComboBox1->setGeometry(ComboBox1Geometry);
  ComboBox1->setCurrentIndex(0);
  PlaceCheckBox(CheckBox3, CheckBox3Caption, CheckBox3Geometry, false);
  connect(CheckBox3, &QCheckBox::toggled, this, &TTarvelForm::CheckBox3Click);
}

void TTarvelForm::SilenceSpinEditChange() {
  QString caption = CheckBox3->isChecked() ? QString::fromLatin1(AutoCaption)
                                           : LevelCaption(SilenceSpinEdit->ValueWithinLimits());
  PlaceLabel(Label3, caption, Label3Geometry);
}

void TTarvelForm::CheckBox3Click() {
  SilenceSpinEdit->setEnabled(!CheckBox3->isChecked());
  Label2->setEnabled(!CheckBox3->isChecked());
  SilenceSpinEditChange();
}

void TTarvelForm::SetUpCheckBoxes() {
  PlaceCheckBox(CheckBox1, CheckBox1Caption, CheckBox1Geometry, true);
  PlaceCheckBox(CheckBox2, CheckBox2Caption, CheckBox2Geometry, false);
}

void TTarvelForm::SetUpButtons() {
  PlaceButton(Button1, Button1Caption, Button1Geometry);
  PlaceButton(ExitButton, ExitButtonCaption, ExitButtonGeometry);
  PlaceButton(PreviewButton, PreviewButtonCaption, PreviewButtonGeometry);
  connect(Button1, &QPushButton::clicked, this, &TTarvelForm::Button1Click);
  connect(PreviewButton, &QPushButton::clicked, this, &TTarvelForm::PreviewButtonClick);
  connect(ExitButton, &QPushButton::clicked, this, &TTarvelForm::ExitButtonClick);
}

// The focus starts on the first component in the tab order, so Enter or Space at once ends the program.
void TTarvelForm::SetUpTabOrder() {
  setTabOrder(ExitButton, SilenceSpinEdit);
  setTabOrder(SilenceSpinEdit, KeepSpinEdit);
  setTabOrder(KeepSpinEdit, MinSoundSpinEdit);
  setTabOrder(MinSoundSpinEdit, ComboBox1);
  setTabOrder(ComboBox1, CheckBox3);
  setTabOrder(CheckBox3, Button1);
  setTabOrder(Button1, PreviewButton);
  setTabOrder(PreviewButton, ListBox1);
  setTabOrder(ListBox1, CheckBox1);
  setTabOrder(CheckBox1, CheckBox2);
  setTabOrder(CheckBox2, ProgressBar1);
  ExitButton->setFocus();
}

std::optional<std::vector<std::string>> TTarvelForm::ChooseFiles() {
  std::optional<QStringList> chosen = OpenDialog1.Execute();
  if (!chosen) return std::nullopt;
  std::vector<std::string> paths;
  for (const QString& file : *chosen) paths.push_back(QFile::encodeName(file).toStdString());
  return paths;
}

std::int32_t TTarvelForm::ReadSilenceThreshold() { return SilenceSpinEdit->Value(); }

// One margin for both ends. A number typed beyond a box's limits counts as the limit, as it will read
// once the focus leaves the box.
CutDurations TTarvelForm::ReadCutDurations() {
  auto keep = static_cast<std::uint32_t>(KeepSpinEdit->ValueWithinLimits());
  return {keep, keep, static_cast<std::uint32_t>(MinSoundSpinEdit->ValueWithinLimits())};
}

// The measure is the one shown, with or without the threshold per file; that threshold is the automatic
// one, with its own back-off.
CutOptions TTarvelForm::ReadCutOptions() {
  CutOptions options;
  options.level =
      ComboBox1->currentIndex() == 1 ? LevelRule{LevelMeasure::Rms, DefaultWindowMs} : LevelRule{};
  if (CheckBox3->isChecked()) options.threshold.base = ThresholdBase::Auto;
  return options;
}

bool TTarvelForm::ReadCreateNewFiles() { return CheckBox1->isChecked(); }

bool TTarvelForm::ReadAcceptAnyWav() { return CheckBox2->isChecked(); }

// The bar starts empty: the event loop may paint it before the batch sets its first step, and it must not
// show where the last batch left it.
void TTarvelForm::ShowProgress() {
  ProgressBar1->setValue(ProgressMinimum);
  ProgressBar1->show();
}

// Painted here and now, so that each step is seen even when the next one comes before the event loop
// would have painted this one.
void TTarvelForm::SetProgress(int position) {
  ProgressBar1->setValue(position);
  ProgressBar1->repaint();
}

void TTarvelForm::HideProgress() { ProgressBar1->hide(); }

// Log lines carry file names in the file system's encoding.
void TTarvelForm::AddToLog(const std::string& line) {
  ListBox1->addItem(QFile::decodeName(QByteArray::fromStdString(line)));
}

// Laid out and painted here and now, so that the lines of each file are seen before the batch goes on
// to the next, however quickly it gets there.
void TTarvelForm::RepaintLog() {
  ListBox1->doItemsLayout();
  ListBox1->repaint();
}

// What a replacement could not keep (the extended attributes that the file system refused) has no other
// place in the window, whose log is the only thing it reports through: the line follows the file's own two,
// which stay as they are, and a file that keeps all it was adds none.
void TTarvelForm::ReportWarning(const std::string& line) { AddToLog(line); }

void TTarvelForm::ExitButtonClick() { close(); }

// The dialog is the window's, so the files are chosen here, before the batch starts on its own thread.
void TTarvelForm::Button1Click() {
  if (std::optional<std::vector<std::string>> chosen = ChooseFiles()) ConvertFiles(std::move(*chosen));
}

// The same dialog, then a preview of the chosen files; the window goes on taking input meanwhile.
void TTarvelForm::PreviewButtonClick() {
  std::optional<std::vector<std::string>> chosen = ChooseFiles();
  if (!chosen) return;
  auto* preview = new PreviewWindow(*this, std::move(*chosen));
  preview->setAttribute(Qt::WA_DeleteOnClose);
  preview->show();
}

void TTarvelForm::ConvertFiles(std::vector<std::string> files) {
  closeAfterBatch_ = false;
  ClearStopRequest();  // a batch that the close box stopped has ended
  inputGuard_ = std::make_unique<InputGuard>(*this);
  batch_ = std::make_unique<BatchThread>(*this, *this, std::move(files));
  connect(batch_.get(), &QThread::finished, this, &TTarvelForm::BatchThreadFinished);
  emit BatchStarted();  // before its thread starts, so that a preview lets go of its files first
  batch_->start();
}

// An error ends the batch, never the program: it is shown here, once the window takes input again, and the
// window goes on. The batch's own errors are TarvelErrors, whose messages name the file and the cause in
// the system's encoding.
void TTarvelForm::BatchThreadFinished() {
  batch_->wait();
  std::optional<std::string> failure = batch_->Failure();
  batch_.reset();
  inputGuard_.reset();
  if (failure && !closeAfterBatch_) ShowError(QString::fromLocal8Bit(*failure));
  emit BatchEnded();
  if (closeAfterBatch_) close();
}

// The program cannot end before the batch has: closing the window while a batch runs asks the batch to
// stop, and the window closes when it has.
void TTarvelForm::closeEvent(QCloseEvent* event) {
  if (BatchRunning()) {
    RequestStop(0);
    closeAfterBatch_ = true;
    event->ignore();
  } else {
    QWidget::closeEvent(event);
  }
}

// Files dropped anywhere on the window are converted as if they had been chosen in the dialog. While a
// batch runs, the input guard refuses every drop before it gets here.
void TTarvelForm::dragEnterEvent(QDragEnterEvent* event) {
  if (!LocalFilesOf(*event->mimeData()).empty()) event->acceptProposedAction();
}

void TTarvelForm::dropEvent(QDropEvent* event) {
  std::vector<std::string> files = LocalFilesOf(*event->mimeData());
  if (files.empty()) return;
  event->acceptProposedAction();
  ConvertFiles(std::move(files));
}

// Plain text: a file name in the message is never read as markup.
void TTarvelForm::ShowError(const QString& message) {
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), message + u'.', QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace tarvel
