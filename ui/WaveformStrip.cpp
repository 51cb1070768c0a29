/*
 * Draws a stretch of a file's waveform one column at a time from a WaveformSummary. Each column's
 * background tells whether its frames hold sound, kept silence or cut silence, and a vertical line
 * spans its lowest to highest sample on a decibel scale. The scale's ticks and the dotted
 * threshold lines go over the waveform. SetContent and SetMessage replace each other, so the strip
 * shows either a waveform or a message, and a click counts only over a waveform.
 */
#include "WaveformStrip.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvel {

namespace {

constexpr double FloorDb = 80.0;  // the level of the middle line, below full scale
constexpr double FullScale = 32768.0;
constexpr int VerticalMargin = 2;  // rows above and below the waveform where only the shade shows
constexpr QRgb WaveColour = qRgb(20, 60, 140);
constexpr QRgb ThresholdColour = qRgb(200, 40, 40);
constexpr QRgb MessageColour = qRgb(90, 0, 0);

// How far from the middle line a sample lies, from 0 (-80 dBFS or less) to 1 (full scale), with its sign.
double Reach(double sample) {
  double level = std::abs(sample) / FullScale;
  if (level <= 0) return 0;
  // The level in dBFS, divided by the 80 dB floor, is taken off 1: half scale, 16384, is about -6
  // dB and reaches 1 - 6.02/80 ≈ 0.92; below -80 dB the clamp holds it at 0.
  double reach = std::clamp(1.0 + 20.0 * std::log10(level) / FloorDb, 0.0, 1.0);
  return sample < 0 ? -reach : reach;
}

struct Column {
  std::uint64_t from;
  std::uint64_t to;
};

Column FramesOfColumn(const WaveformSummary& summary, int column, int width) {
  std::uint64_t from =
      summary.frames * static_cast<std::uint64_t>(column) / static_cast<std::uint64_t>(width);
  std::uint64_t to =
      summary.frames * static_cast<std::uint64_t>(column + 1) / static_cast<std::uint64_t>(width);
  // Column c covers frames [frames·c/width, frames·(c+1)/width). With 1000 frames over 380
  // columns, column 1 covers frames 2 to 5. With 100 frames, columns round to empty ranges, and
  // the max gives each at least one frame, so columns 0 and 1 both show frame 0.
  return {from, std::max(to, from + 1)};
}

bool Overlaps(std::uint64_t from, std::uint64_t to, std::uint64_t otherFrom, std::uint64_t otherTo) {
  return from < otherTo && otherFrom < to;
}

constexpr QRgb ScaleColour = qRgb(110, 110, 110);
constexpr int ScaleTick = 4;
constexpr int ScaleLevels[] = {0, -20, -40, -60};
constexpr int ScaleLabelHeight = 10;

// The row of a sample in a strip of `height` pixels.
double RowOfSample(double sample, int height) {
  // Height 100 gives a middle of 50 and a half of 48, so full scale lands on row 2 and its
  // negative on row 98, leaving the margins to the shade.
  const double middle = height / 2.0;
  const double half = height / 2.0 - VerticalMargin;
  return middle - Reach(sample) * half;
}

double LevelOf(int decibels) { return FullScale * std::pow(10.0, decibels / 20.0); }

// A level's label beside its tick above the middle line; below the tick for 0 dBFS, at the top edge.
QRectF ScaleLabelBox(int decibels, int height) {
  double row = RowOfSample(LevelOf(decibels), height);
  return QRectF(ScaleTick + 1, row - (decibels == 0 ? 0 : ScaleLabelHeight / 2), 30, ScaleLabelHeight);
}

// The axis's levels at the strip's left edge: a tick on each side of the middle line, and the level above
// where the strip has room for its label.
void DrawDecibelScale(QPainter& painter, int height) {
  QFont small = painter.font();
  small.setPixelSize(9);
  painter.setFont(small);
  painter.setPen(QColor(ScaleColour));
  for (int decibels : ScaleLevels) {
    for (double sample : {LevelOf(decibels), -LevelOf(decibels)}) {
      double row = RowOfSample(sample, height);
      painter.drawLine(QPointF(0, row), QPointF(ScaleTick, row));
    }
  }
  for (int decibels : LabelledScaleLevels(height)) {
    painter.drawText(ScaleLabelBox(decibels, height), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::number(decibels));
  }
}

}  // namespace

