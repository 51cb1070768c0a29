/*
 * Turns a file's PreviewRowState into text and a waveform strip. DurationText, PlanText and
 * LevelText format the duration, the cut counts and the levels. The PreviewRow constructor lays
 * out a bold name, the plan and level labels and the strip. Show picks one of three displays: a
 * failure message, a rejection reason, or the full plan with its waveform. Show keeps the state it
 * was given, so that a zoom opened later can read it.
 */
#include "PreviewRow.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

#include "BatchConversion.h"
#include "FileNames.h"
#include "WaveformStrip.h"

namespace tarvel {

namespace {

constexpr int SecondsInMinute = 60;

// Beside a file that the canonical layout rejects and the any-file rules take, so that the option is found.
const QString AnyRulesTakeText = QStringLiteral("\"Accept any PCM file\" takes this file");

QString SecondsText(std::uint64_t frames, std::uint32_t rate) {
  return rate == 0 ? QString("?") : QString::number(static_cast<double>(frames) / rate, 'f', 3) + " s";
}

}  // namespace

QString DurationText(std::uint64_t frames, std::uint32_t rate) {
  if (rate == 0) return QString("?");
  double seconds = static_cast<double>(frames) / rate;
  // Below a minute this is SecondsText. Above it, 62.75 s gives 1 minute and 2.75 s, padded with
  // zeros to six characters as "02.750", which gives "1:02.750".
  if (seconds < SecondsInMinute) return SecondsText(frames, rate);
  auto minutes = static_cast<std::uint64_t>(seconds / SecondsInMinute);
  return QString("%1:%2").arg(minutes).arg(seconds - minutes * SecondsInMinute, 6, 'f', 3, QChar('0'));
}

QString PlanText(const PreviewRowState& state) {
  return QString("%1: %2 (leading, %3), %4 (trailing, %5)")
      .arg(QString::fromLatin1(RemovedFramesName(state.channels)))
      .arg(state.leadingFrames)
      .arg(SecondsText(state.leadingFrames, state.sampleRate))
      .arg(state.trailingFrames)
      .arg(SecondsText(state.trailingFrames, state.sampleRate));
}

QString LevelText(const PreviewRowState& state) {
  auto dbfs = [](double level) {
    if (level <= 0) return QString::fromUtf8("-\u221E dBFS");
    // Measured against 32768, the full scale of 16-bit samples, so a level of 3277 gives 20
    // log10(0.1) = -20.0 dBFS. Zero and below show as minus infinity, where the logarithm has no
    // value.
    return QString::number(20.0 * std::log10(level / 32768.0), 'f', 1) + " dBFS";
  };
  QString threshold = "threshold " + dbfs(state.threshold);
  return state.floorLevel ? "floor " + dbfs(*state.floorLevel) + ", " + threshold : threshold;
}

PreviewRow::PreviewRow(const std::string& path, QWidget* parent)
    : QWidget(parent),
      NameLabel(new QLabel(this)),
      PlanLabel(new QLabel(this)),
      LevelLabel(new QLabel(this)),
      Strip(new WaveformStrip(this)),
      path_(path) {
  NameLabel->setText(QFile::decodeName(QByteArray::fromStdString(BareName(path))));
  // Plain text, so that a name holding markup characters is shown as it is written.
  NameLabel->setTextFormat(Qt::PlainText);
  PlanLabel->setTextFormat(Qt::PlainText);
  QFont bold = NameLabel->font();
  bold.setBold(true);
  NameLabel->setFont(bold);
  Strip->SetMessage("Reading...");
  auto* heading = new QHBoxLayout;
  heading->addWidget(NameLabel);
  heading->addStretch();
  heading->addWidget(PlanLabel);
  heading->addSpacing(12);
  heading->addWidget(LevelLabel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(2);
  layout->addLayout(heading);
  layout->addWidget(Strip);
  connect(Strip, &WaveformStrip::Clicked, this, [this] { emit ZoomAsked(this); });
}

void PreviewRow::Show(const PreviewRowState& state) {
  state_ = state;
  QString name = QFile::decodeName(QByteArray::fromStdString(BareName(path_)));
  // A failure takes precedence over a rejection. The last branch relies on the reader setting a
  // summary whenever neither is set.
  if (!state.failure.empty()) {
    NameLabel->setText(name);
    PlanLabel->clear();
    LevelLabel->clear();
    Strip->SetMessage(QFile::decodeName(QByteArray::fromStdString(state.failure)) + u'.');
  } else if (!state.rejection.empty()) {
    NameLabel->setText(name);
    PlanLabel->setText(state.takenByAnyRules ? AnyRulesTakeText : QString());
    LevelLabel->clear();
    Strip->SetMessage(QString::fromStdString(RejectionText(state.rejection)));
  } else {
    NameLabel->setText(name + "  " + DurationText(state.frames, state.sampleRate));
    PlanLabel->setText(PlanText(state));
    LevelLabel->setText(LevelText(state));
    Strip->SetContent(
        {state.summary, state.KeptFrom(), state.KeptTo(), state.soundFrom, state.soundTo, state.threshold});
  }
}

}  // namespace tarvel
