#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <filesystem>
#include <memory>
#include <variant>

#include "ConversionPlan.h"
#include "File.h"
#include "PreviewRow.h"
#include "PreviewWindow.h"
#include "PreviewZoom.h"
#include "SpinEdit.h"
#include "TarvelM.h"
#include "TempFolder.h"
#include "WavFixture.h"
#include "WaveformStrip.h"
#include "WorkBuffer.h"

namespace tarvel {

namespace {

using testing::Bytes;
using testing::MakeTrimmableWav;

constexpr std::uint32_t Rate = 44100;  // the fixtures' rate

// A take whose silence is not quite silent: `lead` and `tail` frames at ±50 around `loud` loud ones.
Bytes NoisyTake(std::size_t lead, std::size_t loud, std::size_t tail) {
  std::vector<testing::Frame> frames(lead, {50, -50});
  for (std::size_t i = 0; i < loud; ++i)
    frames.push_back({static_cast<std::int16_t>(3000 + i % 9000), -3000});
  frames.insert(frames.end(), tail, {-50, 50});
  return testing::MakeWav(frames);
}

// The frames that the conversion keeps of a file under these settings, by its own planner.
struct Kept {
  std::uint64_t from;
  std::uint64_t to;
};

Kept KeptByPlan(const std::string& path, std::uint64_t frames, const CutRules& cut) {
  File source;
  if (source.Open(path, FileAccess::Read) != 0) return {};
  WorkBuffer buffer = AllocateWorkBuffer();
  auto plan = std::get<ConversionPlan>(PlanConversion(source, LayoutRules::Canonical, cut, buffer.get()));
  return {plan.LeadingSamplesRemoved, frames - plan.TrailingSamplesRemoved};
}

// What column x of a strip `width` wide shows of `frames` frames from `first`: from x * frames / width, at
// least one frame, up to (x + 1) * frames / width.
bool ColumnOverlaps(int x, int width, std::uint64_t first, std::uint64_t frames, std::uint64_t from,
                    std::uint64_t to) {
  std::uint64_t a = first + frames * x / width;
  std::uint64_t b = std::max(first + frames * (x + 1) / width, a + 1);
  return a < to && from < b;
}

// Checks the shade of every column of a strip as painted, on its top row, where the waveform never reaches.
void ExpectShades(WaveformStrip& strip, std::uint64_t first, std::uint64_t frames, Kept kept, Kept sound) {
  QImage image = strip.grab().toImage();
  const int width = image.width();
  QVERIFY(width > 100);
  int cut = 0;
  int margin = 0;
  for (int x = 0; x < width; ++x) {
    QRgb expected = WaveformStrip::CutShade;
    if (ColumnOverlaps(x, width, first, frames, sound.from, sound.to)) {
      expected = WaveformStrip::SoundBackground;
    } else if (ColumnOverlaps(x, width, first, frames, kept.from, kept.to)) {
      expected = WaveformStrip::MarginShade;
    }
    cut += expected == WaveformStrip::CutShade;
    margin += expected == WaveformStrip::MarginShade;
    QCOMPARE(QColor(image.pixel(x, 0)), QColor(expected));
  }
  QVERIFY2(cut + margin > 0, "the case shades some columns");
}

// Under AddressSanitizer the peak is mostly its shadow memory and quarantine.
#ifdef TARVEL_MEMORY_UNMEASURED
constexpr bool MemoryMeasured = false;
#else
constexpr bool MemoryMeasured = true;
#endif

std::int64_t PeakMemoryKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

class PreviewWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  void init() {
    folder = std::make_unique<testing::TempFolder>();
    form = std::make_unique<TTarvelForm>();
    answer.reset();
    form->OpenDialog1.RunDialog = [this](QWidget*, const QString&) { return answer; };
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
  }

