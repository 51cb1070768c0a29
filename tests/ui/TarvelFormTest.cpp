#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <variant>

#include "ApplicationTitle.h"
#include "ProgramArguments.h"
#include "SmallFileSystem.h"
#include "SpinEdit.h"
#include "TarvelM.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {

namespace {

using testing::MakeTrimmableWav;

// Whether a part of the window's image holds dark pixels, as the log's black text on its silver.
bool HoldsText(const QImage& image, const QRect& part) {
  for (int y = part.top(); y <= part.bottom(); ++y) {
    for (int x = part.left(); x <= part.right(); ++x) {
      if (qGray(image.pixel(x, y)) < 96) return true;
    }
  }
  return false;
}

// How many log lines, from the top, are on the screen now: what the platform shows, not what Qt would
// paint when asked afresh.
int LogLinesOnScreen(TTarvelForm& form) {
  QImage image = form.screen()->grabWindow(form.winId()).toImage();
  int shown = 0;
  while (shown < form.ListBox1->count()) {
    QWidget* viewport = form.ListBox1->viewport();
    QRect row = form.ListBox1->visualItemRect(form.ListBox1->item(shown)).intersected(viewport->rect());
    if (!HoldsText(image, row.translated(viewport->mapTo(&form, QPoint(0, 0))))) break;
    ++shown;
  }
  return shown;
}

// What is on the screen when the batch first paints each step of the progress bar: the bar's position, and
// the number of log lines shown. The event loop may paint the bar again at a step, or at its start.
class ProgressRecorder : public QObject {
 public:
  explicit ProgressRecorder(TTarvelForm& form) : form_(form) { form.ProgressBar1->installEventFilter(this); }

  bool eventFilter(QObject*, QEvent* event) override {
    int position = form_.ProgressBar1->value();
    if (recording && event->type() == QEvent::Paint && position != lastPosition) {
      sights << Sight{position, LogLinesOnScreen(form_)};
      lastPosition = position;
    }
    return false;
  }

  void Start() {
    recording = true;
    lastPosition = form_.ProgressBar1->minimum();
  }

  struct Sight {
    int position;
    int logLines;
    bool operator==(const Sight&) const = default;
  };

  bool recording = false;
  QList<Sight> sights;

 private:
  TTarvelForm& form_;
  int lastPosition = 0;
};

struct ErrorBoxSeen {
  bool shown = false;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  int logLines = 0;           // the log's length when the box came up
  bool batchRunning = false;  // whether the batch's thread was still there then
};

// Reads the modal box that comes up next, once it does, then presses its OK button.
class ErrorBoxAnswerer : public QObject {
 public:
  ErrorBoxAnswerer(TTarvelForm& form, ErrorBoxSeen& seen) : form_(form), seen_(seen) {
    connect(&poll_, &QTimer::timeout, this, &ErrorBoxAnswerer::AnswerAnyBox);
    poll_.start(PollInterval);
  }

 private:
  static constexpr int PollInterval = 10;

  void AnswerAnyBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    poll_.stop();
    seen_ = {true,
             box->windowTitle(),
             box->text(),
             box->icon(),
             box->standardButtons(),
             form_.ListBox1->count(),
             form_.BatchRunning()};
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
      ok->click();
    } else {
      box->reject();
    }
  }

  TTarvelForm& form_;
  ErrorBoxSeen& seen_;
  QTimer poll_;
};

// A 16-bit mono file, which only the rules for any PCM WAV take: the bytes of a stereo one, read as twice
// as many frames of one channel.
testing::Bytes MakeMonoWav(std::size_t silentLead, std::size_t loud, std::size_t silentTail) {
  testing::Bytes bytes = MakeTrimmableWav(silentLead, loud, silentTail);
  constexpr std::size_t Channels = 22, ByteRate = 28, BlockAlign = 32;
  constexpr std::uint32_t MonoByteRate = 44100 * 2;
  bytes[Channels] = 1;
  for (int i = 0; i < 4; ++i) bytes[ByteRate + i] = static_cast<std::uint8_t>(MonoByteRate >> (8 * i));
  bytes[BlockAlign] = 2;
  return bytes;
}

QString TrimmedLine(const QString& name, int leading, int trailing) {
  return QString("'%1': Stereo samples removed: %2 (leading), %3 (trailing)")
      .arg(name)
      .arg(leading)
      .arg(trailing);
}

QString NewFileLine(const QString& name) { return QString("'%1': New file is '_%1'").arg(name); }

QString FramesLine(const QString& name, int leading, int trailing) {
  return QString("'%1': Frames removed: %2 (leading), %3 (trailing)").arg(name).arg(leading).arg(trailing);
}

QString RejectedLine(const QString& name, const QString& reason) {
  return QString("'%1': %2 (Error removing leading silence)").arg(name, reason);
}

// What a file manager hands over when files are dragged from it: their addresses, and their names as text.
std::unique_ptr<QMimeData> DraggedFiles(const QList<QUrl>& urls) {
  auto dragged = std::make_unique<QMimeData>();
  dragged->setUrls(urls);
  QStringList names;
  for (const QUrl& url : urls) names << url.toString();
  dragged->setText(names.join(u'\n'));
  return dragged;
}

}  // namespace

class TarvelFormTest : public QObject {
  Q_OBJECT

