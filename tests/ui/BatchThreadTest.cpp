#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "BatchConversion.h"
#include "BatchThread.h"
#include "ScriptedWindow.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {

namespace {

using testing::MakeTrimmableWav;

// A scripted front end that notes the thread of every call made to it, and can fail for want of memory
// when asked to log a line, as a window may.
class ThreadNotingWindow : public testing::ScriptedWindow {
 public:
  std::int32_t ReadSilenceThreshold() override {
    Note();
    return ScriptedWindow::ReadSilenceThreshold();
  }
  CutDurations ReadCutDurations() override {
    Note();
    return ScriptedWindow::ReadCutDurations();
  }
  bool ReadCreateNewFiles() override {
    Note();
    return ScriptedWindow::ReadCreateNewFiles();
  }
  bool ReadAcceptAnyWav() override {
    Note();
    return ScriptedWindow::ReadAcceptAnyWav();
  }
  void ShowProgress() override {
    Note();
    ScriptedWindow::ShowProgress();
  }
  void SetProgress(int position) override {
    Note();
    ScriptedWindow::SetProgress(position);
  }
  void HideProgress() override {
    Note();
    ScriptedWindow::HideProgress();
  }
  void AddToLog(const std::string& line) override {
    Note();
    if (outOfMemoryOnLog) throw std::bad_alloc();
    ScriptedWindow::AddToLog(line);
  }
  void RepaintLog() override {
    Note();
    ScriptedWindow::RepaintLog();
  }

  bool outOfMemoryOnLog = false;
  std::vector<QThread*> threads;

 private:
  void Note() { threads.push_back(QThread::currentThread()); }
};

// Two takes and a mono file between them, which the canonical rules reject.
std::vector<std::string> WriteTakes(const testing::TempFolder& folder) {
  testing::Bytes mono = MakeTrimmableWav(1, 10, 1);
  mono[22] = 1;
  std::vector<std::string> files = {folder / "take1.wav", folder / "mono.wav", folder / "take2.wav"};
  testing::WriteFile(files[0], MakeTrimmableWav(5, 10, 6));
  testing::WriteFile(files[1], mono);
  testing::WriteFile(files[2], MakeTrimmableWav(7, 10, 0));
  return files;
}

}  // namespace

class BatchThreadTest : public QObject {
  Q_OBJECT

 private slots:
  // The calls that the batch makes on its thread reach the window on the window's thread, each in its turn
  // and with its values, as when the batch runs on the window's thread itself.
  void handsEveryCallToTheWindowsThreadInTheSameOrder() {
    testing::TempFolder here, there;
    ThreadNotingWindow direct;
    direct.files = WriteTakes(here);
    direct.thresholds = {0, 5, 10};
    RunBatch(direct);

    ThreadNotingWindow relayed;
    relayed.thresholds = direct.thresholds;
    RunOnItsThread(relayed, WriteTakes(there));
    QVERIFY(!relayed.events.empty());
    QCOMPARE(relayed.events, direct.events);
    QCOMPARE(relayed.thresholdReads, direct.thresholdReads);
    QCOMPARE(relayed.threads, std::vector<QThread*>(relayed.threads.size(), QThread::currentThread()));
  }

  void keepsTheMessageOfTheErrorThatEndsTheBatch_data() {
    QTest::addColumn<bool>("fileGone");
    QTest::addColumn<bool>("outOfMemoryOnLog");
    QTest::addColumn<QString>("message");
    QTest::newRow("a file that cannot be opened") << true << false << "Cannot open file %1";
    QTest::newRow("no memory for a log line on the window's thread") << false << true << "Out of memory";
  }

  // Nothing is thrown out of the thread: the batch ends there, and its message waits to be shown.
  void keepsTheMessageOfTheErrorThatEndsTheBatch() {
    QFETCH(bool, fileGone);
    QFETCH(bool, outOfMemoryOnLog);
    QFETCH(QString, message);
    testing::TempFolder folder;
    std::vector<std::string> files = WriteTakes(folder);
    if (fileGone) std::remove(files[1].c_str());
    ThreadNotingWindow window;
    window.outOfMemoryOnLog = outOfMemoryOnLog;
    std::optional<std::string> failure = RunOnItsThread(window, files);
    QVERIFY(failure.has_value());
    QCOMPARE(QString::fromStdString(*failure), message.replace("%1", QString::fromStdString(files[1])));
    QVERIFY(!testing::FileExists(folder / "_take2.wav"));
  }

 private:
  // Runs a batch on a BatchThread, serving its calls here until it ends; what ended it, if anything.
  std::optional<std::string> RunOnItsThread(ThreadNotingWindow& window, std::vector<std::string> files) {
    constexpr int LongestBatch = 60'000;  // only keeps a broken batch from hanging the test
    BatchThread batch(context, window, std::move(files));
    QSignalSpy finished(&batch, &QThread::finished);
    batch.start();
    if (!finished.wait(LongestBatch)) qFatal("the batch did not end");
    batch.wait();
    return batch.Failure();
  }

  QObject context;
};

}  // namespace tarvel

QTEST_GUILESS_MAIN(tarvel::BatchThreadTest)
#include "BatchThreadTest.moc"