  void cleanup() {
    if (form->BatchRunning()) QVERIFY(QSignalSpy(form.get(), &TTarvelForm::BatchEnded).wait(60'000));
    form.reset();
    folder.reset();
  }

  // The same dialog as the convert button's, then the preview of the chosen files in their order; a
  // cancelled dialog shows no preview.
  void opensThePreviewOfTheChosenFiles() {
    answer = std::nullopt;
    QTest::mouseClick(form->PreviewButton, Qt::LeftButton);
    QCOMPARE(Preview(), nullptr);
    answer =
        QStringList{Add("b.wav", MakeTrimmableWav(10, 100, 20)), Add("a.wav", Bytes{'R', 'I', 'F', 'X'})};
    PreviewWindow* preview = OpenPreview();
    QCOMPARE(preview->windowTitle(), QString("Preview - Leading/trailing silence killer"));
    QVERIFY(preview->isVisible());
    QCOMPARE(preview->Files(), (std::vector<std::string>{*folder / "b.wav", *folder / "a.wav"}));
    QCOMPARE(preview->Row(0)->NameLabel->text(), QString("b.wav  0.003 s"));
    QCOMPARE(preview->Row(0)->PlanLabel->text(),
             QString("Stereo samples removed: 10 (leading, 0.000 s), 20 (trailing, 0.000 s)"));
    QCOMPARE(preview->Row(1)->NameLabel->text(), QString("a.wav"));
    QCOMPARE(preview->Row(1)->Strip->Message(),
             QString("No \"RIFF\" identifier (Error removing leading silence)"));
    QVERIFY(preview->Row(0)->Strip->height() >= 60);
  }

  // A row that the canonical layout rejects says whether "Accept any PCM file" would take the file.
  void marksTheRowsThatTheAnyFileRulesTake() {
    Bytes mono = MakeTrimmableWav(10, 100, 20);
    mono[22] = 1, mono[28] = 0x88, mono[29] = 0x58, mono[30] = 0x01, mono[32] = 2;  // 16-bit mono
    answer = QStringList{Add("mono.wav", mono), Add("junk.wav", Bytes{'R', 'I', 'F', 'X'})};
    PreviewWindow* preview = OpenPreview();
    QCOMPARE(preview->Row(0)->Strip->Message(),
             QString("Not stereo format (Error removing leading silence)"));
    QCOMPARE(preview->Row(0)->PlanLabel->text(), QString("\"Accept any PCM file\" takes this file"));
    QCOMPARE(preview->Row(1)->PlanLabel->text(), QString());

    form->CheckBox2->setChecked(true);
    WaitForRows(preview);
    QCOMPARE(preview->Row(0)->PlanLabel->text(),
             QString("Frames removed: 20 (leading, 0.000 s), 40 (trailing, 0.001 s)"));
    QCOMPARE(preview->Row(1)->PlanLabel->text(), QString());
  }

  void shadesTheCutsAndMarginsWhereThePlanPutsThem_data() {
    QTest::addColumn<int>("keepMs");
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("lead");
    QTest::addColumn<int>("tail");
    QTest::newRow("no margin") << 0 << 760 << 30000 << 12345;
    QTest::newRow("margins of 100 ms") << 100 << 760 << 30000 << 12345;
    QTest::newRow("margins of 100 ms, wider") << 100 << 1333 << 30000 << 12345;
    QTest::newRow("margins past the silence at the end") << 400 << 900 << 30000 << 12345;
    QTest::newRow("fewer frames than columns") << 0 << 760 << 100 << 57;
  }

  // Every column of the strip, at the window's width, has the shade of the frames it shows: cut where
  // the plan cuts, the margin shade where it keeps silence, none where the sound is.
  void shadesTheCutsAndMarginsWhereThePlanPutsThem() {
    QFETCH(int, keepMs);
    QFETCH(int, windowWidth);
    QFETCH(int, lead);
    QFETCH(int, tail);
    const std::size_t loud = lead > 1000 ? 40000 : 300;
    form->KeepSpinEdit->SetValue(keepMs);
    std::string path = Add("take.wav", MakeTrimmableWav(lead, loud, tail)).toStdString();
    answer = QStringList{QString::fromStdString(path)};
    PreviewWindow* preview = OpenPreview();
    preview->resize(windowWidth, 400);
    QApplication::processEvents();
    const std::uint64_t frames = lead + loud + tail;
    CutRules cut{0, {std::uint32_t(keepMs), std::uint32_t(keepMs), 0}};
    Kept kept = KeptByPlan(path, frames, cut);
    const std::uint64_t keepFrames = std::uint64_t(keepMs) * Rate / 1000;
    QCOMPARE(kept.from, lead - std::min<std::uint64_t>(lead, keepFrames));
    QCOMPARE(kept.to, lead + loud + std::min<std::uint64_t>(tail, keepFrames));
    ExpectShades(*preview->Row(0)->Strip, 0, frames, kept, {std::uint64_t(lead), lead + loud});
  }

  // The threshold, the margins, the minimum sound and the rules each plan every row again, and no file is
  // read again for it; a file changed on disk is.
  void replansAsTheControlsChangeReadingEachFileOnce() {
    answer = QStringList{Add("a.wav", NoisyTake(1000, 5000, 2000)), Add("b.wav", NoisyTake(3000, 5000, 500))};
    PreviewWindow* preview = OpenPreview();
    QCOMPARE(preview->SummariesRead(), 2);
    QCOMPARE(preview->Row(0)->State().leadingFrames, 0u);

    form->SilenceSpinEdit->SetValue(100);
    WaitForRows(preview);
    QCOMPARE(preview->Row(0)->State().leadingFrames, 1000u);
    QCOMPARE(preview->Row(1)->State().trailingFrames, 500u);
    QCOMPARE(preview->Row(1)->PlanLabel->text(),
             QString("Stereo samples removed: 3000 (leading, 0.068 s), 500 (trailing, 0.011 s)"));
    ExpectShades(*preview->Row(1)->Strip, 0, 8500, {3000, 8000}, {3000, 8000});

    form->KeepSpinEdit->SetValue(10);
    WaitForRows(preview);
    QCOMPARE(preview->Row(0)->State().leadingFrames, 1000u - 441);
    ExpectShades(*preview->Row(0)->Strip, 0, 8000, {559, 6441}, {1000, 6000});

    form->MinSoundSpinEdit->SetValue(1000);
    WaitForRows(preview);
    QCOMPARE(preview->Row(0)->State().leadingFrames, 8000u);
    QCOMPARE(preview->SummariesRead(), 2);

    // Read once more under the other rules, since those find the frames by their own walk of the chunks.
    form->CheckBox2->setChecked(true);
    WaitForRows(preview);
    QCOMPARE(preview->SummariesRead(), 4);
    form->CheckBox2->setChecked(false);
    WaitForRows(preview);
    QCOMPARE(preview->SummariesRead(), 4);

    testing::WriteFile(*folder / "b.wav", NoisyTake(100, 200, 300));
    form->MinSoundSpinEdit->SetValue(0);
    WaitForRows(preview);
    QCOMPARE(preview->SummariesRead(), 5);
    QCOMPARE(preview->Row(1)->State().frames, 600u);

    // Back from another window, as from an editor that changed a file.
    testing::WriteFile(*folder / "b.wav", NoisyTake(100, 200, 400));
    QWidget editor;
    editor.show();
    editor.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    QCOMPARE(preview->SummariesRead(), 5);
    preview->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(preview));
    WaitForRows(preview);
    QCOMPARE(preview->SummariesRead(), 6);
    QCOMPARE(preview->Row(1)->State().frames, 700u);
    QCOMPARE(preview->Row(1)->State().leadingFrames, 0u);  // within the margin of 441 frames
    QCOMPARE(preview->Row(1)->State().soundFrom, 100u);
  }

  // A thousand small files: the window answers while they are read, rows fill in one by one, and the
  // program stays small.
  // Under the threshold per file each row has the threshold of its own floor and peak, drawn and named beside
  // its counts; the measure and the threshold per file plan every row again.
  void showsEachRowsOwnThresholdUnderTheThresholdPerFile() {
    auto take = [](std::int16_t noise) {
      std::vector<testing::Frame> frames;
      for (int i = 0; i < 30000; ++i) frames.push_back({i % 2 == 0 ? noise : std::int16_t(-noise), 0});
      for (int i = 0; i < 20000; ++i) frames.push_back({std::int16_t(i % 2 == 0 ? 12000 : -12000), 0});
      for (int i = 0; i < 30000; ++i) frames.push_back({i % 2 == 0 ? noise : std::int16_t(-noise), 0});
      return testing::MakeWav(frames);
    };
    answer = QStringList{Add("quiet.wav", take(20)), Add("noisy.wav", take(200))};
    PreviewWindow* preview = OpenPreview();
    QCOMPARE(preview->Row(0)->LevelLabel->text(), QString::fromUtf8("threshold -\u221E dBFS"));
    QCOMPARE(preview->Row(0)->State().leadingFrames, 0u);

    form->ComboBox1->setCurrentIndex(1);
    WaitForRows(preview);
    QCOMPARE(preview->Row(0)->State().leadingFrames, 0u);  // the noise is sound at threshold 0
    form->CheckBox3->setChecked(true);
    WaitForRows(preview);
    const PreviewRowState& quiet = preview->Row(0)->State();
    const PreviewRowState& noisy = preview->Row(1)->State();
    QCOMPARE(quiet.threshold, 269);  // 33 dB below the body's 12000, over the floor's 20 and 4 dB
    QCOMPARE(noisy.threshold, 317);  // 200 and 4 dB, over 33 dB below the body
    QCOMPARE(preview->Row(0)->LevelLabel->text(), QString("floor -64.3 dBFS, threshold -41.7 dBFS"));
    QCOMPARE(preview->Row(1)->LevelLabel->text(), QString("floor -44.3 dBFS, threshold -40.3 dBFS"));
    for (const PreviewRowState* row : {&quiet, &noisy}) {
      QVERIFY(row->leadingFrames > 30000 - 882 && row->leadingFrames <= 30000);
      QVERIFY(row->trailingFrames > 30000 - 882 && row->trailingFrames <= 30000);
    }
    QCOMPARE(preview->SummariesRead(), 2);
  }

  // Beside the main window, never over its frame, and within the screen, the convert button included:
  // the offscreen screen of 800 x 600 has no room beside the centred window, which moves aside for it.
  void opensBesideTheMainWindowWithinTheScreen() {
    answer = QStringList{Add("a.wav", MakeTrimmableWav(10, 100, 20))};
    PreviewWindow* preview = OpenPreview();
    const QRect area = form->screen()->availableGeometry();
    QVERIFY(!preview->frameGeometry().intersects(form->frameGeometry()));
    QVERIFY(area.contains(preview->frameGeometry()));
    QVERIFY(area.contains(form->frameGeometry()));
    QRect button(preview->ConvertButton->mapToGlobal(QPoint(0, 0)), preview->ConvertButton->size());
    QVERIFY(area.contains(button));
  }

  void previewsAThousandFilesStayingLiveAndSmall() {
    constexpr int Files = 1000;
    QStringList files;
    for (int i = 0; i < Files; ++i)
      files << Add("take" + std::to_string(i) + ".wav", MakeTrimmableWav(300, 600, 300));
    answer = files;
    int ticksWhileReading = 0;
    bool partlyFilled = false;
    PreviewWindow* preview = nullptr;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] {
      if (preview == nullptr || preview->RowsCurrent()) return;
      ++ticksWhileReading;
      partlyFilled |= preview->Row(0)->State().Accepted() && !preview->Row(Files - 1)->State().Accepted();
    });
    ticker.start(1);  // a timer of no interval would wait for the event loop to be idle
    QTest::mouseClick(form->PreviewButton, Qt::LeftButton);
    preview = Preview();
    QVERIFY(preview != nullptr);
    WaitForRows(preview);
    ticker.stop();
    QVERIFY(ticksWhileReading > 0);
    QVERIFY(partlyFilled);
    QCOMPARE(preview->SummariesRead(), Files);
    QCOMPARE(preview->Row(Files - 1)->State().trailingFrames, 300u);
    if (MemoryMeasured)
      QVERIFY2(PeakMemoryKiB() < 64 * 1024, qPrintable(QString("peak %1 KiB").arg(PeakMemoryKiB())));
  }

