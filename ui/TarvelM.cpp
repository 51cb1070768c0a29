#include "TarvelM.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>

#include <exception>
#include <new>

#include "ApplicationTitle.h"
#include "BatchConversion.h"
#include "PushButton.h"
#include "SpinEdit.h"

namespace tarvel {

namespace {

const char* const WindowCaption = "Leading/trailing silence killer";
constexpr QSize ClientSize(505, 347);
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

constexpr QRect CheckBox1Geometry(8, 288, 129, 17);
const char* const CheckBox1Caption = "Create new files";

constexpr QRect Button1Geometry(8, 312, 201, 25);
const char* const Button1Caption = "Select file(s) and convert";
constexpr QRect ExitButtonGeometry(416, 312, 75, 25);
const char* const ExitButtonCaption = "Exit";

// The same message that the passes raise when their work buffer cannot be had.
const char* const OutOfMemoryMessage = "Out of memory";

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

}  // namespace

TTarvelForm::TTarvelForm(QWidget* parent)
    : QWidget(parent),
      OpenDialog1(this),
      ExitButton(Named(new PushButton(this), "ExitButton")),
      SilenceSpinEdit(Named(new SpinEdit(MinThreshold, MaxThreshold, this), "SilenceSpinEdit")),
      Label1(Named(new QLabel(this), "Label1")),
      Label2(Named(new QLabel(this), "Label2")),
      Button1(Named(new PushButton(this), "Button1")),
      ListBox1(Named(new QListWidget(this), "ListBox1")),
      CheckBox1(Named(new QCheckBox(this), "CheckBox1")),
      ProgressBar1(Named(new QProgressBar(this), "ProgressBar1")) {
  FormCreate();
}

void TTarvelForm::FormCreate() {
  SetUpWindow();
  SetUpLog();
  SetUpProgressBar();
  SetUpThreshold();
  CheckBox1->setText(QString::fromLatin1(CheckBox1Caption));
  CheckBox1->setGeometry(CheckBox1Geometry);
  CheckBox1->setChecked(true);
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
}

void TTarvelForm::SetUpButtons() {
  PlaceButton(Button1, Button1Caption, Button1Geometry);
  PlaceButton(ExitButton, ExitButtonCaption, ExitButtonGeometry);
  connect(Button1, &QPushButton::clicked, this, &TTarvelForm::Button1Click);
  connect(ExitButton, &QPushButton::clicked, this, &TTarvelForm::ExitButtonClick);
}

// The focus starts on the first component in the tab order, so Enter or Space at once ends the program.
void TTarvelForm::SetUpTabOrder() {
  setTabOrder(ExitButton, SilenceSpinEdit);
  setTabOrder(SilenceSpinEdit, Button1);
  setTabOrder(Button1, ListBox1);
  setTabOrder(ListBox1, CheckBox1);
  setTabOrder(CheckBox1, ProgressBar1);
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

bool TTarvelForm::ReadCreateNewFiles() { return CheckBox1->isChecked(); }

bool TTarvelForm::ReadAcceptAnyWav() { return false; }

void TTarvelForm::ShowProgress() { ProgressBar1->show(); }

// The batch keeps the event loop waiting, so the bar is painted here and now.
void TTarvelForm::SetProgress(int position) {
  ProgressBar1->setValue(position);
  ProgressBar1->repaint();
}

void TTarvelForm::HideProgress() { ProgressBar1->hide(); }

// Log lines carry file names in the file system's encoding.
void TTarvelForm::AddToLog(const std::string& line) {
  ListBox1->addItem(QFile::decodeName(QByteArray::fromStdString(line)));
}

// The list lays out new lines only from the event loop, which waits for the batch; so it is laid out and
// painted here and now.
void TTarvelForm::RepaintLog() {
  ListBox1->doItemsLayout();
  ListBox1->repaint();
}

void TTarvelForm::ExitButtonClick() { close(); }

// An error ends the batch, never the program: it is shown here, and the window goes on. The batch's own
// errors are TarvelErrors, whose messages name the file and the cause in the system's encoding.
void TTarvelForm::Button1Click() {
  try {
    RunBatch(*this);
  } catch (const std::bad_alloc&) {
    ShowError(QString::fromLatin1(OutOfMemoryMessage));
  } catch (const std::exception& error) {
    ShowError(QString::fromLocal8Bit(error.what()));
  }
}

// Plain text: a file name in the message is never read as markup.
void TTarvelForm::ShowError(const QString& message) {
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), message + u'.', QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace tarvel