 private slots:
  // The tests close the window many times; the test program goes on all the same.
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  void init() {
    folder = std::make_unique<testing::TempFolder>();
    form = std::make_unique<TTarvelForm>();
    dialogOpenings = 0;
    answer.reset();
    form->OpenDialog1.RunDialog = [this](QWidget*, const QString&) {
      ++dialogOpenings;
      return answer;
    };
    recorder = std::make_unique<ProgressRecorder>(*form);
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
  }

  // A test that failed during a batch leaves it to end before the window goes.
  void cleanup() {
    if (form->BatchRunning()) WaitForTheBatch();
    recorder.reset();
    form.reset();
    folder.reset();
  }

  void startsReadyForABatch() {
    QCOMPARE(form->ListBox1->count(), 0);
    QCOMPARE(form->SilenceSpinEdit->text(), QString("0"));
    QCOMPARE(form->ReadSilenceThreshold(), 0);
    QVERIFY(form->CheckBox1->isChecked());
    QVERIFY(!form->CheckBox2->isChecked());
    QVERIFY(!form->ReadAcceptAnyWav());
    QVERIFY(form->acceptDrops());
    QVERIFY(!form->BatchRunning());
    QVERIFY(!form->ProgressBar1->isVisible());
    QVERIFY(!form->ProgressBar1->isEnabled());
    QCOMPARE(form->ProgressBar1->minimum(), 0);
    QCOMPARE(form->ProgressBar1->maximum(), 100);
    QCOMPARE(QApplication::focusWidget(), form->ExitButton);
    for (QPushButton* button : {form->ExitButton, form->Button1, form->PreviewButton}) {
      QVERIFY(!button->autoDefault());
      QVERIFY(!button->isDefault());
    }
  }

  void looksAsDrawn() {
    QCOMPARE(form->windowTitle(), QString("Leading/trailing silence killer"));
    QCOMPARE(form->size(), QSize(505, 411));
    QCOMPARE(form->minimumSize(), form->maximumSize());
    QPoint offCentre = form->geometry().center() - form->screen()->availableGeometry().center();
    QVERIFY2(qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1, "a platform may shift it by a pixel");
    QCOMPARE(form->font().family(), QApplication::font().family());
    QCOMPARE(form->font().pixelSize(), 13);
    QCOMPARE(form->Label1->font().pixelSize(), 13);
    QCOMPARE(form->ListBox1->font().family(), QString("Arial"));
    QCOMPARE(form->ListBox1->font().pixelSize(), 11);
    QCOMPARE(form->ListBox1->palette().color(QPalette::Base), QColor(192, 192, 192));
    QCOMPARE(form->ListBox1->palette().color(QPalette::Text), QColor(Qt::black));
    QCOMPARE(form->ListBox1->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(!form->ListBox1->isSortingEnabled());
    QVERIFY(form->windowIcon().availableSizes().contains(QSize(16, 16)));
    QVERIFY(form->windowIcon().availableSizes().contains(QSize(256, 256)));
  }

  void placesEachComponent_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");

    QTest::newRow("log") << "ListBox1" << QRect(8, 8, 489, 209) << QString();
    QTest::newRow("progress bar") << "ProgressBar1" << QRect(8, 224, 489, 17) << QString();
    QTest::newRow("threshold label") << "Label1" << QRect(8, 256, 113, 16) << "Silence threshold";
    QTest::newRow("threshold box") << "SilenceSpinEdit" << QRect(128, 248, 81, 26) << QString();
    QTest::newRow("range label") << "Label2" << QRect(216, 256, 52, 16) << "0-32768";
    QTest::newRow("level label") << "Label3" << QRect(272, 256, 89, 16) << QString::fromUtf8("-\u221E dBFS");
    QTest::newRow("keep label") << "Label4" << QRect(8, 288, 113, 16) << "Keep silence";
    QTest::newRow("keep box") << "KeepSpinEdit" << QRect(128, 280, 81, 26) << QString();
    QTest::newRow("keep unit") << "Label5" << QRect(216, 288, 20, 16) << "ms";
    QTest::newRow("click label") << "Label6" << QRect(272, 288, 137, 16) << "Ignore clicks under";
    QTest::newRow("click box") << "MinSoundSpinEdit" << QRect(416, 280, 57, 26) << QString();
    QTest::newRow("click unit") << "Label7" << QRect(478, 288, 20, 16) << "ms";
    QTest::newRow("measure label") << "Label8" << QRect(8, 320, 113, 16) << "Measure";
    QTest::newRow("measure box") << "ComboBox1" << QRect(128, 312, 81, 26) << QString();
    QTest::newRow("per-file check box") << "CheckBox3" << QRect(216, 320, 200, 17) << "Threshold per file";
    QTest::newRow("check box") << "CheckBox1" << QRect(8, 352, 129, 17) << "Create new files";
    QTest::newRow("any-wav check box") << "CheckBox2" << QRect(216, 352, 200, 17) << "Accept any PCM file";
    QTest::newRow("convert button") << "Button1" << QRect(8, 376, 201, 25) << "Select file(s) and convert";
    QTest::newRow("preview button") << "PreviewButton" << QRect(216, 376, 121, 25) << "Preview...";
    QTest::newRow("exit button") << "ExitButton" << QRect(416, 376, 75, 25) << "Exit";
  }