  // "Convert these files" is the convert button's batch on the listed files: the same results and log,
  // under the same settings, and the preview closes as it starts.
  void convertsTheListedFilesAsTheConvertButtonDoes() {
    form->SilenceSpinEdit->SetValue(100);
    form->KeepSpinEdit->SetValue(5);
    std::vector<std::pair<std::string, Bytes>> takes = {{"b.wav", NoisyTake(1000, 500, 700)},
                                                        {"x.wav", Bytes{'R', 'I', 'F', 'F'}},
                                                        {"a.wav", NoisyTake(10, 500, 3000)}};
    testing::TempFolder direct;
    QStringList chosen;
    for (const auto& [name, bytes] : takes) {
      testing::WriteFile(direct / name, bytes);
      chosen << QString::fromStdString(direct / name);
    }
    answer = chosen;
    QSignalSpy ended(form.get(), &TTarvelForm::BatchEnded);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QVERIFY(ended.wait(60'000));
    QStringList directLog = LogLines();
    form->ListBox1->clear();

    QStringList previewed;
    for (const auto& [name, bytes] : takes) previewed << Add(name, bytes);
    answer = previewed;
    QPointer<PreviewWindow> preview = OpenPreview();
    QTest::mouseClick(preview->ConvertButton, Qt::LeftButton);
    QVERIFY(form->BatchRunning());
    QVERIFY(ended.wait(60'000));
    QTRY_VERIFY(preview.isNull());
    QCOMPARE(LogLines(), directLog);
    QCOMPARE(directLog.size(), 5);
    for (const char* result : {"_a.wav", "_b.wav"}) {
      QCOMPARE(testing::ReadFile(*folder / result), testing::ReadFile(direct / result));
    }
    QVERIFY(!testing::FileExists(*folder / "_x.wav"));
  }

  // While a batch of the main window runs the preview cannot start another; after it, the rows show the
  // files as the batch left them, here replaced by their results.
  void waitsForABatchOfTheMainWindow() {
    form->SilenceSpinEdit->SetValue(100);
    form->CheckBox1->setChecked(false);
    answer = QStringList{Add("a.wav", NoisyTake(1000, 500, 700))};
    PreviewWindow* preview = OpenPreview();
    QCOMPARE(preview->Row(0)->State().leadingFrames, 1000u);
    QSignalSpy ended(form.get(), &TTarvelForm::BatchEnded);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QVERIFY(form->BatchRunning());
    QVERIFY(!preview->ConvertButton->isEnabled());
    QVERIFY(ended.wait(60'000));
    QVERIFY(preview->ConvertButton->isEnabled());
    WaitForRows(preview);
    QCOMPARE(preview->Row(0)->State().frames, 500u);
    QCOMPARE(preview->Row(0)->State().leadingFrames, 0u);
    QCOMPARE(preview->SummariesRead(), 2);
  }

  // Clicking a strip shows the first and the last two seconds at a bucket a pixel, with the same cuts.
  void zoomsOnTheEndsOfAClickedFile() {
    form->KeepSpinEdit->SetValue(20);
    std::string path = Add("take.wav", MakeTrimmableWav(50000, 200000, 30000)).toStdString();
    answer = QStringList{QString::fromStdString(path)};
    PreviewWindow* preview = OpenPreview();
    QTest::mouseClick(preview->Row(0)->Strip, Qt::LeftButton);
    auto* zoom = preview->findChild<PreviewZoom*>();
    QVERIFY(zoom != nullptr);
    QCOMPARE(zoom->windowTitle(), QString("take.wav - Zoom"));
    zoom->show();
    const std::uint64_t shown = 2 * Rate;
    const std::uint64_t frames = 280000;
    Kept kept{50000 - 882, 250000 + 882};
    ExpectShades(*zoom->FirstStrip, 0, shown, kept, {50000, 250000});
    ExpectShades(*zoom->LastStrip, frames - shown, shown, kept, {50000, 250000});
  }

  // Files dropped on the preview join its list, after those it has, and are read in their turn; a folder,
  // which a batch would walk, is left out.
  void addsTheFilesDroppedOnIt() {
    answer = QStringList{Add("a.wav", MakeTrimmableWav(10, 100, 10))};
    PreviewWindow* preview = OpenPreview();
    std::string dropped = Add("b.wav", MakeTrimmableWav(20, 100, 30)).toStdString();
    QMimeData data;
    std::filesystem::create_directory(*folder / "takes");
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(*folder / "takes")),
                  QUrl::fromLocalFile(QString::fromStdString(dropped)), QUrl("https://example.org/c.wav")});
    QPoint centre = preview->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(preview->windowHandle(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(preview->windowHandle(), &drop);
    QCOMPARE(preview->Files(), (std::vector<std::string>{*folder / "a.wav", dropped}));
    WaitForRows(preview);
    QCOMPARE(preview->Row(1)->State().trailingFrames, 30u);
    QCOMPARE(preview->SummariesRead(), 2);
  }

  // A tall strip labels every level of its dB scale; a low one, as rows are at a large scale factor, only
  // as many as fit one below the other, from 0 dBFS at the top edge down.
  void labelsTheLevelsOfTheScaleThatFit() {
    QCOMPARE(LabelledScaleLevels(400), (std::vector<int>{0, -20, -40, -60}));
    QCOMPARE(LabelledScaleLevels(120), (std::vector<int>{0, -40, -60}));
    QCOMPARE(LabelledScaleLevels(70), (std::vector<int>{0, -40}));
    QCOMPARE(LabelledScaleLevels(20), (std::vector<int>{0}));
  }

 private:
  QString Add(const std::string& name, const Bytes& bytes) {
    testing::WriteFile(*folder / name, bytes);
    return QString::fromStdString(*folder / name);
  }

  PreviewWindow* Preview() const { return form->findChild<PreviewWindow*>(); }

  PreviewWindow* OpenPreview() {
    QTest::mouseClick(form->PreviewButton, Qt::LeftButton);
    PreviewWindow* preview = Preview();
    if (preview != nullptr) {
      WaitForRows(preview);
      (void)QTest::qWaitForWindowExposed(preview);
    }
    return preview;
  }

  // However long the reading takes: the bound only keeps a broken reader from hanging the tests.
  static void WaitForRows(PreviewWindow* preview) {
    if (preview->RowsCurrent()) return;
    QSignalSpy current(preview, &PreviewWindow::RowsBecameCurrent);
    QVERIFY(current.wait(60'000));
  }

  QStringList LogLines() const {
    QStringList lines;
    for (int row = 0; row < form->ListBox1->count(); ++row) lines << form->ListBox1->item(row)->text();
    return lines;
  }

  std::unique_ptr<testing::TempFolder> folder;
  std::unique_ptr<TTarvelForm> form;
  std::optional<QStringList> answer;
};

}  // namespace tarvel

QTEST_MAIN(tarvel::PreviewWindowTest)
#include "PreviewWindowTest.moc"
