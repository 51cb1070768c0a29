#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <numeric>

#include "ApplicationTitle.h"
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

// What is on the screen each time the batch paints the progress bar: the bar's position, and the number of
// log lines shown.
class ProgressRecorder : public QObject {
 public:
  explicit ProgressRecorder(TTarvelForm& form) : form_(form) { form.ProgressBar1->installEventFilter(this); }

  bool eventFilter(QObject*, QEvent* event) override {
    if (recording && event->type() == QEvent::Paint) {
      Sight sight{form_.ProgressBar1->value(), LogLinesOnScreen(form_)};
      if (sights.isEmpty() || sights.last() != sight) sights << sight;
    }
    return false;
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
};

struct ErrorBoxSeen {
  bool shown = false;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
};

// Reads the modal box that comes up next, then presses its OK button.
void AnswerTheNextErrorBox(ErrorBoxSeen& seen) {
  QTimer::singleShot(0, [&seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    seen = {true, box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
      ok->click();
    } else {
      box->reject();
    }
  });
}

QString TrimmedLine(const QString& name, int leading, int trailing) {
  return QString("'%1': Stereo samples removed: %2 (leading), %3 (trailing)")
      .arg(name)
      .arg(leading)
      .arg(trailing);
}

QString NewFileLine(const QString& name) { return QString("'%1': New file is '_%1'").arg(name); }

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

  void cleanup() {
    recorder.reset();
    form.reset();
    folder.reset();
  }

  void startsReadyForABatch() {
    QCOMPARE(form->ListBox1->count(), 0);
    QCOMPARE(form->SilenceSpinEdit->text(), QString("0"));
    QCOMPARE(form->ReadSilenceThreshold(), 0);
    QVERIFY(form->CheckBox1->isChecked());
    QVERIFY(!form->ProgressBar1->isVisible());
    QVERIFY(!form->ProgressBar1->isEnabled());
    QCOMPARE(form->ProgressBar1->minimum(), 0);
    QCOMPARE(form->ProgressBar1->maximum(), 100);
    QCOMPARE(QApplication::focusWidget(), form->ExitButton);
    for (QPushButton* button : {form->ExitButton, form->Button1}) {
      QVERIFY(!button->autoDefault());
      QVERIFY(!button->isDefault());
    }
  }

  void looksAsDrawn() {
    QCOMPARE(form->windowTitle(), QString("Leading/trailing silence killer"));
    QCOMPARE(form->size(), QSize(505, 347));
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
    QTest::newRow("check box") << "CheckBox1" << QRect(8, 288, 129, 17) << "Create new files";
    QTest::newRow("convert button") << "Button1" << QRect(8, 312, 201, 25) << "Select file(s) and convert";
    QTest::newRow("exit button") << "ExitButton" << QRect(416, 312, 75, 25) << "Exit";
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
  }

  // The bar is shown, and still never takes the focus.
  void tabsThroughTheComponentsInOrder() {
    form->ProgressBar1->show();
    const QList<QWidget*> expected = {form->SilenceSpinEdit, form->Button1, form->ListBox1, form->CheckBox1,
                                      form->ExitButton};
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

  // The batch stops at the file it cannot open; the bar stays where it was, and the program goes on.
  void showsTheErrorThatEndsABatch() {
    std::string missing = *folder / "missing.wav";
    answer = Choose({{"take1.wav", MakeTrimmableWav(10, 10, 10)}});
    answer->append(QString::fromStdString(missing));
    answer->append(Choose({{"take3.wav", MakeTrimmableWav(10, 10, 10)}}));
    ErrorBoxSeen seen;
    AnswerTheNextErrorBox(seen);
    ClickConvert();
    QVERIFY(seen.shown);
    QCOMPARE(seen.text, QString::fromStdString("Cannot open file " + missing + "."));
    QCOMPARE(seen.title, QString("ui_window_tests"));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(LogLines(), (QStringList{TrimmedLine("take1.wav", 10, 10), NewFileLine("take1.wav")}));
    QVERIFY(!testing::FileExists(*folder / "_take3.wav"));
    QVERIFY(form->isVisible());
    QVERIFY(form->ProgressBar1->isVisible());
    QCOMPARE(form->ProgressBar1->value(), 66);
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
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QCOMPARE(form->SilenceSpinEdit->text(), QString("32768"));
    QCOMPARE(LogLines().value(0), TrimmedLine("take1.wav", 70, 0));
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

  // The batch runs inside the click, so everything painted meanwhile was painted by the batch itself, and
  // the event loop has not yet painted anything after it.
  void ClickConvert() {
    recorder->recording = true;
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    recorder->recording = false;
    linesOnScreenAfterBatch = LogLinesOnScreen(*form);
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
