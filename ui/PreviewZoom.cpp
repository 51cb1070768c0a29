/*
 * Shows the first and last few seconds of one file at a closer scale than its preview row: two
 * strips side by side, each labelled with its span and with a TimeScale of ticks below it.
 * Everything is read in the constructor, on the caller's thread, under the given layout rules. The
 * row's state supplies the frame count, the rate and the shaded ranges. The window deletes itself
 * when closed.
 */
#include "PreviewZoom.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>

#include <cmath>
#include <iterator>

#include <algorithm>
#include <variant>

#include "FileNames.h"
#include "HeaderCheck.h"
#include "TarvelError.h"
#include "WaveformStrip.h"
#include "WorkBuffer.h"

namespace tarvel {

namespace {

constexpr int StripHeight = 160;

QString SecondsAt(std::uint64_t frame, std::uint32_t rate) {
  // A rate of zero is taken as one, which avoids division by zero. At a rate of 44100, 44100
  // frames give "1.000 s".
  return QString::number(static_cast<double>(frame) / std::max<std::uint32_t>(rate, 1), 'f', 3) + " s";
}

// The seconds of a strip's frames under it: a tick and its time at each step of a round length.
class TimeScale : public QWidget {
 public:
  TimeScale(double fromSeconds, double toSeconds, QWidget* parent)
      : QWidget(parent), from_(fromSeconds), to_(toSeconds) {
    setFixedSize(PreviewZoom::StripWidth, ScaleHeight);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QFont small = painter.font();
    small.setPixelSize(10);
    painter.setFont(small);
    double span = to_ - from_;
    if (span <= 0) return;
    double step = Steps[std::size(Steps) - 1];
    // Steps rise, so the first one that gives at most MaxTicks ticks is the finest that fits. A 4
    // s span rejects 0.2 (20 ticks) and takes 0.5 (8 ticks). Spans above 480 s keep the 60 s
    // fallback.
    for (double candidate : Steps) {
      if (span / candidate <= MaxTicks) {
        step = candidate;
        break;
      }
    }
    // Starts at the first multiple of the step that is not before from_. The slack of a thousandth
    // of a step keeps the tick at to_, which rounding in the repeated additions could push just
    // past it.
    for (double t = std::ceil(from_ / step) * step; t <= to_ + step / 1000; t += step) {
      double x = (t - from_) / span * (width() - 1);
      painter.drawLine(QPointF(x, 0), QPointF(x, TickLength));
      QRectF text(x - 30, TickLength, 60, ScaleHeight - TickLength);
      // Within 30 pixels of an edge (half a label's width), the label is anchored to its tick on
      // the inner side, so that it stays inside the widget.
      int align = x < 30 ? Qt::AlignLeft : (x > width() - 30 ? Qt::AlignRight : Qt::AlignHCenter);
      if (x < 30) text.moveLeft(x);
      if (x > width() - 30) text.moveRight(x);
      painter.drawText(text, align | Qt::AlignTop, QString::number(t, 'g', 6) + " s");
    }
  }

 private:
  static constexpr int ScaleHeight = 22;
  static constexpr int TickLength = 5;
  static constexpr double MaxTicks = 8;
  static constexpr double Steps[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 30, 60};
  double from_;
  double to_;
};

}  // namespace

// Only four seconds are read, on the window's thread: a few hundred KiB of a file in the cache.
PreviewZoom::PreviewZoom(const std::string& path, LayoutRules rules, const PreviewRowState& state,
                         std::int32_t threshold, QWidget* parent)
    : QWidget(parent, Qt::Window), FirstStrip(new WaveformStrip(this)), LastStrip(new WaveformStrip(this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QFile::decodeName(QByteArray::fromStdString(BareName(path))) + " - Zoom");
  // Capped at half the file, rounded up, so the two strips overlap by one frame at most. With 5
  // frames, 3 are shown: the first strip covers 0 to 3 and the last 2 to 5.
  const std::uint64_t shown =
      std::min<std::uint64_t>(std::uint64_t{ShownSeconds} * state.sampleRate, (state.frames + 1) / 2);
  const std::uint64_t lastFrom = state.frames - shown;
  auto* grid = new QGridLayout(this);
  grid->addWidget(
      new QLabel(
          QString("First %1 to %2").arg(SecondsAt(0, state.sampleRate), SecondsAt(shown, state.sampleRate)),
          this),
      0, 0);
  grid->addWidget(
      new QLabel(QString("Last %1 to %2")
                     .arg(SecondsAt(lastFrom, state.sampleRate), SecondsAt(state.frames, state.sampleRate)),
                 this),
      0, 1);
  for (WaveformStrip* strip : {FirstStrip, LastStrip}) strip->setFixedSize(StripWidth, StripHeight);
  grid->addWidget(FirstStrip, 1, 0);
  grid->addWidget(LastStrip, 1, 1);
  const double rate = std::max<std::uint32_t>(state.sampleRate, 1);
  grid->addWidget(new TimeScale(0, shown / rate, this), 2, 0);
  grid->addWidget(new TimeScale(lastFrom / rate, state.frames / rate, this), 2, 1);
  try {
    File source;
    if (source.Open(path, FileAccess::Read) != 0) throw TarvelError("Cannot open file " + path);
    std::variant<AudioLayout, Rejection> checked = CheckHeader(source, rules);
    if (const auto* rejection = std::get_if<Rejection>(&checked)) throw TarvelError(rejection->reason);
    const AudioLayout& layout = std::get<AudioLayout>(checked);
    WorkBuffer buffer = AllocateWorkBuffer();
    // One bucket per physical pixel column, so at a device pixel ratio of 2 there are twice
    // StripWidth buckets.
    const std::size_t buckets = static_cast<std::size_t>(StripWidth * devicePixelRatio());
    for (auto [strip, from] : {std::pair{FirstStrip, std::uint64_t{0}}, std::pair{LastStrip, lastFrom}}) {
      auto summary = std::make_shared<const WaveformSummary>(
          SummarizeWaveform(source, layout, from, shown, buckets, buffer.get()));
      strip->SetContent(
          {summary, state.KeptFrom(), state.KeptTo(), state.soundFrom, state.soundTo, threshold});
    }
  } catch (const TarvelError& error) {
    for (WaveformStrip* strip : {FirstStrip, LastStrip})
      strip->SetMessage(QString::fromLocal8Bit(error.what()));
  }
}

}  // namespace tarvel