  // A label may grow past its drawn size, to show all of its caption in a wider font.
  void placesEachComponent() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    auto* component = form->findChild<QWidget*>(name);
    QVERIFY(component != nullptr);
    QCOMPARE(component->pos(), geometry.topLeft());
    if (qobject_cast<QLabel*>(component) != nullptr) {
      QCOMPARE(component->size(), geometry.size().expandedTo(component->sizeHint()));
    } else {
      QCOMPARE(component->size(), geometry.size());
    }
    if (!caption.isNull()) QCOMPARE(component->property("text").toString(), caption);
    QVERIFY2(form->rect().contains(component->geometry()), "every component lies inside the window");
  }

  // No label runs into the component to its right, in whatever font the machine gave the window.
  void leavesRoomForEveryLabel_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("right");
    QTest::newRow("threshold") << "Label1"
                               << "SilenceSpinEdit";
    QTest::newRow("range") << "Label2"
                           << "Label3";
    QTest::newRow("keep") << "Label4"
                          << "KeepSpinEdit";
    QTest::newRow("keep unit") << "Label5"
                               << "Label6";
    QTest::newRow("clicks") << "Label6"
                            << "MinSoundSpinEdit";
    QTest::newRow("measure") << "Label8"
                             << "ComboBox1";
  }

  void leavesRoomForEveryLabel() {
    QFETCH(QString, label);
    QFETCH(QString, right);
    auto* shown = form->findChild<QLabel*>(label);
    QVERIFY(shown->fontMetrics().horizontalAdvance(shown->text()) <= shown->width());
    QVERIFY(shown->geometry().right() < form->findChild<QWidget*>(right)->x());
  }

  void showsTheThresholdAsALevel_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("level");
    QTest::newRow("zero") << "0" << QString::fromUtf8("-\u221E dBFS");
    QTest::newRow("one") << "1"
                         << "-90.3 dBFS";
    QTest::newRow("500") << "500"
                         << "-36.3 dBFS";
    QTest::newRow("half") << "16423"
                          << "-6.0 dBFS";
    QTest::newRow("full scale") << "32768"
                                << "0.0 dBFS";
    QTest::newRow("beyond the limit") << "40000"
                                      << "0.0 dBFS";
    QTest::newRow("no number") << "" << QString::fromUtf8("-\u221E dBFS");
  }

  // The level follows the text as it is typed.
  void showsTheThresholdAsALevel() {
    QFETCH(QString, typed);
    QFETCH(QString, level);
    form->SilenceSpinEdit->setFocus();
    QTest::keyClick(form->SilenceSpinEdit, Qt::Key_Backspace);
    QTest::keyClicks(form->SilenceSpinEdit, typed);
    QCOMPARE(form->SilenceSpinEdit->text(), typed);
    QCOMPARE(form->Label3->text(), level);
    QVERIFY(form->Label3->fontMetrics().horizontalAdvance(level) <= form->Label3->width());
  }

  void limitsTheCutBoxesAsTheThresholdBox_data() {
    QTest::addColumn<QString>("box");
    QTest::newRow("keep") << "KeepSpinEdit";
    QTest::newRow("clicks") << "MinSoundSpinEdit";
  }

  void limitsTheCutBoxesAsTheThresholdBox() {
    QFETCH(QString, box);
    auto* edit = form->findChild<SpinEdit*>(box);
    QCOMPARE(edit->text(), QString("0"));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Down);
    QCOMPARE(edit->text(), QString("0"));
    edit->selectAll();
    QTest::keyClicks(edit, "9x9999");
    QCOMPARE(edit->text(), QString("99999"));
    QCOMPARE(form->ReadCutDurations().keepEndMs + form->ReadCutDurations().minSoundMs, 60000u);
    form->Button1->setFocus();
    QCOMPARE(edit->text(), QString("60000"));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Up);
    QCOMPARE(edit->text(), QString("60000"));
    QTest::keyClick(edit, Qt::Key_Down);
    QCOMPARE(edit->text(), QString("59999"));
  }

  // The bar is shown, and still never takes the focus.
  void tabsThroughTheComponentsInOrder() {
    form->ProgressBar1->show();
    const QList<QWidget*> expected = {form->SilenceSpinEdit, form->KeepSpinEdit, form->MinSoundSpinEdit,
                                      form->ComboBox1,       form->CheckBox3,    form->Button1,
                                      form->PreviewButton,   form->ListBox1,     form->CheckBox1,
                                      form->CheckBox2,       form->ExitButton};
    QList<QWidget*> visited;
    for (qsizetype i = 0; i < expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited << QApplication::focusWidget();
    }
    QCOMPARE(visited, expected);
  }

  void pressesTheFocusedButtonWithEnterOrSpace_data() {
    QTest::addColumn<Qt::Key>("key");
    QTest::newRow("space") << Qt::Key_Space;
    QTest::newRow("return") << Qt::Key_Return;
    QTest::newRow("keypad enter") << Qt::Key_Enter;
  }

  void pressesTheFocusedButtonWithEnterOrSpace() {
    QFETCH(Qt::Key, key);
    answer = std::nullopt;
    form->Button1->setFocus();
    QTest::keyClick(form->Button1, key);
    QCOMPARE(dialogOpenings, 1);
    QVERIFY(form->isVisible());
  }

  void endsAtOnceByEnterOrSpace_data() { pressesTheFocusedButtonWithEnterOrSpace_data(); }

  void endsAtOnceByEnterOrSpace() {
    QFETCH(Qt::Key, key);
    QTest::keyClick(QApplication::focusWidget(), key);
    QVERIFY(!form->isVisible());
    QCOMPARE(dialogOpenings, 0);
  }

  void convertsTheChosenFilesShowingItsProgress() {
    answer = Choose({{"take1.wav", MakeTrimmableWav(1200, 50, 300)},
                     {"take2.wav", MakeTrimmableWav(0, 20, 5)},
                     {"take3.wav", MakeTrimmableWav(7, 10, 0)}});
    ClickConvert();
    using Sight = ProgressRecorder::Sight;
    QCOMPARE(recorder->sights, (QList<Sight>{{33, 0}, {66, 2}, {100, 4}}));
    QCOMPARE(linesOnScreenAfterBatch, 6);
    QCOMPARE(LogLines(), (QStringList{TrimmedLine("take1.wav", 1200, 300), NewFileLine("take1.wav"),
                                      TrimmedLine("take2.wav", 0, 5), NewFileLine("take2.wav"),
                                      TrimmedLine("take3.wav", 7, 0), NewFileLine("take3.wav")}));
    QVERIFY(!form->ProgressBar1->isVisible());
    QCOMPARE(testing::ReadFile(*folder / "_take1.wav"), MakeTrimmableWav(0, 50, 0));
    QCOMPARE(testing::ReadFile(*folder / "_take3.wav"), MakeTrimmableWav(0, 10, 0));
  }

  void cancellingTheDialogChangesNothing() {
    Add("take1.wav", MakeTrimmableWav(10, 10, 10));
    answer = std::nullopt;
    ClickConvert();
    QCOMPARE(dialogOpenings, 1);
    QCOMPARE(form->ListBox1->count(), 0);
    QVERIFY(recorder->sights.isEmpty());
    QVERIFY(!form->ProgressBar1->isVisible());
    QCOMPARE(FolderEntries(), QStringList{"take1.wav"});
  }

  // The batch stops at the file it cannot open, and its thread ends before the box comes up; the bar stays
  // where it was, and the program goes on.
  void showsTheErrorThatEndsABatch() {
    std::string missing = *folder / "missing.wav";
    answer = Choose({{"take1.wav", MakeTrimmableWav(10, 10, 10)}});
    answer->append(QString::fromStdString(missing));
    answer->append(Choose({{"take3.wav", MakeTrimmableWav(10, 10, 10)}}));
    ErrorBoxSeen seen;
    ErrorBoxAnswerer answerer(*form, seen);
    ClickConvert();
    QVERIFY(seen.shown);
    QCOMPARE(seen.text, QString::fromStdString("Cannot open file " + missing + "."));
    QCOMPARE(seen.title, QString("ui_window_tests"));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen.logLines, 2);
    QVERIFY(!seen.batchRunning);
    QCOMPARE(LogLines(), (QStringList{TrimmedLine("take1.wav", 10, 10), NewFileLine("take1.wav")}));
    QVERIFY(!testing::FileExists(*folder / "_take3.wav"));
    QVERIFY(form->isVisible());
    QVERIFY(form->ProgressBar1->isVisible());
    QCOMPARE(form->ProgressBar1->value(), 66);
  }

  // A replacement whose file system refuses the copy of an extended attribute goes on, and the log says what
  // the file lost, after its own two lines, which stay as they are. The tmpfs has room for the inodes and
  // attributes of four files: its root, the source with its attribute, and the working file, with none left
  // for the copy of the attribute.
  void showsWhatAReplacementCouldNotKeep() {
    std::string mount = *folder / "small";
    QVERIFY(std::filesystem::create_directory(mount));
    testing::SmallFileSystem small(mount, 1 << 20, "nr_inodes=4");
    if (!small.Mounted()) QSKIP("mounting a file system needs root");
    std::string source = mount + "/a.wav";
    testing::WriteFile(source, MakeTrimmableWav(3, 10, 4));
    const std::string note(900, 'n');
    if (::setxattr(source.c_str(), "user.note", note.data(), note.size(), 0) != 0) {
      QSKIP("this kernel's tmpfs has no user attributes");
    }
    std::string probe = mount + "/probe";
    testing::WriteFile(probe, {});
    bool refused =
        ::setxattr(probe.c_str(), "user.note", note.data(), note.size(), 0) != 0 && errno == ENOSPC;
    ::unlink(probe.c_str());
    if (!refused) QSKIP("this kernel's tmpfs does not bound the room of attributes");

    form->CheckBox1->setChecked(false);
    answer = QStringList{QString::fromStdString(source)};
    ClickConvert();
    QCOMPARE(LogLines(), (QStringList{TrimmedLine("a.wav", 3, 4), "'a.wav': New file is 'a.wav'",
                                      "'a.wav': Replaced without its extended attribute user.note (" +
                                          QString(std::strerror(ENOSPC)) + ")"}));
    QCOMPARE(linesOnScreenAfterBatch, 3);
    QCOMPARE(testing::ReadFile(source), MakeTrimmableWav(0, 10, 0));
  }

  void aSecondBatchAddsItsLinesBelowTheFirst() {
    answer = Choose({{"a.wav", MakeTrimmableWav(1, 10, 2)}});
    ClickConvert();
    answer = Choose({{"b.wav", MakeTrimmableWav(3, 10, 4)}});
    ClickConvert();
    QCOMPARE(LogLines(), (QStringList{TrimmedLine("a.wav", 1, 2), NewFileLine("a.wav"),
                                      TrimmedLine("b.wav", 3, 4), NewFileLine("b.wav")}));
  }

  // Far longer than 8192 characters, the fixed size of some dialogs' result. A step of one is too small for
  // the bar to paint itself at once, and each is shown all the same. The log neither selects nor scrolls to
  // the lines it adds.
  void convertsAHundredFilesOfLongNamesShowingEveryStep() {
    constexpr int Files = 100;
    std::vector<std::pair<std::string, testing::Bytes>> files;
    for (int i = 0; i < Files; ++i) {
      files.emplace_back("take" + std::to_string(i) + std::string(200, 'x') + ".wav",
                         MakeTrimmableWav(1, 5, 1));
    }
    answer = Choose(files);
    QVERIFY(answer->join(QString()).size() > 8192);
    ClickConvert();
    QList<int> positions;
    for (const auto& sight : recorder->sights) positions << sight.position;
    QList<int> everyStep(Files);
    std::iota(everyStep.begin(), everyStep.end(), 1);
    QCOMPARE(positions, everyStep);
    QCOMPARE(form->ListBox1->count(), 2 * Files);
    for (const auto& file : files) QVERIFY(testing::FileExists(*folder / ("_" + file.first)));
    QVERIFY(form->ListBox1->selectedItems().isEmpty());
    QCOMPARE(form->ListBox1->verticalScrollBar()->value(), 0);
  }

  // At the threshold's maximum every frame is silence, so all of them are cut as leading.
  void convertsWithTheThresholdBroughtWithinItsLimits() {
    answer = Choose({{"take1.wav", MakeTrimmableWav(10, 50, 10)}});
    form->SilenceSpinEdit->setFocus();
    form->SilenceSpinEdit->selectAll();
    QTest::keyClicks(form->SilenceSpinEdit, "40000");
    ClickConvert();
    QCOMPARE(form->SilenceSpinEdit->text(), QString("32768"));
    QCOMPARE(LogLines().value(0), TrimmedLine("take1.wav", 70, 0));
  }

  // The event loop runs all through a batch of large files, so the window is painted and answers the
  // window system; but the user's clicks, keys and wheel do nothing until the batch has ended, and then
  // each does what it did before, and the close box closes the window.
  void staysLiveButTakesNoInputDuringABatch() {
    constexpr std::size_t LargeFileFrames = 4 << 20;  // 16 MiB
    answer = Choose({{"big1.wav", MakeTrimmableWav(1, LargeFileFrames, 1)},
                     {"big2.wav", MakeTrimmableWav(2, LargeFileFrames, 2)},
                     {"big3.wav", MakeTrimmableWav(3, LargeFileFrames, 3)}});
    constexpr int LinesToScroll = 50;
    for (int i = 0; i < LinesToScroll; ++i) form->AddToLog("earlier line");
    int ticksDuringBatch = 0;
    bool busyCursor = false;
    bool enabled = false;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] {
      if (!form->BatchRunning() || ticksDuringBatch++ > 0) return;
      busyCursor = QApplication::overrideCursor() != nullptr &&
                   QApplication::overrideCursor()->shape() == Qt::WaitCursor;
      enabled = AllEnabled();
      answer = std::nullopt;
      TryEveryInput(false);
    });
    ticker.start();
    ClickConvert();
    ticker.stop();

    QVERIFY(ticksDuringBatch > 0);
    QVERIFY(busyCursor);
    QVERIFY(enabled);
    QVERIFY(form->CheckBox1->isChecked());
    QCOMPARE(form->SilenceSpinEdit->text(), QString("0"));
    QCOMPARE(form->ListBox1->verticalScrollBar()->value(), 0);
    QCOMPARE(dialogOpenings, 1);
    QVERIFY(form->isVisible());
    QCOMPARE(form->ListBox1->count(), LinesToScroll + 6);
    for (const char* output : {"_big1.wav", "_big2.wav", "_big3.wav"})
      QVERIFY(testing::FileExists(*folder / output));
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    TryEveryInput();
    QVERIFY(!form->CheckBox1->isChecked());
    QVERIFY(form->SilenceSpinEdit->text() != QString("0"));
    QVERIFY(form->ListBox1->verticalScrollBar()->value() > 0);
    QCOMPARE(dialogOpenings, 2);
    QVERIFY(!form->isVisible());
  }

  // The close box in the middle of a batch stops it: the file at hand leaves no working file and no result,
  // the files after it are not started, and the window closes once the batch has ended.
  void closingDuringABatchStopsItAndLeavesNoWorkingFile() {
    constexpr std::size_t LargeFileFrames = 4 << 20;  // 16 MiB
    answer = Choose({{"big1.wav", MakeTrimmableWav(1, LargeFileFrames, 1)},
                     {"big2.wav", MakeTrimmableWav(2, LargeFileFrames, 2)}});
    bool closed = false;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] {
      if (!form->BatchRunning() || closed) return;
      closed = true;
      CloseBox();
    });
    ticker.start();
    ClickConvert();
    ticker.stop();
    QVERIFY(closed);
    QVERIFY(!form->BatchRunning());
    QVERIFY(!form->isVisible());
    QVERIFY(!testing::FileExists(*folder / "TEMPWAV1.WAV"));
    QVERIFY(!testing::FileExists(*folder / "_big2.wav"));
  }

  void convertsTheFilesDroppedOnTheWindowInTheirOrder_data() {
    QTest::addColumn<QString>("component");
    QTest::newRow("on the log") << "ListBox1";
    QTest::newRow("on the threshold box") << "SilenceSpinEdit";
  }

  // As if chosen in the dialog, in the order dropped; a folder and a file on the network are no files.
  void convertsTheFilesDroppedOnTheWindowInTheirOrder() {
    QFETCH(QString, component);
    std::string second = Add("b.wav", MakeTrimmableWav(2, 10, 3));
    std::string first = Add("a.wav", MakeTrimmableWav(4, 10, 5));
    std::filesystem::create_directory(*folder / "takes.wav");
    auto dragged =
        DraggedFiles({QUrl::fromLocalFile(QString::fromStdString(second)), QUrl("https://example.org/c.wav"),
                      QUrl::fromLocalFile(QString::fromStdString(*folder / "takes.wav")),
                      QUrl::fromLocalFile(QString::fromStdString(first))});
    QVERIFY(Drop(*dragged, form->findChild<QWidget*>(component)->geometry().center()));
    QVERIFY(form->BatchRunning());
    WaitForTheBatch();
    QCOMPARE(LogLines(), (QStringList{TrimmedLine("b.wav", 2, 3), NewFileLine("b.wav"),
                                      TrimmedLine("a.wav", 4, 5), NewFileLine("a.wav")}));
    QCOMPARE(testing::ReadFile(*folder / "_b.wav"), MakeTrimmableWav(0, 10, 0));
    QCOMPARE(testing::ReadFile(*folder / "_a.wav"), MakeTrimmableWav(0, 10, 0));
    QCOMPARE(dialogOpenings, 0);
    QCOMPARE(form->SilenceSpinEdit->text(), QString("0"));
  }

  void refusesADropOfNoLocalFile() {
    auto dragged = DraggedFiles({QUrl("https://example.org/c.wav"),
                                 QUrl::fromLocalFile(QString::fromStdString(*folder / "gone.wav"))});
    QVERIFY(!Drop(*dragged, form->ListBox1->geometry().center()));
    QVERIFY(!form->BatchRunning());
    QCOMPARE(form->ListBox1->count(), 0);
  }

  // Files and folders mixed, in the order dropped: each folder walked as `tarvel-cli -R` walks it.
  void walksTheFoldersDroppedOnTheWindow() {
    std::string file = Add("b.wav", MakeTrimmableWav(2, 10, 3));
    std::filesystem::create_directories(*folder / "takes/sub");
    testing::WriteFile(*folder / "takes/sub/c.wav", MakeTrimmableWav(1, 10, 1));
    testing::WriteFile(*folder / "takes/a.WAV", MakeTrimmableWav(4, 10, 5));
    testing::WriteFile(*folder / "takes/notes.txt", MakeTrimmableWav(4, 10, 5));
    auto dragged = DraggedFiles({QUrl::fromLocalFile(QString::fromStdString(*folder / "takes")),
                                 QUrl::fromLocalFile(QString::fromStdString(file))});
    QVERIFY(Drop(*dragged, form->ListBox1->geometry().center()));
    WaitForTheBatch();
    QCOMPARE(LogLines(),
             (QStringList{TrimmedLine("a.WAV", 4, 5), NewFileLine("a.WAV"), TrimmedLine("c.wav", 1, 1),
                          NewFileLine("c.wav"), TrimmedLine("b.wav", 2, 3), NewFileLine("b.wav")}));
    QCOMPARE(testing::ReadFile(*folder / "takes/sub/_c.wav"), MakeTrimmableWav(0, 10, 0));
    QVERIFY(!testing::FileExists(*folder / "takes/_notes.txt"));
  }

  // The batch cannot end before the event loop runs again, so the drop comes while it runs.
  void refusesADropDuringABatch() {
    answer = Choose({{"a.wav", MakeTrimmableWav(1, 10, 1)}});
    std::string dropped = Add("b.wav", MakeTrimmableWav(1, 10, 1));
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QVERIFY(form->BatchRunning());
    auto dragged = DraggedFiles({QUrl::fromLocalFile(QString::fromStdString(dropped))});
    QVERIFY(!Drop(*dragged, form->ListBox1->geometry().center()));
    WaitForTheBatch();
    QCOMPARE(LogLines(), (QStringList{TrimmedLine("a.wav", 1, 1), NewFileLine("a.wav")}));
    QVERIFY(!testing::FileExists(*folder / "_b.wav"));
    QVERIFY(Drop(*dragged, form->ListBox1->geometry().center()));
    WaitForTheBatch();
    QVERIFY(testing::FileExists(*folder / "_b.wav"));
  }

  // As the program does with `tarvel b.wav -- -a.wav`, started in the files' folder.
  void convertsTheFilesGivenOnTheCommandLine() {
    Add("b.wav", MakeTrimmableWav(2, 10, 3));
    Add("-a.wav", MakeTrimmableWav(4, 10, 5));
    const QString startFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QString::fromStdString(folder->Path())));
    auto parsed = ParseProgramArguments({"b.wav", "--", "-a.wav"});
    const auto* arguments = std::get_if<ProgramArguments>(&parsed);
    QVERIFY(arguments != nullptr);
    form->ConvertFiles(arguments->files);
    WaitForTheBatch();
    QDir::setCurrent(startFolder);
    QCOMPARE(LogLines(), (QStringList{TrimmedLine("b.wav", 2, 3), NewFileLine("b.wav"),
                                      TrimmedLine("-a.wav", 4, 5), NewFileLine("-a.wav")}));
    QCOMPARE(testing::ReadFile(*folder / "_b.wav"), MakeTrimmableWav(0, 10, 0));
    QCOMPARE(testing::ReadFile(*folder / "_-a.wav"), MakeTrimmableWav(0, 10, 0));
  }

  // Read before each file: checked as the second file starts, it lets that one through.
  void readsTheAnyWavBoxBeforeEachFile() {
    answer = Choose({{"mono1.wav", MakeMonoWav(3, 10, 4)}, {"mono2.wav", MakeMonoWav(3, 10, 4)}});
    connect(form->ProgressBar1, &QProgressBar::valueChanged, form.get(), [this](int position) {
      if (position == form->ProgressBar1->maximum()) form->CheckBox2->setChecked(true);
    });
    ClickConvert();
    QCOMPARE(LogLines(), (QStringList{RejectedLine("mono1.wav", "Not stereo format"),
                                      FramesLine("mono2.wav", 6, 8), NewFileLine("mono2.wav")}));
    QVERIFY(!testing::FileExists(*folder / "_mono1.wav"));
    QCOMPARE(testing::ReadFile(*folder / "_mono2.wav"), MakeMonoWav(0, 10, 0));
  }

  // Both boxes are read before each file: set as the second file starts, they move its cuts. At 44100
  // frames a second, 2 ms keeps 88 frames at each end, and a click of 20 frames is shorter than 1 ms (44).
  void readsTheCutBoxesBeforeEachFile() {
    testing::Bytes clicked = testing::CanonicalHeader(0);
    testing::AppendFrames(clicked, testing::Frame{0, 0}, 1000);
    testing::AppendFrames(clicked, testing::Frame{9000, -9000}, 20);
    testing::AppendFrames(clicked, testing::Frame{0, 0}, 2000);
    testing::AppendFrames(clicked, testing::Frame{9000, -9000}, 200);
    testing::AppendFrames(clicked, testing::Frame{0, 0}, 300);
    answer = Choose({{"take1.wav", clicked}, {"take2.wav", clicked}});
    connect(form->ProgressBar1, &QProgressBar::valueChanged, form.get(), [this](int position) {
      if (position != form->ProgressBar1->maximum()) return;
      form->KeepSpinEdit->SetValue(2);
      form->MinSoundSpinEdit->SetValue(1);
    });
    ClickConvert();
    QCOMPARE(LogLines(),
             (QStringList{TrimmedLine("take1.wav", 1000, 300), NewFileLine("take1.wav"),
                          TrimmedLine("take2.wav", 3020 - 88, 300 - 88), NewFileLine("take2.wav")}));
    QCOMPARE(QFileInfo(QString::fromStdString(*folder / "_take2.wav")).size(), 44 + 4 * (88 + 200 + 88));
  }

  // The measure starts at the peak and the threshold as the box sets it; the threshold per file takes the
  // box and its range out of play, and the level beside them reads "auto".
  void offersTheMeasureAndTheThresholdPerFile() {
    QCOMPARE(form->ComboBox1->count(), 2);
    QCOMPARE(form->ComboBox1->itemText(0), QString("Peak"));
    QCOMPARE(form->ComboBox1->itemText(1), QString("RMS (20 ms)"));
    QCOMPARE(form->ComboBox1->currentIndex(), 0);
    QVERIFY(!form->CheckBox3->isChecked());
    CutOptions start = form->ReadCutOptions();
    QVERIFY(start.threshold.base == ThresholdBase::Given);
    QVERIFY(start.level == LevelRule{});
    form->SilenceSpinEdit->SetValue(500);
    form->CheckBox3->setChecked(true);
    QVERIFY(!form->SilenceSpinEdit->isEnabled());
    QVERIFY(!form->Label2->isEnabled());
    QCOMPARE(form->Label3->text(), QString("auto"));
    form->ComboBox1->setCurrentIndex(1);
    CutOptions chosen = form->ReadCutOptions();
    QVERIFY(chosen.threshold.base == ThresholdBase::Auto);
    QVERIFY(chosen.level == (LevelRule{LevelMeasure::Rms, 20}));
    form->CheckBox3->setChecked(false);
    QVERIFY(form->SilenceSpinEdit->isEnabled());
    QVERIFY(form->Label2->isEnabled());
    QCOMPARE(form->Label3->text(), QString("-36.3 dBFS"));
  }

  // A take whose lead-in holds a DC offset: the peak takes it for sound, the RMS measure with the
  // threshold per file cuts it away. Both are read before each file.
  void readsTheMeasureAndTheThresholdPerFileBeforeEachFile() {
    testing::Bytes take = testing::CanonicalHeader(0);
    testing::AppendFrames(take, testing::Frame{400, 400}, 44100);
    for (int i = 0; i < 4410; ++i) {
      auto value = static_cast<std::int16_t>(i % 2 == 0 ? 9000 : -9000);
      testing::AppendFrames(take, testing::Frame{value, value}, 1);
    }
    testing::AppendFrames(take, testing::Frame{400, 400}, 44100);
    answer = Choose({{"take1.wav", take}, {"take2.wav", take}});
    form->SilenceSpinEdit->SetValue(100);
    connect(form->ProgressBar1, &QProgressBar::valueChanged, form.get(), [this](int position) {
      if (position != form->ProgressBar1->maximum()) return;
      form->ComboBox1->setCurrentIndex(1);
      form->CheckBox3->setChecked(true);
    });
    ClickConvert();
    QStringList lines = LogLines();
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], TrimmedLine("take1.wav", 0, 0));
    QRegularExpression cut(
        "'take2\\.wav': Stereo samples removed: (\\d+) \\(leading\\), (\\d+) \\(trailing\\)");
    QRegularExpressionMatch match = cut.match(lines[2]);
    QVERIFY2(match.hasMatch(), qPrintable(lines[2]));
    QVERIFY2(match.captured(1).toInt() > 44100 - 882 && match.captured(1).toInt() <= 44100,
             qPrintable(lines[2]));
    QVERIFY(match.captured(2).toInt() > 44100 - 882 && match.captured(2).toInt() <= 44100);
  }

  void titlesTheErrorBoxesAfterTheProgramFile_data() {
    QTest::addColumn<QString>("programFile");
    QTest::addColumn<QString>("title");
    QTest::newRow("lower case") << "/usr/bin/tarvel"
                                << "tarvel";
    QTest::newRow("capitals and an extension") << "C:/Tools/TARVEL.EXE"
                                               << "Tarvel";
    QTest::newRow("first letter kept as it is") << "tARVEL"
                                                << "tarvel";
    QTest::newRow("cut at the first dot") << "/opt/My.Prog.bin"
                                          << "My";
    QTest::newRow("a dot in the folder") << "/opt/a.b/Tool"
                                         << "Tool";
  }

  void titlesTheErrorBoxesAfterTheProgramFile() {
    QFETCH(QString, programFile);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitleOf(programFile), title);
  }

 private:
  std::string Add(const std::string& name, const testing::Bytes& bytes) {
    std::string path = *folder / name;
    testing::WriteFile(path, bytes);
    return path;
  }

  QStringList Choose(const std::vector<std::pair<std::string, testing::Bytes>>& files) {
    QStringList chosen;
    for (const auto& [name, bytes] : files) chosen << QString::fromStdString(Add(name, bytes));
    return chosen;
  }

  // The batch, when the dialog was not cancelled, starts in the click and ends later, in the event loop.
  void ClickConvert() {
    recorder->Start();
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    if (form->BatchRunning()) WaitForTheBatch();
    recorder->recording = false;
    linesOnScreenAfterBatch = LogLinesOnScreen(*form);
  }

  // However long the batch takes: this bound only keeps a broken batch from hanging the tests.
  void WaitForTheBatch() {
    constexpr int LongestBatch = 600'000;
    QSignalSpy ended(form.get(), &TTarvelForm::BatchEnded);
    QVERIFY(ended.wait(LongestBatch));
    QVERIFY(!form->BatchRunning());
  }

  bool AllEnabled() const {
    for (QWidget* component : QList<QWidget*>{form.get(), form->ExitButton, form->SilenceSpinEdit,
                                              form->KeepSpinEdit, form->MinSoundSpinEdit, form->Button1,
                                              form->ListBox1, form->CheckBox1, form->CheckBox2}) {
      if (!component->isEnabled()) return false;
    }
    return true;
  }

  // A click, a key and the wheel, each with an effect that can be seen, and the close box last.
  void TryEveryInput(bool close = true) {
    QTest::mouseClick(form->CheckBox1, Qt::LeftButton);
    QTest::keyClick(form->SilenceSpinEdit, Qt::Key_7);
    QTest::keyClick(form->Button1, Qt::Key_Space);
    QWidget* logView = form->ListBox1->viewport();
    const QPointF middle = QRectF(logView->rect()).center();
    QWheelEvent wheel(middle, logView->mapToGlobal(middle), QPoint(),
                      QPoint(0, -QWheelEvent::DefaultDeltasPerStep), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(logView, &wheel);
    if (close) CloseBox();
  }

  void CloseBox() {
    QCloseEvent close;
    QApplication::sendEvent(form->windowHandle(), &close);
  }

  // Drags `dragged` over the window to `point` and lets it go there, as the window system hands them to it.
  // Whether the window took the drop.
  bool Drop(const QMimeData& dragged, QPoint point) {
    QWindow* window = form->windowHandle();
    QDragEnterEvent enter(point, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    if (!enter.isAccepted()) {
      QDragLeaveEvent leave;
      QApplication::sendEvent(window, &leave);
      return false;
    }
    QDropEvent drop(point, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    return drop.isAccepted();
  }

  QStringList LogLines() const {
    QStringList lines;
    for (int row = 0; row < form->ListBox1->count(); ++row) lines << form->ListBox1->item(row)->text();
    return lines;
  }

  QStringList FolderEntries() const {
    QStringList names;
    for (const auto& entry : std::filesystem::directory_iterator(folder->Path())) {
      names << QString::fromStdString(entry.path().filename().string());
    }
    names.sort();
    return names;
  }

  std::unique_ptr<testing::TempFolder> folder;
  std::unique_ptr<TTarvelForm> form;
  std::unique_ptr<ProgressRecorder> recorder;
  std::optional<QStringList> answer;
  int dialogOpenings = 0;
  int linesOnScreenAfterBatch = 0;
};

}  // namespace tarvel

QTEST_MAIN(tarvel::TarvelFormTest)
#include "TarvelFormTest.moc"
