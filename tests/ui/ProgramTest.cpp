#include <QTest>

#include <csignal>

#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {

namespace {

using testing::MakeTrimmableWav;

// Qt's platform for a desktop with no display at all: a program that reached for the window system with it
// would fail before it printed anything.
void LeaveNoDisplay() {
  qputenv("QT_QPA_PLATFORM", "xcb");
  qunsetenv("DISPLAY");
  qunsetenv("WAYLAND_DISPLAY");
}

}  // namespace

// The program `tarvel` itself, started as a user or a build step starts it.
class ProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void answersVersionAndHelpWithNoDisplay_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("output");
    QTest::newRow("--version") << "--version"
                               << "tarvel " TARVEL_VERSION "\n";
    QTest::newRow("-V") << "-V"
                        << "tarvel " TARVEL_VERSION "\n";
    QTest::newRow("--help") << "--help"
                            << "Usage: tarvel [FILE...]\n";
    QTest::newRow("-h") << "-h"
                        << "Usage: tarvel [FILE...]\n";
  }

  // Help is checked only as far as its usage line, the rest being prose.
  void answersVersionAndHelpWithNoDisplay() {
    QFETCH(QString, option);
    QFETCH(QString, output);
    LeaveNoDisplay();
    testing::ProgramResult result = testing::RunProgram(TARVEL, {option.toStdString()});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(QString::fromStdString(result.output).startsWith(output), result.output.c_str());
    QCOMPARE(result.errors, std::string());
  }

  void refusesAnUnknownOption_data() {
    QTest::addColumn<QString>("option");
    QTest::newRow("long") << "--threshold";
    QTest::newRow("short") << "-x";
    QTest::newRow("one of Qt's own") << "-platform";
  }

  void refusesAnUnknownOption() {
    QFETCH(QString, option);
    LeaveNoDisplay();
    testing::ProgramResult result = testing::RunProgram(TARVEL, {"take.wav", option.toStdString()});
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.output, std::string());
    QVERIFY2(QString::fromStdString(result.errors).startsWith("tarvel: unknown option '" + option + "'\n"),
             result.errors.c_str());
  }

  // The window opens and converts the files given at once; it stays open after the batch, as after any
  // other, so it is ended here once both results are there.
  void convertsTheFilesGivenAtOnce() {
    testing::TempFolder folder;
    testing::WriteFile(folder / "b.wav", MakeTrimmableWav(2, 10, 3));
    testing::WriteFile(folder / "-a.wav", MakeTrimmableWav(4, 10, 5));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::ProgramSetting inFolder;
    inFolder.folder = folder.Path();
    testing::StartedProgram program(TARVEL, {"b.wav", "--", "-a.wav"}, inFolder);
    constexpr int LongestStart = 60'000;  // only keeps a broken program from hanging the test
    QTRY_VERIFY_WITH_TIMEOUT(testing::FileExists(folder / "_-a.wav"), LongestStart);
    QVERIFY(!program.HasEnded());
    QCOMPARE(testing::ReadFile(folder / "_b.wav"), MakeTrimmableWav(0, 10, 0));
    QCOMPARE(testing::ReadFile(folder / "_-a.wav"), MakeTrimmableWav(0, 10, 0));
  }

  // SIGTERM in the middle of a file closes the window as its close box does: the batch stops, its working
  // file is removed, and the program ends as a shell reports a program that the signal ended.
  void stopsItsBatchOnSigtermLeavingNothingBehind() {
    testing::TempFolder folder;
    // A frame of silence in front, so that the copy of 128 MiB goes through the buffer and is seen.
    testing::WriteFile(folder / "long.wav", MakeTrimmableWav(1, 32 * 1024 * 1024, 0));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::ProgramSetting inFolder;
    inFolder.folder = folder.Path();
    testing::StartedProgram program(TARVEL, {"long.wav"}, inFolder);
    constexpr int LongestStart = 60'000;
    QTRY_VERIFY_WITH_TIMEOUT(testing::FileExists(folder / "TEMPWAV1.WAV") ||
                                 testing::FileExists(folder / "_long.wav") || program.HasEnded(),
                             LongestStart);
    QVERIFY2(!program.HasEnded(), "it ended before its copy was seen");
    program.Signal(SIGTERM);
    testing::ProgramResult result = program.Wait();
    QCOMPARE(result.exitCode, 128 + SIGTERM);
    QVERIFY(!testing::FileExists(folder / "TEMPWAV1.WAV"));
    // On a busy machine the copy may be over before the signal comes: then the result is there, whole.
    // What must never be there is a part of it.
    if (testing::FileExists(folder / "_long.wav")) {
      QCOMPARE(testing::ReadFile(folder / "_long.wav"), MakeTrimmableWav(0, 32 * 1024 * 1024, 0));
    }
  }
};

}  // namespace tarvel

QTEST_GUILESS_MAIN(tarvel::ProgramTest)
#include "ProgramTest.moc"