// Levels are labelled from the loudest down, each only if its box starts no higher than the last
// labelled box ends. At height 100, the box for 0 spans rows 2 to 12, the one for -20 starts at 9
// and is skipped, -40 spans 21 to 31 and -60 starts at 33, so 0, -40 and -60 are labelled.
std::vector<int> LabelledScaleLevels(int height) {
  std::vector<int> labelled;
  double free = -std::numeric_limits<double>::infinity();
  for (int decibels : ScaleLevels) {
    QRectF box = ScaleLabelBox(decibels, height);
    if (box.top() < free) continue;
    labelled.push_back(decibels);
    free = box.top() + box.height();
  }
  return labelled;
}

WaveformStrip::WaveformStrip(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(MinimumHeight);
  setCursor(Qt::PointingHandCursor);
}

void WaveformStrip::SetContent(StripContent content) {
  content_ = std::move(content);
  message_.clear();
  update();
}

void WaveformStrip::SetMessage(const QString& message) {
  content_ = {};
  message_ = message;
  update();
}

// The summary counts frames from its firstFrame, while the sound and kept ranges are in the file's
// frames, so the column's range is shifted before comparing. Sound wins over kept margin, and what
// overlaps neither is cut.
QRgb WaveformStrip::ShadeOfColumn(int column, int width) const {
  if (!content_.summary || content_.summary->frames == 0) return CutShade;
  Column frames = FramesOfColumn(*content_.summary, column, width);
  std::uint64_t first = content_.summary->firstFrame;
  if (Overlaps(first + frames.from, first + frames.to, content_.soundFrom, content_.soundTo)) {
    return SoundBackground;
  }
  if (Overlaps(first + frames.from, first + frames.to, content_.keptFrom, content_.keptTo))
    return MarginShade;
  return CutShade;
}

void WaveformStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!content_.summary) {
    painter.fillRect(rect(), palette().window());
    painter.setPen(QColor(MessageColour));
    painter.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                     message_);
    return;
  }
  const int w = width();
  auto rowOf = [&](double sample) { return RowOfSample(sample, height()); };
  for (int x = 0; x < w; ++x) painter.fillRect(x, 0, 1, height(), QColor(ShadeOfColumn(x, w)));

  painter.setPen(QColor(WaveColour));
  const WaveformSummary& summary = *content_.summary;
  for (int x = 0; x < w && summary.frames > 0; ++x) {
    Column frames = FramesOfColumn(summary, x, w);
    SampleRange range = summary.RangeOf(frames.from, frames.to);
    if (range.Empty()) continue;
    painter.drawLine(QPointF(x + 0.5, rowOf(range.highest)), QPointF(x + 0.5, rowOf(range.lowest)));
  }
  DrawDecibelScale(painter, height());
  // No dotted line is drawn for a threshold of 0, or of full scale and above.
  if (content_.threshold > 0 && content_.threshold < FullScale) {
    painter.setPen(QPen(QColor(ThresholdColour), 1, Qt::DotLine));
    for (double level : {double(content_.threshold), -double(content_.threshold)}) {
      painter.drawLine(QPointF(0, rowOf(level)), QPointF(w, rowOf(level)));
    }
  }
}

void WaveformStrip::mouseReleaseEvent(QMouseEvent* event) {
  // Only a left release inside the strip, and only over a waveform rather than a message, emits
  // Clicked.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && content_.summary) {
    emit Clicked();
  }
}

}  // namespace tarvel
