#pragma once

#include <QWidget>

#include <string>

#include "PreviewReader.h"

class QLabel;

namespace tarvel {

class WaveformStrip;

// One file of the preview: its bare name and duration, what the log would say of it, and its waveform
// with the cuts shaded, or, in place of the waveform, why the file would be rejected.
class PreviewRow : public QWidget {
  Q_OBJECT

 public:
  PreviewRow(const std::string& path, QWidget* parent = nullptr);

  // Shows the row as planned, with the threshold that its plan used.
  void Show(const PreviewRowState& state);

  const std::string& Path() const { return path_; }
  const PreviewRowState& State() const { return state_; }

  QLabel* const NameLabel;  // bare name and duration
  // The frames cut at each end, in frames and in seconds; for a rejected file, whether "Accept any PCM
  // file" would take it.
  QLabel* const PlanLabel;
  QLabel* const LevelLabel;  // the file's floor, where measured, and its threshold, in dBFS
  WaveformStrip* const Strip;

 signals:
  // The strip was clicked: the user asks to see the ends of the file at full resolution.
  void ZoomAsked(PreviewRow* row);

 private:
  std::string path_;
  PreviewRowState state_;
};

// The log's first line for a file, without the file's name, with each count also in seconds:
// "Stereo samples removed: 22050 (leading, 0.500 s), 13230 (trailing, 0.300 s)".
QString PlanText(const PreviewRowState& state);

// The levels of a file's plan: "floor -62.0 dBFS, threshold -50.0 dBFS", the floor only where the threshold
// followed the file.
QString LevelText(const PreviewRowState& state);

// A duration of `frames` at `rate`, to the millisecond: "2.750 s", "1:02.750"; "?" without a rate.
QString DurationText(std::uint64_t frames, std::uint32_t rate);

}  // namespace tarvel
