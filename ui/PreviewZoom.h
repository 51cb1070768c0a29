#pragma once

#include <QWidget>

#include <string>

#include "PreviewReader.h"

namespace tarvel {

class WaveformStrip;

// The first and the last two seconds of one file side by side, each read afresh from the file at one
// bucket a pixel, with the cuts of its row shaded, so that the exact cut can be checked against the
// sound. A file of four seconds or less shows its halves.
class PreviewZoom : public QWidget {
  Q_OBJECT

 public:
  static constexpr int StripWidth = 380;
  static constexpr std::uint32_t ShownSeconds = 2;

  PreviewZoom(const std::string& path, LayoutRules rules, const PreviewRowState& state,
              std::int32_t threshold, QWidget* parent);

  WaveformStrip* const FirstStrip;
  WaveformStrip* const LastStrip;
};

}  // namespace tarvel
