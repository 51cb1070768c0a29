#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "WaveformSummary.h"

namespace tarvel {

// What a strip draws: a summary of some of a file's frames, with the frames that the plan keeps, and
// within them the frames it counts as sound, all counted from the file's first frame.
struct StripContent {
  std::shared_ptr<const WaveformSummary> summary;
  std::uint64_t keptFrom = 0;
  std::uint64_t keptTo = 0;
  std::uint64_t soundFrom = 0;
  std::uint64_t soundTo = 0;
  std::int32_t threshold = 0;
};

// A waveform in one pixel column per run of frames: each column's lowest and highest sample, all channels
// together, on an axis in decibels from the middle line (-80 dBFS) to either edge (0 dBFS), so that the
// quiet ends where the cuts fall show as clearly as the sound. Column x of a strip w pixels wide shows the
// frames from x * frames / w, at least one, up to (x + 1) * frames / w. A column of frames all cut has the
// cut shade; one that holds kept frames but no sound, the margin shade; the threshold is drawn as two
// lines, and the axis's levels 0, -20, -40 and -60 dBFS are marked at the left edge. A strip with nothing to
// draw shows a message in its place.
// The axis's levels, from the top, whose labels a strip of `height` pixels has room for: each label lies
// wholly below the one before it, so that a low strip (as rows are at a large scale factor, or when many
// share a small screen) labels fewer levels rather than drawing them over one another. The ticks of every
// level are drawn.
std::vector<int> LabelledScaleLevels(int height);

class WaveformStrip : public QWidget {
  Q_OBJECT

 public:
  static constexpr int MinimumHeight = 64;
  static constexpr QRgb SoundBackground = qRgb(255, 255, 255);
  static constexpr QRgb MarginShade = qRgb(255, 226, 150);
  static constexpr QRgb CutShade = qRgb(176, 176, 176);

  explicit WaveformStrip(QWidget* parent = nullptr);

  void SetContent(StripContent content);
  void SetMessage(const QString& message);
  const QString& Message() const { return message_; }

  // The shade of column `column` of `width`, by the rule above.
  QRgb ShadeOfColumn(int column, int width) const;

 signals:
  void Clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  StripContent content_;
  QString message_;
};

}  // namespace tarvel
